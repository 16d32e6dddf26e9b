// The script objects: the base every kind derives from, the process-wide table of kinds, and the
// interpreter's object manager that creates objects from object variables, finds them by name,
// fans the frame's work out to them, swaps them and keeps them in the game state stream.
//
// Kinds register themselves (see objects/README.md): the interpreter knows none of them by name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Stream.h"
#include "script/KelValueLib.h"

namespace suzuri {

class TARGB8888CellDraw;
class TKelScript;
class TKelObjectDataCustom;
class TObjectArgs;

enum class TObjectCommandResult { UnknownCommand, Handled };

// Display classes: which per-frame fan-outs reach an object. 0 never draws.
enum : uint8_t {
    kClassNone = 0,
    kClassImage = 1,
    kClassMessage = 2,
    kClassButton = 3,
    kClassEffect = 4,
    kClassSystemPointer = 5,
    kClassGamePointer = 6,
    kClassSystemImage = 7,
    kClassSystemButton = 8,
    kClassExtension = 9,
    kClassCamera = 10,
    kClassMovie = 11,
};

// A set of display classes, bit n for class n; classes above 15 are never members.
using TClassSet = uint16_t;
constexpr TClassSet ClassSet(std::initializer_list<uint8_t> classes) {
    TClassSet set = 0;
    for (uint8_t c : classes) {
        if (c <= 15) set = static_cast<TClassSet>(set | (1u << c));
    }
    return set;
}
// Every class that draws (1 to 11).
inline constexpr TClassSet kDrawingClasses = 0x0FFE;

// One command line for one object: the interpreter that owns the object, the object, the command
// word's code (for a query, without its "?"), and the line's items.
struct TObjectCall {
    TKelScript& script;
    TKelObjectDataCustom& object;
    int32_t code;
    const std::vector<std::string>& items;
    const std::string& line;
};

using TObjectHandler = TObjectCommandResult (*)(const TObjectCall& call);

// What the script check knows of one command word of a kind: the most items it reads after the
// word (-1: not fixed, e.g. texts or lists of any length) and which items name a game file that
// it loads (bit i for item i, from 1).
struct TObjectCommandInfo {
    std::string_view word;
    int8_t maxItems = -1;
    uint8_t fileItems = 0;
};

// The command words a handler takes, and the set its unknown words fall through to (kinds that
// share a base, such as every layer kind, chain to the base's set).
struct TObjectCommandSet {
    std::span<const TObjectCommandInfo> words;
    const TObjectCommandSet* next = nullptr;

    // The word's entry along the chain, or null.
    const TObjectCommandInfo* Find(std::string_view word) const {
        for (const TObjectCommandSet* set = this; set; set = set->next) {
            for (const TObjectCommandInfo& info : set->words) {
                if (info.word == word) return &info;
            }
        }
        return nullptr;
    }
};

// A row of the kind table. Handlers may be null: the kind then knows no commands (or queries).
struct TObjectKind {
    std::string_view name;  // as written in scripts, lower case
    uint8_t code = 0;
    uint8_t displayClass = kClassNone;
    // Builds an object of this kind; null builds the plain base object.
    std::unique_ptr<TKelObjectDataCustom> (*create)(const TObjectKind& kind, std::string name,
                                                    TKelScript& owner) = nullptr;
    TObjectHandler command = nullptr;  // commands without "?"
    TObjectHandler query = nullptr;    // commands written with a leading "?"
    // What the kind's factory and handlers need beside the row (a plug-in kind's library); the
    // built-in kinds carry none.
    void* context = nullptr;
    // The words `command` and `query` take, for the script check; null where they are not
    // described (the check then leaves the kind's commands alone).
    const TObjectCommandSet* commandWords = nullptr;
    const TObjectCommandSet* queryWords = nullptr;
};

// Kinds a game system adds beside the built-in table (its plug-ins). They are asked after the
// built-in table and take precedence over it; the source outlives the objects built from it.
class TObjectKindSource {
  public:
    virtual ~TObjectKindSource() = default;
    // The row of a kind name in lower case, or null.
    virtual const TObjectKind* FindKind(std::string_view lowerName) const = 0;
};

// The process-wide kind table, filled by the kinds' own registrations before main runs.
class TObjectKindTable {
  public:
    static TObjectKindTable& Instance();
    // A second row with a name already present replaces the first (the last match wins).
    void Register(const TObjectKind& kind);
    // The row of a kind name, ignoring case; null for an unknown kind.
    const TObjectKind* Find(std::string_view name) const;

