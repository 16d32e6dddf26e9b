// The game system's services as the object kinds see them: what the app hands each interpreter
// (through TKelScript::SetObjectServices) and the kinds look up when a command needs it. Any of
// them may be missing (a test, a tool): a command that needs a missing one is unknown.
#pragma once

#include <functional>
#include <string>

#include "graphics/KelGraphic.h"
#include "script/KelScript.h"
#include "script/ObjectManager.h"

namespace suzuri {

class TInput;
class TKelSystemKey;
class TScriptGraphics;
class TSound;
class TCamera;
class IMessageLogStore;
class TPointerLayers;
class TMoviePlayer;
class Platform;
class IScriptDialogs;

struct TGameObjectServices : TObjectServices {
    TInput* input = nullptr;              // shared by both interpreters
    TKelSystemKey* systemKeys = nullptr;  // the interpreter's own bindings
    TScriptGraphics* graphics = nullptr;  // the interpreter's screen and transitions
    TSound* sound = nullptr;              // the game's one sound object, shared
    TCamera* camera = nullptr;            // the interpreter's camera
    IMessageLogStore* backLog = nullptr;  // where message pages are committed ("lg")
    TPointerLayers* pointers = nullptr;   // the game script's two pointer layers
    TMoviePlayer* movie = nullptr;        // the game system's one movie player, shared
    // The machine: clock, clipboard, system information, the desktop's opener.
    Platform* platform = nullptr;
    // The name-entry and standard dialogs of the "dlg" and "dlgs" objects.
    IScriptDialogs* scriptDialogs = nullptr;
    // The extension handler: told each text a script sets on its "ext" object (empty: none).
    std::function<void(const std::string&)> extension;
};

// The services of the interpreter that owns an object; null when none were plugged in.
inline TGameObjectServices* GameServices(TKelScript& owner) {
    return dynamic_cast<TGameObjectServices*>(owner.ObjectServices());
}

// One service, e.g. `GameService(call.script, &TGameObjectServices::input)`; null when missing.
template <typename T>
T* GameService(TKelScript& owner, T* TGameObjectServices::*service) {
    TGameObjectServices* services = GameServices(owner);
    return services ? services->*service : nullptr;
}

// The graphic section of the game state stream: the transition block of a screen.
class TGraphicStatePart : public TGameStatePart {
  public:
    explicit TGraphicStatePart(TKelGraphic& graphic) : graphic_(graphic) {}
    void Save(TMemoryStream& stream) override { graphic_.SaveState(stream); }
    void Load(TMemoryStream& stream) override { graphic_.LoadState(stream); }

  private:
    TKelGraphic& graphic_;
};

}  // namespace suzuri
