// The "btn" object (kind 8, display class 3): owns one button layer and drives it with the button
// commands ("bc" clicks it at its anchor point, "ck" and "lk" set the check and lock states, and
// their queries), then the message commands, then the layer commands. While a script waits for a
// button (\btn) a click on it ends the wait with the button's name, numbers and texts.
#include <memory>
#include <string>

#include "objects/ButtonObject.h"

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

const TObjectKindRegistration kButton{{.name = "btn",
                                       .code = 8,
                                       .displayClass = kClassButton,
                                       .create = &CreateButton,
                                       .command = &ButtonCommand,
                                       .query = &ButtonQuery}};

}  // namespace

TButtonLib* ButtonLayerOf(TKelObjectDataCustom& object) {
    auto* button = dynamic_cast<TButtonObject*>(&object);
    return button ? &button->Button() : nullptr;
}

}  // namespace suzuri
