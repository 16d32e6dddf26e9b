// The engine's own modal dialogs as the game system uses them: texts come from the message table
// or the caller, placeholders are filled in here, and an empty caption means the application title.
// Also the fatal stop, which shows one message and ends the process.
#pragma once

#include <string_view>

#include "platform/Dialogs.h"

namespace suzuri {

// The dialogs every caller below talks to (the platform's); null before the platform exists, when
// texts go to standard error instead.
void SetSystemDialogs(Dialogs* dialogs);

void ShowNotice(std::string_view caption, std::string_view text, std::string_view button);
// 1 for yes, 0 for no.
int AskQuestion(std::string_view caption, std::string_view text, std::string_view yes,
                std::string_view no);
// The same two dialogs with every text taken from the message table by key.
void ShowNoticeByKey(std::string_view textKey, std::string_view buttonKey = "OK");
int AskQuestionByKeys(std::string_view textKey, std::string_view yesKey, std::string_view noKey);

// The close dialog: kExitDialogExit, kExitDialogReturnToTitle or kExitDialogCancel.
class TExitDialog {
  public:
    static int Execute(std::string_view caption, std::string_view text, std::string_view exitText,
                       std::string_view cancelText, std::string_view titleText);
};

// Ends the process after showing the message of `key` with the button of key "OK" (nothing is
// shown when the key is absent). No shutdown step runs: the player's files stay as they are.
[[noreturn]] void FatalStop(std::string_view key);
// The same with a text of the engine itself.
[[noreturn]] void FatalStopWithText(std::string_view text, std::string_view button);

inline constexpr int kFatalStopExitStatus = 1;

}  // namespace suzuri
