/*
 * Decides whether a target may be handed to the desktop and then launches it: Open asks
 * OpenTargetAllowed first and calls the backend's Launch only after it agrees. Web addresses pass.
 * Other schemes, relative paths, missing or non-regular files, and anything that looks like a
 * program by mode bits, extension or header are refused with a reason in error. RecordingOpener
 * echoes and stores requests instead of launching. XdgOpener spawns xdg-open and reaps its
 * finished children on each launch and on destruction.
 */
#include "platform/DesktopOpener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "base/Sjis.h"

// Declared for posix_spawnp, which passes the game's environment on to xdg-open.
extern char** environ;

namespace suzuri {

namespace {

// Extensions of programs, scripts and launchers a desktop opener would run rather than show.
constexpr std::array<std::string_view, 27> kProgramExtensions = {
    ".desktop", ".exe",  ".com", ".bat", ".cmd", ".msi",  ".scr", ".lnk", ".pif",
    ".sh",      ".bash", ".zsh", ".csh", ".ksh", ".fish", ".py",  ".pyw", ".pl",
    ".rb",      ".php",  ".js",  ".vbs", ".ps1", ".jar",  ".run", ".bin", ".appimage"};

bool HasProgramExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name, so "/a.b/readme" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    // Lower-cased so that ".EXE" matches; the extension keeps its dot, as the table's entries do.
    const std::string ext = LowerAscii(std::string_view(path).substr(dot));
    return std::find(kProgramExtensions.begin(), kProgramExtensions.end(), ext) !=
           kProgramExtensions.end();
}

// A file that starts like a program: ELF, a "#!" script, a DOS/Windows executable.
bool HasProgramHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, sizeof head);
    const std::streamsize n = in.gcount();
    if (n >= 4 && std::memcmp(head,
                              "\x7F"
                              "ELF",
                              4) == 0)
        return true;
    if (n >= 2 && (std::memcmp(head, "#!", 2) == 0 || std::memcmp(head, "MZ", 2) == 0)) {
        return true;
    }
    return false;
}

}  // namespace

bool IsWebAddress(const std::string& target) {
    const std::string lower = LowerAscii(target);
    size_t rest = 0;
    if (lower.starts_with("http://")) {
        rest = 7;
    } else if (lower.starts_with("https://")) {
        rest = 8;
    } else {
        return false;
    }
    if (target.size() <= rest) return false;
    // No blanks or control characters: the address stays one plain argument.
    return std::none_of(target.begin(), target.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes up to space, and DEL, are refused; bytes above 0x7F, as in CP932 or UTF-8 text,
        // pass.
        return u <= 0x20 || u == 0x7F;
    });
}

bool OpenTargetAllowed(const std::string& target, std::string& error) {
    if (IsWebAddress(target)) return true;
    const std::string lower = LowerAscii(target);
    // Any other scheme is refused before the path checks, including file: and mailto: without
    // slashes.
    if (lower.find("://") != std::string::npos || lower.starts_with("file:") ||
        lower.starts_with("mailto:")) {
        error = "only http and https addresses are opened: " + target;
        return false;
    }
    if (target.empty() || target[0] != '/') {
        error = "not a document path: " + target;
        return false;
    }
    struct stat st {};
    // stat follows symbolic links, so a link is judged by the file it points to.
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "no such document: " + target;
        return false;
    }
    // Any execute bit, whether for owner, group or others, is enough to refuse the file.
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 || HasProgramExtension(target) ||
        HasProgramHeader(target)) {
        error = "a program or script is never started: " + target;
        return false;
    }
    return true;
}

bool DesktopOpener::Open(const std::string& target, const std::string& parameters,
                         std::string& error) {
    if (!OpenTargetAllowed(target, error)) return false;
    return Launch(target, parameters, error);
}

bool RecordingOpener::Launch(const std::string& target, const std::string& parameters,
                             std::string& /*error*/) {
    echo_ << "[open] " << target;
    if (!parameters.empty()) echo_ << " " << parameters;
    echo_ << "\n";
    requests_.push_back({target, parameters});
    return true;
}

namespace {

class XdgOpener : public DesktopOpener {
  public:
    // Collects finished children once more before the object goes; children still running are not
    // waited for.
    ~XdgOpener() override { Reap(); }

  protected:
    bool Launch(const std::string& target, const std::string& /*parameters*/,
                std::string& error) override {
        // Openers finished since earlier launches are collected first, so the child list does not
        // grow with every call.
        Reap();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The opener reads nothing from the game's standard input.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::string program = "xdg-open";
        std::string argument = target;
        // argv needs mutable char*, hence the local copies; the parameters are never passed to
        // xdg-open.
        char* argv[] = {program.data(), argument.data(), nullptr};
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawnp returns the error number itself rather than setting errno.
        if (rc != 0) {
            error = std::string("xdg-open could not be started: ") + std::strerror(rc);
            return false;
        }
        children_.push_back(pid);
        return true;
    }

  private:
    // Collects openers that have finished (they hand the document over and end quickly).
    void Reap() {
        std::erase_if(children_, [](pid_t pid) {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            // ECHILD means the child can no longer be waited for, so it is dropped too; a running
            // child makes waitpid return 0 and stays.
            return r == pid || (r < 0 && errno == ECHILD);
        });
    }
    std::vector<pid_t> children_;
};

}  // namespace

std::unique_ptr<DesktopOpener> CreateXdgOpener() {
    return std::make_unique<XdgOpener>();
}

}  // namespace suzuri
