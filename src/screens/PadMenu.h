// The game pad settings window `TPadMenu` ("ゲームパッド設定"), opened from the start-up dialog's
// "ボタン設定": which pad button clicks the left, right and middle mouse buttons and turns the
// wheel, the pointer's speed and the stick's dead zone, kept in GameData\System\config_pad.txt
// (input/PadConfig.h). Confirming rewrites the file's keys and keeps its other lines.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "input/PadConfig.h"
#include "platform/Form.h"

namespace suzuri {

class Dialogs;

// What the window edits: for each of the five mouse actions the pad button that does it (1–16,
// 0 for none), and the two slider positions.
struct TPadMenuValues {
    std::array<int, 5> buttons{};  // left, right, middle, wheel up, wheel down
    int speedPosition = 4;         // 1–10: 100–1000 pixels per second
    int deadZonePosition = 1;      // 0–10: 0–100 %
};
// The button codes of the five actions, in the order above.
inline constexpr std::array<int, 5> kPadMenuCodes = {kPadMouseLeft, kPadMouseRight, kPadMouseMiddle,
                                                     kPadWheelUp, kPadWheelDown};

// The values a pad file shows: each action takes the first button whose value is its code.
TPadMenuValues PadMenuValues(const TPadConfig& config);
// The pad file's text with the values put in: every "Button%d" key 0, then each chosen button's
// key the action's code, "Speed" and "DeadZone" from the positions; other lines kept.
std::string PadMenuFileText(const TPadMenuValues& values, std::string_view existing);

class TPadMenu : public FormLogic {
  public:
    explicit TPadMenu(Dialogs* dialogs, std::string gamePath = kPadConfigFile);

    // Shows the window; true when the player confirmed and the file was written. Without
    // dialogs nothing is shown and nothing written.
    bool Execute();

    Form& GetForm() { return form_; }
    TPadMenuValues Values() const;
    void Changed(Form& form, FormControl& control) override;
    bool Pressed(Form& form, FormControl& button) override;

  private:
    void Show(const TPadMenuValues& values);

    Dialogs* dialogs_;
    std::string gamePath_;
    std::string existing_;  // the file's text when the window opened
    Form form_;
};

}  // namespace suzuri
