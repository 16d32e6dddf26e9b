// What the game host and the inp object ask of the btn and sbtn objects.
#pragma once

#include <cstdint>

#include "script/ObjectManager.h"

namespace suzuri {

class TButtonLib;
class TKelScript;

// The kind code of the system buttons ("sbtn").
inline constexpr uint8_t kSystemButtonKind = 19;

// The button layer of a btn or sbtn object; null for any other object.
TButtonLib* ButtonLayerOf(TKelObjectDataCustom& object);

// Every frame: each system button whose action name (its \us text 1) is set is locked while the
// action's lock bit is set in `lockMask` ("custom": the button's own number 1 holds the bits), and
// the buttons of the skip and auto modes are checked while their mode runs.
void UpdateSystemButtons(TKelScript& script, uint32_t lockMask);

// A click at (x, y) on a system button runs its action (its \us text 2 the argument; a checked
// mode button stops its mode) and is taken: true. False when no system button takes it.
bool ClickSystemButton(TKelScript& script, int x, int y);

}  // namespace suzuri
