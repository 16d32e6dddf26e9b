// The engine's entry point: the command line, the single-instance guard, the platform, and the
// loop that gives the main window one idle call per iteration.
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/DevMode.h"
#include "app/EnglishText.h"
#include "app/GameCheck.h"
#include "app/KelSystem.h"
#include "app/MainWindow.h"
#include "app/SystemDialogs.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/HostPath.h"
#include "base/TextConv.h"
#include "graphics/DisplayPresenter.h"
#include "platform/EventInputSource.h"
#include "platform/Platform.h"
#include "platform/SingleInstance.h"
#include "platform/headless/HeadlessPlatform.h"
#include "platform/headless/InputScript.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"
#include "script/KelScriptTools.h"
#include "script/ScriptData.h"
#include "storage/GameFiles.h"
#include "storage/SaveFolder.h"

namespace {

// Set by SIGTERM, SIGINT and SIGHUP: the game ends at the next idle call without asking, through
// the normal shutdown (the player's settings are written, the packs closed).
volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int) {
    gStopSignal = 1;
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

using namespace suzuri;

constexpr int kUsageStatus = 2;
// --exit-at-end: the run ended while the script still waited (for the player, time or sound).
constexpr int kStillWaitingStatus = 3;
constexpr long kDefaultHeadlessFrames = 60;

void Usage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: suzuri [GAME_DIR]\n"
        "       suzuri --headless GAME_DIR [--frames N] [--answers FILE]\n"
        "                     [--dump-vars FILE.json] [--trace FILE] [--shot FRAME:FILE.png]\n"
        "                     [--frame-log FILE] [--exit-at-end] [--input FILE]\n"
        "                     [--audio-out FILE.wav] [--dialog-shot [N:]FILE.png]\n"
        "                     [--start [FILE.s]@@LABEL] [--fresh] [--lang en|ja]\n"
        "       suzuri --dev SOURCE_DIR [GAME_DIR] [--headless ...]\n"
        "       suzuri --check GAME_DIR [--lang en|ja]\n"
        "\n"
        "Runs the game in GAME_DIR (default: the folder of this program), which holds\n"
        "GameData/ with the packs data0.pack ... data15.pack.\n"
        "\n"
        "  --headless      no window, no sound card, virtual clock (sound is mixed on it);\n"
        "                  also chosen when there is no display (DISPLAY / WAYLAND_DISPLAY\n"
        "                  unset)\n"
        "  --frames N      run N frames after start-up, then close: headless the close\n"
        "                  box is used (answer its dialog with --answers), in a window the\n"
        "                  game closes without asking (headless default %ld)\n"
        "  --answers FILE  headless answers to the dialogs, one a line: a word (ok, yes,\n"
        "                  no, exit, cancel, title, start, quit, load, close) or a form\n"
        "                  field ID=VALUE; a dialog takes its default once they run out\n"
        "  --dialog-shot [N:]FILE.png\n"
        "                  headless: write the N-th form dialog (default 1), as it looks\n"
        "                  when its closing answer comes, as a PNG file; may be repeated\n"
        "  --input FILE    headless player input, one action a line: FRAME click X Y\n"
        "                  [left|right|middle], FRAME down|up BUTTON X Y, FRAME move X Y,\n"
        "                  FRAME key VK [ctrl] [alt] [shift], FRAME keydown|keyup VK,\n"
        "                  FRAME wheel N, FRAME pad BUTTON down|up, FRAME axis N VALUE,\n"
        "                  FRAME auto-click [MAX] [until LAST] (frames as for --shot;\n"
        "                  see docs/runner.md)\n"
        "  --dump-vars FILE.json\n"
        "                  at exit, write every script variable (shared, interpreter and\n"
        "                  local tables, and the result variables) as JSON, texts in UTF-8\n"
        "  --trace FILE    write one line per executed script command: the frame, the\n"
        "                  script clock in ms, its position and the command, tab-separated\n"
        "                  (UTF-8)\n"
        "  --start [FILE.s]@@LABEL\n"
        "                  start the game script at LABEL of FILE.s (default StartUp.s)\n"
        "                  instead of @@top of StartUp.s; an unknown file or label is a bad\n"
        "                  command line\n"
        "  --fresh         the player's settings and saves go to a temporary folder that is\n"
        "                  removed at exit: the game runs with its own Config.txt\n"
        "  --lang en|ja    en: an English line after each Japanese message of the runner\n"
        "                  and --check; ja: Japanese only (default: ja when LC_ALL,\n"
        "                  LC_MESSAGES or LANG starts with ja, else en)\n"
        "  --shot FRAME:FILE.png\n"
        "                  after frame FRAME (1 is the first after start-up), write the\n"
        "                  picture shown on the screen as a PNG file; may be repeated\n"
        "  --frame-log FILE\n"
        "                  at exit, write the start time of every frame on the engine's\n"
        "                  clock in milliseconds, one a line (headless the virtual clock)\n"
        "  --audio-out FILE.wav\n"
        "                  headless: at exit, write everything the game played as a\n"
        "                  44 100 Hz 16-bit stereo WAV file, sample-exact with the frames\n"
        "  --exit-at-end   end the run (without asking) once the game script has run past\n"
        "                  the end of its script file or stopped at a script error, in a\n"
        "                  window as headless; a run that ends while the script still\n"
        "                  waits exits with status 3\n"
        "  --dev SOURCE_DIR\n"
        "                  development mode: run the game from its unpacked source folder\n"
        "                  (as suzuri-pack --utf8-to-sjis would pack it), reload changed\n"
        "                  files while it runs (F5 by hand, F12 shows the script's place);\n"
        "                  GAME_DIR (default: the current folder) keeps saves and settings\n"
        "  --check         load every .s script of the game's packs without running it and\n"
        "                  report load and include errors, labels defined twice, jumps\n"
        "                  (\\go, \\jmp, \\sub) to labels that do not exist, files that\n"
        "                  commands load and that are missing, unknown object commands,\n"
        "                  wrong argument counts and some traps (see docs/runner.md)\n"
        "  --help          show this text\n"
        "\n"
        "Exit status: 0 normal end, 1 the game stopped with an error message, a script\n"
        "error occurred (the error log goes to standard error), a --shot, --frame-log,\n"
        "--dump-vars or --audio-out file was not written or --check found problems,\n"
        "2 bad command line or game folder, 3 (with --exit-at-end) the run ended while\n"
        "the script still waited.\n",
        kDefaultHeadlessFrames);
}

