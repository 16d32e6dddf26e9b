// What the game host and the inp object ask of the btn objects.
#pragma once

#include "script/ObjectManager.h"

namespace suzuri {

class TButtonLib;

// The button layer of a btn object; null for any other object.
TButtonLib* ButtonLayerOf(TKelObjectDataCustom& object);

}  // namespace suzuri
