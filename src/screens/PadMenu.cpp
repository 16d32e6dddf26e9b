/*
 * Builds and runs the game pad settings window. The constructor lays out five mouse-action choice
 * lists, two sliders and a reset button, reads the pad file (the player's copy first, else the
 * game's) and fills the form through Show. PadMenuValues turns a TPadConfig into list indices and
 * slider positions, Values reads them back from the form, and PadMenuFileText writes them into the
 * file text read at start. Changed keeps slider labels current and each pad button bound to at
 * most one action; Pressed handles reset. Execute shows the form and, on "ok", writes the player's
 * copy in one atomic step, with a notice when that fails.
 */
#include "screens/PadMenu.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/HostPath.h"
#include "base/KeyValue.h"
#include "base/TextConv.h"
#include "config/MessageTable.h"
#include "platform/Dialogs.h"
#include "storage/SaveFolder.h"

namespace suzuri {

namespace {

// Form control ids of the five mouse actions, in the same order as kPadMenuCodes and
// TPadMenuValues::buttons; Show, Values and Changed find the controls by these ids.
constexpr const char* kActionIds[] = {"left", "right", "middle", "wheelup", "wheeldown"};
constexpr const char8_t* kActionLabels[] = {u8"左クリック", u8"右クリック", u8"ホイールクリック",
                                            u8"ホイールアップ", u8"ホイールダウン"};

const std::string& T(const char8_t* utf8) {
    return SysText(utf8);
}

// Slider position to pixels per second: position 4 gives 4*1000/10 = 400, shown as "(400pix/sec)".
std::string SpeedLabel(int position) {
    return "(" + std::to_string(position * 1000 / 10) + "pix/sec)";
}

// Slider position to percent: position 3 gives 3*100/10 = 30, followed by the percent sign text.
std::string DeadZoneLabel(int position) {
    return std::to_string(position * 100 / 10) + T(u8" ％");
}

// The pad file's host path: the player's copy when there is one, else the game's.
std::string PadFileHostPath(const std::string& gamePath) {
    const std::string player = PlayerFilePath(gamePath);
    std::error_code ec;
    // An error from exists counts as "no player copy". If FindHostPath finds nothing either, the
    // player path is still returned, so the read that follows simply fails.
    if (std::filesystem::exists(player, ec)) return player;
    return FindHostPath(gamePath).value_or(player);
}

}  // namespace

TPadMenuValues PadMenuValues(const TPadConfig& config) {
    TPadMenuValues values;
    // For each action the first button (lowest number) holding its code wins, stored 1-based so it
    // matches the choice list's item index; an action no button holds stays 0.
    for (size_t a = 0; a < kPadMenuCodes.size(); ++a) {
        for (int b = 0; b < kPadButtonCount; ++b) {
            if (config.buttons[static_cast<size_t>(b)] == kPadMenuCodes[a]) {
                values.buttons[a] = b + 1;
                break;
            }
        }
    }
    // Units back to positions, clamped to the slider ranges: speed 400 gives lround(4.0) = 4,
    // speed 0 gives 1, speed 2000 gives 10; dead zone 10 gives 1.
    values.speedPosition =
        std::clamp(static_cast<int>(std::lround(config.speed * 10 / 1000.0)), 1, 10);
    values.deadZonePosition =
        std::clamp(static_cast<int>(std::lround(config.deadZone * 10 / 100.0)), 0, 10);
    return values;
}

std::string PadMenuFileText(const TPadMenuValues& values, std::string_view existing) {
    TKeyValueText kv(existing);
    // Every button key is reset first so a button no longer chosen loses its old code; only then
    // are the chosen ones set, and indices outside 1..kPadButtonCount are skipped.
    for (int b = 1; b <= kPadButtonCount; ++b) kv.Set("Button" + std::to_string(b), "0");
    for (size_t a = 0; a < kPadMenuCodes.size(); ++a) {
        const int b = values.buttons[a];
        if (b >= 1 && b <= kPadButtonCount)
            kv.Set("Button" + std::to_string(b), std::to_string(kPadMenuCodes[a]));
    }
    // Positions back to units (4 gives 400, 1 gives 10), so PadMenuValues reads the same positions
    // back.
    kv.Set("Speed", std::to_string(values.speedPosition * 1000 / 10));
    kv.Set("DeadZone", std::to_string(values.deadZonePosition * 100 / 10));
    return kv.ToText();
}

TPadMenu::TPadMenu(Dialogs* dialogs, std::string gamePath)
    : dialogs_(dialogs), gamePath_(std::move(gamePath)) {
    form_.id = "padmenu";
    form_.caption = T(u8"ゲームパッド設定");
    form_.width = 460;
    form_.height = 420;
    form_.defaultButton = "ok";
    form_.closeButton = "cancel";
    form_.fallbackButton = "cancel";
    FormPage page{"main", {}, true, {}};
    // Item 0 is "none" and item b is button b, so a choice's value is the button number itself.
    std::vector<std::string> items = {T(u8"なし")};
    const char8_t* digits[] = {u8"１", u8"２", u8"３", u8"４", u8"５",
                               u8"６", u8"７", u8"８", u8"９"};
    for (int b = 1; b <= kPadButtonCount; ++b) {
        std::string name = T(u8"ボタン");
        // Full-width labels: button 12 gets "１" then digits[1] "２"; button 10 gets "１" then "０".
        if (b >= 10) name += T(u8"１");
        name += b % 10 == 0 ? T(u8"０") : T(digits[b % 10 - 1]);
        items.push_back(name);
    }
    FormControl group;
    group.id = "mouse";
    group.kind = FormControlKind::Group;
    group.label = T(u8"マウス");
    page.controls.push_back(group);
    for (size_t a = 0; a < 5; ++a) {
        FormControl c;
        c.id = kActionIds[a];
        c.kind = FormControlKind::Choice;
        c.label = T(kActionLabels[a]);
        c.items = items;
        page.controls.push_back(std::move(c));
    }
    FormControl speed = MakeControl("speed", FormControlKind::Slider, T(u8"カーソル速度"));
    speed.minimum = 1;
    speed.maximum = 10;
    page.controls.push_back(std::move(speed));
    FormControl dead = MakeControl("deadzone", FormControlKind::Slider, T(u8"遊び"));
    dead.minimum = 0;
    dead.maximum = 10;
    page.controls.push_back(std::move(dead));
    page.controls.push_back(MakeControl("reset", FormControlKind::Button, T(u8"初期設定に戻す")));
    form_.pages.push_back(std::move(page));
    FormControl ok;
    ok.id = "ok";
    ok.kind = FormControlKind::Button;
    ok.label = T(u8"設定完了");
    FormControl cancel;
    cancel.id = "cancel";
    cancel.kind = FormControlKind::Button;
    cancel.label = T(u8"キャンセル");
    form_.buttons = {ok, cancel};

    TPadConfig config;
    if (std::optional<std::vector<uint8_t>> bytes = ReadHostFile(PadFileHostPath(gamePath_))) {
        existing_.assign(bytes->begin(), bytes->end());
        config = ReadPadConfig(TKeyValueText(existing_));
    } else {
        // With no readable file existing_ stays empty and no action starts bound to a button.
        config.buttons.fill(0);
    }
    // Show and Values dereference Find without checks, so they rely on every control built above.
    Show(PadMenuValues(config));
}

void TPadMenu::Show(const TPadMenuValues& values) {
    for (size_t a = 0; a < 5; ++a) form_.Find(kActionIds[a])->value = values.buttons[a];
    FormControl* speed = form_.Find("speed");
    speed->value = values.speedPosition;
    speed->text = SpeedLabel(values.speedPosition);
    FormControl* dead = form_.Find("deadzone");
    dead->value = values.deadZonePosition;
    dead->text = DeadZoneLabel(values.deadZonePosition);
}

TPadMenuValues TPadMenu::Values() const {
    TPadMenuValues values;
    for (size_t a = 0; a < 5; ++a) values.buttons[a] = form_.Find(kActionIds[a])->value;
    values.speedPosition = form_.Find("speed")->value;
    values.deadZonePosition = form_.Find("deadzone")->value;
    return values;
}

// Choosing button 2 for "middle" while "right" holds 2 sets "right" to 0; choosing "none" (0)
// clears nothing.
void TPadMenu::Changed(Form& form, FormControl& c) {
    if (c.id == "speed") {
        c.text = SpeedLabel(c.value);
        return;
    }
    if (c.id == "deadzone") {
        c.text = DeadZoneLabel(c.value);
        return;
    }
    // A button does one thing: choosing it here takes it from any other list.
    if (c.kind != FormControlKind::Choice || c.value <= 0) return;
    for (const char* id : kActionIds) {
        FormControl* other = form.Find(id);
        if (other != &c && other->value == c.value) other->value = 0;
    }
}

bool TPadMenu::Pressed(Form&, FormControl& button) {
    if (button.id == "reset") {
        // Question's answer 1 counts as yes. Reset only refills the form (left 1, right 2, middle
        // 3, wheels none, the default slider positions); nothing is written until "ok". Returning
        // false keeps the window open.
        if (dialogs_ &&
            dialogs_->Question(ApplicationTitle(),
                               T(u8"マウスのキー設定を初期設定に戻します。宜しいですか？"), "",
                               "") == 1) {
            TPadMenuValues defaults;
            defaults.buttons = {1, 2, 3, 0, 0};
            Show(defaults);
        }
        return false;
    }
    return true;
}

bool TPadMenu::Execute() {
    if (!dialogs_) return false;
    if (dialogs_->ShowForm(form_, *this).button != "ok") return false;
    // The text is always written to the player's path, even when it was read from the game's copy;
    // the other lines of that text are kept.
    const std::string text = PadMenuFileText(Values(), existing_);
    const std::string host = PlayerFilePath(gamePath_);
    if (WriteHostFileAtomic(host, text.data(), text.size())) return true;
    dialogs_->Notice(ApplicationTitle(),
                     SysText(u8"ゲームパッドの設定を保存できませんでした：") + Utf8ToCp932(host),
                     "");
    return false;
}

}  // namespace suzuri
