/*
 * Keeps the interpreter's script objects and the process-wide table of kinds they are built from.
 * Build looks up a kind in the owner's kind source, then in the shared table, and calls the row's
 * factory or makes a plain base object; Add appends the object under a name that is unique
 * ignoring case. Lookups go by lower-cased name and ObjectNameHash through a 16-slot round-robin
 * cache of object pointers, which Delete and Clear purge. Per-frame calls walk the list in
 * creation order, filtered by display class.
 */
#include "script/ObjectManager.h"

#include <cstdint>

#include "base/Sjis.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"

namespace suzuri {

// A function-local static is built on first use, so registrations made in other files' static
// initialisers find the table ready in any initialisation order.
TObjectKindTable& TObjectKindTable::Instance() {
    static TObjectKindTable table;
    return table;
}

// Assigning over a matching row keeps its deque address, so objects already built from it see the
// new contents; push_back never moves existing rows.
void TObjectKindTable::Register(const TObjectKind& kind) {
    for (TObjectKind& row : kinds_) {
        if (row.name == kind.name) {
            row = kind;
            return;
        }
    }
    kinds_.push_back(kind);
}

const TObjectKind* TObjectKindTable::Find(std::string_view name) const {
    const std::string lower = LowerAscii(name);
    for (const TObjectKind& row : kinds_) {
        // Only the query is lowered, so a row registered with upper-case letters never matches.
        if (row.name == lower) return &row;
    }
    return nullptr;
}

// Example: "ab" gives 97×1 + 98×2 = 293. The multiplier wraps, so the byte at position 255
// (multiplier 256 mod 256) adds nothing.
uint32_t ObjectNameHash(std::string_view lowerName) {
    uint32_t hash = 0;
    for (size_t i = 0; i < lowerName.size(); ++i) {
        hash += static_cast<uint32_t>(static_cast<uint8_t>(lowerName[i])) * ((i + 1) % 256);
    }
    return hash;
}

// lowerName_ and hash_ are derived from name_, which is declared before them and so is already set
// when they are initialised.
TKelObjectDataCustom::TKelObjectDataCustom(const TObjectKind& kind, std::string name)
    : kind_(&kind),
      name_(std::move(name)),
      lowerName_(LowerAscii(name_)),
      hash_(ObjectNameHash(lowerName_)) {}

TKelObjectManager::TKelObjectManager() = default;
TKelObjectManager::~TKelObjectManager() = default;

std::unique_ptr<TKelObjectDataCustom> TKelObjectManager::Build(std::string_view kind,
                                                               std::string name,
                                                               TKelScript& owner) {
    // The kind source receives a lowered name, while the table's Find lowers the name itself; a
    // row found in the source shadows a table row of the same name.
    const TObjectKind* row = nullptr;
    if (const TObjectKindSource* source = owner.KindSource())
        row = source->FindKind(LowerAscii(kind));
    if (!row) row = TObjectKindTable::Instance().Find(kind);
    if (!row) return nullptr;
    if (row->create) return row->create(*row, std::move(name), owner);
    return std::make_unique<TKelObjectDataCustom>(*row, std::move(name));
}

bool TKelObjectManager::Add(std::unique_ptr<TKelObjectDataCustom> object) {
    if (!object || object->Name().empty() || IndexOf(object->Name()) >= 0) return false;
    objects_.push_back(std::move(object));
    return true;
}

int TKelObjectManager::IndexOf(std::string_view name) const {
    const std::string lower = LowerAscii(name);
    return IndexOfLower(lower, ObjectNameHash(lower));
}

int TKelObjectManager::IndexOfLower(const std::string& lower, uint32_t hash) const {
    for (size_t i = 0; i < objects_.size(); ++i) {
        // The hash is compared first as a cheap filter; a found object is put into the cache for
        // the next Find.
        if (objects_[i]->NameHash() == hash && objects_[i]->LowerName() == lower) {
            Remember(lower, hash, objects_[i].get());
            return static_cast<int>(i);
        }
    }
    return -1;
}

TKelObjectDataCustom* TKelObjectManager::Find(std::string_view name) const {
    const std::string lower = LowerAscii(name);
    const uint32_t hash = ObjectNameHash(lower);
    for (const CacheSlot& slot : cache_) {
        if (slot.object && slot.hash == hash && slot.name == lower) return slot.object;
    }
    const int index = IndexOfLower(lower, hash);
    return index < 0 ? nullptr : objects_[static_cast<size_t>(index)].get();
}

void TKelObjectManager::Remember(const std::string& lowerName, uint32_t hash,
                                 TKelObjectDataCustom* object) const {
    // A slot already holding this name is updated in place. Otherwise the slot at the cursor is
    // overwritten and the cursor advances, so the 17th distinct name replaces the 1st.
    for (CacheSlot& slot : cache_) {
        if (slot.object && slot.name == lowerName) {
            slot.hash = hash;
            slot.object = object;
            return;
        }
    }
    cache_[cacheCursor_] = {lowerName, hash, object};
    cacheCursor_ = (cacheCursor_ + 1) % cache_.size();
}

void TKelObjectManager::ClearCache() {
    cache_.fill({});
    cacheCursor_ = 0;
}

bool TKelObjectManager::Delete(std::string_view name) {
    const int index = IndexOf(name);
    if (index < 0) return false;
    const TKelObjectDataCustom* object = objects_[static_cast<size_t>(index)].get();
    // Slots pointing at the object are emptied before it is freed; otherwise Find could return a
    // pointer to freed memory.
    for (CacheSlot& slot : cache_) {
        if (slot.object == object) slot = {};
    }
    objects_.erase(objects_.begin() + index);
    return true;
}

void TKelObjectManager::Clear() {
    objects_.clear();
    ClearCache();
    alongWeight_ = kDefaultAlongWeight;
    crossWeight_ = kDefaultCrossWeight;
}

bool TKelObjectManager::Swap(std::string_view a, std::string_view b) {
    TKelObjectDataCustom* first = Find(a);
    TKelObjectDataCustom* second = Find(b);
    if (!first || !second || first == second) return false;
    // The base SwapContents answers false, so kinds that do not override it cannot be swapped.
    if (first->KindCode() != second->KindCode()) return false;
    return first->SwapContents(*second);
}

TObjectCommandResult TKelObjectManager::Command(TKelScript& owner, TKelObjectDataCustom& object,
                                                const std::vector<std::string>& items,
                                                const std::string& line) {
    // Leading backslashes are dropped, then one "?" marks a query: \?size runs the query handler
    // with the word "size". No items gives an empty word for the command handler.
    std::string_view word = items.empty() ? std::string_view() : TrimScriptText(items[0]);
    while (!word.empty() && word[0] == '\\') word.remove_prefix(1);
    const bool query = !word.empty() && word[0] == '?';
    if (query) word.remove_prefix(1);
    const TObjectKind& kind = object.Kind();
    const TObjectHandler handler = query ? kind.query : kind.command;
    if (!handler) return TObjectCommandResult::UnknownCommand;
    return handler(TObjectCall{owner, object, CommandCode(word), items, line});
}

void TKelObjectManager::SetNavigationWeights(int32_t along, int32_t across) {
    // A zero or negative weight falls back to the default: 1 along and 10 across.
    alongWeight_ = along <= 0 ? kDefaultAlongWeight : along;
    crossWeight_ = across <= 0 ? kDefaultCrossWeight : across;
}

namespace {
bool InSet(const TKelObjectDataCustom& object, TClassSet classes) {
    const uint8_t c = object.DisplayClass();
    // Example: ClassSet({1, 3}) is 0b1010; class 3 gives (0b1010 >> 3) & 1 = 1, while class 2
    // gives 0.
    return c <= 15 && (classes >> c & 1) != 0;
}
}  // namespace

void TKelObjectManager::TimeMoveAll(uint32_t layerMask, int elapsedMs, TClassSet classes) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        TKelObjectDataCustom& object = *objects_[i];
        if (!InSet(object, classes)) continue;
        // Each object in the set receives the manager's current offset just before its TimeMove.
        object.SetOffset(offsetX_, offsetY_);
        object.TimeMove(elapsedMs, layerMask);
    }
}

