// The modal system dialogs of start-up and the frame loop: a one-button notice, a two-button
// question and the three-button close dialog. Captions and texts are CP932 with their placeholders
// already replaced by the caller; the rules for empty texts and default button words live here, so
// every backend behaves the same.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Form.h"

namespace suzuri {

// Answers of the close dialog.
constexpr int kExitDialogExit = 1;
constexpr int kExitDialogReturnToTitle = 0;
constexpr int kExitDialogCancel = -1;

// One dialog as a backend shows it.
struct DialogButton {
    std::string text;  // CP932
    std::string word;  // the scripted-answer word that picks it: ok, yes, no, exit, cancel, title
    int result;
};
struct DialogRequest {
    std::string caption;  // CP932
    std::string text;     // CP932
    std::vector<DialogButton> buttons;
    size_t defaultButton = 0;  // focused at first; also the answer when none can be had
    int closedResult = 0;      // the result when the window's close box dismisses the dialog
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Shows nothing when the text is empty. An empty button text becomes "OK".
    void Notice(std::string_view caption, std::string_view text, std::string_view button);

    // 1 for yes, 0 for no or the close box; 1 at once, showing nothing, when the text is empty.
    // Empty button texts become "Yes" and "No"; the yes button has the focus.
    int Question(std::string_view caption, std::string_view text, std::string_view yes,
                 std::string_view no);

    // kExitDialogExit, kExitDialogReturnToTitle or kExitDialogCancel (also for the close box);
    // kExitDialogExit at once when the text is empty. Empty button texts become "Yes" (exit),
    // "Cancel" and "No" (return to title); the cancel button has the focus.
    int ExitDialog(std::string_view caption, std::string_view text, std::string_view exitText,
                   std::string_view cancelText, std::string_view titleText);

    // The backend's one primitive: show the dialog modally and return the chosen button's result,
    // or the request's closedResult.
    virtual int Show(const DialogRequest& request) = 0;

    // Shows a form modally until one of its closing buttons (or the close box) closes it; the
    // logic hears every change as it happens. A backend that cannot draw forms closes it at once
    // with its `fallbackButton`, unchanged.
    virtual FormOutcome ShowForm(Form& form, FormLogic& logic);

    // Asked while a form is open: once it says the program is to end (a termination signal), the
    // form closes as its close box would, so the program's own end can follow.
    void SetStopRequest(std::function<bool()> stop) { stop_ = std::move(stop); }
    bool StopRequested() const { return stop_ && stop_(); }

  private:
    std::function<bool()> stop_;
};

}  // namespace suzuri
