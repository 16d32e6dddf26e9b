// Object plug-ins: kinds implemented in shared libraries that the game settings name
// (`DLLObject[n]`, include/suzuri/plugin.h). The registry belongs to one game system, which
// hands it to its interpreters as their kind source; objects of a plug-in kind hold their
// library's record, so the registry must outlive every interpreter it was handed to.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "script/ObjectManager.h"

struct SuzuriPluginArgs;

namespace suzuri {

class DynamicLibrary;

// One loaded library with its seven entry points.
class TScriptObjectDLL {
  public:
    using Void = void (*)();
    using Create = int32_t (*)();
    using Destroy = void (*)(int32_t);
    using Init = int32_t (*)(int32_t);
    using Op = int32_t (*)(int32_t, const char*, SuzuriPluginArgs*);

    // Loads the library at `hostPath`, finds its entries and calls _DLLInitialize. Throws EError
    // with the game's texts when it cannot be loaded (`shownPath` in the text) or lacks an entry.
    TScriptObjectDLL(const std::string& hostPath, const std::string& shownPath,
                     std::string kindName);
    // Calls _DLLFinalize and unloads the library.
    ~TScriptObjectDLL();
    TScriptObjectDLL(const TScriptObjectDLL&) = delete;
    TScriptObjectDLL& operator=(const TScriptObjectDLL&) = delete;

    const std::string& FileName() const { return fileName_; }
    // The name shown in the object's state text: the kind name it was registered under.
    const std::string& Name() const { return name_; }
    const TObjectKind& Kind() const { return kind_; }

    Create objectCreate = nullptr;
    Destroy objectDestroy = nullptr;
    Init objectInit = nullptr;
    Op objectOp = nullptr;

  private:
    std::unique_ptr<DynamicLibrary> library_;
    std::string fileName_;
    std::string name_;  // lower case; the kind row's name points into it
    Void finalize_ = nullptr;
    TObjectKind kind_;
};

// The registry: the libraries in slot order with their lower-cased kind names.
class TKelDLLCustomObject : public TObjectKindSource {
  public:
    static constexpr int kSlots = 16;

    TKelDLLCustomObject() = default;
    ~TKelDLLCustomObject() override { Release(); }
    TKelDLLCustomObject(const TKelDLLCustomObject&) = delete;
    TKelDLLCustomObject& operator=(const TKelDLLCustomObject&) = delete;

    // Loads slot by slot: a slot without a library file, or whose file does not exist in the
    // game folder, is skipped. Throws EError (the libraries loaded so far stay) when a path
    // leaves the game folder, a library cannot be loaded or lacks an entry.
    void Load(const std::array<std::string, kSlots>& files,
              const std::array<std::string, kSlots>& kinds);
    // Finalizes and unloads the libraries from the front. No object of theirs may be left.
    void Release();
    size_t Count() const { return libraries_.size(); }
    const TScriptObjectDLL& At(size_t i) const { return *libraries_[i]; }

    // The last library registered under the name.
    const TObjectKind* FindKind(std::string_view lowerName) const override;

  private:
    std::deque<std::unique_ptr<TScriptObjectDLL>> libraries_;
};

}  // namespace suzuri
