/*
 * Converts animation data (TABMPFileData) to and from a line-based UTF-8 text description.
 * DescribeAnimation writes each field as a word, number, colour or quoted text, and the Parser
 * class reads that text back line by line into a fresh TABMPFileData, so a description of parsed
 * data parses to the same data. Names are held as CP932 and written as UTF-8 where they survive
 * the round trip, else byte by byte; image and sound contents are not part of the text but are
 * loaded through the caller's FileLoader by file name. Statements must come in order: images and
 * sounds before the keys that name them, a motion before its layers, a layer before its keys.
 */
#include "anim/AnimDescription.h"

#include <array>
#include <charconv>
#include <limits>

#include "base/Error.h"
#include "base/TextConv.h"

namespace suzuri::animtool {

namespace {

// ---- Names of enumerated values -------------------------------------------------------------

constexpr std::array<const char*, 7> kTypeNames = {"none",    "fill", "image", "stretch",
                                                   "rotzoom", "fade", "hit"};
// In each table the position is the stored value, so the order must not change; values past the
// end are written and read as plain numbers.
constexpr std::array<const char*, 6> kBlendNames = {"blend",      "screen",  "multiply",
                                                    "difference", "lighten", "darken"};
constexpr std::array<const char*, 8> kModeNames = {"value",   "linear",  "bspline", "ease-out",
                                                   "ease-in", "hermite", "shake",   "move"};
constexpr std::array<const char*, 3> kStackNames = {"use", "push", "pop"};
constexpr std::array<const char*, 4> kImageFormatNames = {"bmp", "jpeg", "png", "png3"};
constexpr std::array<const char*, 2> kSoundFormatNames = {"wav", "ogg"};

// One action code's text name and how many of the keyframe's three argument bytes a description
// always prints for it.
struct ActionInfo {
    const char* name;
    int arguments;  // how many of A, B, C it uses
};
// Indexed by the stored action code: "jump" is code 1, "sound" code 8.
constexpr std::array<ActionInfo, 13> kActions = {{
    {"none", 0},
    {"jump", 1},
    {"start", 0},
    {"random-delay", 1},
    {"voice-jump", 2},
    {"motion", 1},
    {"delay", 1},
    {"end", 0},
    {"sound", 3},
    {"random-delay-short", 1},
    {"delay-short", 1},
    {"stop-sound", 0},
    {"set-time", 1},
}};

// Unknown values come out as digits, e.g. type 9 as "9", which Parser::Enum accepts back because
// it takes any digit-led token as a number.
template <size_t N>
std::string EnumName(const std::array<const char*, N>& names, unsigned value) {
    return value < N ? std::string(names[value]) : std::to_string(value);
}

// A word starts with an ASCII letter or underscore and then holds only letters, digits, '_', '-'
// and '.': "ease-out" and "face_2.a" are words, "2d" and "" are not.
bool IsWord(std::string_view s) {
    if (s.empty()) return false;
    auto alpha = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    };
    if (!alpha(s[0])) return false;
    for (char c : s) {
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
    }
    return true;
}

// ---- Quoted texts -----------------------------------------------------------------------------

const char kHex[] = "0123456789ABCDEF";

// Quotes and backslashes get a backslash; control bytes, DEL and, when escapeHigh is set, bytes
// from 0x80 become \xHH, e.g. a line feed becomes \x0A.
void AppendEscaped(std::string& out, unsigned char c, bool escapeHigh) {
    if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || (escapeHigh && c >= 0x80)) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    } else {
        out += static_cast<char>(c);
    }
}

// UTF-8 text to CP932: ASCII passes through, each run of other characters goes through the
// converter. nullopt when a character has no CP932 form (or the UTF-8 is broken).
std::optional<std::string> Utf8TextToCp932(std::string_view utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        size_t j = i;
        while (j < utf8.size() && static_cast<unsigned char>(utf8[j]) >= 0x80) ++j;
        // A whole run of non-ASCII bytes is converted at once so no UTF-8 sequence is split
        // between calls.
        if (j > i) {
            auto part = TryUtf8ToCp932(utf8.substr(i, j - i));
            if (!part) return std::nullopt;
            out += *part;
            i = j;
        } else {
            out += utf8[i++];
        }
    }
    return out;
}

