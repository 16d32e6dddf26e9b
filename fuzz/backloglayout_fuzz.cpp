// Back-log layout files from untrusted bytes: every value read stays within its bounds, and the
// character lookup and the name prefix work on a name taken from the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "layers/MessageText.h"
#include "screens/BackLogScreen.h"

namespace {

bool Within(int v, int low, int high) {
    return v >= low && v <= high;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TBackLogLayout l = ReadBackLogLayout(text);
    if (!Within(l.defaultViewCount, 1, 256) || l.beginMuteTime < 0 || l.divideNameIndex < 0 ||
        !Within(l.fontWidth, 1, kMessageMaxSize) || !Within(l.fontHeight, 1, kMessageMaxSize) ||
        !Within(l.rubyWidth, 1, kMessageMaxSize) || !Within(l.fontNo, 0, 7) ||
        !Within(l.rubyFontNo, 0, 7)) {
        std::abort();
    }
    for (int v : l.textArea) {
        if (!Within(v, -kMessageMaxArea, kMessageMaxArea)) std::abort();
    }
    // The last line's text as a speaker's name.
    const size_t cut = text.find_last_of('\n');
    const std::string_view name = cut == std::string_view::npos ? text : text.substr(cut + 1);
    const int n = FindBackLogCharacter(l, name);
    if (!Within(n, 0, kBackLogCharacters - 1)) std::abort();
    const std::string prefix =
        BackLogNamePrefix(l, name, l.characters[static_cast<size_t>(n)].textColour);
    if (!prefix.empty() && l.divideNameFormat.empty()) std::abort();
    return 0;
}
