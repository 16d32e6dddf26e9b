// What the inp object asks of the bar objects.
#pragma once

#include "script/ObjectManager.h"

namespace suzuri {

class TImageScrollBar;

// The scroll bar of a bar object; null for any other object.
TImageScrollBar* ScrollBarOf(TKelObjectDataCustom& object);

}  // namespace suzuri