  private:
    std::deque<TObjectKind> kinds_;  // objects point at their row: rows never move
};

// Registers kinds from a static initialiser:
// `const TObjectKindRegistration kMath{{.name = "math", .code = 26, .command = &MathCommand}};`
struct TObjectKindRegistration {
    explicit TObjectKindRegistration(const TObjectKind& kind) {
        TObjectKindTable::Instance().Register(kind);
    }
    explicit TObjectKindRegistration(std::span<const TObjectKind> kinds) {
        for (const TObjectKind& kind : kinds) TObjectKindTable::Instance().Register(kind);
    }
};

// Name hash: over the lower-cased name, the sum of byte × ((position + 1) mod 256).
uint32_t ObjectNameHash(std::string_view lowerName);

// The base of every script object. The virtual operations keep their fixed order.
class TKelObjectDataCustom {
  public:
    TKelObjectDataCustom(const TObjectKind& kind, std::string name);
    virtual ~TKelObjectDataCustom() = default;
    TKelObjectDataCustom(const TKelObjectDataCustom&) = delete;
    TKelObjectDataCustom& operator=(const TKelObjectDataCustom&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& LowerName() const { return lowerName_; }
    uint32_t NameHash() const { return hash_; }
    const TObjectKind& Kind() const { return *kind_; }
    uint8_t KindCode() const { return kind_->code; }
    uint8_t DisplayClass() const { return kind_->displayClass; }
    int OffsetX() const { return offsetX_; }
    int OffsetY() const { return offsetY_; }
    void SetOffset(int x, int y) {
        offsetX_ = x;
        offsetY_ = y;
    }

    // Back to the freshly created state.
    virtual void Initialize() { SetOffset(0, 0); }
    virtual std::string GetStateText() const { return {}; }
    virtual bool SaveToStream(TMemoryStream& /*stream*/) { return true; }
    virtual bool LoadFromStream(TMemoryStream& /*stream*/) { return true; }
    virtual void TimeMove(int /*elapsedMs*/, uint32_t /*layerMask*/) {}
    virtual void Draw(TARGB8888CellDraw& /*cells*/, uint32_t /*layerMask*/, bool /*includeUpper*/) {
    }
    virtual void MouseMove(uint32_t /*layerMask*/, int /*x*/, int /*y*/) {}
    virtual void MouseDown(uint32_t /*layerMask*/, int /*x*/, int /*y*/) {}
    virtual bool HitClick(uint32_t /*layerMask*/, int /*x*/, int /*y*/) { return false; }
    // The point pointer navigation may move to: the layer's position plus its anchor offset, when
    // the layer is shown, its mask meets `layerMask` and the offset is not (0, 0).
    virtual bool NavigationAnchor(uint32_t /*layerMask*/, int& /*x*/, int& /*y*/) const {
        return false;
    }
    virtual void RestoreState() {}
    virtual void StoreState() {}

    // Exchanges what the two objects hold (a channel, a layer, a holder); both are of this kind.
    // False when the kind holds nothing that can change hands.
    virtual bool SwapContents(TKelObjectDataCustom& /*other*/) { return false; }

  private:
    const TObjectKind* kind_;
    std::string name_;
    std::string lowerName_;
    uint32_t hash_;
    int offsetX_ = 0;
    int offsetY_ = 0;
};

// What the parts above the interpreter give its objects (the input, the screen, the system keys
// and so on). The interpreter only carries it; a kind that needs a service finds it here.
class TObjectServices {
  public:
    virtual ~TObjectServices() = default;
};

class TKelObjectManager {
  public:
    static constexpr int32_t kDefaultAlongWeight = 1;
    static constexpr int32_t kDefaultCrossWeight = 10;

