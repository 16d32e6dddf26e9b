// The general commands: declarations and calculations, the object scope, variables, labels, files
// and texts, with the thread request and the debugger commands that do nothing.
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "script/KelScript.h"
#include "script/KelScriptItems.h"
#include "script/ObjectArgs.h"
#include "script/RegExpLib.h"

namespace suzuri {

using script_detail::Item;
using script_detail::Trimmed;

namespace {

enum : int32_t {
    kCodeVar = CommandCodeOf("var\0"),
    kCodeGvar = CommandCodeOf("gvar"),
    kCodeSvar = CommandCodeOf("svar"),
};

// The number of characters of a CP932 text.
int64_t CharCount(std::string_view s) {
    // Steps by CharLength, so a two-byte character counts once: "aあ" is 3 bytes and gives 2.
    int64_t n = 0;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) ++n;
    return n;
}

// The byte offset of character number `chars` (from 0), or s.size() past the last one.
size_t CharOffset(std::string_view s, int64_t chars) {
    size_t i = 0;
    // The loop also stops when the text runs out, so a count past the end gives s.size() and never
    // reads beyond it; zero or a negative count gives 0.
    for (; chars > 0 && i < s.size(); --chars) i += CharLength(s, i);
    return i;
}

// Byte offsets at which the characters of s begin, plus s.size() at the end.
std::vector<size_t> CharStarts(std::string_view s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) starts.push_back(i);
    starts.push_back(s.size());
    return starts;
}

// Byte offset of the first occurrence of part, ignoring ASCII case, at a character boundary.
size_t FindIgnoringCase(std::string_view text, std::string_view part, size_t from = 0) {
    // An empty part never matches. Without this check CmdRep would loop for ever, because its next
    // search would start at at + 0.
    if (part.empty()) return std::string_view::npos;
    for (size_t i = 0; i < text.size(); i += CharLength(text, i)) {
        // Positions before `from` are still walked one character at a time, so the search keeps to
        // character boundaries rather than starting at a byte in the middle of a two-byte
        // character.
        if (i < from) continue;
        // Stops once fewer bytes remain than the part has, so substr never returns a short tail
        // that could be compared.
        if (text.size() - i < part.size()) break;
        if (SameText(text.substr(i, part.size()), part)) return i;
    }
    return std::string_view::npos;
}

// The characters of a CP932 text, one per entry.
std::vector<std::string> Chars(std::string_view s) {
    std::vector<std::string> out;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
        out.emplace_back(s.substr(i, CharLength(s, i)));
    }
    return out;
}

// The single-byte and full-width character tables of \zenc and \hanc, in parallel order.
struct WidthTables {
    std::unordered_map<std::string, std::string> toFull, toHalf;
    std::unordered_map<std::string, std::string> voicedToFull, voicedToHalf;

    // Both strings are split into characters and paired by index; the loop stops at the shorter
    // list. emplace keeps the first mapping when a key repeats.
    WidthTables() {
        std::string half = " abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ" +
                           SysText(u8"ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝｧｨｩｪｫｯｬｭｮ") +
                           "1234567890-^\\!\"#$%&()=~|@[`{;:]+*},./<>?_'";
        std::string full = SysText(
            u8"　ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ"
            u8"ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ"
            u8"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレ"
            u8"ロワヲンァィゥェォッャュョ"
            u8"１２３４５６７８９０－＾￥！”＃＄％＆（）＝～｜＠［‘｛；：］＋＊｝、．／＜＞？＿’");
        std::vector<std::string> h = Chars(half), f = Chars(full);
        for (size_t i = 0; i < h.size() && i < f.size(); ++i) {
            toFull.emplace(h[i], f[i]);
            toHalf.emplace(f[i], h[i]);
        }
        // A voiced key toward full width is two single-byte characters, the base and its mark, and
        // it maps to one full-width character; the reverse table maps that character back to the
        // two bytes.
        auto addVoiced = [this](const char8_t* bases, const char8_t* mark, const char8_t* fulls) {
            std::vector<std::string> b = Chars(SysText(bases)), v = Chars(SysText(fulls));
            for (size_t i = 0; i < b.size() && i < v.size(); ++i) {
                voicedToFull.emplace(b[i] + SysText(mark), v[i]);
                voicedToHalf.emplace(v[i], b[i] + SysText(mark));
            }
        };
        addVoiced(u8"ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎ", u8"ﾞ", u8"ガギグゲゴザジズゼゾダヂヅデドバビブベボ");
        // The same bases with the other mark make keys that differ from the first call's, so
        // neither call overwrites the other.
        addVoiced(u8"ﾊﾋﾌﾍﾎ", u8"ﾟ", u8"パピプペポ");
    }
};

