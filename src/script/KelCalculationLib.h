// The expression evaluator of an interpreter and the owner of its three variable tables (shared,
// interpreter, local). Expressions are folded into postfix form, one pass per precedence level,
// and evaluated on a value stack; the folded form of a text is cached, while "++" and "--" still
// take effect at every evaluation.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/KelValueLib.h"

namespace suzuri {

enum class TTableKind : uint8_t { None, Shared, Interpreter, Local };

namespace calc_detail {
struct Compiled;
struct FastProgram;
struct Operand;
struct Val;

// Width of a result's text in numbers: a value's text is its decimal form (1), or two of them
// joined by "+" or "&" (2); anything else is not kept.
constexpr uint8_t kTextUnknown = 3;

enum class Op : uint8_t {
    None,
    Mul,
    Div,
    Mod,
    Add,
    Sub,
    Shl,
    Shr,
    And,
    Xor,
    Or,
    Eq,
    Ne,
    Le,
    Ge,
    Lt,
    Gt,
    LAnd,
    LOr,
    Assign
};

// A binary integer operator's value as the integer programs compute it: wrap-around arithmetic,
// 0 for a zero divisor, conditions as 1 or 0. The run loop and the inline short programs share it.
[[gnu::always_inline]] inline int32_t ApplyIntOp(Op op, int32_t lv, int32_t rv) {
    const uint32_t a = static_cast<uint32_t>(lv), b = static_cast<uint32_t>(rv);
    uint32_t v = 0;
    switch (op) {
        case Op::Add:
            v = a + b;
            break;
        case Op::And:
            v = a & b;
            break;
        case Op::Sub:
            v = a - b;
            break;
        case Op::Mul:
            v = a * b;
            break;
        case Op::Or:
            v = a | b;
            break;
        case Op::Xor:
            v = a ^ b;
            break;
        case Op::Shl:
            v = a << (b & 31);
            break;
        case Op::Shr:
            v = a >> (b & 31);
            break;
        case Op::Div:
            // As Apply: 0 for a zero divisor, wrap-around for -1.
            v = rv == 0 ? 0u : rv == -1 ? 0u - a : static_cast<uint32_t>(lv / rv);
            break;
        case Op::Mod:
            v = (rv == 0 || rv == -1) ? 0u : static_cast<uint32_t>(lv % rv);
            break;
        case Op::Eq:
            v = lv == rv;
            break;
        case Op::Ne:
            v = lv != rv;
            break;
        case Op::Lt:
            v = lv < rv;
            break;
        case Op::Gt:
            v = lv > rv;
            break;
        case Op::Le:
            v = lv <= rv;
            break;
        case Op::Ge:
            v = lv >= rv;
            break;
        case Op::LAnd:
            v = lv == 1 && rv == 1;
            break;
        case Op::LOr:
            v = lv == 1 || rv == 1;
            break;
        default:
            break;
    }
    return static_cast<int32_t>(v);
}

// A program of at most one instruction, as its callers run it without a call: reading one
// value, an assignment, or one binary operator (op). None: run the whole program (RunFast).
enum class FastShape : uint8_t { None, Read, Assign, Binary };

// The head of every integer program (FastProgram, IntegerProgram.h): what the inline entries
// (EvaluateNumber, EvaluateArgument) read while the program is ready.
struct FastHead {
    // TableStamp() when the program was last found ready to run at depth (bound, usable, no
    // slot placed per run): while it holds, the program runs without another look.
    uint64_t readyStamp = 0;
    int depth = -1;
    FastShape shape = FastShape::None;
    Op op = Op::None;  // the one instruction's operator; None for a Read shape
    uint8_t resultWidth = kTextUnknown;
    int64_t steps = 0;  // what the ordinary evaluation charges to the step budget
    const int32_t* resultPtr = nullptr;
    // With a shape other than None and Read, the one instruction's operands and the place of its
    // value (filled by BindFast).
    const int32_t* lp = nullptr;
    const int32_t* rp = nullptr;
    int32_t* dp = nullptr;
};
}  // namespace calc_detail

class TKelCalculation {
  public:
    explicit TKelCalculation(TObjectArrayCallbacks callbacks = {});
    ~TKelCalculation();
    TKelCalculation(const TKelCalculation&) = delete;
    TKelCalculation& operator=(const TKelCalculation&) = delete;

