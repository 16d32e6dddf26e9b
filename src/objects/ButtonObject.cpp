// The "btn" object (kind 8, display class 3): owns one button layer and drives it with the button
// commands ("bc" clicks it at its anchor point, "ck" and "lk" set the check and lock states, and
// their queries), then the message commands, then the layer commands. While a script waits for a
// button (\btn) a click on it ends the wait with the button's name, numbers and texts.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "objects/ButtonObject.h"

#include "base/Sjis.h"
#include "input/SystemKeyLib.h"
#include "layers/ButtonLib.h"
#include "objects/LayerObject.h"
#include "objects/MessageObject.h"
#include "objects/ObjectServices.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

class TButtonObject : public TLayerObject {
  public:
    TButtonObject(const TObjectKind& kind, std::string name, TKelScript& owner)
        : TLayerObject(
              kind, std::move(name),
              std::make_unique<TButtonLib>(GameService(owner, &TGameObjectServices::sound))) {}

    TButtonLib& Button() { return static_cast<TButtonLib&>(*layer_); }

    bool SaveToStream(TMemoryStream& stream) override {
        Button().SaveState(stream);
        return true;
    }
    bool LoadFromStream(TMemoryStream& stream) override {
        Button().LoadState(stream);
        return true;
    }
    bool HitClick(uint32_t layerMask, int x, int y) override {
        return Button().ButtonClick(layerMask, LocalX(x), LocalY(y));
    }
};

std::unique_ptr<TKelObjectDataCustom> CreateButton(const TObjectKind& kind, std::string name,
                                                   TKelScript& owner) {
    return std::make_unique<TButtonObject>(kind, std::move(name), owner);
}

TButtonLib* ButtonOf(const TObjectCall& call) {
    auto* object = dynamic_cast<TButtonObject*>(&call.object);
    return object ? &object->Button() : nullptr;
}

TObjectCommandResult ButtonCommand(const TObjectCall& call) {
    TButtonLib* button = ButtonOf(call);
    if (!button) return TObjectCommandResult::UnknownCommand;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("bc\0\0"): {
            // At its own anchor point, in the layer's coordinates.
            const auto& f = button->State();
            button->ButtonClick(call.script.Settings().inputLayerMask, f.x + f.pointX,
                                f.y + f.pointY);
            return TObjectCommandResult::Handled;
        }
        case CommandCodeOf("ck\0\0"):
            button->SetChecked(args.Int(1) != 0);
            return TObjectCommandResult::Handled;
        case CommandCodeOf("lk\0\0"):
            button->SetLocked(args.Int(1) != 0);
            return TObjectCommandResult::Handled;
        default:
            return MessageCommand(call);
    }
}

TObjectCommandResult ButtonQuery(const TObjectCall& call) {
    TButtonLib* button = ButtonOf(call);
    if (!button) return TObjectCommandResult::UnknownCommand;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("bc\0\0"):
            args.Answer(button->Clicked() ? 1 : 0);
            return TObjectCommandResult::Handled;
        case CommandCodeOf("ck\0\0"):
            args.Answer(button->Checked() ? 1 : 0);
            return TObjectCommandResult::Handled;
        case CommandCodeOf("lk\0\0"):
            args.Answer(button->Locked() ? 1 : 0);
            return TObjectCommandResult::Handled;
        default:
            return MessageQuery(call);
    }
}

constexpr TObjectCommandInfo kWords[] = {{"bc", 0}, {"ck", 1}, {"lk", 1}};
constexpr TObjectCommandInfo kQueries[] = {{"bc", 0}, {"ck", 0}, {"lk", 0}};
const TObjectCommandSet kButtonWords{kWords, &kMessageWords};
const TObjectCommandSet kButtonQueryWords{kQueries, &kMessageQueryWords};

