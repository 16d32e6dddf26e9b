/*
 * Builds two settings forms and answers their events: a start-up dialog shown before the game runs
 * and an in-game configuration dialog. Each is a Form made of pages of FormControls, handed to the
 * Dialogs service, which calls back Changed, Pressed, Tick and, for the in-game form, PageShown.
 * Shared tables map each control id to a TSystemData member and to a conversion between stored
 * values and list indexes or slider positions, so filling controls and storing them back follow
 * the same rules. The start-up dialog edits only its controls and writes SystemData when started;
 * the in-game dialog writes SystemData on every change, applies it live, and restores a snapshot
 * on cancel. Helpers also build a system report for copying and read voice panel lists from a game
 * file.
 */
#include "screens/SettingsDialogs.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "anim/AnimationBmp.h"
#include "base/Error.h"
#include "base/KeyValue.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "config/FontSetup.h"
#include "config/MessageTable.h"
#include "config/SettingsIndex.h"
#include "config/UserSettings.h"
#include "graphics/ARGB8888.h"
#include "graphics/CellDraw.h"
#include "graphics/PixelKernels.h"
#include "platform/Dialogs.h"
#include "platform/SystemInfo.h"
#include "screens/PadMenu.h"
#include "storage/GameFiles.h"
#include "storage/SaveFolder.h"
#include "text/FontSystem.h"

namespace suzuri {

namespace {

constexpr char kFontTableShowFile[] = "System\\Font\\fontdata.dat";
constexpr char kVoicePanelFile[] = "System\\Voice\\VoiceData.dat";
constexpr char kTcpLayoutFile[] = "system\\TCP\\Layout.dat";
constexpr char kStartupAnimation[] = "System\\Startup\\Startup.b";
constexpr char kVoiceImageFolder[] = "system\\voice\\";
constexpr int kMaxVoicePanels = 32;
constexpr int kPreviewSide = 320;
constexpr int kPreviewShown = 240;
constexpr int kVoiceImageWidth = 60;
constexpr int kVoiceImageHeight = 40;
constexpr int kFontPreviewWidth = 340;
constexpr int kFontPreviewHeight = 48;
constexpr int kFontPreviewGlyph = 32;
constexpr int kTimerMs = 50;
constexpr int32_t kCacheStep = 10485760;
constexpr int32_t kStreamStep = 65536;
constexpr char kFontSample[] = "０１あい亜永翳麒―「」";

// Returns the reference SysText gives for a UTF-8 literal; callers copy it into labels and item
// lists.
const std::string& T(const char8_t* utf8) {
    return SysText(utf8);
}

// Rounds the quotient to nearest, with halves away from zero as llround does: 1275 / 10 gives 128,
// where integer division would give 127.
int RoundDiv(int64_t numerator, int64_t denominator) {
    return static_cast<int>(std::llround(static_cast<double>(numerator) / denominator));
}

// Strips spaces, tabs and line breaks from both ends: "  a b \n" gives "a b", and text made only
// of blanks gives an empty string.
std::string TrimBlanks(std::string_view text) {
    const size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    const size_t e = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(b, e - b + 1));
}

// Whether a game file's "show" key says "enable".
bool ShowEnabled(const char* file) {
    // A file that does not resolve or load, or that throws EError while being read, counts as not
    // enabled. The key's value is trimmed and lowered first, so " Enable " matches.
    try {
        if (ResolveGamePath(file).empty()) return false;
        auto stream = LoadGameFile(file);
        if (!stream) return false;
        TSettingsIndex index(stream->Text());
        return LowerAscii(TrimBlanks(index.Get("show"))) == "enable";
    } catch (const EError&) {
        return false;
    }
}

// The reset buttons are shown only when this default settings file resolves.
bool DefaultSettingsExist() {
    return !ResolveGamePath(kDefaultSettingsFile).empty();
}

// A null service or an unanswered query reads as "N/A", so every report placeholder gets a value.
std::string Answer(SystemInfo* info, std::string_view query) {
    if (info) {
        if (auto a = info->Get(query)) return *a;
    }
    return "N/A";
}

// A byte count answer in megabytes, "N/A" without one.
std::string Megabytes(SystemInfo* info, std::string_view query) {
    if (info) {
        if (auto a = info->Get(query)) {
            // Integer division by 1024 twice drops the remainder: 8589934592 gives 8192, and
            // anything under 1048576 gives 0. An answer that does not parse as an integer falls
            // through to "N/A".
            if (auto n = ParseSettingInt(*a)) return std::to_string(*n / 1024 / 1024);
        }
    }
    return "N/A";
}

// Replaces each "%s" or "%d" in order with the next value, treating both as plain text. Once the
// values run out, later placeholders are copied literally, so Line("%s:%d", {"a"}) gives "a:%d";
// extra values are ignored.
std::string Line(const char* format, std::initializer_list<std::string> values) {
    std::string out;
    auto it = values.begin();
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && it != values.end()) {
            out += *it++;
            // Skips the 's' or 'd' after the '%' so it is not copied as well.
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// The controls every list setting of a form uses.
struct ChoiceField {
    const char* id;
    TChoiceSetting setting;
    // Points at the TSystemData member the control edits. Fill, Store, FillAll and Changed read
    // and write through it, so a list control without an entry in the table below is never filled
    // or stored.
    int32_t TSystemData::*field;
};
// "cache" and "socktype" exist only on the in-game form; the start-up form passes its own id lists
// that leave them out.
constexpr ChoiceField kChoiceFields[] = {
    {"fullscreen", TChoiceSetting::FullScreen, &TSystemData::fullScreen},
    {"color", TChoiceSetting::ColorMode, &TSystemData::colorMode},
    {"fps", TChoiceSetting::FpsLimit, &TSystemData::fpsLimit},
    {"interlace", TChoiceSetting::Interlace, &TSystemData::interlace},
    {"stream", TChoiceSetting::StreamLength, &TSystemData::streamLength},
    {"gamepad", TChoiceSetting::UseGamePad, &TSystemData::useGamePad},
    {"movie", TChoiceSetting::MovieDecoder, &TSystemData::movieDecoder},
    {"crc", TChoiceSetting::CrcCheck, &TSystemData::crcCheck},
    {"surface", TChoiceSetting::SurfaceMemory, &TSystemData::surfaceMemory},
    {"cache", TChoiceSetting::CacheSize, &TSystemData::cacheSize},
    {"socktype", TChoiceSetting::SockType, &TSystemData::tcpSockType},
};

// Linear search by exact id, returning nullptr for ids that are not list settings; this is how
// Changed tells list controls apart from the rest.
const ChoiceField* FindChoiceField(std::string_view id) {
    for (const ChoiceField& f : kChoiceFields) {
        if (id == f.id) return &f;
    }
    return nullptr;
}

// The same link as ChoiceField, but for sliders; the member holds the scaled value, not the slider
// position.
struct SliderField {
    const char* id;
    TSliderSetting setting;
    int32_t TSystemData::*field;
};
// The three volumes share one conversion, so they all move on the same scale.
constexpr SliderField kSliderFields[] = {
    {"bgm", TSliderSetting::Volume, &TSystemData::bgmVolume},
    {"voice", TSliderSetting::Volume, &TSystemData::voiceVolume},
    {"se", TSliderSetting::Volume, &TSystemData::seVolume},
    {"speed", TSliderSetting::MessageSpeed, &TSystemData::messageSpeed},
    {"alpha", TSliderSetting::MessageAlpha, &TSystemData::messageAlpha},
    {"autowait", TSliderSetting::AutoPlayWait, &TSystemData::autoPlayWaitTime},
    {"autoclick", TSliderSetting::AutoPlayClick, &TSystemData::autoPlayClickTime},
};

const SliderField* FindSliderField(std::string_view id) {
    for (const SliderField& f : kSliderFields) {
        if (id == f.id) return &f;
    }
    return nullptr;
}

// The items come from ChoiceItems, so the control's value is an index into that list, converted by
// ChoiceIndex and ChoiceValue.
FormControl MakeChoice(const char* id, const char8_t* label, TChoiceSetting setting) {
    FormControl c;
    c.id = id;
    c.kind = FormControlKind::Choice;
    c.label = T(label);
    c.items = ChoiceItems(setting);
    return c;
}

// Positions run from 0 to kSliderPositions; SliderPosition and SliderValue map them to and from
// the stored scale.
FormControl MakeSlider(const char* id, const char8_t* label) {
    FormControl c;
    c.id = id;
    c.kind = FormControlKind::Slider;
    c.label = T(label);
    c.minimum = 0;
    c.maximum = kSliderPositions;
    return c;
}

// The id is "reset." followed by the page id; Pressed strips that six-character prefix to learn
// which page to reset.
FormControl MakeReset(const std::string& page) {
    FormControl c = MakeControl("", FormControlKind::Button, T(u8"初期設定に戻す"));
    c.id = "reset." + page;
    c.visible = DefaultSettingsExist();
    return c;
}

FormControl MakeButton(const char* id, const char8_t* label) {
    return MakeControl(id, FormControlKind::Button, T(label));
}

// Builds the report fresh from the current SystemData and the local time. The time is formatted as
// year/month/day hours:minutes:seconds, 19 characters, which fits the 32-byte buffer, and each
// line is followed by a newline.
std::string ReportText(const TSettingsDialogServices& services) {
    char now[32];
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    std::strftime(now, sizeof now, "%Y/%m/%d %H:%M:%S", &local);
    std::string text;
    for (const std::string& line :
         SystemInfoReport(services.systemInfo, SystemData(), now, services.programPath)) {
        text += line;
        text += "\n";
    }
    return text;
}

// Fills an info page's report the first time it is shown empty.
void FillReport(Form& form, const TSettingsDialogServices& services) {
    // Does nothing unless the current page index is in range and that page's id is "info", so the
    // report, which queries the system, is built only when that page is current.
    if (form.page < 0 || static_cast<size_t>(form.page) >= form.pages.size()) return;
    if (form.pages[static_cast<size_t>(form.page)].id != "info") return;
    FormControl* report = form.Find("report");
    // An empty report is the signal to rebuild; FillAll clears it so that a reopened dialog shows
    // fresh figures.
    if (report && report->text.empty()) report->text = ReportText(services);
}

bool AskReset(Dialogs* dialogs) {
    // Without a dialog service the reset goes ahead unasked; otherwise only an answer of 1 counts
    // as consent.
    if (!dialogs) return true;
    return dialogs->Question(ExpandPlaceholders("%%%app"),
                             ExpandPlaceholders(MessageText("CONFIGRESET_Text")),
                             ExpandPlaceholders(MessageText("CONFIGRESET_Yes")),
                             ExpandPlaceholders(MessageText("CONFIGRESET_No"))) == 1;
}

// A picture control showing `image`.
void ShowPicture(FormControl& c, const TARGB8888& image) {
    // The control takes the image's size, then the pixels are copied row by row through Row(y), so
    // each control row starts at a multiple of the width whatever the image's own row layout.
    c.width = image.Width();
    c.height = image.Height();
    c.pixels.assign(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), 0);
    for (int y = 0; y < c.height; ++y) {
        std::copy(image.Row(y), image.Row(y) + c.width,
                  c.pixels.begin() + static_cast<ptrdiff_t>(y) * c.width);
    }
    // Increases on every call, even when the new pixels equal the old ones.
    ++c.revision;
}

}  // namespace