void TKelObjectManager::DrawAll(TARGB8888CellDraw& cells, uint32_t layerMask, TClassSet classes,
                                bool includeUpper) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (InSet(*objects_[i], classes)) objects_[i]->Draw(cells, layerMask, includeUpper);
    }
}

void TKelObjectManager::MouseMoveAll(uint32_t layerMask, int x, int y, TClassSet classes) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (InSet(*objects_[i], classes)) objects_[i]->MouseMove(layerMask, x, y);
    }
}

void TKelObjectManager::MouseDownAll(uint32_t layerMask, int x, int y, TClassSet classes) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (InSet(*objects_[i], classes)) objects_[i]->MouseDown(layerMask, x, y);
    }
}

TKelObjectDataCustom* TKelObjectManager::HitTest(uint32_t layerMask, int x, int y,
                                                 TClassSet classes) {
    TKelObjectDataCustom* hit = nullptr;
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (InSet(*objects_[i], classes) && objects_[i]->HitClick(layerMask, x, y)) {
            hit = objects_[i].get();
        }
    }
    return hit;
}

std::pair<int, int> TKelObjectManager::NavigatePointer(int x, int y, uint32_t layerMask, int width,
                                                       int height, int dx, int dy) const {
    constexpr TClassSet kAnchorClasses = ClassSet({1, 2, 3, 7, 8});
    std::vector<std::pair<int64_t, int64_t>> anchors;
    for (const auto& object : objects_) {
        int ax = 0;
        int ay = 0;
        if (InSet(*object, kAnchorClasses) && object->NavigationAnchor(layerMask, ax, ay)) {
            anchors.emplace_back(ax, ay);
        }
    }
    // The axis of movement weighs with the along weight, the other with the cross weight.
    const int64_t wx = dx != 0 ? alongWeight_ : crossWeight_;
    const int64_t wy = dx != 0 ? crossWeight_ : alongWeight_;
    const int64_t px = x;
    const int64_t py = y;
    // Weighted Manhattan distance. From (100, 100) moving right, (160, 100) costs 60×1 = 60, while
    // (130, 110) costs 30×1 + 10×10 = 130, so the target on the line of movement wins.
    auto distance = [&](const std::pair<int64_t, int64_t>& a) {
        return (a.first > px ? a.first - px : px - a.first) * wx +
               (a.second > py ? a.second - py : py - a.second) * wy;
    };

    auto offScreen = [&](const std::pair<int64_t, int64_t>& a) {
        return a.first < 0 || a.second < 0 || a.first > width || a.second > height;
    };

    // In the directional pass, only anchors whose weighted distance is below 65536 can be chosen.
    constexpr int64_t kFarthest = 65536;
    const std::pair<int64_t, int64_t>* best = nullptr;
    int64_t bestDistance = kFarthest;
    for (const auto& a : anchors) {
        if (offScreen(a)) continue;
        const int64_t ex = a.first - px;
        const int64_t ey = a.second - py;
        // An anchor within 3 pixels on both axes is where the pointer already is, so it is
        // skipped.
        if (ex >= -3 && ex <= 3 && ey >= -3 && ey <= 3) continue;
        const int64_t u = ex * dx;
        const int64_t v = ey * dy;
        // u and v project the offsets onto the direction; both must be non-negative and their sum
        // must exceed 3. Moving right (1, 0), an anchor at ex 2, ey 50 gives u 2, v 0 and is
        // skipped; any ey passes when dy is 0.
        if (u < 0 || v < 0 || u + v <= 3) continue;
        const int64_t d = distance(a);
        if (d < bestDistance) {
            bestDistance = d;
            best = &a;
        }
    }
    if (!best) {
        // Nothing that way: the nearest anchor of all, unless the pointer is already close to it.
        // An anchor off the screen is never a target: the pointer could not show there.
        bestDistance = INT64_MAX;
        for (const auto& a : anchors) {
            if (offScreen(a)) continue;
            const int64_t d = distance(a);
            if (d < bestDistance) {
                bestDistance = d;
                best = &a;
            }
        }
        // The pointer stays when no anchor is on screen or the nearest is under 50 weighted units
        // away.
        if (!best || bestDistance < 50) return {x, y};
    }
    return {static_cast<int>(best->first), static_cast<int>(best->second)};
}

