// The integer program of a compiled expression made only of integers: built after its first
// evaluation, bound to the variables of a call depth, then run in place of the ordinary
// evaluation (TKelCalculation::SetFastPath).
#pragma once

#include <cstdint>
#include <vector>

#include "script/ExpressionCompiler.h"

namespace suzuri::calc_detail {

// The integer program of an expression that needs nothing but integers (see BuildFast). Each
// instruction reads its operands where they are when it runs, as the value stack resolves a token
// only when an operator takes it; an operand is a constant, a variable's element (a slot, looked
// up before the program runs) or the result of an earlier instruction (a register).
enum class FastKind : uint8_t { Const, Slot, Reg };

struct FastArg {
    FastKind kind = FastKind::Const;
    uint16_t index = 0;
};

struct FastIns {
    Op op = Op::None;
    FastArg l, r;  // with Assign, l is the slot written
    uint16_t dst = 0;
    // Filled by BindFast: where l and r are read, and with Assign where the value goes.
    const int32_t* lp = nullptr;
    const int32_t* rp = nullptr;
    int32_t* wp = nullptr;
    int32_t* dp = nullptr;
};

struct FastSlot {
    const Operand* operand = nullptr;
    bool read = false;
    bool write = false;
    uint8_t indexCount = 0;
    int32_t indices[4] = {0, 0, 0, 0};
    // An index that is a plain variable is read just before the program runs (which is the value
    // the evaluation would read, as long as the program writes no index variable): its operand,
    // and where its value is (filled by BindFast). A slot with one is dynamic.
    const Operand* indexVars[4] = {nullptr, nullptr, nullptr, nullptr};
    const int32_t* indexValues[4] = {nullptr, nullptr, nullptr, nullptr};
    bool dynamic = false;
    TValueArrayCustom* array = nullptr;  // filled by BindFast
    int32_t* element = nullptr;          // filled by BindFast, or before each run when dynamic
};

// Width of a result's text in numbers: a value's text is its decimal form (1), or two of them
// joined by "+" or "&" (2); anything else is not kept.
constexpr uint8_t kTextUnknown = 3;

struct FastProgram {
    std::vector<FastIns> ins;
    std::vector<FastSlot> slots;
    std::vector<int32_t> consts;
    std::vector<int32_t> regs, regT1, regT2;
    FastArg result;
    uint8_t resultWidth = kTextUnknown;
    int64_t steps = 0;  // what the ordinary evaluation charges to the step budget
    const int32_t* resultPtr = nullptr;
    bool dynamic = false;  // a slot is
    // The lookups BindFast made are good while these are unchanged.
    bool bound = false;
    bool usable = false;
    int depth = -1;
    const TValue* shared = nullptr;
    uint64_t gen[3] = {0, 0, 0};
};

}  // namespace suzuri::calc_detail
