// The headless backend: no window and no window system, a virtual clock, dialogs answered from a
// list of words and echoed as text. Used by the tests and by game makers' unattended runs.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "platform/Platform.h"

namespace suzuri {

class HeadlessDialogs : public Dialogs {
  public:
    // `echo` receives every dialog shown, as UTF-8 text.
    HeadlessDialogs(std::vector<std::string> answers, std::ostream& echo)
        : answers_(std::move(answers)), echo_(echo) {}

    // Reads an answers file: one word a line (yes, no, ok, exit, cancel, title; any ASCII case);
    // blank lines and lines starting with '#' are skipped. EError naming the file and line for an
    // unreadable file or an unknown word.
    static std::vector<std::string> ReadAnswersFile(const std::string& hostPath);

    int Show(const DialogRequest& request) override;
    size_t AnswersLeft() const { return answers_.size() - next_; }

  private:
    std::vector<std::string> answers_;
    size_t next_ = 0;
    std::ostream& echo_;
};

std::unique_ptr<Platform> CreateHeadlessPlatform(const PlatformOptions& options);

}  // namespace suzuri
