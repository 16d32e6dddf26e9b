// A system screen (the menu, the save and load screens, the back-log): it opens over a frozen
// picture of the game, takes one time step and the player's input each frame, draws itself with
// ordinary layers, and ends with a result that the game system carries out. The frame loop keeps
// the open screens in a list and knows them only through this interface.
#pragma once

#include <string>

namespace suzuri {

class TARGB8888CellDraw;
class TInput;
class TKelScript;
class TScriptGraphics;
class TSound;

// What every screen works with: the game script it serves (its locks, availability queries,
// variables, save names, layout file names and back-log store), the player's input, the game's
// sound object and the game script's screen (its picture to freeze and its compositor). Input and
// sound may be null (no input reaches the screen; nothing plays).
struct TScreenContext {
    TKelScript& game;
    TScriptGraphics& graphics;
    TInput* input = nullptr;
    TSound* sound = nullptr;
};

// How a screen ended. `code` 0: still open; otherwise the screen's own result code (the menu's
// action codes, 1 or -1 for a file selection, -1 for the back-log). `file` and `motion` name the
// chosen save file and the system pointer's motion to play after it was saved or loaded.
struct TScreenResult {
    int code = 0;
    std::string file;
    std::string motion;
};

class TSystemScreen {
  public:
    virtual ~TSystemScreen() = default;
    // Shows the screen over the game's current picture (layout read when it changed).
    virtual void Open() = 0;
    // One frame: the mute times count down, the input is taken, the layers advance.
    virtual TScreenResult Step(int elapsedMs) = 0;
    // Adds the screen's draw commands (its background first) to the compositor.
    virtual void Draw(TARGB8888CellDraw& cells) = 0;
    // Frees what the layout made, so that the next Open reads it again (a reset).
    virtual void Clear() {}
};

}  // namespace suzuri