    // Evaluates an expression at the caller's call depth (which selects the local variables).
    TReturnValue Evaluate(std::string_view expression, int depth);
    // Evaluate for callers that use only the type and the integer part: the text of the result
    // is never built.
    struct TNumber {
        uint8_t type = kValueNone;
        int32_t integer = 0;
        bool IsNone() const { return type == kValueNone; }
    };
    TNumber EvaluateNumber(std::string_view expression, int depth);

    // A caller that evaluates the same text again and again (a command kept split between runs)
    // keeps one of these with it: the compiled form is then found without looking the text up.
    // It is bound to the text given at construction (or Reset) and filled on first use; when the
    // evaluator's cache has been emptied since, or it was filled by another evaluator, the text
    // is looked up again. Results are exactly those of Evaluate/EvaluateNumber of the text.
    class TCompiledRef {
      public:
        TCompiledRef() = default;
        explicit TCompiledRef(std::string_view text) : text_(text) {}
        void Reset(std::string_view text) {
            text_.assign(text);
            compiled_ = nullptr;
            generation_ = 0;
            fast_ = nullptr;
        }
        const std::string& Text() const { return text_; }

      private:
        friend class TKelCalculation;
        std::string text_;
        calc_detail::Compiled* compiled_ = nullptr;
        uint64_t generation_ = 0;  // the owner's cache generation when compiled_ was taken
        // compiled_'s integer program once it ran, when it has a shape to run inline.
        calc_detail::FastHead* fast_ = nullptr;
    };
    TReturnValue Evaluate(TCompiledRef& ref, int depth);
    // Every loop condition and \cal comes this way: while the integer program of a short
    // expression is ready, it runs here without a call.
    TNumber EvaluateNumber(TCompiledRef& ref, int depth) {
        const calc_detail::FastHead* h = ref.fast_;
        if (h && ref.generation_ == cacheGeneration_ && ReadyInline(*h, depth)) {
            // One switch over the operator: None reads, Assign stores, the rest compute.
            switch (h->op) {
                case calc_detail::Op::None:
                    break;
                case calc_detail::Op::Assign:
                    *h->dp = *h->rp;
                    break;
                default:
                    *h->dp = calc_detail::ApplyIntOp(h->op, *h->lp, *h->rp);
                    break;
            }
            return {kValueInteger, *h->resultPtr};
        }
        return EvaluateNumberRef(ref, depth);
    }
    // Evaluate into a value the caller keeps, whose text keeps its storage between calls.
    void EvaluateInto(TCompiledRef& ref, int depth, TReturnValue& out);

    // Expressions made only of integer variables (plain, or indexed by integer literals or plain
    // integer variables), integer literals, integer operators, assignments and "++"/"--" run,
    // after their first evaluation, as a small integer program that needs no values with texts.
    // Whenever one of its variables is not a readable (or, assigned to, writable) integer element,
    // or it would write to a variable it uses as an index, the ordinary evaluation runs, so
    // results and messages never differ. Switching it off is for comparisons; it is on by default.
    // Switching it off changes the table stamp, so that no program is found ready any more.
    void SetFastPath(bool on) {
        if (!on) value_detail::NextGeneration();
        fastPath_ = on;
    }
    // Evaluations that took the integer program so far.
    uint64_t FastPathRuns() const { return fastRuns_; }
    // Turns a token (type 3) into a literal or a variable's value; other values pass unchanged.
    TReturnValue Resolve(const TReturnValue& value, int depth);
    // Writes to the variable a reference such as "a" or "a(1,2)" names; false on failure.
    bool Assign(std::string_view reference, int depth, const TReturnValue& value);
    bool AssignInt(std::string_view reference, int depth, int32_t value);

