/*
 * Implements a list of unique texts compared without ASCII case, and the path table built on it.
 * AddDirectory gives a prefix its trailing backslash before the list's Add rejects a duplicate;
 * Resolve tries the name as given and then each prefix in order through the installed existence
 * test, and LoadFile hands the resolved name to the game file loader. Saving writes the prefix
 * count, the prefixes and the lock byte; loading builds a separate list first.
 */
#include "script/KelPathLib.h"

#include "base/Error.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "storage/GameFiles.h"

namespace suzuri {
namespace {

// True when the last character (not merely the last byte) is a backslash: the trail byte of a
// two-byte character such as 表 may be 0x5C.
bool EndsWithBackslash(std::string_view s) {
    size_t last = std::string_view::npos;
    // last ends as the start of the final character; for "表" whose trail byte is 0x5C, last is 0
    // and s[0] is no backslash, so the test is false.
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) last = i;
    return last != std::string_view::npos && last + 1 == s.size() && s[last] == '\\';
}

// The largest length a 16-bit length field can hold.
constexpr size_t kMaxPrefixBytes = 0xFFFF;

}  // namespace

bool TKelStringList::Add(std::string_view text) {
    if (IndexOf(text) >= 0) return false;
    items_.emplace_back(text);
    return true;
}

bool TKelStringList::Remove(std::string_view text) {
    int i = IndexOf(text);
    if (i < 0) return false;
    items_.erase(items_.begin() + i);
    return true;
}

int TKelStringList::IndexOf(std::string_view text) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (SameText(items_[i], text)) return static_cast<int>(i);
    }
    return -1;
}

bool TKelPath::AddDirectory(std::string_view directory) {
    std::string prefix(directory);
    // An empty directory stays an empty prefix, which makes Resolve try the bare name once more.
    if (!prefix.empty() && !EndsWithBackslash(prefix)) prefix += '\\';
    if (prefix.size() > kMaxPrefixBytes) return false;
    return Add(prefix);
}

void TKelPath::Clear() {
    TKelStringList::Clear();
    lock_ = 0;
}

void TKelPath::UseGameFiles() {
    // An empty answer from ResolveGamePath counts as a missing file.
    exists_ = [](const std::string& name) { return !ResolveGamePath(name).empty(); };
}

std::string TKelPath::Resolve(std::string_view name, bool forLoading) const {
    if (!exists_ || name.empty()) return {};
    std::string answer;
    std::string candidate(name);
    // The name as given is tried first, so it wins over any prefixed name.
    if (exists_(candidate)) {
        answer = std::move(candidate);
    } else {
        // Prefixes are tried in table order; the first one that exists wins.
        for (const std::string& prefix : items_) {
            candidate = prefix + std::string(name);
            if (exists_(candidate)) {
                answer = std::move(candidate);
                break;
            }
        }
    }
    // Only a found name asked for loading is offered to the notification.
    if (!answer.empty() && forLoading && notify_) notify_(answer);
    return answer;
}

std::unique_ptr<TMemoryStream> TKelPath::LoadFile(std::string_view name) const {
    std::string resolved = Resolve(name, true);
    if (resolved.empty()) return nullptr;
    return LoadGameFile(resolved);
}

void TKelPath::SaveToStream(TMemoryStream& stream) const {
    stream.WriteI32(static_cast<int32_t>(items_.size()));
    for (const std::string& prefix : items_) stream.WriteString16(prefix);
    stream.WriteU8(lock_);
}

void TKelPath::LoadFromStream(TMemoryStream& stream) {
    int32_t count = stream.ReadI32();
    // Each prefix takes at least its two length bytes, so a count beyond that is damage.
    if (count < 0 || static_cast<size_t>(count) > stream.Remaining() / 2) {
        throw EReadError(SysText(u8"パステーブルのデータが壊れています"));
    }
    TKelStringList loaded;
    // Add drops duplicate prefixes in the saved data.
    for (int32_t i = 0; i < count; ++i) loaded.Add(stream.ReadString16());
    uint8_t lock = stream.ReadU8();
    // Both members are set only after every read, so a failing read leaves the table and lock as
    // they were.
    items_ = loaded.Items();
    lock_ = lock;
}

}  // namespace suzuri
