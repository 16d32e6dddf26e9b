/*
 * Runs Perl-style m//, s/// and tr/// expressions over CP932 text using PCRE2. Each expression
 * string is parsed into pattern, replacement and flags, then compiled once: the pattern is
 * converted to UTF-8, the replacement is cut into pieces and tr lists are expanded into a table.
 * The result is cached by the exact expression text in a 64-entry most-recently-used list that all
 * callers share under a mutex. At match time the subject is converted to UTF-8 along with a map
 * from each UTF-8 offset back to its CP932 offset, so every piece of output is sliced from the
 * original text. RegExpMatch, RegExpSubstitute and RegExpSplit report problems as message strings
 * with the expression appended.
 */
#include "script/RegExpLib.h"

// Must be defined before pcre2.h is included; 8 selects the 8-bit (UTF-8) variants behind the
// unsuffixed pcre2_* names used below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/Sjis.h"
#include "base/TextConv.h"

namespace suzuri {
namespace {

// ---------------------------------------------------------------------------------------------
// CP932 <-> code points
//
// Every character of a CP932 text (as the engine's scanners cut it: a lead byte takes the next byte
// with it) becomes one code point. Characters that iconv cannot map - stray bytes, lone lead bytes,
// unassigned pairs - get a private-use code point derived from their bytes, so any byte string
// converts and nothing is ever lost. Results are always cut from the original CP932 bytes, never
// converted back, so duplicate encodings of one character survive untouched.
//
// PCRE2 folds every Unicode letter when ignoring case; the engine folds ASCII letters only. Under
// the i flag, letters outside ASCII that Unicode gives a case (full-width Latin, Greek, Cyrillic,
// Roman numerals) therefore get private-use code points in both pattern and text, where PCRE2 sees
// no case. Without i they keep their real code points, so ranges and \p{...} work as usual.

constexpr uint32_t kPrivateBase = 0xF0000;
// Stored in cp932At for every UTF-8 byte that continues a character; any other entry is a real
// CP932 offset.
constexpr uint32_t kNoBoundary = UINT32_MAX;

// Accepts 0x40-0x7E and 0x80-0xFC, skipping 0x7F. Shared by the table build and IsCharCode, so
// both agree on which pairs are characters.
bool IsTrailByte(unsigned b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// A code point in these blocks is moved to private use only when asciiCaseOnly is set (see
// CodePointOf).
bool HasUnicodeCase(uint32_t cp) {
    return (cp >= 0x391 && cp <= 0x3C9) || (cp >= 0x400 && cp <= 0x45F) ||
           (cp >= 0x2160 && cp <= 0x217F) || (cp >= 0xFF21 && cp <= 0xFF3A) ||
           (cp >= 0xFF41 && cp <= 0xFF5A);
}

// Decodes well-formed UTF-8 (as produced by iconv) into code points.
std::vector<uint32_t> DecodeUtf8(std::string_view s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The length comes from the lead byte alone: below 0x80 one, below 0xE0 two, below 0xF0
        // three, else four. A cut-off final sequence is dropped, which shortens the result so
        // MapRun's count check fails.
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (i + n > s.size()) break;
        uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        // Example: E3 81 82 gives 0x03, then 0xC1, then 0x3042.
        for (size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Maps codes[lo, hi) through iconv, halving a run that holds an unmappable pair.
void MapRun(const std::vector<uint16_t>& codes, size_t lo, size_t hi,
            std::vector<uint32_t>& table) {
    // Converting a whole row at once fails if any pair in it is unmappable. Halving isolates the
    // bad pair so its neighbours still get entries. A 188-code row with one bad pair takes about
    // eight levels of splitting.
    std::string bytes;
    for (size_t i = lo; i < hi; ++i) {
        bytes.push_back(static_cast<char>(codes[i] >> 8));
        bytes.push_back(static_cast<char>(codes[i] & 0xFF));
    }
    if (auto utf8 = TryCp932ToUtf8(bytes)) {
        std::vector<uint32_t> cps = DecodeUtf8(*utf8);
        // Codes are paired with code points by position, which is possible only when iconv
        // produced exactly one code point per code.
        if (cps.size() == hi - lo) {
            for (size_t i = lo; i < hi; ++i) table[codes[i]] = cps[i - lo];
            return;
        }
    }
    // A single code that still fails stays 0, which CodePointOf turns into a private-use code
    // point.
    if (hi - lo < 2) return;
    size_t mid = lo + (hi - lo) / 2;
    MapRun(codes, lo, mid, table);
    MapRun(codes, mid, hi, table);
}

// Code point of every two-byte CP932 code (0 = none), built once.
const std::vector<uint32_t>& DoubleByteTable() {
    // A function-local static is initialised once, even under concurrent first calls. Entries are
    // indexed by the full lead << 8 | trail value, hence 65536 slots.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(0x10000, 0);
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
            std::vector<uint16_t> row;
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (IsTrailByte(trail)) row.push_back(static_cast<uint16_t>(lead << 8 | trail));
            }
            MapRun(row, 0, row.size(), t);
        }
        return t;
    }();
    return table;
}

// The CP932 code of the character at s[i] (one byte, or lead << 8 | trail) and its length.
uint32_t CharCode(std::string_view s, size_t i, size_t& length) {
    length = CharLength(s, i);
    auto b = static_cast<unsigned char>(s[i]);
    // Example: bytes 0x82 0xA0 with length 2 give 0x82A0.
    return length == 2 ? (b << 8 | static_cast<unsigned char>(s[i + 1])) : b;
}

// Single byte 0xB1 gives 0xFF61 + 0x10 = 0xFF71, and byte 0x80 gives 0xF0080. A two-byte code
// without a table entry gives 0xF0000 + code. Single-byte codes stay below 0x100 and two-byte
// codes start at lead 0x81, so no two characters share a private code point. Under i, two cased
// full-width letters become unrelated private code points that PCRE2 does not fold.
uint32_t CodePointOf(uint32_t code, size_t length, bool asciiCaseOnly) {
    if (length == 2) {
        uint32_t cp = DoubleByteTable()[code];
        return cp != 0 && !(asciiCaseOnly && HasUnicodeCase(cp)) ? cp : kPrivateBase + code;
    }
    if (code < 0x80) return code;
    if (code >= 0xA1 && code <= 0xDF) return 0xFF61 + (code - 0xA1);  // half-width katakana
    return kPrivateBase + code;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    // Plain UTF-8 encoding. The four-byte branch carries the private-use values, which reach at
    // most 0xF0000 + 0xFCFC.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// A CP932 text as UTF-8, with the CP932 offset of every UTF-8 character start.
struct Utf8Text {
    std::string utf8;
    std::vector<uint32_t> cp932At;  // utf8.size() + 1 entries; kNoBoundary inside a character
};

Utf8Text ToUtf8(std::string_view cp932, bool asciiCaseOnly) {
    Utf8Text t;
    t.utf8.reserve(cp932.size() * 3 / 2 + 1);
    t.cp932At.reserve(cp932.size() * 3 / 2 + 2);
    for (size_t i = 0; i < cp932.size();) {
        size_t length;
        uint32_t code = CharCode(cp932, i, length);
        AppendUtf8(t.utf8, CodePointOf(code, length, asciiCaseOnly));
        // The CP932 offset goes on the character's first UTF-8 byte. The resize then fills its
        // remaining bytes with kNoBoundary, keeping cp932At index-aligned with utf8. Example: "A"
        // followed by a two-byte character that encodes as three UTF-8 bytes gives [0, 1, NB, NB],
        // then 3 at the end.
        t.cp932At.push_back(static_cast<uint32_t>(i));
        t.cp932At.resize(t.utf8.size(), kNoBoundary);
        i += length;
    }
    // This end entry makes utf8.size() a valid boundary that maps to the CP932 length. Slice and
    // Boundary rely on it for matches that reach the end.
    t.cp932At.push_back(static_cast<uint32_t>(cp932.size()));
    return t;
}

// ---------------------------------------------------------------------------------------------
// Errors

std::string SyntaxError(std::string_view detail, std::string_view expression) {
    // Produces the fixed prefix, the detail in parentheses, ':' and then the whole expression as
    // written.
    return SysText(u8"正規表現の書式が正しくありません(") + std::string(detail) + ")" + ":" +
           std::string(expression);
}

// ---------------------------------------------------------------------------------------------
// Parsing "op/part/part/flags"

enum class Kind { kMatch, kSubst, kTranslate };

struct Parsed {
    Kind kind = Kind::kMatch;
    // Stays empty for a match expression.
    std::string pattern;      // CP932, backslashes kept
    std::string replacement;  // CP932, backslashes kept
    std::string flags;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDelimiter(char c) {
    auto b = static_cast<unsigned char>(c);
    // Printable ASCII other than letters, digits, '_' and '\\'. Space (0x20) is excluded, so
    // "s#a#b#" parses and "s a b" does not.
    return b > 0x20 && b < 0x7F && !IsAsciiAlnum(c) && c != '_' && c != '\\';
}
// Only these four pairs nest; any other delimiter closes itself.
char ClosingOf(char open) {
    switch (open) {
        case '(':
            return ')';
        case '[':
            return ']';
        case '{':
            return '}';
        case '<':
            return '>';
        default:
            return 0;
    }
}

// Reads one delimited part starting at s[pos] (the opening delimiter). On success pos is just past
// the closing delimiter. Two-byte characters are stepped over whole, so a trail byte never counts
// as a delimiter or a backslash; an escaped delimiter stays escaped.
bool ReadPart(std::string_view s, size_t& pos, std::string& out, std::string& error) {
    char open = s[pos];
    char close = ClosingOf(open);
    if (close == 0) close = open;
    // With brackets, inner pairs are counted and kept in the text. Example: "m{a{2}}" reads
    // "a{2}", because the inner '}' only lowers depth from 1 to 0.
    bool nests = close != open;
    int depth = 0;
    size_t i = pos + 1;
    while (i < s.size()) {
        char c = s[i];
        size_t n = CharLength(s, i);
        if (n == 2) {
            out.append(s.substr(i, 2));
            i += 2;
            continue;
        }
        // The backslash and the character after it are copied together, including both bytes of a
        // two-byte character. A backslash at the very end falls through and is copied as an
        // ordinary character.
        if (c == '\\' && i + 1 < s.size()) {
            size_t m = CharLength(s, i + 1);
            out.append(s.substr(i, 1 + m));
            i += 1 + m;
            continue;
        }
        if (nests && c == open) {
            ++depth;
        } else if (c == close) {
            if (depth == 0) {
                pos = i + 1;
                return true;
            }
            --depth;
        }
        out.push_back(c);
        ++i;
    }
    error = SysText(u8"終わりの区切り文字がありません");
    return false;
}

bool ParseExpression(std::string_view expr, Parsed& p, std::string& error) {
    size_t i = 0;
    while (i < expr.size() && IsBlank(expr[i])) ++i;
    size_t end = expr.size();
    while (end > i && IsBlank(expr[end - 1])) --end;
    std::string_view s = expr.substr(0, end);
    int parts = 1;
    // A bare leading '/' means a match with no operator word.
    if (i < s.size() && s[i] == '/') {
        p.kind = Kind::kMatch;
    } else {
        size_t word = i;
        while (i < s.size() && IsAsciiAlnum(s[i])) ++i;
        std::string_view op = s.substr(word, i - word);
        if (op == "m") {
            p.kind = Kind::kMatch;
        } else if (op == "s") {
            p.kind = Kind::kSubst;
            parts = 2;
        } else if (op == "tr" || op == "y") {
            p.kind = Kind::kTranslate;
            parts = 2;
        } else {
            error = SysText(u8"m/…/、s/…/…/、tr/…/…/ のどれでもありません");
            return false;
        }
        while (i < s.size() && IsBlank(s[i])) ++i;
    }
    if (i >= s.size() || !IsDelimiter(s[i])) {
        error = SysText(u8"区切り文字がありません");
        return false;
    }
    // Whether the second part has its own delimiter depends only on the first one. So s{a}<b> is
    // accepted, and blanks may separate the two parts.
    bool bracketed = ClosingOf(s[i]) != 0;
    if (!ReadPart(s, i, p.pattern, error)) return false;
    if (parts == 2) {
        if (bracketed) {
            // s{...}{...}: the second part has delimiters of its own, maybe after blanks.
            while (i < s.size() && IsBlank(s[i])) ++i;
            if (i >= s.size() || !IsDelimiter(s[i])) {
                error = SysText(u8"置換側の区切り文字がありません");
                return false;
            }
        } else {
            // Example: in "s/a/b/g", i is just past the second '/'. Stepping back makes that '/'
            // open the replacement.
            --i;  // the closing delimiter of the first part opens the second
        }
        if (!ReadPart(s, i, p.replacement, error)) return false;
    }
    while (i < s.size() && IsAsciiAlnum(s[i])) p.flags.push_back(s[i++]);
    if (i != s.size()) {
        error = SysText(u8"式の後ろに余分な文字があります");
        return false;
    }
    // tr takes its own set of flags. s means squeeze there, but dot-all for m and s.
    std::string_view allowed = p.kind == Kind::kTranslate ? "cdsr" : "gimsx";
    for (char f : p.flags) {
        if (allowed.find(f) == std::string_view::npos) {
            error = SysText(u8"使えないフラグです: ") + std::string(1, f);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Replacement text: literals, group references and escapes

struct Piece {
    std::string literal;  // CP932
    int group = -1;       // >= 0: the text of that group
};

// Recognises $& (group 0), $N, ${N}, ${name}, \1 to \9, the escapes \n \t \r \0, and any other
// escaped character taken literally. Group numbers are checked here against the compiled pattern,
// so a bad reference fails at compile time rather than during a substitution.
bool ParseReplacement(std::string_view r, pcre2_code* code, bool asciiCaseOnly,
                      std::vector<Piece>& pieces, std::string& error) {
    uint32_t groupCount = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groupCount);
    std::string literal;
    auto addGroup = [&](long group) {
        if (group < 0 || group > static_cast<long>(groupCount)) {
            error = SysText(u8"存在しないグループを参照しています: ") + std::to_string(group);
            return false;
        }
        // The pending literal is flushed first so pieces keep their order. clear() puts the
        // moved-from string back into a known empty state.
        if (!literal.empty()) pieces.push_back({std::move(literal), -1});
        literal.clear();
        pieces.push_back({"", static_cast<int>(group)});
        return true;
    };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (size_t i = 0; i < r.size();) {
        size_t n = CharLength(r, i);
        char c = r[i];
        // A '$' at the end, or followed by anything else, falls through and is copied literally.
        if (n == 1 && c == '$' && i + 1 < r.size()) {
            char d = r[i + 1];
            if (d == '&') {
                if (!addGroup(0)) return false;
                i += 2;
                continue;
            }
            if (isDigit(d)) {
                long group = 0;
                size_t j = i + 1;
                while (j < r.size() && isDigit(r[j])) {
                    // The cap stops overflow on long digit runs; a capped value then fails as a
                    // group that does not exist. "$10" with two groups is an error, not $1
                    // followed by '0'.
                    group = std::min(group * 10 + (r[j] - '0'), 100000L);
                    ++j;
                }
                if (!addGroup(group)) return false;
                i = j;
                continue;
            }
            if (d == '{') {
                // close is the position FindChar gives for '}' from i + 2; npos means the
                // reference is never closed.
                size_t close = FindChar(r, '}', i + 2);
                if (close == std::string_view::npos) {
                    error = SysText(u8"${ が閉じていません");
                    return false;
                }
                std::string_view name = r.substr(i + 2, close - i - 2);
                long group = -1;
                if (!name.empty() && std::all_of(name.begin(), name.end(), isDigit)) {
                    group = 0;
                    for (char k : name) group = std::min(group * 10 + (k - '0'), 100000L);
                } else {
                    // The name is converted with the same asciiCaseOnly as the pattern, so it is
                    // spelled the way the compiled pattern stores it. A negative number, for
                    // example for a name no group has, is an error.
                    std::string utf8 = ToUtf8(name, asciiCaseOnly).utf8;
                    int number = pcre2_substring_number_from_name(
                        code, reinterpret_cast<PCRE2_SPTR>(utf8.c_str()));
                    if (number < 0) {
                        error = SysText(u8"存在しない名前のグループです: ") + std::string(name);
                        return false;
                    }
                    group = number;
                }
                if (!addGroup(group)) return false;
                i = close + 1;
                continue;
            }
        }
        if (n == 1 && c == '\\' && i + 1 < r.size()) {
            char d = r[i + 1];
            size_t m = CharLength(r, i + 1);
            // Only one digit is read, so "\12" is group 1 followed by a literal '2'. \0 is a NUL
            // character, not group 0.
            if (m == 1 && d >= '1' && d <= '9') {
                if (!addGroup(d - '0')) return false;
            } else if (m == 1 && d == 'n') {
                literal.push_back('\n');
            } else if (m == 1 && d == 't') {
                literal.push_back('\t');
            } else if (m == 1 && d == 'r') {
                literal.push_back('\r');
            } else if (m == 1 && d == '0') {
                literal.push_back('\0');
            } else {
                // The escaped character is kept without its backslash, both bytes if it has two.
                literal.append(r.substr(i + 1, m));  // \\, \$, \/ and any other: the character
            }
            i += 1 + m;
            continue;
        }
        literal.append(r.substr(i, n));
        i += n;
    }
    if (!literal.empty()) pieces.push_back({std::move(literal), -1});
    return true;
}

// ---------------------------------------------------------------------------------------------
// Translation tables (tr)

constexpr int32_t kDelete = -1;
// 1 << 18 = 262144 codes per expanded list.
constexpr size_t kMaxTranslateList = 1 << 18;

bool IsCharCode(uint32_t code) {
    // Single bytes count only as ASCII or 0xA1-0xDF. Two-byte codes need a lead byte that
    // IsLeadByte accepts and a valid trail byte.
    if (code < 0x100) return code < 0x80 || (code >= 0xA1 && code <= 0xDF);
    return IsLeadByte(static_cast<unsigned char>(code >> 8)) && IsTrailByte(code & 0xFF);
}

void AppendCode(std::string& out, uint32_t code) {
    // The inverse of CharCode: codes from 0x100 up are written high byte first.
    if (code >= 0x100) out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
}

// Expands a tr list ("a-z", escapes) into character codes in order.
bool ExpandList(std::string_view s, std::vector<uint32_t>& out, std::string& error) {
    struct Element {
        uint32_t code;
        bool plainHyphen;
    };
    std::vector<Element> elements;
    for (size_t i = 0; i < s.size();) {
        size_t n;
        uint32_t code = CharCode(s, i, n);
        // The first pass remembers which hyphens were written unescaped, so "a\-z" stays three
        // literal characters instead of a range.
        bool plainHyphen = code == '-';
        // n comes from the escaped character and ++i covers the backslash, so together they step
        // over both. \0 becomes code 0.
        if (code == '\\' && i + 1 < s.size()) {
            code = CharCode(s, i + 1, n);
            ++i;
            if (code == 'n') code = '\n';
            if (code == 't') code = '\t';
            if (code == 'r') code = '\r';
            if (code == '0') code = 0;
        }
        elements.push_back({code, plainHyphen});
        i += n;
    }
    for (size_t i = 0; i < elements.size();) {
        // Only X-Y with something on both sides is a range. A hyphen at the start or end, as in
        // "-a" or "a-", is literal.
        if (i + 2 < elements.size() && elements[i + 1].plainHyphen) {
            uint32_t lo = elements[i].code;
            uint32_t hi = elements[i + 2].code;
            if (lo > hi) {
                error = SysText(u8"tr の範囲の順序が逆です");
                return false;
            }
            // The endpoints are always kept, but codes between them only when IsCharCode accepts
            // them. Example: "a-c" gives 0x61, 0x62, 0x63.
            for (uint32_t code = lo; code <= hi; ++code) {
                if (code == lo || code == hi || IsCharCode(code)) out.push_back(code);
                // Checked for each code, so several ranges together still cannot grow past the
                // cap.
                if (out.size() > kMaxTranslateList) {
                    error = SysText(u8"tr の文字の並びが長すぎます");
                    return false;
                }
            }
            i += 3;
        } else {
            out.push_back(elements[i].code);
            ++i;
        }
    }
    if (out.size() > kMaxTranslateList) {
        error = SysText(u8"tr の文字の並びが長すぎます");
        return false;
    }
    return true;
}

struct Translation {
    std::unordered_map<uint32_t, int32_t> map;  // code -> new code or kDelete
    bool complement = false;
    // searchSet is used only with complement; map only without it.
    std::unordered_set<uint32_t> searchSet;  // with complement
    int32_t complementTo = -2;               // -2: keep, kDelete, or a code
    bool squeeze = false;
};

// With c, characters outside the from list become the single to character. They are deleted with d
// and an empty to list, and kept as they are with neither, which still counts them. Without c, an
// empty to list and no d make to equal from, so tr/a-z// counts without changing anything. A
// shorter to list repeats its last character, or with d deletes the extra characters. tr/abc/x/
// maps all three to x; tr/abc/x/d maps a to x and deletes b and c.
bool BuildTranslation(const Parsed& p, Translation& t, std::string& error) {
    std::vector<uint32_t> from, to;
    if (!ExpandList(p.pattern, from, error) || !ExpandList(p.replacement, to, error)) return false;
    bool del = p.flags.find('d') != std::string::npos;
    t.complement = p.flags.find('c') != std::string::npos;
    t.squeeze = p.flags.find('s') != std::string::npos;
    if (t.complement) {
        t.searchSet.insert(from.begin(), from.end());
        if (to.empty()) {
            t.complementTo = del ? kDelete : -2;
        } else if (to.size() == 1 && !del) {
            t.complementTo = static_cast<int32_t>(to[0]);
        } else {
            error = SysText(u8"c フラグの置換側は d なしの 1 文字までです");
            return false;
        }
        return true;
    }
    if (to.empty() && !del) to = from;
    for (size_t k = 0; k < from.size(); ++k) {
        // Example: tr/aa/xy/ maps a to x.
        if (t.map.count(from[k])) continue;  // the first mention of a character wins
        int32_t target = k < to.size() ? static_cast<int32_t>(to[k])
                         : del         ? kDelete
                                       : static_cast<int32_t>(to.back());
        t.map.emplace(from[k], target);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Compiled expressions and their cache

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};

// A Compiled with an error is cached like any other, so a bad expression is not parsed again on
// each call.
struct Compiled {
    std::string error;  // non-empty: the expression is unusable
    Kind kind = Kind::kMatch;
    bool global = false;
    bool asciiCaseOnly = false;  // the i flag: see the conversion notes above
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    uint32_t groupCount = 0;
    std::vector<Piece> replacement;
    Translation translation;
};

std::shared_ptr<const Compiled> Compile(std::string_view expression) {
    auto c = std::make_shared<Compiled>();
    Parsed p;
    std::string detail;
    if (!ParseExpression(expression, p, detail)) {
        c->error = SyntaxError(detail, expression);
        return c;
    }
    c->kind = p.kind;
    // g is not a PCRE2 option; ForEachMatch reads it from global.
    c->global = p.flags.find('g') != std::string::npos;
    if (p.kind == Kind::kTranslate) {
        if (!BuildTranslation(p, c->translation, detail))
            c->error = SyntaxError(detail, expression);
        return c;
    }
    // \C could cut a character in half; never allow it.
    uint32_t options = PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C;
    for (char f : p.flags) {
        if (f == 'i') {
            options |= PCRE2_CASELESS;
            // The subject must be converted with the same flag. Matcher takes it from
            // asciiCaseOnly so that both sides agree.
            c->asciiCaseOnly = true;
        }
        if (f == 'm') options |= PCRE2_MULTILINE;
        if (f == 's') options |= PCRE2_DOTALL;
        if (f == 'x') options |= PCRE2_EXTENDED;
    }
    Utf8Text pattern = ToUtf8(p.pattern, c->asciiCaseOnly);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf8.data()), pattern.utf8.size(),
                      options, &errorCode, &errorOffset, nullptr);
    if (code == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(errorCode, message, sizeof message);
        // Report the position as a character count in the pattern as written.
        size_t column = 1;
        for (size_t k = 0; k < errorOffset && k < pattern.utf8.size(); ++k) {
            if (pattern.cp932At[k] != kNoBoundary) ++column;
        }
        c->error = SyntaxError(std::string(reinterpret_cast<char*>(message)) + ", " +
                                   std::to_string(column) + SysText(u8"文字目"),
                               expression);
        return c;
    }
    c->code.reset(code);
    // RegExpMatch uses this count to report every group of a non-global match.
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &c->groupCount);
    // The replacement is parsed after compiling because group numbers and names are checked
    // against the pattern.
    if (p.kind == Kind::kSubst &&
        !ParseReplacement(p.replacement, code, c->asciiCaseOnly, c->replacement, detail)) {
        c->error = SyntaxError(detail, expression);
    }
    return c;
}

// Scripts run the same few expressions over and over; keep the most recent ones compiled.
class CompiledCache {
  public:
    // Compiling under the lock makes concurrent callers wait, but each expression is compiled
    // once. The key is the exact text, so "m/a/" and " m/a/" are separate entries. A returned
    // shared_ptr keeps its Compiled alive after eviction.
    std::shared_ptr<const Compiled> Get(std::string_view expression) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = index_.find(std::string(expression));
        if (it != index_.end()) {
            // splice moves the entry to the front without invalidating list iterators, so index_
            // needs no update.
            order_.splice(order_.begin(), order_, it->second);
            return it->second->second;
        }
        auto compiled = Compile(expression);
        order_.emplace_front(std::string(expression), compiled);
        index_[order_.front().first] = order_.begin();
        // The least recently used entry is at the back.
        if (order_.size() > kCapacity) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        return compiled;
    }

  private:
    static constexpr size_t kCapacity = 64;
    using Entry = std::pair<std::string, std::shared_ptr<const Compiled>>;
    std::mutex mutex_;
    std::list<Entry> order_;
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

std::shared_ptr<const Compiled> GetCompiled(std::string_view expression) {
    static CompiledCache cache;
    return cache.Get(expression);
}

// ---------------------------------------------------------------------------------------------
// Matching

// Limits that end runaway backtracking with an error instead of a hang.
pcre2_match_context* MatchContext() {
    // Created on first use and shared by every match, including concurrent ones, because matches
    // only read it. The heap limit of 64 * 1024 KiB is 64 MiB.
    static pcre2_match_context* context = [] {
        pcre2_match_context* m = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(m, 2'000'000);
        pcre2_set_depth_limit(m, 200'000);
        pcre2_set_heap_limit(m, 64 * 1024);  // KiB
        return m;
    }();
    return context;
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

// Runs one expression over one text: conversion, match data and the CP932 offsets of results.
class Matcher {
  public:
    // The Compiled and the text are held by reference and view, so both must outlive the Matcher.
    // The match data is sized from the pattern to hold all of its groups.
    Matcher(const Compiled& c, std::string_view text)
        : c_(c),
          text_(text),
          subject_(ToUtf8(text, c.asciiCaseOnly)),
          data_(pcre2_match_data_create_from_pattern(c.code.get(), nullptr)) {}

    // Next match at or after offset (UTF-8 bytes): 1 found, 0 none, -1 error (error_ set).
    int Find(size_t offset, uint32_t options) {
        // Only the first call lets PCRE2 validate the UTF-8; the subject does not change
        // afterwards.
        if (checked_) options |= PCRE2_NO_UTF_CHECK;
        checked_ = true;
        int rc = pcre2_match(c_.code.get(), reinterpret_cast<PCRE2_SPTR>(subject_.utf8.data()),
                             subject_.utf8.size(), offset, options, data_.get(), MatchContext());
        if (rc == PCRE2_ERROR_NOMATCH) return 0;
        if (rc < 0) {
            if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
                rc == PCRE2_ERROR_HEAPLIMIT) {
                error_ = SysText(u8"正規表現の照合が複雑すぎるため中止しました");
            } else {
                PCRE2_UCHAR message[256];
                pcre2_get_error_message(rc, message, sizeof message);
                error_ = SysText(u8"正規表現の照合に失敗しました(") +
                         reinterpret_cast<char*>(message) + ")";
            }
            return -1;
        }
        ovector_ = pcre2_get_ovector_pointer(data_.get());
        // A start past the end, which \K inside a lookaround can produce, or an offset that is not
        // a character start is reported as an error instead of being sliced.
        if (ovector_[0] > ovector_[1] || !Boundary(ovector_[0]) || !Boundary(ovector_[1])) {
            error_ = SysText(u8"\\K を先読み・後読みの中で使うことはできません");
            return -1;
        }
        return 1;
    }

    size_t Start() const { return ovector_[0]; }
    size_t End() const { return ovector_[1]; }
    size_t Length() const { return subject_.utf8.size(); }
    // Moves to the next character start, or to the length at the end of the text.
    size_t NextCharOffset(size_t offset) const {
        ++offset;
        while (offset < subject_.utf8.size() && subject_.cp932At[offset] == kNoBoundary) ++offset;
        return offset;
    }
    // CP932 text of the group after a successful Find (empty when the group did not take part).
    std::string_view Group(uint32_t group) const {
        size_t s = ovector_[2 * group], e = ovector_[2 * group + 1];
        // An unset group has PCRE2_UNSET in both slots and yields an empty view.
        if (s == PCRE2_UNSET || e == PCRE2_UNSET || s > e || !Boundary(s) || !Boundary(e))
            return {};
        return Slice(s, e);
    }
    // The CP932 text between two UTF-8 offsets.
    std::string_view Slice(size_t s, size_t e) const {
        // Both offsets must be boundaries. Callers pass Start, End, the length or offsets taken
        // from them.
        size_t a = subject_.cp932At[s], b = subject_.cp932At[e];
        return text_.substr(a, b - a);
    }
    const std::string& Error() const { return error_; }

  private:
    bool Boundary(size_t offset) const {
        return offset <= subject_.utf8.size() && subject_.cp932At[offset] != kNoBoundary;
    }

    const Compiled& c_;
    std::string_view text_;
    Utf8Text subject_;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data_;
    PCRE2_SIZE* ovector_ = nullptr;
    bool checked_ = false;
    std::string error_;
};

// Calls found() for each match in Perl's order: with global, after an empty match the next try
// must be non-empty at the same place, else the search moves on one character.
template <class Found>
bool ForEachMatch(Matcher& m, bool global, Found found) {
    size_t offset = 0;
    uint32_t options = 0;
    while (true) {
        int rc = m.Find(offset, options);
        if (rc < 0) return false;
        if (rc == 0) {
            // A plain failure ends the loop, and so does a failed retry at the end of the text.
            if (options == 0 || offset >= m.Length()) return true;
            offset = m.NextCharOffset(offset);
            options = 0;
            continue;
        }
        found();
        if (!global) return true;
        offset = m.End();
        // After an empty match, the next try is anchored at the same offset and must not be empty
        // there.
        options = m.Start() == m.End() ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    }
}

std::string ContextError(const std::string& error, std::string_view expression) {
    // Appends ':' and the expression to an error that has no expression yet.
    return error + ":" + std::string(expression);
}

// -2 marks a character that is not translated and is copied unchanged. Every other character
// counts, including deleted ones. result is set only when count is above zero, so an untouched
// text leaves it as constructed.
RegExpSubst Translate(const Translation& t, std::string_view text) {
    RegExpSubst r;
    std::string out;
    out.reserve(text.size());
    size_t count = 0;
    bool lastTranslated = false;
    int32_t lastOut = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n;
        uint32_t code = CharCode(text, i, n);
        int32_t target = -2;
        if (t.complement) {
            if (!t.searchSet.count(code))
                target = t.complementTo == -2 ? static_cast<int32_t>(code) : t.complementTo;
        } else if (auto it = t.map.find(code); it != t.map.end()) {
            target = it->second;
        }
        if (target == -2) {
            out.append(text.substr(i, n));
            lastTranslated = false;
        } else {
            ++count;
            // A deleted character leaves lastTranslated and lastOut alone, so outputs on both
            // sides of it still squeeze together. tr/abc/x/ds on "aba" gives "x". An untranslated
            // character breaks a run.
            if (target != kDelete && !(t.squeeze && lastTranslated && lastOut == target)) {
                AppendCode(out, static_cast<uint32_t>(target));
                lastTranslated = true;
                lastOut = target;
            }
        }
        i += n;
    }
    if (count > 0) r.result = std::move(out);
    return r;
}

}  // namespace

RegExpResult RegExpMatch(std::string_view expression, std::string_view text) {
    RegExpResult r;
    auto c = GetCompiled(expression);
    if (!c->error.empty() || c->kind != Kind::kMatch) {
        r.ok = false;
        r.error = !c->error.empty()
                      ? c->error
                      : SyntaxError(SysText(u8"照合には m/…/ の形を使います"), expression);
        return r;
    }
    Matcher m(*c, text);
    // With g, only the whole text of each match is collected. Without g, the single match gives
    // groups 0 to groupCount, and unset groups become empty strings.
    bool done = ForEachMatch(m, c->global, [&] {
        if (c->global) {
            r.parts.emplace_back(m.Group(0));
        } else {
            for (uint32_t g = 0; g <= c->groupCount; ++g) r.parts.emplace_back(m.Group(g));
        }
    });
    if (!done) {
        // Parts gathered before an error are dropped.
        r = RegExpResult{false, ContextError(m.Error(), expression), {}};
    }
    return r;
}

RegExpSubst RegExpSubstitute(std::string_view expression, std::string_view text) {
    RegExpSubst r;
    auto c = GetCompiled(expression);
    if (!c->error.empty() || c->kind == Kind::kMatch) {
        r.ok = false;
        r.error =
            !c->error.empty()
                ? c->error
                : SyntaxError(SysText(u8"置換には s/…/…/ か tr/…/…/ の形を使います"), expression);
        return r;
    }
    // tr needs no Matcher; it works on the CP932 codes directly.
    if (c->kind == Kind::kTranslate) return Translate(c->translation, text);
    Matcher m(*c, text);
    std::string out;
    size_t copied = 0;  // UTF-8 offset up to which the text is in out
    bool any = false;
    bool done = ForEachMatch(m, c->global, [&] {
        any = true;
        // copied starts at 0 and then follows match ends, so this copies the text between matches
        // unchanged.
        out.append(m.Slice(copied, m.Start()));
        for (const Piece& piece : c->replacement) {
            if (piece.group >= 0) {
                out.append(m.Group(static_cast<uint32_t>(piece.group)));
            } else {
                out.append(piece.literal);
            }
        }
        copied = m.End();
    });
    if (!done) {
        r.ok = false;
        r.error = ContextError(m.Error(), expression);
        return r;
    }
    // With no match, result stays unset, which tells "nothing matched" apart from a replacement
    // that rebuilds the same text.
    if (!any) return r;
    // The text after the last match completes the result.
    out.append(m.Slice(copied, m.Length()));
    r.result = std::move(out);
    return r;
}

RegExpResult RegExpSplit(std::string_view expression, std::string_view text, size_t limit) {
    RegExpResult r;
    auto c = GetCompiled(expression);
    if (!c->error.empty() || c->kind != Kind::kMatch) {
        r.ok = false;
        r.error = !c->error.empty()
                      ? c->error
                      : SyntaxError(SysText(u8"分割には /…/ の形を使います"), expression);
        return r;
    }
    Matcher m(*c, text);
    // A match must take at least one character past the start of the current piece, so a
    // zero-width match never yields an empty piece at the front or between two matches.
    size_t pieceStart = 0;
    // A nonzero limit caps the number of parts; the last part takes the rest. Example: /,/ with
    // limit 2 on "a,b,c" gives "a" and "b,c".
    while (pieceStart < m.Length() && (limit == 0 || r.parts.size() + 1 < limit)) {
        int rc = m.Find(pieceStart, PCRE2_NOTEMPTY_ATSTART);
        if (rc < 0) {
            return RegExpResult{false, ContextError(m.Error(), expression), {}};
        }
        if (rc == 0) break;
        r.parts.emplace_back(m.Slice(pieceStart, m.Start()));
        pieceStart = m.End();
    }
    // With a limit, a final empty piece is kept: "a," with limit 5 gives "a" and "". Empty text
    // gives no parts at all.
    if (pieceStart < m.Length() || (!r.parts.empty() && limit != 0)) {
        r.parts.emplace_back(m.Slice(pieceStart, m.Length()));
    }
    // Limit 0 means no cap and drops trailing empty parts: /,/ on "a,b,," gives "a" and "b".
    if (limit == 0) {
        while (!r.parts.empty() && r.parts.back().empty()) r.parts.pop_back();
    }
    return r;
}

}  // namespace suzuri
