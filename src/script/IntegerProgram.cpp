#include "script/IntegerProgram.h"

#include <algorithm>

namespace suzuri {

namespace calc_detail {

// Turns a compiled expression into an integer program, walking its postfix items as Run does and
// keeping, for every stack entry, where its value will be. Fails on anything Run would treat
// other than as plain integers: string literals, empty tokens, a missing operand, an assignment
// to something other than a variable token, indices that are not literals, a full stack, or a
// part not compiled yet (Run compiles indices and "++" texts when it first reaches them).
class FastBuilder {
  public:
    explicit FastBuilder(FastProgram& p) : p_(p) {}

    struct Entry {
        bool token = false;  // still the operand itself, read when an operator takes it
        const Operand* operand = nullptr;
        FastArg arg;  // when not a token
        uint8_t width = 1;
    };

    // Adds c, run as Run runs it; its final value is stored in *result unless result is null.
    bool Add(const Compiled& c, Entry* result) {
        if (c.empty || c.tooDeep) return false;
        p_.steps += 1;  // Run's own step
        if (c.single) {
            Entry e{true, &c.items[0].operand, {}, 1};
            if (!Resolve(e)) return false;
            if (result) *result = e;
            return true;
        }
        for (const PreAction& a : c.pre) {
            if (a.bracketError || !a.compiled || !Add(*a.compiled, nullptr)) return false;
        }
        std::vector<Entry> stack;
        for (const Item& item : c.items) {
            if (item.op == Op::None) {
                if (stack.size() >= static_cast<size_t>(TBasicValueStack<Val>::kCapacity))
                    return false;
                if (item.operand.kind == Operand::Empty) return false;
                stack.push_back({true, &item.operand, {}, 1});
                continue;
            }
            if (stack.size() < 2) return false;
            Entry& right = stack[stack.size() - 1];
            Entry& left = stack[stack.size() - 2];
            if (!Resolve(right)) return false;
            FastIns ins;
            ins.op = item.op;
            ins.r = right.arg;
            if (item.op == Op::Assign) {
                if (!left.token) return false;
                int slot = Slot(*left.operand, false);
                if (slot < 0) return false;
                ins.l = {FastKind::Slot, static_cast<uint16_t>(slot)};
                // "x = x + 1", "i++": the operator that made the value stores it itself.
                if (right.arg.kind == FastKind::Reg && !p_.ins.empty() &&
                    p_.ins.back().op != Op::Assign && p_.ins.back().assignSlot < 0 &&
                    p_.ins.back().dst == right.arg.index) {
                    p_.ins.back().assignSlot = slot;
                } else {
                    p_.ins.push_back(ins);
                }
                left = {false, nullptr, Const(1), 1};  // an assignment's value is 1
                stack.pop_back();
                continue;
            }
            if (!Resolve(left)) return false;
            ins.l = left.arg;
            ins.dst = static_cast<uint16_t>(stack.size() - 2);
            uint8_t width = left.width;
            if (item.op == Op::Add || item.op == Op::And) {
                width = (left.width == 1 && right.width == 1) ? 2 : kTextUnknown;
            }
            p_.ins.push_back(ins);
            left = {false, nullptr, {FastKind::Reg, ins.dst}, width};
            regCount_ = std::max<size_t>(regCount_, ins.dst + 1u);
            stack.pop_back();
        }
        if (stack.size() != 1 || !Resolve(stack[0])) return false;
        if (result) *result = stack[0];
        return true;
    }

    size_t RegCount() const { return regCount_; }

  private:
    FastArg Const(int32_t v) {
        p_.consts.push_back(v);
        return {FastKind::Const, static_cast<uint16_t>(p_.consts.size() - 1)};
    }

    // A token becomes a constant or a slot read when an operator takes it.
    bool Resolve(Entry& e) {
        if (!e.token) return true;
        const Operand& op = *e.operand;
        e.token = false;
        if (op.kind == Operand::Literal) {
            if (op.literal.type != kValueInteger) return false;
            e.arg = Const(op.literal.integer);
            e.width = op.literal.rep == Val::Decimal ? 1 : kTextUnknown;
            return true;
        }
        int slot = Slot(op, true);
        if (slot < 0) return false;
        e.arg = {FastKind::Slot, static_cast<uint16_t>(slot)};
        e.width = 1;
        return true;
    }