struct Shot {
    long frame = 0;
    std::string file;
    bool done = false;
};

struct Options {
    bool headless = false;
    bool check = false;
    std::string dumpVarsFile;
    std::string traceFile;
    std::string frameLogFile;
    std::string audioOutFile;
    bool exitAtEnd = false;
    long frames = 0;  // 0: not given
    std::string answersFile;
    std::string inputFile;
    std::optional<InputScript> input;
    std::string gameDir;
    std::string devSource;  // --dev: the game's source folder, over the packs
    std::vector<Shot> shots;
    std::vector<Shot> dialogShots;  // frame: the number of the form, from 1
    std::string startLabel;         // --start, Shift-JIS; empty: the game's own start
    std::string startFile;
    bool fresh = false;
    std::string lang;  // --lang: "en", "ja" or empty (the locale decides)
};

// "FRAME:FILE" with a positive frame number and a file name; nullopt otherwise.
std::optional<Shot> ParseShot(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon + 1 == text.size()) return std::nullopt;
    Shot shot;
    auto [end, ec] = std::from_chars(text.data(), text.data() + colon, shot.frame);
    if (ec != std::errc() || end != text.data() + colon || shot.frame < 1) return std::nullopt;
    shot.file = text.substr(colon + 1);
    return shot;
}

// "[N:]FILE" with a positive form number (1 when none is given).
std::optional<Shot> ParseDialogShot(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon != std::string_view::npos && colon > 0 &&
        text.substr(0, colon).find_first_not_of("0123456789") == std::string_view::npos) {
        return ParseShot(text);
    }
    if (text.empty()) return std::nullopt;
    return Shot{1, std::string(text), false};
}