// A function-local static, built once on first use; the language makes that first construction
// thread-safe.
const WidthTables& Widths() {
    static const WidthTables tables;
    return tables;
}

}  // namespace

// Copies literal text, turns %% into %, and accepts at most one conversion (%s, %d, %u, %x or %X
// with an optional '-', width and precision). A second conversion, a missing letter, an oversized
// field, a type mismatch or an unknown letter gives nullopt, and CmdFmt then drops the whole
// piece; "[%5d]" with 42 gives "[   42]".
std::optional<std::string> FormatValue(std::string_view format, const TReturnValue& value) {
    bool isText = value.type == kValueString || value.type == kValueObject;
    constexpr int64_t kMaxField = 1024;  // keeps a careless "%99999999d" from eating memory
    std::string out;
    bool used = false;
    for (size_t i = 0; i < format.size();) {
        size_t n = CharLength(format, i);
        // A two-byte character is copied whole, since its second byte may equal '%'.
        if (n == 2 || format[i] != '%') {
            out.append(format.substr(i, n));
            i += n;
            continue;
        }
        ++i;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        bool left = i < format.size() && format[i] == '-';
        if (left) ++i;
        auto number = [&](int64_t& v) {
            bool any = false;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
                // The value is clamped at kMaxField + 1, so a long run of digits cannot overflow
                // but is still rejected by the check below.
                v = std::min<int64_t>(v * 10 + (format[i++] - '0'), kMaxField + 1);
                any = true;
            }
            return any;
        };
        int64_t width = 0, precision = -1;
        number(width);
        if (i < format.size() && format[i] == '.') {
            ++i;
            // A '.' with no digits after it means precision 0.
            precision = 0;
            number(precision);
        }
        // `used` rejects a second conversion anywhere in the same format.
        if (i >= format.size() || used || width > kMaxField || precision > kMaxField) {
            return std::nullopt;
        }
        // The letter is lower-cased so that 'S', 'D', 'U' and 'X' are accepted; the hex alphabet
        // below looks at the original letter.
        char conversion = AsciiLower(format[i++]);
        std::string field;
        if (conversion == 's') {
            if (!isText) return std::nullopt;
            field = value.text;
            // Precision counts bytes: "aあい" with precision 3 gives cut 0, then 1, then 3, and
            // stops because the next character would end at 5, so the result is "aあ".
            if (precision >= 0 && static_cast<size_t>(precision) < field.size()) {
                // Cut at a character boundary: a two-byte character is never split.
                size_t cut = 0;
                while (cut < field.size()) {
                    size_t n = CharLength(field, cut);
                    if (cut + n > static_cast<size_t>(precision)) break;
                    cut += n;
                }
                field.resize(cut);
            }
        } else if (conversion == 'd' || conversion == 'u' || conversion == 'x') {
            if (isText) return std::nullopt;
            // For 'u' and 'x' the value is reinterpreted as uint32, so -1 prints as 4294967295 or
            // ffffffff; 'd' keeps the sign. Working in int64 makes negating the smallest int32
            // safe.
            int64_t v = conversion == 'd' ? int64_t{value.integer}
                                          : int64_t{static_cast<uint32_t>(value.integer)};
            bool negative = v < 0;
            uint64_t magnitude = negative ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
            std::string digits;
            const char* alphabet = format[i - 1] == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            uint64_t base = conversion == 'x' ? 16 : 10;
            // The do-while still writes one digit for zero.
            do {
                digits.insert(digits.begin(), alphabet[magnitude % base]);
                magnitude /= base;
            } while (magnitude);
            // Zeros are added before the sign, so "%.3d" with -5 gives "-005".
            if (precision > static_cast<int64_t>(digits.size())) {
                digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
            }
            field = (negative ? "-" : "") + digits;
        } else {
            return std::nullopt;
        }
        // Width counts bytes, not characters.
        if (static_cast<int64_t>(field.size()) < width) {
            std::string pad(static_cast<size_t>(width) - field.size(), ' ');
            field = left ? field + pad : pad + field;
        }
        out += field;
        used = true;
    }
    return out;
}

