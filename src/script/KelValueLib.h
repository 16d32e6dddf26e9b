// Script values, the value stack, typed array variables and the variable tables of an interpreter.
// The expression evaluator (KelCalculationLib) owns three tables and drives them by name.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Stream.h"

namespace suzuri {

// Value types. Both parts of a value are always present; the type says which one counts.
enum : uint8_t {
    kValueInteger = 0,
    kValueString = 1,
    kValueObject = 2,
    kValueToken = 3,  // a word of expression text not yet looked up
    kValueNone = 4,   // the result of an error or of an empty expression
};

struct TReturnValue {
    uint8_t type = kValueNone;
    int32_t integer = 0;
    std::string text;

    static TReturnValue None() { return {}; }
    static TReturnValue Integer(int32_t v);     // text is the decimal form
    static TReturnValue String(std::string s);  // integer is the text read as decimal
    static TReturnValue Object(std::string name);
    static TReturnValue Token(std::string token) { return {kValueToken, 0, std::move(token)}; }
    bool IsNone() const { return type == kValueNone; }
};

// Text read as a decimal integer (optional sign), 0 when it is not one or lies outside 32 bits.
int32_t TextToInt(std::string_view text);
std::string IntToText(int32_t v);

// An integer literal: decimal with an optional sign, or hexadecimal after "$", read in 64 bits.
// Nullopt when the text is not completely such a number.
std::optional<int64_t> ParseInt64Literal(std::string_view text);
// A literal's 32-bit value: values that fit in 32 bits (signed, or unsigned as for "$FF000000"
// colours) keep their bit pattern; anything larger is 0.
int32_t LiteralToInt32(int64_t v);

// The name hash kept in save data: over the lower-cased name, the sum of byte * ((pos + 1) mod 256)
// in 32-bit wrap-around arithmetic.
uint32_t VariableNameHash(std::string_view name);

// At most 64 values: a push onto a full stack is dropped, a pop from an empty one yields None.
// Each entry may carry a pointer to where the value came from (the evaluator's parsed token).
// The evaluator runs it over its own working form of a value.
template <class V>
class TBasicValueStack {
  public:
    static constexpr int kCapacity = 64;
    struct Entry {
        V value;
        const void* source = nullptr;
    };
    TBasicValueStack() = default;
    TBasicValueStack(const TBasicValueStack&) = delete;
    TBasicValueStack& operator=(const TBasicValueStack&) = delete;
    ~TBasicValueStack() { Clear(); }

    void Push(V v, const void* source = nullptr) {
        if (count_ < kCapacity) new (Slot(count_++)) Entry{std::move(v), source};
    }
    Entry PopEntry() {
        if (count_ == 0) return {};
        Entry* e = Slot(--count_);
        Entry out = std::move(*e);
        e->~Entry();
        return out;
    }
    V Pop() { return PopEntry().value; }
    // Pushes a default value in place and returns it (nothing is moved).
    Entry* PushDefault(const void* source = nullptr) {
        if (count_ >= kCapacity) return nullptr;
        return new (Slot(count_++)) Entry{V{}, source};
    }
    // The entry k places below the top (0 is the top); requires k < Count().
    Entry& Top(int k) { return *Slot(count_ - 1 - k); }
    // Removes the top entry (nothing when empty).
    void Drop() {
        if (count_ > 0) Slot(--count_)->~Entry();
    }
    int Count() const { return count_; }
    void Clear() {
        while (count_ > 0) Slot(--count_)->~Entry();
    }

  private:
    // Raw storage: an evaluation usually touches two or three slots, so the 64 are not built.
    Entry* Slot(int i) { return std::launder(reinterpret_cast<Entry*>(storage_) + i); }
    alignas(Entry) unsigned char storage_[kCapacity * sizeof(Entry)];
    int count_ = 0;
};
using TValueStack = TBasicValueStack<TReturnValue>;

// What the object manager does for owning object arrays: create and release an object by kind and
// name, and write or restore an object's state inside a saved variable table. Any may be empty.
struct TObjectArrayCallbacks {
    std::function<bool(const std::string& kind, const std::string& name)> create;
    std::function<bool(const std::string& name)> release;
    std::function<void(const std::string& name, TMemoryStream& stream)> save;
    std::function<void(const std::string& kind, const std::string& name, TMemoryStream& stream)>
        load;
};

// Shared by a table and its arrays: the object callbacks and whether failures are reported.
struct TArrayContext {
    std::shared_ptr<const TObjectArrayCallbacks> callbacks;
    bool reportErrors = true;
};

// Largest element count of one array variable; protects against declarations such as a(1e5,1e5)
// and against counts read from damaged save data.
constexpr int32_t kMaxArrayElements = 1 << 22;

// Longest text a string or object element holds (its saved length is 16 bits).
constexpr size_t kMaxElementText = 0xFFFF;

// Base of the three array kinds. Every variable is an array; a plain variable has one element.
class TValueArrayCustom {
  public:
    TValueArrayCustom(uint8_t elementType, std::string name)
        : name(std::move(name)), elementType(elementType) {}
    virtual ~TValueArrayCustom() = default;

