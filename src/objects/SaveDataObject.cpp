// The "dat" object (kind 2: save files) and the "sdat" object (kind 3: the system data).
// dat: "s" save, "l" load, "d" delete, "g" exists, "gd" the save's time and names. sdat: "i"
// empties the shared variables, "l" and "s" load and save a system data file.
#include <string>

#include "base/ErrorLog.h"
#include "script/KelCalculationLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"
#include "storage/SaveData.h"
#include "storage/SaveFolder.h"

namespace suzuri {

namespace {

// "g" and "gd" answer with or without the "?".
bool DataQuery(const TObjectCall& call, const TObjectArgs& args) {
    // Shared by the command and query handlers, so "g" and "gd" work either way. It returns false
    // to hand any other word back to its caller.
    switch (call.code) {
        case CommandCodeOf("g\0\0\0"):
            // Answers 1 when the named save file exists, else 0.
            args.Answer(SaveFileExists(args.Text(1)) ? 1 : 0);
            return true;
        case CommandCodeOf("gd\0\0"): {
            TKelCalculation& calc = call.script.Calculation();
            // Cleared first, so a save that cannot be read leaves no results from an earlier call;
            // that case still counts as handled.
            calc.ClearResults();
            const auto save = ReadSaveHeader(args.Text(1), false, TKelScript::CodeKey());
            if (!save) return true;
            const TSaveHeader& h = save->Header();
            const TDateParts t = DecodeDateTime(h.saveTime);
            // ResultInt 0–5 receive the save time's year, month, day, hour, minute and second;
            // ResultStr 0–3 receive the four captions.
            const int32_t parts[] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
            for (int i = 0; i < 6; ++i) calc.SetInt("ResultInt", i, parts[i]);
            for (int i = 0; i < 4; ++i) {
                calc.SetStr("ResultStr", i, h.captions[static_cast<size_t>(i)]);
            }
            return true;
        }
        default:
            return false;
    }
}

TObjectCommandResult DataCommand(const TObjectCall& call) {
    const TObjectArgs args(call);
    TKelScript& script = call.script;
    switch (call.code) {
        case CommandCodeOf("s\0\0\0"):
            script.SaveGame(args.Text(1));
            break;
        case CommandCodeOf("l\0\0\0"):
            script.LoadGame(args.Text(1));
            break;
        case CommandCodeOf("d\0\0\0"):
            DeleteSaveFile(args.Text(1));
            break;
        default:
            // Words other than "s", "l" and "d" fall through to the query words, and from there to
            // unknown.
            if (!DataQuery(call, args)) return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult DataQueryCommand(const TObjectCall& call) {
    return DataQuery(call, TObjectArgs(call)) ? TObjectCommandResult::Handled
                                              : TObjectCommandResult::UnknownCommand;
}

TObjectCommandResult SystemDataCommand(const TObjectCall& call) {
    const TObjectArgs args(call);
    TKelScript& script = call.script;
    switch (call.code) {
        case CommandCodeOf("i\0\0\0"):
            // Always clears the game script's shared table, even when the system script's "sdat"
            // gives the command.
            script.GameScript().Calculation().SharedTable().Clear();
            break;
        case CommandCodeOf("l\0\0\0"):
            script.LoadSystemData(args.Text(1));
            break;
        case CommandCodeOf("s\0\0\0"):
            script.SaveSystemData(args.Text(1));
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

// For the script check: the words above, with the items each reads.
constexpr TObjectCommandInfo kDataWords[] = {{"s", 1}, {"l", 1}, {"d", 1}, {"g", 1}, {"gd", 1}};
// Only "g" and "gd" are query words; "s", "l" and "d" exist only as commands.
constexpr TObjectCommandInfo kDataQueries[] = {{"g", 1}, {"gd", 1}};
constexpr TObjectCommandInfo kSystemDataWords[] = {{"i", 0}, {"l", 1}, {"s", 1}};
const TObjectCommandSet kDataSet{kDataWords};
const TObjectCommandSet kDataQuerySet{kDataQueries};
const TObjectCommandSet kSystemDataSet{kSystemDataWords};

// "sdat" has no query handler and no query words.
const TObjectKind kKinds[] = {
    {.name = "dat",
     .code = 2,
     .command = &DataCommand,
     .query = &DataQueryCommand,
     .commandWords = &kDataSet,
     .queryWords = &kDataQuerySet},
    {.name = "sdat", .code = 3, .command = &SystemDataCommand, .commandWords = &kSystemDataSet},
};

const TObjectKindRegistration kRegistered{std::span<const TObjectKind>(kKinds)};

}  // namespace

}  // namespace suzuri