// Two-byte characters pass unchanged. A single byte is first tried together with the next byte as
// a base and its mark, then alone; a byte found in neither table becomes a full-width space.
std::string ToFullWidth(std::string_view text) {
    const WidthTables& t = Widths();
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = CharLength(text, i);
        if (n == 2) {
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        // A voiced key needs two bytes, so this lookup is skipped at the last byte.
        if (i + 1 < text.size()) {
            auto voiced = t.voicedToFull.find(std::string(text.substr(i, 2)));
            if (voiced != t.voicedToFull.end()) {
                out += voiced->second;
                i += 2;
                continue;
            }
        }
        auto it = t.toFull.find(std::string(text.substr(i, 1)));
        out += it != t.toFull.end() ? it->second : SysText(u8"　");
        ++i;
    }
    return out;
}

// Single-byte characters pass unchanged. A two-byte character is looked up in the voiced table
// first, where it can become two bytes, then in the plain table; one found in neither becomes an
// ASCII space.
std::string ToHalfWidth(std::string_view text) {
    const WidthTables& t = Widths();
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t n = CharLength(text, i);
        std::string ch(text.substr(i, n));
        i += n;
        if (n == 1) {
            out += ch;
        } else if (auto v = t.voicedToHalf.find(ch); v != t.voicedToHalf.end()) {
            out += v->second;
        } else if (auto h = t.toHalf.find(ch); h != t.toHalf.end()) {
            out += h->second;
        } else {
            out += ' ';
        }
    }
    return out;
}

void TKelScript::AddGeneralHandlers() {
    // Some names share a handler: cpy with copy, and btra with bsub.
    const std::pair<const char*, Handler> table[] = {
        {"del", &TKelScript::CmdDel},   {"init", &TKelScript::CmdInit},
        {"vexs", &TKelScript::CmdVexs}, {"lexs", &TKelScript::CmdLexs},
        {"fexs", &TKelScript::CmdFexs}, {"vget", &TKelScript::CmdVget},
        {"vset", &TKelScript::CmdVset}, {"len", &TKelScript::CmdLen},
        {"hlen", &TKelScript::CmdHlen}, {"pos", &TKelScript::CmdPos},
        {"hpos", &TKelScript::CmdHpos}, {"copy", &TKelScript::CmdCopy},
        {"cpy", &TKelScript::CmdCopy},  {"hcpy", &TKelScript::CmdHcpy},
        {"upc", &TKelScript::CmdUpc},   {"lowc", &TKelScript::CmdLowc},
        {"trim", &TKelScript::CmdTrim}, {"rep", &TKelScript::CmdRep},
        {"div", &TKelScript::CmdDiv},   {"bmat", &TKelScript::CmdBmat},
        {"bspl", &TKelScript::CmdBspl}, {"bsub", &TKelScript::CmdBsub},
        {"btra", &TKelScript::CmdBsub}, {"zenc", &TKelScript::CmdZenc},
        {"hanc", &TKelScript::CmdHanc}, {"fobj", &TKelScript::CmdFobj},
        {"fmt", &TKelScript::CmdFmt},   {"swap", &TKelScript::CmdSwap},
    };
    for (const auto& [name, handler] : table) AddHandler(name, handler);
}