    // A variable element read or written: its indices must be literals (evaluated here once) or
    // plain variables (at most four indices then).
    int Slot(const Operand& op, bool read) {
        if (op.kind != Operand::Variable || p_.slots.size() >= 0xFFFF) return -1;
        FastSlot slot;
        slot.operand = &op;
        slot.read = read;
        slot.write = !read;
        for (const std::unique_ptr<Compiled>& index : op.indexCompiled) {
            if (!index || !index->single) return -1;
            const Operand& term = index->items[0].operand;
            // EvalIndices keeps the last four.
            if (slot.indexCount == 4) {
                if (slot.dynamic) return -1;
                std::copy(slot.indices + 1, slot.indices + 4, slot.indices);
                --slot.indexCount;
            }
            if (term.kind == Operand::Literal) {
                slot.indices[slot.indexCount++] = term.literal.integer;
                p_.steps += 1;  // the index expression's Run
            } else if (term.kind == Operand::Variable && term.indexTexts.empty() &&
                       op.indexCompiled.size() <= 4) {
                slot.indexVars[slot.indexCount++] = &term;
                slot.dynamic = true;
                p_.dynamic = true;
                p_.steps += 2;  // the index expression's Run and its read
            } else {
                return -1;
            }
        }
        p_.steps += 1;  // the read or the write
        p_.slots.push_back(slot);
        return static_cast<int>(p_.slots.size() - 1);
    }

