// The "log" object (kind 13: the back-log store), "slog" (kind 23: the read-text log) and "flog"
// (kind 24: the file log). They work on the game script's records, also from the system script.
// log: "i" clear, "o" add an entry, "t" evaluates its arguments and adds nothing (an entry needs a
// text). slog: "g", "s", "cc", "k", "lk", "i", "?lk". flog: "a", "d", "g", "s", "cc", "i", "lk",
// "?lk".
#include <string>

#include "base/Sjis.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

// Unlike slog and flog, this works on the back log of call.script itself rather than going through
// GameScript().
TObjectCommandResult LogCommand(const TObjectCall& call) {
    const TObjectArgs args(call);
    TKelLogData& log = call.script.Records().backLog;
    switch (call.code) {
        case CommandCodeOf("i\0\0\0"):
            log.Clear();
            break;
        case CommandCodeOf("o\0\0\0"): {
            const std::string name = args.Text(1);
            const std::string text = args.Text(2);
            const std::string voice = args.Text(3);
            const int32_t volume = args.IntOr(4, 255);
            const int32_t gain = args.Int(5);
            // Add takes the text before the name and the gain before the volume; the two zeros
            // fill positions that the script cannot set.
            log.Add(text, name, gain, volume, 0, 0, voice);
            break;
        }
        case CommandCodeOf("t\0\0\0"):
            args.Text(1);
            args.Text(2);
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult ReadLogCommand(const TObjectCall& call) {
    const TObjectArgs args(call);
    TKelScript& game = call.script.GameScript();
    TLabelLog& log = game.Records().readLog;
    switch (call.code) {
        case CommandCodeOf("g\0\0\0"):
            // Labels are lowered in ASCII both when read and when set, so "Scene1" and "scene1"
            // name the same record.
            args.Answer(log.Get(LowerAscii(args.Text(1))));
            break;
        case CommandCodeOf("s\0\0\0"):
            log.Set(LowerAscii(args.Text(1)), args.Int(2));
            // Each change to the read log is followed by ReadLogChanged; g, k and the switch
            // commands leave the log alone and skip it.
            game.ReadLogChanged();
            break;
        case CommandCodeOf("cc\0\0"):
            log.Clear();
            game.ReadLogChanged();
            break;
        case CommandCodeOf("k\0\0\0"):
            // Answers 1 when the game script reports its current line as already read, else 0.
            args.Answer(game.CurrentLineRead() ? 1 : 0);
            break;
        case CommandCodeOf("lk\0\0"):
            // Only exactly 1 turns the switch on; any other value, 2 included, sets 0, so i
            // behaves like lk 0.
            game.SetReadTextSwitch(args.Int(1) == 1 ? 1 : 0);
            break;
        case CommandCodeOf("i\0\0\0"):
            game.SetReadTextSwitch(0);
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult ReadLogQuery(const TObjectCall& call) {
    if (call.code != CommandCodeOf("lk\0\0")) return TObjectCommandResult::UnknownCommand;
    // Any non-zero switch value answers 1.
    TObjectArgs(call).Answer(call.script.GameScript().ReadTextSwitch() != 0 ? 1 : 0);
    return TObjectCommandResult::Handled;
}

TObjectCommandResult FileLogCommand(const TObjectCall& call) {
    const TObjectArgs args(call);
    TKelScript& game = call.script.GameScript();
    // a, d and i call the watch block while g, s and cc call the file log, so i and cc clear
    // different things.
    TFileWatchBlock& watch = game.FileWatch();
    TLabelLog& log = game.Records().fileLog;
    switch (call.code) {
        case CommandCodeOf("a\0\0\0"):
            watch.Add(args.Text(1));
            break;
        case CommandCodeOf("d\0\0\0"):
            watch.Remove(args.Text(1));
            break;
        case CommandCodeOf("g\0\0\0"):
            args.Answer(log.Get(LowerAscii(args.Text(1))));
            break;
        // Unlike s on slog, no change notice follows here.
        case CommandCodeOf("s\0\0\0"):
            log.Set(LowerAscii(args.Text(1)), args.Int(2));
            break;
        case CommandCodeOf("cc\0\0"):
            log.Clear();
            break;
        case CommandCodeOf("i\0\0\0"):
            watch.Clear();
            break;
        case CommandCodeOf("lk\0\0"):
            // suspended becomes 1 only for an argument of exactly 1, and 0 for anything else.
            watch.suspended = args.Int(1) == 1 ? 1 : 0;
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult FileLogQuery(const TObjectCall& call) {
    if (call.code != CommandCodeOf("lk\0\0")) return TObjectCommandResult::UnknownCommand;
    TObjectArgs(call).Answer(call.script.GameScript().FileWatch().suspended != 0 ? 1 : 0);
    return TObjectCommandResult::Handled;
}

constexpr TObjectCommandInfo kLogWords[] = {{"i", 0}, {"o"}, {"t"}};
constexpr TObjectCommandInfo kReadLogWords[] = {{"g"}, {"s"}, {"cc"}, {"k"}, {"lk"}, {"i", 0}};
constexpr TObjectCommandInfo kFileLogWords[] = {{"a"},  {"d"},    {"g"}, {"s"},
                                                {"cc"}, {"i", 0}, {"lk"}};
const TObjectCommandSet kLogSet{kLogWords};
const TObjectCommandSet kReadLogSet{kReadLogWords};
const TObjectCommandSet kFileLogSet{kFileLogWords};

// All three kinds are registered together through one span over this array; log sets no query
// handler.
const TObjectKind kKinds[] = {
    {.name = "log", .code = 13, .command = &LogCommand, .commandWords = &kLogSet},
    {.name = "slog",
     .code = 23,
     .command = &ReadLogCommand,
     .query = &ReadLogQuery,
     .commandWords = &kReadLogSet},
    {.name = "flog",
     .code = 24,
     .command = &FileLogCommand,
     .query = &FileLogQuery,
     .commandWords = &kFileLogSet},
};

const TObjectKindRegistration kRegistered{std::span<const TObjectKind>(kKinds)};

}  // namespace

}  // namespace suzuri
