/*
 * Evaluates the interpreter's expression texts. A text is compiled once into postfix items, cached
 * by its text, and run over a value stack whose tokens are resolved only when an operator takes
 * them. Each variable is looked up in three tables in order: the locals of the call depth, the
 * interpreter's table, then the shared table. The lookup is cached in the operand until a table's
 * generation changes. Every unit of work costs a step from budget_, and nesting_ counts
 * evaluations inside evaluations; an outermost call resets both through TopLevel and reports an
 * abort once. After an ordinary evaluation succeeds in being all integers, BuildFast makes an
 * integer program that later top-level evaluations run instead.
 */
#include "script/KelCalculationLib.h"

#include <algorithm>
#include <charconv>

#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "script/ExpressionCompiler.h"
#include "script/IntegerProgram.h"

namespace suzuri {

namespace {

// Step fails once nesting_ goes above this; Run, ResolveOperandInto and AssignOperand each raise
// nesting_ through a NestGuard.
constexpr int kMaxNesting = 64;             // evaluations inside evaluations (index expressions)
// Checked in Apply's join against the sum of both sides' text bounds, before any text is built.
constexpr size_t kMaxTextLength = 1 << 20;  // longest text "+" and "&" may build
// When the cache holds this many texts and a new one arrives at nesting 0, the whole cache is
// dropped and the generation renewed.
constexpr size_t kCacheLimit = 4096;
// Longer texts are compiled on every evaluation and never cached; CompiledFor(TCompiledRef&)
// returns null for them.
constexpr size_t kCacheTextLimit = 1024;

const char kCalcError[] = "計算中エラーが発生しました";
const char kBracketError[] = "カッコが正しく閉じられていません";
const char kUndefined[] = "未定義の変数：";

// The counter is static, so each call returns a new number across all instances. A TCompiledRef
// holding another generation compiles again.
uint64_t NextCacheGeneration() {
    static uint64_t counter = 0;  // the engine's script side runs on one thread
    return ++counter;
}

}  // namespace

using calc_detail::Compiled;
using calc_detail::Op;
using calc_detail::Operand;
using calc_detail::Val;

// Sets up the step budget for a call from outside and reports an aborted evaluation once.
struct TKelCalculation::TopLevel {
    // Only the outermost call resets the budget, so the index expressions and pre-actions of one
    // top-level evaluation all draw on the same budget.
    explicit TopLevel(TKelCalculation& c) : calc(c), outer(c.nesting_ == 0) {
        if (outer) {
            calc.budget_ = kStepBudget;
            calc.aborted_ = false;
        }
    }
    // True when this call is the outermost one and the work was cut short.
    bool Aborted() const { return outer && calc.aborted_; }
    // aborted_ is cleared before Report, because Report stays silent while it is set.
    void Finish(TReturnValue& result) {
        if (!Aborted()) return;
        calc.aborted_ = false;
        calc.Report(kCalcError);
        result = TReturnValue::None();
    }
    TKelCalculation& calc;
    bool outer;
};

namespace {
// Decrements on every return path, including the early returns after a failed Step or lookup.
struct NestGuard {
    explicit NestGuard(int& n) : n(n) { ++n; }
    ~NestGuard() { --n; }
    int& n;
};
}  // namespace

// The three tables share one callbacks object; shared_ starts as this instance's own shared table.
TKelCalculation::TKelCalculation(TObjectArrayCallbacks callbacks)
    : callbacks_(std::make_shared<TObjectArrayCallbacks>(std::move(callbacks))),
      ownShared_(std::make_unique<TValue>(callbacks_)),
      shared_(ownShared_.get()),
      interp_(std::make_unique<TValue>(callbacks_)),
      local_(std::make_unique<TValue>(callbacks_)),
      cacheGeneration_(NextCacheGeneration()) {}

TKelCalculation::~TKelCalculation() = default;

// Stays silent while aborted, so the inner parts of a cut-short evaluation add no messages;
// TopLevel::Finish reports the abort once.
void TKelCalculation::Report(std::string_view message, std::string_view detail) const {
    if (!reportErrors_ || aborted_) return;
    ReportError(SysText(message) + std::string(detail));
}

// aborted_ sticks until an outermost call resets it. With budget_ at 1, the first Step leaves 0
// and succeeds; the second makes it -1 and aborts.
bool TKelCalculation::Step() {
    if (aborted_) return false;
    if (--budget_ < 0 || nesting_ > kMaxNesting) {
        aborted_ = true;
        return false;
    }
    return true;
}

// The result is cached in the operand, keyed by depth, the shared table pointer and the three
// generations. A changed key searches again; a variable not found is cached as null too. The
// locals are searched only for a depth in [0, TValue::kKeptDepth), and the first table that has
// the name wins.
TKelCalculation::Found TKelCalculation::FindCached(const Operand& op, int depth) const {
    // Only the locals of this depth can hide a variable from it.
    uint64_t g0 = local_->DepthGeneration(depth), g1 = interp_->Generation(),
             g2 = shared_->Generation();
    if (op.cacheDepth != depth || op.cacheShared != shared_ || op.cacheGen[0] != g0 ||
        op.cacheGen[1] != g1 || op.cacheGen[2] != g2) {
        // As FindFolded, through the name's lists in the three indices.
        auto find = [&](size_t k, TValue* table, int at) -> TValueData* {
            Operand::IndexRef& ref = op.lists[k];
            // The list is fetched again when the table or its index epoch changed. When the table
            // has no list, FindFolded answers and ref.list stays null, so the next search fetches
            // again.
            if (ref.table != table || ref.epoch != table->IndexEpoch() || !ref.list) {
                ref.list = table->IndexList(op.folded);
                ref.table = table;
                ref.epoch = table->IndexEpoch();
                if (!ref.list) return table->FindFolded(op.folded, at);
            }
            return TValue::FindInList(*ref.list, at);
        };
        Found f;
        TValueData* d = nullptr;
        if (depth >= 0 && depth < TValue::kKeptDepth && (d = find(0, local_.get(), depth))) {
            f = {TTableKind::Local, local_.get(), d};
        } else if ((d = find(1, interp_.get(), 0))) {
            f = {TTableKind::Interpreter, interp_.get(), d};
        } else if ((d = find(2, shared_, 0))) {
            f = {TTableKind::Shared, shared_, d};
        }
        op.cacheDepth = depth;
        op.cacheShared = shared_;
        op.cacheGen[0] = g0;
        op.cacheGen[1] = g1;
        op.cacheGen[2] = g2;
        op.cacheKind = f.kind;
        op.cacheTable = f.table;
        op.cacheData = f.data;
    }
    return {op.cacheKind, op.cacheTable, op.cacheData};
}

// --- evaluation -------------------------------------------------------------------------------

namespace {

// Applies an operator with the result replacing l; false when the operator fails.
bool Apply(Op op, Val& l, const Val& r) {
    // Arithmetic is done on uint32_t so overflow wraps instead of being undefined: 0x7FFFFFFF + 1
    // gives -2147483648.
    uint32_t a = static_cast<uint32_t>(l.integer), b = static_cast<uint32_t>(r.integer);
    // Most results keep L's text and become integers: only the numbers change.
    auto integer = [&](uint32_t v) {
        l.type = kValueInteger;
        l.integer = static_cast<int32_t>(v);
        return true;
    };
    // Add and And keep L's type but join R's text to L's. Two decimal texts become a pair without
    // building a string, so 12 + 3 gives the number 15 and the text "123". Any other join is
    // bounded by kMaxTextLength and copied into L's own text.
    auto joined = [&](uint32_t v) {
        l.integer = static_cast<int32_t>(v);
        if (l.rep == Val::Decimal && r.rep == Val::Decimal) {
            l.rep = Val::DecimalPair;
            l.t2 = r.t1;
            return true;
        }
        if (l.TextSizeBound() + r.TextSizeBound() > kMaxTextLength) return false;
        if (l.rep != Val::Own) {
            l.text = l.Text();
            l.rep = Val::Own;
        }
        r.AppendText(l.text);
        return true;
    };
    // Texts and objects compare by CompareText, integers numerically. Either way, the result
    // becomes the integer 1 or 0.
    auto compare = [&](auto pred) {
        int c;
        if (l.type == kValueString || l.type == kValueObject) {
            c = (l.rep == Val::Own && r.rep == Val::Own) ? CompareText(l.text, r.text)
                                                         : CompareText(l.Text(), r.Text());
        } else {
            c = l.integer < r.integer ? -1 : (l.integer > r.integer ? 1 : 0);
        }
        return integer(pred(c) ? 1 : 0);
    };
    switch (op) {
        case Op::Add:
            return joined(a + b);
        case Op::And:
            return joined(a & b);
        case Op::Sub:
            return integer(a - b);
        case Op::Mul:
            return integer(a * b);
        case Op::Or:
            return integer(a | b);
        case Op::Xor:
            return integer(a ^ b);
        case Op::Shl:
            // Only the low five bits of the count are used, so 1 << 33 gives 2.
            return integer(a << (b & 31));
        case Op::Shr:
            return integer(a >> (b & 31));
        case Op::Div:
            // Division by zero yields 0 rather than failing the expression.
            if (r.integer == 0) return integer(0);
            // The one quotient that does not fit wraps around, as the other operators do.
            if (r.integer == -1) return integer(0u - a);
            // Truncates toward zero: -7 / 2 gives -3.
            return integer(static_cast<uint32_t>(l.integer / r.integer));
        case Op::Mod:
            // Both divisors give 0; for -1 this is the true remainder and avoids the trapping
            // INT_MIN % -1. -7 % 2 gives -1.
            if (r.integer == 0 || r.integer == -1) return integer(0);
            return integer(static_cast<uint32_t>(l.integer % r.integer));
        case Op::Eq:
            return compare([](int c) { return c == 0; });
        case Op::Ne:
            return compare([](int c) { return c != 0; });
        case Op::Lt:
            return compare([](int c) { return c < 0; });
        case Op::Gt:
            return compare([](int c) { return c > 0; });
        case Op::Le:
            return compare([](int c) { return c <= 0; });
        case Op::Ge:
            return compare([](int c) { return c >= 0; });
        case Op::LAnd:
        case Op::LOr: {
            // Both sides must be integers, and only 1 counts as true, so 2 && 1 gives 0.
            if (l.type != kValueInteger || r.type != kValueInteger) return false;
            bool v = op == Op::LAnd ? (l.integer == 1 && r.integer == 1)
                                    : (l.integer == 1 || r.integer == 1);
            return integer(v ? 1 : 0);
        }
        // Assign never reaches here, because Run handles it before calling Apply; any operator
        // listed nowhere above fails the expression.
        default:
            return false;
    }
}

}  // namespace

// recent_ is a small direct-mapped table hashed on length and end bytes; a hit still needs equal
// text. For "i<10": 4*31 + 'i'(105)*7 + '0'(48) = 907, taken modulo the table size.
Compiled& TKelCalculation::CompiledFor(std::string_view text) {
    // A cheap first look: a loop evaluates the same few texts over and over.
    size_t quick = text.size();
    if (!text.empty())
        quick = quick * 31 + static_cast<unsigned char>(text.front()) * 7 +
                static_cast<unsigned char>(text.back());
    RecentText& recent = recent_[quick % recent_.size()];
    if (recent.compiled && recent.text == text) return *recent.compiled;
    auto it = cache_.find(text);
    if (it == cache_.end()) {
        // Clearing waits for nesting 0, since an evaluation further up may still be running a
        // Compiled owned by the cache.
        if (cache_.size() >= kCacheLimit && nesting_ == 0) {
            cache_.clear();
            recent_.fill({});
            cacheGeneration_ = NextCacheGeneration();
        }
        it = cache_.emplace(std::string(text), calc_detail::Compile(text)).first;
    }
    // The slot is overwritten by the latest text even when another text hashed to it.
    recent.text.assign(text);
    recent.compiled = it->second.get();
    return *recent.compiled;
}

// When the ref recompiles, its fast_ is dropped, because that program belonged to a Compiled that
// may no longer exist.
Compiled* TKelCalculation::CompiledFor(TCompiledRef& ref) {
    if (ref.text_.size() > kCacheTextLimit) return nullptr;
    if (ref.compiled_ && ref.generation_ == cacheGeneration_) return ref.compiled_;
    Compiled& c = CompiledFor(ref.text_);
    ref.compiled_ = &c;
    ref.generation_ = cacheGeneration_;
    ref.fast_ = nullptr;
    return &c;
}

// An index text is compiled when first reached, charged one step per 16 characters (a 40-character
// index costs 2). Only the last four indices are kept: a,b,c,d,e becomes b,c,d,e.
bool TKelCalculation::EvalIndices(const Operand& op, int depth, Indices& out) {
    out.count = 0;
    for (size_t i = 0; i < op.indexTexts.size(); ++i) {
        auto& c = op.indexCompiled[i];
        if (!c) {
            budget_ -= static_cast<int64_t>(op.indexTexts[i].size() / 16);
            c = calc_detail::Compile(op.indexTexts[i]);
        }
        int32_t value;
        if (c->single && c->items[0].operand.kind == Operand::Literal) {
            // A literal index such as ParamInt(0): Run's step, without building its value.
            if (!Step()) return false;
            value = c->items[0].operand.literal.integer;
        } else {
            Val v = Run(*c, depth);
            if (v.IsNone()) return false;
            value = v.integer;
        }
        if (out.count == 4) {
            std::copy(out.values + 1, out.values + 4, out.values);
            --out.count;
        }
        out.values[out.count++] = value;
    }
    return true;
}

Val TKelCalculation::ResolveOperand(const Operand& op, int depth) {
    Val v;
    ResolveOperandInto(op, depth, v);
    return v;
}

// A literal is copied without a step. An empty operand becomes a token carrying its text. A
// variable costs a step, has its indices evaluated, is found and is read at the element number
// CheckRead gives. Any failure leaves out as none.
void TKelCalculation::ResolveOperandInto(const Operand& op, int depth, Val& out) {
    if (op.kind == Operand::Literal) {
        out = op.literal;
        return;
    }
    out.SetNone();
    if (op.kind == Operand::Empty) {
        out.type = kValueToken;
        out.text = op.text;
        return;
    }
    if (!Step()) return;
    NestGuard guard(nesting_);
    Indices idx;
    if (!op.indexTexts.empty() && !EvalIndices(op, depth, idx)) return;
    Found f = FindCached(op, depth);
    if (!f.data) {
        Report(kUndefined, op.text);
        return;
    }
    int64_t e = f.table->CheckRead(f.data, op.name, idx.Span(), false);
    // A negative element number means the read was refused; out stays none and the operator taking
    // it fails.
    if (e < 0) return;
    TValueArrayCustom& array = *f.data->array;
    if (array.elementType == kValueInteger)
        out.SetInt(static_cast<TValueArrayInteger&>(array).At(static_cast<int32_t>(e)));
    else
        out = Val::From(array.Read(static_cast<int32_t>(e)));
}

// Only variables can be written. Integer arrays are written in place after CheckWrite; other
// arrays go through WriteElement with the value converted.
bool TKelCalculation::AssignOperand(const Operand& op, int depth, const Val& value) {
    if (op.kind != Operand::Variable || !Step()) return false;
    NestGuard guard(nesting_);
    Indices idx;
    if (!op.indexTexts.empty() && !EvalIndices(op, depth, idx)) return false;
    Found f = FindCached(op, depth);
    if (!f.data) return false;
    TValueArrayCustom& array = *f.data->array;
    if (array.elementType == kValueInteger) {
        int64_t e = f.table->CheckWrite(f.data, op.name, idx.Span(), false);
        if (e < 0) return false;
        // Only the value's number is stored, whatever its type.
        static_cast<TValueArrayInteger&>(array).At(static_cast<int32_t>(e)) = value.integer;
        return true;
    }
    return f.table->WriteElement(f.data, op.name, idx.Span(), Val(value).ToValue(), false);
}

// Costs a step even for an empty text. Pre-actions run first and their values are dropped; a
// bracket error among them is reported but does not stop the run. Tokens are pushed unresolved so
// an assignment's left side is still a name when "=" takes it.
Val TKelCalculation::Run(Compiled& c, int depth) {
    if (!Step()) return {};
    NestGuard guard(nesting_);
    if (c.empty) return {};
    if (c.tooDeep) {
        aborted_ = true;
        return {};
    }
    if (c.single) {
        Val v = ResolveOperand(c.items[0].operand, depth);
        if (v.IsNone()) Report(kCalcError);
        return v;
    }
    for (calc_detail::PreAction& a : c.pre) {
        if (a.bracketError) {
            Report(kBracketError);
            continue;
        }
        // A pre-action's text is compiled when first reached, charged like an index text.
        if (!a.compiled) {
            budget_ -= static_cast<int64_t>(a.text.size() / 16);
            a.compiled = calc_detail::Compile(a.text);
        }
        Run(*a.compiled, depth);
    }
    using Stack = TBasicValueStack<Val>;
    // Turns an entry that still holds a token into the token's value, in place.
    auto resolve = [&](Stack::Entry& e) {
        if (e.value.type != kValueToken) return;
        if (e.source) {
            ResolveOperandInto(*static_cast<const Operand*>(e.source), depth, e.value);
        } else {
            // A token value with no parsed operand behind it is parsed from its text here.
            Operand temp = calc_detail::MakeOperand(e.value.Text());
            ResolveOperandInto(temp, depth, e.value);
        }
        e.source = nullptr;
    };
    Stack stack;
    bool failed = false;
    for (const calc_detail::Item& item : c.items) {
        // Checked before each item, so an abort inside an index or pre-action ends the run at
        // once.
        if (aborted_) {
            failed = true;
            break;
        }
        if (item.op == Op::None) {
            // The token's text stays with its parsed form; the entry only points to it.
            if (Stack::Entry* e = stack.PushDefault(&item.operand)) e->value.type = kValueToken;
            continue;
        }
        // Operands are worked on where they lie: the right one on top, the left one below it.
        // A missing operand is "none", which makes the operator fail.
        if (stack.Count() < 2) {
            if (stack.Count() == 1) resolve(stack.Top(0));
            failed = true;
            break;
        }
        Stack::Entry& right = stack.Top(0);
        Stack::Entry& left = stack.Top(1);
        resolve(right);
        if (item.op == Op::Assign) {
            // The right side needs a value and the left an unresolved token. "3 = 4" passes this
            // check but fails in AssignOperand, since a literal is not a variable.
            bool ok = !right.value.IsNone() && left.value.type == kValueToken;
            if (ok) {
                if (left.source) {
                    ok = AssignOperand(*static_cast<const Operand*>(left.source), depth,
                                       right.value);
                } else {
                    Operand temp = calc_detail::MakeOperand(left.value.Text());
                    ok = AssignOperand(temp, depth, right.value);
                }
            }
            if (!ok) {
                failed = true;
                break;
            }
            // An assignment's own value is 1, and the target's name is not kept.
            left.value.SetInt(1);
            left.source = nullptr;
            stack.Drop();
            continue;
        }
        resolve(left);
        if (right.value.IsNone() || left.value.IsNone() ||
            !Apply(item.op, left.value, right.value)) {
            failed = true;
            break;
        }
        stack.Drop();
    }
    // Leftover operands also fail: "1 2" ends with two entries.
    if (failed || stack.Count() != 1) {
        Report(kCalcError);
        return {};
    }
    Stack::Entry& last = stack.Top(0);
    resolve(last);
    if (last.value.IsNone()) Report(kCalcError);
    return std::move(last.value);
}

// Long texts go through a fresh compile under their own TopLevel; all others use the cache and may
// take the integer program.
TReturnValue TKelCalculation::Evaluate(std::string_view expression, int depth) {
    SettleFor(depth);
    if (expression.size() > kCacheTextLimit) {
        TopLevel top(*this);
        budget_ -= static_cast<int64_t>(expression.size() / 16);
        std::unique_ptr<Compiled> c = calc_detail::Compile(expression);
        TReturnValue v = Run(*c, depth).ToValue();
        top.Finish(v);
        return v;
    }
    return EvaluateCompiled(CompiledFor(expression), depth);
}

// Long texts go through Evaluate, keeping only the type and number of its value.
TKelCalculation::TNumber TKelCalculation::EvaluateNumber(std::string_view expression, int depth) {
    SettleFor(depth);
    if (expression.size() > kCacheTextLimit) {
        TReturnValue v = Evaluate(expression, depth);
        return {v.type, v.integer};
    }
    return EvaluateNumberCompiled(CompiledFor(expression), depth);
}

TReturnValue TKelCalculation::Evaluate(TCompiledRef& ref, int depth) {
    SettleFor(depth);
    Compiled* c = CompiledFor(ref);
    return c ? EvaluateCompiled(*c, depth) : Evaluate(ref.text_, depth);
}

// The ref's compiled form is checked inline, so the common case skips the call to CompiledFor.
void TKelCalculation::EvaluateInto(TCompiledRef& ref, int depth, TReturnValue& out) {
    SettleFor(depth);
    Compiled* c =
        ref.compiled_ && ref.generation_ == cacheGeneration_ ? ref.compiled_ : CompiledFor(ref);
    if (c) {
        EvaluateCompiledInto(*c, depth, out);
    } else {
        out = Evaluate(ref.text_, depth);
    }
}

// Only the integer program can answer here. A false return leaves out untouched, and the caller
// must evaluate some other way. Only a program with a shape is kept in the ref.
bool TKelCalculation::EvaluateArgumentRef(TCompiledRef& ref, int depth,
                                          TCallArguments::Number& out) {
    SettleFor(depth);
    Compiled* c =
        ref.compiled_ && ref.generation_ == cacheGeneration_ ? ref.compiled_ : CompiledFor(ref);
    if (!c) return false;
    calc_detail::FastProgram* p = FastFor(*c);
    FastResult r;
    if (!p || !RunFast<true>(*p, depth, r)) return false;
    if (p->shape != calc_detail::FastShape::None) ref.fast_ = p;
    out.integer = r.integer;
    out.t1 = r.t1;
    out.t2 = r.t2;
    out.width = p->resultWidth;
    return true;
}

TKelCalculation::TNumber TKelCalculation::EvaluateNumberRef(TCompiledRef& ref, int depth) {
    SettleFor(depth);
    // A kept compiled form with its integer program: EvaluateNumberCompiled written out. Once the
    // program ran, the ref keeps it for the inline entry.
    Compiled* c =
        ref.compiled_ && ref.generation_ == cacheGeneration_ ? ref.compiled_ : CompiledFor(ref);
    if (!c) return EvaluateNumber(ref.text_, depth);
    if (calc_detail::FastProgram* p = FastFor(*c)) {
        FastResult r;
        if (RunFast<false>(*p, depth, r)) {
            if (p->shape != calc_detail::FastShape::None) ref.fast_ = p;
            return {kValueInteger, r.integer};
        }
    }
    return EvaluateNumberSlow(*c, depth);
}

TReturnValue TKelCalculation::EvaluateCompiled(Compiled& c, int depth) {
    TReturnValue v;
    EvaluateCompiledInto(c, depth, v);
    return v;
}

// The text is rebuilt from the program's text parts: t1, then t2 when the width is 2, so 12 + 3
// gives "123". Sixteen bytes are enough for any int32_t.
void TKelCalculation::EvaluateCompiledInto(Compiled& c, int depth, TReturnValue& out) {
    if (calc_detail::FastProgram* p = FastFor(c)) {
        FastResult r;
        if (RunFast<true>(*p, depth, r)) {
            char buf[32];
            char* end = std::to_chars(buf, buf + 16, r.t1).ptr;
            if (p->resultWidth == 2) end = std::to_chars(end, buf + sizeof buf, r.t2).ptr;
            out.type = kValueInteger;
            out.integer = r.integer;
            out.text.assign(buf, end);
            return;
        }
    }
    // Without a usable program, a lone text or object variable is tried before the full
    // evaluation.
    if (!ReadPlainVariable(c, depth, out)) out = EvaluateSlow(c, depth);
}

bool TKelCalculation::ReadPlainVariable(Compiled& c, int depth, TReturnValue& out) {
    // A text or object variable named alone, as the ordinary evaluation reads it when nothing
    // can go wrong: it is found, readable, and its first element is the one meant.
    if (!fastPath_ || nesting_ != 0 || !c.single) return false;
    const Operand& op = c.items[0].operand;
    if (op.kind != Operand::Variable || !op.indexTexts.empty()) return false;
    Found f = FindCached(op, depth);
    // Integer variables are left to the program or to the full evaluation.
    if (!f.data || !(f.data->access & kAccessRead) || f.data->array->elementType == kValueInteger) {
        return false;
    }
    // Only text and object arrays are left, both kept as texts.
    static_cast<const TValueArrayString&>(*f.data->array).ReadInto(0, out);
    // As a top-level evaluation leaves it: a fresh budget less its two steps.
    aborted_ = false;
    budget_ = kStepBudget - 2;
    return true;
}

// After the first ordinary run, an integer program is tried, so a later evaluation of the same
// text may take it.
TReturnValue TKelCalculation::EvaluateSlow(Compiled& c, int depth) {
    TopLevel top(*this);
    TReturnValue v = Run(c, depth).ToValue();
    top.Finish(v);
    // BuildFast gives up after three failed tries, so this runs again only while the state stays
    // untried.
    if (c.fastState == Compiled::FastUntried) BuildFast(c);
    return v;
}

TKelCalculation::TNumber TKelCalculation::EvaluateNumberCompiled(Compiled& c, int depth) {
    if (calc_detail::FastProgram* p = FastFor(c)) {
        FastResult r;
        if (RunFast<false>(*p, depth, r)) return {kValueInteger, r.integer};
    }
    return EvaluateNumberSlow(c, depth);
}

// An aborted run is reported once and returns an empty number rather than the partial value.
TKelCalculation::TNumber TKelCalculation::EvaluateNumberSlow(Compiled& c, int depth) {
    TopLevel top(*this);
    Val v = Run(c, depth);
    if (top.Aborted()) {
        TReturnValue none;
        top.Finish(none);
        return {};
    }
    if (c.fastState == Compiled::FastUntried) BuildFast(c);
    return {v.type, v.integer};
}

// Any nested call returns null, because RunFast resets the budget as an outermost call would.
calc_detail::FastProgram* TKelCalculation::FastFor(Compiled& c) {
    // Only a top-level evaluation runs it: the step budget and the nesting start afresh there.
    if (!fastPath_ || nesting_ != 0 || c.fastState != Compiled::FastBuilt) return nullptr;
    return c.fast.get();
}

// Values that are not tokens come back unchanged; a token is parsed from its text and read as a
// variable.
TReturnValue TKelCalculation::Resolve(const TReturnValue& value, int depth) {
    if (value.type != kValueToken) return value;
    SettleFor(depth);
    TopLevel top(*this);
    Operand op = calc_detail::MakeOperand(value.text);
    TReturnValue v = ResolveOperand(op, depth).ToValue();
    top.Finish(v);
    return v;
}

// The reference is trimmed and parsed as one operand. An abort is reported and returns false
// whatever the write did.
bool TKelCalculation::Assign(std::string_view reference, int depth, const TReturnValue& value) {
    SettleFor(depth);
    TopLevel top(*this);
    Operand op = calc_detail::MakeOperand(std::string(calc_detail::Trim(reference)));
    bool ok = AssignOperand(op, depth, Val::From(value));
    TReturnValue dummy;
    if (top.Aborted()) {
        top.Finish(dummy);
        return false;
    }
    return ok;
}

// Wraps the number as an integer value and goes through Assign.
bool TKelCalculation::AssignInt(std::string_view reference, int depth, int32_t value) {
    return Assign(reference, depth, TReturnValue::Integer(value));
}

}  // namespace suzuri