void TKelScript::ResultInt(int32_t value) {
    calc_.SetResultInt(value);
}

void TKelScript::ResultStr(const std::string& value) {
    calc_.SetResultStr(value);
}

// The command's name picks the table: var gives local, gvar the interpreter's, and any other name
// the shared table. Item 1 is the type and items 2 onward are names. Blank names are skipped, and
// an error is reported only when no declaration succeeded.
bool TKelScript::CmdVar(const Items& items) {
    int32_t code = CommandCode(items[0]);
    TTableKind table = code == kCodeVar    ? TTableKind::Local
                       : code == kCodeGvar ? TTableKind::Interpreter
                                           : TTableKind::Shared;
    std::string type = Trimmed(Item(items, 1));
    bool any = false;
    for (size_t i = 2; i < items.size(); ++i) {
        std::string name = Trimmed(items[i]);
        if (name.empty()) continue;
        if (calc_.DeclareTyped(table, type, name, CallDepth())) any = true;
    }
    if (!any) {
        ReportError(SysText(u8"指定されたオブジェクトは生成出来ません：") + type);
        return false;
    }
    return true;
}

bool TKelScript::CmdCal(const Items& items) {
    // A command of the script (the usual case) has its items' compiled forms at hand.
    const SplitEntry* entry = Prepared(items);
    const int depth = CallDepth();
    bool ok = true;
    // Every non-empty expression is evaluated, even after one fails; the result is false if any
    // failed.
    for (size_t i = 1, n = UsedItems(items); i < n; ++i) {
        std::string_view expr = TrimmedItem(items, i);
        if (expr.empty()) continue;
        TKelCalculation::TNumber v =
            entry ? calc_.EvaluateNumber(entry->refs[i], depth) : EvalNumber(expr);
        if (v.IsNone()) {
            ReportError(SysText(u8"計算に失敗しました：") + std::string(expr));
            ok = false;
        }
    }
    return ok;
}

bool TKelScript::CmdScp(const Items& items) {
    TScriptRoutine& r = Routine();
    // All slots are cleared first, so names from an earlier \scp never remain. Slots are then
    // filled from the front without gaps, which ScopeCommand relies on when it stops at the first
    // empty one.
    for (std::string& s : r.scope) s.clear();
    size_t n = 0;
    bool ok = true;
    // Arguments beyond the scope's size are ignored. A value that is neither an object nor a
    // string is reported, and the remaining arguments are still taken.
    for (size_t i = 1; i < items.size() && n < r.scope.size(); ++i) {
        std::string arg = Trimmed(items[i]);
        if (arg.empty()) continue;
        TReturnValue v = Eval(arg);
        if (v.type == kValueObject || v.type == kValueString) {
            r.scope[n++] = v.text;
        } else {
            ReportError(SysText(u8"オブジェクト型以外の変数はスコープ出来ません：") + arg);
            ok = false;
        }
    }
    return ok;
}

// Needs a prior \scp. The command goes to the parent's objects only when \srct is on and a parent
// exists. Each named object is tried in turn, and an unknown command is reported once per object.
bool TKelScript::ScopeCommand(const Items& items, const std::string& line) {
    TScriptRoutine& r = Routine();
    if (r.scope[0].empty()) {
        ReportError(SysText(u8"\\scpでオブジェクトを指定してください：") + line);
        return false;
    }
    TKelScript& owner = (targetParent_ && parent_) ? *parent_ : *this;
    // The scope is copied: an object command may change it.
    std::array<std::string, TScriptRoutine::kScopeSize> scope = r.scope;
    bool ok = true;
    for (const std::string& name : scope) {
        if (name.empty()) break;
        // A name that is no object is passed over.
        TKelObjectDataCustom* object = owner.objects_.Find(name);
        if (!object) continue;
        if (TKelObjectManager::Command(owner, *object, items, line) ==
            TObjectCommandResult::UnknownCommand) {
            ReportError(SysText(u8"未定義の命令：") + line);
            ok = false;
        }
    }
    return ok;
}