// A CP932 text as a quoted UTF-8 text. A text that does not convert to UTF-8 and back unchanged is
// written byte by byte, its non-ASCII bytes as \xHH.
std::string QuoteCp932(const std::string& cp932) {
    std::string out = "\"";
    auto utf8 = TryCp932ToUtf8(cp932);
    // The check uses the same conversion as Parser::QuotedCp932, so the UTF-8 form is written only
    // when parsing it gives back exactly these bytes; otherwise \xHH escapes keep every byte.
    if (utf8 && Utf8TextToCp932(*utf8) == cp932) {
        for (char c : *utf8) AppendEscaped(out, static_cast<unsigned char>(c), false);
    } else {
        for (char c : cp932) AppendEscaped(out, static_cast<unsigned char>(c), true);
    }
    out += '"';
    return out;
}

// Quotes a file name without any conversion; high bytes pass through unescaped, and
// Parser::FileName reads them back unchanged.
std::string QuoteBytes(const std::string& s) {
    std::string out = "\"";
    for (char c : s) AppendEscaped(out, static_cast<unsigned char>(c), false);
    out += '"';
    return out;
}

// A name as a word when it is one, else quoted.
std::string NameToken(const std::string& cp932) {
    return IsWord(cp932) ? cp932 : QuoteCp932(cp932);
}

// How a keyframe refers to image or sound `index`: its name when that names it alone, else the
// index.
std::string Reference(const std::vector<TABMPFile>& files, unsigned index) {
    if (index < files.size() && !files[index].name.empty()) {
        const std::string& name = files[index].name;
        int count = 0;
        // A name declared more than once falls back to the index, since FileRef rejects such a
        // name.
        for (const TABMPFile& f : files) count += f.name == name;
        if (count == 1) return NameToken(name);
    }
    return std::to_string(index);
}

// Eight digits only when the top byte is set: 0x00FF8000 gives "#FF8000", 0x80FF0000 gives
// "#80FF0000"; ColourValue reads both forms.
std::string Colour(uint32_t c) {
    int digits = c > 0xFFFFFF ? 8 : 6;
    std::string out = "#";
    for (int i = digits - 1; i >= 0; --i) out += kHex[(c >> (i * 4)) & 15];
    return out;
}

// Comma-separated numbers in the form Rect and TwoBytes parse; byte values print as numbers, not
// characters.
template <typename T, size_t N>
std::string List(const std::array<T, N>& values) {
    std::string out;
    for (size_t i = 0; i < N; ++i) {
        if (i) out += ',';
        out += std::to_string(values[i]);
    }
    return out;
}

template <typename T, size_t N>
bool AllZero(const std::array<T, N>& values) {
    for (T v : values) {
        if (v != 0) return false;
    }
    return true;
}