// Each setting's list order must match the index that ChoiceIndex and ChoiceValue use; for
// example, CacheSize index 2 is the "20 M" entry and matches 2 * kCacheStep.
std::vector<std::string> ChoiceItems(TChoiceSetting setting) {
    std::vector<const char8_t*> items;
    switch (setting) {
        case TChoiceSetting::FullScreen:
            items = {u8"ウインドウモード", u8"フルスクリーン"};
            break;
        case TChoiceSetting::ColorMode:
            items = {u8"ハイカラー", u8"フルカラー"};
            break;
        case TChoiceSetting::FpsLimit:
            items = {u8"20 FPS", u8"40 FPS", u8"60 FPS", u8"80 FPS"};
            break;
        case TChoiceSetting::Interlace:
        case TChoiceSetting::UseGamePad:
        case TChoiceSetting::CrcCheck:
            items = {u8"使用しない", u8"使用する"};
            break;
        case TChoiceSetting::StreamLength:
            items = {u8"短い", u8"普通", u8"長い"};
            break;
        case TChoiceSetting::MovieDecoder:
            items = {u8"使用しない（ムービースキップ）", u8"使用する"};
            break;
        case TChoiceSetting::SurfaceMemory:
            items = {u8"デフォルト", u8"システムメモリ"};
            break;
        case TChoiceSetting::CacheSize:
            items = {u8"なし", u8"10 M", u8"20 M", u8"30 M", u8"40 M"};
            break;
        case TChoiceSetting::FontQuality:
            items = {u8"速度優先", u8"標準", u8"画質優先"};
            break;
        case TChoiceSetting::SockType:
            items = {u8"使用しない", u8"Socks 4", u8"Socks 4A", u8"Socks 5"};
            break;
    }
    std::vector<std::string> out;
    // Items pass through T, the same conversion the labels get.
    for (const char8_t* item : items) out.push_back(T(item));
    return out;
}

// Maps a stored value to its list index, or to -1 when it matches no entry. For FpsLimit, 60 gives
// (60 - 20) / 20 = 2, 30 gives 0 because division truncates, and 100 gives 4, past the four items,
// so -1. For StreamLength, 131072 / 65536 - 1 = 1, and 0 gives -1. For CacheSize, 20971520 /
// 10485760 = 2. All other settings use the value itself as the index.
int ChoiceIndex(TChoiceSetting setting, int32_t value) {
    int64_t index = value;
    switch (setting) {
        case TChoiceSetting::FpsLimit:
            // Widened to 64 bits so that subtracting 20 from the lowest int32 value cannot
            // overflow.
            index = (int64_t{value} - 20) / 20;
            break;
        case TChoiceSetting::StreamLength:
            index = value / kStreamStep - 1;
            break;
        case TChoiceSetting::CacheSize:
            index = value / kCacheStep;
            break;
        default:
            break;
    }
    const int64_t count = static_cast<int64_t>(ChoiceItems(setting).size());
    return index >= 0 && index < count ? static_cast<int>(index) : -1;
}

