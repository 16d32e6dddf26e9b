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
    // An operator whose value an assignment takes at once writes it straight to the assigned
    // slot (the assignment is left out; nothing else reads that register): the slot, or -1.
    int32_t assignSlot = -1;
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

struct FastProgram : FastHead {
    std::vector<FastIns> ins;
    std::vector<FastSlot> slots;
    std::vector<int32_t> consts;
    std::vector<int32_t> regs, regT1, regT2;
    FastArg result;
    bool dynamic = false;  // a slot is
    // The lookups BindFast made are good while these are unchanged (and FastHead::depth).
    bool bound = false;
    bool usable = false;
    const TValue* shared = nullptr;
    uint64_t gen[3] = {0, 0, 0};
};

}  // namespace suzuri::calc_detail

namespace suzuri {

// Defined here so that it is compiled with its callers in the evaluator's unit: every loop
// condition and \cal runs through it.
template <bool kText>
inline bool TKelCalculation::RunFast(calc_detail::FastProgram& p, int depth, FastResult& out) {
    if (kText && p.resultWidth > 2) return false;
    // The lookups depend on the local variables of this depth and on the two other tables; while
    // no table changed at all since the last run, they hold without asking each one.
    if ((p.readyStamp != TableStamp() || p.depth != depth) && !PrepareFast(p, depth)) {
        return false;
    }
    // As a top-level call would: a fresh budget less the steps the ordinary evaluation takes.
    aborted_ = false;
    budget_ = kStepBudget - p.steps;
    ++fastRuns_;
    using calc_detail::FastKind;
    using calc_detail::Op;
    for (const calc_detail::FastIns& ins : p.ins) {
        const int32_t rv = *ins.rp;
        if (ins.op == Op::Assign) {
            *ins.wp = rv;
            continue;
        }
        const int32_t lv = *ins.lp;
        *ins.dp = calc_detail::ApplyIntOp(ins.op, lv, rv);
        if constexpr (kText) {
            // The result keeps L's text; "+" and "&" join R's to it.
            int32_t lt1 = lv, lt2 = 0;
            if (ins.l.kind == FastKind::Reg) {
                lt1 = p.regT1[ins.l.index];
                lt2 = p.regT2[ins.l.index];
            }
            int32_t rt1 = ins.r.kind == FastKind::Reg ? p.regT1[ins.r.index] : rv;
            p.regT1[ins.dst] = lt1;
            p.regT2[ins.dst] = (ins.op == Op::Add || ins.op == Op::And) ? rt1 : lt2;
        }
    }
    out.integer = *p.resultPtr;
    if constexpr (kText) {
        out.t1 = out.integer;
        out.t2 = 0;
        if (p.result.kind == FastKind::Reg) {
            out.t1 = p.regT1[p.result.index];
            out.t2 = p.regT2[p.result.index];
        }
    }
    return true;
}

}  // namespace suzuri