bool TKelScript::CmdSrct(const Items& items) {
    // Any nonzero value turns the parent target on.
    targetParent_ = EvalNumber(items, 1).integer != 0;
    return true;
}

bool TKelScript::CmdThrd(const Items& items) {
    // 1 requests a custom thread at the label in item 2, and 0 requests the thread's end; any
    // other value does nothing.
    int32_t on = EvalNumber(items, 1).integer;
    if (on == 1) {
        SetSystemRequest(kRequestCustom, LabelArgument(Item(items, 2)));
    } else if (on == 0) {
        SetSystemRequest(kRequestThreadEnd);
    }
    return true;
}

bool TKelScript::CmdNothing(const Items&) {
    return true;
}

// Unknown names are left to the calculator. The result follows the script error flag, so the
// command fails only through an error that was reported.
bool TKelScript::CmdDel(const Items& items) {
    for (size_t i = 1; i < items.size(); ++i) {
        std::string name = Trimmed(Item(items, i));
        if (!name.empty()) calc_.Delete(name, CallDepth(), false);
    }
    return !ScriptErrorFlag();
}

bool TKelScript::CmdInit(const Items& items) {
    for (size_t i = 1; i < items.size(); ++i) {
        std::string name = Trimmed(Item(items, i));
        if (name.empty()) continue;
        TTableKind table = calc_.Lookup(name, CallDepth());
        // Only names found in some table are cleared; unknown names are passed over without an
        // error.
        if (table != TTableKind::None) calc_.Clear(table, name, false, CallDepth());
    }
    return !ScriptErrorFlag();
}

bool TKelScript::CmdVexs(const Items& items) {
    // The result is the number of the table kind that holds the name, so a script can tell which
    // table that is.
    ResultInt(static_cast<int32_t>(calc_.Lookup(Trimmed(Item(items, 1)), CallDepth())));
    return true;
}

bool TKelScript::CmdLexs(const Items& items) {
    std::string label = LabelArgument(Item(items, 1));
    // FindLabel gives a negative index for a missing label.
    ResultInt(!label.empty() && reader_.FindLabel(label) >= 0 ? 1 : 0);
    return true;
}

bool TKelScript::CmdFexs(const Items& items) {
    std::string name = Eval(items, 1).text;
    // The name is resolved through path_; an empty result counts as a missing file.
    ResultInt(path_.Resolve(name, false).empty() ? 0 : 1);
    return true;
}

bool TKelScript::CmdVget(const Items& items) {
    // Without a parent script this does nothing and succeeds. Item 2 is evaluated in the parent's
    // calculator at the parent's depth and assigned to this script's variable named in item 1.
    if (!parent_) return true;
    TReturnValue v = parent_->calc_.Evaluate(TrimScriptText(Item(items, 2)), parent_->CallDepth());
    return calc_.Assign(Trimmed(Item(items, 1)), CallDepth(), v);
}

bool TKelScript::CmdVset(const Items& items) {
    // The reverse of \vget: item 2 is evaluated here and assigned to the parent's variable named
    // in item 1.
    if (!parent_) return true;
    TReturnValue v = Eval(items, 2);
    return parent_->calc_.Assign(Trimmed(Item(items, 1)), parent_->CallDepth(), v);
}

