/*
 * Builds the loop table from a stream's comments. The value of the first COMMENT entry is split at
 * CRLF. Each line starting *looptime (times in seconds) or *loopsample (times in samples, divided
 * by the sample rate) sets the entry at its index with a target, a trigger and a count. Unusable
 * lines are skipped, and a later line for the same index replaces an earlier one.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "base/KeyValue.h"
#include "base/Sjis.h"
#include "sound/OggData.h"

namespace suzuri {

namespace {

// A decimal number filling the whole text, finite; otherwise the default.
double ParseNumber(std::string_view text, double otherwise) {
    if (text.empty()) return otherwise;
    // from_chars takes no leading plus sign, so one is dropped here.
    if (text.front() == '+') text.remove_prefix(1);
    double v = 0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
        return otherwise;
    }
    return v;
}

int64_t ParseInteger(std::string_view text, int64_t otherwise) {
    if (text.empty()) return otherwise;
    if (text.front() == '+') text.remove_prefix(1);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return otherwise;
    return v;
}

}  // namespace

TLoopTable ParseLoopComments(const std::vector<std::string>& comments, int sampleRate) {
    TLoopTable table{};
    std::string value;
    bool found = false;
    for (const std::string& line : comments) {
        auto key = LineKey(line);
        if (key && SameText(*key, "COMMENT")) {
            value = line.substr(key->size() + 1);
            found = true;
            break;
        }
    }
    if (!found) return table;
    size_t begin = 0;
    // Using <= lets a last empty line be split too; stepping past the CRLF ends the loop after the
    // last line.
    while (begin <= value.size()) {
        size_t end = value.find("\r\n", begin);
        if (end == std::string::npos) end = value.size();
        const std::vector<std::string> items =
            SplitLayoutValue(std::string_view(value).substr(begin, end - begin), 5);
        begin = end + 2;
        const bool inSeconds = items[0] == "*looptime";
        if (!inSeconds && items[0] != "*loopsample") continue;
        if (!inSeconds && sampleRate <= 0) continue;
        // An unreadable index becomes entry 0; indices outside 0 … kLoopEntries − 1 are skipped
        // below.
        const int64_t n = ParseInteger(items[1], 0);
        if (n < 0 || n >= kLoopEntries) continue;
        double target = ParseNumber(items[2], 0);
        double trigger = ParseNumber(items[3], 0);
        if (!inSeconds) {
            // Example: a *loopsample target of 88 200 at 44 100 Hz becomes 2.0 s.
            target /= sampleRate;
            trigger /= sampleRate;
        }
        // Far beyond any stream's length, and inside what a float holds.
        target = std::clamp(target, -1e9, 1e9);
        trigger = std::clamp(trigger, -1e9, 1e9);
        // A missing or unreadable count gives -1, which DecodeLocked treats as jumping without
        // limit.
        const int64_t count = ParseInteger(items[4], -1);
        TLoopEntry& e = table[static_cast<size_t>(n)];
        e.target = static_cast<float>(target);
        e.trigger = static_cast<float>(trigger);
        // Counts beyond 32 bits mean "very many"; below −1 they never jump.
        e.count = static_cast<int32_t>(std::clamp<int64_t>(count, INT32_MIN, INT32_MAX));
    }
    return table;
}

}  // namespace suzuri
