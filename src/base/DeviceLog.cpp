/*
 * Turns a failing device call into a report text and, depending on the component's option bits,
 * logs it, throws that component's exception kind or ends the process. Each of the three
 * components keeps its own mutex and line counter. Each log file therefore numbers its lines from
 * 1 and truncates on the first line of a run. RestartDeviceLogs zeroes the counters so that the
 * next line starts each file over.
 */
#include "base/DeviceLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/HostPath.h"
#include "base/TextConv.h"

namespace suzuri {

namespace {

struct LogState {
    std::mutex mutex;
    int counter = 0;  // lines written this run
};

// Indexes a fixed array of three states by the enum's value, one per component; the static array
// is created on first use.
LogState& State(TDeviceComponent component) {
    static LogState states[3];
    return states[static_cast<int>(component)];
}

[[noreturn]] void Halt(std::string_view text) {
    std::string utf8 = Cp932ToUtf8(text);
    std::fprintf(stderr, "%s\n", utf8.c_str());
    std::fflush(stderr);
    // Exits with a failure status without running destructors or atexit handlers, after the text
    // has been flushed.
    std::_Exit(EXIT_FAILURE);
}

// Logging comes first so that the report survives whatever the other options do.
template <class Raise>
void Report(TDeviceComponent component, bool debugMessage, bool except, bool halt,
            std::string_view message, uint32_t code) {
    std::string text = DeviceErrorText(message, code);
    if (debugMessage) WriteDeviceDebugLog(component, text);
    // The steps run in this order, so when both options are set the exception is thrown and the
    // halt never runs.
    if (except) throw Raise(text);
    if (halt) Halt(text);
}

}  // namespace

const char* DeviceLogFileName(TDeviceComponent component) {
    switch (component) {
        case TDeviceComponent::Display:
            return "dddd.debug";
        case TDeviceComponent::Sound:
            return "ddsd.debug";
        case TDeviceComponent::Input:
            return "ddid.debug";
    }
    // Reached only for a value outside the three enumerators; such a value shares the display log.
    return "dddd.debug";
}

void WriteDeviceDebugLog(TDeviceComponent component, std::string_view text) {
    LogState& s = State(component);
    std::lock_guard lock(s.mutex);
    ++s.counter;
    char number[32];
    std::snprintf(number, sizeof number, "debug#%.5d ... ", s.counter);
    std::string path = HostPathFor(DeviceLogFileName(component));
    // The counter advances even when the file cannot be opened, so only the first attempt of a run
    // truncates the file.
    if (std::FILE* f = std::fopen(path.c_str(), s.counter == 1 ? "wb" : "ab")) {
        std::fputs(number, f);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fwrite("\r\n", 1, 2, f);
        std::fclose(f);
    }
}

std::string DeviceErrorText(std::string_view message, uint32_t code) {
    char suffix[40];
    // The code is written in lower-case hex with no prefix: code 255 gives "(Error Code(ff))",
    // appended straight after the message.
    std::snprintf(suffix, sizeof suffix, "(Error Code(%x))", static_cast<unsigned>(code));
    return std::string(message) + suffix;
}

void ReportDisplayError(TDDOptions options, std::string_view message, uint32_t code) {
    // The display component has no raise option: its third member asks for detailed logging.
    Report<EError>(TDeviceComponent::Display, options & ddoDebugMessage, false,
                   options & ddoHaltOnError, message, code);
}

void ReportSoundError(TDSOptions options, std::string_view message, uint32_t code) {
    Report<EDDSD>(TDeviceComponent::Sound, options & dsoDebugMessage, options & dsoExceptOnError,
                  options & dsoHaltOnError, message, code);
}

void ReportInputError(TDIOptions options, std::string_view message, uint32_t code) {
    Report<EDDID>(TDeviceComponent::Input, options & dioDebugMessage, options & dioExceptOnError,
                  options & dioHaltOnError, message, code);
}

void RestartDeviceLogs() {
    for (auto c : {TDeviceComponent::Display, TDeviceComponent::Sound, TDeviceComponent::Input}) {
        LogState& s = State(c);
        std::lock_guard lock(s.mutex);
        s.counter = 0;
    }
}

}  // namespace suzuri
