#include "base/ErrorLog.h"

#include <cstdio>

#include "base/HostPath.h"

namespace suzuri {

namespace {
struct ErrorLogState {
    std::vector<std::string> lines;
    bool errorFlag = false;
};
ErrorLogState& State() {
    static ErrorLogState state;
    return state;
}
}  // namespace

void WriteErrorLog(const std::string& line) {
    ErrorLogState& s = State();
    s.lines.push_back(line);
    std::string path = HostPathFor("ERRORLOG.txt");
    if (std::FILE* f = std::fopen(path.c_str(), s.lines.size() == 1 ? "wb" : "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fwrite("\r\n", 1, 2, f);
        std::fclose(f);
    }
}

void ReportError(const std::string& message) {
    State().errorFlag = true;
    WriteErrorLog("[ERROR]:" + message);
}

const std::vector<std::string>& ErrorLogLines() { return State().lines; }
void ClearErrorLog() { State().lines.clear(); }
bool ScriptErrorFlag() { return State().errorFlag; }
void ClearScriptErrorFlag() { State().errorFlag = false; }

}  // namespace suzuri