// "[FILE.s]@@LABEL" (UTF-8 on the command line) into the options, in Shift-JIS; false after
// printing why. Only what a \go line can carry is accepted.
bool ParseStart(std::string_view text, Options& o) {
    const size_t at = text.find("@@");
    const std::string_view file = at == std::string_view::npos ? "" : text.substr(0, at);
    const std::string_view label = at == std::string_view::npos ? "" : text.substr(at);
    if (label.size() <= 2 || text.find_first_of("\",\r\n") != std::string_view::npos) {
        std::fprintf(stderr, "suzuri: --start needs [FILE.s]@@LABEL, not '%.*s'\n",
                     static_cast<int>(text.size()), text.data());
        return false;
    }
    o.startLabel = Utf8ToCp932(std::string(label));
    o.startFile = file.empty() ? "StartUp.s" : Utf8ToCp932(std::string(file));
    return true;
}

// Nullopt (after printing why) for a command line that cannot be run.
std::optional<Options> ParseOptions(int argc, char** argv, bool& help) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto needValue = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "suzuri: %s needs a value\n", argv[i]);
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            help = true;
            return o;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--check") {
            o.check = true;
        } else if (arg == "--dump-vars" || arg == "--trace") {
            const char* v = needValue();
            if (!v) return std::nullopt;
            (arg == "--trace" ? o.traceFile : o.dumpVarsFile) = v;
        } else if (arg == "--exit-at-end") {
            o.exitAtEnd = true;
        } else if (arg == "--frame-log") {
            const char* v = needValue();
            if (!v) return std::nullopt;
            o.frameLogFile = v;
        } else if (arg == "--audio-out") {
            const char* v = needValue();
            if (!v) return std::nullopt;
            o.audioOutFile = v;
        } else if (arg == "--frames") {
            const char* v = needValue();
            if (!v) return std::nullopt;
            std::string_view text = v;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), o.frames);
            if (ec != std::errc() || end != text.data() + text.size() || o.frames < 1) {
                std::fprintf(stderr, "suzuri: --frames needs a positive number, not '%s'\n", v);
                return std::nullopt;
            }
        } else if (arg == "--shot") {
            const char* v = needValue();
            if (!v) return std::nullopt;
            auto shot = ParseShot(v);
            if (!shot) {
                std::fprintf(stderr, "suzuri: --shot needs FRAME:FILE.png, not '%s'\n", v);
                return std::nullopt;
            }
            o.shots.push_back(*shot);
        } else if (arg == "--dialog-shot") {
            const char* v = needValue();
            if (!v) return std::nullopt;
            auto shot = ParseDialogShot(v);
            if (!shot) {
                std::fprintf(stderr, "suzuri: --dialog-shot needs [N:]FILE.png, not '%s'\n", v);
                return std::nullopt;
            }
            o.dialogShots.push_back(*shot);
        } else if (arg == "--dev") {
            const char* v = needValue();
            if (!v) return std::nullopt;
            o.devSource = v;
        } else if (arg == "--start") {
            const char* v = needValue();
            if (!v || !ParseStart(v, o)) return std::nullopt;
        } else if (arg == "--fresh") {
            o.fresh = true;
        } else if (arg == "--lang") {
            const char* v = needValue();
            if (!v) return std::nullopt;
            o.lang = v;
            if (o.lang != "en" && o.lang != "ja") {
                std::fprintf(stderr, "suzuri: --lang needs en or ja, not '%s'\n", v);
                return std::nullopt;
            }
        } else if (arg == "--answers" || arg == "--input") {
            const char* v = needValue();
            if (!v) return std::nullopt;
            (arg == "--input" ? o.inputFile : o.answersFile) = v;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "suzuri: unknown option %s\n", argv[i]);
            return std::nullopt;
        } else if (o.gameDir.empty()) {
            o.gameDir = arg;
        } else {
            std::fprintf(stderr, "suzuri: more than one game folder given\n");
            return std::nullopt;
        }
    }
    return o;
}

