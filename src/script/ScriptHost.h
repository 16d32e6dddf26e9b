// What an interpreter needs from the parts above and beside it (input, system keys, pointer
// layers, camera, graphics, message layers and sound); objects reach their kinds through the kind
// table instead. Each operation has a harmless default so that an interpreter runs before those
// parts are plugged in, and tests override only what they watch.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Stream.h"

namespace suzuri {

class TKelScript;

// What the system keys produced this frame: an action code (0 = none) and, for custom keys,
// a label and the key's own lock bits.
struct TSystemKeyAction {
    int code = 0;
    std::string label;
    int32_t number = 0;
};

// The button a click landed on: its object name and its four numbers and texts.
struct TButtonHit {
    std::string name;
    std::array<int32_t, 4> numbers{};
    std::array<std::string, 4> texts;
};

enum class TMessageState { Idle, Printing, WaitingClick };

class TScriptHost {
  public:
    virtual ~TScriptHost() = default;

    // Frame input.
    virtual void UpdateInput() {}
    virtual void ObjectInputFrame() {}
    virtual TSystemKeyAction PollSystemKeys() { return {}; }
    virtual void MousePosition(int& x, int& y) { x = y = 0; }
    virtual void PointerMoved(int /*x*/, int /*y*/) {}
    // Moves the pointer one navigation step towards (dx, dy) among the objects' anchors.
    virtual void NavigatePointer(int /*dx*/, int /*dy*/) {}
    // Shows or hides the scene-skip layer in place of the scene.
    virtual void ShowSceneSkip(bool /*on*/) {}
    // A scene skip (modes 5 and 6) can be started.
    virtual bool SceneSkipAvailable() { return true; }

    // Time advance, called in this order when time moves forward.
    virtual void UpdateSystemButtons(uint32_t /*lockMask*/) {}
    virtual void AdvanceCamera(int /*ms*/) {}
    virtual bool GamePointerHasMotion(const std::string& /*label*/) { return true; }
    virtual void AdvanceGamePointer(int /*ms*/, const std::string& /*label*/) {}
    virtual void AdvanceSystemPointer(int /*ms*/, const std::string& /*eventLabel*/) {}
    virtual void AdvanceCameraOffset(int /*ms*/) {}
    virtual void AdvanceObjects(int /*ms*/) {}
    virtual void AdvanceGraphicState(int /*ms*/) {}

    // A load command took its time: the next frame does not count it as elapsed (the frame
    // loop's last frame time becomes now).
    virtual void RestartFrameTimer() {}

    // Sound. Channels 0…15 are the stream slots, 16…30 the static channels 0…14.
    virtual bool VoicePlaying() { return false; }
    virtual bool ChannelPlaying(int /*channel*/) { return false; }
    virtual int ChannelPositionMs(int /*channel*/) { return 0; }
    virtual void FadeOutChannel(int /*channel*/, int /*ms*/) {}
    virtual int LastChannel() { return 30; }

    // Message layers.
    virtual TMessageState MessageState() { return TMessageState::Idle; }

    // Clicks. ObjectClickEvent: a click with a position offered to the objects' click events;
    // true when one took it. skipping: the click comes from a skip mode.
    virtual bool ObjectClickEvent(int /*x*/, int /*y*/) { return false; }
    virtual void ObjectClick(int /*x*/, int /*y*/, bool /*skipping*/) {}
    virtual void MessageClick(int /*x*/, int /*y*/, bool /*skipping*/) {}
    virtual std::optional<TButtonHit> ButtonAt(int /*x*/, int /*y*/) { return std::nullopt; }

    // Reset: the game system's reset handler, then clearing the input state, the object
    // manager, the graphic state, the back-log page, the camera, both system layers and the
    // system keys.
    virtual void OnReset() {}
    virtual void Redraw() {}

    // The picture a save keeps: the whole screen, all layers drawn, scaled to width × height
    // (0xAARRGGBB, rows top-down). Empty: the save has no thumbnail.
    virtual std::vector<uint32_t> CaptureThumbnail(int /*width*/, int /*height*/) { return {}; }
    // Whether the select save exists ("selectload"); the answer may be kept for a while unless
    // `refresh` asks for a fresh look.
    virtual bool SelectSaveExists(bool /*refresh*/) { return false; }
};

// One part of the game state stream that another subsystem writes and reads back. Load raises
// EError (or EReadError) on damaged data.
class TGameStatePart {
  public:
    virtual ~TGameStatePart() = default;
    virtual void Save(TMemoryStream& stream) = 0;
    virtual void Load(TMemoryStream& stream) = 0;
};

// The game state stream, in the order it is written. The interpreter writes the thread, reader,
// path table, back-log, text-dialog, variable, settings, read-text and file-watch parts itself,
// and an idle movie record while no movie part is plugged in; the others are plugged in with
// SetStatePart.
enum class TStateSection {
    Thread,
    Reader,
    PathTable,
    BackLog,
    Sound,
    GamePointer,
    SystemPointer,
    Graphic,
    SystemKeys,
    Camera,
    Movie,
    TextDialog,
    Variables,
    Extension,
    Settings,
    ReadTextSwitch,
    FileWatch,
};

}  // namespace suzuri
