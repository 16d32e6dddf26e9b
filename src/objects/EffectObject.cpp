// The "eff" object (kind 10): screen transitions and effects of the interpreter's screen.
//
// Arguments are evaluated by the owner's calculator; queries write ResultInt(0); rule pictures
// are found through the owner's folders. Errors go through the script error report. Fade modes 0
// and 1 both take a file: none gives a cross-fade (fade-in), a picture a rule wipe, a ".b" file
// the animated transition. Without a screen every command is unknown.
#include <cstdint>
#include <string>

#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "layers/ScriptGraphics.h"
#include "objects/ObjectServices.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

// A priority or time the script leaves out.
constexpr int32_t kOmitted = 65535;

// Fade modes of "fdi" and "fdo".
enum : int32_t { kFadePlain = 0, kFadeRule = 1, kFadeColour = 2, kFadeInFile = 3 };

TScriptGraphics* ScreenOf(const TObjectCall& call) {
    return GameService(call.script, &TGameObjectServices::graphics);
}

// "fdi" and "fdo" share their argument forms; other modes do nothing.
void Fade(TKelGraphic& graphic, const TObjectArgs& args, bool out) {
    const int32_t mode = args.Int(1);
    const int32_t time = args.Int(2);
    if (mode == kFadePlain || mode == kFadeRule || (!out && mode == kFadeInFile)) {
        // Animated transitions (".b") are looked up by the layer that plays them.
        std::string file = args.Text(3);
        if (!SameText(FileExtension(file), ".b")) file = args.Resolve(file);
        const int32_t priority = args.IntOr(4, kOmitted);
        if (out) {
            graphic.FadeOut(time, priority, file);
        } else {
            graphic.FadeIn(time, priority, file);
        }
    } else if (mode == kFadeColour) {
        const uint32_t colour = args.Colour(3);
        const int32_t operation = args.Int(4);
        const int32_t priority = args.IntOr(5, kOmitted);
        graphic.ColourFade(time, priority, operation, colour);
    }
}

TObjectCommandResult EffectCommand(const TObjectCall& call) {
    TScriptGraphics* screen = ScreenOf(call);
    if (!screen) return TObjectCommandResult::UnknownCommand;
    TKelGraphic& graphic = screen->Graphic();
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("c\0\0\0"):
            graphic.Freeze(args.IntOr(1, kOmitted));
            break;
        case CommandCodeOf("i\0\0\0"):
            graphic.EndTransition();
            break;
        case CommandCodeOf("mb\0\0"):
            graphic.SetFadeRequest(args.Int(1) == 1);
            break;
        case CommandCodeOf("cc\0\0"):
            // Accepted for old scripts; the argument is still evaluated for its side effects.
            args.Value(1);
            break;
        case CommandCodeOf("dc\0\0"): {
            const int32_t channel = args.Int(1);
            if (channel < 0 || channel >= screen->StaticChannels()) {
                ReportError(SysText(u8"\\dc:範囲外のチャンネルを指定しました"));
                break;
            }
            graphic.SetSoundChannels(channel, graphic.LevelChannel());
            break;
        }
        case CommandCodeOf("sc\0\0"): {
            const int32_t channel = args.Int(1);
            if (channel < 0 || channel >= screen->StreamChannels()) {
                ReportError(SysText(u8"\\sc:範囲外のチャンネルを指定しました"));
                break;
            }
            graphic.SetSoundChannels(graphic.PlayChannel(), channel);
            break;
        }
        case CommandCodeOf("bg\0\0"):
            graphic.SetBackground(args.Colour(1));
            break;
        case CommandCodeOf("fdi\0"):
            Fade(graphic, args, false);
            break;
        case CommandCodeOf("fdo\0"):
            Fade(graphic, args, true);
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult EffectQuery(const TObjectCall& call) {
    TScriptGraphics* screen = ScreenOf(call);
    if (!screen) return TObjectCommandResult::UnknownCommand;
    const TKelGraphic& graphic = screen->Graphic();
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("c\0\0\0"):
            args.Answer(graphic.State() != kTransNone ? 1 : 0);
            break;
        case CommandCodeOf("mb\0\0"):
            args.Answer(graphic.FadeRequest() ? 1 : 0);
            break;
        case CommandCodeOf("dc\0\0"):
            args.Answer(graphic.PlayChannel());
            break;
        case CommandCodeOf("sc\0\0"):
            args.Answer(graphic.LevelChannel());
            break;
        case CommandCodeOf("bg\0\0"):
            // The colour as stored, opaque: $FF000000 after a reset.
            args.Answer(static_cast<int32_t>(graphic.Background()));
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

constexpr TObjectCommandInfo kWords[] = {{"c"},  {"i", 0}, {"mb"},  {"cc"}, {"dc"},
                                         {"sc"}, {"bg"},   {"fdi"}, {"fdo"}};
constexpr TObjectCommandInfo kQueries[] = {{"c"}, {"mb"}, {"dc"}, {"sc"}, {"bg"}};
const TObjectCommandSet kEffectWords{kWords};
const TObjectCommandSet kEffectQueryWords{kQueries};

const TObjectKindRegistration kEffect{{.name = "eff",
                                       .code = 10,
                                       .displayClass = kClassEffect,
                                       .command = &EffectCommand,
                                       .query = &EffectQuery,
                                       .commandWords = &kEffectWords,
                                       .queryWords = &kEffectQueryWords}};

}  // namespace

}  // namespace suzuri