bool TKelScript::CmdSwap(const Items& items) {
    std::string first = Trimmed(Item(items, 1));
    std::string second = Trimmed(Item(items, 2));
    TReturnValue a = Eval(first);
    TReturnValue b = Eval(second);
    if (a.IsNone() || b.IsNone()) return false;  // the evaluator has reported why
    if (a.type != b.type) {
        ReportError(SysText(u8"型が異なります:") + first);
        return false;
    }
    // Objects are swapped by name in objects_ rather than by assignment.
    if (a.type == kValueObject) {
        if (!objects_.Swap(a.text, b.text)) {
            ReportError(SysText(u8"オブジェクトのスワップに失敗しました:") + first + "/" + second);
            return false;
        }
        return true;
    }
    // Either both variables change or neither does.
    int depth = CallDepth();
    // If the second assignment fails, the first variable gets its old value a back.
    if (!calc_.Assign(first, depth, b)) return false;
    if (!calc_.Assign(second, depth, a)) {
        calc_.Assign(first, depth, a);
        return false;
    }
    return true;
}

bool TKelScript::CmdLen(const Items& items) {
    ArgValues args(*this);
    TReturnValue& text = args.Next();
    EvalInto(items, 1, text);
    // Counts characters, while \hlen counts bytes: "aあ" gives 2 here and 3 there.
    ResultInt(static_cast<int32_t>(CharCount(text.text)));
    return true;
}

bool TKelScript::CmdHlen(const Items& items) {
    ArgValues args(*this);
    TReturnValue& text = args.Next();
    EvalInto(items, 1, text);
    ResultInt(static_cast<int32_t>(text.text.size()));
    return true;
}

bool TKelScript::CmdPos(const Items& items) {
    // Item 1 is the part searched for and item 2 the text.
    std::string part = Eval(items, 1).text;
    std::string text = Eval(items, 2).text;
    size_t at = FindIgnoringCase(text, part);
    int32_t result = 0;
    if (at != std::string::npos) {
        // The result is the 1-based character position. FindIgnoringCase returns only offsets
        // where a character begins, so lower_bound lands exactly on it: "b" in "あb" has at = 2,
        // starts are {0, 2, 3}, the index is 1, and the result is 2.
        std::vector<size_t> starts = CharStarts(text);
        result = static_cast<int32_t>(std::lower_bound(starts.begin(), starts.end(), at) -
                                      starts.begin()) +
                 1;
    }
    ResultInt(result);
    return true;
}

bool TKelScript::CmdHpos(const Items& items) {
    std::string part = Eval(items, 1).text;
    std::string text = Eval(items, 2).text;
    size_t at = FindIgnoringCase(text, part);
    // A 1-based byte position, or 0 when the part is not found.
    ResultInt(at == std::string::npos ? 0 : static_cast<int32_t>(at) + 1);
    return true;
}

bool TKelScript::CmdCopy(const Items& items) {
    ArgValues args(*this);
    TReturnValue &value = args.Next(), &start = args.Next(), &count = args.Next();
    EvalInto(items, 1, value);
    EvalInto(items, 2, start);
    EvalInto(items, 3, count);
    // The result is written from the argument's kept copy: the text may be ResultStr itself,
    // which ResultStr empties first.
    std::string_view text = value.text;
    // Start is 1-based, and values below 1 count as 1; a negative count counts as 0. CharOffset
    // stops at the end, so a start past the end gives an empty result. "aあb" with start 2 and
    // count 1 gives from 1, to 3, so "あ".
    int64_t first = std::max<int64_t>(int64_t{start.integer} - 1, 0);
    size_t from = CharOffset(text, first);
    size_t to = from + CharOffset(text.substr(from), std::max<int64_t>(count.integer, 0));
    calc_.SetResultStr(text.substr(from, to - from));
    return true;
}

