// The game system's services as the object kinds see them: what the app hands each interpreter
// (through TKelScript::SetObjectServices) and the kinds look up when a command needs it. Any of
// them may be missing (a test, a tool): a command that needs a missing one is unknown.
#pragma once

#include "script/KelScript.h"
#include "script/ObjectManager.h"

namespace suzuri {

class TInput;
class TKelSystemKey;
class TScriptGraphics;

struct TGameObjectServices : TObjectServices {
    TInput* input = nullptr;              // shared by both interpreters
    TKelSystemKey* systemKeys = nullptr;  // the interpreter's own bindings
    TScriptGraphics* graphics = nullptr;  // the interpreter's screen and transitions
};

// The services of the interpreter that owns an object; null when none were plugged in.
inline TGameObjectServices* GameServices(TKelScript& owner) {
    return dynamic_cast<TGameObjectServices*>(owner.ObjectServices());
}

}  // namespace suzuri
