// System information answered by query key, for the settings dialogs' report and the scripts'
// "info" command. Keys are compared without regard to ASCII case ("CPU,Name", "MEM,TotalMemory",
// "DRIVE,Avail,C", ...; the full list is in SystemInfo.cpp). Memory and drive sizes are byte
// counts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace suzuri {

// Facts only a window system knows; the SDL backend fills them, headless leaves them unknown.
struct DisplayFacts {
    std::string displayName;  // UTF-8
    int width = 0, height = 0, bitsPerPixel = 0, refreshHz = 0;
    std::string soundDeviceName;  // UTF-8
};

class SystemInfo {
  public:
    virtual ~SystemInfo() = default;
    // The answer (CP932, at most kMaxAnswer bytes) or nullopt when there is none; callers show
    // "N/A" for nullopt.
    virtual std::optional<std::string> Get(std::string_view query) = 0;
    static constexpr size_t kMaxAnswer = 1023;  // answers fit a 1024-byte buffer with its NUL
};

struct SystemInfoSource {
    // The program's host path and version, answered for its own "File,FileVersion," query.
    std::string programPath;
    std::string programVersion;
    // Asked when a display or sound key is queried; nullptr or nullopt when there are none.
    std::function<std::optional<DisplayFacts>()> displayFacts;
};

// The built-in module reading /proc, /sys, uname and statvfs. Drives: the folder the engine runs
// in (the game) is drive "C"; there are no other letters.
std::unique_ptr<SystemInfo> CreateSystemInfo(SystemInfoSource source);

}  // namespace suzuri
