// The path table: an ordered list of directory prefixes through which every file name that a
// script gives is resolved before it is read. Scripts maintain it with the "path" object; each
// interpreter owns one, clears it on reset and saves it with the game state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"

namespace suzuri {

// An ordered list of texts without duplicates; texts are compared without regard to ASCII case.
class TKelStringList {
  public:
    // Appends the text unless an equal one is already there; false when it was.
    bool Add(std::string_view text);
    // Removes the first entry equal to the text; false when there was none.
    bool Remove(std::string_view text);
    // Index of the first entry equal to the text, or -1.
    int IndexOf(std::string_view text) const;
    void Clear() { items_.clear(); }

    size_t Count() const { return items_.size(); }
    const std::string& operator[](size_t i) const { return items_[i]; }
    const std::vector<std::string>& Items() const { return items_; }

  protected:
    std::vector<std::string> items_;
};

class TKelPath : public TKelStringList {
  public:
    // Tells whether a game file exists (the game file access's test).
    using ExistsHook = std::function<bool(const std::string& name)>;
    // Offered every name resolved for loading (the file log counts them).
    using LoadNotify = std::function<void(const std::string& name)>;

    // Adds a directory prefix: a non-empty directory that does not end in "\" gets one. False when
    // an equal prefix (ignoring case) was already there, or when the prefix would be too long to
    // save (more than 65 535 bytes); the table is then unchanged.
    bool AddDirectory(std::string_view directory);
    // Removes the first prefix equal to the directory as written (no "\" is appended).
    bool RemoveDirectory(std::string_view directory) { return Remove(directory); }
    // Empties the table and clears the lock switch.
    void Clear();

    // The lock switch is kept, saved and answered; it changes no resolution.
    uint8_t Lock() const { return lock_; }
    void SetLock(uint8_t lock) { lock_ = lock; }

    void SetExistsHook(ExistsHook hook) { exists_ = std::move(hook); }
    void SetLoadNotify(LoadNotify notify) { notify_ = std::move(notify); }
    // Installs the game file access (ResolveGamePath) as the existence test.
    void UseGameFiles();

    // The name itself when it exists, else the first prefix + name that exists, else "" (also
    // when no existence test is installed). A non-empty answer for loading is offered to the load
    // notification.
    std::string Resolve(std::string_view name, bool forLoading) const;
    // Resolves the name for loading and reads the file through the game file access; null when
    // it cannot be found. A damaged pack entry raises EError.
    std::unique_ptr<TMemoryStream> LoadFile(std::string_view name) const;

    // Save form: prefix count (signed 32-bit), each prefix as a length-prefixed string, the lock
    // switch as one byte.
    void SaveToStream(TMemoryStream& stream) const;
    // Reads everything first; damaged data raises EReadError and leaves the table untouched.
    void LoadFromStream(TMemoryStream& stream);

  private:
    uint8_t lock_ = 0;
    ExistsHook exists_;
    LoadNotify notify_;
};

}  // namespace suzuri
