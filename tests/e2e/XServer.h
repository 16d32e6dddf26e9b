// A virtual X server for tests that need a real window: finding a program on PATH, a child
// process killed when it goes, a changed environment for it, and Xvfb on a display number it picks
// itself.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestUtil.h"

extern char** environ;

namespace suzuri::test {

inline std::optional<std::string> FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// The file's bytes as text; empty when it cannot be read.
inline std::string FileText(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    auto bytes = test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The process environment with some variables replaced (an empty value removes one).
class Environment {
  public:
    explicit Environment(const std::map<std::string, std::string>& changes) {
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            if (!changes.count(name)) entries_.push_back(entry);
        }
        for (const auto& [name, value] : changes) {
            if (!value.empty()) entries_.push_back(name + "=" + value);
        }
        for (std::string& e : entries_) pointers_.push_back(e.data());
        pointers_.push_back(nullptr);
    }
    char** Pointers() { return pointers_.data(); }

  private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

// A child process, killed (not asked: a windowed engine answers a polite signal with its close
// dialog) if it is still running when the object goes.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the program with its output in `log` ("" keeps the test's own); false on failure.
    // Descriptors without close-on-exec are inherited.
    bool Start(const std::vector<std::string>& args, Environment& env, const std::string& log) {
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!log.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.Pointers());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }

    void Signal(int sig) {
        if (pid_ > 0) ::kill(pid_, sig);
    }

    // The exit status once the process has ended within the time; nullopt if it has not.
    std::optional<int> WaitFor(std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
};

// A virtual X server on a display number it picks itself.
class VirtualScreen {
  public:
    // Empty when the server could not be started; `why` says what went wrong.
    std::string Start(const std::string& program, std::string& why) {
        int fds[2];
        if (::pipe(fds) != 0) {
            why = "no pipe";
            return {};
        }
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        Environment env({});
        bool started = server_.Start({program, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                     env, log_ / "xvfb.log");
        ::close(fds[1]);
        std::string number;
        if (started) {
            // The server writes its display number once it accepts clients.
            pollfd p{fds[0], POLLIN, 0};
            char c = 0;
            while (::poll(&p, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
                number += c;
            }
        }
        ::close(fds[0]);
        if (number.empty()) {
            why = "Xvfb did not start: " + FileText(log_ / "xvfb.log");
            return {};
        }
        return ":" + number;
    }

  private:
    TempDir log_;
    Child server_;
};

}  // namespace suzuri::test
