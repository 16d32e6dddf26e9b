// Opening a document or a web address the way the desktop does (its opener, `xdg-open`), for the
// scripts' "exct". A game never starts a program through here: the target must be an http(s)
// address or an existing document that is not a program or a script (no execute permission, no
// program header such as ELF, "#!" or "MZ", no program or launcher extension). The caller decides
// which folders a document may come from; this layer refuses programs whoever asks.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace suzuri {

class DesktopOpener {
  public:
    virtual ~DesktopOpener() = default;
    // Opens `target` (UTF-8: an absolute host path or an http(s) address). `parameters` (UTF-8)
    // is what the game asked to hand over; see the backend for whether it reaches the document.
    // False with `error` (UTF-8) when the target is refused or the opener could not be started.
    bool Open(const std::string& target, const std::string& parameters, std::string& error);

  protected:
    // Called with a target that passed the checks.
    virtual bool Launch(const std::string& target, const std::string& parameters,
                        std::string& error) = 0;
};

// Whether a target may be opened (see above); `error` says why not.
bool IsWebAddress(const std::string& target);
bool OpenTargetAllowed(const std::string& target, std::string& error);

// The desktop's opener: `xdg-open TARGET` started with posix_spawn (no shell, the target one
// argument). xdg-open takes one argument only, so parameters are not handed over.
std::unique_ptr<DesktopOpener> CreateXdgOpener();

// Starts nothing: writes "[open] TARGET" (and " PARAMETERS" when given) to `echo` and keeps the
// requests (headless runs and tests).
class RecordingOpener : public DesktopOpener {
  public:
    struct Request {
        std::string target;
        std::string parameters;
    };
    explicit RecordingOpener(std::ostream& echo) : echo_(echo) {}
    const std::vector<Request>& Requests() const { return requests_; }

  protected:
    bool Launch(const std::string& target, const std::string& parameters,
                std::string& error) override;

  private:
    std::ostream& echo_;
    std::vector<Request> requests_;
};

}  // namespace suzuri
