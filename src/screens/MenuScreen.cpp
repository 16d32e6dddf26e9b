/*
 * Runs the in-game menu screen, `TKelMenu`. `ReadMenuLayout` turns a key=value layout into buttons
 * and images, and `ParseMenuAction` gives each button an action: a result code, a script line or a
 * variable toggle. `Open` reloads the layout only when its path changed, freezes a tinted copy of
 * the game picture and refreshes each button's lock and check state. `Step` counts `countdown_`
 * down, then handles arrow-key focus, clicks, Enter and cancel keys. `ButtonClicked` and `Cancel`
 * set `pending_`, which `Step` reports once the countdown reaches zero. `Open` must come before
 * `Step` does anything, and `Clear` resets all of this shared state.
 */
#include "screens/MenuScreen.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/KeyValue.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "config/SystemActions.h"
#include "config/SystemData.h"
#include "graphics/CellDraw.h"
#include "graphics/PixelKernels.h"
#include "input/InputLib.h"
#include "input/SystemKeyLib.h"
#include "layers/ButtonLib.h"
#include "layers/ImageLib.h"
#include "layers/ScriptGraphics.h"
#include "objects/ObjectServices.h"
#include "script/KelScript.h"
#include "storage/GameFiles.h"
#include "storage/SaveFolder.h"

namespace suzuri {

namespace {

// Passed as the layer mask to every Update, MouseMove, ButtonClick and Draw call here, so all of a
// layer's sublayers take part.
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
// The depth at which Draw places the frozen game picture.
constexpr int kBackgroundDepth = -1000;

// Windows virtual-key numbers.
constexpr int kKeyBack = 8;
constexpr int kKeyReturn = 13;
constexpr int kKeyEscape = 27;
constexpr int kKeyLeft = 37;
constexpr int kKeyUp = 38;
constexpr int kKeyRight = 39;
constexpr int kKeyDown = 40;

// The result code of a menu action name: the menu's own "cancel" and "text", and every system
// action the menu offers, by the one table of system actions.
int MenuCodeOf(std::string_view name) {
    if (name == "cancel") return kMenuCodeCancel;
    if (name == "text") return kMenuCodeText;
    // Any other name is looked up in the system action table; a name it lacks gives kMenuCodeNone,
    // which ParseMenuAction takes to mean the action is not a result.
    const TSystemAction* action = FindSystemAction(name);
    return action ? action->menuCode : kMenuCodeNone;
}

// Strips only spaces and tabs at both ends, e.g. "\t Cancel " becomes "Cancel".
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The keys of a layout looked up by their lower-cased name: a layout asks for up to five keys of
// each of 512 entries, which a scan over every line for each would make slow on a large file.
class LayoutKeys {
  public:
    explicit LayoutKeys(std::string_view text) {
        const TKeyValueText kv(text);
        for (const std::string& line : kv.Lines()) {
            // The value is taken from one byte past the key's length onward, skipping the
            // separator; lines for which LineKey finds no key are ignored.
            const std::optional<std::string_view> key = LineKey(line);
            if (!key) continue;
            // The first line with a key wins, as in every key=value file.
            values_.emplace(LowerAscii(*key), line.substr(key->size() + 1));
        }
    }
    // The asked key is lower-cased the same way, so lookups ignore ASCII case; a missing key gives
    // an empty string, which the readers below turn into 0 or an empty file name.
    std::string Get(std::string_view key) const {
        const auto it = values_.find(LowerAscii(key));
        return it == values_.end() ? std::string() : it->second;
    }

