/*
 * Builds the system report text from the settings record, the system-information module's answers
 * and the applied font slots. A file-local TReport asks the module by key and collects CR LF-ended
 * lines into one string, showing "N/A" for any answer the module lacks. SystemInfoAnswer is the
 * shared rule that turns byte-count answers into megabytes; TReport::AskMegabytes uses it, and it
 * is also exported. BuildSystemReport writes its sections in a fixed order, then one pair of lines
 * per drive letter the module lists and one line per font slot read from FontSetups().
 * ReportDateNow formats the local time for the context's date field.
 */
#include "config/SystemReport.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <vector>

#include "base/Sjis.h"
#include "base/TextConv.h"
#include "config/FontSetup.h"
#include "platform/FontEnum.h"
#include "platform/SystemInfo.h"

namespace suzuri {

namespace {

// Shown for any answer the module does not give and for a font face whose file is not found.
constexpr std::string_view kNotAvailable = "N/A";

// Matches by substring on the lower-cased key, so "MEM,AvailMemory" qualifies through "mem,avail"
// and "DRIVE,Total,C" through "drive,total".
bool IsMegabyteKey(std::string_view key) {
    const std::string lower = LowerAscii(key);
    for (std::string_view part : {"mem,avail", "mem,total", "drive,avail", "drive,total"}) {
        if (lower.find(part) != std::string::npos) return true;
    }
    return false;
}

// One instance per report: Line appends to out_, and Text moves the buffer out, so Text is the
// last call.
class TReport {
  public:
    TReport(SystemInfo* info) : info_(info) {}

    // The module's answer as it is.
    std::string Ask(std::string_view key) const {
        // Skips SystemInfoAnswer, so a key such as "MEM,AvailPage", which the megabyte rule would
        // match by substring, is shown exactly as the module answers.
        auto answer = info_ ? info_->Get(key) : std::nullopt;
        return answer ? *answer : std::string(kNotAvailable);
    }
    // A byte count in megabytes.
    std::string AskMegabytes(std::string_view key) const {
        // An answer of "2147483648" for MEM,TotalMemory becomes "2048"; an answer that is not a
        // plain number passes through unchanged.
        auto answer = SystemInfoAnswer(info_, key);
        return answer ? *answer : std::string(kNotAvailable);
    }
    void Line(std::string_view text) {
        out_ += text;
        out_ += "\r\n";
    }
    // A line of a label (CP932 or ASCII) and values, the values' texts taken as they are.
    void Line(std::string_view label, const std::vector<std::string>& parts) {
        // Parts are joined with no separator, so each caller supplies its own spaces and brackets.
        std::string text(label);
        for (const std::string& p : parts) text += p;
        Line(text);
    }
    std::string Text() {
        // No line break after the last line.
        if (out_.size() >= 2) out_.resize(out_.size() - 2);
        // Leaves out_ moved-from, so a second call does not return the report again.
        return std::move(out_);
    }