    FastProgram& p_;
    size_t regCount_ = 0;
};

}  // namespace calc_detail

using calc_detail::Compiled;
using calc_detail::Op;

namespace {
// How a caller may run p inline: a program of at most one instruction whose slots are all
// placed when it is bound.
calc_detail::FastShape ShapeOf(const calc_detail::FastProgram& p) {
    using calc_detail::FastShape;
    if (p.dynamic || p.ins.size() > 1) return FastShape::None;
    if (p.ins.empty()) return FastShape::Read;
    if (p.ins[0].op == Op::Assign) return FastShape::Assign;
    return p.ins[0].op == Op::None ? FastShape::None : FastShape::Binary;
}
}  // namespace

void TKelCalculation::BuildFast(Compiled& c) {
    auto p = std::make_unique<calc_detail::FastProgram>();
    calc_detail::FastBuilder builder(*p);
    calc_detail::FastBuilder::Entry result;
    // Operands are numbered in 16 bits; texts short enough to be cached stay far below that.
    if (builder.Add(c, &result) && p->steps <= kStepBudget && p->consts.size() <= 0xFFFF) {
        p->result = result.arg;
        p->resultWidth = result.width;
        p->regs.assign(std::max<size_t>(builder.RegCount(), 1), 0);
        p->regT1.assign(p->regs.size(), 0);
        p->regT2.assign(p->regs.size(), 0);
        p->shape = ShapeOf(*p);
        if (p->shape == calc_detail::FastShape::Assign ||
            p->shape == calc_detail::FastShape::Binary) {
            p->op = p->ins[0].op;
        }
        c.fast = std::move(p);
        c.fastState = Compiled::FastBuilt;
        return;
    }
    // A part that was not reached yet (an index behind a failed operator) may be compiled by a
    // later evaluation; anything else will not change.
    if (++c.fastTries >= 3) c.fastState = Compiled::FastNever;
}

bool TKelCalculation::BindFast(calc_detail::FastProgram& p, int depth) {
    for (calc_detail::FastSlot& slot : p.slots) {
        Found f = FindCached(*slot.operand, depth);
        if (!f.data) return false;
        TValueArrayCustom& array = *f.data->array;
        if (array.elementType != kValueInteger) return false;
        if (slot.read && !(f.data->access & kAccessRead)) return false;
        if (slot.write && !(f.data->access & kAccessWrite)) return false;
        slot.array = &array;
        slot.element = nullptr;
        for (size_t k = 0; k < slot.indexCount; ++k) {
            if (!slot.indexVars[k]) continue;
            Found v = FindCached(*slot.indexVars[k], depth);
            if (!v.data || v.data->array->elementType != kValueInteger ||
                !(v.data->access & kAccessRead) || ElementNumber(*v.data->array, {}) != 0) {
                return false;
            }
            slot.indexValues[k] = &static_cast<TValueArrayInteger&>(*v.data->array).At(0);
        }
        if (slot.dynamic) continue;
        int64_t e = ElementNumber(array, {slot.indices, slot.indexCount});
        if (e < 0) return false;
        slot.element = &static_cast<TValueArrayInteger&>(array).At(static_cast<int32_t>(e));
    }
    auto address = [&](calc_detail::FastArg a) -> int32_t* {
        switch (a.kind) {
            case calc_detail::FastKind::Const:
                return &p.consts[a.index];
            case calc_detail::FastKind::Slot:
                return p.slots[a.index].element;
            case calc_detail::FastKind::Reg:
                return &p.regs[a.index];
        }
        return nullptr;
    };
    for (calc_detail::FastIns& ins : p.ins) {
        ins.rp = address(ins.r);
        if (ins.op == Op::Assign) {
            ins.wp = address(ins.l);
        } else {
            ins.lp = address(ins.l);
            ins.dp = ins.assignSlot >= 0 ? p.slots[static_cast<size_t>(ins.assignSlot)].element
                                         : &p.regs[ins.dst];
        }
    }
    p.resultPtr = address(p.result);
    if (p.ins.size() == 1) {
        const calc_detail::FastIns& only = p.ins[0];
        p.lp = only.lp;
        p.rp = only.rp;
        p.dp = only.op == Op::Assign ? only.wp : only.dp;
    }
    return true;
}

bool TKelCalculation::PrepareFast(calc_detail::FastProgram& p, int depth) {
    // The lookups depend on the local variables of this depth and on the two other tables.
    const uint64_t stamp = TableStamp();
    uint64_t g0 = local_->DepthGeneration(depth), g1 = interp_->Generation(),
             g2 = shared_->Generation();
    if (!p.bound || p.depth != depth || p.shared != shared_ || p.gen[0] != g0 || p.gen[1] != g1 ||
        p.gen[2] != g2) {
        p.usable = BindFast(p, depth);
        p.bound = true;
        p.depth = depth;
        p.shared = shared_;
        p.gen[0] = g0;
        p.gen[1] = g1;
        p.gen[2] = g2;
    }
    p.readyStamp = 0;
    if (!p.usable) return false;
    // Slots indexed by variables are placed before every run.
    if (p.dynamic) return PlaceDynamicSlots(p);
    p.readyStamp = stamp;
    return true;
}

bool TKelCalculation::PlaceDynamicSlots(calc_detail::FastProgram& p) {
    for (calc_detail::FastSlot& slot : p.slots) {
        if (!slot.dynamic) continue;
        for (size_t k = 0; k < slot.indexCount; ++k) {
            if (slot.indexValues[k]) slot.indices[k] = *slot.indexValues[k];
        }
        int64_t e = ElementNumber(*slot.array, {slot.indices, slot.indexCount});
        if (e < 0) return false;
        slot.element = &static_cast<TValueArrayInteger&>(*slot.array).At(static_cast<int32_t>(e));
    }
    // An index read ahead must be the value the evaluation would read: nothing may write to it.
    for (const calc_detail::FastSlot& written : p.slots) {
        if (!written.write) continue;
        for (const calc_detail::FastSlot& slot : p.slots) {
            for (size_t k = 0; k < slot.indexCount; ++k) {
                if (slot.indexValues[k] == written.element) return false;
            }
        }
    }
    for (calc_detail::FastIns& ins : p.ins) {
        using calc_detail::FastKind;
        if (ins.r.kind == FastKind::Slot) ins.rp = p.slots[ins.r.index].element;
        if (ins.assignSlot >= 0) ins.dp = p.slots[static_cast<size_t>(ins.assignSlot)].element;
        if (ins.l.kind == FastKind::Slot) {
            if (ins.op == Op::Assign) {
                ins.wp = p.slots[ins.l.index].element;
            } else {
                ins.lp = p.slots[ins.l.index].element;
            }
        }
    }
    if (p.result.kind == calc_detail::FastKind::Slot) p.resultPtr = p.slots[p.result.index].element;
    return true;
}

}  // namespace suzuri
