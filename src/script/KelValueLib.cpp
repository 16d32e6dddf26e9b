/*
 * Implements the interpreter's value layer: return values and number parsing, typed element
 * arrays, and TValue, a table of variables keyed by name and call depth. Arrays hold their
 * elements in one flat list sized by up to four dimensions. Object arrays that own their elements
 * call create, release, save and load hooks through a shared TArrayContext. TValue owns its
 * variables in vars_, in declaration order, and keeps an index from folded name to variables, a
 * count per depth and generation stamps that change on every edit. Locals leaving a call are
 * deleted, kept on a spare list for reuse, or kept whole as a frame for the next call at the same
 * depth; Save and Load write and read the table in one stream layout.
 */
#include "script/KelValueLib.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"

namespace suzuri {

// A return value carries both forms. An integer's text is its decimal form, and a text's integer
// is its decimal parse, 0 when it is not a number: "12" gives 12, "x" gives 0.
TReturnValue TReturnValue::Integer(int32_t v) {
    return {kValueInteger, v, IntToText(v)};
}
TReturnValue TReturnValue::String(std::string s) {
    int32_t v = TextToInt(s);
    return {kValueString, v, std::move(s)};
}
TReturnValue TReturnValue::Object(std::string name) {
    int32_t v = TextToInt(name);
    return {kValueObject, v, std::move(name)};
}

std::string IntToText(int32_t v) {
    char buf[16];
    // 16 bytes always fit; the longest value, "-2147483648", is 11 characters.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Magnitude of a decimal or "$" hexadecimal number, nullopt when malformed or beyond 64 bits.
std::optional<uint64_t> ParseMagnitude(std::string_view s, bool allowHex) {
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    if (allowHex && s[0] == '$') {
        s.remove_prefix(1);
        // At most 16 hex digits, so the 4-bit shifts never lose bits; "$" alone fails.
        if (s.empty() || s.size() > 16) return std::nullopt;
        for (char c : s) {
            int d = HexDigit(c);
            if (d < 0) return std::nullopt;
            v = (v << 4) | static_cast<uint64_t>(d);
        }
        return v;
    }
    for (char c : s) {
        if (!IsDigit(c)) return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // The overflow test comes before the multiply: v * 10 + d fits only while v <= (max - d) /
        // 10.
        if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// Applies a sign within the int64 range.
std::optional<int64_t> Signed(uint64_t mag, bool negative, bool hex) {
    constexpr uint64_t kMaxPos = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // An unsigned hex literal keeps its bit pattern, so "$FFFFFFFFFFFFFFFF" gives -1.
    if (hex && !negative) return static_cast<int64_t>(mag);  // "$FFFF..." keeps its bit pattern
    if (negative) {
        if (mag > kMaxPos + 1) return std::nullopt;
        // Negating kMaxPos + 1 as int64 would overflow, so the minimum is returned directly.
        return mag == kMaxPos + 1 ? std::numeric_limits<int64_t>::min()
                                  : -static_cast<int64_t>(mag);
    }
    if (mag > kMaxPos) return std::nullopt;
    return static_cast<int64_t>(mag);
}

}  // namespace

// The sign comes before the "$", so "-$10" gives -16. A sign with nothing after it fails, because
// ParseMagnitude gets an empty text.
std::optional<int64_t> ParseInt64Literal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    auto mag = ParseMagnitude(text, true);
    if (!mag) return std::nullopt;
    return Signed(*mag, negative, !text.empty() && text[0] == '$');
}

int32_t LiteralToInt32(int64_t v) {
    // Values from INT32_MIN up to 0xFFFFFFFF are accepted, so unsigned 32-bit literals wrap:
    // 4294967295 becomes -1. Anything outside that range gives 0.
    if (v < std::numeric_limits<int32_t>::min() || v > 0xFFFFFFFFll) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// Decimal only; malformed or out-of-range text gives 0. "-2147483648" is accepted through the
// unsigned negate, while "2147483648" gives 0.
int32_t TextToInt(std::string_view text) {
    if (text.empty()) return 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    auto mag = ParseMagnitude(text, false);
    if (!mag) return 0;
    if (negative)
        return *mag <= 0x80000000ull ? static_cast<int32_t>(0 - static_cast<uint32_t>(*mag)) : 0;
    return *mag <= 0x7FFFFFFFull ? static_cast<int32_t>(*mag) : 0;
}

uint32_t VariableNameHash(std::string_view name) {
    // Folded like every name comparison: ASCII letters only, trail bytes kept.
    std::string lower = LowerAscii(name);
    uint32_t h = 0;
    for (size_t i = 0; i < lower.size(); ++i) {
        uint32_t b = static_cast<unsigned char>(lower[i]);
        // Each byte is weighted by its 1-based position mod 256: "ab" gives 97*1 + 98*2 = 293, and
        // the byte at position 256 adds nothing.
        h += b * static_cast<uint32_t>((i + 1) % 256);
    }
    return h;
}

// --- arrays -----------------------------------------------------------------------------------

namespace {

void CheckCount(int32_t count) {
    if (count < 0 || count > kMaxArrayElements) throw EError(SysText("配列の要素数が不正です"));
}

}  // namespace

void TValueArrayInteger::Resize(int32_t newCount) {
    CheckCount(newCount);
    // New elements start at 0; shrinking drops the trailing ones.
    items_.resize(static_cast<size_t>(newCount), 0);
    count = newCount;
}
TReturnValue TValueArrayInteger::Read(int32_t index) const {
    // The index is used as given; TValue passes only numbers that ElementNumber accepted.
    return TReturnValue::Integer(items_[static_cast<size_t>(index)]);
}
void TValueArrayInteger::Write(int32_t index, const TReturnValue& value) {
    items_[static_cast<size_t>(index)] = value.integer;
}
void TValueArrayInteger::Save(TMemoryStream& stream) const {
    for (int32_t v : items_) stream.WriteI32(v);
}
void TValueArrayInteger::Load(TMemoryStream& stream) {
    // Division rather than multiplying the size by 4 avoids overflow. The check runs before any
    // element is overwritten.
    if (stream.Remaining() / 4 < items_.size()) throw EReadError("variable data is truncated");
    for (int32_t& v : items_) v = stream.ReadI32();
}
void TValueArrayInteger::ClearElements() {
    std::fill(items_.begin(), items_.end(), 0);
}

void TValueArrayString::Resize(int32_t newCount) {
    CheckCount(newCount);
    items_.resize(static_cast<size_t>(newCount));
    count = newCount;
    // used_ never exceeds the element count.
    used_ = std::min(used_, items_.size());
}
TReturnValue TValueArrayString::Read(int32_t index) const {
    return TReturnValue::String(items_[static_cast<size_t>(index)]);
}
void TValueArrayString::Write(int32_t index, const TReturnValue& value) {
    items_[static_cast<size_t>(index)] = value.text;
    Used(index);
}
void TValueArrayString::Save(TMemoryStream& stream) const {
    for (const std::string& s : items_) stream.WriteString16(s);
}
void TValueArrayString::Load(TMemoryStream& stream) {
    // Each text takes at least its 2-byte length, so fewer than 2 bytes per element cannot hold
    // the data.
    if (stream.Remaining() / 2 < items_.size()) throw EReadError("variable data is truncated");
    used_ = items_.size();  // before reading: a read that fails part way leaves texts behind
    for (std::string& s : items_) s = stream.ReadString16();
}

TValueArrayObject::TValueArrayObject(std::string name, std::string kind, bool owning,
                                     int32_t ownerDepth, const TArrayContext* context)
    : TValueArrayString(kValueObject, std::move(name)), context_(context) {
    objectKind = std::move(kind);
    // Ownership is stored inverted: referenceFlag 0 means owning, 1 means reference.
    referenceFlag = owning ? 0 : 1;
    this->ownerDepth = ownerDepth;
}

std::string TValueArrayObject::ElementObjectName(int32_t index) const {
    // Example: ownerDepth 2, name "obj", index 3 gives "2_obj,3".
    return IntToText(ownerDepth) + "_" + name + "," + IntToText(index);
}

void TValueArrayObject::Resize(int32_t newCount) {
    CheckCount(newCount);
    const TObjectArrayCallbacks* cb = context_ ? context_->callbacks.get() : nullptr;
    bool report = context_ && context_->reportErrors;
    // Objects are released from the last element down to newCount while their names are still
    // stored. A missing hook counts as success, and a failure is reported only when the context
    // asks for reports.
    if (Owning() && newCount < count) {
        for (int32_t i = count - 1; i >= newCount; --i) {
            const std::string& objName = items_[static_cast<size_t>(i)];
            bool ok = !cb || !cb->release || cb->release(objName);
            if (!ok && report) ReportError(SysText("Objectの解放に失敗しました：") + objName);
        }
    }
    int32_t old = count;
    items_.resize(static_cast<size_t>(newCount));
    count = newCount;
    used_ = items_.size();
    if (Owning()) {
        // Only elements added by growing get a created object, named by ElementObjectName, and the
        // name is stored even if creation failed. A reference array's new elements stay empty.
        for (int32_t i = old; i < newCount; ++i) {
            std::string objName = ElementObjectName(i);
            bool ok = !cb || !cb->create || cb->create(objectKind, objName);
            if (!ok && report) ReportError(SysText("Objectの生成に失敗しました：") + objName);
            items_[static_cast<size_t>(i)] = std::move(objName);
        }
    }
}

TReturnValue TValueArrayObject::Read(int32_t index) const {
    return TReturnValue::Object(items_[static_cast<size_t>(index)]);
}

void TValueArrayObject::Save(TMemoryStream& stream) const {
    const TObjectArrayCallbacks* cb = context_ ? context_->callbacks.get() : nullptr;
    for (const std::string& s : items_) {
        stream.WriteString16(s);
        // Each name is followed by whatever the save hook writes, so Load must read the same
        // interleaved order.
        if (Owning() && cb && cb->save) cb->save(s, stream);
    }
}

void TValueArrayObject::Load(TMemoryStream& stream) {
    if (stream.Remaining() / 2 < items_.size()) throw EReadError("variable data is truncated");
    const TObjectArrayCallbacks* cb = context_ ? context_->callbacks.get() : nullptr;
    used_ = items_.size();  // before reading: a read that fails part way leaves texts behind
    for (std::string& s : items_) {
        s = stream.ReadString16();
        if (Owning() && cb && cb->load) cb->load(objectKind, s, stream);
    }
}

// Owned objects stay bound to their elements; only the names of a reference array are emptied.
void TValueArrayObject::ClearElements() {
    if (!Owning()) TValueArrayString::ClearElements();
}

std::unique_ptr<TValueArrayCustom> MakeValueArray(uint8_t elementType, std::string name,
                                                  std::string kind, bool reference,
                                                  int32_t ownerDepth,
                                                  const TArrayContext* context) {
    // The reference flag is inverted into owning here; an unknown type gives nullptr, which
    // callers turn into an error.
    switch (elementType) {
        case kValueInteger:
            return std::make_unique<TValueArrayInteger>(std::move(name));
        case kValueString:
            return std::make_unique<TValueArrayString>(std::move(name));
        case kValueObject:
            return std::make_unique<TValueArrayObject>(std::move(name), std::move(kind), !reference,
                                                       ownerDepth, context);
        default:
            return nullptr;
    }
}

int64_t ElementNumber(const TValueArrayCustom& array, std::span<const int32_t> indices) {
    int64_t k[4] = {0, 0, 0, 0};
    size_t n = std::min<size_t>(indices.size(), 4);
    // Indices arrive outermost first and are reversed, so k[0] is the last one and pairs with
    // dims[0]. Only the last four indices are used. Example: dims {5,3,1,1} and indices (2,4) give
    // 4 + 5*2 = 14, within a count of 15.
    for (size_t i = 0; i < n; ++i) k[i] = indices[indices.size() - 1 - i];
    const auto& d = array.dims;
    // Dimensions multiply to at most kMaxArrayElements, so this stays far inside 64 bits.
    int64_t e = k[0] + d[0] * (k[1] + int64_t{d[1]} * (k[2] + int64_t{d[2]} * k[3]));
    // Only the flat number is compared with count; -1 means it is outside.
    return (e < 0 || e >= array.count) ? -1 : e;
}

// --- tables -----------------------------------------------------------------------------------

using value_detail::NextGeneration;

std::string_view FoldVariableName(std::string_view name, char* buf, size_t cap,
                                  std::string& spill) {
    // Names longer than cap are folded into spill. The returned view points into buf or spill, so
    // it lives only as long as the buffer that was used.
    char* out = buf;
    if (name.size() > cap) {
        spill.resize(name.size());
        out = spill.data();
    }
    const size_t n = name.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            out[i] = AsciiLower(name[i]);
        } else if (IsLeadByte(c) && i + 1 < n) {
            // The second byte of a two-byte character is never folded.
            out[i] = name[i];
            out[i + 1] = name[i + 1];
            ++i;
        } else {
            out[i] = name[i];
        }
    }
    return {out, n};
}

TValue::TValue(std::shared_ptr<const TObjectArrayCallbacks> callbacks)
    : context_(std::make_unique<TArrayContext>()),
      generation_(NextGeneration()),
      indexEpoch_(NextGeneration()),
      wholeGeneration_(generation_) {
    context_->callbacks = std::move(callbacks);
}

void TValue::Touch() {
    generation_ = NextGeneration();
}

void TValue::TouchAll() {
    // Touch marks any change. TouchAll also moves wholeGeneration_, marking that the whole table
    // changed, as Clear and Load do.
    Touch();
    wholeGeneration_ = generation_;
}

void TValue::Report(std::string_view message, std::string_view name) const {
    if (ReportErrors()) ReportError(SysText(message) + std::string(name));
}

TValueData* TValue::Find(std::string_view name, int depth) const {
    char buf[64];
    std::string spill;
    // A 64-byte stack buffer covers most names without allocating.
    return FindFolded(FoldVariableName(name, buf, sizeof buf, spill), depth);
}

TValueData* TValue::FindFolded(std::string_view folded, int depth) const {
    // kKeptDepth is the depth given to kept variables, so a lookup never finds them.
    if (depth >= kKeptDepth) return nullptr;
    auto it = index_.find(folded);
    if (it == index_.end()) return nullptr;
    for (TValueData* d : it->second)
        if (d->depth == depth) return d;
    return nullptr;
}

const std::vector<TValueData*>* TValue::IndexList(std::string_view folded) {
    auto it = index_.find(folded);
    if (it != index_.end()) return &it->second;
    // Once the index holds kKeptIndexNames names, an unknown name gets nullptr and nothing is
    // added.
    if (index_.size() >= kKeptIndexNames) return nullptr;
    return &index_.emplace(std::string(folded), std::vector<TValueData*>{}).first->second;
}

void TValue::Index(TValueData* data) {
    // A variable taken again from the spare list keeps its name, its key and, while no list of
    // the index went away, the list it was in.
    if (data->indexList && data->indexEpoch == indexEpoch_) {
        data->indexList->push_back(data);
        return;
    }
    if (data->indexKey.empty()) {
        char buf[64];
        std::string spill;
        data->indexKey.assign(FoldVariableName(data->array->name, buf, sizeof buf, spill));
    }
    auto it = index_.find(data->indexKey);
    if (it == index_.end()) it = index_.emplace(data->indexKey, std::vector<TValueData*>{}).first;
    it->second.push_back(data);
    data->indexList = &it->second;  // map nodes keep their address until erased
    data->indexEpoch = indexEpoch_;
}

void TValue::Unindex(TValueData* data) {
    std::vector<TValueData*>* list = data->indexList;
    // A stale or missing pointer falls back to a lookup by key; a variable not in the index
    // changes nothing.
    if (!list || data->indexEpoch != indexEpoch_) {
        auto idx = index_.find(data->indexKey);
        if (idx == index_.end()) return;
        list = &idx->second;
    }
    std::erase(*list, data);
    // The empty list stays while the table is small: a routine's locals come and go with every
    // call, and their names come back with the next one.
    if (list->empty() && index_.size() > kKeptIndexNames) {
        index_.erase(data->indexKey);
        // Erasing a list leaves dangling pointers, so a new epoch makes every cached indexList
        // stale.
        indexEpoch_ = NextGeneration();
    }
}

// Only vars_ is indexed again; spare and kept variables are left out of the rebuilt index.
void TValue::Reindex() {
    index_.clear();
    indexEpoch_ = NextGeneration();
    depthCounts_.clear();
    for (auto& v : vars_) {
        Index(v.get());
        CountDepth(v->depth, 1);
    }
}

TValueData* TValue::Add(std::string_view name, uint8_t elementType, std::span<const int32_t> dims,
                        int depth, uint16_t access, std::string_view kind, bool reference) {
    std::unique_ptr<TValueData> data;
    // Object arrays are never reused, so their objects are always created fresh.
    if (elementType != kValueObject) {
        // A variable of the same name and type dropped lately is taken again, emptied.
        for (auto it = spare_.rbegin(); it != spare_.rend(); ++it) {
            // Names are compared exactly here, not folded, so "A" does not reuse a spare "a".
            if ((*it)->array->elementType == elementType && (*it)->array->name == name) {
                data = std::move(*it);
                // std::next(it).base() converts the reverse iterator to the forward position of
                // the same element.
                spare_.erase(std::next(it).base());
                break;
            }
        }
    }
    if (data) {
        data->array->ClearElements();  // a small one keeps its elements while it waits
    } else {
        data = std::make_unique<TValueData>();
        data->nameHash = VariableNameHash(name);
        data->array = MakeValueArray(elementType, std::string(name), std::string(kind), reference,
                                     depth, context_.get());
        if (!data->array) throw EError("unknown element type");
    }
    data->depth = static_cast<uint16_t>(depth);
    data->access = access;
    int64_t count = 1;
    for (size_t i = 0; i < 4; ++i) {
        // Missing dimensions and values below 1 count as 1. The product is checked after each
        // factor, so the running total never passes kMaxArrayElements.
        int32_t d = i < dims.size() ? std::max<int32_t>(dims[i], 1) : 1;
        data->array->dims[i] = d;
        count *= d;
        if (count > kMaxArrayElements) throw EError(SysText("配列の要素数が不正です"));
    }
    // A reused variable keeps its name, hash and index key and is only resized.
    data->array->Resize(static_cast<int32_t>(count));
    TValueData* raw = data.get();
    vars_.push_back(std::move(data));
    Index(raw);
    CountDepth(raw->depth, 1);
    TouchDepth(raw->depth);
    Touch();
    return raw;
}

void TValue::Remove(TValueData* data, bool releaseObjects) {
    // A pointer that is not in vars_ is ignored.
    auto it = std::find_if(vars_.begin(), vars_.end(), [&](auto& p) { return p.get() == data; });
    if (it == vars_.end()) return;
    if (releaseObjects) data->array->Resize(0);  // an owning array's objects go first
    // owned keeps the variable alive until the method ends, because Unindex and the depth
    // bookkeeping still read it.
    std::unique_ptr<TValueData> owned = std::move(*it);
    vars_.erase(it);
    Unindex(data);
    CountDepth(data->depth, -1);
    TouchDepth(data->depth);
    Touch();
}

void TValue::DropDeeper(int depth) {
    // A depth below 0 drops every depth.
    size_t first = depth < 0 ? 0 : static_cast<size_t>(depth) + 1;
    size_t dropping = 0;
    for (size_t d = first; d < depthCounts_.size(); ++d) dropping += depthCounts_[d];
    if (dropping == 0) return;
    // Deeper locals were declared after the shallower ones still alive, so they sit at the end:
    // find where the first of them starts, then release them in declaration order.
    size_t start = vars_.size();
    // The loop scans back from the end, counting deeper variables until all of them are found;
    // start ends on the first of them.
    for (size_t seen = 0; seen < dropping && start > 0;) {
        if (vars_[--start]->depth > depth) ++seen;
    }
    // Every deeper depth loses all of its variables.
    for (size_t d = first; d < depthCounts_.size(); ++d) {
        if (depthCounts_[d] != 0) TouchDepth(static_cast<int>(d));
    }
    depthCounts_.resize(first);
    while (!depthCounts_.empty() && depthCounts_.back() == 0) depthCounts_.pop_back();
    for (size_t i = start; i < vars_.size(); ++i) {
        std::unique_ptr<TValueData>& v = vars_[i];
        if (v->depth <= depth) continue;
        // Non-object variables are kept on the spare list while it holds fewer than
        // kSpareVariables; the rest are deleted.
        bool keep = v->array->elementType != kValueObject && spare_.size() < kSpareVariables;
        // An owning array's objects go first. A small spare keeps its elements' storage, emptied
        // when it is taken again.
        if (!keep || v->array->count > kSpareElementsKept) v->array->Resize(0);
        Unindex(v.get());
        if (keep) {
            spare_.push_back(std::move(v));
        } else {
            v.reset();
        }
    }
    // Slots moved to the spare list or reset are null, and they are erased in one pass after
    // start.
    vars_.erase(
        std::remove(vars_.begin() + static_cast<std::ptrdiff_t>(start), vars_.end(), nullptr),
        vars_.end());
    Touch();
}

bool TValue::KeepDeepest(int depth) {
    // Only the deepest occupied depth below kMaxKeptDepth can be kept.
    if (depth < 0 || static_cast<size_t>(depth) >= kMaxKeptDepth ||
        depthCounts_.size() != static_cast<size_t>(depth) + 1) {
        return false;
    }
    size_t d = static_cast<size_t>(depth);
    size_t n = depthCounts_[d];
    if (n == 0 || n > vars_.size()) return false;
    size_t start = vars_.size() - n;
    // The last n entries must be exactly this depth's variables, all non-object and small;
    // otherwise nothing moves and the method returns false.
    for (size_t i = start; i < vars_.size(); ++i) {
        const TValueData& v = *vars_[i];
        if (v.depth != depth || v.array->elementType == kValueObject ||
            v.array->count > kSpareElementsKept) {
            return false;
        }
    }
    if (kept_.size() <= d) kept_.resize(d + 1);
    if (depthGenerations_.size() <= d) depthGenerations_.resize(d + 1, 0);
    KeptFrame& frame = kept_[d];
    // An earlier frame at this depth is first removed from the index.
    DropFrame(frame);
    // activeGeneration holds the stamp from while the variables were live; keptGeneration is taken
    // after the TouchDepth below.
    frame.activeGeneration = depthGenerations_[d];
    // They stay in the index, where no lookup finds their depth.
    auto first = vars_.begin() + static_cast<std::ptrdiff_t>(start);
    frame.vars.assign(std::make_move_iterator(first), std::make_move_iterator(vars_.end()));
    vars_.erase(first, vars_.end());
    for (std::unique_ptr<TValueData>& v : frame.vars) v->depth = kKeptDepth;
    CountDepth(depth, -static_cast<int>(n));
    TouchDepth(depth);
    frame.keptGeneration = depthGenerations_[d];
    Touch();
    return true;
}

std::span<TValueData* const> TValue::RestoreKept(int depth) {
    size_t d = static_cast<size_t>(depth);
    // The returned pointers stay valid until the next restore at this depth.
    if (depth < 0 || d >= kept_.size() || kept_[d].vars.empty()) return {};
    KeptFrame& frame = kept_[d];
    // If variables were declared at this depth meanwhile, the frame is discarded and nothing is
    // restored.
    if (CountAt(depth) != 0) {
        DropFrame(frame);
        return {};
    }
    // Nothing declared at depth since the frame was taken out: the depth reads as it did then.
    bool unchanged = d < depthGenerations_.size() && depthGenerations_[d] == frame.keptGeneration;
    frame.restored.resize(frame.vars.size());
    for (size_t i = 0; i < frame.vars.size(); ++i) {
        TValueData& v = *frame.vars[i];
        // Restored variables come back emptied, and at their real depth, so lookups find them
        // again.
        v.array->ClearElements();
        v.depth = static_cast<uint16_t>(depth);
        frame.restored[i] = &v;
    }
    vars_.insert(vars_.end(), std::make_move_iterator(frame.vars.begin()),
                 std::make_move_iterator(frame.vars.end()));
    frame.vars.clear();
    CountDepth(depth, static_cast<int>(frame.restored.size()));
    if (unchanged) {
        // When nothing was declared at the depth meanwhile, its stamp goes back to the value it
        // had while the frame was live.
        depthGenerations_[d] = frame.activeGeneration;
    } else {
        TouchDepth(depth);
    }
    Touch();
    return frame.restored;
}

void TValue::DropFrame(KeptFrame& frame) {
    for (std::unique_ptr<TValueData>& v : frame.vars) Unindex(v.get());
    frame.vars.clear();
}

void TValue::DiscardKept() {
    // Only before the index is emptied: the kept variables are not taken out of it one by one.
    kept_.clear();
}

void TValue::Clear() {
    // The kept frames go before the index is cleared, as DiscardKept requires.
    DiscardKept();
    vars_.clear();
    spare_.clear();
    index_.clear();
    indexEpoch_ = NextGeneration();
    depthCounts_.clear();
    TouchAll();
}

int64_t TValue::CheckRead(const TValueData* data, std::string_view name,
                          std::span<const int32_t> idx, bool force) const {
    // Checks run in order: declared, then the lock (skipped when force is set), then range. Each
    // failure reports and returns -1.
    if (!data) {
        Report("変数が宣言されていません:", name);
        return -1;
    }
    if (!force && !(data->access & kAccessRead)) {
        Report("変数に読み込みロックがかかっています:", name);
        return -1;
    }
    int64_t e = ElementNumber(*data->array, idx);
    if (e < 0) Report("範囲外の配列を読み込もうとしました:", name);
    return e;
}

int64_t TValue::CheckWrite(const TValueData* data, std::string_view name,
                           std::span<const int32_t> idx, bool force) const {
    if (!data) {
        Report("変数が宣言されていません:", name);
        return -1;
    }
    if (!force && !(data->access & kAccessWrite)) {
        Report("変数に書き込みロックがかかっています:", name);
        return -1;
    }
    int64_t e = ElementNumber(*data->array, idx);
    if (e < 0) Report("範囲外の配列に書き込もうとしました:", name);
    return e;
}

bool TValue::ReadElement(const TValueData* data, std::string_view name,
                         std::span<const int32_t> idx, bool force, TReturnValue& out) const {
    int64_t e = CheckRead(data, name, idx, force);
    if (e < 0) return false;
    out = data->array->Read(static_cast<int32_t>(e));
    return true;
}

bool TValue::WriteElement(TValueData* data, std::string_view name, std::span<const int32_t> idx,
                          const TReturnValue& value, bool force) {
    int64_t e = CheckWrite(data, name, idx, force);
    if (e < 0) return false;
    // Texts are saved with a 16-bit length; a longer one would make every later save fail.
    if (data->array->elementType != kValueInteger && value.text.size() > kMaxElementText) {
        Report("変数に代入する文字列が長すぎます:", name);
        return false;
    }
    data->array->Write(static_cast<int32_t>(e), value);
    return true;
}

bool TValue::WriteText(TValueData* data, std::string_view name, std::span<const int32_t> idx,
                       std::string_view text, bool force) {
    if (!data || data->array->elementType == kValueInteger) {
        // A null variable or an integer array goes through WriteElement, where the text's decimal
        // parse is stored.
        return WriteElement(data, name, idx, TReturnValue::String(std::string(text)), force);
    }
    int64_t e = CheckWrite(data, name, idx, force);
    if (e < 0) return false;
    if (text.size() > kMaxElementText) {
        Report("変数に代入する文字列が長すぎます:", name);
        return false;
    }
    // A string or object array takes the text directly, without building a TReturnValue.
    static_cast<TValueArrayString&>(*data->array).Set(static_cast<int32_t>(e), text);
    return true;
}

bool TValue::WriteInt(TValueData* data, std::string_view name, std::span<const int32_t> idx,
                      int32_t value, bool force) {
    // A null variable or a non-integer array goes through WriteElement and stores the decimal
    // text.
    if (!data || data->array->elementType != kValueInteger) {
        return WriteElement(data, name, idx, TReturnValue::Integer(value), force);
    }
    int64_t e = CheckWrite(data, name, idx, force);
    if (e < 0) return false;
    static_cast<TValueArrayInteger&>(*data->array).At(static_cast<int32_t>(e)) = value;
    return true;
}

bool TValue::ClearVariable(TValueData* data, std::string_view name, bool force) {
    if (!data) {
        Report("変数が宣言されていません:", name);
        return false;
    }
    if (!force && !(data->access & kAccessWrite)) {
        Report("変数に書き込みロックがかかっています:", name);
        return false;
    }
    // An owning object array keeps its objects, because its ClearElements does nothing.
    data->array->ClearElements();
    return true;
}

void TValue::Save(TMemoryStream& stream) const {
    // Only vars_ is saved; spare and kept variables are not. Per variable the layout is: depth,
    // access, hash, type, reference flag, owner depth, name, kind, four dims, count, then the
    // elements.
    stream.WriteU32(static_cast<uint32_t>(vars_.size()));
    for (const auto& v : vars_) {
        const TValueArrayCustom& a = *v->array;
        stream.WriteU16(v->depth);
        stream.WriteU16(v->access);
        stream.WriteU32(v->nameHash);
        stream.WriteU8(a.elementType);
        stream.WriteU8(a.referenceFlag);
        stream.WriteI32(a.ownerDepth);
        stream.WriteString16(a.name);
        stream.WriteString16(a.objectKind);
        for (int32_t d : a.dims) stream.WriteI32(d);
        stream.WriteI32(a.count);
        a.Save(stream);
    }
}

void TValue::Load(TMemoryStream& stream) {
    const std::string& damaged = SysText("変数データが壊れています");
    std::vector<std::unique_ptr<TValueData>> loaded;
    // Variables are read into a local list, and the table is replaced only after the whole stream
    // is read. A damaged stream raises EError and leaves the current variables unchanged.
    try {
        uint32_t n = stream.ReadU32();
        // Each variable takes at least 36 bytes, which bounds a damaged count.
        if (n > stream.Remaining() / 36) throw EError(damaged);
        loaded.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto data = std::make_unique<TValueData>();
            data->depth = stream.ReadU16();
            // Kept variables are never saved, so that depth marks damage.
            if (data->depth == kKeptDepth) throw EError(damaged);
            data->access = stream.ReadU16();
            stream.ReadU32();  // the stored hash; recomputed below from the name it belongs to
            uint8_t type = stream.ReadU8();
            uint8_t ref = stream.ReadU8();
            int32_t ownerDepth = stream.ReadI32();
            std::string name = stream.ReadString16();
            std::string kind = stream.ReadString16();
            std::array<int32_t, 4> dims;
            int64_t product = 1;
            for (int32_t& d : dims) {
                d = stream.ReadI32();
                // Every dimension must be between 1 and kMaxArrayElements, the product must stay
                // within the limit, and the stored count must equal the product.
                if (d < 1 || d > kMaxArrayElements) throw EError(damaged);
                product *= d;
                if (product > kMaxArrayElements) throw EError(damaged);
            }
            int32_t count = stream.ReadI32();
            if (count != product) throw EError(damaged);
            data->nameHash = VariableNameHash(name);
            data->array = MakeValueArray(type, std::move(name), std::move(kind), ref != 0,
                                         ownerDepth, context_.get());
            if (!data->array) throw EError(damaged);
            data->array->dims = dims;
            // Sizing happens without the object manager: loaded objects are restored, not created.
            auto* obj = dynamic_cast<TValueArrayObject*>(data->array.get());
            if (obj && obj->Owning()) {
                // The flag is flipped to reference during Resize so no create hook runs; the load
                // hook in Load restores the objects instead.
                obj->referenceFlag = 1;
                obj->Resize(count);
                obj->referenceFlag = 0;
            } else {
                data->array->Resize(count);
            }
            data->array->Load(stream);
            loaded.push_back(std::move(data));
        }
    } catch (const EReadError&) {
        // Stream read errors become the same damaged-data EError as the format checks.
        throw EError(damaged);
    }
    // Kept frames are discarded before Reindex clears the index they are still listed in.
    DiscardKept();
    vars_ = std::move(loaded);
    Reindex();
    TouchAll();
}

}  // namespace suzuri
