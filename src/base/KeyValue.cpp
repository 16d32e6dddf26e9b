/*
 * Splits key=value text into raw lines and edits them by key. Keys are found by a scan that
 * ignores ASCII case, and the first match wins; ToText joins the lines back with CR LF. The file
 * also holds the parsers for setting values: signed decimal or "$" hexadecimal integers, and a
 * list splitter that respects CP932 two-byte characters, double quotes and brackets. The layout
 * splitter runs that splitter on lower-cased text.
 */
#include "base/KeyValue.h"

#include "base/Sjis.h"

namespace suzuri {

void TKeyValueText::Parse(std::string_view text) {
    lines_.clear();
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines_.emplace_back(text.substr(start, i - start));
            // A CR LF pair counts as one break, so "a\r\n\r\n" yields "a" and one empty line; a
            // lone CR or LF also ends a line.
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            // CR and LF are never trail bytes, so a plain scan is safe.
            ++i;
        }
    }
    // Text after the last break becomes a final line, so a text ending in a break gets no empty
    // line after it.
    if (start < text.size()) lines_.emplace_back(text.substr(start));
}

std::optional<std::string_view> LineKey(std::string_view line) {
    // "=" (0x3D) is never a trail byte.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return line.substr(0, eq);
}

long TKeyValueText::Find(std::string_view key) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        auto k = LineKey(lines_[i]);
        if (k && SameText(*k, key)) return static_cast<long>(i);
    }
    return -1;
}

std::string TKeyValueText::Get(std::string_view key) const {
    long i = Find(key);
    if (i < 0) return {};
    const std::string& line = lines_[static_cast<size_t>(i)];
    // This finds the same first "=" as LineKey, so the value is everything after it: "k=a=b" gives
    // "a=b".
    return line.substr(line.find('=') + 1);
}

void TKeyValueText::Set(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    // The key is written as passed, so setting an existing key also replaces its spelling in that
    // line.
    line.append(key).append("=").append(value);
    long i = Find(key);
    if (i < 0) {
        lines_.push_back(std::move(line));
    } else {
        lines_[static_cast<size_t>(i)] = std::move(line);
    }
}

void TKeyValueText::Remove(std::string_view key) {
    std::erase_if(lines_, [&](const std::string& line) {
        auto k = LineKey(line);
        return k && SameText(*k, key);
    });
}

std::string TKeyValueText::ToText() const {
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i) out += "\r\n";
        out += lines_[i];
    }
    return out;
}

std::optional<int64_t> ParseSettingInt(std::string_view text) {
    if (text.empty()) return std::nullopt;
    size_t i = 0;
    if (text[0] == '$') {
        // At most 16 hex digits fit 64 bits, and a bare "$" is malformed. Sixteen digits can set
        // the top bit, so "$FFFFFFFFFFFFFFFF" comes back as -1.
        if (text.size() == 1 || text.size() > 17) return std::nullopt;
        uint64_t v = 0;
        for (i = 1; i < text.size(); ++i) {
            char c = text[i];
            int d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            } else {
                return std::nullopt;
            }
            v = (v << 4) | static_cast<uint64_t>(d);
        }
        return static_cast<int64_t>(v);
    }
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    uint64_t v = 0;
    // A negative value may reach 2^63, one more than a positive one, so "-9223372036854775808"
    // parses while "9223372036854775808" does not.
    const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        // The check comes before multiplying, so v * 10 + d never exceeds the limit. With the
        // positive limit and v = 922337203685477580, a last digit 8 fails because (limit - 8) / 10
        // is 922337203685477579.
        if (v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    // Negating in unsigned arithmetic keeps 2^63 representable, and its conversion to int64_t is
    // INT64_MIN.
    if (negative) return static_cast<int64_t>(0 - v);
    return static_cast<int64_t>(v);
}

std::vector<std::string> SplitList(std::string_view text, std::string_view separator,
                                   SplitOptions options) {
    std::vector<std::string> items;
    if (text.empty()) return items;
    std::string current;
    bool inQuote = false;
    int depth = 0;
    bool any = false;  // something (even an empty item) has been started
    size_t i = 0;
    while (i < text.size()) {
        size_t n = CharLength(text, i);
        char c = text[i];
        if (n == 1 && !inQuote) {
            if (options.stopAtComment && c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
                break;
            }
            if (options.splitAtLineBreak && c == '\r' && i + 1 < text.size() &&
                text[i + 1] == '\n') {
                items.push_back(std::move(current));
                current.clear();
                any = false;
                i += 2;
                continue;
            }
            if (options.dropBlanks && (c == ' ' || c == '\t')) {
                ++i;
                continue;
            }
        }
        if (!inQuote && depth == 0 && !separator.empty() &&
            text.compare(i, separator.size(), separator) == 0 && n <= separator.size()) {
            items.push_back(std::move(current));
            current.clear();
            any = true;  // a separator at the end leaves a final empty item
            i += separator.size();
            continue;
        }
        if (n == 1) {
            if (c == '"') {
                inQuote = !inQuote;
            } else if (!inQuote) {
                if (c == '(' || c == '[' || c == '{') {
                    ++depth;
                } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
                    --depth;
                }
            }
        }
        current.append(text.substr(i, n));
        any = true;
        i += n;
    }
    // When no item was begun, as in text that is only blanks or starts with "//", the result is
    // empty.
    if (any || !current.empty()) items.push_back(std::move(current));
    return items;
}

std::vector<std::string> SplitLayoutValue(std::string_view value, size_t minItems) {
    std::vector<std::string> items = SplitValueList(LowerAscii(value));
    // For example, "1,2" with the default eight gives "1", "2" and six empty items; a longer list
    // is kept whole.
    if (items.size() < minItems) items.resize(minItems);
    return items;
}

}  // namespace suzuri