// Reverses ChoiceIndex for in-range indexes. An index outside the list, such as the -1 ChoiceIndex
// gives for an unknown value, is treated as 0, so FpsLimit never yields less than 20 and
// StreamLength never less than 65536.
int32_t ChoiceValue(TChoiceSetting setting, int index) {
    const int count = static_cast<int>(ChoiceItems(setting).size());
    if (index < 0 || index >= count) index = 0;
    switch (setting) {
        case TChoiceSetting::FpsLimit:
            return index * 20 + 20;
        case TChoiceSetting::StreamLength:
            return (index + 1) * kStreamStep;
        case TChoiceSetting::CacheSize:
            return index * kCacheStep;
        default:
            return index;
    }
}

namespace {

// The full scale a slider's ten steps span.
int SliderScale(TSliderSetting setting) {
    // Any setting not listed, which includes volumes, actor volumes and message opacity, uses 255.
    switch (setting) {
        case TSliderSetting::MessageSpeed:
            return 100;
        case TSliderSetting::AutoPlayWait:
            return 200;
        case TSliderSetting::AutoPlayClick:
            return 5000;
        default:
            return 255;
    }
}

}  // namespace

// Scales the value to positions with rounding, then clamps. If kSliderPositions is 10, a volume of
// 128 gives round(1280 / 255) = 5, and a value above the scale still maps to the last position.
int SliderPosition(TSliderSetting setting, int32_t value) {
    const int position = RoundDiv(int64_t{value} * kSliderPositions, SliderScale(setting));
    return std::clamp(position, 0, kSliderPositions);
}

// Out-of-range positions are clamped first, so the result stays between 0 and the scale.
int32_t SliderValue(TSliderSetting setting, int position) {
    position = std::clamp(position, 0, kSliderPositions);
    const int scale = SliderScale(setting);
    // Volumes and opacity truncate; times and actor volumes round.
    if (setting == TSliderSetting::Volume || setting == TSliderSetting::MessageAlpha)
        return position * scale / kSliderPositions;
    // If kSliderPositions is 10, volume position 5 truncates to 5 * 255 / 10 = 127, where rounding
    // would give 128. On this rounding path, speed position 3 at scale 100 gives 30.
    return RoundDiv(int64_t{position} * scale, kSliderPositions);
}

// The three time settings show their stored millisecond value; every other setting shows a
// percentage of 255, so 128 reads as round(12800 / 255) = 50.
std::string SliderLabel(TSliderSetting setting, int32_t value) {
    switch (setting) {
        case TSliderSetting::MessageSpeed:
        case TSliderSetting::AutoPlayWait:
        case TSliderSetting::AutoPlayClick:
            return std::to_string(value) + T(u8" ミリ秒");
        default:
            return std::to_string(RoundDiv(int64_t{value} * 100, 255)) + T(u8" ％");
    }
}

// Advances t by one timer step, wrapping at the cycle length, and shows the cycle as text. It
// draws one '>' per speed interval up to 15, then a blinking '.' while the rest of the wait runs,
// then a blinking '_' through the click time. With speed 40, wait 100 and click 1000, unit is 100
// and the period is 2500: marks reach 15 at t 600, '.' blinks until t 1500, and '_' blinks from
// there until the wrap. Each blink is on for 250 ms of every 500.
std::string MessagePreviewText(int& t, int32_t speed, int32_t wait, int32_t click) {
    // The larger of speed and wait sets the length of the mark phase. The floor of 1 here and in
    // the division below keeps zero settings from dividing by zero.
    const int64_t unit = std::max<int64_t>(std::max(speed, wait), 1);
    const int64_t period = std::max<int64_t>(unit * 15 + click, 1);
    // t is a reference, so the caller's counter carries the position between ticks, and setting it
    // to 0 restarts the cycle.
    t = static_cast<int>((int64_t{t} + kTimerMs) % period);
    const int64_t marks = std::min<int64_t>(t / std::max<int32_t>(speed, 1), 15);
    std::string text(static_cast<size_t>(std::max<int64_t>(marks, 0)), '>');
    const int64_t h = std::max<int64_t>(t - unit * 15, 0);
    if (h == 0 && marks == 15 && t % 500 < 250) text += ".";
    if (h > 1 && h % 500 < 250) text += "_";
    return text;
}

// Builds the copyable report as a list of lines. Every query goes through Answer or Megabytes, so
// a null info or a missing answer prints "N/A" rather than failing.
std::vector<std::string> SystemInfoReport(SystemInfo* info, const TSystemData& s,
                                          std::string_view now, std::string_view programPath) {
    // Each query is a comma-separated key passed to SystemInfo as written.
    auto q = [&](std::string_view query) { return Answer(info, query); };
    const std::string program(programPath);
    std::vector<std::string> lines;
    // The formats are UTF-8 here ("■", "以上"); the answers are CP932 already.
    auto add = [&](const char* format, std::initializer_list<std::string> values = {}) {
        lines.push_back(Line(SysText(format).c_str(), values));
    };
    // The CONFIG section prints the raw stored values, not list indexes.
    auto n = [](int32_t v) { return std::to_string(v); };
    add("■APPLICATION");
    add("Date   :%s", {std::string(now)});
    add("Name   :%s", {ApplicationTitle()});
    add("Path   :%s", {Utf8ToCp932(program)});
    add("Version:%s", {q("File,FileVersion," + program)});
    add("Type   :%s", {"Relese"});
    add("■CONFIG");
    add("Screen :%d", {n(s.fullScreen)});
    add("Color  :%d", {n(s.colorMode)});
    add("FPSLim :%d", {n(s.fpsLimit)});
    add("IL     :%d", {n(s.interlace)});
    add("SndLen :%d", {n(s.streamLength)});
    add("GamePad:%d", {n(s.useGamePad)});
    add("Movie  :%d", {n(s.movieDecoder)});
    add("CRC    :%d", {n(s.crcCheck)});
    add("Cache  :%d", {n(s.cacheSize)});
    add("■OS");
    add("Name   :%s", {q("OS,Name")});
    add("Version:Build %s (%s)", {q("OS,Build"), q("OS,CSDVersion")});
    add("■DirectX");
    add("Version:%s 以上", {q("DirectX,Version")});
    add("ddraw  :%s", {q("File,FileVersion,ddraw.dll")});
    add("dsound :%s", {q("File,FileVersion,dsound.dll")});
    add("dinput :%s", {q("File,FileVersion,dinput.dll")});
    add("d3d8   :%s", {q("File,FileVersion,d3d8.dll")});
    add("d3d9   :%s", {q("File,FileVersion,d3d9.dll")});
    add("■CPU");
    add("Name   :%s (famiry%s/model%s/stepping%s)",
        {q("CPU,Name"), q("CPU,Famiry"), q("CPU,Model"), q("CPU,Stepping")});
    add("Vender :%s", {q("CPU,vender")});
    add("Clock  :%sMHz", {q("CPU,clock")});
    add("L1Cache:%sKB", {q("CPU,L1Cache")});
    add("L2Cache:%sKB", {q("CPU,L2Cache")});
    add("MMX    :%s", {q("CPU,MMX")});
    add("SSE    :%s", {q("CPU,SSE")});
    add("SSE2   :%s", {q("CPU,SSE2")});
    add("3DNow  :%s", {q("CPU,3DNow")});
    add("HTT    :%s", {q("CPU,HTT")});
    add("x8664  :%s", {q("CPU,X8664")});
    add("■MEMORY");
    // Memory figures are converted from bytes to megabytes, while page-file figures are printed as
    // returned.
    add("Memory :%d/%dMB",
        {Megabytes(info, "MEM,AvailMemory"), Megabytes(info, "MEM,TotalMemory")});
    add("Page   :%s/%s", {q("MEM,AvailPage"), q("MEM,TotalPage")});
    add("■DISPLAY/VGA");
    add("Name   :%s", {q("DISPLAY,Name,0")});
    add("State  :%sx%s %sbit %sHz",
        {q("DISPLAY,Width"), q("DISPLAY,Height"), q("DISPLAY,Color"), q("DISPLAY,Refresh")});
    add("■SOUND");
    add("Name   :%s", {q("SOUND,Name,0")});
    add("■DRIVE");
    std::string drives;
    // Only ASCII letters in the answer are taken as drive letters; every other character is
    // skipped.
    if (info) drives = info->Get("DRIVE,drives").value_or("");
    for (char letter : drives) {
        if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) continue;
        const std::string l(1, letter);
        add("%s:\\    :%s [%s]", {l, q("DRIVE,Name," + l), q("DRIVE,Type," + l)});
        // The single space fills the letter column of the drive's second line.
        add("%s      :%d/%dMB %s",
            {" ", Megabytes(info, "DRIVE,Avail," + l), Megabytes(info, "DRIVE,Total," + l),
             q("DRIVE,FileSystem," + l)});
    }
    return lines;
}

