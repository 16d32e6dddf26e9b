/*
 * Turns the command items of the "inp" and "skey" script objects into calls on the input and the
 * system key bindings. Items after the first are evaluated as script expressions through the
 * interpreter's calculation, and answers go into the ResultInt array. "inp" matches its queries by
 * name with an optional "?" in front, but matches "smp" only by its exact name. "skey" matches
 * each of its names exactly, so "?lk" is a command of its own.
 */
#include "app/InputObjects.h"

#include <charconv>
#include <string_view>

#include "input/InputLib.h"
#include "input/SystemKeyLib.h"
#include "script/KelCalculationLib.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"

namespace suzuri {

namespace {

// ResultInt has 16 elements; a longer list is cut there.
constexpr int32_t kResultSlots = 16;

struct Arguments {
    TKelScript& script;
    const std::vector<std::string>& items;

    // A blank or whitespace-only item counts as absent, and Value then returns a default
    // TReturnValue.
    bool Has(size_t i) const { return i < items.size() && !TrimScriptText(items[i]).empty(); }
    TReturnValue Value(size_t i) const {
        if (!Has(i)) return {};
        return script.Calculation().Evaluate(TrimScriptText(items[i]), script.CallDepth());
    }
    int32_t Int(size_t i) const { return Value(i).integer; }
    std::string Text(size_t i) const { return Value(i).text; }
};

// The command name without a leading "?": the queries answer either way.
int32_t QueryCode(const std::vector<std::string>& items) {
    std::string_view name = items.empty() ? std::string_view() : TrimScriptText(items[0]);
    while (!name.empty() && name[0] == '\\') name.remove_prefix(1);
    if (!name.empty() && name[0] == '?') name.remove_prefix(1);
    return CommandCode(name);
}

void SetResults(TKelScript& script, const std::vector<int32_t>& values) {
    TKelCalculation& calc = script.Calculation();
    // Earlier results are cleared first, so a shorter answer leaves no stale values behind.
    calc.ClearResults();
    // At most the first 16 values are kept: a list of 20 codes loses its last 4.
    for (size_t i = 0; i < values.size() && i < static_cast<size_t>(kResultSlots); ++i) {
        calc.SetInt("ResultInt", static_cast<int32_t>(i), values[i]);
    }
}

}  // namespace

TObjectCommandResult InputObjectCommand(TKelScript& script, TInput& input,
                                        const std::vector<std::string>& items) {
    const Arguments args{script, items};
    switch (QueryCode(items)) {
        case CommandCodeOf("k\0\0\0"):
            SetResults(script, {input.Query(args.Int(1)) ? 1 : 0});
            return TObjectCommandResult::Handled;
        case CommandCodeOf("kl\0\0"): {
            std::vector<int32_t> codes;
            for (const std::string& text : input.KeysMatching(args.Int(1) & kCodeKindMask)) {
                int32_t code = 0;
                // A text that does not parse as a number leaves `code` at 0.
                std::from_chars(text.data(), text.data() + text.size(), code);
                codes.push_back(code);
            }
            SetResults(script, codes);
            return TObjectCommandResult::Handled;
        }
        case CommandCodeOf("sc\0\0"):
            SetResults(script, {script.Clicked() ? 1 : 0});
            return TObjectCommandResult::Handled;
        case CommandCodeOf("mp\0\0"):
            SetResults(script, {input.PointerX(), input.PointerY()});
            return TObjectCommandResult::Handled;
        case CommandCodeOf("mw\0\0"):
            // When both wheel directions are reported in the same frame, up wins.
            SetResults(script, {input.KeyState(kKeyWheelUp)     ? 1
                                : input.KeyState(kKeyWheelDown) ? -1
                                                                : 0});
            return TObjectCommandResult::Handled;
        default:
            break;
    }
    // The name is taken without QueryCode's stripping, so "smp" written with "?" is unknown.
    if (CommandCode(items.empty() ? std::string_view() : TrimScriptText(items[0])) ==
        CommandCodeOf("smp\0")) {
        input.SetPointer(args.Int(1), args.Int(2));
        return TObjectCommandResult::Handled;
    }
    return TObjectCommandResult::UnknownCommand;
}

TObjectCommandResult SystemKeyObjectCommand(TKelScript& script, TKelSystemKey& keys,
                                            const std::vector<std::string>& items) {
    const Arguments args{script, items};
    switch (CommandCode(items.empty() ? std::string_view() : TrimScriptText(items[0]))) {
        case CommandCodeOf("a\0\0\0"):
            keys.Bind(args.Int(1), args.Text(2), args.Text(3),
                      args.Has(4) ? std::to_string(args.Int(4)) : std::string());
            return TObjectCommandResult::Handled;
        case CommandCodeOf("d\0\0\0"):
            keys.Unbind(args.Int(1));
            return TObjectCommandResult::Handled;
        case CommandCodeOf("i\0\0\0"):
            keys.ClearBindings();
            return TObjectCommandResult::Handled;
        case CommandCodeOf("lk\0\0"):
            // Only exactly 1 turns the bindings off; any other value turns them on.
            keys.SetDisabled(args.Int(1) == 1);
            return TObjectCommandResult::Handled;
        case CommandCodeOf("?lk\0"):
            SetResults(script, {keys.Disabled() ? 1 : 0});
            return TObjectCommandResult::Handled;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
}

}  // namespace suzuri
