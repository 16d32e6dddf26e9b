// The "img" object (kind 6, display class 1) and "simg" (kind 18, class 7): each owns one image
// layer and drives it with the layer commands, which every layer object shares
// (objects/LayerObject.h).
#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "layers/ImageLib.h"
#include "layers/ScriptGraphics.h"
#include "objects/LayerObject.h"
#include "objects/ObjectServices.h"
#include "script/KelCalculationLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"
#include "sound/Sound.h"

namespace suzuri {

namespace {

// Builds the object for both "img" and "simg": a TLayerObject that owns a new TImageLib, which is
// given the owner script's sound service when it creates the layer.
std::unique_ptr<TKelObjectDataCustom> CreateImage(const TObjectKind& kind, std::string name,
                                                  TKelScript& owner) {
    return std::make_unique<TLayerObject>(
        kind, std::move(name),
        std::make_unique<TImageLib>(GameService(owner, &TGameObjectServices::sound)));
}

// Gives null when the called object is not a TLayerObject, so LayerCommand and LayerQuery answer
// UnknownCommand instead of touching the wrong type.
TImageLib* LayerOf(const TObjectCall& call) {
    auto* object = dynamic_cast<TLayerObject*>(&call.object);
    return object ? &object->Layer() : nullptr;
}

// One image layer as the target of the shared settings commands.
class TImageSettings : public ILayerSettings {
  public:
    explicit TImageSettings(TImageLib& layer) : layer_(layer) {}
    // Gives the layer's live fields, so LayerSettingCommand can read the half of a mask or channel
    // pair it keeps before setting the other half.
    const TImageLib::Fields& Settings() const override { return layer_.State(); }
    void SetMasks(int mouse, int draw) override { layer_.SetMasks(mouse, draw); }
    void SetSoundChannels(int staticChannel, int streamChannel) override {
        layer_.SetSoundChannels(staticChannel, streamChannel);
    }
    void SetUserInt(int index, int value) override { layer_.SetUserInt(index, value); }
    void SetUserText(int index, std::string text) override {
        layer_.SetUserText(index, std::move(text));
    }