// Writes each executed command to a file, converted for reading: the runner's frame (0 for the
// start-up), the game script's clock, the position and the command. The command comes last, as
// it may hold tabs.
class FileTrace : public TCommandTrace {
  public:
    FileTrace(std::FILE* file, const long& frame, const TMainWindow& form)
        : file_(file), frame_(frame), form_(form) {}
    void Command(std::string_view line, const std::string& position) override {
        const TKelSystem* system = form_.GameSystem();
        const uint32_t clock =
            system && system->GameScript() ? system->GameScript()->ScriptClock() : 0;
        std::string text = std::to_string(frame_) + "\t" + std::to_string(clock) + "\t" +
                           Cp932ToUtf8(position) + "\t" + Cp932ToUtf8(line) + "\n";
        std::fwrite(text.data(), 1, text.size(), file_);
    }

  private:
    std::FILE* file_;
    const long& frame_;
    const TMainWindow& form_;
};

// What a wait state waits for, in words; empty for none.
const char* WaitText(uint8_t state) {
    switch (state) {
        case kWaitPlay:
            return "an object to finish playing";
        case kWaitStop:
            return "an object to stop";
        case kWaitTime:
            return "time (\\wait)";
        case kWaitClick:
            return "a click (\\clk)";
        case kWaitClock:
            return "the script clock";
        case kWaitSoundTime:
            return "a sound to reach a time";
        case kWaitMessagePrint:
            return "the message to finish typing";
        case kWaitMessageClick:
            return "a click on the message page";
        case kWaitButton:
            return "a button";
        case kWaitSound:
            return "a sound to end";
        default:
            return "";
    }
}

// The script the player is in, waiting for the player: a click wait (with or without its time
// limit), or a message page waiting for its click. Button waits (choices) are left to the maker's
// clicks.
bool WaitsForPlayer(TKelSystem& system) {
    TKelScript* script = system.CurrentScript();
    if (!script || script->Thread().Count() == 0 || system.ErrorDisplay() == 3) return false;
    const TScriptRoutine& r = script->Thread().Current();
    return r.waitState == kWaitClick || r.waitState == kWaitMessageClick;
}

struct RunOutcome {
    bool scriptError = false;
    bool dumpFailed = false;
    bool shotFailed = false;
    bool frameLogFailed = false;
    bool audioFailed = false;
    bool stillWaiting = false;  // the game script waited when the run ended
};

// Writes the shots due after `frame`; false when one could not be written.
bool TakeShots(Display& display, std::vector<Shot>& shots, long frame) {
    bool ok = true;
    for (Shot& shot : shots) {
        if (shot.done || shot.frame != frame) continue;
        shot.done = true;
        std::string error;
        if (!WriteScreenPng(shot.file, display.FrontBuffer(), display.FrontWidth(),
                            display.FrontHeight(), error)) {
            std::fprintf(stderr, "suzuri: --shot %ld: %s\n", frame, error.c_str());
            ok = false;
        }
    }
    return ok;
}

// The game script has run past the end of the file it has loaded and waits for nothing, or a
// script error has stopped it for good.
bool ScriptRanOut(TKelSystem& system) {
    if (system.ErrorDisplay() == 3 || ScriptErrorFlag()) return true;
    TKelScript* script = system.GameScript();
    return script && !script->Reader().FileName().empty() && script->Reader().AtEnd() &&
           script->Thread().Count() > 0 && script->Thread().Current().waitState == kWaitNone;
}

