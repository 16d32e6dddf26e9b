/*
 * Wraps iconv to convert text between CP932, UTF-8 and UTF-32, either strictly or leniently with
 * '?' for bytes that cannot be converted. The public functions all go through one converter
 * routine that opens a fresh iconv descriptor per call. SysText adds a process-wide cache guarded
 * by a mutex.
 */
#include "base/TextConv.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

namespace suzuri {
namespace {

// Converts in one direction; with lenient set, a byte that cannot be converted is replaced by '?'
// and skipped, otherwise the conversion fails.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view in,
                                   bool lenient) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // Twice the input plus some slack is a first guess. On E2BIG the buffer doubles and the loop
    // resumes where iconv stopped, since iconv advances src and srcLeft.
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t done = 0;
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = out.data() + done;
        size_t dstLeft = out.size() - done;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        done = out.size() - dstLeft;
        if (r != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (lenient) {  // EILSEQ or EINVAL: an unconvertible or incomplete sequence
            // Only the offending input byte is replaced, and conversion retries from the next
            // byte.
            if (out.size() - done < 1) out.resize(out.size() * 2);
            out[done++] = '?';
            ++src;
            --srcLeft;
        } else {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(done);
    return out;
}

}  // namespace

std::optional<std::string> TryCp932ToUtf8(std::string_view cp932) {
    return Convert("UTF-8", "CP932", cp932, false);
}

std::optional<std::string> TryUtf8ToCp932(std::string_view utf8) {
    return Convert("CP932", "UTF-8", utf8, false);
}

std::string Cp932ToUtf8(std::string_view cp932) {
    // When iconv_open fails, the input is returned unchanged rather than as an empty text.
    return Convert("UTF-8", "CP932", cp932, true).value_or(std::string(cp932));
}

std::string Utf8ToCp932(std::string_view utf8) {
    return Convert("CP932", "UTF-8", utf8, true).value_or(std::string(utf8));
}

std::u32string Cp932ToCodePoints(std::string_view cp932) {
    const std::string utf8 = Cp932ToUtf8(cp932);
    std::u32string out;
    const std::optional<std::string> converted = Convert("UTF-32LE", "UTF-8", utf8, false);
    if (!converted) {
        // Only when iconv itself is missing: ASCII stays, anything else is unknown.
        for (char c : utf8) out.push_back(static_cast<uint8_t>(c) < 0x80 ? c : U'?');
        return out;
    }
    const std::string& bytes = *converted;
    out.reserve(bytes.size() / 4);
    // Each code point is four little-endian bytes, assembled here without depending on the host
    // byte order.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        out.push_back(static_cast<char32_t>(static_cast<uint8_t>(bytes[i])) |
                      static_cast<char32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                      static_cast<char32_t>(static_cast<uint8_t>(bytes[i + 2])) << 16 |
                      static_cast<char32_t>(static_cast<uint8_t>(bytes[i + 3])) << 24);
    }
    return out;
}

const std::string& SysText(std::string_view utf8) {
    static std::mutex mutex;
    static std::map<std::string, std::string, std::less<>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(utf8);
    // Entries are never removed, and std::map keeps element references valid across insertions, so
    // the returned reference lasts for the process; the lock serialises lookup and insertion.
    if (it == cache.end()) it = cache.emplace(std::string(utf8), Utf8ToCp932(utf8)).first;
    return it->second;
}

}  // namespace suzuri