// Always writes t and type; other scalar fields only when they differ from a default-built
// keyframe, and arrays only when not all zero, since the parser starts each key from that same
// default.
std::string DescribeKeyframe(const TABMPKeyframe& k, const TABMPFileData& data) {
    const TABMPKeyframe d;  // the defaults
    std::string out =
        std::string("key t=") + std::to_string(k.time) + " type=" + EnumName(kTypeNames, k.type);
    auto field = [&out](const char* name, const std::string& value) {
        out += ' ';
        out += name;
        out += '=';
        out += value;
    };
    if (k.blend != d.blend) field("blend", EnumName(kBlendNames, k.blend));
    if (k.image != d.image) field("img", Reference(data.images, k.image));
    if (k.secondIndex != d.secondIndex) field("second", std::to_string(k.secondIndex));
    if (!AllZero(k.source)) field("src", List(k.source));
    if (!AllZero(k.sourceMotion)) field("srcmove", List(k.sourceMotion));
    if (!AllZero(k.dest)) field("dst", List(k.dest));
    if (k.priority != d.priority) field("prio", std::to_string(k.priority));
    if (k.angle != d.angle) field("angle", std::to_string(k.angle));
    if (k.addColour != d.addColour) field("add", Colour(k.addColour));
    if (k.modulateColour != d.modulateColour) field("mul", Colour(k.modulateColour));
    if (k.alpha != d.alpha) field("alpha", std::to_string(k.alpha));
    // Only non-zero groups are listed, e.g. source mode 1 and colour mode 4 give
    // "modes=src:linear,col:ease-in".
    if (k.sourceMode || k.geometryMode || k.colourMode) {
        std::string modes;
        auto mode = [&modes](const char* group, uint8_t m) {
            if (!m) return;
            if (!modes.empty()) modes += ',';
            modes += group;
            modes += ':';
            modes += EnumName(kModeNames, m);
        };
        mode("src", k.sourceMode);
        mode("geo", k.geometryMode);
        mode("col", k.colourMode);
        field("modes", modes);
    }
    const std::array<uint8_t, 3> args = {k.argA, k.argB, k.argC};
    // Prints at least the action's own argument count, and more up to the last non-zero byte: jump
    // with argC 5 gives "action=jump:0,0,5"; an unknown code uses 0 and prints as digits.
    if (k.action || !AllZero(args)) {
        int used = k.action < kActions.size() ? kActions[k.action].arguments : 0;
        int n = used;
        for (int i = 0; i < 3; ++i) {
            if (args[i]) n = std::max(n, i + 1);
        }
        std::string value = k.action < kActions.size() ? std::string(kActions[k.action].name)
                                                       : std::to_string(k.action);
        for (int i = 0; i < n; ++i) {
            value += i ? ',' : ':';
            if (i == 0 && k.action == kActionSound) {
                // A quoted name holding a comma would split the arguments: the index then.
                std::string ref = Reference(data.sounds, args[0]);
                value += ref.find(',') == std::string::npos ? ref : std::to_string(args[0]);
            } else {
                value += std::to_string(args[i]);
            }
        }
        field("action", value);
    }
    // Reserved bytes are written only when set, so a description can still reproduce them.
    if (!AllZero(k.reserved46)) field("raw46", List(k.reserved46));
    if (!AllZero(k.reserved49)) field("raw49", List(k.reserved49));
    if (k.reserved56) field("raw56", std::to_string(k.reserved56));
    return out;
}

// ---- Parsing ------------------------------------------------------------------------------------

// One character of a quoted text and whether it came from a \xHH escape (a raw CP932 byte).
struct QuotedChar {
    char c;
    bool raw;
};

// Reads a description one line at a time, passing each line's tokens to Statement, which adds to
// data_; new layers and keys always go on the last motion and its last layer. line_ is kept for
// error messages, and the seen flags stop name, frame and version from being set twice. Every
// error throws through Fail, so one bad line ends the whole parse.
class Parser {
  public:
    Parser(std::string_view text, const std::string& source, const FileLoader& load)
        : text_(text), source_(source), load_(load) {}

    // A leading UTF-8 byte-order mark is skipped.
    TABMPFileData Run() {
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
        size_t pos = 0;
        // Using <= lets a last line with no newline be read; after a final newline it yields one
        // empty line, which gives no tokens and is ignored.
        while (pos <= text_.size()) {
            size_t end = text_.find('\n', pos);
            if (end == std::string_view::npos) end = text_.size();
            std::string_view line = text_.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Counted before Statement runs, so any error names this 1-based line.
            ++line_;
            Statement(Tokens(line));
            pos = end + 1;
        }
        return std::move(data_);
    }

  private:
    // Messages read "SOURCE:LINE: message", using the name the caller gave for the text.
    [[noreturn]] void Fail(const std::string& message) const {
        throw EError(source_ + ":" + std::to_string(line_) + ": " + message);
    }

