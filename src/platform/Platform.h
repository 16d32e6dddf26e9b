// The set of platform backends the engine runs on: the SDL2 one for players, or the headless one
// (no window, virtual clock, scripted dialog answers) for tests and game makers' CI runs.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "platform/AudioOutput.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/DesktopOpener.h"
#include "platform/Dialogs.h"
#include "platform/Display.h"
#include "platform/InputSource.h"
#include "platform/PadSource.h"
#include "platform/SystemInfo.h"
#include "platform/Window.h"

namespace suzuri {

// The engine's version, answered for the program's own file-version query.
inline constexpr char kSuzuriVersion[] = "0.1.0";

struct PlatformOptions {
    bool headless = false;
    // Headless: the file of dialog answers, one word a line (yes, no, ok, exit, cancel, title);
    // empty for none. Every dialog takes its default once the answers run out.
    std::string answersFile;
    // Headless: where shown dialogs are echoed as UTF-8 text; nullptr for standard error.
    std::ostream* dialogEcho = nullptr;
    // The window before the game's settings are known: caption (CP932) and drawing area.
    std::string caption = "Suzuri";
    int width = 640;
    int height = 480;
    // Headless: the audio output keeps everything it renders, for AudioOutput::WriteCapture.
    bool audioCapture = false;
};

class Platform {
  public:
    virtual ~Platform() = default;
    virtual bool Headless() const = 0;
    virtual Clock& GetClock() = 0;
    virtual Window& GetWindow() = 0;
    virtual Display& GetDisplay() = 0;
    virtual Dialogs& GetDialogs() = 0;
    virtual SystemInfo& GetSystemInfo() = 0;
    // Keyboard, mouse and focus as seen by the window, read once per frame by TInput.
    virtual InputSource& GetInputSource() = 0;
    // The game pads (the headless backend: one virtual pad).
    virtual PadSource& GetPadSource() = 0;
    // Where the sound device mixes to: SDL's audio device, or the headless output pumped on the
    // virtual clock.
    virtual AudioOutput& GetAudioOutput() = 0;
    // Text and pictures to and from other programs (headless: kept in memory).
    virtual Clipboard& GetClipboard() = 0;
    // Documents and web addresses handed to the desktop (headless: recorded, nothing starts).
    virtual DesktopOpener& GetOpener() = 0;
};

// Whether a window system is there to use (DISPLAY or WAYLAND_DISPLAY set); without one the
// engine runs headless.
bool HasWindowSystem();

// Creates the chosen backend; EError (CP932 text) when it cannot start, such as an unreadable or
// malformed answers file or a window system that refuses to open a window. Only one platform may
// exist at a time.
std::unique_ptr<Platform> CreatePlatform(const PlatformOptions& options);

}  // namespace suzuri