    // Declares "name" or "name(d1,d2,..)" in a table. depth is the declaring routine's call depth;
    // false (nothing declared) when the name is already visible from there or is empty.
    bool Declare(TTableKind table, std::string_view declaration, std::string_view objectKind,
                 bool reference, uint16_t access, uint8_t elementType, int depth);
    // A local of plain (non-object) values with dimensions already known, as Declare would make
    // it; the new variable, or null when Declare would refuse. Saves parsing on every call.
    TValueData* DeclareLocal(std::string_view name, uint8_t elementType,
                             std::span<const int32_t> dims, uint16_t access, int depth);
    // Declares with a type word: "int", "str", "obj" or an object kind (an owning array).
    bool DeclareTyped(TTableKind table, std::string_view typeWord, std::string_view declaration,
                      int depth);
    // Local table at exactly this depth, then interpreter table, then shared table.
    TTableKind Lookup(std::string_view name, int depth) const;

    TReturnValue Read(TTableKind table, std::string_view name, std::span<const int32_t> indices,
                      bool force, int depth = 0);
    bool Write(TTableKind table, std::string_view name, std::span<const int32_t> indices,
               const TReturnValue& value, bool force, int depth = 0);
    bool Clear(TTableKind table, std::string_view name, bool force, int depth = 0);
    // Removes a variable found by lookup when it is deletable or force is set.
    bool Delete(std::string_view name, int depth, bool force);
    // Removes every local variable deeper than depth. A returning routine whose only locals are
    // its parameters leaves them where they are: the depths that run next do not see them, and a
    // call at the same depth takes them as they are. When no table changed since its call bound
    // them, they are still all there is at its depth, and nothing needs a look.
    void DropLocals(int depth) {
        const uint64_t stamp = TableStamp();
        if (pendingDrop_ < 0 && boundStamp_ == stamp && depth >= 0 &&
            boundFrame_.depth == depth + 1) {
            pendingDrop_ = depth + 1;
            for (size_t i = 0; i < 3; ++i)
                pendingFrame_[i] = const_cast<TValueData*>(boundFrame_.vars[i]);
            pendingStamp_ = stamp;
            return;
        }
        DropLocalsSlow(depth);
    }
    // Enters the parameters of a routine called at depth - 1 into its locals at depth:
    // ParamCount (integer, read only) is params.size(), ParamInt(16) and ParamStr(16) (read
    // only) take the integer and the text part of each entry; entries of type none are skipped.
    // A name that cannot be declared (it is visible from depth already) is written by name to
    // the local table at depth instead, which reports when no such local exists. False when a
    // write failed (each failure is reported). Same as DeclareLocal and Write for each name, but
    // with the names prepared once and the dropped variables of the last call taken again.
    bool BindCallParameters(int depth, std::span<const TReturnValue> params);

    // The arguments of one call, read one after another at the caller's depth and then bound as
    // the parameters of the routine it enters: the same as evaluating each (with reports off)
    // into a text value that keeps the integer part, the argument's own text when it is no
    // expression, and BindCallParameters with them. An argument that runs as an integer program
    // keeps its numbers, and its text is written once, straight into ParamStr. A buffer of the
    // evaluator is taken for as long as this lives (an argument may call back into the
    // interpreter, whose calls take others); buffers are kept, so calls allocate nothing.
    class TCallArguments {
      public:
        static constexpr size_t kMax = 16;
        explicit TCallArguments(TKelCalculation& calc) : calc_(calc), buf_(calc.TakeCallArgs()) {}
        ~TCallArguments() { --calc_.callArgsUsed_; }
        TCallArguments(const TCallArguments&) = delete;
        TCallArguments& operator=(const TCallArguments&) = delete;
        // Appends the next argument (nothing past kMax): its trimmed text and, when the caller
        // keeps one, its compiled form. An empty text leaves that parameter empty.
        void Add(std::string_view text, TCompiledRef* ref, int depth) {
            Buffer& b = *buf_;
            if (b.added >= kMax) return;
            const size_t i = b.added++;
            if (text.empty()) {
                b.kinds[i] = Buffer::kEmpty;
                return;
            }
            b.count = i + 1;
            if (ref && calc_.EvaluateArgument(*ref, depth, b.numbers[i])) {
                b.kinds[i] = Buffer::kNumber;
                return;
            }
            AddValue(i, text, ref, depth);
        }
        // Up to the last argument that is not empty.
        size_t Count() const { return buf_->count; }
        // As BindCallParameters(depth, the values).
        bool Bind(int depth) {
            bool ok = true;
            if (calc_.BindKeptFrame(depth, *buf_, ok)) return ok;
            return BindValues(depth);
        }

