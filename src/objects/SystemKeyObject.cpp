// The "skey" object (kind 31): the interpreter's system key bindings, so that a script decides
// which keys click, open the menu and so on.
//
// "a" code, action, argument, lock bits (bind; a code already bound stays as it is), "d" code
// (unbind), "i" (remove every binding), "lk" v (all bindings off when v is 1, else on), "?lk"
// (ResultInt(0) = 1 while off).
#include <string>

#include "input/SystemKeyLib.h"
#include "objects/ObjectServices.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

TKelSystemKey* KeysOf(const TObjectCall& call) {
    return GameService(call.script, &TGameObjectServices::systemKeys);
}

TObjectCommandResult SystemKeyCommand(const TObjectCall& call) {
    TKelSystemKey* keys = KeysOf(call);
    if (!keys) return TObjectCommandResult::UnknownCommand;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("a\0\0\0"):
            keys->Bind(args.Int(1), args.Text(2), args.Text(3),
                       args.Has(4) ? std::to_string(args.Int(4)) : std::string());
            return TObjectCommandResult::Handled;
        case CommandCodeOf("d\0\0\0"):
            keys->Unbind(args.Int(1));
            return TObjectCommandResult::Handled;
        case CommandCodeOf("i\0\0\0"):
            keys->ClearBindings();
            return TObjectCommandResult::Handled;
        case CommandCodeOf("lk\0\0"):
            keys->SetDisabled(args.Int(1) == 1);
            return TObjectCommandResult::Handled;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
}

TObjectCommandResult SystemKeyQuery(const TObjectCall& call) {
    TKelSystemKey* keys = KeysOf(call);
    if (!keys || call.code != CommandCodeOf("lk\0\0")) return TObjectCommandResult::UnknownCommand;
    TObjectArgs(call).Answer(keys->Disabled() ? 1 : 0);
    return TObjectCommandResult::Handled;
}

// For the script check: the words above (their item counts are left open).
constexpr TObjectCommandInfo kWords[] = {{"a"}, {"d"}, {"i"}, {"lk"}};
constexpr TObjectCommandInfo kQueries[] = {{"lk"}};
const TObjectCommandSet kSystemKeyWords{kWords};
const TObjectCommandSet kSystemKeyQueries{kQueries};

const TObjectKindRegistration kSystemKey{{.name = "skey",
                                          .code = 31,
                                          .command = &SystemKeyCommand,
                                          .query = &SystemKeyQuery,
                                          .commandWords = &kSystemKeyWords,
                                          .queryWords = &kSystemKeyQueries}};

}  // namespace

}  // namespace suzuri
