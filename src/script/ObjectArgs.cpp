/*
 * Reads the items of one object command on demand. Each item is trimmed and then either evaluated
 * through the script's calculator at the current call depth, or, for brace text, cut out raw. The
 * Answer methods empty the result variables before writing into them.
 */
#include "script/ObjectArgs.h"

#include "base/Sjis.h"
#include "script/KelCalculationLib.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"

namespace suzuri {

// Depth counts nesting, so "{a{b}c}" stops at the last brace (close 6) and yields "a{b}c". With no
// closing brace, close stays at the size and everything after "{" is returned.
std::string BraceText(std::string_view text) {
    size_t close = text.size();
    int depth = 0;
    for (size_t k = 0; k < text.size(); k += CharLength(text, k)) {
        if (text[k] == '{') {
            ++depth;
        } else if (text[k] == '}' && --depth == 0) {
            close = k;
            break;
        }
    }
    return std::string(text.substr(1, close - 1));
}

bool TObjectArgs::Has(size_t i) const {
    return i < items_.size() && !TrimScriptText(items_[i]).empty();
}

TReturnValue TObjectArgs::Value(size_t i) const {
    if (!Has(i)) return {};
    return script_.Calculation().Evaluate(TrimScriptText(items_[i]), script_.CallDepth());
}

std::string TObjectArgs::Expanded(size_t i) const {
    if (!Has(i)) return {};
    const std::string_view t = TrimScriptText(items_[i]);
    // Has guarantees a non-blank trimmed item, so t[0] exists.
    return t[0] == '{' ? BraceText(t) : Value(i).text;
}

std::string TObjectArgs::Resolve(const std::string& name) const {
    if (name.empty()) return name;
    std::string resolved = script_.Path().Resolve(name, true);
    return resolved.empty() ? name : resolved;
}

void TObjectArgs::AnswerInts(std::span<const int32_t> values) const {
    TKelCalculation& calc = script_.Calculation();
    calc.ClearResults();
    for (size_t i = 0; i < values.size() && i < kResultSlots; ++i) {
        calc.SetInt("ResultInt", static_cast<int32_t>(i), values[i]);
    }
}

void TObjectArgs::AnswerText(const std::string& text) const {
    TKelCalculation& calc = script_.Calculation();
    calc.ClearResults();
    calc.SetStr("ResultStr", 0, text);
}

}  // namespace suzuri