    // Virtual operations in slot order.
    virtual void Resize(int32_t newCount) = 0;
    virtual TReturnValue Read(int32_t index) const = 0;
    virtual void Write(int32_t index, const TReturnValue& value) = 0;
    virtual void Save(TMemoryStream& stream) const = 0;
    virtual void Load(TMemoryStream& stream) = 0;

    // Sets every element to 0 or the empty text (names of owned objects are kept).
    virtual void ClearElements() = 0;

    std::string name;        // as declared, case kept
    std::string objectKind;  // object arrays: the kind of their objects
    uint8_t elementType;
    uint8_t referenceFlag = 1;  // object arrays: 1 holds names only, 0 owns its objects
    int32_t ownerDepth = 0;
    int32_t count = 0;
    std::array<int32_t, 4> dims = {1, 1, 1, 1};  // D1 (last declared) .. D4
};

class TValueArrayInteger : public TValueArrayCustom {
  public:
    explicit TValueArrayInteger(std::string name)
        : TValueArrayCustom(kValueInteger, std::move(name)) {}
    void Resize(int32_t newCount) override;
    TReturnValue Read(int32_t index) const override;
    void Write(int32_t index, const TReturnValue& value) override;
    void Save(TMemoryStream& stream) const override;
    void Load(TMemoryStream& stream) override;
    void ClearElements() override;
    int32_t& At(int32_t index) { return items_[static_cast<size_t>(index)]; }

  private:
    std::vector<int32_t> items_;
};

class TValueArrayString : public TValueArrayCustom {
  public:
    explicit TValueArrayString(std::string name)
        : TValueArrayCustom(kValueString, std::move(name)) {}
    void Resize(int32_t newCount) override;
    TReturnValue Read(int32_t index) const override;
    void Write(int32_t index, const TReturnValue& value) override;
    void Save(TMemoryStream& stream) const override;
    void Load(TMemoryStream& stream) override;
    void ClearElements() override { ClearFrom(0); }
    // Empties the elements from first on (no virtual call); those before it are left to the
    // caller to write.
    void ClearFrom(size_t first) {
        for (size_t i = first; i < used_ && i < items_.size(); ++i) items_[i].clear();
        used_ = std::min(used_, first);
    }
    void Set(int32_t index, std::string_view text) {
        items_[static_cast<size_t>(index)] = text;
        Used(index);
    }
    // Element index, for a caller that writes its text in place (keeping its storage).
    std::string& Element(int32_t index) {
        Used(index);
        return items_[static_cast<size_t>(index)];
    }
    // Read into a value the caller keeps: its text keeps its storage. Texts and object names
    // alike (the element type decides which).
    void ReadInto(int32_t index, TReturnValue& out) const {
        const std::string& text = items_[static_cast<size_t>(index)];
        out.type = elementType == kValueObject ? kValueObject : kValueString;
        out.integer = TextToInt(text);
        out.text.assign(text);
    }

  protected:
    TValueArrayString(uint8_t type, std::string name) : TValueArrayCustom(type, std::move(name)) {}
    // Notes that element index may hold a text.
    void Used(int32_t index) { used_ = std::max(used_, static_cast<size_t>(index) + 1); }
    std::vector<std::string> items_;
    // Elements from here on are empty: result arrays are emptied before nearly every command,
    // mostly with only their first element written since.
    size_t used_ = 0;
};

// Elements are object names. An owning array creates an object for every new element and releases
// the objects of dropped elements through the object manager.
class TValueArrayObject : public TValueArrayString {
  public:
    TValueArrayObject(std::string name, std::string kind, bool owning, int32_t ownerDepth,
                      const TArrayContext* context);
    void Resize(int32_t newCount) override;
    TReturnValue Read(int32_t index) const override;
    void Save(TMemoryStream& stream) const override;
    void Load(TMemoryStream& stream) override;
    void ClearElements() override;
    bool Owning() const { return referenceFlag == 0; }
    // The name an owning array gives element i: depth "_" name "," i.
    std::string ElementObjectName(int32_t index) const;