// Reads up to 32 "gui[n]" entries, and n becomes the panel's slot, so slots can have gaps. Each
// entry is a comma list of colour, name, alternate name, image, alternate image and condition. An
// empty entry, or one whose name is blank, is skipped.
TVoicePanels ReadVoicePanels(std::string_view text) {
    TVoicePanels out;
    TSettingsIndex index(text);
    out.groupShown = LowerAscii(TrimBlanks(index.Get("show"))) == "enable";
    for (int slot = 0; slot < kMaxVoicePanels; ++slot) {
        const std::string value = index.Get(IndexedKey("gui[%d]", slot));
        if (value.empty()) continue;
        // Blank items are kept so that each field stays at its position, and reading stops at a
        // comment.
        std::vector<std::string> items =
            SplitList(value, ",", SplitOptions{.dropBlanks = false, .stopAtComment = true});
        // Pads short entries to six items so the fixed indexes below are always valid; longer
        // entries keep their extra items, which go unused.
        items.resize(std::max<size_t>(items.size(), 6));
        for (std::string& item : items) item = TrimBlanks(item);
        if (items[1].empty()) continue;
        TVoicePanel panel;
        panel.slot = slot;
        // A colour that does not parse reads as 0, and only the low 24 bits are kept.
        panel.colour = static_cast<uint32_t>(ParseSettingInt(items[0]).value_or(0)) & 0xFFFFFF;
        panel.name = items[1];
        panel.altName = items[2];
        panel.image = items[3];
        panel.altImage = items[4];
        panel.condition = items[5];
        out.panels.push_back(std::move(panel));
    }
    return out;
}

// ---- The start-up dialog ----

struct TStartupMenu::Preview {
    // The animation draws into this 320 by 320 image through cells, whose target is set to it in
    // Build.
    TARGB8888 buffer;
    // The 240 by 240 copy scaled down from buffer, which is the image the picture control
    // receives.
    TARGB8888 shown;
    TARGB8888CellDraw cells;
    TAnimationBmp animation;
};

// Builds the form at once, so the control values and the preview come from SystemData as it stands
// at construction.
TStartupMenu::TStartupMenu(TSettingsDialogServices services) : services_(std::move(services)) {
    Build();
}

TStartupMenu::~TStartupMenu() = default;

void TStartupMenu::Build() {
    const TSystemData& s = SystemData();
    form_.id = "startup";
    form_.caption = T(u8"起動設定");
    form_.width = 560;
    form_.height = 560;
    // Tick replaces tickMs from the chosen frame rate, so this is only the first interval.
    form_.tickMs = 30;
    form_.defaultButton = "start";
    form_.closeButton = "quit";
    form_.fallbackButton = "start";

    // The graphics page is always shown; the other pages' visibility comes from the game's config
    // flags.
    FormPage graphics{"graphics", T(u8"グラフィック"), true, {}};
    graphics.controls.push_back(
        MakeChoice("fullscreen", u8"画面モード", TChoiceSetting::FullScreen));
    graphics.controls.push_back(MakeChoice("color", u8"色数", TChoiceSetting::ColorMode));
    graphics.controls.push_back(MakeChoice("fps", u8"フレームレート", TChoiceSetting::FpsLimit));
    graphics.controls.push_back(
        MakeChoice("interlace", u8"インターレース", TChoiceSetting::Interlace));
    // The preview stays hidden until the start-up animation loads.
    FormControl preview = MakeControl("preview", FormControlKind::Picture, {});
    preview.width = kPreviewShown;
    preview.height = kPreviewShown;
    preview.visible = false;
    graphics.controls.push_back(preview);
    graphics.controls.push_back(MakeReset("graphics"));

    FormPage sound{"sound", T(u8"サウンド"), s.configSoundTab != 0, {}};
    sound.controls.push_back(MakeChoice("stream", u8"ストリーム長", TChoiceSetting::StreamLength));
    sound.controls.push_back(MakeReset("sound"));

    FormPage pad{"gamepad", T(u8"ゲームパッド"), s.configGamePadTab != 0, {}};
    pad.controls.push_back(MakeChoice("gamepad", u8"ゲームパッド", TChoiceSetting::UseGamePad));
    pad.controls.push_back(MakeButton("padbuttons", u8"ボタン設定"));

    FormPage option{"option", T(u8"オプション"), s.configOptionTab != 0, {}};
    option.controls.push_back(MakeChoice("movie", u8"ムービー", TChoiceSetting::MovieDecoder));
    // These option controls always exist but are shown only when the matching flag is set; hidden
    // ones are still filled and stored.
    option.controls.back().visible = s.configMovie != 0;
    option.controls.push_back(MakeChoice("crc", u8"データチェック", TChoiceSetting::CrcCheck));
    option.controls.back().visible = s.configCRC != 0;
    option.controls.push_back(
        MakeChoice("surface", u8"サーフェスメモリ", TChoiceSetting::SurfaceMemory));
    option.controls.back().visible = s.configSurfaceMemory != 0;
    option.controls.push_back(MakeReset("option"));

    FormPage info{"info", T(u8"情報"), s.configSpecTab != 0, {}};
    FormControl report = MakeControl("report", FormControlKind::Memo, {});
    report.editable = false;
    report.height = 300;
    info.controls.push_back(report);
    info.controls.push_back(MakeButton("copy", u8"クリップボードにコピー"));

    form_.pages = {graphics, sound, pad, option, info};
    FormControl start = MakeButton("start", u8"起動");
    FormControl quit = MakeButton("quit", u8"終了");
    form_.buttons = {start, quit};

    // Sets each list control from its stored value. A value that matches no entry leaves the
    // control at -1, which Store turns into the first item's value.
    Fill(s, {"fullscreen", "color", "fps", "interlace", "stream", "gamepad", "movie", "crc",
             "surface"});

    // The preview plays the game's start-up animation at the chosen frame rate.
    try {
        // The preview is attached only after the animation loads, so a missing or unreadable file
        // leaves the picture hidden and preview_ empty.
        if (!ResolveGamePath(kStartupAnimation).empty()) {
            if (auto stream = LoadGameFile(kStartupAnimation)) {
                auto p = std::make_unique<Preview>();
                if (p->animation.LoadAnimation(*stream, kStartupAnimation)) {
                    p->buffer.SetSize(kPreviewSide, kPreviewSide);
                    p->shown.SetSize(kPreviewShown, kPreviewShown);
                    p->cells.SetTarget(&p->buffer);
                    p->animation.SelectMotion(0);
                    preview_ = std::move(p);
                    // Find succeeds here because the preview control was added to the graphics
                    // page above.
                    form_.Find("preview")->visible = true;
                    // Draws a first frame so the picture has content before the first tick.
                    StepPreview(0);
                }
            }
        }
    } catch (const EError&) {
        // Any EError during loading discards a partly built preview.
        preview_.reset();
    }
}

