// The "rep" object (kind 15): the interpreter's reader's replacement table and line prefixes.
// "a" adds or changes an entry (search and replacement through the text expander), "d" deletes
// one, "i" empties the table and both prefixes, "lk" switches replacement off (non-zero) or on,
// "et" and "nt" set the text-line and empty-line prefixes; "?lk" answers 1 while replacement is
// off. The reader keeps all of it in its part of the saved game.
#include <string>

#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

void AddEntry(const TObjectCall& call, const TObjectArgs& args) {
    TKelReader& reader = call.script.Reader();
    const std::string search = args.Expanded(1);
    const std::string replace = args.Expanded(2);
    const int32_t kind = args.Int(3);
    if (kind < 0 || kind > TKelReader::kMaxReplaceKind) {
        ReportError(SysText(u8"\\a:置換の種類が正しくありません：") + std::to_string(kind));
        return;
    }
    if (reader.ReplaceTableFull(search) || !reader.AddReplace(search, replace, kind)) {
        ReportError(SysText(u8"これ以上追加できません。:") +
                    std::string(TrimScriptText(call.items[0])));
    }
}

TObjectCommandResult ReplaceCommand(const TObjectCall& call) {
    const TObjectArgs args(call);
    TKelReader& reader = call.script.Reader();
    switch (call.code) {
        case CommandCodeOf("a\0\0\0"):
            AddEntry(call, args);
            break;
        case CommandCodeOf("d\0\0\0"):
            reader.DeleteReplace(args.Expanded(1));
            break;
        case CommandCodeOf("i\0\0\0"):
            reader.ResetReplace();
            break;
        case CommandCodeOf("lk\0\0"):
            reader.SetReplaceOn(args.Int(1) == 0);
            break;
        case CommandCodeOf("et\0\0"):
            reader.SetTextLinePrefix(args.Text(1));
            break;
        case CommandCodeOf("nt\0\0"):
            reader.SetEmptyLinePrefix(args.Text(1));
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult ReplaceQuery(const TObjectCall& call) {
    if (call.code != CommandCodeOf("lk\0\0")) return TObjectCommandResult::UnknownCommand;
    TObjectArgs(call).Answer(call.script.Reader().ReplaceOn() ? 0 : 1);
    return TObjectCommandResult::Handled;
}

constexpr TObjectCommandInfo kWords[] = {{"a"}, {"d"}, {"i", 0}, {"lk"}, {"et"}, {"nt"}};
const TObjectCommandSet kReplaceWords{kWords};

const TObjectKindRegistration kRegistered{{.name = "rep",
                                           .code = 15,
                                           .command = &ReplaceCommand,
                                           .query = &ReplaceQuery,
                                           .commandWords = &kReplaceWords}};

}  // namespace

}  // namespace suzuri