  private:
    const TArrayContext* context_;
};

struct TValueData {
    uint16_t depth = 0;
    uint16_t access = 7;  // bit 0 readable, bit 1 writable, bit 2 deletable
    uint32_t nameHash = 0;
    std::unique_ptr<TValueArrayCustom> array;
    std::string indexKey;  // the folded name the table indexes it by, set when indexed
    // The table's list for indexKey, valid while the table's index epoch equals indexEpoch: a
    // variable dropped and declared again is indexed without hashing its name.
    std::vector<TValueData*>* indexList = nullptr;
    uint64_t indexEpoch = 0;
};

enum : uint16_t { kAccessRead = 1, kAccessWrite = 2, kAccessDelete = 4, kAccessAll = 7 };

// An element number from written indices (matched from the right against the dimensions), or -1
// when it falls outside the array.
int64_t ElementNumber(const TValueArrayCustom& array, std::span<const int32_t> indices);

// Creates an empty array of the element type (count 0); nullptr for an unknown type.
std::unique_ptr<TValueArrayCustom> MakeValueArray(uint8_t elementType, std::string name,
                                                  std::string kind, bool reference,
                                                  int32_t ownerDepth, const TArrayContext* context);

// A variable name as the tables compare it (ASCII letters lower-cased), in buf when it fits
// cap bytes, else in spill.
std::string_view FoldVariableName(std::string_view name, char* buf, size_t cap, std::string& spill);

namespace value_detail {
// Generations of all tables come from one counter (the engine's script side runs on one thread).
inline uint64_t generationCounter = 0;
inline uint64_t NextGeneration() {
    return ++generationCounter;
}
}  // namespace value_detail

// The last generation handed out to any table. While it is unchanged no table anywhere gained,
// lost or moved a variable or was replaced, and no evaluator took another shared table, so every
// lookup made meanwhile still holds: one comparison instead of one per table and depth.
inline uint64_t TableStamp() {
    return value_detail::generationCounter;
}

// One variable table: an ordered list of variables with an index by folded name.
class TValue {
  public:
    explicit TValue(std::shared_ptr<const TObjectArrayCallbacks> callbacks = nullptr);
    TValue(const TValue&) = delete;
    TValue& operator=(const TValue&) = delete;

    // The first variable (in declaration order) of this name and depth, ignoring case.
    TValueData* Find(std::string_view name, int depth) const;
    // Find with a name already folded by FoldVariableName.
    TValueData* FindFolded(std::string_view folded, int depth) const;
    // The index's list of the variables of a folded name (declaration order), made empty when
    // the name has none yet, for callers that look the same name up again and again. Valid while
    // IndexEpoch() is unchanged; null when the index is full and the name is not in it.
    const std::vector<TValueData*>* IndexList(std::string_view folded);
    // Unique among all tables: changes whenever a list of the index goes away.
    uint64_t IndexEpoch() const { return indexEpoch_; }
    static TValueData* FindInList(const std::vector<TValueData*>& list, int depth) {
        if (depth >= kKeptDepth) return nullptr;
        for (TValueData* d : list)
            if (d->depth == depth) return d;
        return nullptr;
    }
    // Depths go up to kKeptDepth - 1; variables kept by KeepDeepest carry this one.
    static constexpr int kKeptDepth = 0xFFFF;
    // Creates and appends a variable; the array is sized and, when owning, its objects created.
    TValueData* Add(std::string_view name, uint8_t elementType, std::span<const int32_t> dims,
                    int depth, uint16_t access, std::string_view kind, bool reference);
    // Removes a variable; with releaseObjects an owning object array releases its objects first.
    void Remove(TValueData* data, bool releaseObjects);
    // Removes every variable deeper than depth, releasing the objects of owning arrays.
    void DropDeeper(int depth);
    // Takes the variables of depth out of the table and keeps them whole for the next call at
    // that depth, which declares the same variables again. depth must be the deepest one with
    // variables; false (nothing done) when it is not, when it has none or an object array, or
    // when an array is larger than a kept one may be. A frame kept earlier for depth is dropped.
    bool KeepDeepest(int depth);
    // The variables kept for depth, back in the table in their order, emptied, with the access
    // and dimensions they had; lookups at depth made before they were kept are valid again when
    // nothing was declared at depth since. Empty (nothing done) when no frame is kept for depth
    // or depth already has variables. The kept frame is used up either way.
    std::span<TValueData* const> RestoreKept(int depth);
    // Empties the table without touching any object (the object manager is cleared separately).
    void Clear();

    size_t Count() const { return vars_.size(); }
    // The deepest depth that has variables, or -1 when the table is empty.
    int DeepestDepth() const { return static_cast<int>(depthCounts_.size()) - 1; }
    // Number of variables declared at this depth.
    uint32_t CountAt(int depth) const {
        size_t d = static_cast<size_t>(depth);
        return depth >= 0 && d < depthCounts_.size() ? depthCounts_[d] : 0;
    }
    TValueData& At(size_t i) { return *vars_[i]; }
    const TValueData& At(size_t i) const { return *vars_[i]; }

