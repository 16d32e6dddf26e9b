/*
 * Routes the engine's notices, questions, exit dialog and fatal stop to one registered Dialogs
 * object, expanding placeholders in every text first. Until SetSystemDialogs supplies that object,
 * each call falls back: a notice prints its text to standard error, a question answers yes (1) and
 * the exit dialog answers kExitDialogExit.
 */
#include "app/SystemDialogs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/TextConv.h"
#include "config/MessageTable.h"

namespace suzuri {

namespace {

Dialogs* gDialogs = nullptr;

// An empty caption is replaced by a fixed placeholder text before expansion, so every dialog is
// given a caption.
std::string Caption(std::string_view caption) {
    return ExpandPlaceholders(caption.empty() ? std::string_view("%%%app") : caption);
}

}  // namespace

void SetSystemDialogs(Dialogs* dialogs) {
    gDialogs = dialogs;
}

void ShowNotice(std::string_view caption, std::string_view text, std::string_view button) {
    if (!gDialogs) {
        // Only the text is printed, converted to UTF-8 for the terminal; the caption and button
        // are dropped, and an empty text prints nothing.
        if (!text.empty())
            std::fprintf(stderr, "%s\n", Cp932ToUtf8(ExpandPlaceholders(text)).c_str());
        return;
    }
    gDialogs->Notice(Caption(caption), ExpandPlaceholders(text), ExpandPlaceholders(button));
}

int AskQuestion(std::string_view caption, std::string_view text, std::string_view yes,
                std::string_view no) {
    if (!gDialogs) return 1;
    return gDialogs->Question(Caption(caption), ExpandPlaceholders(text), ExpandPlaceholders(yes),
                              ExpandPlaceholders(no));
}

void ShowNoticeByKey(std::string_view textKey, std::string_view buttonKey) {
    ShowNotice({}, MessageText(textKey), MessageText(buttonKey));
}

int AskQuestionByKeys(std::string_view textKey, std::string_view yesKey, std::string_view noKey) {
    return AskQuestion({}, MessageText(textKey), MessageText(yesKey), MessageText(noKey));
}

int TExitDialog::Execute(std::string_view caption, std::string_view text, std::string_view exitText,
                         std::string_view cancelText, std::string_view titleText) {
    if (!gDialogs) return kExitDialogExit;
    return gDialogs->ExitDialog(Caption(caption), ExpandPlaceholders(text),
                                ExpandPlaceholders(exitText), ExpandPlaceholders(cancelText),
                                ExpandPlaceholders(titleText));
}

void FatalStop(std::string_view key) {
    FatalStopWithText(MessageText(key), MessageText("OK"));
}

void FatalStopWithText(std::string_view text, std::string_view button) {
    ShowNotice({}, text, button);
    // std::_Exit does not flush stdio buffers, so every open output stream is flushed here first,
    // or the notice just written to standard error could be lost.
    std::fflush(nullptr);
    // At once: no destructor or shutdown step may write the player's files after a fatal stop.
    std::_Exit(kFatalStopExitStatus);
}

}  // namespace suzuri