// Runs the game until its window closes. A fatal stop ends the process from inside instead.
RunOutcome Run(Platform& platform, Options& options, std::FILE* traceFile, TDevMode* dev) {
    RunOutcome outcome;
    SetSystemDialogs(&platform.GetDialogs());
    {
        TMainWindow form(platform);
        form.SetDevMode(dev);
        if (!options.startLabel.empty()) {
            form.SetStartPosition(options.startLabel, options.startFile);
        }
        // The frame a traced command runs in: the runner's count, 0 during start-up.
        long traceFrame = 0;
        std::unique_ptr<FileTrace> trace;
        if (traceFile) {
            trace = std::make_unique<FileTrace>(traceFile, traceFrame, form);
            form.SetCommandTrace(trace.get());
        }
        Window& window = platform.GetWindow();
        window.SetEventHandler([&form](WindowEvent e) {
            switch (e) {
                case WindowEvent::ToggleFullScreen:
                    form.ToggleFullScreen();
                    break;
                case WindowEvent::CloseRequest:
                    form.CloseQuery();
                    break;
                case WindowEvent::Expose:
                    form.Paint();
                    break;
                case WindowEvent::Minimised:
                    form.Minimised(true);
                    break;
                case WindowEvent::Restored:
                    form.Minimised(false);
                    break;
                case WindowEvent::FocusGained:
                case WindowEvent::FocusLost:
                    form.Focus(e == WindowEvent::FocusGained);
                    break;
                default:
                    break;
            }
        });
        auto* scripted = dynamic_cast<HeadlessDialogs*>(&platform.GetDialogs());
        long formsShown = 0;
        if (scripted && !options.dialogShots.empty()) {
            scripted->SetFormWatcher([&](const Form& shown) {
                ++formsShown;
                for (Shot& shot : options.dialogShots) {
                    if (shot.done || shot.frame != formsShown) continue;
                    shot.done = true;
                    int width = 0, height = 0;
                    std::string error;
                    std::vector<uint32_t> pixels = DrawFormPicture(shown, width, height, error);
                    if (pixels.empty() ||
                        !WriteScreenPng(shot.file, pixels, width, height, error)) {
                        std::fprintf(stderr, "suzuri: --dialog-shot %ld: %s\n", shot.frame,
                                     error.c_str());
                        outcome.shotFailed = true;
                    }
                }
            });
        }
        const long frameLimit =
            options.frames ? options.frames : (platform.Headless() ? kDefaultHeadlessFrames : 0);
        long frames = 0;
        long nextClose = frameLimit;
        std::vector<uint32_t> frameLog;
        auto* events = dynamic_cast<EventInputSource*>(&platform.GetInputSource());
        CatchStopSignals();
        // A signal also ends a form dialog that is open, so that the game can end.
        platform.GetDialogs().SetStopRequest([] { return gStopSignal != 0; });
        // In a window the events are read once a frame: the idle call after a frame only sleeps
        // until the next one, and the events are read after that sleep, just before the frame
        // that uses them. (Frames back to back read them every other frame.) Headless runs read
        // them on every call, as their scripted input expects.
        bool skipPump = false;
        while (!form.Closed()) {
            if (gStopSignal) form.SetQuitFlag();
            const bool pumped = !skipPump;
            if (pumped) window.PumpEvents();
            skipPump = false;
            if (form.Closed()) break;
            if (options.input && events && form.StartState() == 1) {
                // The script's events for the frame about to run arrive like the pump's.
                options.input->Deliver(frames + 1, *events,
                                       dynamic_cast<VirtualPad*>(&platform.GetPadSource()));
            }
            // The idle call that runs the start-up sequence is not a frame.
            const bool started = form.StartState() == 1;
            if (started && options.input && events && form.GameSystem()) {
                options.input->AutoClick(frames + 1, WaitsForPlayer(*form.GameSystem()), *events);
            }
            traceFrame = started ? frames + 1 : 0;
            if (started && !options.frameLogFile.empty() && form.GameSystem()) {
                form.GameSystem()->SetFrameLog(&frameLog);
            }
            const long before = started && form.GameSystem() ? form.GameSystem()->FrameCount() : 0;
            form.Idle();
            if (!started || form.Closed()) continue;
            // An idle call that found no frame due (it waited for the frame rate) is no frame.
            if (!form.GameSystem() || form.GameSystem()->FrameCount() == before) continue;
            skipPump = pumped && !platform.Headless();
            ++frames;
            if (!TakeShots(platform.GetDisplay(), options.shots, frames)) outcome.shotFailed = true;
            if (options.exitAtEnd && ScriptRanOut(*form.GameSystem())) {
                form.SetQuitFlag();
                continue;
            }
            if (frameLimit == 0 || frames < nextClose) continue;
            if (!platform.Headless()) {
                form.SetQuitFlag();
            } else if (frames == frameLimit || (scripted && scripted->AnswersLeft() > 0)) {
                // Headless the close box is used; a game kept open by the answer runs on for
                // another round while answers remain, then closes without asking.
                window.RequestClose();
                nextClose += frameLimit;
            } else {
                form.SetQuitFlag();
            }
        }
        window.SetEventHandler(nullptr);
        platform.GetDialogs().SetStopRequest(nullptr);
        if (TKelSystem* system = form.GameSystem()) system->SetFrameLog(nullptr);
        if (!options.frameLogFile.empty()) {
            std::string text;
            for (uint32_t start : frameLog) text += std::to_string(start) + "\n";
            if (!WriteHostFileAtomic(options.frameLogFile, text.data(), text.size())) {
                std::fprintf(stderr, "suzuri: cannot write %s\n", options.frameLogFile.c_str());
                outcome.frameLogFailed = true;
            }
        }
        if (scripted) scripted->SetFormWatcher(nullptr);
        for (const Shot& shot : options.dialogShots) {
            if (shot.done) continue;
            std::fprintf(stderr, "suzuri: --dialog-shot %ld: only %ld form dialogs were shown\n",
                         shot.frame, formsShown);
            outcome.shotFailed = true;
        }
        for (const Shot& shot : options.shots) {
            if (shot.done) continue;
            std::fprintf(stderr, "suzuri: --shot %ld: the game ended after %ld frames\n",
                         shot.frame, frames);
            outcome.shotFailed = true;
        }
        TKelSystem* system = form.GameSystem();
        outcome.scriptError = system && (system->ErrorDisplay() == 3 || ScriptErrorFlag());
        if (system && !outcome.scriptError && system->GameScript() &&
            system->GameScript()->Thread().Count() > 0) {
            TKelScript& script = *system->GameScript();
            const uint8_t state = script.Thread().Current().waitState;
            if (state != kWaitNone) {
                outcome.stillWaiting = true;
                std::fprintf(stderr, "suzuri: the game script still waits for %s at %s\n",
                             WaitText(state), Cp932ToUtf8(script.Reader().PositionText()).c_str());
            }
        }
        if (!options.dumpVarsFile.empty()) {
            if (!system || !system->GameScript()) {
                std::fprintf(stderr,
                             "suzuri: --dump-vars: the game never started; %s not written\n",
                             options.dumpVarsFile.c_str());
                outcome.dumpFailed = true;
            } else {
                std::string json = VariablesToJson(*system->GameScript());
                if (!WriteHostFileAtomic(options.dumpVarsFile, json.data(), json.size())) {
                    std::fprintf(stderr, "suzuri: cannot write %s\n", options.dumpVarsFile.c_str());
                    outcome.dumpFailed = true;
                }
            }
        }
        form.SetCommandTrace(nullptr);
    }
    // The game system (and with it the sound) has gone: the capture is complete.
    if (!options.audioOutFile.empty()) {
        std::string error;
        if (!platform.GetAudioOutput().WriteCapture(options.audioOutFile, error)) {
            std::fprintf(stderr, "suzuri: --audio-out %s: %s\n", options.audioOutFile.c_str(),
                         error.c_str());
            outcome.audioFailed = true;
        }
    }
    SetSystemDialogs(nullptr);
    return outcome;
}