        // An argument that runs as an integer program: its integer and the one or two numbers
        // its text is made of.
        struct Number {
            int32_t integer = 0;
            int32_t t1 = 0, t2 = 0;
            uint8_t width = 1;
        };

      private:
        friend class TKelCalculation;
        struct Buffer {
            enum Kind : uint8_t { kEmpty, kNumber, kValue };
            std::array<Kind, kMax> kinds{};
            std::array<Number, kMax> numbers{};
            std::array<TReturnValue, kMax> values;  // with kValue, and all of them for BindValues
            size_t added = 0;
            size_t count = 0;
        };
        void AddValue(size_t i, std::string_view text, TCompiledRef* ref, int depth);
        bool BindValues(int depth);
        TKelCalculation& calc_;
        Buffer* buf_;
    };

    // Engine-side setters on the interpreter table, always forced (commands fill read-only
    // results).
    bool SetInt(std::string_view name, int32_t index, int32_t value);
    bool SetStr(std::string_view name, int32_t index, std::string_view value);
    bool SetObj(std::string_view name, int32_t index, std::string_view value);
    // Empties ResultInt, ResultStr and ResultObj before a command stores its results.
    void ClearResults();
    // ClearResults, then the one result most commands give: ResultInt(0) or ResultStr(0).
    void SetResultInt(int32_t value);
    void SetResultStr(std::string_view value);

    // Script reset: empties the interpreter and local tables and declares the predefined variables.
    void ResetVariables(int32_t streamSlots = 16, int32_t staticChannels = 15);

    TValue& Table(TTableKind kind);
    uint64_t InterpreterGeneration() const { return interp_->Generation(); }
    TValue& SharedTable() { return *shared_; }
    // The system script uses the game script's shared table; nullptr returns to our own. Changes
    // the table stamp, as the names visible from every depth may change.
    void UseSharedTable(TValue* table);

    void SaveTable(TTableKind kind, TMemoryStream& stream) const;
    void LoadTable(TTableKind kind, TMemoryStream& stream);

    void SetErrorReporting(bool on);
    bool ErrorReporting() const { return reportErrors_; }

  private:
    struct Found {
        TTableKind kind = TTableKind::None;
        TValue* table = nullptr;
        TValueData* data = nullptr;
    };
    Found Find(std::string_view name, int depth) const;
    Found FindFolded(std::string_view folded, int depth) const;
    Found FindCached(const calc_detail::Operand& op, int depth) const;
    TValue* TableOrNull(TTableKind kind) const;

