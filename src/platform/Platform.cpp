/*
 * Chooses the backend from the options and checks the environment for a window system.
 */
#include "platform/Platform.h"

#include <cstdlib>

#include "platform/headless/HeadlessPlatform.h"
#include "platform/sdl/SdlPlatform.h"

namespace suzuri {

bool HasWindowSystem() {
    // An empty variable counts as unset.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

std::unique_ptr<Platform> CreatePlatform(const PlatformOptions& options) {
    if (options.headless) return CreateHeadlessPlatform(options);
    return CreateSdlPlatform(options);
}

}  // namespace suzuri