// Checks the scripts of the game in the current folder; the exit status.
int Check(bool english) {
    if (!OpenGamePacks("GameData\\")) {
        std::fprintf(stderr, "suzuri: no packs under GameData/\n");
        return kUsageStatus;
    }
    size_t scripts = 0;
    std::vector<TScriptFinding> findings = CheckGameScripts(scripts);
    for (TScriptFinding& f : CheckObjectCommands()) findings.push_back(std::move(f));
    for (const TScriptFinding& f : findings) {
        const std::string line = f.where + ": " + f.message;
        std::printf("%s\n%s", line.c_str(), EnglishNote(line, english).c_str());
    }
    std::printf("%zu scripts checked, %zu problems\n", scripts, findings.size());
    CloseGamePacks();
    return findings.empty() ? 0 : 1;
}

// Whether the game in the current folder has the start file and label; prints why not.
bool StartExists(const Options& options) {
    if (!OpenGamePacks("GameData\\")) {
        std::fprintf(stderr, "suzuri: --start: no packs under GameData/\n");
        return false;
    }
    bool ok = false;
    const std::string file = Cp932ToUtf8(options.startFile);
    if (ResolveGamePath(options.startFile).empty()) {
        std::fprintf(stderr, "suzuri: --start: the game has no script file %s\n", file.c_str());
    } else {
        TKelReader reader;
        if (!reader.Load(options.startFile, true) || reader.FindLabel(options.startLabel) < 0) {
            std::fprintf(stderr, "suzuri: --start: %s has no label %s\n", file.c_str(),
                         Cp932ToUtf8(options.startLabel).c_str());
        } else {
            ok = true;
        }
    }
    // The run reports the file's own load problems again when it gets there.
    ClearErrorLog();
    ClearScriptErrorFlag();
    CloseGamePacks();
    return ok;
}

