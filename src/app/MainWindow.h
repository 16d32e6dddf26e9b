// The main window's part of the engine: the start-up sequence on the first idle call, one frame
// per idle call afterwards, the close request with its confirmation, and the orderly shutdown.
// The window itself is the platform's; the current folder is the game folder before this exists.
#pragma once

#include <memory>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/Platform.h"
#include "sound/SoundDevice.h"

namespace suzuri {

class TDevMode;
class TDisplayModeSwitcher;
class TKelSystem;
class TCommandTrace;

// The loose message table read before the packs are mounted, so that the first checks can speak.
inline constexpr char kLooseMessageFile[] = "GameData\\System\\Message.Dat";
inline constexpr char kMessageFile[] = "System\\etc\\Message.Dat";
inline constexpr char kIconFile[] = "system\\etc\\icon.ico";
inline constexpr char kGameDataFolder[] = "GameData\\";
// An optional text-replacement library a game may ship, built for this system.
inline constexpr char kScriptReplaceLibrary[] = "DLL\\SCRREP.so";

class TMainWindow {
  public:
    explicit TMainWindow(Platform& platform);
    // Shutdown: writes the player's settings back (once the game system ran), frees the game
    // system and the display-mode switcher, and unmounts the packs.
    ~TMainWindow();
    TMainWindow(const TMainWindow&) = delete;
    TMainWindow& operator=(const TMainWindow&) = delete;

    // One idle call: the start-up sequence on the first, a frame on each later one. A failing
    // start-up step ends the process with its message.
    void Idle();

    // The window's close box (and the quit flag): asks unless the quit flag is set. Cancel keeps
    // the window, return-to-title resets the game and keeps it; true when the window closes.
    bool CloseQuery();
    // Close without asking at the next idle call.
    void SetQuitFlag() { quit_ = true; }
    bool Closed() const { return closed_; }

    // Shows the last frame again (the window was uncovered).
    void Paint();
    // Alt+Enter: window and full screen switch as the game's "screen" action does, so the
    // player's setting follows.
    void ToggleFullScreen();
    // Minimising stops the game system when the game asks for it (MinimizeSystemStop).
    void Minimised(bool minimised);
    // The window gained (true) or lost the input focus.
    void Focus(bool active);

    // The development mode (null: off); set before the first idle call, it must outlive the
    // window or be taken off again.
    void SetDevMode(TDevMode* dev);
    // Watches every command of the game script from its first (null: off).
    void SetCommandTrace(TCommandTrace* trace);
    // Where the game script starts (Shift-JIS; see TKelSystem::SetStartPosition); set before
    // the first idle call.
    void SetStartPosition(std::string label, std::string file) {
        startLabel_ = std::move(label);
        startFile_ = std::move(file);
    }

    int StartState() const { return startState_; }
    TKelSystem* GameSystem() const { return gameSystem_.get(); }
    TDisplayModeSwitcher* DisplayModeSwitcher() const { return displayMode_.get(); }
    const DynamicLibrary* ScriptReplaceLibrary() const { return scriptReplace_.get(); }

  private:
    void StartupSequence();
    void LoadSettingsAndIcon();
    void CheckLibraries();
    void InitSound();

    Platform& platform_;
    int startState_ = 0;
    bool inIdle_ = false;
    bool quit_ = false;
    bool closed_ = false;
    bool active_ = true;
    TCommandTrace* trace_ = nullptr;
    TDevMode* dev_ = nullptr;
    std::string startLabel_;  // empty: the game's own start
    std::string startFile_;
    std::unique_ptr<DynamicLibrary> scriptReplace_;
    std::unique_ptr<TDisplayModeSwitcher> displayMode_;
    // The sound device lives with the window: the game system's sound object plays on it and
    // goes first. Without a sound card it plays into a silent output pulled on the clock.
    std::unique_ptr<AudioOutput> silentOutput_;
    std::unique_ptr<TDDSD7> soundDevice_;
    std::unique_ptr<TKelSystem> gameSystem_;
};

}  // namespace suzuri