  private:
    // A reference, so a TImageSettings must not outlive its layer; LayerCommandOn builds one on
    // the stack for a single call.
    TImageLib& layer_;
};

}  // namespace

// The channel counts "dc" and "sc" are checked against: the screen's, else the sound system's.
int LayerStaticChannels(TKelScript& script) {
    TScriptGraphics* screen = GameService(script, &TGameObjectServices::graphics);
    // When the game has no screen service, the sound system's fixed counts are used, so the range
    // checks still work.
    return screen ? screen->StaticChannels() : kStaticChannels;
}
int LayerStreamChannels(TKelScript& script) {
    TScriptGraphics* screen = GameService(script, &TGameObjectServices::graphics);
    return screen ? screen->StreamChannels() : kStreamSlots;
}

std::string TLayerObject::GetStateText() const {
    const TImageLib::Fields& f = layer_->State();
    std::string text("xyza(");
    for (int v : {f.x, f.y, f.z}) {
        text += std::to_string(v);
        text += ',';
    }
    text += std::to_string(f.alpha);
    text += ")file(";
    text += f.file;
    text += ",";
    text += f.extra;
    text += ")show(";
    text += layer_->Visible() ? "1" : "0";
    text += ")motion(";
    text += std::to_string(f.motion);
    text += ",";
    text += layer_->MotionName(f.motion);
    text += ")";
    return text;
}

// Handles the settings words that every layer object shares and returns false for any other word,
// so the caller can answer UnknownCommand; a word that is reported as an error still counts as
// handled.
bool LayerSettingCommand(const TObjectCall& call, ILayerSettings& target) {
    const TObjectArgs args(call);
    const TImageLib::Fields& f = target.Settings();
    switch (call.code) {
        case CommandCodeOf("in\0\0"):
            // "in" sets only the mouse mask and keeps the current draw mask; "out" does the
            // reverse, and either one sets its mask to 255 when the argument is left out.
            target.SetMasks(args.IntOr(1, 255), f.drawMask);
            return true;
        case CommandCodeOf("out\0"):
            target.SetMasks(f.mouseMask, args.IntOr(1, 255));
            return true;
        case CommandCodeOf("dc\0\0"): {
            const int32_t channel = args.Int(1);
            // An out-of-range channel is reported and leaves both channels as they were; with 4
            // static channels, "dc 3" is accepted and "dc 4" is reported.
            if (channel < 0 || channel >= LayerStaticChannels(call.script)) {
                ReportError(SysText(u8"\\dc:範囲外のチャンネルを指定しました"));
            } else {
                target.SetSoundChannels(channel, f.streamChannel);
            }
            return true;
        }
        case CommandCodeOf("sc\0\0"): {
            const int32_t channel = args.Int(1);
            if (channel < 0 || channel >= LayerStreamChannels(call.script)) {
                ReportError(SysText(u8"\\sc:範囲外のチャンネルを指定しました"));
            } else {
                target.SetSoundChannels(f.staticChannel, channel);
            }
            return true;
        }
        case CommandCodeOf("ui\0\0"):
            // Item i+1 goes to user slot i, and only the items the call has are written, so the
            // slots that are left out keep their old values.
            for (int i = 0; i < 4; ++i) {
                const size_t item = static_cast<size_t>(i) + 1;
                if (args.Has(item)) target.SetUserInt(i, args.Int(item));
            }
            return true;
        case CommandCodeOf("us\0\0"):
            for (int i = 0; i < 4; ++i) {
                const size_t item = static_cast<size_t>(i) + 1;
                if (args.Has(item)) target.SetUserText(i, args.Text(item));
            }
            return true;
        default:
            return false;
    }
}

// Answers from the fields the caller passes in, so these answers match the layer at the moment of
// the call.
bool LayerSettingQuery(const TObjectCall& call, const TImageLib::Fields& f) {
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("in\0\0"):
            args.Answer(f.mouseMask);
            return true;
        case CommandCodeOf("out\0"):
            args.Answer(f.drawMask);
            return true;
        case CommandCodeOf("dc\0\0"):
            args.Answer(f.staticChannel);
            return true;
        case CommandCodeOf("sc\0\0"):
            args.Answer(f.streamChannel);
            return true;
        case CommandCodeOf("ui\0\0"):
            args.AnswerInts(f.userInts);
            return true;
        case CommandCodeOf("us\0\0"): {
            // The texts go straight into ResultStr(0..3) after the results are cleared, since a
            // single Answer call carries only numbers.
            TKelCalculation& calc = call.script.Calculation();
            calc.ClearResults();
            for (int i = 0; i < 4; ++i) {
                calc.SetStr("ResultStr", i, f.userTexts[static_cast<size_t>(i)]);
            }
            return true;
        }
        default:
            return false;
    }
}

TObjectCommandResult LayerCommand(const TObjectCall& call) {
    TImageLib* layer = LayerOf(call);
    // LayerCommandOn does the work; this only finds the layer that the called object owns.
    return layer ? LayerCommandOn(call, *layer) : TObjectCommandResult::UnknownCommand;
}

TObjectCommandResult LayerQuery(const TObjectCall& call) {
    TImageLib* layer = LayerOf(call);
    return layer ? LayerQueryOn(call, *layer) : TObjectCommandResult::UnknownCommand;
}

