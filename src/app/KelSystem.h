// The game system: owns what a running game needs beside the window, holds the system mode, runs
// the frame loop (frame pacing, the modes, the system requests of the scripts, the error display
// and the caption's frame-rate figures) and answers the virtual resource names ("$$$...") that no
// pack holds.
//
// Set-up (resource hooks, the random table, voice and font tables, the save folder, input, the
// game and system script interpreters with their hosts), start, reset, run/stop, the tick with
// every mode, the configuration dialog (mode 11, modal) and the quick-load list, and the
// configuration's apply step (the one place that puts the settings record into effect: the
// settings dialog, the settings-changed request and the start all go through it).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"
#include "config/SystemActions.h"
#include "storage/SaveFolder.h"

namespace suzuri {

class Platform;
class TDevMode;
class TDisplayModeSwitcher;
class TErrorText;
class TGameHost;
class TScriptDialogs;
class TInput;
class TKelScript;
class TKelDLLCustomObject;
class TMoviePlayer;
class TKelConfig;
class TCommandTrace;
class TDDSD7;
class TSound;
class TSystemScreen;
struct TScreenResult;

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

// Error display states of the frame loop.
enum ErrorDisplayState : int {
    kErrorDisplayNone = 0,
    kErrorDisplayStopped = 1,
    kErrorDisplayOneFrame = 2,
    kErrorDisplayScriptError = 3,
};

// Where the error display writes, and in which colours.
inline constexpr int kErrorTextX = 20;
inline constexpr int kErrorTitleY = 100;
inline constexpr int kErrorLinesY = 150;
inline constexpr int kErrorLineHeight = 12;
inline constexpr int kErrorLinesShown = 31;
inline constexpr uint32_t kErrorTextColour = 0xFFFFFF88;
inline constexpr uint32_t kErrorTextBackground = 0xFF000000;

// The frame interval for a frame-rate limit: 1000 div max(limit, 10), 0 in fast mode.
int FrameInterval(int32_t fpsLimit, bool fastMode);
// The window caption from the FormCaption template: "%%%fps", "%%%limit" and "%%%cpu" (ASCII case
// ignored) become the figures; other text, CP932 included, stays as it is.
std::string FormatCaption(std::string_view captionTemplate, int fps, int limit, int cpu);
// The caption's figures after a frame of `elapsed` ms with the busy average `busyAverage`:
// fps = min(limit, 1000 div elapsed), cpu = min(busyAverage × 100 div budget, 100). The budget is
// 1000 div limit; for a limit where that is below 1 (0, negative, above 1000) the frame interval
// actually used stands in, and 1 ms when that is 0 too, so no figure divides by zero.
void CaptionFigures(int32_t limit, int elapsed, uint32_t busyAverage, int& fps, int& cpu);

class TKelSystem {
  public:
    TKelSystem();
    ~TKelSystem();
    TKelSystem(const TKelSystem&) = delete;
    TKelSystem& operator=(const TKelSystem&) = delete;

    // False when the game system cannot run (the caller stops with "EngineSetupERROR"). The
    // platform gives the clock, the window, the display and the input devices. The sound
    // object plays on `soundDevice` (the main window's); without one the system keeps a silent
    // device of its own.
    bool Setup(TDisplayModeSwitcher& displayMode, Platform& platform,
               TDDSD7* soundDevice = nullptr);
    void Start();
    void Reset();

    void SetMode(int mode, int argument);
    int Mode() const { return mode_; }
    int ModeArgument() const { return modeArgument_; }
    int FramesInMode() const { return framesInMode_; }

    // Pause (false) or resume (true); the frame does no work while paused.
    void Run(bool running);
    bool Running() const { return running_; }
    TSound* Sound() const { return sound_.get(); }
    TMoviePlayer* Movie() const { return movie_.get(); }
    bool Ready() const { return ready_; }
    int ErrorDisplay() const { return errorDisplay_; }

    // One idle call of the main window. When no frame is due it may sleep on the platform clock
    // (a virtual clock just moves on) and returns 0; otherwise it runs one frame and returns the
    // mode after it (2: the window is to close). The first tick after Start() runs at once.
    int Tick();
    // Shows the last picture again (the window was uncovered or resized), error text included.
    void PresentFull();
    // Whether the window has the focus; without it only the script modes run, and only while no
    // error display is shown.
    void SetWindowActive(bool active) { windowActive_ = active; }
    // The stopped display (1, request 21): the scripts hold until the next reset, showing the
    // current interpreter's position. From it, RunOneFrame runs the current interpreter for one
    // frame at the next tick and stops again.
    void ShowStopped() { errorDisplay_ = kErrorDisplayStopped; }
    void RunOneFrame();

    // Frames since Start().
    long FrameCount() const { return frameCount_; }
    // The last frame's elapsed time as the scripts saw it, and its start on the platform clock.
    int LastElapsed() const { return lastElapsed_; }
    uint32_t LastFrameStart() const { return frameStart_; }
    // Every frame's start time is appended here (null: off); the list must outlive the system.
    void SetFrameLog(std::vector<uint32_t>* log) { frameLog_ = log; }

    // The system menu's result (low 7 bits count): the mode change or action it asks for.
    void MenuResult(int result);

    // The built-in screen of a screen mode (menu, back-log, save and load screens); null when
    // this build has none for it.
    TSystemScreen* ScreenOf(int mode) const;
    // Gives a screen mode its screen (the game system owns it from then on).
    void SetScreen(int mode, std::unique_ptr<TSystemScreen> screen);

    // The interpreter of the current mode: the system script in mode 6, else the game script.
    TKelScript* CurrentScript() const;
    TGameHost* GameHost() const { return gameHost_.get(); }
    TGameHost* SystemHost() const { return systemHost_.get(); }
    TInput* Input() const { return input_.get(); }