    TKelObjectManager();
    ~TKelObjectManager();
    TKelObjectManager(const TKelObjectManager&) = delete;
    TKelObjectManager& operator=(const TKelObjectManager&) = delete;

    // Builds an object by kind name (null for an unknown kind): the owner's kind source first,
    // then the built-in table.
    static std::unique_ptr<TKelObjectDataCustom> Build(std::string_view kind, std::string name,
                                                       TKelScript& owner);

    // False when the object is null or one of that name (ignoring case) exists; else appends it.
    bool Add(std::unique_ptr<TKelObjectDataCustom> object);
    int IndexOf(std::string_view name) const;
    TKelObjectDataCustom* Find(std::string_view name) const;
    // Frees the named object; false when absent.
    bool Delete(std::string_view name);
    // Frees every object, empties the cache and resets the navigation weights.
    void Clear();
    size_t Count() const { return objects_.size(); }
    // The object at `index` of the list (creation order); index < Count().
    TKelObjectDataCustom& At(size_t index) const { return *objects_[index]; }

    // Exchanges the contents of two different objects of one kind; false otherwise.
    bool Swap(std::string_view a, std::string_view b);

    // Runs one command line on the object: its kind's query handler for a word starting with
    // "?", else the command handler.
    static TObjectCommandResult Command(TKelScript& owner, TKelObjectDataCustom& object,
                                        const std::vector<std::string>& items,
                                        const std::string& line);

    // Per-frame fan-outs, in creation order, to the objects whose display class is in `classes`.
    void SetOffset(int x, int y) {
        offsetX_ = x;
        offsetY_ = y;
    }
    void SetNavigationWeights(int32_t along, int32_t across);
    int32_t AlongWeight() const { return alongWeight_; }
    int32_t CrossWeight() const { return crossWeight_; }
    void TimeMoveAll(uint32_t layerMask, int elapsedMs, TClassSet classes);
    void DrawAll(TARGB8888CellDraw& cells, uint32_t layerMask, TClassSet classes,
                 bool includeUpper);
    void MouseMoveAll(uint32_t layerMask, int x, int y, TClassSet classes);
    void MouseDownAll(uint32_t layerMask, int x, int y, TClassSet classes);
    // The last object in creation order whose click test answered true, or null.
    TKelObjectDataCustom* HitTest(uint32_t layerMask, int x, int y, TClassSet classes);
    // Every object notes its layers' files, visibility and motion (a scene skip without loading
    // begins); RestoreAll takes them up again.
    void StoreAll();
    void RestoreAll();

    // Pointer navigation from (x, y) one step in the direction (dx, dy), each -1, 0 or 1 (down
    // is dy 1), among the anchors of the objects of display classes 1, 2, 3, 7 and 8 on a screen of
    // width × height: where the pointer should go (it stays when nothing qualifies).
    std::pair<int, int> NavigatePointer(int x, int y, uint32_t layerMask, int width, int height,
                                        int dx, int dy) const;

    // What the variable tables call when owning object arrays grow, shrink, save or load.
    TObjectArrayCallbacks Callbacks(TKelScript& owner);

  private:
    struct CacheSlot {
        std::string name;
        uint32_t hash = 0;
        TKelObjectDataCustom* object = nullptr;
    };
    int IndexOfLower(const std::string& lowerName, uint32_t hash) const;
    void Remember(const std::string& lowerName, uint32_t hash, TKelObjectDataCustom* object) const;
    void ClearCache();

    std::vector<std::unique_ptr<TKelObjectDataCustom>> objects_;
    mutable std::array<CacheSlot, 16> cache_{};
    mutable size_t cacheCursor_ = 0;
    int offsetX_ = 0;
    int offsetY_ = 0;
    int32_t alongWeight_ = kDefaultAlongWeight;
    int32_t crossWeight_ = kDefaultCrossWeight;
};

}  // namespace suzuri
