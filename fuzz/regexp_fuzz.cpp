// Feeds arbitrary expressions and texts to the regular-expression front end. The input is the
// expression, a NUL byte, then the text (all text when there is no NUL: the expression is then
// empty and must be rejected cleanly).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/RegExpLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\0');
    std::string_view expression = cut == std::string_view::npos ? "" : input.substr(0, cut);
    std::string_view text = cut == std::string_view::npos ? input : input.substr(cut + 1);
    suzuri::RegExpMatch(expression, text);
    suzuri::RegExpSubstitute(expression, text);
    suzuri::RegExpSplit(expression, text, text.size() % 4);
    return 0;
}
