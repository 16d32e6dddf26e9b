// SDL key and mouse button numbers to Windows virtual-key numbers, which are what scripts and the
// input state use. Keys map by position (scancode) with the US layout's names for the punctuation.
// Plain ints here so that callers need no SDL header.
#pragma once

namespace suzuri {

// The virtual key of an SDL scancode; 0 when the key has none. Modifier keys give their side
// codes (160-165); see GenericModifierKey.
int VirtualKeyFromScancode(int scancode);

// The SDL scancode for a virtual key (the first one mapped to it); 0 when none is.
int ScancodeFromVirtualKey(int vk);

// For the side codes 160-165 the shared code the keyboard state also sets (16 Shift, 17 Ctrl,
// 18 Alt); 0 for any other key.
int GenericModifierKey(int vk);

// The virtual key of an SDL mouse button (1 left, 2 right, 4 middle, 5 and 6 the side buttons);
// 0 for other buttons.
int VirtualKeyFromMouseButton(int sdlButton);

}  // namespace suzuri