// Takes the layer as an argument, so callers that hold a TImageLib directly can run the same image
// commands on it; any word this switch does not list falls through to the shared settings
// commands.
TObjectCommandResult LayerCommandOn(const TObjectCall& call, TImageLib& target) {
    TImageLib* layer = &target;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("l\0\0\0"): {
            const std::string file = args.Text(1);
            const std::string extra = args.Text(2);
            // Both names pass through args.Resolve before loading, but the error message shows
            // them as the script wrote them.
            const bool loaded = layer->LoadImage(args.Resolve(file), args.Resolve(extra), false);
            // The frame timer is restarted after every load attempt, whether or not it succeeds.
            call.script.RestartFrameTimer();
            if (!loaded) {
                std::string message = SysText(u8"\\l：画像にロードに失敗：");
                message += file;
                message += ":";
                message += extra;
                ReportError(message);
            }
            break;
        }
        case CommandCodeOf("i\0\0\0"):
            layer->Clear();
            break;
        case CommandCodeOf("e\0\0\0"):
            layer->Enable();
            break;
        case CommandCodeOf("d\0\0\0"):
            layer->Disable();
            break;
        case CommandCodeOf("m\0\0\0"): {
            // A motion given as text is chosen by name; any other value is taken as a motion
            // number.
            const TReturnValue motion = args.Value(1);
            if (motion.type == kValueString) {
                layer->SelectMotionByName(motion.text, true);
            } else {
                layer->SelectMotion(motion.integer, true);
            }
            break;
        }
        case CommandCodeOf("p\0\0\0"):
            layer->MoveTo(args.Int(1), args.Int(2), args.Int(3), args.Int(4));
            break;
        case CommandCodeOf("a\0\0\0"):
            layer->FadeTo(args.Int(1), args.Int(2));
            break;
        case CommandCodeOf("sp\0\0"):
            layer->SetPointAnchor(args.Int(1), args.Int(2));
            break;
        case CommandCodeOf("ds\0\0"):
            layer->SetHoverRect(args.Int(1), args.Int(2), args.Int(3), args.Int(4));
            break;
        case CommandCodeOf("fr\0\0"):
            layer->SetRect(args.Int(1), args.Int(2), args.Int(3), args.Int(4), args.Colour(5));
            break;
        case CommandCodeOf("ss\0\0"):
            layer->SetHitRect(args.Int(1), args.Int(2), args.Int(3), args.Int(4));
            break;
        case CommandCodeOf("alg\0"):
            layer->SetAnchor(args.Int(1), args.Int(2));
            break;
        case CommandCodeOf("mm\0\0"):
            layer->SetEasing(args.Int(1));
            break;
        case CommandCodeOf("lsk\0"):
            layer->SetLayerTime(args.Int(1), args.Int(2));
            break;
        case CommandCodeOf("tmp\0"):
            layer->SetHold(args.Int(1) == 1);
            break;
        case CommandCodeOf("flt\0"):
            // The effect is stored in the numbered slot and then applied right away, so the change
            // shows without a further command.
            layer->SetEffect(args.Int(1), args.Text(2));
            layer->ApplyEffects();
            break;
        default: {
            // A wrapper that lives only for this call, which lets the shared settings code change
            // this layer through ILayerSettings.
            TImageSettings settings(*layer);
            return LayerSettingCommand(call, settings) ? TObjectCommandResult::Handled
                                                       : TObjectCommandResult::UnknownCommand;
        }
    }
    return TObjectCommandResult::Handled;
}

