// The SDL2 backend. Only its .cpp includes SDL, so this header stays plain C++.
#pragma once

#include <memory>

#include "platform/Platform.h"

namespace suzuri {

// EError when SDL's video cannot start or the window cannot be made.
std::unique_ptr<Platform> CreateSdlPlatform(const PlatformOptions& options);

}  // namespace suzuri