    TKelScript* GameScript() const { return gameScript_.get(); }
    TKelScript* SystemScript() const { return systemScript_.get(); }
    // The game's object plug-ins (null before set-up).
    const TKelDLLCustomObject* Plugins() const { return plugins_.get(); }
    // Watches every command of the game script (null: off). Set before Start() to see the first.
    void SetCommandTrace(TCommandTrace* trace);
    // Where Start() sends the game script (Shift-JIS label and file); @@top of StartUp.s unless
    // the runner was told otherwise. A return to the title still goes to @@reset.
    void SetStartPosition(std::string label, std::string file);

    // The configuration's apply step: display mode, volumes, fonts, cache sizes and the pack
    // checksum test, each only when it changed.
    void ApplyConfiguration();
    // The in-game configuration dialog (made with the game system; null before Setup).
    TKelConfig* ConfigDialog() const { return config_.get(); }
    // Between window and full screen through the display-mode switcher (the setting follows).
    void SwitchScreenMode();

    // The development mode (null: off); it must outlive the system or be taken off again.
    // Set after Setup: the development mode's keys are then kept from the game's key bindings.
    void SetDevMode(TDevMode* dev);
    TDevMode* DevMode() const { return dev_; }
    // Runs the game script again from a label of a file read anew, with its variables, objects
    // and layers as they are: the call stack, the wait, a skip and an error display end. Back in
    // the game's mode when a screen or the system script was open.
    void RestartGameScript(const std::string& label, const std::string& file);
    // Writes the system data (and its copy) as the game ends.
    void SaveSystemDataAtExit();

    // The virtual resource names, given as the resource opener passes them.
    static bool VirtualResourceExists(const std::string& name);
    static std::unique_ptr<TMemoryStream> LoadVirtualResource(const std::string& name);

  private:
    void ModeWork(int elapsed, uint32_t now);
    // A frame of the open screen: its step with the frame's input, its picture, and when it ends
    // its result carried out.
    void ScreenFrame(int elapsed, uint32_t now);
    void ScreenResult(int mode, const TScreenResult& result);
    // The frame of modes 5 and 6; the system request the step made (0 none).
    int InterpreterFrame(TKelScript& script, int elapsed);
    void SystemRequest(TKelScript& script, int request);
    void ErrorDisplayWork(int elapsed, uint32_t now);
    // What the error display in its current state says, to tell whether it must be drawn again.
    std::string ErrorDisplayKey(TKelScript& script) const;
    // Composes and shows the current interpreter's picture (Present of the frame loop).
    void Present(bool force);
    void WriteErrorText();
    void UpdateCaption(int elapsed);
    // Runs the system script from the label the interpreter's request names.
    void StartSystemScript(TKelScript& from);
    // The reset without its jump to @@reset.
    void ResetScripts();
    // Back to the game from a screen or an action this build does not offer: one error log line.
    void MissingScreen(std::string_view what);
    void BackToGame(bool freeze);
    // Quick save into the next of the rotating quick-save files; quick load of the file chosen
    // in the quick-load list.
    void QuickSave();
    void QuickLoad();
    // Back to the game script's scene-return label when it can go there, then on with the game.
    void SceneReturn();
    void SelectLoad();
    void Minimise();
    void ClearInput();
    // The movie's time moves on with the frame's; then, with the frame's input read, a click or
    // key skips it where the game allows.
    void MovieFrame(int elapsed);
    void MovieSkip();
    TGameHost& HostOf(const TKelScript& script) const;

    TDisplayModeSwitcher* displayMode_ = nullptr;
    Platform* platform_ = nullptr;
    TCommandTrace* trace_ = nullptr;
    TDevMode* dev_ = nullptr;
    std::string startLabel_ = "@@top";
    std::string startFile_ = "StartUp.s";
    std::unique_ptr<TKelDLLCustomObject> plugins_;  // before the interpreters, gone after them
    std::unique_ptr<TDDSD7> ownSoundDevice_;
    std::unique_ptr<TSound> sound_;
    std::unique_ptr<TMoviePlayer> movie_;
    std::unique_ptr<TInput> input_;
    std::unique_ptr<TGameHost> gameHost_;
    std::unique_ptr<TGameHost> systemHost_;
    std::unique_ptr<TKelScript> gameScript_;
    std::unique_ptr<TKelScript> systemScript_;
    std::unique_ptr<TErrorText> errorText_;
    // The screens of the modes kModeMenu … kModeLoadScreen, by mode; the open one is the
    // current mode's.
    std::array<std::unique_ptr<TSystemScreen>, 4> screens_;
    std::unique_ptr<TKelConfig> config_;
    // The windows of the "dlg" and "dlgs" objects, shared by both interpreters.
    std::unique_ptr<TScriptDialogs> scriptDialogs_;
    TSystemScreen* openScreen_ = nullptr;
    std::vector<uint32_t>* frameLog_ = nullptr;
    long frameCount_ = 0;
    int lastElapsed_ = 0;
    bool clockStarted_ = false;
    int mode_ = kModeIdle;
    int modeArgument_ = 0;
    int framesInMode_ = 0;
    bool running_ = false;
    bool ready_ = false;
    bool hooksInstalled_ = false;
    bool windowActive_ = true;
    int errorDisplay_ = kErrorDisplayNone;
    uint32_t lastFrameTime_ = 0;
    uint32_t frameStart_ = 0;
    uint32_t busyAverage_ = 0;
    uint32_t captionTime_ = 0;
    // The interpreter whose picture the display shows: another one must present it whole.
    const TKelScript* shownScript_ = nullptr;
    bool forcePresent_ = true;
    // What the error display on the screen says (empty: none shown).
    std::string errorShown_;
};

}  // namespace suzuri