    // Checked element access; failures are reported (when reporting is on) and return false.
    bool ReadElement(const TValueData* data, std::string_view name, std::span<const int32_t> idx,
                     bool force, TReturnValue& out) const;
    bool WriteElement(TValueData* data, std::string_view name, std::span<const int32_t> idx,
                      const TReturnValue& value, bool force);
    // WriteElement of a text, stored in place in a text or object array (no value is built).
    bool WriteText(TValueData* data, std::string_view name, std::span<const int32_t> idx,
                   std::string_view text, bool force);
    // WriteElement of an integer, stored in place in an integer array (no value is built).
    bool WriteInt(TValueData* data, std::string_view name, std::span<const int32_t> idx,
                  int32_t value, bool force);
    bool ClearVariable(TValueData* data, std::string_view name, bool force);
    // The checks of ReadElement and WriteElement alone: the element number, or -1 (reported).
    int64_t CheckRead(const TValueData* data, std::string_view name, std::span<const int32_t> idx,
                      bool force) const;
    int64_t CheckWrite(const TValueData* data, std::string_view name, std::span<const int32_t> idx,
                       bool force) const;

    // Save layout: count, then per variable its header, dimensions, count and elements. Load
    // replaces the table only when the whole table reads back; otherwise it raises EError and the
    // table is unchanged.
    void Save(TMemoryStream& stream) const;
    void Load(TMemoryStream& stream);

    // Changes whenever a variable is added or removed; lets the evaluator keep lookups.
    uint64_t Generation() const { return generation_; }
    // Changes whenever a variable of that depth is added or removed, or the whole table is
    // replaced: a lookup at one depth stays good while a call deeper down comes and goes.
    uint64_t DepthGeneration(int depth) const {
        size_t d = static_cast<size_t>(depth);
        if (depth < 0 || d >= depthGenerations_.size()) return wholeGeneration_;
        return std::max(wholeGeneration_, depthGenerations_[d]);
    }
    bool ReportErrors() const { return context_->reportErrors; }
    void SetReportErrors(bool on) { context_->reportErrors = on; }
    void Report(std::string_view message, std::string_view name) const;

  private:
    void Index(TValueData* data);
    void Unindex(TValueData* data);
    void Reindex();
    // Inline: a call and its return count and touch their depth on every round.
    void CountDepth(int depth, int delta) {
        size_t d = static_cast<size_t>(depth);
        while (d >= depthCounts_.size()) depthCounts_.push_back(0);  // grows one depth at a time
        depthCounts_[d] += static_cast<uint32_t>(delta);
        if (delta < 0) {
            while (!depthCounts_.empty() && depthCounts_.back() == 0) depthCounts_.pop_back();
        }
    }
    void Touch();
    void TouchAll();
    void TouchDepth(int depth) {
        size_t d = static_cast<size_t>(depth);
        while (d >= depthGenerations_.size()) depthGenerations_.push_back(0);
        depthGenerations_[d] = value_detail::NextGeneration();
    }

    std::unique_ptr<TArrayContext> context_;  // stable address for the arrays
    std::vector<std::unique_ptr<TValueData>> vars_;
    struct NameHasher {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // By lower-cased name; each list in declaration order.
    std::unordered_map<std::string, std::vector<TValueData*>, NameHasher, std::equal_to<>> index_;
    uint64_t generation_ = 0;
    uint64_t indexEpoch_ = 0;       // changes whenever a list of index_ goes away
    uint64_t wholeGeneration_ = 0;  // the last time the whole table changed
    std::vector<uint64_t> depthGenerations_;
    // Variables per depth, so that dropping a routine's locals looks only at those locals.
    std::vector<uint32_t> depthCounts_;
    // Plain variables dropped with their routine, kept to be declared again by the next call
    // (a routine declares the same locals every time it is called).
    static constexpr size_t kSpareVariables = 16;
    static constexpr int32_t kSpareElementsKept = 64;
    static constexpr size_t kKeptIndexNames = 4096;
    std::vector<std::unique_ptr<TValueData>> spare_;
    // Frames taken out by KeepDeepest, by depth (shallow depths only: deep recursion does not
    // keep thousands of frames).
    struct KeptFrame {
        std::vector<std::unique_ptr<TValueData>> vars;
        std::vector<TValueData*> restored;  // what RestoreKept hands out
        uint64_t activeGeneration = 0;  // the depth's generation while the frame was in the table
        uint64_t keptGeneration = 0;    // the depth's generation right after it was taken out
    };
    static constexpr size_t kMaxKeptDepth = 64;
    std::vector<KeptFrame> kept_;
    void DropFrame(KeptFrame& frame);
    void DiscardKept();
};

}  // namespace suzuri