// Copies from the given data into the controls only. SystemData is untouched until Store, so a
// reset here can still be abandoned by quitting.
void TStartupMenu::Fill(const TSystemData& from, const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        const ChoiceField* f = FindChoiceField(id);
        FormControl* c = form_.Find(id);
        if (f && c) c->value = ChoiceIndex(f->setting, from.*(f->field));
    }
}

// Writes every listed control back through ChoiceValue, including hidden controls and controls on
// hidden pages.
void TStartupMenu::Store(TSystemData& to) const {
    for (const char* id : {"fullscreen", "color", "fps", "interlace", "stream", "gamepad", "movie",
                           "crc", "surface"}) {
        const ChoiceField* f = FindChoiceField(id);
        const FormControl* c = form_.Find(id);
        if (f && c) to.*(f->field) = ChoiceValue(f->setting, c->value);
    }
}

// Without a dialog service, start-up goes ahead with the settings unchanged. Settings are stored
// only when the form closes with "start"; any other outcome returns false and leaves SystemData as
// it was.
bool TStartupMenu::Execute() {
    if (!services_.dialogs) return true;
    const FormOutcome outcome = services_.dialogs->ShowForm(form_, *this);
    if (outcome.button != "start") return false;
    Store(SystemData());
    return true;
}

// List values are read back only in Store, and the preview reads the interlace control directly,
// so nothing needs updating here.
void TStartupMenu::Changed(Form&, FormControl&) {}

// Returning true closes the form; every other button keeps it open.
bool TStartupMenu::Pressed(Form& form, FormControl& button) {
    if (button.id == "start" || button.id == "quit") return true;
    if (button.id == "padbuttons") {
        // The pad menu runs as its own step on the same dialog service.
        TPadMenu(services_.dialogs).Execute();
        return false;
    }
    if (button.id == "copy") {
        FillReport(form, services_);
        if (const FormControl* report = form.Find("report")) form.clipboard = report->text;
        return false;
    }
    // Declining the confirmation changes nothing. The gamepad and info pages have no reset button,
    // so only the three pages below are handled.
    if (button.id.rfind("reset.", 0) == 0 && AskReset(services_.dialogs)) {
        // Reset refills the controls from the defaults; SystemData changes only when the dialog is
        // started.
        const std::string page = button.id.substr(6);
        if (page == "graphics")
            Fill(DefaultSystemData(), {"fullscreen", "color", "fps", "interlace"});
        if (page == "sound") Fill(DefaultSystemData(), {"stream"});
        if (page == "option") Fill(DefaultSystemData(), {"movie", "crc", "surface"});
    }
    return false;
}

void TStartupMenu::Tick(Form& form, int elapsedMs) {
    FillReport(form, services_);
    StepPreview(elapsedMs);
    const FormControl* fps = form.Find("fps");
    // ChoiceValue never returns less than 20 for the frame rate, even with a missing control or an
    // invalid index, so the divisor is never zero. 60 FPS gives a 16 ms interval and 20 FPS gives
    // 50 ms.
    form.tickMs = 1000 / ChoiceValue(TChoiceSetting::FpsLimit, fps ? fps->value : 0);
}

// Elapsed time is capped at 100 ms per step, so a long stall does not jump far ahead in the
// animation.
void TStartupMenu::StepPreview(int elapsedMs) {
    if (!preview_) return;
    Preview& p = *preview_;
    p.animation.Advance(std::min(elapsedMs, 100));
    p.cells.InvalidateAll();
    p.animation.DrawAnimation(p.cells, 0, 0, 0, 255);
    const FormControl* interlace = form_.Find("interlace");
    // The interlace control's current index, where 1 is the second list item, switches interlaced
    // rendering, so the preview shows the choice before it is stored.
    p.cells.Render(0xFF000000u, interlace && interlace->value == 1, INT_MAX);
    // The 320-pixel square frame is scaled smoothly down to the 240-pixel square the control
    // shows.
    p.shown.StretchSmooth(&p.buffer, 0, 0, kPreviewShown, kPreviewShown, 0, 0, kPreviewSide,
                          kPreviewSide);
    if (FormControl* c = form_.Find("preview")) ShowPicture(*c, p.shown);
}

// ---- The in-game dialog ----

TKelConfig::TKelConfig(TSettingsDialogServices services) : services_(std::move(services)) {}

TKelConfig::~TKelConfig() = default;

