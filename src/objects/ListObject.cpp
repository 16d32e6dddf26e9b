// The "list" object (kind 27). Lines count from 0; searches ignore ASCII case.
// a, aa, ad, c, d, dd, i, l, s, v, sw, sort, stf, asn, txt, idx, idxn; ?c, ?s, ?n, ?v.
#include "objects/ListObject.h"

#include <optional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/HostPath.h"
#include "base/KeyValue.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "objects/StringListText.h"
#include "script/KelCalculationLib.h"
#include "script/KelPathLib.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"
#include "script/KelValueLib.h"
#include "script/ObjectArgs.h"
#include "storage/SaveFolder.h"

namespace suzuri {

// Resets the base object state first, then empties the lines, so a reinitialized list starts with
// none.
void TListObject::Initialize() {
    TKelObjectDataCustom::Initialize();
    lines_.Clear();
}

// Reports only the count, e.g. three lines give "Lines(3)"; the line texts are not part of the
// state text.
std::string TListObject::GetStateText() const {
    return "Lines(" + std::to_string(lines_.Count()) + ")";
}

// Always reports success; what goes into the stream is decided by the save form of TTextLines.
bool TListObject::SaveToStream(TMemoryStream& stream) {
    lines_.SaveToStream(stream);
    return true;
}

// Replaces the lines with what TTextLines reads from the stream and always returns true.
bool TListObject::LoadFromStream(TMemoryStream& stream) {
    lines_.LoadFromStream(stream);
    return true;
}

// Only another list can swap: for any other kind the dynamic_cast gives null, and both objects are
// left as they were with a false result.
bool TListObject::SwapContents(TKelObjectDataCustom& other) {
    auto* o = dynamic_cast<TListObject*>(&other);
    if (!o) return false;
    lines_.Swap(o->lines_);
    return true;
}

// The kind is decided by dynamic_cast, so an object of a class derived from TListObject also
// counts as a list here.
TTextLines* ListLinesOf(TKelObjectDataCustom& object) {
    auto* list = dynamic_cast<TListObject*>(&object);
    return list ? &list->Lines() : nullptr;
}

int32_t LineInteger(std::string_view line) {
    return TextToInt(TrimScriptText(line));
}

// Both results come from the same text, e.g. a line " 42 " gives ResultStr(0) " 42 " and
// ResultInt(0) 42.
void AnswerLine(const TObjectArgs& args, const std::string& text) {
    TKelCalculation& calc = args.Script().Calculation();
    calc.ClearResults();
    calc.SetStr("ResultStr", 0, text);
    calc.SetInt("ResultInt", 0, LineInteger(text));
}

namespace {

// items[0] is the command word as the script wrote it; trimming keeps surrounding blanks out of
// the error messages that end with it.
std::string CommandWord(const TObjectCall& call) {
    return std::string(TrimScriptText(call.items[0]));
}

// Every line-adding command that hits the line limit reports through this, with the trimmed
// command word after the message.
void ReportFull(const TObjectCall& call) {
    ReportError(SysText(u8"これ以上追加できません。:") + CommandWord(call));
}

// "\s:範囲外の行にアクセスしました：5": the command with the line it asked for.
void ReportRange(const char* command, int64_t line) {
    ReportError(std::string(command) + SysText(u8":範囲外の行にアクセスしました：") +
                std::to_string(line));
}

// Where "stf" may write: a plain file name in the save folder, written either bare ("notes.txt")
// or with the folder ("SaveData\notes.txt"). Nullopt for anything else (another folder, "..", a
// drive, an absolute path).
std::optional<std::string> ListFilePath(std::string_view name) {
    // The folder prefix is stripped only when a name follows it (the size must be strictly
    // greater), so "SaveData\" alone is passed on whole.
    constexpr std::string_view kFolder = "SaveData\\";
    if (name.size() > kFolder.size() && SameText(name.substr(0, kFolder.size()), kFolder)) {
        name.remove_prefix(kFolder.size());
    }
    // The rest is judged by SaveFilePath, e.g. "SaveData\notes.txt" is checked as "notes.txt",
    // while "Other\notes.txt" is checked as it stands.
    return SaveFilePath(name);
}

void WriteToFile(const TTextLines& lines, const std::string& name) {
    // Errors do not stop the script: the line in the error log says what happened.
    const std::optional<std::string> path = ListFilePath(name);
    // A refused name writes nothing at all, and the log line names the text exactly as the script
    // passed it.
    if (!path) {
        WriteErrorLog(SysText(u8"[ERROR]:\\stf:セーブフォルダの外には書き込めません：") + name);
        return;
    }
    // The whole file text is built first and handed over in one call; only a false result from
    // that call is logged.
    const std::string text = lines.FileText();
    if (!WriteHostFileAtomic(*path, text.data(), text.size())) {
        WriteErrorLog(SysText(u8"[ERROR]:\\stf:ファイルの書き込みに失敗：") + name);
    }
}

// Reads a game file (through the path table) into the lines; false, with the lines unchanged,
// when it cannot be found, read or held.
bool LoadLines(TKelScript& script, const std::string& name, TTextLines& lines) {
    // LoadFile can fail by throwing EError or by returning null, and both count as a failed read;
    // no other exception type is caught here.
    std::unique_ptr<TMemoryStream> stream;
    try {
        stream = script.Path().LoadFile(name);
    } catch (const EError&) {
        return false;
    }
    if (!stream) return false;
    // The text views the stream's bytes in place, so the stream must outlive SetText, which it
    // does as a local until the function returns.
    const std::string_view text(reinterpret_cast<const char*>(stream->Data()), stream->Size());
    // The result of SetText is passed on, so a text the lines refuse also counts as a failed read.
    return lines.SetText(text);
}

// A missing object and an object of another kind each report their own error and leave the lines
// untouched.
void Assign(const TObjectCall& call, TTextLines& lines, const std::string& name) {
    TKelObjectDataCustom* source = call.script.Objects().Find(name);
    if (!source) {
        ReportError(SysText(u8"\\asn:オブジェクトが存在しません：") + name);
        return;
    }
    const TTextLines* from = ListLinesOf(*source);
    if (!from) {
        ReportError(SysText(u8"\\asn:異なるオブジェクトはAssignできません：") + name);
        return;
    }
    // Assigning a list to itself is skipped, so TTextLines::Assign never receives its own lines as
    // the source.
    if (from != &lines) lines.Assign(*from);
}

void Split(const TObjectCall& call, const TObjectArgs& args, TTextLines& lines) {
    const std::string separator = args.Text(1);
    const std::string text = args.Text(2);
    // Arguments 3 and 4 switch their option on only when exactly 1; any other value, or a missing
    // one, leaves it off. Line breaks always split.
    const SplitOptions options{.dropBlanks = args.Int(3) == 1,
                               .stopAtComment = args.Int(4) == 1,
                               .splitAtLineBreak = true};
    const std::vector<std::string> pieces = SplitList(text, SjisPrefix(separator, 2), options);
    // All or nothing: if the pieces would take the count past kMaxLines, none is appended, e.g.
    // three pieces on a list with kMaxLines - 2 lines are refused whole.
    if (lines.Count() + pieces.size() > TTextLines::kMaxLines) {
        ReportFull(call);
        return;
    }
    for (const std::string& piece : pieces) lines.Append(piece);
}

// Errors are reported, yet the command still counts as Handled; only a non-list object or an
// unlisted code gives UnknownCommand.
TObjectCommandResult ListCommand(const TObjectCall& call) {
    TTextLines* list = ListLinesOf(call.object);
    if (!list) return TObjectCommandResult::UnknownCommand;
    TTextLines& lines = *list;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("a\0\0\0"):
            if (!lines.Append(args.Text(1))) ReportFull(call);
            break;
        case CommandCodeOf("aa\0\0"): {
            const int32_t n = args.Int(1);
            if (!lines.Valid(n) && n != static_cast<int64_t>(lines.Count())) {
                ReportRange("\\aa", n);
            } else if (!lines.Insert(n, args.Text(2))) {
                ReportFull(call);
            }
            break;
        }
        case CommandCodeOf("ad\0\0"):
            Split(call, args, lines);
            break;
        case CommandCodeOf("c\0\0\0"):
            // A count that Resize refuses is reported as the full-list error, not as a range
            // error.
            if (!lines.Resize(args.Int(1))) ReportFull(call);
            break;
        case CommandCodeOf("d\0\0\0"):
            // d and dd report nothing themselves; whatever happens on an empty list or a bad index
            // is left to TTextLines.
            lines.DeleteLast();
            break;
        case CommandCodeOf("dd\0\0"):
            lines.Delete(args.Int(1));
            break;
        case CommandCodeOf("i\0\0\0"):
            lines.Clear();
            break;
        case CommandCodeOf("l\0\0\0"): {
            const std::string name = args.Text(1);
            if (!LoadLines(call.script, name, lines)) {
                ReportError(SysText(u8"\\l:ファイルの読み込みに失敗：") + name);
            }
            break;
        }
        case CommandCodeOf("s\0\0\0"): {
            const int32_t n = args.Int(1);
            // Set only replaces an existing line, so its false result is reported as the asked
            // index being out of range.
            if (!lines.Set(n, args.Text(2))) ReportRange("\\s", n);
            break;
        }
        case CommandCodeOf("v\0\0\0"): {
            const std::string name = args.Text(1);
            // A false result from SetValue is always reported as the full-list error.
            if (!lines.SetValue(name, args.Text(2))) ReportFull(call);
            break;
        }
        case CommandCodeOf("sw\0\0"): {
            const int32_t a = args.Int(1);
            const int32_t b = args.Int(2);
            // Only a is checked here; b is left to Exchange, so any false result from Exchange is
            // blamed on b, e.g. sw 1,9 on five lines reports 9.
            if (!lines.Valid(a)) {
                ReportRange("\\sw", a);
            } else if (!lines.Exchange(a, b)) {
                ReportRange("\\sw", b);
            }
            break;
        }
        case CommandCodeOf("sort"):
            lines.Sort();
            break;
        case CommandCodeOf("stf\0"):
            WriteToFile(lines, args.Text(1));
            break;
        case CommandCodeOf("asn\0"):
            Assign(call, lines, args.Text(1));
            break;
        case CommandCodeOf("txt\0"):
            args.AnswerText(lines.Joined(args.Text(1)));
            break;
        case CommandCodeOf("idx\0"):
            // idx and idxn leave the list unchanged and only answer; the value for a text that is
            // not found is whatever TTextLines returns, narrowed to 32 bits.
            args.Answer(static_cast<int32_t>(lines.IndexOf(args.Text(1))));
            break;
        case CommandCodeOf("idxn"):
            args.Answer(static_cast<int32_t>(lines.IndexOfName(args.Text(1))));
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

// Queries take the lines as const, so none of them can change the list.
TObjectCommandResult ListQuery(const TObjectCall& call) {
    TTextLines* list = ListLinesOf(call.object);
    if (!list) return TObjectCommandResult::UnknownCommand;
    const TTextLines& lines = *list;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("c\0\0\0"):
            args.Answer(static_cast<int32_t>(lines.Count()));
            break;
        case CommandCodeOf("s\0\0\0"): {
            // Out of range: the results stay as they were.
            const int32_t n = args.Int(1);
            if (lines.Valid(n)) {
                // ?s fills both ResultStr(0) and ResultInt(0) from the line, while ?n answers only
                // the name text.
                AnswerLine(args, lines[static_cast<size_t>(n)]);
            } else {
                ReportRange("\\?s", n);
            }
            break;
        }
        case CommandCodeOf("n\0\0\0"): {
            const int32_t n = args.Int(1);
            if (lines.Valid(n)) {
                args.AnswerText(lines.Name(static_cast<size_t>(n)));
            } else {
                ReportRange("\\?n", n);
            }
            break;
        }
        case CommandCodeOf("v\0\0\0"):
            // ?v has no range check: whatever Value returns, also for an absent name, goes through
            // AnswerLine.
            AnswerLine(args, lines.Value(args.Text(1)));
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

// These tables must name the same words the two switches handle, for the script check; the extra
// numbers on i and l are passed to TObjectCommandInfo as they stand.
constexpr TObjectCommandInfo kWords[] = {
    {"a"}, {"aa"}, {"ad"},   {"c"},   {"d"},   {"dd"},  {"i", 0}, {"l", -1, 0b10}, {"s"},
    {"v"}, {"sw"}, {"sort"}, {"stf"}, {"asn"}, {"txt"}, {"idx"},  {"idxn"}};
constexpr TObjectCommandInfo kQueries[] = {{"c"}, {"s"}, {"n"}, {"v"}};
const TObjectCommandSet kListWords{kWords};
const TObjectCommandSet kListQueryWords{kQueries};

// The creator ignores the script argument and builds an empty TListObject under the given name.
const TObjectKindRegistration kRegistered{
    {.name = "list",
     .code = 27,
     .create = [](const TObjectKind& kind, std::string name,
                  TKelScript&) -> std::unique_ptr<TKelObjectDataCustom> {
         return std::make_unique<TListObject>(kind, std::move(name));
     },
     .command = &ListCommand,
     .query = &ListQuery,
     .commandWords = &kListWords,
     .queryWords = &kListQueryWords}};

// The clipboard object reaches a list's whole text through this.
const TStringListTextRegistration kListText{
    {.text = [](TKelObjectDataCustom& object) -> std::optional<std::string> {
         // For a non-list object, text gives nullopt and setText gives false, so a failure can be
         // told apart from an empty list.
         TTextLines* lines = ListLinesOf(object);
         return lines ? std::optional<std::string>(lines->FileText()) : std::nullopt;
     },
     .setText =
         [](TKelObjectDataCustom& object, std::string_view text) {
             TTextLines* lines = ListLinesOf(object);
             // setText is also false when the lines refuse the text.
             return lines && lines->SetText(text);
         }}};

}  // namespace

}  // namespace suzuri
