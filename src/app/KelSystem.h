// The game system: owns what a running game needs beside the window, holds the system mode, and
// answers the virtual resource names ("$$$...") that no pack holds.
//
// Built so far: set-up (resource hooks, the random table, voice and font tables, the save folder,
// the game and system script interpreters), start, reset, run/stop, the frame of the script
// modes, and the configuration's apply step for the parts that exist. Sound, input, movie player
// and system screens join as they are built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Stream.h"

namespace suzuri {

class TDirectXPack;
class TKelScript;
class TCommandTrace;

enum SystemMode : int {
    kModeIdle = 0,
    kModeExitConfirm = 1,
    kModeExit = 2,
    kModeResetConfirm = 4,
    kModeGameScript = 5,
    kModeSystemScript = 6,
    kModeMenu = 7,
    kModeBackLog = 8,
    kModeSaveScreen = 9,
    kModeLoadScreen = 10,
    kModeConfig = 11,
};

// The save folder and the backup save file deleted on a normal exit.
inline constexpr char kSaveFolder[] = "SaveData\\";
inline constexpr char kBackUpSaveFile[] = "BackUpSaveData.svd";

class TKelSystem {
  public:
    TKelSystem() = default;
    ~TKelSystem();
    TKelSystem(const TKelSystem&) = delete;
    TKelSystem& operator=(const TKelSystem&) = delete;

    // False when the game system cannot run (the caller stops with "EngineSetupERROR").
    bool Setup(TDirectXPack& displayMode);
    void Start();
    void Reset();

    void SetMode(int mode, int argument);
    int Mode() const { return mode_; }
    int ModeArgument() const { return modeArgument_; }
    int FramesInMode() const { return framesInMode_; }

    // Pause (false) or resume (true); the frame does no work while paused.
    void Run(bool running);
    bool Running() const { return running_; }
    bool Ready() const { return ready_; }
    int ErrorDisplay() const { return errorDisplay_; }

    // One frame at the platform clock's time nowMs: the elapsed time since the last frame
    // (clamped to 1..500 ms) goes to the interpreter of the current mode, which runs its lines
    // until one waits or the line budget is used up. A script error stops the scripts behind
    // the error display (3) until the next reset.
    void Frame(uint32_t nowMs);
    // Frames since Start().
    long FrameCount() const { return frameCount_; }
    // The last frame's elapsed time as the scripts saw it.
    int LastElapsed() const { return lastElapsed_; }

    TKelScript* GameScript() const { return gameScript_.get(); }
    TKelScript* SystemScript() const { return systemScript_.get(); }
    // Watches every command of the game script (null: off). Set before Start() to see the first.
    void SetCommandTrace(TCommandTrace* trace);

    // The configuration's apply step: display mode, fonts and the pack checksum test.
    void ApplyConfiguration();

    // The virtual resource names, given as the resource opener passes them.
    static bool VirtualResourceExists(const std::string& name);
    static std::unique_ptr<TMemoryStream> LoadVirtualResource(const std::string& name);

  private:
    void ScriptFrame(TKelScript& script, int elapsed);
    // Runs the system script from the label the interpreter's request names.
    void StartSystemScript(TKelScript& from);
    // The reset without its jump to @@reset.
    void ResetScripts();

    TDirectXPack* displayMode_ = nullptr;
    TCommandTrace* trace_ = nullptr;
    std::unique_ptr<TKelScript> gameScript_;
    std::unique_ptr<TKelScript> systemScript_;
    long frameCount_ = 0;
    int lastElapsed_ = 0;
    bool clockStarted_ = false;
    int mode_ = kModeIdle;
    int modeArgument_ = 0;
    int framesInMode_ = 0;
    bool running_ = false;
    bool ready_ = false;
    bool hooksInstalled_ = false;
    int errorDisplay_ = 0;
    uint32_t lastFrameTime_ = 0;
    uint32_t busyAverage_ = 0;
    uint32_t captionTime_ = 0;
};

}  // namespace suzuri
