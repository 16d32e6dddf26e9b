// The "ext" object (kind 35): the extension hook. "s" keeps its evaluated text as the extension
// text and tells the extension handler the game host plugged in (TGameObjectServices::extension);
// "i" empties the text. The text is not part of the game state.
#include <string>
#include <utility>

#include "objects/ObjectServices.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

class TKelObjectDataExtend : public TKelObjectDataCustom {
  public:
    using TKelObjectDataCustom::TKelObjectDataCustom;
    void Initialize() override {
        TKelObjectDataCustom::Initialize();
        text_.clear();
    }
    std::string text_;
};

std::unique_ptr<TKelObjectDataCustom> CreateExtension(const TObjectKind& kind, std::string name,
                                                      TKelScript& /*owner*/) {
    return std::make_unique<TKelObjectDataExtend>(kind, std::move(name));
}

TObjectCommandResult ExtensionCommand(const TObjectCall& call) {
    auto& ext = static_cast<TKelObjectDataExtend&>(call.object);
    switch (call.code) {
        case CommandCodeOf("s\0\0\0"): {
            ext.text_ = TObjectArgs(call).Text(1);
            TGameObjectServices* services = GameServices(call.script);
            if (services && services->extension) services->extension(ext.text_);
            break;
        }
        case CommandCodeOf("i\0\0\0"):
            ext.text_.clear();
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

// For the script check: the words above (their item counts are left open).
constexpr TObjectCommandInfo kWords[] = {{"i"}, {"s"}};
const TObjectCommandSet kExtensionWords{kWords};

const TObjectKindRegistration kRegistered{{.name = "ext",
                                           .code = 35,
                                           .displayClass = kClassExtension,
                                           .create = &CreateExtension,
                                           .command = &ExtensionCommand,
                                           .commandWords = &kExtensionWords}};

}  // namespace

}  // namespace suzuri