  private:
    std::unordered_map<std::string, std::string> values_;
};

// Item i of a padded value list as a number: 0 when missing, malformed or beyond 32 bits.
int64_t ItemNumber(const std::vector<std::string>& items, size_t i) {
    if (i >= items.size()) return 0;
    // A text ParseSettingInt rejects also reads as 0, so a malformed number and an explicit 0
    // behave alike.
    const std::optional<int64_t> v = ParseSettingInt(items[i]);
    return v ? *v : 0;
}

// Clamps to ±kMenuCoordinateLimit while still 64-bit, so the narrowing cast cannot wrap.
int Coordinate(const std::vector<std::string>& items, size_t i) {
    return static_cast<int>(
        std::clamp<int64_t>(ItemNumber(items, i), -kMenuCoordinateLimit, kMenuCoordinateLimit));
}

// Only the first item counts; a negative time becomes 0 and anything above INT_MAX becomes
// INT_MAX, so the countdown never starts negative.
int Milliseconds(const LayoutKeys& kv, std::string_view key) {
    return static_cast<int>(
        std::clamp<int64_t>(ItemNumber(SplitLayoutValue(kv.Get(key)), 0), 0, INT_MAX));
}

// Only counts above kMenuMaxItems are reported; a negative count silently becomes 0, and an
// oversized one is logged and read as the maximum.
int Count(const LayoutKeys& kv, std::string_view key, std::vector<std::string>* problems) {
    const int64_t n = ItemNumber(SplitLayoutValue(kv.Get(key)), 0);
    if (n > kMenuMaxItems && problems) {
        problems->push_back(SysText(u8"[ERROR]:メニューのレイアウトの数が大きすぎます：") +
                            std::string(key) + "=" + std::to_string(n));
    }
    return static_cast<int>(std::clamp<int64_t>(n, 0, kMenuMaxItems));
}

// Builds keys such as "btn[3].Position"; the mixed case is harmless because LayoutKeys ignores
// case.
std::string Indexed(const char* prefix, int i, const char* field) {
    return std::string(prefix) + "[" + std::to_string(i) + "]." + field;
}

// The file and extra names get kMenuFolder in front only when given, so an item without Filename
// keeps an empty file and LoadLayout loads no picture for it.
TMenuLayoutItem ReadItem(const LayoutKeys& kv, const char* prefix, int i) {
    TMenuLayoutItem item;
    const std::vector<std::string> files = SplitLayoutValue(kv.Get(Indexed(prefix, i, "Filename")));
    if (!files[0].empty()) item.file = kMenuFolder + files[0];
    if (!files[1].empty()) item.extra = kMenuFolder + files[1];
    // Position gives x, y and z; HitSize gives left, top, width and height relative to the layer.
    // Each item is clamped by Coordinate.
    const std::vector<std::string> at = SplitLayoutValue(kv.Get(Indexed(prefix, i, "Position")));
    item.x = Coordinate(at, 0);
    item.y = Coordinate(at, 1);
    item.z = Coordinate(at, 2);
    const std::vector<std::string> hit = SplitLayoutValue(kv.Get(Indexed(prefix, i, "HitSize")));
    item.hitX = Coordinate(hit, 0);
    item.hitY = Coordinate(hit, 1);
    item.hitW = Coordinate(hit, 2);
    item.hitH = Coordinate(hit, 3);
    return item;
}

// A key that went down this frame, whatever modifiers are held with it.
bool KeyWentDown(const TInput& input, int key) {
    // Tries the bare key and each multiple of kCodeCtrl up to kCodeModifierMask, so a press is
    // found with any of those modifier codes held.
    for (int32_t mods = 0; mods <= kCodeModifierMask; mods += kCodeCtrl) {
        if (input.Pressed(key | mods)) return true;
    }
    return false;
}

}  // namespace

TMenuAction ParseMenuAction(std::string_view text) {
    TMenuAction action;
    // Split at every ":"; a script line with a ":" of its own is thereby never run.
    std::vector<std::string_view> items;
    size_t start = 0;
    // E.g. "value:flag(2)" gives "value" and "flag(2)", while "script:a:b" gives three items.
    for (;;) {
        const size_t colon = FindChar(text, ':', start);
        if (colon == std::string_view::npos) {
            items.push_back(text.substr(start));
            break;
        }
        items.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    // The name is trimmed and lower-cased first, so " Cancel " yields kMenuCodeCancel.
    const std::string name = LowerAscii(TrimBlanks(items[0]));
    if (const int code = MenuCodeOf(name); code != kMenuCodeNone) {
        action.kind = TMenuAction::kResult;
        action.code = code;
        return action;
    }
    // The argument is kept only when exactly one colon follows the name. Otherwise it stays empty,
    // and Locked then locks the script button or finds the value variable undeclared.
    if (name == "script" || name == "value") {
        action.kind = name == "script" ? TMenuAction::kScript : TMenuAction::kValue;
        if (items.size() == 2) action.argument = std::string(TrimBlanks(items[1]));
    }
    return action;
}

TMenuLayout ReadMenuLayout(std::string_view text, std::vector<std::string>* problems) {
    const LayoutKeys kv(text);
    TMenuLayout layout;
    const int64_t colour = ItemNumber(SplitLayoutValue(kv.Get("BlendColor")), 0);
    // A BlendColor outside INT32_MIN … UINT32_MAX is ignored. A negative one keeps its 32-bit
    // pattern, so -1 becomes 0xFFFFFFFF.
    if (colour >= INT32_MIN && colour <= static_cast<int64_t>(UINT32_MAX)) {
        layout.blendColor = static_cast<uint32_t>(colour);
    }
    layout.beginMuteTime = Milliseconds(kv, "BeginMuteTime");
    layout.endMuteTime = Milliseconds(kv, "EndMuteTime");
    layout.clickMuteTime = Milliseconds(kv, "ClickMuteTime");
    const int buttons = Count(kv, "ButtonCount", problems);
    const int images = Count(kv, "ImageCount", problems);
    for (int i = 0; i < buttons; ++i) {
        TMenuLayoutItem item = ReadItem(kv, "btn", i);
        // The action text is trimmed and cut by SjisPrefix to kMenuActionMax; LoadLayout parses it
        // later. Images carry no action.
        item.action = std::string(
            SjisPrefix(TrimBlanks(kv.Get(Indexed("btn", i, "Action"))), kMenuActionMax));
        layout.buttons.push_back(std::move(item));
    }
    for (int i = 0; i < images; ++i) layout.images.push_back(ReadItem(kv, "img", i));
    return layout;
}

TKelMenu::TKelMenu(const TScreenContext& context) : context_(context) {}

TKelMenu::~TKelMenu() = default;

// A configured menu file is used only when ResolveGamePath finds it; otherwise, and when none is
// set, the default layout path is returned.
std::string TKelMenu::LayoutPath() const {
    const std::string& name = context_.game.Settings().menuFile;
    if (!name.empty()) {
        std::string path = kMenuFolder + name;
        if (!ResolveGamePath(path).empty()) return path;
    }
    return kMenuDefaultLayout;
}

void TKelMenu::LoadLayout(const std::string& path) {
    std::unique_ptr<TMemoryStream> file;
    try {
        // A load that throws is logged and then handled like one that returned null.
        file = LoadGameFile(path);
    } catch (const EError& e) {
        WriteErrorLog(e.what());
    }
    if (!file) {
        // The menu still opens (over the game picture) and cancels; the next opening tries again.
        WriteErrorLog(SysText(u8"[ERROR]:メニューのレイアウトファイルが読めません：") + path);
        return;
    }
    const std::string text(file->Bytes().begin(), file->Bytes().end());
    std::vector<std::string> problems;
    const TMenuLayout layout = ReadMenuLayout(text, &problems);
    // Each problem is logged with the layout path appended after a colon.
    for (const std::string& line : problems) WriteErrorLog(line + ":" + path);

    blendColor_ = layout.blendColor;
    beginMuteTime_ = layout.beginMuteTime;
    endMuteTime_ = layout.endMuteTime;
    clickMuteTime_ = layout.clickMuteTime;
    // Shared by buttons and images. A layer whose picture fails to load is still moved, given its
    // hit rectangle and made fully opaque.
    auto place = [&](TImageLib& layer, const TMenuLayoutItem& item) {
        if (!item.file.empty()) {
            bool loaded = false;
            try {
                loaded = layer.LoadImage(item.file, item.extra, false);
            } catch (const EError& e) {
                WriteErrorLog(e.what());
            }
            if (!loaded) {
                WriteErrorLog(SysText(u8"[ERROR]:メニューの画像の読み込みに失敗：") + item.file +
                              (item.extra.empty() ? "" : "," + item.extra));
            }
        }
        layer.MoveTo(item.x, item.y, item.z, 0);
        // SetHitRect takes corners, so width and height are added: HitSize 10,20,100,40 becomes
        // 10,20 to 110,60.
        layer.SetHitRect(item.hitX, item.hitY, item.hitX + item.hitW, item.hitY + item.hitH);
        layer.FadeTo(255, 0);
    };
    for (const TMenuLayoutItem& item : layout.buttons) {
        MenuButton button;
        button.layer = std::make_unique<TButtonLib>(context_.sound);
        button.action = ParseMenuAction(item.action);
        button.hitX = item.hitX;
        button.hitY = item.hitY;
        button.hitW = item.hitW;
        button.hitH = item.hitH;
        place(*button.layer, item);
        const size_t index = buttons_.size();
        // The hook captures the index rather than the button, because buttons_ may reallocate as
        // later buttons are pushed; ButtonClicked checks the index again.
        button.layer->SetClickHook([this, index](TButtonLib&) { ButtonClicked(index); });
        buttons_.push_back(std::move(button));
    }
    for (const TMenuLayoutItem& item : layout.images) {
        images_.push_back(std::make_unique<TImageLib>(context_.sound));
        place(*images_.back(), item);
    }
    // Open compares this with LayoutPath to decide whether to reload. A failed read returns before
    // this, so the name stays empty.
    loadedName_ = path;
}

// Drops every layer and the frozen picture and resets timing, result and focus; Open calls it
// before a reload, so old and new buttons never mix.
void TKelMenu::Clear() {
    buttons_.clear();
    images_.clear();
    background_.Clear();
    loadedName_.clear();
    blendColor_ = 0;
    beginMuteTime_ = endMuteTime_ = clickMuteTime_ = 0;
    countdown_ = 0;
    open_ = false;
    pending_ = kMenuCodeNone;
    focus_ = -1;
}

bool TKelMenu::QuickSaveExists() const {
    // Quick saves rotate over "QuickSaveData0.svd" … ; any readable one can be loaded.
    return !NewestQuickSaveName(SystemData().quickSaveCount, TKelScript::CodeKey()).empty();
}

namespace {

// The variable a "value" button names, without indices.
std::string_view VariableName(std::string_view reference) {
    // E.g. "flag(3)" gives "flag"; the text before the first '(' is trimmed.
    const size_t paren = FindChar(reference, '(');
    return TrimBlanks(paren == std::string_view::npos ? reference : reference.substr(0, paren));
}

bool VariableDeclared(TKelScript& game, std::string_view reference) {
    const std::string_view name = VariableName(reference);
    // An empty name counts as undeclared; otherwise the lookup is made at the script's current
    // call depth.
    return !name.empty() && game.Calculation().Lookup(name, game.CallDepth()) != TTableKind::None;
}

int32_t VariableValue(TKelScript& game, std::string_view reference) {
    // Evaluates the whole reference, indices included, and keeps only its integer part.
    return game.Calculation().Evaluate(reference, game.CallDepth()).integer;
}

}  // namespace

// Script and value actions lock on their own argument. Result codes lock by the game's lock mask
// or by whether the game offers that action right now.
bool TKelMenu::Locked(const TMenuAction& action) const {
    TKelScript& game = context_.game;
    const uint32_t locks = game.LockMask();
    switch (action.kind) {
        case TMenuAction::kUnknown:
            return false;
        case TMenuAction::kScript:
            return action.argument.empty();
        case TMenuAction::kValue:
            return !VariableDeclared(game, action.argument);
        case TMenuAction::kResult:
            break;
    }
    switch (action.code) {
        case kMenuCodeLoad:
            return (locks & kLockLoad) != 0;
        case kMenuCodeSave:
        case kMenuCodeQuickSave:
            return (locks & kLockSave) != 0;
        case kMenuCodeLog:
            return (locks & kLockLog) != 0;
        case kMenuCodeView:
            return (locks & kLockView) != 0;
        case kMenuCodeSkip:
            return !game.SkipAvailable();
        case kMenuCodeAuto:
            return !game.AutoAvailable();
        case kMenuCodeLogSkip:
            return !game.ReadSkipAvailable();
        case kMenuCodeScreen:
            return (locks & kLockScreen) != 0;
        case kMenuCodeConfig:
            return (locks & kLockConfig) != 0;
        case kMenuCodeExit:
        case kMenuCodeReset:
            return (locks & kLockReset) != 0;
        case kMenuCodeQuickLoad:
            // Quick load also locks when no readable quick save exists, and select-load when the
            // select save file is missing.
            return (locks & kLockLoad) != 0 || !QuickSaveExists();
        case kMenuCodeSelectLoad:
            return (locks & kLockLoad) != 0 || !SaveFileExists(kSelectSaveFile);
        case kMenuCodeSceneReturn:
            return !game.SceneReturnAvailable();
        case kMenuCodeSceneSkipLoad:
        case kMenuCodeSceneSkipNoLoad:
            return !game.SceneSkipAvailable();
        // Codes not listed, such as cancel and text, are never locked.
        default:
            return false;
    }
}

// Resets the layer to enabled, unlocked, unchecked and its "*enable" motion first, so nothing from
// an earlier opening or from Cancel's Disable carries over. It then locks the button, or checks a
// value button whose variable is nonzero.
void TKelMenu::ApplyLocks(MenuButton& button) {
    TButtonLib& layer = *button.layer;
    layer.Enable();
    layer.SetLocked(false);
    layer.SetChecked(false);
    layer.SelectMotionByName("*enable", true);
    if (Locked(button.action)) {
        layer.SetLocked(true);
    } else if (button.action.kind == TMenuAction::kValue) {
        layer.SetChecked(VariableValue(context_.game, button.action.argument) != 0);
    }
}

void TKelMenu::Open() {
    context_.graphics.Graphic().Cells().Reset();
    const std::string path = LayoutPath();
    // Reloads only when the path differs, so repeated openings reuse the loaded layers.
    if (path != loadedName_) {
        Clear();
        LoadLayout(path);
    }

    // An empty capture leaves background_ empty, and Draw then draws nothing, buttons included.
    background_.Assign(&context_.graphics.ImageForCapture());
    if (!background_.Empty()) {
        const int w = background_.Width(), h = background_.Height();
        // Forces full alpha first, so the tint is laid over an opaque picture.
        background_.SetAlphaRect(0, 0, w, h, 255);
        if (blendColor_ != 0) {
            background_.FillRect(0, 0, w, h, blendColor_, kBlendBlend);
            // The blend mixes the alpha as well; the frozen game stays opaque under the menu, as
            // under the other screens, so the frame's background colour never shows through.
            background_.SetAlphaRect(0, 0, w, h, 255);
        }
        background_.UpdateHasAlpha();  // an opaque copy is drawn as a plain copy
        background_.Touch();
    }

    for (MenuButton& button : buttons_) {
        ApplyLocks(button);
        button.layer->Update(kAllLayers, 0);  // hit areas from the start
    }
    for (auto& image : images_) {
        image->Enable();
        image->SelectMotionByName("*enable", true);
        image->Update(kAllLayers, 0);
    }
    // Input waits for beginMuteTime_. Clearing pending_ and the focus keeps a result from the last
    // opening from being reported again.
    open_ = true;
    pending_ = kMenuCodeNone;
    countdown_ = beginMuteTime_;
    focus_ = -1;
}

// Runs through the hook LoadLayout sets on each button; a result action only stores its code,
// which Step returns after the click mute time.
void TKelMenu::ButtonClicked(size_t index) {
    if (index >= buttons_.size()) return;
    MenuButton& button = buttons_[index];
    const TMenuAction& action = button.action;
    TKelScript& game = context_.game;
    switch (action.kind) {
        case TMenuAction::kResult:
            pending_ = action.code;
            break;
        case TMenuAction::kScript:
            if (!action.argument.empty()) game.Execute(action.argument);
            break;
        case TMenuAction::kValue:
            if (VariableDeclared(game, action.argument)) {
                // Toggles by truth value: any nonzero value becomes 0 and 0 becomes 1, e.g. 5 → 0
                // → 1.
                const int32_t value = VariableValue(game, action.argument) != 0 ? 0 : 1;
                game.Calculation().AssignInt(action.argument, game.CallDepth(), value);
                button.layer->SetChecked(value != 0);
            }
            break;
        case TMenuAction::kUnknown:
            break;
    }
    // Every click, an unknown action included, restarts the countdown with the click mute time.
    countdown_ = clickMuteTime_;
}

// Disables every layer so no later click lands, and reports cancel after the end mute time.
void TKelMenu::Cancel() {
    pending_ = kMenuCodeCancel;
    countdown_ = endMuteTime_;
    focus_ = -1;
    for (MenuButton& button : buttons_) button.layer->Disable();
    for (auto& image : images_) image->Disable();
}

// Right click, Escape and Backspace always cancel; a system key bound to "menu" cancels too unless
// the system keys are disabled.
bool TKelMenu::CancelPressed() const {
    const TInput& input = *context_.input;
    if (input.Pressed(kKeyMouseRight) || KeyWentDown(input, kKeyEscape) ||
        KeyWentDown(input, kKeyBack)) {
        return true;
    }
    // Enter clicks a button reached by the keys instead (Navigate).
    if (focus_ < 0 && KeyWentDown(input, kKeyReturn)) return true;
    if (const TKelSystemKey* keys = GameService(context_.game, &TGameObjectServices::systemKeys)) {
        if (!keys->Disabled()) {
            for (const TSystemKeyData& key : keys->Bindings()) {
                if (SameText(key.action, "menu") && input.Query(key.code)) return true;
            }
        }
    }
    return false;
}

// The point is the centre of a positive hit rectangle, e.g. hit 10,20,100,40 on a layer at 300,200
// gives 360,240; otherwise it is the layer's Left(1) and Top(1).
bool TKelMenu::NavigationPoint(const MenuButton& button, int& x, int& y) const {
    const TButtonLib& layer = *button.layer;
    if (!layer.Enabled() || layer.Locked()) return false;
    if (button.hitW > 0 && button.hitH > 0) {
        x = layer.State().x + button.hitX + button.hitW / 2;
        y = layer.State().y + button.hitY + button.hitH / 2;
    } else {
        x = layer.Left(1);
        y = layer.Top(1);
    }
    // Only a point a click there would take.
    return layer.HitTest(x, y);
}

void TKelMenu::Navigate() {
    TInput& input = *context_.input;
    const int px = input.PointerX(), py = input.PointerY();
    if (focus_ >= 0) {
        // The focus is lost when the pointer has moved since last seen and is not at the focus
        // point, so the pointer move made by SetPointer does not count.
        const bool moved =
            (px != seenPointerX_ || py != seenPointerY_) && (px != focusX_ || py != focusY_);
        int x = 0, y = 0;
        if (moved || !NavigationPoint(buttons_[static_cast<size_t>(focus_)], x, y)) {
            focus_ = -1;  // the mouse has it again, or the button went away
        } else {
            seenPointerX_ = px;
            seenPointerY_ = py;
        }
    }

    int dx = 0, dy = 0;
    // Arrow keys or their system key bindings; when several are held, the first in the order left,
    // right, up, down wins.
    auto direction = [&](int key, const char* action, int kx, int ky) {
        bool on = input.PressedOrRepeating(key);
        if (const TKelSystemKey* keys =
                GameService(context_.game, &TGameObjectServices::systemKeys)) {
            for (const TSystemKeyData& k : keys->Bindings()) {
                if (!keys->Disabled() && SameText(k.action, action) && input.Query(k.code))
                    on = true;
            }
        }
        if (on && dx == 0 && dy == 0) {
            dx = kx;
            dy = ky;
        }
    };
    direction(kKeyLeft, "selectleft", -1, 0);
    direction(kKeyRight, "selectright", 1, 0);
    direction(kKeyUp, "selectup", 0, -1);
    direction(kKeyDown, "selectdown", 0, 1);
    if (dx == 0 && dy == 0) return;

    // The search starts from the focus point, else from the pointer when its position is known.
    const bool fromFocus = focus_ >= 0;
    const bool fromPointer = !fromFocus && px != kPointerUnknown && py != kPointerUnknown;
    const int fx = fromFocus ? focusX_ : px;
    const int fy = fromFocus ? focusY_ : py;
    const int64_t alongWeight = context_.game.Objects().AlongWeight();
    const int64_t crossWeight = context_.game.Objects().CrossWeight();
    int best = -1;
    int64_t bestDistance = INT64_MAX;
    int bestX = 0, bestY = 0;
    int nearest = -1;
    int64_t nearestDistance = INT64_MAX;
    int nearestX = 0, nearestY = 0;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (static_cast<int>(i) == focus_) continue;
        int x = 0, y = 0;
        if (!NavigationPoint(buttons_[i], x, y)) continue;
        if (!fromFocus && !fromPointer) {
            // No pointer to start from: the first button.
            best = static_cast<int>(i);
            bestX = x;
            bestY = y;
            break;
        }
        const int64_t ex = static_cast<int64_t>(x) - fx;
        const int64_t ey = static_cast<int64_t>(y) - fy;
        // along is the signed distance in the key's direction, across the sideways offset. E.g.
        // Right from 100,100 to a button at 180,130 gives along 80, across 30 and distance
        // 80·alongWeight + 30·crossWeight.
        const int64_t along = dx != 0 ? ex * dx : ey * dy;
        const int64_t across = dx != 0 ? std::llabs(ey) : std::llabs(ex);
        const int64_t distance = std::llabs(along) * alongWeight + across * crossWeight;
        // Only buttons strictly ahead can be best; nearest keeps every reachable button whatever
        // its direction.
        if (along > 0 && distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
            bestX = x;
            bestY = y;
        }
        if (distance < nearestDistance) {
            nearest = static_cast<int>(i);
            nearestDistance = distance;
            nearestX = x;
            nearestY = y;
        }
    }
    // From the pointer, a key that finds nothing that way still lands on the nearest button.
    if (best < 0 && !fromFocus && nearest >= 0) {
        best = nearest;
        bestX = nearestX;
        bestY = nearestY;
    }
    if (best < 0) return;
    focus_ = best;
    focusX_ = bestX;
    focusY_ = bestY;
    seenPointerX_ = px;
    seenPointerY_ = py;
    // On the next step the pointer reads as the focus point, which the moved test excludes, so the
    // focus survives its own pointer move.
    input.SetPointer(bestX, bestY);
}

TScreenResult TKelMenu::Step(int elapsedMs) {
    const int elapsed = std::max(elapsedMs, 0);
    // The countdown runs even while closed and stops at 0; a negative elapsed time counts as 0.
    countdown_ = std::max(countdown_ - elapsed, 0);
    TScreenResult result;
    if (!open_) return result;
    // After the countdown, a pending code is returned on this and every later step until Open
    // clears it, and input is no longer read.
    if (countdown_ == 0 && pending_ != kMenuCodeNone) {
        result.code = pending_;
        return result;
    }
    if (countdown_ == 0 && context_.input) {
        TInput& input = *context_.input;
        Navigate();
        const int px = input.PointerX(), py = input.PointerY();
        // Hover follows the focus point while the keys have focus, and the pointer otherwise.
        const int hx = focus_ >= 0 ? focusX_ : px;
        const int hy = focus_ >= 0 ? focusY_ : py;
        for (MenuButton& button : buttons_) button.layer->MouseMove(kAllLayers, hx, hy);
        // A left click drops the focus and goes to every button at the pointer; Enter clicks only
        // the focused button, at its focus point.
        if (input.Pressed(kKeyMouseLeft)) {
            focus_ = -1;
            for (MenuButton& button : buttons_) button.layer->ButtonClick(kAllLayers, px, py);
        } else if (focus_ >= 0 && KeyWentDown(input, kKeyReturn)) {
            buttons_[static_cast<size_t>(focus_)].layer->ButtonClick(kAllLayers, focusX_, focusY_);
        }
        // Checked after the clicks, so a click and a cancel in the same step end as cancel with
        // the end mute time.
        if (CancelPressed()) Cancel();
    }
    // Layers keep animating on every open step, also during mute time.
    for (MenuButton& button : buttons_) button.layer->Update(kAllLayers, elapsed);
    for (auto& image : images_) image->Update(kAllLayers, elapsed);
    return result;
}

void TKelMenu::Draw(TARGB8888CellDraw& cells) {
    // Draws the tinted picture first, then the images and then the buttons, each layer at its own
    // depth.
    if (!open_ || background_.Empty()) return;
    cells.DrawImageCommand(0, 0, 0, 0, background_.Width(), background_.Height(), kBackgroundDepth,
                           0, &background_, 255, 0, 0xFFFFFF, kBlendBlend);
    for (auto& image : images_) image->Draw(cells, kAllLayers, 0, 0);
    for (MenuButton& button : buttons_) button.layer->Draw(cells, kAllLayers, 0, 0);
}

}  // namespace suzuri
