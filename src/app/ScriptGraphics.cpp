/*
 * Runs the script's graphics object: EffectCommand evaluates each command's arguments through the
 * owning interpreter's calculation, then either drives the transition graphic (freeze, fades,
 * colour fades, sound channels, background) or writes a query's answer into ResultInt. The frame
 * loop calls Advance to move the graphic's time, Compose to issue and render the scene, and
 * Present to show it through a presenter that is rebuilt whenever the display changes. The state
 * part saves and loads the graphic's state with a game's save data.
 */
#include "app/ScriptGraphics.h"

#include <limits>

#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "graphics/DisplayPresenter.h"
#include "script/KelScript.h"

namespace suzuri {

namespace {

// A priority or time the script leaves out.
constexpr int32_t kOmitted = 65535;

// Fade modes of "fdi" and "fdo".
enum : int32_t { kFadePlain = 0, kFadeRule = 1, kFadeColour = 2, kFadeInFile = 3 };

}  // namespace

// The channel counts given here are the bounds that the "dc" and "sc" commands check their
// channels against.
TScriptGraphics::TScriptGraphics(int width, int height, ITransitionLayer* layer, int staticChannels,
                                 int streamChannels)
    : graphic_(layer),
      statePart_(graphic_),
      layer_(layer),
      staticChannels_(staticChannels),
      streamChannels_(streamChannels) {
    graphic_.SetScreenSize(width, height);
}

TScriptGraphics::~TScriptGraphics() = default;

TObjectCommandResult TScriptGraphics::EffectCommand(TKelScript& owner,
                                                    const std::string& /*object*/,
                                                    const std::vector<std::string>& items,
                                                    const std::string& /*line*/) {
    TKelCalculation& calc = owner.Calculation();
    // An item counts only when it is present and not blank after trimming, so an empty argument is
    // treated as left out.
    auto has = [&](size_t i) { return i < items.size() && !TrimScriptText(items[i]).empty(); };
    // An omitted argument gives 0; the others are evaluated at the owner's current call depth.
    auto arg = [&](size_t i) -> int32_t {
        if (!has(i)) return 0;
        return calc.Evaluate(TrimScriptText(items[i]), owner.CallDepth()).integer;
    };
    // For example, in "fdo,0,500" item 4 is missing, so the priority becomes kOmitted (65535).
    auto optionalArg = [&](size_t i) { return has(i) ? arg(i) : kOmitted; };
    // A file argument: its text, resolved through the interpreter's folders when it exists there.
    auto fileArg = [&](size_t i) -> std::string {
        if (!has(i)) return {};
        std::string name = calc.Evaluate(TrimScriptText(items[i]), owner.CallDepth()).text;
        // Empty names and ".b" files are passed on as written; other names are resolved, falling
        // back to the name as written when the folders do not hold it.
        if (name.empty() || SameText(FileExtension(name), ".b")) return name;
        std::string resolved = owner.Path().Resolve(name, true);
        return resolved.empty() ? name : resolved;
    };
    auto answer = [&](int32_t value) {
        // Earlier results are cleared first, so ResultInt is the only result left after a query.
        calc.ClearResults();
        calc.SetInt("ResultInt", 0, value);
    };
    // "fdi" and "fdo" share their argument forms; other modes do nothing.
    auto fade = [&](bool out) {
        const int32_t mode = arg(1);
        const int32_t time = arg(2);
        // File mode is accepted only for fade-in. Colour mode reads the colour at item 3, the
        // operation at 4 and the priority at 5: "fdo,2,300,0,1" calls ColourFade(300, 65535, 1,
        // 0).
        if (mode == kFadePlain || mode == kFadeRule || (!out && mode == kFadeInFile)) {
            const std::string file = fileArg(3);
            const int32_t priority = optionalArg(4);
            if (out) {
                graphic_.FadeOut(time, priority, file);
            } else {
                graphic_.FadeIn(time, priority, file);
            }
        } else if (mode == kFadeColour) {
            const auto colour = static_cast<uint32_t>(arg(3));
            const int32_t operation = arg(4);
            const int32_t priority = optionalArg(5);
            graphic_.ColourFade(time, priority, operation, colour);
        }
    };

    // With no items the code is taken from an empty view, which no case below matches, so the
    // command is reported as unknown.
    switch (CommandCode(items.empty() ? std::string_view() : items[0])) {
        case CommandCodeOf("c\0\0\0"):
            graphic_.Freeze(optionalArg(1));
            break;
        case CommandCodeOf("i\0\0\0"):
            graphic_.EndTransition();
            break;
        case CommandCodeOf("mb\0\0"):
            graphic_.SetFadeRequest(arg(1) == 1);
            break;
        case CommandCodeOf("cc\0\0"):
            // Accepted for old scripts; the argument is still evaluated for its side effects.
            if (has(1)) arg(1);
            break;
        case CommandCodeOf("dc\0\0"): {
            const int32_t channel = arg(1);
            // Valid channels run from 0 to staticChannels_ − 1; a channel outside that range is
            // reported and leaves both channels as they were.
            if (channel < 0 || channel >= staticChannels_) {
                ReportError(SysText(u8"\\dc:範囲外のチャンネルを指定しました"));
                break;
            }
            // Sets only the play channel and keeps the current level channel; "sc" below does the
            // reverse.
            graphic_.SetSoundChannels(channel, graphic_.LevelChannel());
            break;
        }
        case CommandCodeOf("sc\0\0"): {
            const int32_t channel = arg(1);
            if (channel < 0 || channel >= streamChannels_) {
                ReportError(SysText(u8"\\sc:範囲外のチャンネルを指定しました"));
                break;
            }
            graphic_.SetSoundChannels(graphic_.PlayChannel(), channel);
            break;
        }
        case CommandCodeOf("bg\0\0"):
            graphic_.SetBackground(static_cast<uint32_t>(arg(1)));
            break;
        case CommandCodeOf("fdi\0"):
            fade(false);
            break;
        case CommandCodeOf("fdo\0"):
            fade(true);
            break;
        case CommandCodeOf("?c\0\0"):
            // Answers 1 while any transition state other than kTransNone is active.
            answer(graphic_.State() != kTransNone ? 1 : 0);
            break;
        case CommandCodeOf("?mb\0"):
            answer(graphic_.FadeRequest() ? 1 : 0);
            break;
        case CommandCodeOf("?dc\0"):
            answer(graphic_.PlayChannel());
            break;
        case CommandCodeOf("?sc\0"):
            answer(graphic_.LevelChannel());
            break;
        case CommandCodeOf("?bg\0"):
            // The colour as stored, opaque: $FF000000 after a reset.
            answer(static_cast<int32_t>(graphic_.Background()));
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

void TScriptGraphics::Advance(int ms) {
    graphic_.Advance(ms);
}

void TScriptGraphics::Reset() {
    graphic_.ResetAll();
    // A reset also sets both sound channels back to 0.
    graphic_.SetSoundChannels(0, 0);
}

void TScriptGraphics::Compose(bool halfLine) {
    graphic_.IssueScene();
    graphic_.Render(halfLine);
}

void TScriptGraphics::Present(Display& display, bool force, bool halfLine) {
    if (!presenter_ || presenterDisplay_ != &display) {
        // A new presenter has shown nothing yet, so its first present is forced to draw the whole
        // picture.
        presenter_ = std::make_unique<TDisplayPresenter>(display);
        presenterDisplay_ = &display;
        force = true;
    }
    graphic_.Present(*presenter_, force, halfLine);
}

const TARGB8888& TScriptGraphics::ImageForCapture() const {
    return graphic_.ImageForCapture();
}

TGameStatePart& TScriptGraphics::StatePart() {
    return statePart_;
}

bool TScriptGraphics::DisplayLost() const {
    // False before the first Present, when there is no presenter yet.
    return presenter_ && presenter_->BackBufferLost();
}

void TScriptGraphics::TStatePart::Save(TMemoryStream& stream) {
    graphic_.SaveState(stream);
}

void TScriptGraphics::TStatePart::Load(TMemoryStream& stream) {
    graphic_.LoadState(stream);
}

}  // namespace suzuri
