// The development mode (suzuri --dev SOURCE_DIR): the game runs from its unpacked source folder,
// which lies over every pack; changed files are reloaded while it runs; F5 reloads by hand, F12
// shows where the game script is; a script error names the maker's own file, line and column.
//
// The folder is polled: once a second of the engine's clock it is scanned again and the files
// whose time, size or identity changed are reloaded. Pictures and animations are dropped from
// the image cache and every image or message layer that shows one is loaded again (keeping its
// place, visibility and motion); a sound on a channel or stream slot is loaded again and, when
// it was playing, starts again from its beginning; sounds are dropped from the sound cache; a
// changed script restarts the game script at the label it last passed, with its variables, objects
// and layers kept. Other files (settings, tables, fonts) are read again only at the next start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace suzuri {

class Display;
class TInput;
class TKelScript;
class TKelSystem;
class TErrorText;
class TSourceFolder;

inline constexpr int kDevReloadKey = 0x74;   // F5
inline constexpr int kDevOverlayKey = 0x7B;  // F12
inline constexpr uint32_t kDevPollInterval = 1000;
inline constexpr uint32_t kDevNoticeTime = 3000;
inline constexpr uint32_t kDevTextColour = 0xFFFFFFFF;
inline constexpr uint32_t kDevNoticeBackground = 0xFF204080;
inline constexpr uint32_t kDevOverlayBackground = 0xFF000000;
inline constexpr int kDevLineHeight = 12;

// What one reload did, for the notice and for tests.
struct TDevReload {
    std::vector<std::string> files;  // the changed files as written on disk (UTF-8)
    int layers = 0;                  // layers loaded again
    int sounds = 0;                  // channels and stream slots loaded again
    bool scriptRestarted = false;
    std::string label;   // where the game script restarted (CP932)
    std::string notice;  // the line shown on the screen (CP932)
};

class TDevMode {
  public:
    // Scans `sourceRoot` (a host folder) and mounts it over the packs. EError when it is no
    // readable folder.
    explicit TDevMode(const std::string& sourceRoot);
    ~TDevMode();
    TDevMode(const TDevMode&) = delete;
    TDevMode& operator=(const TDevMode&) = delete;

    TSourceFolder& Folder() { return *folder_; }

    // Start of a working frame: looks at the folder when a second has passed since the last look
    // (or a reload was asked for) and reloads what changed.
    void BeginFrame(TKelSystem& system, uint32_t now);
    // After the frame's input was read: F5 asks for a reload, F12 switches the overlay.
    void Keys(const TInput& input);
    // After the picture was shown: the notice and the overlay go on top of it. True when
    // something was drawn (the next picture must then be shown whole).
    bool DrawOver(Display& display, TKelSystem& system, uint32_t now);
    // A script error was just reported by `script`: its position in the maker's source file
    // goes into the error log.
    void ScriptError(TKelScript& script);

    // The same as a change seen by the poll, at once (F5 asks for this with `byHand`: the game
    // script then restarts at its label even when no script changed).
    TDevReload Reload(TKelSystem& system, const std::vector<std::string>& changed, bool byHand);
    void RequestReload() { reloadRequested_ = true; }
    bool OverlayShown() const { return overlay_; }
    void SetOverlay(bool on) { overlay_ = on; }
    const TDevReload& LastReload() const { return last_; }

    // "file:line:column" of the reader's current command in the source folder (the file as
    // written on disk, line and column from 1, the column in characters); "" when the command's
    // file is not in the folder.
    std::string SourcePosition(TKelScript& script) const;
    // The overlay's lines (CP932): file, label, line and wait state of the game script.
    std::vector<std::string> OverlayLines(TKelScript& script) const;

  private:
    std::shared_ptr<TSourceFolder> folder_;
    std::unique_ptr<TErrorText> text_;
    uint32_t lastPoll_ = 0;
    bool polled_ = false;
    bool reloadRequested_ = false;
    bool overlay_ = false;
    uint32_t noticeUntil_ = 0;
    TDevReload last_;
    // The label and file the game script restarts at when its reader holds none (a script that
    // failed to load).
    std::string restartLabel_ = "@@top";
    std::string restartFile_ = "StartUp.s";
};

}  // namespace suzuri