  private:
    SystemInfo* info_;
    std::string out_;
};

// Settings fields are int32; they widen here and print as plain decimal.
std::string Num(int64_t value) {
    return std::to_string(value);
}

}  // namespace

std::optional<std::string> SystemInfoAnswer(SystemInfo* info, std::string_view key) {
    if (!info) return std::nullopt;
    auto answer = info->Get(key);
    // Absent answers and keys outside the megabyte rule go back unchanged.
    if (!answer || !IsMegabyteKey(key)) return answer;
    int64_t bytes = 0;
    const char* end = answer->data() + answer->size();
    // from_chars must consume the whole answer, so a leading space, a plus sign or a trailing unit
    // makes the parse fail and the original text is returned.
    const auto [ptr, ec] = std::from_chars(answer->data(), end, bytes);
    if (ec != std::errc() || ptr != end) return answer;
    // Integer division truncates: 1572864 bytes gives "1", and 1048575 gives "0".
    return std::to_string(bytes / 1024 / 1024);
}

std::string BuildSystemReport(const TSystemData& s, SystemInfo* info,
                              const TSystemReportContext& context) {
    // With a null info every Ask and AskMegabytes yields "N/A", yet the report still has all its
    // sections.
    TReport r(info);
    r.Line(SysText(u8"■APPLICATION"));
    r.Line("Date   :", {context.date});
    r.Line("Name   :", {context.title});
    r.Line("Path   :", {context.programPath});
    r.Line("Version:", {r.Ask("File,FileVersion," + context.programPath)});
    r.Line("Type   :Relese");

    r.Line(SysText(u8"■CONFIG"));
    r.Line("Screen :", {Num(s.fullScreen)});
    r.Line("Color  :", {Num(s.colorMode)});
    r.Line("FPSLim :", {Num(s.fpsLimit)});
    r.Line("IL     :", {Num(s.interlace)});
    r.Line("SndLen :", {Num(s.streamLength)});
    r.Line("GamePad:", {Num(s.useGamePad)});
    r.Line("Movie  :", {Num(s.movieDecoder)});
    r.Line("CRC    :", {Num(s.crcCheck)});
    r.Line("Cache  :", {Num(s.cacheSize)});

    r.Line(SysText(u8"■OS"));
    r.Line("Name   :", {r.Ask("OS,Name")});
    r.Line("Version:Build ", {r.Ask("OS,Build"), " (", r.Ask("OS,CSDVersion"), ")"});

    r.Line(SysText(u8"■DirectX"));
    r.Line("Version:", {r.Ask("DirectX,Version"), SysText(u8" 以上")});
    r.Line("ddraw  :", {r.Ask("File,FileVersion,ddraw.dll")});
    r.Line("dsound :", {r.Ask("File,FileVersion,dsound.dll")});
    r.Line("dinput :", {r.Ask("File,FileVersion,dinput.dll")});
    r.Line("d3d8   :", {r.Ask("File,FileVersion,d3d8.dll")});
    r.Line("d3d9   :", {r.Ask("File,FileVersion,d3d9.dll")});

    r.Line(SysText(u8"■CPU"));
    r.Line("Name   :", {r.Ask("CPU,Name"), " (famiry", r.Ask("CPU,Famiry"), "/model",
                        r.Ask("CPU,Model"), "/stepping", r.Ask("CPU,Stepping"), ")"});
    r.Line("Vender :", {r.Ask("CPU,vender")});
    r.Line("Clock  :", {r.Ask("CPU,clock"), "MHz"});
    r.Line("L1Cache:", {r.Ask("CPU,L1Cache"), "KB"});
    r.Line("L2Cache:", {r.Ask("CPU,L2Cache"), "KB"});
    r.Line("MMX    :", {r.Ask("CPU,MMX")});
    r.Line("SSE    :", {r.Ask("CPU,SSE")});
    r.Line("SSE2   :", {r.Ask("CPU,SSE2")});
    r.Line("3DNow  :", {r.Ask("CPU,3DNow")});
    r.Line("HTT    :", {r.Ask("CPU,HTT")});
    r.Line("x8664  :", {r.Ask("CPU,X8664")});

    r.Line(SysText(u8"■MEMORY"));
    r.Line("Memory :",
           {r.AskMegabytes("MEM,AvailMemory"), "/", r.AskMegabytes("MEM,TotalMemory"), "MB"});
    r.Line("Page   :", {r.Ask("MEM,AvailPage"), "/", r.Ask("MEM,TotalPage")});

    r.Line(SysText(u8"■DISPLAY/VGA"));
    r.Line("Name   :", {r.Ask("DISPLAY,Name,0")});
    r.Line("State  :", {r.Ask("DISPLAY,Width"), "x", r.Ask("DISPLAY,Height"), " ",
                        r.Ask("DISPLAY,Color"), "bit ", r.Ask("DISPLAY,Refresh"), "Hz"});

    r.Line(SysText(u8"■SOUND"));
    r.Line("Name   :", {r.Ask("SOUND,Name,0")});

    r.Line(SysText(u8"■DRIVE"));
    // A null module or no "DRIVE,drives" answer leaves the DRIVE section with only its heading.
    if (auto drives = info ? info->Get("DRIVE,drives") : std::nullopt) {
        for (char letter : *drives) {
            // Only ASCII letters count as drives; separators such as commas, colons or backslashes
            // in the answer are skipped.
            if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) continue;
            const std::string d(1, letter);
            r.Line(d + ":\\    :", {r.Ask("DRIVE,Name," + d), " [", r.Ask("DRIVE,Type," + d), "]"});
            r.Line("       :",
                   {r.AskMegabytes("DRIVE,Avail," + d), "/", r.AskMegabytes("DRIVE,Total," + d),
                    "MB ", r.Ask("DRIVE,FileSystem," + d)});
        }
    }

    // The faces the eight text styles use: the name asked for, and the bitmap font or installed
    // face file that serves it.
    r.Line(SysText(u8"■FONT"));
    // One line per slot 0…7, in slot order.
    const auto& setups = FontSetups();
    for (int i = 0; i < kFontCount; ++i) {
        const TFontSetup& f = setups[static_cast<size_t>(i)];
        // A slot with no applied setup reports the name the settings record asks for; an applied
        // slot reports the name it actually used.
        const std::string& name =
            f.source == TFontSetup::Source::None ? s.fontName[static_cast<size_t>(i)] : f.name;
        std::string where;
        // A bitmap slot names its bitmap file directly; any other slot is looked up by face name,
        // converted from CP932 to UTF-8 for the platform search and back for the report.
        if (f.source == TFontSetup::Source::Bitmap) {
            where = f.bitmapFile;
        } else {
            const std::string file = FindFontFile(Cp932ToUtf8(name));
            where = file.empty() ? std::string(kNotAvailable) : Utf8ToCp932(file);
        }
        // An empty name prints "-", giving a line such as "Font3  :- [...]".
        r.Line("Font" + Num(i) + "  :", {name.empty() ? std::string("-") : name, " [", where, "]"});
    }
    return r.Text();
}

std::string ReportDateNow() {
    // localtime_r is the POSIX reentrant form and fills local in place.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1; the 96-byte buffer holds
    // any six int fields in this format.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace suzuri
