/*
 * Builds a JSON text of an interpreter's variable tables, and checks every script in the mounted
 * packs for load errors, duplicate labels and jumps to labels that do not exist. VariablesToJson
 * calls AppendTable for each table. AppendTable calls AppendElements for each variable's values,
 * and AppendJsonString converts every text from CP932 to UTF-8 and escapes it. CheckGameScripts
 * collects the ".s" names across pack slots 0 to 15 and loads each file once through TScriptSet,
 * which caches readers by lower-cased name together with the error-log lines each load added. It
 * then reads each file again with a separate walker reader to check its \go, \jmp and \sub
 * commands.
 */
#include "script/KelScriptTools.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"
#include "storage/FilePackLib.h"
#include "storage/GameFiles.h"

namespace suzuri {

namespace {

// The text is converted to UTF-8 first and then escaped byte by byte, so the bytes of multibyte
// characters (0x80 and up) pass through unchanged.
void AppendJsonString(std::string& out, std::string_view cp932) {
    out += '"';
    for (unsigned char c : Cp932ToUtf8(cp932)) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// Only integer and string element types have names of their own; every other type is written as
// "obj".
const char* TypeName(const TValueArrayCustom& a) {
    switch (a.elementType) {
        case kValueInteger:
            return "int";
        case kValueString:
            return "str";
        default:
            return "obj";
    }
}

// Elements are written in flat storage order. Integer arrays write numbers; string and object
// arrays write each element's text as a JSON string, so object arrays list their element names.
void AppendElements(std::string& out, const TValueArrayCustom& a) {
    out += '[';
    for (int32_t i = 0; i < a.count; ++i) {
        if (i) out += ',';
        TReturnValue v = a.Read(i);
        if (a.elementType == kValueInteger) {
            out += std::to_string(v.integer);
        } else {
            AppendJsonString(out, v.text);
        }
    }
    out += ']';
}

// Each variable gets its own indented line.
void AppendTable(std::string& out, const TValue& table) {
    out += '[';
    for (size_t i = 0; i < table.Count(); ++i) {
        const TValueData& d = table.At(i);
        const TValueArrayCustom& a = *d.array;
        out += i ? ",\n    " : "\n    ";
        out += "{\"name\":";
        AppendJsonString(out, a.name);
        out += ",\"type\":\"";
        out += TypeName(a);
        out += '"';
        if (a.elementType == kValueObject) {
            out += ",\"kind\":";
            AppendJsonString(out, a.objectKind);
            // A nonzero referenceFlag marks a reference array, so it is written as "owning":false.
            out += a.referenceFlag ? ",\"owning\":false" : ",\"owning\":true";
        }
        out += ",\"depth\":" + std::to_string(d.depth);
        // Dimensions in declaration order; the unused leading ones (always 1) are left out.
        out += ",\"dims\":[";
        // Example: dims {5,3,1,1} stops at top 1 and prints "3,5". An array whose dims are all 1
        // stops at 0 and prints "1".
        int top = 3;
        while (top > 0 && a.dims[static_cast<size_t>(top)] == 1) --top;
        for (int k = top; k >= 0; --k) {
            out += std::to_string(a.dims[static_cast<size_t>(k)]);
            if (k) out += ',';
        }
        out += "],\"elements\":";
        AppendElements(out, a);
        out += '}';
    }
    // The closing bracket goes on its own line only when entries were written; an empty table
    // prints "[]".
    out += table.Count() ? "\n  ]" : "]";
}

}  // namespace

// The "results" object takes ResultInt, ResultStr and ResultObj at depth 0 from the interpreter
// table. A missing one is skipped, and first keeps the commas correct when some are absent.
std::string VariablesToJson(TKelScript& script) {
    TKelCalculation& calc = script.Calculation();
    std::string out = "{\n  \"shared\": ";
    AppendTable(out, calc.Table(TTableKind::Shared));
    out += ",\n  \"interpreter\": ";
    AppendTable(out, calc.Table(TTableKind::Interpreter));
    out += ",\n  \"local\": ";
    AppendTable(out, calc.Table(TTableKind::Local));
    out += ",\n  \"results\": {";
    const char* results[] = {"ResultInt", "ResultStr", "ResultObj"};
    bool first = true;
    for (const char* name : results) {
        TValueData* d = calc.Table(TTableKind::Interpreter).Find(name, 0);
        if (!d) continue;
        out += first ? "\n    \"" : ",\n    \"";
        first = false;
        out += name;
        out += "\": ";
        AppendElements(out, *d->array);
    }
    out += "\n  }\n}\n";
    return out;
}

namespace {

// "@@" followed by at least one more character; "@@" alone is not a label.
bool IsLabelText(std::string_view s) {
    return s.size() > 2 && s[0] == '@' && s[1] == '@';
}

// A literal file argument: a double-quoted text without operators, or nothing for the file
// itself. Nullopt for an expression the check cannot know.
std::optional<std::string> LiteralFile(std::string_view item) {
    std::string_view t = TrimScriptText(item);
    // Empty text or "self", compared through SameText, stands for the current file and is returned
    // as an empty string.
    if (t.empty() || SameText(t, "self")) return std::string();
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') {
        std::string_view inner = t.substr(1, t.size() - 2);
        // A quoted text that holds another quote, such as "a"+"b", is an expression, so the
        // function gives nullopt.
        if (FindChar(inner, '"') == std::string_view::npos) return std::string(inner);
    }
    return std::nullopt;
}

// The error-log lines written after the first `before` lines; empty when the log did not grow.
std::vector<std::string> LogLinesSince(size_t before) {
    std::vector<std::string> lines = ErrorLogLines();
    if (before >= lines.size()) return {};
    return {lines.begin() + static_cast<long>(before), lines.end()};
}

// Loaded scripts by lower-cased name, each with the error lines its loading wrote; the reader is
// null for a file that does not load.
class TScriptSet {
  public:
    struct Entry {
        std::unique_ptr<TKelReader> reader;
        std::vector<std::string> errors;
    };
    // Each name is loaded at most once; a later call in any ASCII case returns the cached entry,
    // including a failed one with a null reader. The returned reference stays valid because
    // std::map nodes do not move.
    const Entry& Get(const std::string& name) {
        std::string key = LowerAscii(name);
        auto it = entries_.find(key);
        if (it != entries_.end()) return it->second;
        Entry entry;
        entry.reader = std::make_unique<TKelReader>();
        // Counting the lines first lets the entry keep only the lines this load added.
        size_t before = ErrorLogLines().size();
        if (!entry.reader->Load(name, true)) entry.reader.reset();
        entry.errors = LogLinesSince(before);
        ClearScriptErrorFlag();
        return entries_[key] = std::move(entry);
    }

