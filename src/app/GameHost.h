// What the game system gives each of its interpreters: input and system keys, the screen with its
// transitions, the services the object kinds use (`TGameObjectServices`), and the graphic and
// system key sections of the game state stream. What it does not override keeps the interpreter's
// harmless defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/SystemKeyLib.h"
#include "layers/Camera.h"
#include "layers/MessageLib.h"
#include "layers/ScriptGraphics.h"
#include "layers/TransitionLayer.h"
#include "objects/MovieObject.h"
#include "objects/ObjectServices.h"
#include "objects/PointerObject.h"
#include "script/ScriptHost.h"

namespace suzuri {

class TInput;
class TKelScript;
class TSound;

class TGameHost : public TScriptHost {
  public:
    // `input` and `sound` are shared by both interpreters and may be null (no input reaches the
    // script; no sound plays). The graphic state is made at the game's screen size.
    TGameHost(TInput* input, int screenWidth, int screenHeight, TSound* sound = nullptr);
    ~TGameHost() override;
    TGameHost(const TGameHost&) = delete;
    TGameHost& operator=(const TGameHost&) = delete;

    // Binds the host to its interpreter: hands it the object services and registers the graphic
    // and system key sections of its game state. The interpreter keeps pointers into the host: it
    // must go first. (Commands the system script sends to the game script's objects, \srct, reach
    // the game script's own services.)
    void Attach(TKelScript& script);
    // The system script shows and moves the game script's pointer layers: call before Attach.
    void SharePointersOf(TGameHost& game) { pointers_ = game.pointers_; }
    TPointerLayers& Pointers() { return *pointers_; }
    // The game system's movie player for the "show" objects and the game state: call before
    // Attach.
    void SetMoviePlayer(TMoviePlayer* player);

    // The platform the kinds reach the clipboard, the system information and the desktop's
    // opener through (null: none).
    void SetPlatform(Platform* platform) { services_.platform = platform; }
    void SetScriptDialogs(IScriptDialogs* dialogs) { services_.scriptDialogs = dialogs; }

    // Starts a frame: the input is updated once, by whichever comes first of the frame loop's
    // poll and the interpreter's step.
    void BeginFrame(int64_t nowMs, int elapsedMs);
    void PollInput() { UpdateInput(); }

    TScriptGraphics& Graphics() { return *graphics_; }
    TKelSystemKey& SystemKeys() { return systemKeys_; }

    // TScriptHost.
    void UpdateInput() override;
    TSystemKeyAction PollSystemKeys() override;
    // Keys the game's system key bindings do not see (the development mode's own keys).
    void SetReservedKeys(std::vector<int32_t> keys) { reservedKeys_ = std::move(keys); }
    void MousePosition(int& x, int& y) override;
    void AdvanceGraphicState(int ms) override;
    void AdvanceObjects(int ms) override;
    void AdvanceCamera(int ms) override;
    void PointerMoved(int x, int y) override;
    void NavigatePointer(int dx, int dy) override;
    void OnReset() override;
    void RestartFrameTimer() override;
    bool VoicePlaying() override;
    bool ChannelPlaying(int channel) override;
    int ChannelPositionMs(int channel) override;
    void FadeOutChannel(int channel, int ms) override;
    int LastChannel() override;
    TMessageState MessageState() override;
    void MessageClick(int x, int y, bool skipping) override;
    std::optional<TButtonHit> ButtonAt(int x, int y) override;
    bool ObjectClickEvent(int x, int y) override;
    void UpdateSystemButtons(uint32_t lockMask) override;
    bool SelectSaveExists(bool refresh) override;
    std::vector<uint32_t> CaptureThumbnail(int width, int height) override;
    void ShowSceneSkip(bool on) override;
    bool GamePointerHasMotion(const std::string& label) override;
    void AdvanceGamePointer(int ms, const std::string& label) override;
    void AdvanceSystemPointer(int ms, const std::string& eventLabel) override;
    // Called when a load command asks the frame loop to restart its frame timer.
    void SetFrameTimerRestart(std::function<void()> restart) {
        restartFrameTimer_ = std::move(restart);
    }
    // While set, a composed frame shows what this draws (an open system screen) instead of the
    // scene; null: the scene again.
    void SetScreenDraw(std::function<void(TARGB8888CellDraw&)> draw) {
        screenDraw_ = std::move(draw);
    }
    // Composes the picture again (after a reset, a load or a return from the system script).
    void Redraw() override;

  private:
    class TSystemKeyPart : public TGameStatePart {
      public:
        explicit TSystemKeyPart(TKelSystemKey& keys) : keys_(keys) {}
        void Save(TMemoryStream& stream) override { keys_.SaveBindings(stream); }
        void Load(TMemoryStream& stream) override { keys_.LoadBindings(stream); }

      private:
        TKelSystemKey& keys_;
    };

    // The sound section of the game state stream: the records of every channel and slot.
    class TSoundPart : public TGameStatePart {
      public:
        explicit TSoundPart(TSound* sound) : sound_(sound) {}
        void Save(TMemoryStream& stream) override;
        void Load(TMemoryStream& stream) override;

      private:
        TSound* sound_;
    };

    // The camera section of the game state stream.
    class TCameraPart : public TGameStatePart {
      public:
        explicit TCameraPart(TCamera& camera) : camera_(camera) {}
        void Save(TMemoryStream& stream) override { camera_.SaveState(stream); }
        void Load(TMemoryStream& stream) override { camera_.LoadState(stream); }

      private:
        TCamera& camera_;
    };

    // Committed message pages into the interpreter's back-log store.
    class TBackLogStore : public IMessageLogStore {
      public:
        explicit TBackLogStore(TKelScript*& script) : script_(script) {}
        void CommitMessage(const TMessageLogEntry& entry) override;

      private:
        TKelScript*& script_;
    };

    TInput* input_;
    TSound* sound_;
    int screenWidth_;
    int screenHeight_;
    TCamera camera_;
    TCameraPart cameraPart_{camera_};
    TKelScript* script_ = nullptr;
    TBackLogStore backLogStore_{script_};
    // Plays `\fdo` with a ".b" file; made before the screen that uses it.
    TImageTransitionLayer transition_{sound_};
    TSoundPart soundPart_{sound_};
    std::function<void()> restartFrameTimer_;
    std::function<void(TARGB8888CellDraw&)> screenDraw_;
    std::unique_ptr<TScriptGraphics> graphics_;
    TKelSystemKey systemKeys_;
    std::vector<int32_t> reservedKeys_;
    TSystemKeyPart systemKeyPart_{systemKeys_};
    TGraphicStatePart graphicPart_{graphics_->Graphic()};
    TGameObjectServices services_;
    std::unique_ptr<TMovieStatePart> moviePart_;
    TPointerLayers ownPointers_{sound_};
    TPointerLayers* pointers_ = &ownPointers_;
    // Shown in place of the scene while a scene skip runs without loading
    // (System\SceneSkip\SceneSkip.b, loaded when the host is attached).
    TImageLib sceneSkipLayer_{sound_};
    bool sceneSkipShown_ = false;
    // The select save's existence, looked up again every 40th question or when asked to.
    bool selectSave_ = false;
    int selectSaveQuestions_ = 0;
    int64_t nowMs_ = 0;
    int elapsedMs_ = 1;
    bool inputDue_ = false;
};

}  // namespace suzuri
