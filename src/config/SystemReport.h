// The system information report of the settings dialogs (their information page and its copy to
// the clipboard), and the answer rule of the scripts' "info" query. Both ask the platform's
// system-information module by query key; a missing module or answer shows as "N/A".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/SystemData.h"

namespace suzuri {

class SystemInfo;

// What the report names that the settings record does not hold (CP932).
struct TSystemReportContext {
    std::string date;         // the current time as shown ("2026/12/13 20:15:00")
    std::string title;        // the application title
    std::string programPath;  // the program file
};

// The answer to a query key; null `info` or no answer: nullopt. Keys whose lower-cased text holds
// "mem,avail", "mem,total", "drive,avail" or "drive,total" answer byte counts, given here in
// megabytes (divided by 1024 twice; an answer that is not a number stays as it is).
std::optional<std::string> SystemInfoAnswer(SystemInfo* info, std::string_view key);

// The report's lines joined with CR LF (CP932): application, settings, OS, graphics and sound
// libraries, CPU, memory, display, sound device, drives, and the fonts the eight font slots use.
std::string BuildSystemReport(const TSystemData& settings, SystemInfo* info,
                              const TSystemReportContext& context);

// "yyyy/mm/dd hh:nn:ss" of the local time now.
std::string ReportDateNow();

}  // namespace suzuri
