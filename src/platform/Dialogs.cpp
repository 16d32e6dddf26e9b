/*
 * Turns the three fixed system dialogs into DialogRequests for the backend's one Show primitive,
 * filling in default button words, the focused button and the close-box result. Each answer from
 * Show is then narrowed to the values the caller expects. The base ShowForm draws nothing.
 */
#include "platform/Dialogs.h"

namespace suzuri {

namespace {

// An empty text gets the fallback, so a button given as "" shows as e.g. "OK".
std::string OrDefault(std::string_view text, const char* fallback) {
    return text.empty() ? std::string(fallback) : std::string(text);
}

}  // namespace

void Dialogs::Notice(std::string_view caption, std::string_view text, std::string_view button) {
    if (text.empty()) return;
    DialogRequest request{
        std::string(caption), std::string(text), {{OrDefault(button, "OK"), "ok", 0}}, 0, 0};
    Show(request);
}

int Dialogs::Question(std::string_view caption, std::string_view text, std::string_view yes,
                      std::string_view no) {
    if (text.empty()) return 1;
    // defaultButton 0 is the yes button, and closedResult 0 makes the close box answer no.
    DialogRequest request{std::string(caption),
                          std::string(text),
                          {{OrDefault(yes, "Yes"), "yes", 1}, {OrDefault(no, "No"), "no", 0}},
                          0,
                          0};
    // Anything but an explicit yes counts as no.
    return Show(request) == 1 ? 1 : 0;
}

int Dialogs::ExitDialog(std::string_view caption, std::string_view text, std::string_view exitText,
                        std::string_view cancelText, std::string_view titleText) {
    if (text.empty()) return kExitDialogExit;
    // defaultButton 2 is the third entry, the cancel button; the close box also answers cancel.
    DialogRequest request{std::string(caption),
                          std::string(text),
                          {{OrDefault(exitText, "Yes"), "exit", kExitDialogExit},
                           {OrDefault(titleText, "No"), "title", kExitDialogReturnToTitle},
                           {OrDefault(cancelText, "Cancel"), "cancel", kExitDialogCancel}},
                          2,
                          kExitDialogCancel};
    int result = Show(request);
    // Any other answer, such as an unexpected 5 from a backend, becomes cancel.
    if (result != kExitDialogExit && result != kExitDialogReturnToTitle) return kExitDialogCancel;
    return result;
}

// Closes at once with the fallback button, leaving the form and the logic untouched.
FormOutcome Dialogs::ShowForm(Form& form, FormLogic& /*logic*/) {
    return {form.fallbackButton};
}

}  // namespace suzuri