bool TKelScript::CmdHcpy(const Items& items) {
    ArgValues args(*this);
    TReturnValue &value = args.Next(), &start = args.Next(), &count = args.Next();
    EvalInto(items, 1, value);
    EvalInto(items, 2, start);
    EvalInto(items, 3, count);
    std::string_view text = value.text;
    int64_t size = static_cast<int64_t>(text.size());
    // Start and end are clamped to the byte size: "abcdef" with start 3 and count 10 gives first 2
    // and last 6, so "cdef".
    int64_t first = std::clamp<int64_t>(int64_t{start.integer} - 1, 0, size);
    int64_t last = std::clamp<int64_t>(first + std::max<int64_t>(count.integer, 0), first, size);
    calc_.SetResultStr(text.substr(static_cast<size_t>(first), static_cast<size_t>(last - first)));
    return true;
}

bool TKelScript::CmdUpc(const Items& items) {
    ArgValues args(*this);
    TReturnValue& text = args.Next();
    EvalInto(items, 1, text);
    // Only ASCII letters change; the argument's copy is changed in place and then becomes the
    // result.
    UpperAsciiInPlace(text.text);
    calc_.SetResultStr(text.text);
    return true;
}

bool TKelScript::CmdLowc(const Items& items) {
    ArgValues args(*this);
    TReturnValue& text = args.Next();
    EvalInto(items, 1, text);
    LowerAsciiInPlace(text.text);
    calc_.SetResultStr(text.text);
    return true;
}

bool TKelScript::CmdTrim(const Items& items) {
    ResultStr(std::string(TrimScriptText(Eval(items, 1).text)));
    return true;
}

bool TKelScript::CmdZenc(const Items& items) {
    ResultStr(ToFullWidth(Eval(items, 1).text));
    return true;
}

bool TKelScript::CmdHanc(const Items& items) {
    ResultStr(ToHalfWidth(Eval(items, 1).text));
    return true;
}

bool TKelScript::CmdFobj(const Items& items) {
    std::string reference = Eval(items, 1).text;
    bool reporting = calc_.ErrorReporting();
    calc_.SetErrorReporting(false);
    // Error reporting is turned off only around this evaluation and then restored, so a text that
    // names no object leaves ResultObj unset without an error.
    TReturnValue v = calc_.Evaluate(TrimScriptText(reference), CallDepth());
    calc_.SetErrorReporting(reporting);
    // The results are always cleared, so a failed lookup leaves nothing from an earlier command.
    calc_.ClearResults();
    if (v.type == kValueObject) calc_.SetObj("ResultObj", 0, v.text);
    return true;
}

bool TKelScript::CmdFmt(const Items& items) {
    std::string out;
    // Items come in pairs of format and value. An empty format skips its pair without evaluating
    // the value, and a rejected format adds nothing: "%03d",7,"-%s","x" gives "007-x".
    for (size_t i = 1; i < items.size(); i += 2) {
        std::string format = Eval(items, i).text;
        if (format.empty()) continue;
        TReturnValue value = Eval(items, i + 1);
        if (std::optional<std::string> piece = FormatValue(format, value)) out += *piece;
    }
    ResultStr(out);
    return true;
}

bool TKelScript::CmdRep(const Items& items) {
    std::string text = Eval(items, 1).text;
    std::string from = Eval(items, 2).text;
    std::string to = Eval(items, 3).text;
    std::string out;
    size_t pos = 0;
    // Replaces every non-overlapping match, ignoring ASCII case. The search resumes after the
    // matched text, so replacement text that contains `from` is not searched again. An empty
    // `from` matches nothing and leaves the text unchanged.
    for (size_t at; (at = FindIgnoringCase(text, from, pos)) != std::string::npos;
         pos = at + from.size()) {
        out.append(text, pos, at - pos);
        out += to;
    }
    out.append(text, pos, std::string::npos);
    ResultStr(out);
    return true;
}

