// The variable tables of an evaluator: declarations, lookups by name, the locals of call depths
// with the parameter frames kept between calls, the engine's setters and the predefined variables.
#include <algorithm>
#include <cstring>

#include "base/Error.h"
#include "base/Sjis.h"
#include "script/ExpressionCompiler.h"
#include "script/KelCalculationLib.h"

namespace suzuri {

// Sets the flag on the three tables current at the call; UseSharedTable does not pass it on, so a
// shared table swapped in later keeps whatever setting it already had.
void TKelCalculation::SetErrorReporting(bool on) {
    reportErrors_ = on;
    shared_->SetReportErrors(on);
    interp_->SetReportErrors(on);
    local_->SetReportErrors(on);
}

// A null table falls back to the evaluator's own shared table. The caches in this file that depend
// on the shared table also compare the shared_ pointer, so a swap makes them miss.
void TKelCalculation::UseSharedTable(TValue* table) {
    shared_ = table ? table : ownShared_.get();
    value_detail::NextGeneration();
}

// Any other kind, such as None, gives null, and every caller here checks for it.
TValue* TKelCalculation::TableOrNull(TTableKind kind) const {
    switch (kind) {
        case TTableKind::Shared:
            return shared_;
        case TTableKind::Interpreter:
            return interp_.get();
        case TTableKind::Local:
            return local_.get();
        default:
            return nullptr;
    }
}

// The local table is settled first, so a caller sees it as if a deferred parameter frame had
// already been dropped. An unknown kind throws EError instead of returning null.
TValue& TKelCalculation::Table(TTableKind kind) {
    if (kind == TTableKind::Local) Settle();
    TValue* t = TableOrNull(kind);
    if (!t) throw EError("no such variable table");
    return *t;
}

// Folds the name into a 64-byte stack buffer, or into spill when it is longer; the folded view
// points into one of them, and both live until FindFolded returns.
TKelCalculation::Found TKelCalculation::Find(std::string_view name, int depth) const {
    char buf[64];
    std::string spill;
    return FindFolded(FoldVariableName(name, buf, sizeof buf, spill), depth);
}

// Search order is the locals at depth (only for a depth in [0, kKeptDepth)), then the interpreter
// table, then the shared table. The first hit wins, so a local shadows a global of the same name.
// A name found nowhere gives a default Found with kind None.
TKelCalculation::Found TKelCalculation::FindFolded(std::string_view folded, int depth) const {
    if (depth >= 0 && depth < TValue::kKeptDepth) {
        if (TValueData* d = local_->FindFolded(folded, depth)) {
            return {TTableKind::Local, local_.get(), d};
        }
    }
    if (TValueData* d = interp_->FindFolded(folded, 0)) {
        return {TTableKind::Interpreter, interp_.get(), d};
    }
    if (TValueData* d = shared_->FindFolded(folded, 0)) return {TTableKind::Shared, shared_, d};
    return {};
}

TTableKind TKelCalculation::Lookup(std::string_view name, int depth) const {
    // Settles a deferred frame drop as depth needs before looking, so a stale parameter frame is
    // not reported as visible.
    SettleFor(depth);
    return Find(name, depth).kind;
}

bool TKelCalculation::Declare(TTableKind table, std::string_view declaration,
                              std::string_view objectKind, bool reference, uint16_t access,
                              uint8_t elementType, int depth) {
    // Returns false for an unknown table, a depth outside [0, kKeptDepth), an element type beyond
    // object, an empty name, or a name already visible from depth in any table.
    SettleFor(depth);
    TValue* t = TableOrNull(table);
    if (!t || depth < 0 || depth >= TValue::kKeptDepth || elementType > kValueObject) return false;
    calc_detail::Reference ref = calc_detail::ParseReference(declaration);
    if (ref.name.empty() || Find(ref.name, depth).kind != TTableKind::None) return false;
    // At most four indices are used. Each is evaluated at depth and raised to at least 1. For
    // example, "a[3][0]" gives written {3, 1}, dims {1, 3} and a count of 3.
    std::vector<int32_t> written;
    for (size_t i = 0; i < ref.indices.size() && i < 4; ++i)
        written.push_back(std::max<int32_t>(Evaluate(ref.indices[i], depth).integer, 1));
    // Declared dimensions are stored from the last one (D1) backwards.
    std::vector<int32_t> dims(written.rbegin(), written.rend());
    // The product is kept in 64 bits and checked after each multiplication, so it stops at the
    // first partial count over kMaxArrayElements, reports the name and declares nothing.
    int64_t count = 1;
    for (int32_t d : dims) {
        count *= d;
        if (count > kMaxArrayElements) {
            Report("配列の要素数が大きすぎます:", ref.name);
            return false;
        }
    }
    // Only the local table records the depth; the interpreter and shared tables store at depth 0.
    t->Add(ref.name, elementType, dims, table == TTableKind::Local ? depth : 0, access, objectKind,
           reference);
    return true;
}

TValueData* TKelCalculation::DeclareLocal(std::string_view name, uint8_t elementType,
                                          std::span<const int32_t> dims, uint16_t access,
                                          int depth) {
    // Returns null for an empty name, a bad depth, or an element type beyond string, so objects
    // are refused. It also returns null for a name already local at depth, or one visible in the
    // interpreter or shared table.
    SettleFor(depth);
    if (name.empty() || depth < 0 || depth >= TValue::kKeptDepth || elementType > kValueString)
        return nullptr;
    char buf[64];
    std::string spill;
    std::string_view folded = FoldVariableName(name, buf, sizeof buf, spill);
    // AbsentOutsideLocals caches names it found absent, so repeated declarations of the same local
    // skip the two global lookups.
    if (local_->FindFolded(folded, depth) || !AbsentOutsideLocals(folded)) return nullptr;
    // Dimensions below 1 count as 1 for the size check only; Add receives dims as given.
    int64_t count = 1;
    for (int32_t d : dims) {
        count *= std::max<int32_t>(d, 1);
        if (count > kMaxArrayElements) return nullptr;
    }
    return local_->Add(name, elementType, dims, depth, access, "", false);
}

bool TKelCalculation::DeclareTyped(TTableKind table, std::string_view typeWord,
                                   std::string_view declaration, int depth) {
    // int, str and obj, matched with SameText, declare reference variables with access 255. Any
    // other word becomes the object kind of a non-reference object with access 253.
    if (SameText(typeWord, "int"))
        return Declare(table, declaration, "", true, 255, kValueInteger, depth);
    if (SameText(typeWord, "str"))
        return Declare(table, declaration, "", true, 255, kValueString, depth);
    if (SameText(typeWord, "obj"))
        return Declare(table, declaration, "", true, 255, kValueObject, depth);
    return Declare(table, declaration, typeWord, false, 253, kValueObject, depth);
}

TReturnValue TKelCalculation::Read(TTableKind table, std::string_view name,
                                   std::span<const int32_t> indices, bool force, int depth) {
    // Only the local table is searched at depth; the others at depth 0. A failed lookup or read
    // gives a default-constructed value.
    SettleFor(depth);
    TValue* t = TableOrNull(table);
    if (!t) return {};
    TReturnValue out;
    TValueData* d = t->Find(name, table == TTableKind::Local ? depth : 0);
    if (!t->ReadElement(d, name, indices, force, out)) return {};
    return out;
}

bool TKelCalculation::Write(TTableKind table, std::string_view name,
                            std::span<const int32_t> indices, const TReturnValue& value, bool force,
                            int depth) {
    // Resolves the variable as Read does; WriteElement decides the result, with force passed
    // through.
    SettleFor(depth);
    TValue* t = TableOrNull(table);
    if (!t) return false;
    TValueData* d = t->Find(name, table == TTableKind::Local ? depth : 0);
    return t->WriteElement(d, name, indices, value, force);
}

bool TKelCalculation::Clear(TTableKind table, std::string_view name, bool force, int depth) {
    SettleFor(depth);
    TValue* t = TableOrNull(table);
    if (!t) return false;
    TValueData* d = t->Find(name, table == TTableKind::Local ? depth : 0);
    return t->ClearVariable(d, name, force);
}

// Unlike Read, Write and Clear, this searches every table in Find's order. It removes the first
// match, and without force only one whose access has kAccessDelete.
bool TKelCalculation::Delete(std::string_view name, int depth, bool force) {
    SettleFor(depth);
    Found f = Find(name, depth);
    if (!f.data) return false;
    if (!force && !(f.data->access & kAccessDelete)) return false;
    f.table->Remove(f.data, true);
    return true;
}

namespace {
// The three locals a call declares: ParamCount with one element, and ParamInt and ParamStr with
// kParamSlots elements each.
constexpr std::string_view kParamNames[3] = {"ParamCount", "ParamInt", "ParamStr"};
constexpr uint8_t kParamTypes[3] = {kValueInteger, kValueInteger, kValueString};
constexpr int32_t kParamSlots = 16;
}  // namespace

bool TKelCalculation::IsParameterFrame(int depth) const {
    // A parameter frame is exactly three locals at depth, and they must be the table's last three.
    // The cheap test compares them with the frame the last bind recorded (same depth, unchanged
    // depth generation, same objects); otherwise the full layout is checked.
    if (local_->CountAt(depth) != 3 || local_->Count() < 3) return false;
    size_t first = local_->Count() - 3;
    if (depth == boundFrame_.depth && local_->DepthGeneration(depth) == boundFrame_.generation &&
        &local_->At(first) == boundFrame_.vars[0] &&
        &local_->At(first + 1) == boundFrame_.vars[1] &&
        &local_->At(first + 2) == boundFrame_.vars[2]) {
        return true;
    }
    return HasParameterLayout(depth);
}

bool TKelCalculation::HasParameterLayout(int depth) const {
    // Each of the last three must sit at depth, be read-only, and carry the expected type and
    // exact name. Its count must be 1 for ParamCount and 16 for the others, with the first
    // dimension equal to the count.
    if (local_->CountAt(depth) != 3 || local_->Count() < 3) return false;
    size_t first = local_->Count() - 3;
    for (size_t i = 0; i < 3; ++i) {
        const TValueData& v = local_->At(first + i);
        const TValueArrayCustom& a = *v.array;
        if (v.depth != depth || v.access != kAccessRead || a.elementType != kParamTypes[i] ||
            a.name != kParamNames[i] || a.count != (i == 0 ? 1 : kParamSlots) ||
            a.dims[0] != a.count) {
            return false;
        }
    }
    return true;
}

void TKelCalculation::Settle() const {
    // pendingDrop_ is the depth of a deferred frame, or negative when there is none. Dropping to
    // one less removes that depth; it is cleared before the drop so the drop cannot re-enter this
    // path.
    if (pendingDrop_ < 0) return;
    int depth = pendingDrop_ - 1;
    pendingDrop_ = -1;
    const_cast<TKelCalculation*>(this)->DropLocalsNow(depth);
}

bool TKelCalculation::PendingFrameLast() const {
    // True only while the three variables saved at deferral are still the table's last three,
    // meaning nothing was added after them.
    size_t n = local_->Count();
    if (n < 3) return false;
    for (size_t i = 0; i < 3; ++i) {
        if (&local_->At(n - 3 + i) != pendingFrame_[i]) return false;
    }
    return true;
}

void TKelCalculation::DropLocalsSlow(int depth) {
    // An earlier deferral is settled first, so at most one is ever pending. When the depth being
    // left, depth + 1, is the deepest and holds only a parameter frame, its drop is deferred. Its
    // three variables are remembered so the next call at that depth can reuse them. For example,
    // returning from depth 2 to 1 sets pendingDrop_ to 2.
    Settle();
    if (depth >= 0 && local_->DeepestDepth() == depth + 1 && IsParameterFrame(depth + 1)) {
        pendingDrop_ = depth + 1;
        size_t first = local_->Count() - 3;
        for (size_t i = 0; i < 3; ++i) pendingFrame_[i] = &local_->At(first + i);
        pendingStamp_ = 0;
        return;
    }
    DropLocalsNow(depth);
}

void TKelCalculation::DropLocalsNow(int depth) {
    // A routine whose only locals are its parameters hands them to the next call at its depth:
    // the expressions of a routine called again and again then keep their lookups.
    for (int deepest = local_->DeepestDepth(); deepest > depth && IsParameterFrame(deepest);
         deepest = local_->DeepestDepth()) {
        if (!local_->KeepDeepest(deepest)) break;
    }
    local_->DropDeeper(depth);
}

bool TKelCalculation::BindCallParameters(int depth, std::span<const TReturnValue> params) {
    // Supplies ParamCount, ParamInt and ParamStr at depth, reusing a deferred or kept frame when
    // possible and declaring the names otherwise, then writes the arguments. The result is false
    // if any checked write failed.
    static constexpr std::string_view kFolded[3] = {"paramcount", "paramint", "paramstr"};
    static constexpr int32_t kSixteen[1] = {kParamSlots};
    TValueData* vars[3] = {nullptr, nullptr, nullptr};
    bool pendingTaken = false;  // vars are the frame left in the table, still its last three
    if (depth >= 0 && depth < TValue::kKeptDepth) {
        // As DeclareLocal: a name visible from the interpreter or shared table is not declared.
        uint64_t interpGeneration = interp_->Generation();
        uint64_t sharedGeneration = shared_->Generation();
        ParamNames& n = paramNames_;
        // Whether each name is absent from the interpreter and shared tables is recomputed only
        // when either generation or the shared table itself changed.
        if (n.interpGeneration != interpGeneration || n.sharedGeneration != sharedGeneration ||
            n.shared != shared_) {
            for (size_t i = 0; i < 3; ++i) {
                n.absent[i] =
                    !interp_->FindFolded(kFolded[i], 0) && !shared_->FindFolded(kFolded[i], 0);
            }
            n.interpGeneration = interpGeneration;
            n.sharedGeneration = sharedGeneration;
            n.shared = shared_;
        }
        // The parameters of the last call at this depth, when they were its only locals: still
        // in the table, or kept aside.
        bool allAbsent = n.absent[0] && n.absent[1] && n.absent[2];
        std::span<TValueData* const> kept;
        // Reuse needs all three names absent elsewhere, a deferral at this very depth, and its
        // frame still last. The elements are cleared so nothing from the previous call shows
        // through.
        if (allAbsent && pendingDrop_ == depth && PendingFrameLast()) {
            // As they were left, and still the last variables: the table reads as if they had
            // been dropped and declared again.
            pendingDrop_ = -1;
            for (TValueData* v : pendingFrame_) v->array->ClearElements();
            kept = pendingFrame_;
            pendingTaken = true;
        } else {
            Settle();
        }
        // A frame kept aside by DropLocalsNow is restored only while this depth has no locals yet.
        if (allAbsent && kept.empty() && local_->CountAt(depth) == 0) {
            kept = local_->RestoreKept(depth);
        }
        if (kept.size() == 3) std::copy(kept.begin(), kept.end(), vars);
        // Nor is one already declared at this depth (a new routine normally has no locals yet).
        bool anyLocal = local_->CountAt(depth) != 0;
        // With no three reused variables, each name is declared unless the interpreter or shared
        // table has it, or it is already local here. A skipped name leaves vars[i] null and is
        // then written by name.
        for (size_t i = 0; i < 3 && kept.size() != 3; ++i) {
            if (!n.absent[i] || (anyLocal && local_->FindFolded(kFolded[i], depth))) continue;
            std::span<const int32_t> dims;
            // ParamCount gets no dimensions, so one element; the other two get 16.
            if (i != 0) dims = kSixteen;
            vars[i] =
                local_->Add(kParamNames[i], kParamTypes[i], dims, depth, kAccessRead, "", false);
        }
    }
    bool ok = true;
    // Elements of the variables declared here are stored directly; anything else (a name written
    // by name, an index past the sixteen, a text too long) takes the checked way with its report.
    auto writeInt = [&](size_t k, std::span<const int32_t> idx, int32_t value) {
        // The direct store needs a declared variable and an index below 16. An empty index means
        // element 0.
        if (vars[k] && (idx.empty() || idx[0] < kSixteen[0])) {
            static_cast<TValueArrayInteger&>(*vars[k]->array).At(idx.empty() ? 0 : idx[0]) = value;
        } else if (vars[k]) {
            ok = local_->WriteInt(vars[k], kParamNames[k], idx, value, true) && ok;
        } else {
            ok = Write(TTableKind::Local, kParamNames[k], idx, TReturnValue::Integer(value), true,
                       depth) &&
                 ok;
        }
    };
    auto writeText = [&](std::span<const int32_t> idx, const std::string& text) {
        // The direct path also needs a text no longer than kMaxElementText; longer texts go
        // through WriteText, whose failure clears ok.
        if (vars[2] && idx[0] < kSixteen[0] && text.size() <= kMaxElementText) {
            static_cast<TValueArrayString&>(*vars[2]->array).Set(idx[0], text);
        } else if (vars[2]) {
            ok = local_->WriteText(vars[2], kParamNames[2], idx, text, true) && ok;
        } else {
            ok = Write(TTableKind::Local, kParamNames[2], idx, TReturnValue::String(text), true,
                       depth) &&
                 ok;
        }
    };
    // The bound record is reset first and set again only when vars are exactly the last three
    // variables at depth.
    boundFrame_.depth = -1;
    boundStamp_ = 0;
    if (pendingTaken || (vars[0] && vars[1] && vars[2] && local_->CountAt(depth) == 3 &&
                         local_->Count() >= 3 && &local_->At(local_->Count() - 1) == vars[2] &&
                         &local_->At(local_->Count() - 2) == vars[1] &&
                         &local_->At(local_->Count() - 3) == vars[0])) {
        boundFrame_ = {depth, local_->DepthGeneration(depth), {vars[0], vars[1], vars[2]}};
        // Its return and the next call may then skip their looks while no table changes.
        if (paramNames_.absent[0] && paramNames_.absent[1] && paramNames_.absent[2] &&
            local_->DeepestDepth() == depth && HasParameterLayout(depth)) {
            boundStamp_ = TableStamp();
        }
    }
    // The count is clamped to INT32_MAX. Each non-None argument i writes both ParamInt[i] and
    // ParamStr[i]; a None argument leaves both elements as cleared.
    int32_t count = static_cast<int32_t>(std::min<size_t>(params.size(), INT32_MAX));
    writeInt(0, {}, count);
    for (int32_t i = 0; i < count; ++i) {
        const TReturnValue& param = params[static_cast<size_t>(i)];
        if (param.IsNone()) continue;
        int32_t idx[1] = {i};
        writeInt(1, idx, param.integer);
        writeText(idx, param.text);
    }
    return ok;
}

namespace {
// Entry k, for 0 to 99, is the two characters at offset 2k; for example, 7 reads "07".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

size_t DigitCount(uint32_t u) {
    // Counts decimal digits by range; 4294967295 gives 10.
    if (u < 10) return 1;
    if (u < 100) return 2;
    if (u < 1000) return 3;
    if (u < 10000) return 4;
    if (u < 100000) return 5;
    if (u < 1000000) return 6;
    if (u < 10000000) return 7;
    if (u < 100000000) return 8;
    return u < 1000000000 ? 9 : 10;
}

// Writes the digits of u so that they end just before end, two at a time.
void WriteDigits(char* end, uint32_t u) {
    // For example, 12345 writes "45", then "23", then '1', filling the five chars before end. The
    // caller must leave DigitCount(u) chars there.
    while (u >= 100) {
        const uint32_t rest = u / 100;
        end -= 2;
        std::memcpy(end, kDigitPairs + (u - rest * 100) * 2, 2);
        u = rest;
    }
    if (u >= 10) {
        std::memcpy(end - 2, kDigitPairs + u * 2, 2);
    } else {
        end[-1] = static_cast<char>('0' + u);
    }
}

// Length of v's decimal text, sign included; WriteDecimal writes it at out.
size_t DecimalLength(int32_t v) {
    // Negation is done unsigned, so INT32_MIN gives 2147483648 and a length of 11.
    return v < 0 ? 1 + DigitCount(0u - static_cast<uint32_t>(v))
                 : DigitCount(static_cast<uint32_t>(v));
}
void WriteDecimal(char* out, size_t len, int32_t v) {
    // out must have len chars, as DecimalLength gives them; the digits are written right-aligned
    // to out + len.
    if (v < 0) out[0] = '-';
    WriteDigits(out + len, v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
}

// WriteNumberText for a negative number or two of them.
[[gnu::noinline]] void WriteSignedNumberText(std::string& text,
                                             const TKelCalculation::TCallArguments::Number& n) {
    // With width 2 the two numbers are joined with no separator; t1 = -5 and t2 = 12 give "-512".
    // Any width other than 2 writes t1 alone.
    const size_t l1 = DecimalLength(n.t1);
    const size_t l2 = n.width == 2 ? DecimalLength(n.t2) : 0;
    // Resizing only on a length change keeps the string's storage and leaves the characters to be
    // overwritten.
    if (text.size() != l1 + l2) text.resize(l1 + l2);
    WriteDecimal(text.data(), l1, n.t1);
    if (l2 != 0) WriteDecimal(text.data() + l1, l2, n.t2);
}

// The text of an argument that ran as an integer program, written over text (keeping its
// storage). Calls one after another mostly pass a number of as many digits as the last: then the
// text keeps its length and the digits go straight into it.
[[gnu::always_inline]] inline void WriteNumberText(
    std::string& text, const TKelCalculation::TCallArguments::Number& n) {
    // Only a single non-negative number takes the inline path.
    if (n.width != 1 || n.t1 < 0) {
        WriteSignedNumberText(text, n);
        return;
    }
    // For example, a text "42" followed by 57 keeps length 2, and its digits are overwritten in
    // place.
    const uint32_t u = static_cast<uint32_t>(n.t1);
    const size_t len = DigitCount(u);
    if (text.size() != len) text.resize(len);
    WriteDigits(text.data() + len, u);
}
}  // namespace

bool TKelCalculation::FillKeptFrame(const TCallArguments::Buffer& args) {
    // The frame is still the last and deepest variables, with names no other table has, and the
    // one the last call bound: its record and stamp stay as they are.
    pendingDrop_ = -1;
    // Uses pendingFrame_ without checking it: the caller has ensured the conditions above. values
    // is indexed directly, so args.count is taken to be at most kParamSlots.
    auto& ints = static_cast<TValueArrayInteger&>(*pendingFrame_[1]->array);
    auto& texts = static_cast<TValueArrayString&>(*pendingFrame_[2]->array);
    // Read as declared afresh: every element empty but those the arguments fill.
    int32_t* values = &ints.At(0);
    // All 16 integers are zeroed, and texts from args.count on are emptied; the elements below
    // count are set in the loop.
    std::fill_n(values, kParamSlots, 0);
    texts.ClearFrom(args.count);
    static_cast<TValueArrayInteger&>(*pendingFrame_[0]->array).At(0) =
        static_cast<int32_t>(args.count);
    bool ok = true;
    // Number arguments write both elements. Value arguments write the integer, and the text
    // directly when short enough; a longer text first empties the element, then takes the checked
    // write. Empty arguments empty the text, and their integer stays 0.
    for (size_t i = 0; i < args.count; ++i) {
        const int32_t index = static_cast<int32_t>(i);
        if (args.kinds[i] == TCallArguments::Buffer::kNumber) {
            const TCallArguments::Number& n = args.numbers[i];
            values[i] = n.integer;
            WriteNumberText(texts.Element(index), n);
        } else if (args.kinds[i] == TCallArguments::Buffer::kValue) {
            const TReturnValue& v = args.values[i];
            values[i] = v.integer;
            if (v.text.size() <= kMaxElementText) {
                texts.Set(index, v.text);
            } else {
                texts.Set(index, {});
                int32_t idx[1] = {index};
                ok = local_->WriteText(pendingFrame_[2], kParamNames[2], idx, v.text, true) && ok;
            }
        } else {
            texts.Set(index, {});
        }
    }
    return ok;
}

void TKelCalculation::TCallArguments::AddValue(size_t i, std::string_view text, TCompiledRef* ref,
                                               int depth) {
    // Anything else as an evaluation gives it, without its reports.
    Buffer& b = *buf_;
    // Quiet turns reporting off for the evaluation. Its destructor turns it back on even if the
    // evaluation throws, and only when it was on before.
    TReturnValue& p = b.values[i];
    struct Quiet {
        TKelCalculation& calc;
        bool was;
        ~Quiet() {
            if (was) calc.SetErrorReporting(true);
        }
    } quiet{calc_, calc_.reportErrors_};
    if (quiet.was) calc_.SetErrorReporting(false);
    if (ref) {
        calc_.EvaluateInto(*ref, depth, p);
    } else {
        p = calc_.Evaluate(text, depth);
    }
    // A text with the integer part of the value (or of the text when it is no expression).
    if (p.IsNone()) {
        p.integer = TextToInt(text);
        p.text.assign(text);
    }
    // Every such argument becomes a string value, so BindCallParameters writes both its integer
    // and its text.
    p.type = kValueString;
    b.kinds[i] = Buffer::kValue;
}

bool TKelCalculation::TCallArguments::BindValues(int depth) {
    Buffer& b = *buf_;
    // Empty arguments become None, so the bind skips them. Numbers become string values with their
    // decimal text. Values filled by AddValue pass as they are.
    for (size_t i = 0; i < b.count; ++i) {
        TReturnValue& v = b.values[i];
        if (b.kinds[i] == Buffer::kEmpty) {
            v.type = kValueNone;
        } else if (b.kinds[i] == Buffer::kNumber) {
            v.type = kValueString;
            v.integer = b.numbers[i].integer;
            WriteNumberText(v.text, b.numbers[i]);
        }
    }
    return calc_.BindCallParameters(depth, std::span<const TReturnValue>(b.values.data(), b.count));
}

bool TKelCalculation::AbsentOutsideLocals(std::string_view folded) const {
    // Names known absent sit in a small ring. An entry is valid while both generations and the
    // shared table match the ones it was recorded with.
    uint64_t interpGeneration = interp_->Generation();
    uint64_t sharedGeneration = shared_->Generation();
    for (const AbsentName& a : absentNames_) {
        if (a.interpGeneration == interpGeneration && a.sharedGeneration == sharedGeneration &&
            a.shared == shared_ && a.folded == folded) {
            return true;
        }
    }
    // Only absence is cached; a name found outside the locals is looked up again on every call.
    // The oldest slot is overwritten in turn.
    if (interp_->FindFolded(folded, 0) || shared_->FindFolded(folded, 0)) return false;
    AbsentName& slot = absentNames_[nextAbsentName_];
    nextAbsentName_ = (nextAbsentName_ + 1) % absentNames_.size();
    slot.folded.assign(folded);
    slot.interpGeneration = interpGeneration;
    slot.sharedGeneration = sharedGeneration;
    slot.shared = shared_;
    return true;
}

TValueData* TKelCalculation::FindInterp(std::string_view name) const {
    // One slot per hash. A colliding name overwrites the slot, and a null result is cached too. A
    // slot holds while the interpreter table's generation is unchanged.
    uint32_t hash = 2166136261u;  // FNV-1a: names are short, and similar names must spread
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    NameSlot& slot = nameCache_[hash % nameCache_.size()];
    uint64_t generation = interp_->Generation();
    if (slot.generation == generation && slot.name == name) return slot.data;
    slot.data = interp_->Find(name, 0);
    slot.name.assign(name);
    slot.generation = generation;
    return slot.data;
}

bool TKelCalculation::SetInt(std::string_view name, int32_t index, int32_t value) {
    int32_t idx[1] = {index};
    // Engine setters write one element of an interpreter variable with force, so read-only
    // variables can be written too.
    return interp_->WriteElement(FindInterp(name), name, idx, TReturnValue::Integer(value), true);
}

bool TKelCalculation::SetStr(std::string_view name, int32_t index, std::string_view value) {
    int32_t idx[1] = {index};
    return interp_->WriteText(FindInterp(name), name, idx, value, true);
}

// Object values are stored as text, the same way as SetStr.
bool TKelCalculation::SetObj(std::string_view name, int32_t index, std::string_view value) {
    int32_t idx[1] = {index};
    return interp_->WriteText(FindInterp(name), name, idx, value, true);
}

void TKelCalculation::ClearResults() {
    static constexpr std::string_view kNames[3] = {"ResultStr", "ResultInt", "ResultObj"};
    // The three pointers are looked up again only after the interpreter table's generation
    // changes.
    if (resultsGeneration_ != interp_->Generation()) {
        for (size_t i = 0; i < 3; ++i) results_[i] = interp_->Find(kNames[i], 0);
        resultsGeneration_ = interp_->Generation();
    }
    // Setting any result clears all three, so only the last one set holds a value.
    for (size_t i = 0; i < 3; ++i) interp_->ClearVariable(results_[i], kNames[i], true);
}

void TKelCalculation::SetResultInt(int32_t value) {
    ClearResults();
    const int32_t first[1] = {0};
    // Writes element 0 of ResultInt; results_ is ordered Str, Int, Obj as in kNames.
    interp_->WriteInt(results_[1], "ResultInt", first, value, true);
}

void TKelCalculation::SetResultStr(std::string_view value) {
    ClearResults();
    const int32_t first[1] = {0};
    interp_->WriteText(results_[0], "ResultStr", first, value, true);
}

void TKelCalculation::ResetVariables(int32_t streamSlots, int32_t staticChannels) {
    // Resetting pendingDrop_ first keeps Settle from later acting on a frame that Clear removes.
    // The shared table is not cleared.
    pendingDrop_ = -1;  // the table is emptied below
    interp_->Clear();
    local_->Clear();
    TValue& t = *interp_;
    // Every predefined variable is one-dimensional, at depth 0, and a reference unless stated
    // otherwise.
    auto add = [&](const char* name, uint8_t type, int32_t count, uint16_t access,
                   std::string_view kind = {}, bool reference = true) {
        int32_t dims[1] = {count};
        return t.Add(name, type, dims, 0, access, kind, reference);
    };
    static const char* const kSystemObjects[] = {
        "sys", "dat", "sdat", "eff",  "csr", "scsr", "log", "cam",  "rep",  "path", "show",
        "tcp", "dlg", "flog", "math", "cfg", "misc", "inp", "skey", "clip", "dlgs", "ext"};
    // Each system object is a single read-only element whose object kind is its own name.
    for (const char* name : kSystemObjects) add(name, kValueObject, 1, kAccessRead, name, false);
    add("llog", kValueObject, 1, kAccessRead, "slog", false);
    // The lengths of snd and dsnd come from the arguments.
    add("snd", kValueObject, streamSlots, kAccessRead, "snd", false);
    add("dsnd", kValueObject, staticChannels, kAccessRead, "dsnd", false);
    add("ResultInt", kValueInteger, 16, kAccessRead | kAccessWrite);
    add("ResultStr", kValueString, 16, kAccessRead | kAccessWrite);
    add("ResultObj", kValueObject, 16, kAccessRead | kAccessWrite);
    add("ResultStopInt", kValueInteger, 1, kAccessRead);
    add("ResultClkInt", kValueInteger, 1, kAccessRead);
    add("ResultBtn", kValueObject, 1, kAccessRead);
    add("ResultBtnInt", kValueInteger, 4, kAccessRead);
    add("ResultBtnStr", kValueString, 4, kAccessRead);
    add("NULL", kValueObject, 1, kAccessRead);
    add("NIL", kValueObject, 1, kAccessRead);
    const std::pair<const char*, const char*> kSaveNames[] = {
        {"_SelectSaveFilename", "SelectSaveData.svd"},
        {"_BackUpSaveFilename", "BackUpSaveData.svd"},
        {"_QuickSaveFilename", "QuickSaveData.svd"}};
    // Element 0 holds the default save file name.
    for (auto [name, file] : kSaveNames)
        add(name, kValueString, 1, kAccessRead)->array->Write(0, TReturnValue::String(file));
    add("SelfFilePath", kValueString, 1, kAccessRead);
    add("SelfFileName", kValueString, 1, kAccessRead);
    static const char* const kLocks[] = {"_lkScreen", "_lkSave", "_lkLoad",  "_lkConfig",
                                         "_lkLog",    "_lkView", "_lkAuto",  "_lkSkip",
                                         "_lkJump",   "_lkMenu", "_lkReset", "_lkMinimize"};
    // Each lock gets its own bit; _lkSave is 2 and _lkMinimize is 2048.
    for (int i = 0; i < 12; ++i)
        add(kLocks[i], kValueInteger, 1, kAccessRead)
            ->array->Write(0, TReturnValue::Integer(1 << i));
    static const char* const kSoundTypes[] = {"_stBGM", "_stVOICE", "_stSE"};
    // The sound types read 0, 1 and 2 in order.
    for (int i = 0; i < 3; ++i)
        add(kSoundTypes[i], kValueInteger, 1, kAccessRead)
            ->array->Write(0, TReturnValue::Integer(i));
}

void TKelCalculation::SaveTable(TTableKind kind, TMemoryStream& stream) const {
    // Mirrors Table in a const method. The local table is settled first so a deferred frame is not
    // saved.
    if (kind == TTableKind::Local) Settle();
    TValue* t = TableOrNull(kind);
    if (!t) throw EError("no such variable table");
    t->Save(stream);
}

void TKelCalculation::LoadTable(TTableKind kind, TMemoryStream& stream) {
    // Going through Table settles a deferred local frame and throws for an unknown kind.
    Table(kind).Load(stream);
}

}  // namespace suzuri