    calc_detail::Compiled& CompiledFor(std::string_view text);
    calc_detail::Compiled* CompiledFor(TCompiledRef& ref);
    TReturnValue EvaluateCompiled(calc_detail::Compiled& c, int depth);
    void EvaluateCompiledInto(calc_detail::Compiled& c, int depth, TReturnValue& out);
    // EvaluateCompiled without the integer program.
    TReturnValue EvaluateSlow(calc_detail::Compiled& c, int depth);
    TNumber EvaluateNumberSlow(calc_detail::Compiled& c, int depth);
    // A text or object variable evaluated alone, read straight from its table; false (nothing
    // done) whenever the ordinary evaluation could do anything else.
    bool ReadPlainVariable(calc_detail::Compiled& c, int depth, TReturnValue& out);
    TNumber EvaluateNumberCompiled(calc_detail::Compiled& c, int depth);
    // The integer program of c, built after c ran once the ordinary way; null when there is none.
    calc_detail::FastProgram* FastFor(calc_detail::Compiled& c);
    void BuildFast(calc_detail::Compiled& c);
    // Looks up the program's variables for this depth; false when one of them does not qualify.
    bool BindFast(calc_detail::FastProgram& p, int depth);
    struct FastResult {
        int32_t integer = 0;
        int32_t t1 = 0, t2 = 0;  // the numbers the text is made of (with kText)
    };
    // Finds the elements of slots indexed by variables; false when one is outside its array or
    // the program writes to an index variable.
    bool PlaceDynamicSlots(calc_detail::FastProgram& p);
    // Runs the program as a top-level evaluation; false (nothing done) when it cannot run. Kept
    // small and inlined: every loop condition and \cal runs through it.
    template <bool kText>
    [[gnu::always_inline]] bool RunFast(calc_detail::FastProgram& p, int depth, FastResult& out);
    // Binds the program for depth when a table changed since it last ran there, and places its
    // slots indexed by variables; false when it cannot run.
    bool PrepareFast(calc_detail::FastProgram& p, int depth);
    // An argument of a call through its integer program; false (nothing done) when it has none
    // or the program cannot run. A plain variable or number ready to run is read here.
    bool EvaluateArgument(TCompiledRef& ref, int depth, TCallArguments::Number& out) {
        const calc_detail::FastHead* h = ref.fast_;
        if (h && h->shape == calc_detail::FastShape::Read && h->resultWidth == 1 &&
            ref.generation_ == cacheGeneration_ && ReadyInline(*h, depth)) {
            out.integer = out.t1 = *h->resultPtr;
            out.t2 = 0;
            out.width = 1;
            return true;
        }
        return EvaluateArgumentRef(ref, depth, out);
    }
    bool EvaluateArgumentRef(TCompiledRef& ref, int depth, TCallArguments::Number& out);
    TNumber EvaluateNumberRef(TCompiledRef& ref, int depth);
    // Whether a program kept in a ref (one with a shape) may run inline now as RunFast would run
    // it, and if so the state RunFast leaves: the program is ready at depth (which it cannot be
    // while the integer program is off: see SetFastPath), the evaluation is a top-level one, and
    // no returned frame waits to be dropped at depth (pendingDrop_ is -1 or deeper).
    bool ReadyInline(const calc_detail::FastHead& h, int depth) {
        if (h.readyStamp != TableStamp() || h.depth != depth || nesting_ != 0 ||
            static_cast<unsigned>(depth) >= static_cast<unsigned>(pendingDrop_)) {
            return false;
        }
        aborted_ = false;
        budget_ = kStepBudget - h.steps;
        ++fastRuns_;
        return true;
    }
    // Buffers of TCallArguments, one per call being prepared.
    std::vector<std::unique_ptr<TCallArguments::Buffer>> callArgs_;
    size_t callArgsUsed_ = 0;
    TCallArguments::Buffer* TakeCallArgs() {
        if (callArgsUsed_ == callArgs_.size())
            callArgs_.push_back(std::make_unique<TCallArguments::Buffer>());
        TCallArguments::Buffer* b = callArgs_[callArgsUsed_++].get();
        b->added = 0;
        b->count = 0;
        return b;
    }
    // Binds them into the frame the last return at depth left, when no table changed since its
    // call bound it; false (nothing done) otherwise.
    bool BindKeptFrame(int depth, const TCallArguments::Buffer& args, bool& ok) {
        if (pendingDrop_ != depth || pendingStamp_ != TableStamp()) return false;
        ok = FillKeptFrame(args);
        return true;
    }
    bool FillKeptFrame(const TCallArguments::Buffer& args);
    calc_detail::Val Run(calc_detail::Compiled& c, int depth);
    calc_detail::Val ResolveOperand(const calc_detail::Operand& op, int depth);
    void ResolveOperandInto(const calc_detail::Operand& op, int depth, calc_detail::Val& out);
    // Evaluates every index of a reference; out keeps the last four, which are the ones used.
    struct Indices {
        int32_t values[4];
        size_t count = 0;
        std::span<const int32_t> Span() const { return {values, count}; }
    };
    bool EvalIndices(const calc_detail::Operand& op, int depth, Indices& out);
    bool AssignOperand(const calc_detail::Operand& op, int depth, const calc_detail::Val& value);
    void Report(std::string_view message, std::string_view detail = {}) const;
    // Guards one step of work; false once the evaluation ran too deep or too long.
    bool Step();
    struct TopLevel;