void TKelScript::ResultStrings(const std::vector<std::string>& parts) {
    calc_.ClearResults();
    // ResultInt holds the full count, even when there are more than 16 parts; only the first 16 go
    // into ResultStr[0] to ResultStr[15].
    calc_.SetInt("ResultInt", 0, static_cast<int32_t>(parts.size()));
    for (size_t i = 0; i < parts.size() && i < 16; ++i) {
        calc_.SetStr("ResultStr", static_cast<int32_t>(i), parts[i]);
    }
}

std::string TKelScript::PatternArgument(const std::string& item) {
    std::string_view t = TrimScriptText(item);
    // An item that begins with a brace is taken as literal text through BraceText; any other item
    // is evaluated.
    if (!t.empty() && t[0] == '{') return BraceText(t);
    return Eval(t).text;
}

bool TKelScript::CmdDiv(const Items& items) {
    std::string separator = Eval(items, 1).text;
    std::string text = Eval(items, 2).text;
    bool dropBlanks = Eval(items, 3).integer == 1;
    // Only the first character of the separator is used; an empty separator never splits.
    std::string_view sep =
        std::string_view(separator).substr(0, separator.empty() ? 0 : CharLength(separator, 0));
    std::vector<std::string> pieces;
    std::string piece;
    auto flush = [&] {
        // With blanks dropped, every space and tab is removed from the piece, not only those at
        // its ends.
        if (dropBlanks) std::erase_if(piece, [](char c) { return c == ' ' || c == '\t'; });
        pieces.push_back(std::move(piece));
        piece.clear();
    };
    int depth = 0;
    bool quote = false;
    bool any = false;
    for (size_t i = 0; i < text.size();) {
        size_t n = CharLength(text, i);
        std::string_view ch(text.data() + i, n);
        any = true;
        // "//" outside quotes ends the scan. The piece gathered so far is still added by the final
        // flush.
        if (n == 1 && !quote && text.compare(i, 2, "//") == 0) break;
        // CRLF always ends a piece, even inside quotes or brackets.
        if (n == 1 && text.compare(i, 2, "\r\n") == 0) {
            flush();
            i += 2;
            continue;
        }
        if (n == 1) {
            char c = text[i];
            if (c == '"') {
                quote = !quote;
            } else if (!quote && (c == '(' || c == '[' || c == '{')) {
                ++depth;
            } else if (!quote && (c == ')' || c == ']' || c == '}') && depth > 0) {
                --depth;
            }
        }
        // Splits only outside quotes and brackets: "," with a,(b,c),"d,e" gives a, then (b,c),
        // then "d,e".
        if (!quote && depth == 0 && !sep.empty() && ch == sep) {
            flush();
        } else {
            piece.append(ch);
        }
        i += n;
    }
    // `any` is false only for an empty text, which gives no pieces and ResultInt 0. A text ending
    // in the separator gets a final empty piece: "a," gives "a" and "".
    if (any) flush();
    ResultStrings(pieces);
    return true;
}

bool TKelScript::CmdBmat(const Items& items) {
    // The pattern comes from item 1 and the text from item 2; a pattern error is reported and the
    // command fails.
    RegExpResult r = RegExpMatch(PatternArgument(Item(items, 1)), Eval(items, 2).text);
    if (!r.ok) {
        ReportError(r.error);
        return false;
    }
    ResultStrings(r.parts);
    return true;
}

bool TKelScript::CmdBspl(const Items& items) {
    RegExpResult r = RegExpSplit(PatternArgument(Item(items, 1)), Eval(items, 2).text);
    if (!r.ok) {
        ReportError(r.error);
        return false;
    }
    ResultStrings(r.parts);
    return true;
}

bool TKelScript::CmdBsub(const Items& items) {
    std::string text = Eval(items, 2).text;
    RegExpSubst r = RegExpSubstitute(PatternArgument(Item(items, 1)), text);
    if (!r.ok) {
        ReportError(r.error);
        return false;
    }
    // When no substitution result is given, the original text is returned unchanged.
    ResultStr(r.result ? *r.result : text);
    return true;
}

}  // namespace suzuri
