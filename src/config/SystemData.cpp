/*
 * Holds the live and default settings records as function-local statics built on first use;
 * resetting restores both and forgets the applied fonts.
 */
#include "config/SystemData.h"

#include "config/FontSetup.h"

namespace suzuri {

TSystemData& SystemData() {
    static TSystemData live;
    return live;
}

TSystemData& DefaultSystemData() {
    static TSystemData defaults;
    return defaults;
}

void ResetSystemData() {
    SystemData() = TSystemData{};
    DefaultSystemData() = TSystemData{};
    ResetFontSetups();
}

}  // namespace suzuri
