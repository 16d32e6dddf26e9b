// The SDL backend's clipboard: text on the desktop's clipboard through SDL (UTF-8 there, CP932 in
// the engine). SDL2 has no picture clipboard, so a picture stays inside the engine: putting one
// empties the desktop's text, and the picture counts as on the clipboard while no text has
// arrived there since (another program's copy of text replaces it, as a copy would).
#pragma once

#include <memory>

#include "platform/Clipboard.h"

namespace suzuri {

// Needs SDL's video part started.
std::unique_ptr<Clipboard> CreateSdlClipboard();

}  // namespace suzuri
