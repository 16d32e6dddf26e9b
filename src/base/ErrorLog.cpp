#include "base/ErrorLog.h"

#include <cstdio>
#include <mutex>

#include "base/HostPath.h"

namespace suzuri {

namespace {
struct ErrorLogState {
    std::mutex mutex;  // a device thread may report while the main thread writes
    std::vector<std::string> lines;
    std::string path;  // empty: ERRORLOG.txt in the game folder
};
ErrorLogState& State() {
    static ErrorLogState state;
    return state;
}
}  // namespace

void WriteErrorLog(const std::string& line) {
    ErrorLogState& s = State();
    std::lock_guard lock(s.mutex);
    s.lines.push_back(line);
    // The first line of the run (or after the display cleared the list) replaces last run's file.
    std::string path = s.path.empty() ? HostPathFor("ERRORLOG.txt") : s.path;
    if (std::FILE* f = std::fopen(path.c_str(), s.lines.size() == 1 ? "wb" : "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fwrite("\r\n", 1, 2, f);
        std::fclose(f);
    }
}

void SetErrorLogPath(const std::string& hostPath) {
    ErrorLogState& s = State();
    std::lock_guard lock(s.mutex);
    s.path = hostPath;
}

void ReportError(const std::string& message) {
    error_detail::scriptErrorFlag = true;
    WriteErrorLog("[ERROR]:" + message);
}

const std::vector<std::string>& ErrorLogLines() {
    return State().lines;
}

void ClearErrorLog() {
    ErrorLogState& s = State();
    std::lock_guard lock(s.mutex);
    s.lines.clear();
}

}  // namespace suzuri