    // Splits a line into tokens at white space, keeping quoted texts (which may hold spaces)
    // inside their token; a token that begins with '#' or "//" starts a comment.
    std::vector<std::string> Tokens(std::string_view line) const {
        std::vector<std::string> tokens;
        size_t i = 0;
        while (true) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            // Only a token that starts with '#' is a comment, so a colour value such as
            // add=#FF0000 stays part of its token.
            if (i >= line.size() || line[i] == '#' || line.substr(i, 2) == "//") break;
            size_t start = i;
            bool quoted = false;
            // Spaces inside quotes do not end a token, so layer "my layer" stack=push gives three
            // tokens.
            while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
                if (line[i] == '"') {
                    quoted = !quoted;
                } else if (quoted && line[i] == '\\') {
                    ++i;
                }
                ++i;
            }
            if (quoted) Fail("unterminated quoted text");
            tokens.emplace_back(line.substr(start, std::min(i, line.size()) - start));
        }
        return tokens;
    }

    static bool IsQuoted(std::string_view s) { return !s.empty() && s[0] == '"'; }

    // The token must be a whole quoted text; an unescaped quote inside, as in "a"b", is refused.
    std::vector<QuotedChar> Unquote(std::string_view s) const {
        if (s.size() < 2 || s.front() != '"' || s.back() != '"')
            Fail(std::string("bad quoted text: ") + std::string(s));
        std::vector<QuotedChar> out;
        for (size_t i = 1; i + 1 < s.size(); ++i) {
            char c = s[i];
            if (c == '"') Fail("a quoted text must stand alone: " + std::string(s));
            if (c != '\\') {
                out.push_back({c, false});
                continue;
            }
            // An escape needs its character and then the closing quote: "\" alone fails here.
            if (i + 2 >= s.size()) Fail(std::string("bad escape in ") + std::string(s));
            char e = s[++i];
            if (e == '"' || e == '\\') {
                out.push_back({e, false});
            } else if (e == 'x' && i + 3 < s.size()) {
                int v = 0;
                for (int k = 1; k <= 2; ++k) {
                    char h = s[i + k];
                    int d = h >= '0' && h <= '9'   ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
                    if (d < 0) Fail(std::string("bad \\x escape in ") + std::string(s));
                    v = v * 16 + d;
                }
                // Marked raw so QuotedCp932 keeps this byte as given instead of converting it.
                out.push_back({static_cast<char>(v), true});
                i += 2;
            } else {
                Fail(std::string("bad escape in ") + std::string(s) + " (use \\\" \\\\ or \\xHH)");
            }
        }
        return out;
    }

    // A quoted UTF-8 text as CP932 (\xHH bytes are taken as they are).
    std::string QuotedCp932(std::string_view s) const {
        std::vector<QuotedChar> chars = Unquote(s);
        std::string out, run;
        // Collects unescaped characters into runs so each multibyte UTF-8 character is converted
        // whole; a raw byte ends the current run first.
        auto flush = [&]() {
            if (run.empty()) return;
            auto cp = Utf8TextToCp932(run);
            if (!cp) Fail(std::string("text that has no Shift-JIS form: ") + std::string(s));
            out += *cp;
            run.clear();
        };
        for (const QuotedChar& q : chars) {
            if (q.raw) {
                flush();
                out += q.c;
            } else {
                run += q.c;
            }
        }
        flush();
        return out;
    }

    // A name: a word or a quoted text.
    std::string Name(std::string_view token) const {
        if (IsQuoted(token)) return QuotedCp932(token);
        if (!IsWord(token))
            Fail(std::string("a name must be a word or a quoted text: ") + std::string(token));
        return std::string(token);
    }

    // File names keep their bytes: quoted ones only lose escapes, unquoted ones are taken as
    // written.
    std::string FileName(std::string_view token) const {
        if (!IsQuoted(token)) return std::string(token);
        std::string out;
        for (const QuotedChar& q : Unquote(token)) out += q.c;
        return out;
    }

    // Decimal only, with no sign other than '-' and no spaces: the whole token must be read, so
    // "12x" is a bad number while "300" for a byte is out of range; a value too large for int64
    // also gets the range message.
    int64_t Number(std::string_view s, int64_t min, int64_t max, const std::string& what) const {
        int64_t v = 0;
        const char* end = s.data() + s.size();
        auto r = std::from_chars(s.data(), end, v);
        if (s.empty() || r.ec == std::errc::invalid_argument || r.ptr != end) {
            Fail(std::string("bad number for ") + what + ": '" + std::string(s) + "'");
        }
        if (r.ec == std::errc::result_out_of_range || v < min || v > max) {
            Fail(what + " out of range (" + std::to_string(min) + " to " + std::to_string(max) +
                 "): " + std::string(s));
        }
        return v;
    }
    uint8_t Byte(std::string_view s, const std::string& what) const {
        return static_cast<uint8_t>(Number(s, 0, 255, what));
    }
    int16_t Short(std::string_view s, const std::string& what) const {
        return static_cast<int16_t>(Number(s, -32768, 32767, what));
    }

    // A table name first, then any digit-led token as a byte, so numbers past the table's end
    // still read; anything else lists the known names.
    template <size_t N>
    uint8_t Enum(std::string_view s, const std::array<const char*, N>& names,
                 const std::string& what) const {
        for (size_t i = 0; i < N; ++i) {
            if (s == names[i]) return static_cast<uint8_t>(i);
        }
        if (!s.empty() && s[0] >= '0' && s[0] <= '9') return Byte(s, what);
        std::string known;
        for (const char* n : names) {
            known += known.empty() ? "" : ", ";
            known += n;
        }
        Fail(std::string("unknown ") + what + " '" + std::string(s) + "' (one of " + known +
             " or a number)");
    }

    // Always gives at least one part: "" gives one empty part and "1,,2" gives three, whose empty
    // middle then fails as a number.
    static std::vector<std::string_view> Split(std::string_view s, char sep) {
        std::vector<std::string_view> parts;
        size_t pos = 0;
        while (true) {
            size_t end = s.find(sep, pos);
            if (end == std::string_view::npos) {
                parts.push_back(s.substr(pos));
                return parts;
            }
            parts.push_back(s.substr(pos, end - pos));
            pos = end + 1;
        }
    }

    // E.g. "0,0,640,480"; each number must fit int16.
    std::array<int16_t, 4> Rect(std::string_view s, const std::string& what) const {
        auto parts = Split(s, ',');
        if (parts.size() != 4)
            Fail(what + " needs four numbers x1,y1,x2,y2: '" + std::string(s) + "'");
        std::array<int16_t, 4> r{};
        for (size_t i = 0; i < 4; ++i) r[i] = Short(parts[i], what);
        return r;
    }

    std::array<uint8_t, 2> TwoBytes(std::string_view s, const std::string& what) const {
        auto parts = Split(s, ',');
        if (parts.size() != 2) Fail(what + " needs two numbers: '" + std::string(s) + "'");
        return {Byte(parts[0], what), Byte(parts[1], what)};
    }

    // "#RRGGBB" or "#AARRGGBB" in hex: "#80FF0000" gives 0x80FF0000, and a six-digit colour has a
    // zero top byte.
    uint32_t ColourValue(std::string_view s, const std::string& what) const {
        if (s.size() != 7 && s.size() != 9) {
            Fail(std::string("bad colour for ") + what + ": '" + std::string(s) +
                 "' (#RRGGBB or #AARRGGBB)");
        }
        if (s[0] != '#') Fail(std::string("bad colour for ") + what + ": '" + std::string(s) + "'");
        uint32_t v = 0;
        auto r = std::from_chars(s.data() + 1, s.data() + s.size(), v, 16);
        // A sign after '#' is refused, so only hex digits are accepted.
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s[1] == '-' || s[1] == '+') {
            Fail(std::string("bad colour for ") + what + ": '" + std::string(s) + "'");
        }
        return v;
    }

    // An image or sound by index or by name.
    uint8_t FileRef(std::string_view s, const std::vector<TABMPFile>& files,
                    const char* kind) const {
        // A digit-led token is an index from 0 to 255 and is not looked up in the list.
        if (!s.empty() && s[0] >= '0' && s[0] <= '9') return Byte(s, std::string(kind) + " index");
        std::string name = Name(s);
        int found = -1;
        // The name must match exactly one file of this kind declared on an earlier line.
        for (size_t i = 0; i < files.size(); ++i) {
            if (files[i].name != name) continue;
            if (found >= 0) {
                Fail(std::string(kind) + " name " + std::string(s) +
                     " is declared more than once: refer to it by index");
            }
            found = static_cast<int>(i);
        }
        if (found < 0) Fail(std::string("unknown ") + std::string(kind) + " " + std::string(s));
        // Keyframe file references are single bytes.
        if (found > 255) Fail(std::string(kind) + " " + std::string(s) + " has an index over 255");
        return static_cast<uint8_t>(found);
    }

    // "name=value" fields; each name at most once.
    std::vector<std::pair<std::string, std::string>> Fields(const std::vector<std::string>& tokens,
                                                            size_t first) const {
        std::vector<std::pair<std::string, std::string>> fields;
        for (size_t i = first; i < tokens.size(); ++i) {
            size_t eq = tokens[i].find('=');
            if (eq == std::string::npos || eq == 0)
                Fail(std::string("expected name=value, got '") + tokens[i] + "'");
            std::string name = tokens[i].substr(0, eq);
            for (const auto& f : fields) {
                if (f.first == name) Fail(std::string("field '") + name + "' given twice");
            }
            fields.emplace_back(name, tokens[i].substr(eq + 1));
        }
        return fields;
    }

    void Once(bool& seen, const std::string& what) const {
        if (seen) Fail(std::string("'") + what + "' given twice");
        seen = true;
    }

    // The count includes the statement word itself.
    void Arity(const std::vector<std::string>& t, size_t min, size_t max, const char* usage) const {
        if (t.size() < min || t.size() > max) Fail(std::string("expected: ") + usage);
    }

    // Dispatches on the first token; empty and comment-only lines give no tokens and are skipped.
    void Statement(const std::vector<std::string>& t) {
        if (t.empty()) return;
        const std::string& s = t[0];
        if (s == "key") {
            Key(t);
        } else if (s == "layer") {
            Layer(t);
        } else if (s == "motion") {
            Arity(t, 2, 2, "motion NAME");
            data_.motions.push_back({Name(t[1]), {}});
        } else if (s == "image" || s == "sound") {
            File(t, s == "sound");
        } else if (s == "name") {
            Arity(t, 2, 2, "name NAME");
            Once(seenName_, s);
            data_.name = Name(t[1]);
        } else if (s == "frame") {
            Arity(t, 3, 3, "frame WIDTH HEIGHT");
            Once(seenFrame_, s);
            // Frame size may be any int32, negative included.
            constexpr int64_t lo = std::numeric_limits<int32_t>::min();
            constexpr int64_t hi = std::numeric_limits<int32_t>::max();
            data_.frameWidth = static_cast<int32_t>(Number(t[1], lo, hi, "frame width"));
            data_.frameHeight = static_cast<int32_t>(Number(t[2], lo, hi, "frame height"));
        } else if (s == "version") {
            Arity(t, 2, 2, "version NUMBER");
            Once(seenVersion_, s);
            data_.version =
                static_cast<int>(Number(t[1], std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max(), "version"));
        } else {
            Fail(std::string("unknown statement '") + s + "'");
        }
    }

    // Without a format token the format comes from the extension after the last '.', lower-cased,
    // only when no '/' follows it: "art/Face.JPG" gives jpeg (1), while "png3" can only be given
    // by name.
    void File(const std::vector<std::string>& t, bool sound) {
        const char* kind = sound ? "sound" : "image";
        Arity(t, 3, 4, sound ? "sound NAME FILE [wav|ogg]" : "image NAME FILE [bmp|jpeg|png]");
        TABMPFile file;
        file.name = Name(t[1]);
        std::string path = FileName(t[2]);
        if (t.size() == 4) {
            file.format = sound ? Enum(t[3], kSoundFormatNames, "sound format")
                                : Enum(t[3], kImageFormatNames, "image format");
        } else {
            std::string ext;
            size_t dot = path.rfind('.');
            if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
                for (char c : path.substr(dot + 1))
                    ext += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            }
            if (sound && (ext == "wav" || ext == "ogg")) {
                file.format = ext == "wav" ? 0 : 1;
            } else if (!sound && (ext == "bmp" || ext == "jpg" || ext == "jpeg" || ext == "png")) {
                file.format = ext == "bmp" ? 0 : ext == "png" ? 2 : 1;
            } else {
                Fail(std::string("cannot tell the ") + kind + " format from '" + path +
                     "': write it after the file name");
            }
        }
        // The file's bytes are read while parsing, so a missing file fails on its own statement
        // line.
        auto bytes = load_(path);
        if (!bytes) Fail(std::string("cannot read ") + kind + " file '" + path + "'");
        file.bytes = std::move(*bytes);
        (sound ? data_.sounds : data_.images).push_back(std::move(file));
    }

    // Adds to the last motion; stack is the only field and defaults to the layer's built-in value
    // when absent.
    void Layer(const std::vector<std::string>& t) {
        if (data_.motions.empty()) Fail("'layer' before any 'motion'");
        if (t.size() < 2) Fail("expected: layer NAME [stack=use|push|pop]");
        TABMPLayer layer;
        layer.name = Name(t[1]);
        for (const auto& [name, value] : Fields(t, 2)) {
            if (name != "stack") Fail(std::string("unknown layer field '") + name + "'");
            layer.stackMode = Enum(value, kStackNames, "stack mode");
        }
        data_.motions.back().layers.push_back(std::move(layer));
    }

    void Key(const std::vector<std::string>& t) {
        if (data_.motions.empty() || data_.motions.back().layers.empty()) {
            Fail("'key' before any 'layer'");
        }
        TABMPLayer& layer = data_.motions.back().layers.back();
        // The limit is checked before adding, so a layer holds at most kMaxKeyframes keys.
        if (layer.keyframes.size() >= static_cast<size_t>(kMaxKeyframes)) {
            Fail(std::string("more than ") + std::to_string(kMaxKeyframes) +
                 " keyframes in layer " + QuoteCp932(layer.name));
        }
        // Fields may come in any order; any not given keep the default-built value.
        TABMPKeyframe k;
        for (const auto& [name, value] : Fields(t, 1)) {
            if (name == "t") {
                k.time = static_cast<uint32_t>(Number(value, 0, 0xFFFFFFFF, "t"));
            } else if (name == "type") {
                k.type = Enum(value, kTypeNames, "type");
            } else if (name == "blend") {
                k.blend = Enum(value, kBlendNames, "blend");
            } else if (name == "img") {
                k.image = FileRef(value, data_.images, "image");
            } else if (name == "second") {
                k.secondIndex = Byte(value, name);
            } else if (name == "src") {
                k.source = Rect(value, name);
            } else if (name == "srcmove") {
                k.sourceMotion = Rect(value, name);
            } else if (name == "dst") {
                k.dest = Rect(value, name);
            } else if (name == "prio") {
                k.priority = Short(value, name);
            } else if (name == "angle") {
                k.angle = Short(value, name);
            } else if (name == "add") {
                k.addColour = ColourValue(value, name);
            } else if (name == "mul") {
                k.modulateColour = ColourValue(value, name);
            } else if (name == "alpha") {
                k.alpha = Byte(value, name);
            } else if (name == "modes") {
                Modes(value, k);
            } else if (name == "action") {
                Action(value, k);
            } else if (name == "raw46") {
                k.reserved46 = TwoBytes(value, name);
            } else if (name == "raw49") {
                k.reserved49 = TwoBytes(value, name);
            } else if (name == "raw56") {
                k.reserved56 = Byte(value, name);
            } else {
                Fail(std::string("unknown keyframe field '") + name + "'");
            }
        }
        layer.keyframes.push_back(k);
    }

    // Sets only the groups named, e.g. "src:linear,col:4" sets source mode 1 and colour mode 4 and
    // leaves geometry unchanged.
    void Modes(std::string_view value, TABMPKeyframe& k) const {
        bool seen[3] = {false, false, false};
        for (std::string_view part : Split(value, ',')) {
            size_t colon = part.find(':');
            if (colon == std::string_view::npos) {
                Fail(std::string("modes: expected GROUP:MODE (src, geo or col), got '") +
                     std::string(part) + "'");
            }
            std::string_view group = part.substr(0, colon);
            int g = group == "src" ? 0 : group == "geo" ? 1 : group == "col" ? 2 : -1;
            if (g < 0)
                Fail(std::string("modes: unknown group '") + std::string(group) +
                     "' (src, geo or col)");
            if (seen[g]) Fail(std::string("modes: group '") + std::string(group) + "' given twice");
            seen[g] = true;
            uint8_t m = Enum(part.substr(colon + 1), kModeNames, "interpolation mode");
            (g == 0 ? k.sourceMode : g == 1 ? k.geometryMode : k.colourMode) = m;
        }
    }

    // NAME or NAME:ARGS, where a digit-led name is a raw code; up to three arguments are read, and
    // their count is not checked against the action table, so missing ones keep their values.
    void Action(std::string_view value, TABMPKeyframe& k) const {
        size_t colon = value.find(':');
        std::string_view name = value.substr(0, colon);
        int action = -1;
        for (size_t i = 0; i < kActions.size(); ++i) {
            if (name == kActions[i].name) action = static_cast<int>(i);
        }
        if (action < 0) {
            if (name.empty() || name[0] < '0' || name[0] > '9') {
                Fail(std::string("unknown action '") + std::string(name) + "'");
            }
            action = Byte(name, "action");
        }
        k.action = static_cast<uint8_t>(action);
        if (colon == std::string_view::npos) return;
        auto args = Split(value.substr(colon + 1), ',');
        if (args.size() > 3)
            Fail(std::string("an action takes at most three arguments: '") + std::string(value) +
                 "'");
        uint8_t* out[3] = {&k.argA, &k.argB, &k.argC};
        for (size_t i = 0; i < args.size(); ++i) {
            *out[i] = i == 0 && action == kActionSound ? FileRef(args[0], data_.sounds, "sound")
                                                       : Byte(args[i], "action argument");
        }
    }

    // A view into the caller's text, which must outlive the parser; ParseAnimationDescription runs
    // it at once.
    std::string_view text_;
    std::string source_;
    const FileLoader& load_;
    int line_ = 0;
    TABMPFileData data_;
    bool seenName_ = false, seenFrame_ = false, seenVersion_ = false;
};

}  // namespace