// Replaces form_ with a new form, so it must run after voices_ is read. The voice page gets a
// face, name, slider and mute control for each panel, with ids ending in the panel's slot number.
void TKelConfig::Build() {
    form_ = Form{};
    form_.id = "config";
    form_.caption = T(u8"コンフィグ設定");
    form_.width = 600;
    form_.height = 500;
    // Ticks at kTimerMs, the same step MessagePreviewText adds to its counter on each call.
    form_.tickMs = kTimerMs;
    form_.defaultButton = "ok";
    form_.closeButton = "cancel";
    form_.fallbackButton = "cancel";

    FormPage system{"system", T(u8"システム"), true, {}};
    system.controls.push_back(MakeChoice("fullscreen", u8"画面モード", TChoiceSetting::FullScreen));
    system.controls.push_back(MakeChoice("color", u8"色数", TChoiceSetting::ColorMode));
    system.controls.push_back(MakeChoice("fps", u8"フレームレート", TChoiceSetting::FpsLimit));
    system.controls.push_back(
        MakeChoice("interlace", u8"インターレース", TChoiceSetting::Interlace));
    system.controls.push_back(MakeChoice("cache", u8"キャッシュ", TChoiceSetting::CacheSize));
    system.controls.push_back(MakeReset("system"));

    FormPage volume{"volume", T(u8"音量"), true, {}};
    volume.controls.push_back(MakeSlider("bgm", u8"BGM"));
    volume.controls.push_back(MakeSlider("se", u8"効果音"));
    volume.controls.push_back(MakeSlider("voice", u8"ボイス"));
    volume.controls.push_back(MakeReset("volume"));

    // The voice, font and tcp pages start hidden, and Prepare decides whether to show them.
    FormPage voice{"voice", T(u8"ボイス"), false, {}};
    for (const TVoicePanel& panel : voices_.panels) {
        const std::string n = std::to_string(panel.slot);
        FormControl picture = MakeControl("", FormControlKind::Picture, {});
        picture.id = "face" + n;
        picture.width = kVoiceImageWidth;
        picture.height = kVoiceImageHeight;
        voice.controls.push_back(picture);
        FormControl name = MakeControl("", FormControlKind::Label, {});
        name.id = "name" + n;
        name.sameLine = true;
        // A stored colour of 0 is passed on as 1, so the label never receives colour 0.
        name.colour = panel.colour == 0 ? 0x000001 : panel.colour;
        voice.controls.push_back(name);
        FormControl slider = MakeControl("", FormControlKind::Slider, {});
        slider.id = "actor" + n;
        slider.maximum = kSliderPositions;
        slider.width = 200;
        voice.controls.push_back(slider);
        FormControl mute = MakeControl("", FormControlKind::Check, T(u8"ミュート"));
        mute.id = "mute" + n;
        mute.sameLine = true;
        voice.controls.push_back(mute);
    }
    voice.controls.push_back(MakeReset("voice"));

    FormPage message{"message", T(u8"メッセージ"), true, {}};
    message.controls.push_back(MakeSlider("alpha", u8"ウインドウの濃さ"));
    message.controls.push_back(MakeSlider("speed", u8"文字の速さ"));
    message.controls.push_back(MakeSlider("autowait", u8"オート待ち時間"));
    message.controls.push_back(MakeSlider("autoclick", u8"オートクリック時間"));
    FormControl marks = MakeControl("", FormControlKind::Label, {});
    // Shares the id "preview" with the start-up form's picture; Tick fills this label with
    // MessagePreviewText.
    marks.id = "preview";
    message.controls.push_back(marks);
    message.controls.push_back(MakeReset("message"));

    FormPage font{"font", T(u8"フォント"), false, {}};
    FormControl name = MakeControl("fontname", FormControlKind::Choice, T(u8"フォント"));
    font.controls.push_back(name);
    font.controls.push_back(MakeChoice("fontquality", u8"品質", TChoiceSetting::FontQuality));
    font.controls.push_back(MakeControl("bold", FormControlKind::Check, T(u8"太字")));
    FormControl shadow = MakeControl("shadow", FormControlKind::Check, T(u8"影をつける"));
    shadow.sameLine = true;
    font.controls.push_back(shadow);
    FormControl outline = MakeControl("outline", FormControlKind::Check, T(u8"縁をつける"));
    outline.sameLine = true;
    font.controls.push_back(outline);
    font.controls.push_back(MakeControl("fontcolor", FormControlKind::Colour, T(u8"色変更")));
    FormControl fontPreview = MakeControl("fontpreview", FormControlKind::Picture, {});
    fontPreview.width = kFontPreviewWidth;
    fontPreview.height = kFontPreviewHeight;
    font.controls.push_back(fontPreview);
    font.controls.push_back(MakeReset("font"));

    // This page holds no controls and is never made visible here, but it keeps a position in the
    // page list, so the pages after it keep their indexes.
    FormPage hidden{"hidden", {}, false, {}};

    FormPage tcp{"tcp", T(u8"TCP通信"), false, {}};
    tcp.controls.push_back(MakeChoice("socktype", u8"プロキシ", TChoiceSetting::SockType));
    tcp.controls.push_back(MakeControl("host", FormControlKind::Text, T(u8"ホスト")));
    tcp.controls.push_back(MakeControl("port", FormControlKind::Text, T(u8"ポート")));
    tcp.controls.push_back(MakeControl("user", FormControlKind::Text, T(u8"ユーザー名")));
    tcp.controls.push_back(MakeControl("password", FormControlKind::Text, T(u8"パスワード")));
    tcp.controls.push_back(MakeReset("tcp"));

    FormPage info{"info", T(u8"情報"), true, {}};
    FormControl report = MakeControl("report", FormControlKind::Memo, {});
    report.editable = false;
    report.height = 330;
    info.controls.push_back(report);
    info.controls.push_back(MakeButton("copy", u8"クリップボードにコピー"));

    // This order fixes the page indexes that kConfigVoice, kConfigFont, kConfigTcp and
    // kConfigMessage are used to index or compare against.
    form_.pages = {system, volume, voice, message, font, hidden, tcp, info};
    form_.buttons = {MakeButton("ok", u8"設定"), MakeButton("cancel", u8"キャンセル")};
    built_ = true;
}

// Rereads the voice panel file and rebuilds the form on each opening. Build starts from an empty
// Form, so the last page is saved before it and restored after.
void TKelConfig::Prepare() {
    const int lastPage = form_.page;
    voices_ = {};
    try {
        if (!ResolveGamePath(kVoicePanelFile).empty()) {
            if (auto stream = LoadGameFile(kVoicePanelFile))
                voices_ = ReadVoicePanels(stream->Text());
        }
    } catch (const EError&) {
        // A voice file that fails to read gives no panels, which hides the voice page.
        voices_ = {};
    }
    Build();
    form_.page = lastPage;
    form_.pages[kConfigVoice].visible = !voices_.panels.empty();
    form_.pages[kConfigFont].visible = ShowEnabled(kFontTableShowFile);
    form_.pages[kConfigTcp].visible = ShowEnabled(kTcpLayoutFile);
    // Only the voice volume slider follows the file's "show" key; the voice page itself depends on
    // there being panels.
    if (FormControl* v = form_.Find("voice")) v->visible = voices_.groupShown;
    // Must follow Build, because filling looks up the controls Build just created.
    FillAll();
}

