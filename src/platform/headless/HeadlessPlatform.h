// The headless backend: no window and no window system, a virtual clock, dialogs answered from a
// list of words and echoed as text. Used by the tests and by game makers' unattended runs.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Platform.h"

namespace suzuri {

class Clock;

class HeadlessDialogs : public Dialogs {
  public:
    // `echo` receives every dialog shown, as UTF-8 text. `clock`, when given, moves on by
    // kFormAnswerMs for every answer a form takes (the game's sound goes on meanwhile).
    HeadlessDialogs(std::vector<std::string> answers, std::ostream& echo, Clock* clock = nullptr)
        : answers_(std::move(answers)), echo_(echo), clock_(clock) {}

    // Reads an answers file: one answer a line, either a word (yes, no, ok, exit, cancel, title,
    // start, quit, load, close; any ASCII case) or a form field "id=value" (the id lower-cased,
    // the value as written, UTF-8); blank lines and lines starting with '#' are skipped. EError
    // naming the file and line for an unreadable file or an unknown word.
    static std::vector<std::string> ReadAnswersFile(const std::string& hostPath);

    int Show(const DialogRequest& request) override;
    // Takes the field lines in front of it one by one (each may change a control, press a button
    // or choose a page), then the word of one of its closing buttons, or "close" for its close
    // box. A word it has no button for is left for the dialogs after it: the form then closes
    // with its fallback button, as it does when the answers have run out.
    FormOutcome ShowForm(Form& form, FormLogic& logic) override;
    size_t AnswersLeft() const { return answers_.size() - next_; }

    // Called with every form just before it closes, as it looks then (the runner's dialog shots).
    void SetFormWatcher(std::function<void(const Form&)> watcher) {
        formWatcher_ = std::move(watcher);
    }

    static constexpr uint32_t kFormAnswerMs = 50;

  private:
    // Applies one "id=value" line; true when it pressed a button that closed the form.
    bool ApplyField(Form& form, FormLogic& logic, const std::string& line, FormOutcome& outcome);
    void EchoForm(const Form& form);

    std::vector<std::string> answers_;
    size_t next_ = 0;
    std::ostream& echo_;
    Clock* clock_;
    std::function<void(const Form&)> formWatcher_;
};

std::unique_ptr<Platform> CreateHeadlessPlatform(const PlatformOptions& options);

}  // namespace suzuri