// "sbtn" is a system button: the same button layer, driven by the layer commands only; its \us
// text 1 names a system action and text 2 is the action's argument.
const TObjectKindRegistration kButtons{std::span<const TObjectKind>(std::vector<TObjectKind>{
    {.name = "btn",
     .code = 8,
     .displayClass = kClassButton,
     .create = &CreateButton,
     .command = &ButtonCommand,
     .query = &ButtonQuery,
     .commandWords = &kButtonWords,
     .queryWords = &kButtonQueryWords},
    {.name = "sbtn",
     .code = 19,
     .displayClass = kClassSystemButton,
     .create = &CreateButton,
     .command = &LayerCommand,
     .query = &LayerQuery,
     .commandWords = &kLayerWords,
     .queryWords = &kLayerQueryWords},
})};

// The action a system button carries (user text 1); null for none or one it does not show.
const TSystemAction* SystemButtonAction(const std::string& name) {
    const TSystemAction* a = FindSystemAction(name);
    return a && (a->lock != 0 || a->mode != kSkipNone) ? a : nullptr;
}

}  // namespace

TButtonLib* ButtonLayerOf(TKelObjectDataCustom& object) {
    auto* button = dynamic_cast<TButtonObject*>(&object);
    return button ? &button->Button() : nullptr;
}

void UpdateSystemButtons(TKelScript& script, uint32_t lockMask) {
    TKelObjectManager& objects = script.Objects();
    for (size_t i = 0; i < objects.Count(); ++i) {
        TKelObjectDataCustom& object = objects.At(i);
        TButtonLib* button =
            object.KindCode() == kSystemButtonKind ? ButtonLayerOf(object) : nullptr;
        if (!button) continue;
        const TImageLib::Fields& f = button->State();
        const std::string& name = f.userTexts[0];
        if (name.empty()) continue;
        if (LowerAscii(name) == "custom") {
            button->SetLocked((lockMask & static_cast<uint32_t>(f.userInts[0])) != 0);
            continue;
        }
        const TSystemAction* action = SystemButtonAction(name);
        if (!action) continue;
        bool locked = (lockMask & action->lock) != 0;
        // The modes other than view are locked while they cannot start.
        switch (action->mode) {
            case kSkipAuto:
                locked = !script.AutoAvailable();
                break;
            case kSkipAll:
                locked = !script.SkipAvailable();
                break;
            case kSkipRead:
                locked = !script.ReadSkipAvailable();
                break;
            case kSkipSceneLoad:
            case kSkipSceneNoLoad:
                locked = !script.SceneSkipAvailable();
                break;
            default:
                break;
        }
        if (std::string_view(action->name) == "selectload") {
            locked = locked || !script.SelectSaveExists(false);
        }
        button->SetLocked(locked);
        if (action->mode != 0) button->SetChecked(script.SkipMode() == action->mode);
    }
}

bool ClickSystemButton(TKelScript& script, int x, int y) {
    TKelObjectManager& objects = script.Objects();
    const uint32_t mask = script.Settings().inputLayerMask;
    TKelObjectDataCustom* hit = objects.HitTest(mask, x, y, ClassSet({kClassSystemButton}));
    TButtonLib* button = hit ? ButtonLayerOf(*hit) : nullptr;
    if (!button) return false;
    // The press motion gets a moment before the action runs.
    objects.TimeMoveAll(mask, 10, ClassSet({kClassSystemButton}));
    const TImageLib::Fields& f = button->State();
    const TSystemAction* known = SystemButtonAction(f.userTexts[0]);
    if (known && known->mode != 0 && script.ModeAtInput() == known->mode) {
        // A checked mode button stops its mode (the click itself may have stopped it already).
        script.StopSkip();
        return true;
    }
    // The quick and select actions look again whether the select save exists.
    const std::string_view name = known ? std::string_view(known->name) : std::string_view();
    if (name == "quicksave" || name == "quickload" || name == "selectload") {
        script.SelectSaveExists(true);
    }
    TSystemKeyAction action;
    action.code = SystemActionNumber(f.userTexts[0]);
    action.label = f.userTexts[1];
    action.number = f.userInts[0];
    script.RunSystemAction(action);
    return true;
}

}  // namespace suzuri