// Copies every stored setting into the controls: list indexes, slider positions with their labels,
// each panel's name, volume, mute and face, the proxy fields, and the font controls. It ends by
// clearing the report so that FillReport rebuilds it from current values.
void TKelConfig::FillAll() {
    const TSystemData& s = SystemData();
    for (const ChoiceField& f : kChoiceFields) {
        if (FormControl* c = form_.Find(f.id)) c->value = ChoiceIndex(f.setting, s.*(f.field));
    }
    for (const SliderField& f : kSliderFields) {
        if (FormControl* c = form_.Find(f.id)) {
            c->value = SliderPosition(f.setting, s.*(f.field));
            c->text = SliderLabel(f.setting, s.*(f.field));
        }
    }
    for (const TVoicePanel& panel : voices_.panels) {
        const std::string n = std::to_string(panel.slot);
        // A panel with no condition always uses its main name and image. With a condition, the
        // alternate pair is used unless a conditionHolds service exists and returns true.
        const bool primary = panel.condition.empty() || (services_.conditionHolds &&
                                                         services_.conditionHolds(panel.condition));
        if (FormControl* c = form_.Find("name" + n)) c->text = primary ? panel.name : panel.altName;
        if (FormControl* c = form_.Find("actor" + n)) {
            // The slot indexes actorVolume directly; ReadVoicePanels keeps slots below
            // kMaxVoicePanels.
            const int32_t v = s.actorVolume[static_cast<size_t>(panel.slot)];
            c->value = SliderPosition(TSliderSetting::ActorVolume, v);
            c->text = SliderLabel(TSliderSetting::ActorVolume, v);
        }
        // Only a stored 1 checks the box; any other value shows it unchecked.
        if (FormControl* c = form_.Find("mute" + n))
            c->value = s.actorMute[static_cast<size_t>(panel.slot)] == 1 ? 1 : 0;
        if (FormControl* c = form_.Find("face" + n)) {
            TARGB8888 frame;
            frame.SetSize(kVoiceImageWidth, kVoiceImageHeight);
            // The white fill stays as the background and shows wherever the picture is missing,
            // fails to load, or is smaller than 60 by 40.
            frame.FillRect(0, 0, kVoiceImageWidth, kVoiceImageHeight, 0xFFFFFFFFu, kBlendCopy);
            const std::string file = primary ? panel.image : panel.altImage;
            try {
                const std::string path = kVoiceImageFolder + file;
                if (!file.empty() && !ResolveGamePath(path).empty()) {
                    auto stream = LoadGameFile(path);
                    TARGB8888 picture;
                    // The picture is drawn at its own size from the top-left corner.
                    if (stream && picture.LoadFromStream(stream.get(), file)) {
                        frame.DrawImage(&picture, 0, 0, 0, 0, picture.Width(), picture.Height(),
                                        0xFFFFFFFFu, 0, 0);
                    }
                }
            } catch (const EError&) {
                // A picture that does not read leaves the frame white.
            }
            ShowPicture(*c, frame);
        }
    }
    if (FormControl* c = form_.Find("host")) c->text = s.tcpProxyHost;
    if (FormControl* c = form_.Find("port")) c->text = std::to_string(s.tcpProxyPort);
    if (FormControl* c = form_.Find("user")) c->text = s.tcpUserName;
    if (FormControl* c = form_.Find("password")) c->text = s.tcpPassWord;
    // Enables the proxy fields only when the stored proxy type is not 0.
    UpdateTcpEnabled();
    FillFont();
    if (FormControl* c = form_.Find("report")) c->text.clear();
}

// Only the first font entry, index 0, is shown and edited here.
void TKelConfig::FillFont() {
    const TSystemData& s = SystemData();
    if (FormControl* c = form_.Find("fontname")) {
        c->items = s.fontNameList[0];
        // A stored font name that is not in the list leaves no item selected.
        c->value = -1;
        for (size_t i = 0; i < c->items.size(); ++i) {
            if (SameText(c->items[i], s.fontName[0])) {
                c->value = static_cast<int>(i);
                break;
            }
        }
    }
    if (FormControl* c = form_.Find("fontquality"))
        c->value = ChoiceIndex(TChoiceSetting::FontQuality, s.fontAA[0]);
    // Style bits are 1 for bold, 2 for shadow and 4 for outline, so a style of 5 checks bold and
    // outline.
    const int style = s.fontStyle[0];
    if (FormControl* c = form_.Find("bold")) c->value = style & 1;
    if (FormControl* c = form_.Find("shadow")) c->value = (style >> 1) & 1;
    if (FormControl* c = form_.Find("outline")) c->value = (style >> 2) & 1;
    // The control's colour has red and blue in the opposite order from the stored value, so the
    // value is swapped here and in Changed, and masked to 24 bits both ways.
    if (FormControl* c = form_.Find("fontcolor"))
        c->value =
            static_cast<int>(SwapRedBlue(static_cast<uint32_t>(s.fontStyleColor[0])) & 0xFFFFFFu);
    // Skips drawing while the font page is hidden; PageShown draws the preview when the page is
    // opened.
    if (form_.pages[kConfigFont].visible) DrawFontPreview();
}

// Draws the sample characters in the current font on a grey background, shading from black on the
// left to white on the right.
void TKelConfig::DrawFontPreview() {
    FormControl* c = form_.Find("fontpreview");
    if (!c) return;
    TARGB8888 image;
    image.SetSize(kFontPreviewWidth, kFontPreviewHeight);
    image.FillRect(0, 0, kFontPreviewWidth, kFontPreviewHeight, 0xFF888888u, kBlendCopy);
    const std::string sample = SysText(kFontSample);
    size_t pos = 0;
    // Centres the 32-pixel glyphs vertically: (48 - 32) / 2 = 8.
    const int y = (kFontPreviewHeight - kFontPreviewGlyph) / 2;
    // At most ten characters are drawn, each 32 pixels to the right of the last, starting at x 10,
    // so the tenth ends at 330 inside the 340-wide image. A zero code ends the loop early.
    for (int f = 0; f < 10; ++f) {
        const uint32_t code = NextCharacter(sample, pos);
        if (code == 0) break;
        // The grey runs from 0 for the first character to 255 for the tenth; the fifth, f = 4,
        // gets 4 * 255 / 9 = 113.
        const uint32_t grey = static_cast<uint32_t>(f * 255 / 9);
        DrawGlyph(0, image, 10 + kFontPreviewGlyph * f, y, false,
                  0xFF000000u | grey << 16 | grey << 8 | grey, kFontPreviewGlyph, kFontPreviewGlyph,
                  code);
    }
    ShowPicture(*c, image);
}

// Reads the stored socket type, not the control, and enables the proxy fields only when that type
// is not 0, the first list entry.
void TKelConfig::UpdateTcpEnabled() {
    const bool on = SystemData().tcpSockType != 0;
    for (const char* id : {"host", "port", "user", "password"}) {
        if (FormControl* c = form_.Find(id)) c->enabled = on;
    }
}

// Applying is left to the host's service; with none set, changes stay in SystemData but are not
// applied.
void TKelConfig::Apply() {
    if (services_.apply) services_.apply();
}

// Does nothing without a dialog service. Prepare reads the files and fills the controls, then the
// snapshot is taken before any edit so that cancel can restore it. A requested page is used only
// if it exists and is visible, and ClampPage then keeps the page index valid.
void TKelConfig::Execute(int page) {
    if (!services_.dialogs) return;
    Prepare();
    CopyUserSettings(SystemData(), snapshot_);
    if (page >= 0 && static_cast<size_t>(page) < form_.pages.size() &&
        form_.pages[static_cast<size_t>(page)].visible) {
        form_.page = page;
    }
    form_.ClampPage();
    previewTime_ = 0;
    FillReport(form_, services_);
    const FormOutcome outcome = services_.dialogs->ShowForm(form_, *this);
    confirmed_ = outcome.button == "ok";
    // Changed writes into SystemData while the user edits, so a cancel copies the snapshot back.
    // Apply and the file write then run on both paths, so a cancelled dialog also undoes its live
    // effects.
    if (!confirmed_) CopyUserSettings(snapshot_, SystemData());
    Apply();
    // The player's folder for it may not exist yet in a game that has never written it.
    std::error_code ec;
    // With an error_code, a failure here does not throw, and the write below runs regardless.
    std::filesystem::create_directories(
        std::filesystem::path(PlayerFilePath(kUserSettingsFile)).parent_path(), ec);
    WriteUserSettingsFile(SystemData(), kUserSettingsFile);
}