    std::shared_ptr<TObjectArrayCallbacks> callbacks_;
    std::unique_ptr<TValue> ownShared_;
    TValue* shared_;
    std::unique_ptr<TValue> interp_;
    std::unique_ptr<TValue> local_;
    bool reportErrors_ = true;

    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::unique_ptr<calc_detail::Compiled>, TextHash,
                       std::equal_to<>>
        cache_;
    // Entries of cache_ (which owns them) looked up lately; emptied whenever cache_ is.
    struct RecentText {
        std::string text;
        calc_detail::Compiled* compiled = nullptr;
    };
    std::array<RecentText, 16> recent_;
    // Changes whenever cache_ is emptied; unique among all evaluators, so that a TCompiledRef
    // filled by one is never taken for valid by another.
    uint64_t cacheGeneration_ = 0;
    bool fastPath_ = true;
    uint64_t fastRuns_ = 0;
    // Whether ParamCount, ParamInt and ParamStr are absent from the interpreter and shared tables,
    // valid while both tables keep their variables.
    struct ParamNames {
        uint64_t interpGeneration = 0;
        uint64_t sharedGeneration = 0;
        const TValue* shared = nullptr;
        bool absent[3] = {false, false, false};
    };
    ParamNames paramNames_;
    // The interpreter's own result variables are set by name after nearly every command; a few
    // recent lookups are kept while the table is unchanged.
    struct NameSlot {
        std::string name;
        uint64_t generation = 0;
        TValueData* data = nullptr;
    };
    mutable std::array<NameSlot, 32> nameCache_;
    TValueData* FindInterp(std::string_view name) const;
    // Whether the locals of depth are exactly the parameters BindCallParameters declares.
    bool IsParameterFrame(int depth) const;
    // The same by their names, types and sizes alone.
    bool HasParameterLayout(int depth) const;
    // The parameters the last call bound, all three at its depth and the last of the table:
    // while no variable of that depth came or went since, they are still a parameter frame, and
    // its return need not look at their names again.
    struct BoundFrame {
        int depth = -1;
        uint64_t generation = 0;
        std::array<const TValueData*, 3> vars{};
    };
    BoundFrame boundFrame_;
    // TableStamp() when the last call bound a frame that is all its depth has, the deepest
    // locals and the last of the table, with names no other table has (0 otherwise): while the
    // stamp holds, its return leaves it as it is without looking at it.
    uint64_t boundStamp_ = 0;
    // The depth whose routine returned while its only locals were its parameters: they stay in
    // the table, where the shallower depths that run meanwhile do not see them, until the next
    // call at that depth takes them as they are. Anything that could see them (a look at that
    // depth or deeper, the whole table) drops them first. -1 when there is none.
    mutable int pendingDrop_ = -1;
    std::array<TValueData*, 3> pendingFrame_{};
    // boundStamp_ carried over when the pending frame is the one the last call bound: while it
    // holds, the next call at that depth takes it without looking again.
    uint64_t pendingStamp_ = 0;
    void Settle() const;
    void SettleFor(int depth) const {
        if (pendingDrop_ >= 0 && depth >= pendingDrop_) Settle();
    }
    void DropLocalsSlow(int depth);
    void DropLocalsNow(int depth);
    // Whether the pending frame's variables are still the last of the table.
    bool PendingFrameLast() const;
    // Whether neither the interpreter table nor the shared table has the (folded) name. A call
    // declares its parameters on every call; the answer is kept while both tables keep their
    // variables.
    bool AbsentOutsideLocals(std::string_view folded) const;
    struct AbsentName {
        std::string folded;
        uint64_t interpGeneration = 0;
        uint64_t sharedGeneration = 0;
        const TValue* shared = nullptr;
    };
    mutable std::array<AbsentName, 4> absentNames_;
    // ResultStr, ResultInt and ResultObj, looked up again when the table's variables change.
    std::array<TValueData*, 3> results_{};
    uint64_t resultsGeneration_ = 0;
    mutable size_t nextAbsentName_ = 0;
    static constexpr int64_t kStepBudget = 20000;  // work units per top-level call
    int nesting_ = 0;                              // active evaluations, for the recursion limit
    int64_t budget_ = 0;                           // steps left in the current top-level call
    bool aborted_ = false;
};

}  // namespace suzuri
