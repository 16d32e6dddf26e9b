/*
 * Indexes a settings text once by lower-cased key, so each lookup ignores ASCII case and costs one
 * hash probe. Values are turned into 32-bit integers under the "$" wrap rule.
 */
#include "config/SettingsIndex.h"

#include <cstdio>
#include <limits>
#include <optional>

#include "base/KeyValue.h"
#include "base/Sjis.h"

namespace suzuri {

namespace {

std::optional<int32_t> ToInt32(std::string_view text) {
    std::optional<int64_t> v = ParseSettingInt(text);
    if (!v) return std::nullopt;
    // A "$" value up to 0xFFFFFFFF is reinterpreted as signed, so "$80000000" gives -2147483648. A
    // negative parse result becomes huge in the unsigned check and is rejected.
    if (text[0] == '$') {
        if (static_cast<uint64_t>(*v) > 0xFFFFFFFFu) return std::nullopt;
        return static_cast<int32_t>(static_cast<uint32_t>(*v));
    }
    if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*v);
}

}  // namespace

TSettingsIndex::TSettingsIndex(std::string_view text) {
    const TKeyValueText lines(text);
    for (const std::string& line : lines.Lines()) {
        std::optional<std::string_view> key = LineKey(line);
        // The value starts one character past the key, which skips the separator.
        if (key) values_.emplace(LowerAscii(*key), line.substr(key->size() + 1));
    }
}

std::string TSettingsIndex::Get(std::string_view key) const {
    auto it = values_.find(LowerAscii(key));
    return it == values_.end() ? std::string() : it->second;
}

int32_t TSettingsIndex::Int(std::string_view key, int32_t fallback) const {
    return ToInt32(Get(key)).value_or(fallback);
}

std::string IndexedKey(const char* pattern, int i) {
    char buf[64];
    // snprintf cuts a longer result to 63 characters and always terminates the buffer.
    std::snprintf(buf, sizeof buf, pattern, i);
    return buf;
}

std::string IndexedKey(const char* pattern, int i, int j) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, i, j);
    return buf;
}

}  // namespace suzuri
