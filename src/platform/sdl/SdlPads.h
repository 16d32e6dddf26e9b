// The SDL backend's game pads: game controllers with a known layout and plain joysticks.
#pragma once

#include <memory>

#include "platform/PadSource.h"

namespace suzuri {

std::unique_ptr<PadSource> CreateSdlPadSource();

}  // namespace suzuri
