// The "path" object (kind 16): the interpreter's path table, through which every file name a
// script gives is found. "a" adds a directory (a "\" is appended when missing; a prefix already
// there, ignoring case, is not added twice), "d" removes the prefix written exactly so (no "\"
// appended), "i" empties the table and clears the lock switch, "lk" sets the lock switch (on when
// 1; it is kept and saved but changes no look-up); "?lk" answers 1 while it is on.
#include "script/KelPathLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

TObjectCommandResult PathCommand(const TObjectCall& call) {
    const TObjectArgs args(call);
    TKelPath& path = call.script.Path();
    switch (call.code) {
        case CommandCodeOf("a\0\0\0"):
            path.AddDirectory(args.Text(1));
            break;
        case CommandCodeOf("d\0\0\0"):
            path.RemoveDirectory(args.Text(1));
            break;
        case CommandCodeOf("i\0\0\0"):
            path.Clear();
            break;
        case CommandCodeOf("lk\0\0"):
            path.SetLock(args.Int(1) == 1 ? 1 : 0);
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult PathQuery(const TObjectCall& call) {
    if (call.code != CommandCodeOf("lk\0\0")) return TObjectCommandResult::UnknownCommand;
    TObjectArgs(call).Answer(call.script.Path().Lock() != 0 ? 1 : 0);
    return TObjectCommandResult::Handled;
}

constexpr TObjectCommandInfo kWords[] = {{"a", 1}, {"d", 1}, {"i", 0}, {"lk", 1}};
constexpr TObjectCommandInfo kQueries[] = {{"lk", 0}};
const TObjectCommandSet kPathWords{kWords};
const TObjectCommandSet kPathQueryWords{kQueries};

const TObjectKindRegistration kRegistered{{.name = "path",
                                           .code = 16,
                                           .command = &PathCommand,
                                           .query = &PathQuery,
                                           .commandWords = &kPathWords,
                                           .queryWords = &kPathQueryWords}};

}  // namespace

}  // namespace suzuri