// A temporary folder for a fresh run's player files, removed with this.
class FreshFolder {
  public:
    FreshFolder() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "suzuri-fresh-XXXXXX");
        if (ec) pattern = "/tmp/suzuri-fresh-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~FreshFolder() {
        if (path_.empty()) return;
        SetSaveRootOverride({});
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    FreshFolder(const FreshFolder&) = delete;
    FreshFolder& operator=(const FreshFolder&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    bool help = false;
    auto options = ParseOptions(argc, argv, help);
    if (help) {
        Usage(stdout);
        return 0;
    }
    if (!options) {
        Usage(stderr);
        return kUsageStatus;
    }

    std::error_code ec;
    // Files named on the command line are relative to where the runner was started.
    for (std::string* file :
         {&options->answersFile, &options->dumpVarsFile, &options->traceFile,
          &options->frameLogFile, &options->inputFile, &options->audioOutFile}) {
        if (!file->empty()) *file = std::filesystem::absolute(*file, ec).string();
    }
    for (auto* list : {&options->shots, &options->dialogShots}) {
        for (Shot& shot : *list) shot.file = std::filesystem::absolute(shot.file, ec).string();
    }
    if (!options->inputFile.empty()) {
        try {
            options->input = InputScript::Load(options->inputFile);
        } catch (const EError& e) {
            std::fprintf(stderr, "suzuri: --input: %s\n", Cp932ToUtf8(e.what()).c_str());
            return kUsageStatus;
        }
    }
    const bool english = WantEnglishLines(options->lang);
    if (options->check) {
        if (!options->devSource.empty()) {
            std::fprintf(stderr, "suzuri: --check reads packs; it does not take --dev\n");
            return kUsageStatus;
        }
        if (options->gameDir.empty() || ::chdir(options->gameDir.c_str()) != 0) {
            std::fprintf(stderr, "suzuri: --check needs a game folder\n");
            return kUsageStatus;
        }
        return Check(english);
    }

    if (!options->devSource.empty()) {
        options->devSource = std::filesystem::absolute(options->devSource, ec).string();
        // In development mode the game's own files go where the maker is working.
        if (options->gameDir.empty()) options->gameDir = ".";
    }
    if (options->gameDir.empty()) {
        std::string self = ExecutablePath();
        options->gameDir = self.empty() ? "." : std::filesystem::path(self).parent_path().string();
    }
    if (!std::filesystem::is_directory(options->gameDir, ec)) {
        std::fprintf(stderr, "suzuri: the game folder %s does not exist or is no folder\n",
                     options->gameDir.c_str());
        return kUsageStatus;
    }
    if (::chdir(options->gameDir.c_str()) != 0 || ::access(".", R_OK | X_OK) != 0) {
        std::fprintf(stderr, "suzuri: cannot enter the game folder %s: %s\n",
                     options->gameDir.c_str(), std::strerror(errno));
        return kUsageStatus;
    }

    if (!options->devSource.empty()) {
        // The player's files must not land among the sources: the next pack would hold them.
        const auto game = std::filesystem::weakly_canonical(std::filesystem::current_path(ec), ec);
        const auto source = std::filesystem::weakly_canonical(options->devSource, ec);
        const auto inside = game.lexically_relative(source);
        if (!inside.empty() && *inside.begin() != "..") {
            std::fprintf(stderr,
                         "suzuri: --dev: the game folder %s lies inside the source folder %s; "
                         "give a game folder outside it\n",
                         game.c_str(), source.c_str());
            return kUsageStatus;
        }
    }
    // Declared before the platform and the run, so that it goes after them.
    std::optional<FreshFolder> fresh;
    if (options->fresh) {
        fresh.emplace();
        if (fresh->Path().empty()) {
            std::fprintf(stderr, "suzuri: --fresh: cannot make a temporary folder: %s\n",
                         std::strerror(errno));
            return 1;
        }
        SetSaveRootOverride(fresh->Path());
    }

    PlatformOptions platformOptions;
    platformOptions.headless = options->headless || !HasWindowSystem();
    // A player starting the same game twice gets one window: the second start ends here, before
    // any window exists, and says so. Other games, and headless runs (a maker's tests run many
    // at once), are never held back.
    std::unique_ptr<SingleInstance> instance;
    if (!platformOptions.headless) {
        SingleInstance::Result guard;
        const std::string folder = std::filesystem::current_path(ec).string();
        instance =
            SingleInstance::Acquire(SingleInstance::GameKey(ExecutableName(), folder), guard);
        if (guard == SingleInstance::Result::AlreadyRunning) {
            std::fprintf(stderr, "suzuri: the game in %s is already running; not started again\n",
                         folder.c_str());
            return 1;
        }
    }
    platformOptions.answersFile = options->answersFile;
    platformOptions.audioCapture = !options->audioOutFile.empty();
    std::unique_ptr<Platform> platform;
    try {
        platform = CreatePlatform(platformOptions);
    } catch (const EError& e) {
        std::fprintf(stderr, "suzuri: %s\n", Cp932ToUtf8(e.what()).c_str());
        // Headless only a bad answers file can stop the platform; a window system that refuses
        // a window is the machine's problem, not the command line's.
        return platformOptions.headless ? kUsageStatus : 1;
    }
    std::FILE* trace = nullptr;
    if (!options->traceFile.empty()) {
        trace = std::fopen(options->traceFile.c_str(), "wb");
        if (!trace) {
            std::fprintf(stderr, "suzuri: cannot write %s: %s\n", options->traceFile.c_str(),
                         std::strerror(errno));
            return kUsageStatus;
        }
    }
    std::unique_ptr<TDevMode> dev;
    if (!options->devSource.empty()) {
        try {
            dev = std::make_unique<TDevMode>(options->devSource);
        } catch (const EError& e) {
            std::fprintf(stderr, "suzuri: --dev: %s\n", e.what());
            if (trace) std::fclose(trace);
            return kUsageStatus;
        }
    }
    // After the development mode has mounted its source folder: the label may live there.
    if (!options->startLabel.empty() && !StartExists(*options)) {
        if (trace) std::fclose(trace);
        return kUsageStatus;
    }
    RunOutcome outcome = Run(*platform, *options, trace, dev.get());
    dev.reset();
    if (trace) std::fclose(trace);
    if (outcome.scriptError) {
        // An error's English follows its "[位置]" line, which belongs to it.
        const std::string positionMark = Cp932ToUtf8(SysText(u8"[位置]"));
        std::string note;
        for (const std::string& line : ErrorLogLines()) {
            const std::string text = Cp932ToUtf8(line);
            const bool position = text.rfind(positionMark, 0) == 0;
            if (!position) std::fputs(note.c_str(), stderr);
            std::fprintf(stderr, "%s\n", text.c_str());
            if (position) std::fputs(note.c_str(), stderr);
            note = position ? std::string() : EnglishNote(text, english);
        }
        std::fputs(note.c_str(), stderr);
        return 1;
    }
    if (outcome.dumpFailed || outcome.shotFailed || outcome.frameLogFailed || outcome.audioFailed) {
        return 1;
    }
    return options->exitAtEnd && outcome.stillWaiting ? kStillWaitingStatus : 0;
}