  private:
    std::map<std::string, Entry> entries_;
};

}  // namespace

std::vector<TScriptFinding> CheckGameScripts(size_t& scriptCount) {
    std::vector<TScriptFinding> findings;
    auto add = [&](const std::string& where, const std::string& text) {
        findings.push_back({Cp932ToUtf8(where), Cp932ToUtf8(text)});
    };
    // Every script name once, in pack order.
    std::vector<std::string> names;
    std::set<std::string> seen;
    // Names are compared lower-cased, so a script held by two packs is checked once, with the
    // spelling from the first pack.
    for (int n = 0; n < 16; ++n) {
        THashFilePack* pack = GamePack(n);
        if (!pack || !pack->Pack()) continue;
        for (const std::string& name : pack->Pack()->Names()) {
            if (!SameText(FileExtension(name), ".s")) continue;
            if (seen.insert(LowerAscii(name)).second) names.push_back(name);
        }
    }
    scriptCount = names.size();

    TScriptSet scripts;
    for (const std::string& name : names) {
        // A file already loaded earlier as a jump target is reused, and its recorded load errors
        // are reported here.
        const TScriptSet::Entry& entry = scripts.Get(name);
        for (const std::string& e : entry.errors) add(name, e);
        const TKelReader* loaded = entry.reader.get();
        if (!loaded) continue;
        // Keyed by exact label name. A second definition is reported with 1-based lines for both;
        // label.file names the file that holds each label.
        std::map<std::string, const TKelLabel*> firstOf;
        for (const TKelLabel& label : loaded->Labels()) {
            auto [it, fresh] = firstOf.emplace(label.name, &label);
            if (!fresh) {
                add(label.file + " " + label.name + "(" + std::to_string(label.lineInFile + 1) +
                        ")",
                    SysText(u8"ラベルが重複しています（最初の定義：") + it->second->file + "(" +
                        std::to_string(it->second->lineInFile + 1) + SysText(u8")）"));
            }
        }
        // Walk every command with a reader of its own, so that positions read as at run time.
        TKelReader walker;
        // If the file fails to load again here, its commands are skipped without a finding.
        if (!walker.Load(name, true)) continue;
        ClearScriptErrorFlag();
        // Each step hands out a command or moves a line on; the bound only guards the loop.
        size_t steps = 0;
        size_t maxSteps = 1000;
        // Example: two lines of 10 and 20 characters give a bound of 1000 + 11 + 21 = 1032 steps.
        for (const std::string& line : walker.Lines()) maxSteps += line.size() + 1;
        while (!walker.AtEnd() && steps++ < maxSteps) {
            std::string command = walker.NextCommand();
            if (command.empty() || command[0] != '\\') continue;
            std::vector<std::string> items = SplitCommand(command, ',', 9);
            if (items.empty()) continue;
            const int32_t code = CommandCode(items[0]);
            // Command codes are built from names padded with zero bytes to four characters.
            const char* what = code == CommandCodeOf("go\0\0")  ? "\\go"
                               : code == CommandCodeOf("jmp\0") ? "\\jmp"
                               : code == CommandCodeOf("sub\0") ? "\\sub"
                                                                : nullptr;
            if (!what) continue;
            std::string label(TrimScriptText(items[1]));
            if (!IsLabelText(label)) continue;
            auto file = LiteralFile(items[2]);
            if (!file) continue;
            // An empty file name checks the current file's labels. Any other name goes through the
            // cache, which may load that file for the first time here.
            const TKelReader* target = file->empty() ? loaded : scripts.Get(*file).reader.get();
            if (!target) {
                add(walker.PositionText(),
                    std::string(what) + SysText(u8"：ファイルが見つかりません：") + *file);
            } else if (target->FindLabel(label) < 0) {
                add(walker.PositionText(), std::string(what) +
                                               SysText(u8"：ジャンプ先が見つかりません：") + label +
                                               ":" + *file);
            }
        }
    }
    return findings;
}

}  // namespace suzuri