// Storing and restoring reach every object, whatever its display class.
void TKelObjectManager::StoreAll() {
    for (size_t i = 0; i < objects_.size(); ++i) objects_[i]->StoreState();
}

void TKelObjectManager::RestoreAll() {
    for (size_t i = 0; i < objects_.size(); ++i) objects_[i]->RestoreState();
}

// The callbacks capture this and the owner by pointer, so they may only run while both exist.
TObjectArrayCallbacks TKelObjectManager::Callbacks(TKelScript& owner) {
    TObjectArrayCallbacks cb;
    TKelScript* script = &owner;
    cb.create = [this, script](const std::string& kind, const std::string& name) {
        // An unknown kind makes Build return null and a taken name makes Add refuse; both are
        // reported as false.
        return Add(Build(kind, name, *script));
    };
    cb.release = [this](const std::string& name) { return Delete(name); };
    cb.save = [this](const std::string& name, TMemoryStream& stream) {
        if (TKelObjectDataCustom* object = Find(name)) object->SaveToStream(stream);
    };
    // A loaded table brings its objects back; an object that still exists is kept as it is.
    cb.load = [this, script](const std::string& kind, const std::string& name,
                             TMemoryStream& stream) {
        // The record is read from the stream before Add can refuse a duplicate, so a refused
        // object still consumes its bytes; an object that fails to load is dropped.
        std::unique_ptr<TKelObjectDataCustom> object = Build(kind, name, *script);
        if (!object || !object->LoadFromStream(stream)) return;
        Add(std::move(object));
    };
    return cb;
}

}  // namespace suzuri
