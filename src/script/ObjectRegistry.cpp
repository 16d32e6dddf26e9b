/*
 * Tracks which named objects exist and what built-in kind each has. Names and kinds are both
 * stored lower-cased, so every lookup lowers its key first and matches regardless of case. Add and
 * Delete back the create and release callbacks that Callbacks hands to owning object arrays. Swap
 * only answers whether two entries may exchange contents and changes nothing. Command finds the
 * object's kind and passes the command to that kind's handler; only math and tcp have one here.
 */
#include "script/ObjectRegistry.h"

#include <algorithm>
#include <iterator>

#include "base/Sjis.h"
#include "script/KelMath.h"

namespace suzuri {

namespace {

// Every entry is lower-case because KnownKind compares each one with the lowered kind. A kind
// missing from this list cannot be added at all.
constexpr std::string_view kKinds[] = {
    "sys",  "dat",  "sdat", "snd",  "dsnd", "img",  "msg",  "btn",  "bar",  "eff",  "scsr",
    "csr",  "log",  "cam",  "rep",  "path", "show", "simg", "sbtn", "file", "tcp",  "dlg",
    "slog", "flog", "math", "list", "cfg",  "misc", "inp",  "skey", "clip", "dlgs", "ext",
};

// Adapts MathCommand to the Handler signature; the object name and the raw line are not passed on.
TObjectCommandResult MathHandler(TKelScript& owner, const std::string&,
                                 const std::vector<std::string>& items, const std::string&) {
    return MathCommand(owner, items);
}

// The network object takes every command and does nothing.
TObjectCommandResult AcceptAll(TKelScript&, const std::string&, const std::vector<std::string>&,
                               const std::string&) {
    return TObjectCommandResult::Handled;
}

// Kinds whose objects own something that can change hands: a channel, a layer or a holder.
constexpr std::string_view kSwappableKinds[] = {
    "snd", "dsnd", "img", "msg", "btn", "simg", "sbtn", "file", "list", "bar",
};

// Compared against the stored, lower-cased kind. Any other kind gets nullptr, which Command
// reports as UnknownObject.
TObjectRegistry::Handler HandlerFor(std::string_view kind) {
    if (kind == "math") return &MathHandler;
    if (kind == "tcp") return &AcceptAll;
    return nullptr;
}

}  // namespace

bool TObjectRegistry::KnownKind(std::string_view kind) {
    std::string lower = LowerAscii(kind);
    return std::find(std::begin(kKinds), std::end(kKinds), lower) != std::end(kKinds);
}

bool TObjectRegistry::Add(std::string_view kind, std::string_view name) {
    if (name.empty() || !KnownKind(kind)) return false;
    // emplace leaves an existing entry alone. So adding "Img1" while "img1" exists returns false
    // and keeps the old kind.
    return objects_.emplace(LowerAscii(name), LowerAscii(kind)).second;
}

bool TObjectRegistry::Delete(std::string_view name) {
    return objects_.erase(LowerAscii(name)) != 0;
}

bool TObjectRegistry::Swap(std::string_view a, std::string_view b) const {
    std::string lowerA = LowerAscii(a), lowerB = LowerAscii(b);
    // One object named twice, in any mix of case, cannot swap with itself.
    if (lowerA == lowerB) return false;
    auto first = objects_.find(lowerA);
    auto second = objects_.find(lowerB);
    if (first == objects_.end() || second == objects_.end()) return false;
    if (first->second != second->second) return false;
    return std::find(std::begin(kSwappableKinds), std::end(kSwappableKinds), first->second) !=
           std::end(kSwappableKinds);
}

std::optional<std::string> TObjectRegistry::KindOf(std::string_view name) const {
    auto it = objects_.find(LowerAscii(name));
    if (it == objects_.end()) return std::nullopt;
    return it->second;
}

TObjectArrayCallbacks TObjectRegistry::Callbacks() {
    TObjectArrayCallbacks cb;
    cb.create = [this](const std::string& kind, const std::string& name) {
        return Add(kind, name);
    };
    cb.release = [this](const std::string& name) { return Delete(name); };
    // A loaded table brings its objects back; an object that still exists is kept as it is.
    cb.load = [this](const std::string& kind, const std::string& name, TMemoryStream&) {
        Add(kind, name);
    };
    return cb;
}

TObjectCommandResult TObjectRegistry::Command(TKelScript& owner, const std::string& name,
                                              const std::vector<std::string>& items,
                                              const std::string& line) const {
    // The lookup uses the lowered name, but the handler receives the name as the caller wrote it.
    auto it = objects_.find(LowerAscii(name));
    if (it == objects_.end()) return TObjectCommandResult::UnknownObject;
    Handler handler = HandlerFor(it->second);
    if (!handler) return TObjectCommandResult::UnknownObject;
    return handler(owner, name, items, line);
}

}  // namespace suzuri