// Needs one file name for each image and each sound, in order; they are written as given, and each
// is followed by its format name so parsing never depends on the extension.
std::string DescribeAnimation(const TABMPFileData& data, const std::vector<std::string>& imageFiles,
                              const std::vector<std::string>& soundFiles) {
    if (imageFiles.size() != data.images.size() || soundFiles.size() != data.sounds.size()) {
        throw EError("DescribeAnimation: a file name is needed for every image and sound");
    }
    std::string out;
    // Version only when it differs from the default; name and frame are always written.
    if (data.version != TABMPFileData{}.version)
        out += std::string("version ") + std::to_string(data.version) + "\n";
    out += std::string("name ") + QuoteCp932(data.name) + "\n";
    out += std::string("frame ") + std::to_string(data.frameWidth) + " " +
           std::to_string(data.frameHeight) + "\n";
    auto files = [&out](const char* kind, const std::vector<TABMPFile>& list,
                        const std::vector<std::string>& names, std::string (*format)(uint8_t)) {
        for (size_t i = 0; i < list.size(); ++i) {
            out += std::string(kind) + " " + NameToken(list[i].name) + " " + QuoteBytes(names[i]) +
                   " " + format(list[i].format) + "\n";
        }
    };
    files("image", data.images, imageFiles,
          [](uint8_t f) { return EnumName(kImageFormatNames, f); });
    files("sound", data.sounds, soundFiles,
          [](uint8_t f) { return EnumName(kSoundFormatNames, f); });
    for (const TABMPMotion& motion : data.motions) {
        // Each motion is set off by an empty line; layers always state their stack mode.
        out += std::string("\nmotion ") + QuoteCp932(motion.name) + "\n";
        for (const TABMPLayer& layer : motion.layers) {
            out += std::string("layer ") + QuoteCp932(layer.name) +
                   " stack=" + EnumName(kStackNames, layer.stackMode) + "\n";
            for (const TABMPKeyframe& k : layer.keyframes) out += DescribeKeyframe(k, data) + "\n";
        }
    }
    return out;
}

// Throws EError naming sourceName and the line on the first problem, so no partly read data is
// returned.
TABMPFileData ParseAnimationDescription(std::string_view text, const std::string& sourceName,
                                        const FileLoader& load) {
    return Parser(text, sourceName, load).Run();
}

// E.g. prefix "out/", an image at index 2 with format 1 gives "out/image2.jpg"; image format 3
// also gives ".png", and unknown formats give ".bin".
std::string EmbeddedFileName(const std::string& prefix, bool sound, size_t index, uint8_t format) {
    static const char* const kImageExt[] = {".bmp", ".jpg", ".png", ".png"};
    static const char* const kSoundExt[] = {".wav", ".ogg"};
    const char* ext = sound ? (format < 2 ? kSoundExt[format] : ".bin")
                            : (format < 4 ? kImageExt[format] : ".bin");
    return prefix + (sound ? "sound" : "image") + std::to_string(index) + ext;
}

}  // namespace suzuri::animtool
