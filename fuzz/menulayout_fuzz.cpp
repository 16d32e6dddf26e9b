// System menu layouts from untrusted bytes: the layout is read, every button's action text taken
// apart, and what came out must keep the reader's bounds (counts, action length, coordinates).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Sjis.h"
#include "screens/MenuScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TMenuLayout layout = ReadMenuLayout(text);
    if (layout.buttons.size() > kMenuMaxItems || layout.images.size() > kMenuMaxItems) std::abort();
    if (layout.beginMuteTime < 0 || layout.endMuteTime < 0 || layout.clickMuteTime < 0) {
        std::abort();
    }
    auto inside = [](int v) { return v >= -kMenuCoordinateLimit && v <= kMenuCoordinateLimit; };
    auto check = [&](const TMenuLayoutItem& item) {
        for (int v : {item.x, item.y, item.z, item.hitX, item.hitY, item.hitW, item.hitH}) {
            if (!inside(v)) std::abort();
        }
    };
    for (const TMenuLayoutItem& b : layout.buttons) {
        check(b);
        if (b.action.size() > kMenuActionMax) std::abort();
        const TMenuAction action = ParseMenuAction(b.action);
        if (action.kind == TMenuAction::kResult && (action.code < 1 || action.code > 19)) {
            std::abort();
        }
        // No ":" character in the argument (a ":" byte may be the second byte of a character).
        if (FindChar(action.argument, ':') != std::string::npos) std::abort();
    }
    for (const TMenuLayoutItem& i : layout.images) check(i);
    return 0;
}
