// The interpreter's objects by name: which object of which kind exists, and the command handler
// of each kind. Owning object arrays create and release their objects here; a scope command is
// dispatched to the handler of the object's kind. Kinds without a handler of their own yet are
// passed on to the host.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/KelValueLib.h"
#include "script/ScriptHost.h"

namespace suzuri {

class TKelScript;

class TObjectRegistry {
  public:
    using Handler = TObjectCommandResult (*)(TKelScript& owner, const std::string& name,
                                             const std::vector<std::string>& items,
                                             const std::string& line);

    // Whether objects of this kind can be created (built-in kind names, ignoring case).
    static bool KnownKind(std::string_view kind);

    // False for an unknown kind or when an object of that name (ignoring case) exists.
    bool Add(std::string_view kind, std::string_view name);
    // False when there is no object of that name.
    bool Delete(std::string_view name);
    // Whether two objects may exchange their contents: both exist, they are different objects,
    // they are of one kind, and that kind has contents to exchange (sound channels, layers and
    // holders). Names stay with their objects, so the registry itself keeps its entries; the
    // contents are moved by the host.
    bool Swap(std::string_view a, std::string_view b) const;
    // The lower-cased kind of the named object.
    std::optional<std::string> KindOf(std::string_view name) const;
    size_t Count() const { return objects_.size(); }
    void Clear() { objects_.clear(); }

    // What the variable tables call when owning object arrays grow, shrink or load.
    TObjectArrayCallbacks Callbacks();

    // Runs the command on the named object: UnknownObject when there is no such object or its
    // kind has no handler here.
    TObjectCommandResult Command(TKelScript& owner, const std::string& name,
                                 const std::vector<std::string>& items,
                                 const std::string& line) const;

  private:
    std::unordered_map<std::string, std::string> objects_;  // lower-cased name -> kind
};

}  // namespace suzuri