TObjectCommandResult LayerQueryOn(const TObjectCall& call, TImageLib& target) {
    TImageLib* layer = &target;
    const TObjectArgs args(call);
    // A single reference to the state is read once and shared by all the answers below and by the
    // settings fallback.
    const TImageLib::Fields& f = layer->State();
    TKelCalculation& calc = call.script.Calculation();
    // Clears the results and writes the given texts in order into ResultStr(0), ResultStr(1) and
    // so on.
    auto texts = [&](std::initializer_list<std::string> values) {
        calc.ClearResults();
        int32_t i = 0;
        for (const std::string& v : values) calc.SetStr("ResultStr", i++, v);
    };
    switch (call.code) {
        case CommandCodeOf("e\0\0\0"):
            args.Answer(layer->Enabled() ? 1 : 0);
            break;
        case CommandCodeOf("m\0\0\0"):
            // Gives the motion's number and also writes its name to ResultStr(0), so the script
            // gets both from one query.
            args.Answer(f.motion);
            calc.SetStr("ResultStr", 0, layer->MotionName(f.motion));
            break;
        case CommandCodeOf("p\0\0\0"): {
            // The two arguments are passed to TargetLeft and TargetTop to choose how the target
            // position is measured; the answer also includes the target z as stored.
            const int h = args.Int(1), v = args.Int(2);
            args.AnswerInts({layer->TargetLeft(h), layer->TargetTop(v), f.targetZ});
            break;
        }
        case CommandCodeOf("a\0\0\0"):
            args.Answer(f.targetAlpha);
            break;
        case CommandCodeOf("sp\0\0"):
            args.AnswerInts({f.pointX, f.pointY});
            break;
        case CommandCodeOf("alg\0"):
            args.AnswerInts({f.anchorH, f.anchorV});
            break;
        case CommandCodeOf("mm\0\0"):
            args.Answer(f.easing);
            break;
        case CommandCodeOf("lsk\0"):
            // Unlike most of the queries here, this one takes an argument, the index that is
            // passed to LayerTime.
            args.Answer(layer->LayerTime(args.Int(1)));
            break;
        case CommandCodeOf("tmp\0"):
            args.Answer(f.hold ? 1 : 0);
            break;
        case CommandCodeOf("flt\0"):
            args.AnswerText(layer->Effect(args.Int(1)));
            break;
        case CommandCodeOf("l\0\0\0"):
            // Answers the file in ResultStr(0) and the extra name in ResultStr(1), as they were
            // stored when the image was loaded.
            texts({f.file, f.extra});
            break;
        case CommandCodeOf("wh\0\0"):
            args.AnswerInts({layer->Width(), layer->Height()});
            break;
        default:
            // Any word not listed above is tried as a shared settings query, using the same state
            // reference.
            return LayerSettingQuery(call, f) ? TObjectCommandResult::Handled
                                              : TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

namespace {

// The settings words have their own tables so that other layer objects can chain them behind their
// own words.
constexpr TObjectCommandInfo kSettingWords[] = {
    {"in", 1}, {"out", 1}, {"dc", 1}, {"sc", 1}, {"ui", 4}, {"us", 4},
};
constexpr TObjectCommandInfo kSettingQueries[] = {
    {"in", 0}, {"out", 0}, {"dc", 0}, {"sc", 0}, {"ui", 0}, {"us", 0},
};
// The words and their item counts that the script check accepts for the image commands; the
// settings words are added through the chain at the end of the file.
constexpr TObjectCommandInfo kWords[] = {
    {"l", 2, 0b110}, {"i", 0},   {"e", 0},   {"d", 0},   {"m", 1},  {"p", 4},
    {"a", 2},        {"sp", 2},  {"ds", 4},  {"fr", 5},  {"ss", 4}, {"alg", 2},
    {"mm", 1},       {"lsk", 2}, {"tmp", 1}, {"flt", 2},
};
constexpr TObjectCommandInfo kQueries[] = {
    {"e", 0},  {"m", 0},   {"p", 2},   {"a", 0},   {"sp", 0}, {"alg", 0},
    {"mm", 0}, {"lsk", 1}, {"tmp", 0}, {"flt", 1}, {"l", 0},  {"wh", 0},
};

}  // namespace

// These sets are defined outside the anonymous namespace so that code outside this file can refer
// to them.
const TObjectCommandSet kLayerSettingWords{kSettingWords};
const TObjectCommandSet kLayerSettingQueryWords{kSettingQueries};
// Each layer set points on to the matching settings set, so checking a layer word also accepts
// "in", "out", "dc", "sc", "ui" and "us".
const TObjectCommandSet kLayerWords{kWords, &kLayerSettingWords};
const TObjectCommandSet kLayerQueryWords{kQueries, &kLayerSettingQueryWords};

namespace {

// "simg" is the same layer for system screens: display class 7, drawn and moved with the system
// layers.
const TObjectKindRegistration kImages{std::span<const TObjectKind>(std::vector<TObjectKind>{
    {.name = "img",
     .code = 6,
     .displayClass = kClassImage,
     .create = &CreateImage,
     .command = &LayerCommand,
     .query = &LayerQuery,
     .commandWords = &kLayerWords,
     .queryWords = &kLayerQueryWords},
    {.name = "simg",
     .code = 18,
     .displayClass = kClassSystemImage,
     .create = &CreateImage,
     .command = &LayerCommand,
     .query = &LayerQuery,
     .commandWords = &kLayerWords,
     .queryWords = &kLayerQueryWords},
})};

}  // namespace

}  // namespace suzuri
