// Error reporting of the display, sound and input components. Each component has a debug option
// set; a failing platform call is reported as its message followed by "(Error Code(%x))", and the
// options decide whether the report goes to the component's debug log, raises the component's
// error kind, or ends the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Error.h"

namespace suzuri {

// Display component options.
using TDDOptions = unsigned;
inline constexpr TDDOptions ddoHaltOnError = 1u << 0;
inline constexpr TDDOptions ddoDebugMessage = 1u << 1;
inline constexpr TDDOptions ddoDetailedLog = 1u << 2;  // the display writes extra detail lines

// Sound component options.
using TDSOptions = unsigned;
inline constexpr TDSOptions dsoHaltOnError = 1u << 0;
inline constexpr TDSOptions dsoDebugMessage = 1u << 1;
inline constexpr TDSOptions dsoExceptOnError = 1u << 2;

// Input component options.
using TDIOptions = unsigned;
inline constexpr TDIOptions dioHaltOnError = 1u << 0;
inline constexpr TDIOptions dioDebugMessage = 1u << 1;
inline constexpr TDIOptions dioExceptOnError = 1u << 2;

// What the engine configures the three components with.
inline constexpr TDDOptions kEngineDDOptions = ddoHaltOnError;
inline constexpr TDSOptions kEngineDSOptions = dsoHaltOnError;
inline constexpr TDIOptions kEngineDIOptions = dioHaltOnError;

// The error kinds raised by the sound and input components.
class EDDSD : public EError {
  public:
    using EError::EError;
};
class EDDID : public EError {
  public:
    using EError::EError;
};

enum class TDeviceComponent { Display, Sound, Input };

// The component's log file in the program's folder: "dddd.debug", "ddsd.debug", "ddid.debug".
const char* DeviceLogFileName(TDeviceComponent component);

// Writes "debug#%.5d ... %s" (a running number from 1, the text) to the component's log. The first
// line of the run replaces the previous run's file. File errors are ignored. Thread-safe.
void WriteDeviceDebugLog(TDeviceComponent component, std::string_view text);

// The report text of a failing call: message + "(Error Code(%x))".
std::string DeviceErrorText(std::string_view message, uint32_t code);

// Report a failing platform call. Each returns normally unless the options say otherwise: the
// sound and input reports raise EDDSD / EDDID with exceptOnError, and halt on error ends the
// program at once (after logging the text to standard error).
void ReportDisplayError(TDDOptions options, std::string_view message, uint32_t code);
void ReportSoundError(TDSOptions options, std::string_view message, uint32_t code);
void ReportInputError(TDIOptions options, std::string_view message, uint32_t code);

// Starts the debug logs afresh, as at the start of a run: numbering restarts at 1 and the next line
// of each log replaces its file.
void RestartDeviceLogs();

}  // namespace suzuri
