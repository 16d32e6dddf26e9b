// The error log: every error line of the run, kept in memory for the error display and written to
// ERRORLOG.txt in the game folder (the first line of a run replaces the previous run's file).
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace suzuri {

// Appends a line to the in-memory list and to ERRORLOG.txt. File errors are ignored.
void WriteErrorLog(const std::string& line);
// Where ERRORLOG.txt goes (a host path); empty: the game folder. A game whose folder cannot be
// written keeps its log with the player's other files.
void SetErrorLogPath(const std::string& hostPath);
// A script error: sets the error flag that the frame loop watches and writes "[ERROR]:" + message.
void ReportError(const std::string& message);

// The lines of this run, for the error display (read on the main thread).
const std::vector<std::string>& ErrorLogLines();
// Empties the in-memory list; the next line written truncates the file again.
void ClearErrorLog();
namespace error_detail {
// Read before and after every script command: kept where the check inlines.
inline std::atomic<bool> scriptErrorFlag{false};
}  // namespace error_detail
inline bool ScriptErrorFlag() {
    return error_detail::scriptErrorFlag.load();
}
inline void ClearScriptErrorFlag() {
    error_detail::scriptErrorFlag = false;
}

}  // namespace suzuri