// Every edit goes straight into SystemData. Controls are matched first through the two tables,
// then by the "actor" and "mute" prefixes, then by the font ids and the proxy ids.
void TKelConfig::Changed(Form&, FormControl& c) {
    TSystemData& s = SystemData();
    if (const ChoiceField* f = FindChoiceField(c.id)) {
        s.*(f->field) = ChoiceValue(f->setting, c.value);
        // Runs after the store above, because UpdateTcpEnabled reads the stored type.
        if (c.id == "socktype") UpdateTcpEnabled();
        return;
    }
    if (const SliderField* f = FindSliderField(c.id)) {
        s.*(f->field) = SliderValue(f->setting, c.value);
        c.text = SliderLabel(f->setting, s.*(f->field));
        // Volume and opacity changes are applied at once; the time settings instead restart the
        // message preview from 0.
        if (f->setting == TSliderSetting::Volume || f->setting == TSliderSetting::MessageAlpha) {
            Apply();
        } else {
            previewTime_ = 0;
        }
        return;
    }
    if (c.id.rfind("actor", 0) == 0 || c.id.rfind("mute", 0) == 0) {
        const bool mute = c.id[0] == 'm';
        // The slot is the number after the prefix, so "actor12" reads 12 and "mute3" reads 3; atoi
        // gives 0 when no digits follow.
        const int slot = std::atoi(c.id.c_str() + (mute ? 4 : 5));
        if (slot < 0 || slot >= kActorCount) return;
        if (mute) {
            s.actorMute[static_cast<size_t>(slot)] = c.value != 0 ? 1 : 0;
        } else {
            const int32_t v = SliderValue(TSliderSetting::ActorVolume, c.value);
            s.actorVolume[static_cast<size_t>(slot)] = v;
            c.text = SliderLabel(TSliderSetting::ActorVolume, v);
        }
        Apply();
        return;
    }
    if (c.id == "fontname" || c.id == "fontquality" || c.id == "bold" || c.id == "shadow" ||
        c.id == "outline" || c.id == "fontcolor") {
        if (c.id == "fontname") {
            // A selection out of range, including -1 for no match, falls back to the first font.
            if (c.value < 0 || static_cast<size_t>(c.value) >= c.items.size()) c.value = 0;
            if (!c.items.empty()) s.fontName[0] = c.items[static_cast<size_t>(c.value)];
        } else if (c.id == "fontquality") {
            s.fontAA[0] = ChoiceValue(TChoiceSetting::FontQuality, c.value);
        } else if (c.id == "fontcolor") {
            s.fontStyleColor[0] =
                static_cast<int32_t>(SwapRedBlue(static_cast<uint32_t>(c.value)) & 0xFFFFFFu);
        } else {
            auto on = [&](const char* id) {
                const FormControl* b = form_.Find(id);
                return b && b->value != 0 ? 1 : 0;
            };
            // Rebuilds the whole style from all three boxes, so changing one keeps the others;
            // bold and outline on give 1 + 4 = 5.
            s.fontStyle[0] = on("bold") + 2 * on("shadow") + 4 * on("outline");
        }
        // Font changes take effect through ApplyFontSettings rather than the apply service, and
        // the preview is then redrawn.
        ApplyFontSettings();
        DrawFontPreview();
        return;
    }
    // Text fields are stored trimmed and are not applied until the dialog closes.
    if (c.id == "host") s.tcpProxyHost = TrimBlanks(c.text);
    if (c.id == "user") s.tcpUserName = TrimBlanks(c.text);
    if (c.id == "password") s.tcpPassWord = TrimBlanks(c.text);
    if (c.id == "port") {
        const auto port = ParseSettingInt(TrimBlanks(c.text));
        // A port that does not parse, or does not fit in 32 bits, is stored as 0.
        s.tcpProxyPort =
            port && *port >= INT32_MIN && *port <= INT32_MAX ? static_cast<int32_t>(*port) : 0;
    }
}

// Copies only the named page's fields from the defaults into SystemData, then refills every
// control. For the voice page, only slots that have panels are reset.
void TKelConfig::Reset(std::string_view page) {
    TSystemData& s = SystemData();
    const TSystemData& d = DefaultSystemData();
    if (page == "system") {
        s.fullScreen = d.fullScreen;
        s.colorMode = d.colorMode;
        s.interlace = d.interlace;
        s.fpsLimit = d.fpsLimit;
        s.cacheSize = d.cacheSize;
    } else if (page == "volume") {
        s.bgmVolume = d.bgmVolume;
        s.voiceVolume = d.voiceVolume;
        s.seVolume = d.seVolume;
    } else if (page == "voice") {
        for (const TVoicePanel& panel : voices_.panels) {
            const auto i = static_cast<size_t>(panel.slot);
            s.actorVolume[i] = d.actorVolume[i];
            s.actorMute[i] = d.actorMute[i];
        }
    } else if (page == "message") {
        s.messageAlpha = d.messageAlpha;
        s.messageSpeed = d.messageSpeed;
        s.autoPlayWaitTime = d.autoPlayWaitTime;
        s.autoPlayClickTime = d.autoPlayClickTime;
    } else if (page == "font") {
        s.fontName[0] = d.fontName[0];
        s.fontAA[0] = d.fontAA[0];
        s.fontStyle[0] = d.fontStyle[0];
        s.fontStyleColor[0] = d.fontStyleColor[0];
        ApplyFontSettings();
    } else if (page == "tcp") {
        s.tcpSockType = d.tcpSockType;
        s.tcpProxyHost = d.tcpProxyHost;
        s.tcpProxyPort = d.tcpProxyPort;
        s.tcpUserName = d.tcpUserName;
        s.tcpPassWord = d.tcpPassWord;
    }
    // FillAll clears the report, so its text is saved first and put back afterwards.
    const std::string report = form_.Find("report") ? form_.Find("report")->text : std::string();
    FillAll();
    if (FormControl* c = form_.Find("report")) c->text = report;
    // Only these pages are applied here. A font reset applies through ApplyFontSettings above, and
    // the other pages go through Apply when the dialog closes.
    if (page == "volume" || page == "voice" || page == "message") Apply();
    // Restarts the message preview, since its timings may have changed.
    previewTime_ = 0;
}

bool TKelConfig::Pressed(Form& form, FormControl& button) {
    if (button.id == "ok" || button.id == "cancel") return true;
    if (button.id == "copy") {
        FillReport(form, services_);
        if (const FormControl* report = form.Find("report")) form.clipboard = report->text;
        return false;
    }
    // The "reset." prefix is six characters long, so the rest of the id names the page.
    if (button.id.rfind("reset.", 0) == 0 && AskReset(services_.dialogs)) {
        Reset(std::string_view(button.id).substr(6));
    }
    return false;
}

// Calls the idle service on every tick, whichever page is shown. The message preview advances only
// while the message page is current, so its counter does not move on other pages.
void TKelConfig::Tick(Form& form, int /*elapsedMs*/) {
    if (services_.idle) services_.idle();
    if (form.page != kConfigMessage) return;
    const TSystemData& s = SystemData();
    if (FormControl* c = form.Find("preview")) {
        c->text = MessagePreviewText(previewTime_, s.messageSpeed, s.autoPlayWaitTime,
                                     s.autoPlayClickTime);
    }
}

// Builds the report when the info page opens, and redraws the font preview, which FillFont skips
// while the font page is hidden.
void TKelConfig::PageShown(Form& form) {
    FillReport(form, services_);
    if (form.page == kConfigFont) DrawFontPreview();
}

}  // namespace suzuri
