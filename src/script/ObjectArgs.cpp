#include "script/ObjectArgs.h"

#include "script/KelCalculationLib.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"

namespace suzuri {

bool TObjectArgs::Has(size_t i) const {
    return i < items_.size() && !TrimScriptText(items_[i]).empty();
}

TReturnValue TObjectArgs::Value(size_t i) const {
    if (!Has(i)) return {};
    return script_.Calculation().Evaluate(TrimScriptText(items_[i]), script_.CallDepth());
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
