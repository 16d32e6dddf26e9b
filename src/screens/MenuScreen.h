// TKelMenu: the in-game system menu. Image buttons and images from a layout file over a frozen,
// optionally tinted copy of the game picture; a click chooses a system action (load, save,
// back-log, skip, auto, quick save, reset, exit ...) that the game system carries out, runs a
// script line, or toggles a script variable. Arrow keys (and keys bound to "selectleft" …
// "selectdown") move the pointer from button to button; Enter clicks the button so reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/SystemActions.h"
#include "graphics/ARGB8888.h"
#include "screens/SystemScreen.h"

namespace suzuri {

class TButtonLib;
class TImageLib;

// What the menu answers in TScreenResult::code once the player chose (0: still open): the menu
// codes of the system action table, which the game system carries out.
enum TMenuCode : int {
    kMenuCodeNone = kMenuStay,
    kMenuCodeCancel = kMenuBack,
    kMenuCodeLoad = kMenuLoadScreen,
    kMenuCodeSave = kMenuSaveScreen,
    kMenuCodeLog = kMenuBackLog,
    kMenuCodeText = kMenuText,
    kMenuCodeView = kMenuView,
    kMenuCodeSkip = kMenuSkip,
    kMenuCodeAuto = kMenuAuto,
    kMenuCodeLogSkip = kMenuReadSkip,
    kMenuCodeScreen = kMenuScreenMode,
    kMenuCodeConfig = kMenuConfig,
    kMenuCodeExit = kMenuExit,
    kMenuCodeReset = kMenuReset,
    kMenuCodeQuickSave = kMenuQuickSave,
    kMenuCodeQuickLoad = kMenuQuickLoad,
    kMenuCodeSelectLoad = kMenuSelectLoad,
    kMenuCodeSceneReturn = kMenuSceneReturn,
    kMenuCodeSceneSkipLoad = kMenuSceneSkipLoad,
    kMenuCodeSceneSkipNoLoad = kMenuSceneSkipNoLoad,
};

inline constexpr char kMenuFolder[] = "System\\Menu\\";
inline constexpr char kMenuDefaultLayout[] = "System\\Menu\\Layout.dat";
// Far beyond a real menu; a larger count in a layout is cut to this with an error line.
inline constexpr int kMenuMaxItems = 256;
inline constexpr size_t kMenuActionMax = 63;
// Positions and hit rectangles are clamped to ±this, so no sum of them can overflow.
inline constexpr int kMenuCoordinateLimit = 65536;

// A button's action text taken apart: "name" or "name:argument".
struct TMenuAction {
    enum Kind { kUnknown, kResult, kScript, kValue };
    Kind kind = kUnknown;
    int code = kMenuCodeNone;  // kResult: the result code
    std::string argument;      // kScript: the line; kValue: the variable; empty when not usable
};
TMenuAction ParseMenuAction(std::string_view text);

// One btn[%d] or img[%d] entry of a layout.
struct TMenuLayoutItem {
    std::string action;       // buttons only; at most kMenuActionMax bytes
    std::string file, extra;  // game paths under System\Menu\, empty when not given
    int x = 0, y = 0, z = 0;
    int hitX = 0, hitY = 0, hitW = 0, hitH = 0;
};

struct TMenuLayout {
    uint32_t blendColor = 0;
    int beginMuteTime = 0, endMuteTime = 0, clickMuteTime = 0;
    std::vector<TMenuLayoutItem> buttons, images;
};

// Reads a layout text (key=value, Shift-JIS). Never fails: a missing or malformed number is 0;
// a count above kMenuMaxItems is cut, with a line for each such fault added to `problems`.
TMenuLayout ReadMenuLayout(std::string_view text, std::vector<std::string>* problems = nullptr);

class TKelMenu : public TSystemScreen {
  public:
    explicit TKelMenu(const TScreenContext& context);
    ~TKelMenu() override;
    TKelMenu(const TKelMenu&) = delete;
    TKelMenu& operator=(const TKelMenu&) = delete;

    void Open() override;
    // 0 while open; once the mute time after a click or cancel has run out, the chosen code
    // (TMenuCode) on every call until the next Open.
    TScreenResult Step(int elapsedMs) override;
    void Draw(TARGB8888CellDraw& cells) override;
    void Clear() override;

    bool IsOpen() const { return open_; }
    // The layout file in use ("" before one was read).
    const std::string& LayoutFile() const { return loadedName_; }
    int ButtonCount() const { return static_cast<int>(buttons_.size()); }
    int ImageCount() const { return static_cast<int>(images_.size()); }
    TButtonLib& Button(int i) { return *buttons_[static_cast<size_t>(i)].layer; }
    TImageLib& Image(int i) { return *images_[static_cast<size_t>(i)]; }
    const TARGB8888& Background() const { return background_; }
    // The button that keyboard navigation moved to, or -1.
    int FocusedButton() const { return focus_; }

  private:
    struct MenuButton {
        std::unique_ptr<TButtonLib> layer;
        TMenuAction action;
        int hitX = 0, hitY = 0, hitW = 0, hitH = 0;
    };

    std::string LayoutPath() const;
    void LoadLayout(const std::string& path);
    void ApplyLocks(MenuButton& button);
    bool Locked(const TMenuAction& action) const;
    bool QuickSaveExists() const;
    void ButtonClicked(size_t index);
    void Cancel();
    bool CancelPressed() const;
    // Keyboard navigation; true when Enter clicked the focused button.
    void Navigate();
    bool NavigationPoint(const MenuButton& button, int& x, int& y) const;

    TScreenContext context_;
    std::string loadedName_;
    std::vector<MenuButton> buttons_;
    std::vector<std::unique_ptr<TImageLib>> images_;
    TARGB8888 background_;
    uint32_t blendColor_ = 0;
    int beginMuteTime_ = 0, endMuteTime_ = 0, clickMuteTime_ = 0;
    int countdown_ = 0;
    bool open_ = false;
    int pending_ = kMenuCodeNone;
    // Keyboard navigation: the button moved to, where the pointer was put, and where the device
    // pointer was then (a move away from there hands control back to the mouse).
    int focus_ = -1;
    int focusX_ = 0, focusY_ = 0;
    int seenPointerX_ = 0, seenPointerY_ = 0;
};

}  // namespace suzuri
