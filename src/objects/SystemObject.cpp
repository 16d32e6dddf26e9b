// The "sys" object (kind 1): the game system as a script sees it. Requests for the system screens
// ("e", "ee", "m", "h", "rr", "r", "s", "l", "c", "qs", "ql", "rsr", "fm"), whose argument, when
// given, names the system-script label that answers them instead of the built-in screen; the
// save names ("n"), the layout files of the screens ("hf", "lf", "sf", "mf"), the scene-return
// label ("sr"), a free text ("v"), the lock bits ("lk"), the run mode ("p"), scene skipping
// ("ss"), the auto-play wait ("ap", "skp"), the input and output layer masks ("in", "out") and the
// lines run per frame ("run"), each with its "?" query.
#include <algorithm>
#include <string>
#include <string_view>

#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "objects/SystemObject.h"
#include "script/KelCalculationLib.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

std::string SaveNameOf(std::string_view text) {
    std::string out;
    int depth = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharLength(text, i);
        if (n == 1 && text[i] == '[') {
            ++depth;
        } else if (n == 1 && text[i] == ']' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return std::string(SjisPrefix(out, kSaveNameBytes));
}

namespace {

// The request argument: a text starting with "@@" is a label taken as written; anything else is
// evaluated.
std::string RequestArgument(const TObjectCall& call) {
    if (call.items.size() < 2) return {};
    const std::string_view raw = TrimScriptText(call.items[1]);
    if (raw.starts_with("@@")) return std::string(raw);
    return TObjectArgs(call).Text(1);
}

struct TRequestCommand {
    int32_t code;
    int request;
    bool takesArgument;
};

constexpr TRequestCommand kRequests[] = {
    {CommandCodeOf("e\0\0\0"), kRequestExit, false},
    {CommandCodeOf("ee\0\0"), kRequestExitConfirm, true},
    {CommandCodeOf("m\0\0\0"), kRequestMenu, true},
    {CommandCodeOf("h\0\0\0"), kRequestLog, true},
    {CommandCodeOf("rr\0\0"), kRequestReset, true},
    {CommandCodeOf("r\0\0\0"), kRequestResetNow, false},
    {CommandCodeOf("s\0\0\0"), kRequestSave, true},
    {CommandCodeOf("l\0\0\0"), kRequestLoad, true},
    {CommandCodeOf("c\0\0\0"), kRequestConfig, true},
    {CommandCodeOf("qs\0\0"), kRequestQuickSave, true},
    {CommandCodeOf("ql\0\0"), kRequestQuickLoad, true},
    {CommandCodeOf("rsr\0"), kRequestSceneReturn, true},
    {CommandCodeOf("fm\0\0"), kRequestMinimize, false},
};

// The layout file each of "hf", "lf", "sf" and "mf" sets.
std::string* LayoutFileOf(TScriptSettings& s, int32_t code) {
    switch (code) {
        case CommandCodeOf("hf\0\0"):
            return &s.backLogFile;
        case CommandCodeOf("lf\0\0"):
            return &s.loadScreenFile;
        case CommandCodeOf("sf\0\0"):
            return &s.saveScreenFile;
        case CommandCodeOf("mf\0\0"):
            return &s.menuFile;
        default:
            return nullptr;
    }
}

TObjectCommandResult Unknown(const TObjectCall& call) {
    std::string message = SysText(u8"未定義の命令です：(sys)/");
    message += call.line;
    WriteErrorLog(message);
    return TObjectCommandResult::UnknownCommand;
}

bool IsSkipping(const TKelScript& script) {
    return script.SkipMode() != kSkipNone;
}

TObjectCommandResult SystemQuery(const TObjectCall& call) {
    TKelScript& script = call.script;
    const TScriptSettings& s = script.Settings();
    const TObjectArgs args(call);
    TKelCalculation& calc = script.Calculation();
    switch (call.code) {
        case CommandCodeOf("n\0\0\0"):
            calc.ClearResults();
            for (int i = 0; i < 4; ++i) {
                calc.SetStr("ResultStr", i, s.saveNames[static_cast<size_t>(i)]);
            }
            break;
        case CommandCodeOf("sr\0\0"):
            args.AnswerText(s.sceneReturnLabel);
            break;
        case CommandCodeOf("v\0\0\0"):
            args.AnswerText(script.FreeText());
            break;
        case CommandCodeOf("lk\0\0"):
            args.Answer(static_cast<int32_t>(s.lockMask));
            break;
        case CommandCodeOf("p\0\0\0"):
            args.Answer(s.skipMode);
            break;
        case CommandCodeOf("ss\0\0"):
            args.Answer(s.sceneSkipEnabled != 0 ? 1 : 0);
            break;
        case CommandCodeOf("ap\0\0"):
            args.Answer(TKelScript::AutoPlayWait());
            break;
        case CommandCodeOf("skp\0"):
            args.Answer(IsSkipping(script) ? 1 : 0);
            break;
        case CommandCodeOf("in\0\0"):
            args.Answer(static_cast<int32_t>(s.inputLayerMask));
            break;
        case CommandCodeOf("out\0"):
            args.Answer(static_cast<int32_t>(s.outputLayerMask));
            break;
        case CommandCodeOf("run\0"):
            args.Answer(script.LinesPerFrame());
            break;
        default:
            return Unknown(call);
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult SystemCommand(const TObjectCall& call) {
    TKelScript& script = call.script;
    TScriptSettings& s = script.Settings();
    const TObjectArgs args(call);
    for (const TRequestCommand& r : kRequests) {
        if (r.code != call.code) continue;
        script.SetSystemRequest(r.request, r.takesArgument ? RequestArgument(call) : std::string());
        return TObjectCommandResult::Handled;
    }
    if (std::string* file = LayoutFileOf(s, call.code)) {
        *file = std::string(SjisPrefix(args.Text(1), kSettingFileBytes));
        return TObjectCommandResult::Handled;
    }
    switch (call.code) {
        case CommandCodeOf("n\0\0\0"):
            for (int i = 0; i < 4; ++i) {
                s.saveNames[static_cast<size_t>(i)] =
                    SaveNameOf(args.Text(static_cast<size_t>(i) + 1));
            }
            break;
        case CommandCodeOf("sr\0\0"):
            s.sceneReturnLabel = std::string(SjisPrefix(args.Text(1), kSettingFileBytes));
            break;
        case CommandCodeOf("v\0\0\0"):
            script.SetFreeText(args.Text(1));
            break;
        case CommandCodeOf("lk\0\0"):
            script.SetLockMask(
                static_cast<uint32_t>(args.IntOr(1, static_cast<int32_t>(kLockAll))));
            break;
        case CommandCodeOf("p\0\0\0"): {
            const int32_t mode = args.Int(1);
            if (mode == 0) {
                script.StopSkip();
            } else if (mode >= 1 && mode <= kSkipSceneNoLoad) {
                script.SetSkipMode(static_cast<uint8_t>(mode));
            }
            break;
        }
        case CommandCodeOf("ss\0\0"):
            s.sceneSkipEnabled = args.Int(1) != 0 ? 1 : 0;
            if (script.SkipMode() == kSkipSceneLoad || script.SkipMode() == kSkipSceneNoLoad) {
                script.StopSkip();
            }
            break;
        case CommandCodeOf("ap\0\0"):
            TKelScript::SetAutoPlayWait(std::max(0, args.Int(1)));
            break;
        case CommandCodeOf("skp\0"):
            args.Answer(IsSkipping(script) ? 1 : 0);
            break;
        case CommandCodeOf("in\0\0"):
            s.inputLayerMask = static_cast<uint32_t>(args.IntOr(1, 0xFFFFFF));
            break;
        case CommandCodeOf("out\0"):
            s.outputLayerMask = static_cast<uint32_t>(args.IntOr(1, 0xFFFFFF));
            break;
        case CommandCodeOf("run\0"):
            script.SetLinesPerFrame(args.Int(1));
            break;
        default:
            return Unknown(call);
    }
    return TObjectCommandResult::Handled;
}

// For the script check: the words above. Counts are left open (a request's label is optional);
// the layout files are looked up by the check under their screens' folders.
constexpr TObjectCommandInfo kWords[] = {
    {"e"},  {"ee"},  {"m"},  {"h"},  {"rr"},  {"r"},  {"s"},   {"l"},   {"c"},  {"qs"},
    {"ql"}, {"rsr"}, {"fm"}, {"hf"}, {"lf"},  {"sf"}, {"mf"},  {"n"},   {"sr"}, {"v"},
    {"lk"}, {"p"},   {"ss"}, {"ap"}, {"skp"}, {"in"}, {"out"}, {"run"},
};
constexpr TObjectCommandInfo kQueries[] = {
    {"n"}, {"sr"}, {"v"}, {"lk"}, {"p"}, {"ss"}, {"ap"}, {"skp"}, {"in"}, {"out"}, {"run"},
};
const TObjectCommandSet kSystemWords{kWords};
const TObjectCommandSet kSystemQueryWords{kQueries};

const TObjectKindRegistration kSystem{{.name = "sys",
                                       .code = 1,
                                       .command = &SystemCommand,
                                       .query = &SystemQuery,
                                       .commandWords = &kSystemWords,
                                       .queryWords = &kSystemQueryWords}};

}  // namespace

}  // namespace suzuri
