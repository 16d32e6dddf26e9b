/*
 * Shows the game's back log as a scrolling list over a tinted copy of the game screen.
 * ReadBackLogLayout turns a key-value layout file into a TBackLogLayout, and TKelLog lays the
 * stored entries out with character pictures, border lines, voice icons and an optional scroll
 * bar. Open loads the layout (reused while its path is unchanged), picks the start position,
 * builds the background and list, then lays entries out. Each Step reads input once the mute time
 * has run out and lays out again when scrolling marked it dirty. Draw paints the frame, and Close
 * fades only a voice this screen replayed.
 */
#include "screens/BackLogScreen.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/KeyValue.h"
#include "base/Sjis.h"
#include "config/SettingsIndex.h"
#include "config/SystemData.h"
#include "config/VoiceTable.h"
#include "graphics/CellDraw.h"
#include "input/InputLib.h"
#include "layers/ScriptGraphics.h"
#include "script/KelLogData.h"
#include "script/KelScript.h"
#include "sound/Sound.h"
#include "storage/GameFiles.h"

namespace suzuri {

namespace {

// Windows virtual-key numbers of the keys the screen answers.
constexpr int kVkBack = 8;
constexpr int kVkReturn = 13;
constexpr int kVkEscape = 27;
constexpr int kVkPageUp = 33;
constexpr int kVkPageDown = 34;
constexpr int kVkEnd = 35;
constexpr int kVkHome = 36;
constexpr int kVkUp = 38;
constexpr int kVkDown = 40;

// Bounds that keep every sum of layout numbers far from overflow.
constexpr int kCoordLimit = 65536;
// Cap for BeginMuteTime in milliseconds, the time Step ignores input after opening.
constexpr int kMuteLimit = 60000;
// Font slots 0 to 7 for Font.FontNo and Ruby.FontNo.
constexpr int kFontSlotLimit = 7;

// Tag-mask bits of the first group that the Lock keys set.
constexpr int kMaskPitch = 0x04;
constexpr int kMaskColour = 0x08;
constexpr int kMaskSize = 0x10;
constexpr int kMaskFont = 0x40;

// A tail longer than s never matches; the comparison follows SameText's rules.
bool EndsWithText(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && SameText(s.substr(s.size() - tail.size()), tail);
}

// A value list; the ".Position", ".Pitch" and ".Size" keys skip their empty fields.
std::vector<std::string> Fields(const TSettingsIndex& kv, std::string_view key) {
    std::vector<std::string> items = SplitValueList(kv.Get(key));
    // Only these keys drop empty fields, so "10,,20" reads as 10 and 20 there; under other keys an
    // empty field keeps its slot and leaves that field at its default.
    if (EndsWithText(key, ".Position") || EndsWithText(key, ".Pitch") ||
        EndsWithText(key, ".Size")) {
        std::erase_if(items, [](const std::string& s) { return s.empty(); });
    }
    return items;
}

// Numbers into the fields in order; a missing or malformed field keeps the value it had (the
// default), a number out of bounds is clamped.
void ReadInts(const TSettingsIndex& kv, std::string_view key, std::initializer_list<int*> out,
              int low, int high) {
    const std::vector<std::string> items = Fields(kv, key);
    size_t i = 0;
    // i advances even when a field is left alone, so field n always reads item n. For example,
    // items "5" and "abc" into two fields set the first to 5 and keep the second's default;
    // surplus items are ignored.
    for (int* field : out) {
        if (i < items.size()) {
            if (std::optional<int64_t> v = ParseSettingInt(items[i])) {
                *field = static_cast<int>(std::clamp<int64_t>(*v, low, high));
            }
        }
        ++i;
    }
}

// The one-field form of ReadInts.
void ReadInt(const TSettingsIndex& kv, std::string_view key, int& out, int low, int high) {
    ReadInts(kv, key, {&out}, low, high);
}

// Colours are 32-bit ARGB numbers; the low 32 bits of whatever was written.
std::optional<uint32_t> ParseColour(std::string_view text) {
    if (std::optional<int64_t> v = ParseSettingInt(text)) {
        // Converting through uint64_t keeps the low 32 bits modulo 2^32, so -1 becomes 0xFFFFFFFF.
        return static_cast<uint32_t>(static_cast<uint64_t>(*v));
    }
    return std::nullopt;
}

void ReadColour(const TSettingsIndex& kv, std::string_view key, uint32_t& out) {
    // Only the first item counts; a missing or malformed one leaves out unchanged.
    const std::vector<std::string> items = SplitValueList(kv.Get(key));
    if (!items.empty()) {
        if (std::optional<uint32_t> c = ParseColour(items[0])) out = *c;
    }
}

// A file or name item: blanks dropped already, one pair of double quotes taken off.
std::string Unquoted(std::string s) {
    // A lone quote character has size 1 and is kept; two quotes alone become an empty name.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

// An absent key gives an empty name, which callers read as no file.
std::string FileName(const TSettingsIndex& kv, std::string_view key) {
    const std::vector<std::string> items = SplitValueList(kv.Get(key));
    return items.empty() ? std::string() : Unquoted(items[0]);
}

// Items of no[n] in order: band colour, text colour, a third number, picture, then names from the
// fifth on. A missing item keeps the struct default, but a present, malformed band becomes 0 and a
// malformed text colour 0xFFFFFFFF.
TBackLogCharacter ReadCharacter(const TSettingsIndex& kv, int n) {
    TBackLogCharacter c;
    const std::vector<std::string> items = SplitValueList(kv.Get(IndexedKey("no[%d]", n)));
    if (items.size() > 0) c.band = ParseColour(items[0]).value_or(0);
    if (items.size() > 1) c.textColour = ParseColour(items[1]).value_or(0xFFFFFFFFu);
    if (items.size() > 2) {
        if (std::optional<int64_t> v = ParseSettingInt(items[2])) {
            c.third = static_cast<int32_t>(std::clamp<int64_t>(*v, INT32_MIN, INT32_MAX));
        }
    }
    if (items.size() > 3) c.picture = Unquoted(items[3]);
    for (size_t i = 4; i < items.size(); ++i) {
        // Empty name items are skipped, so they never match a name.
        if (!items[i].empty()) c.names.push_back(Unquoted(items[i]));
    }
    return c;
}

// The name text split at every occurrence of the separator (on character boundaries).
std::vector<std::string> SplitName(std::string_view name, std::string_view separator) {
    std::vector<std::string> fields;
    // An empty separator gives the whole name as one field.
    if (separator.empty()) {
        fields.emplace_back(name);
        return fields;
    }
    size_t start = 0;
    for (size_t at = FindText(name, separator); at != std::string_view::npos;
         at = FindText(name, separator, start)) {
        // Each separator ends one field, so "a//b" with "/" gives "a", "", "b" and a trailing
        // separator leaves an empty last field.
        fields.emplace_back(name.substr(start, at - start));
        start = at + separator.size();
    }
    fields.emplace_back(name.substr(start));
    return fields;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    // The search resumes after the inserted text, so a replacement that contains what is never
    // scanned again.
    for (size_t at = FindText(text, what); at != std::string::npos;
         at = FindText(text, what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

std::string HexColour(uint32_t colour) {
    char buffer[16];
    // For example 0xFF00FF00 becomes "$FF00FF00": nine characters and the terminator fit the
    // buffer.
    std::snprintf(buffer, sizeof buffer, "$%08X", colour);
    return buffer;
}

// Loads a picture of the log folder; an empty name leaves the picture empty, a missing or damaged
// file is written to the error log.
void LoadPicture(TARGB8888& into, const std::string& name) {
    // Cleared first so a failed load leaves the picture empty rather than keeping the previous
    // one.
    into.Clear();
    if (name.empty()) return;
    const std::string path = kBackLogFolder + name;
    try {
        std::unique_ptr<TMemoryStream> file = LoadGameFile(path);
        if (!file) {
            WriteErrorLog("back-log: picture not found: " + path);
        } else if (!into.LoadFromStream(file.get(), path)) {
            WriteErrorLog("back-log: picture could not be read: " + path);
        }
    } catch (const EError& e) {
        // Drops whatever a load that threw left half-read.
        into.Clear();
        WriteErrorLog(std::string("back-log: ") + e.what());
    }
}

}  // namespace

// ---- layout file ----

TBackLogLayout ReadBackLogLayout(std::string_view text) {
    // Every key is optional: a missing or malformed value keeps the TBackLogLayout default.
    const TSettingsIndex kv(text);
    TBackLogLayout l;
    l.divideNameText = kv.Get("DivideNameText");
    ReadInt(kv, "DivideNameIndex", l.divideNameIndex, 0, kCoordLimit);
    l.divideNameFormat = kv.Get("DivideNameFormat");
    // At least one entry and never more than the store's slots.
    ReadInt(kv, "DefaultViewCount", l.defaultViewCount, 1, TKelLogData::kSlots);
    ReadInt(kv, "BeginMuteTime", l.beginMuteTime, 0, kMuteLimit);
    l.emptyText = kv.Get("EmptyText");
    ReadColour(kv, "BGColor", l.bgColour);
    l.bgImage = FileName(kv, "BGImage");
    // True only when the value parses as exactly 1.
    l.wheelDownReturnGame = ParseSettingInt(kv.Get("WheelDownReturnGame")) == 1;
    ReadInts(kv, "CharctorImagePosition", {&l.characterX, &l.characterY}, -kCoordLimit,
             kCoordLimit);
    ReadInts(kv, "VoiceIconImagePosition", {&l.voiceIconX, &l.voiceIconY}, -kCoordLimit,
             kCoordLimit);
    l.voiceIconImage = FileName(kv, "VoiceIconImage");
    ReadColour(kv, "BorderLineColor", l.borderLineColour);
    // The Lock flags are set only by the word "true" as SameText compares it; "1" or anything else
    // leaves them false.
    l.lockColour = SameText(kv.Get("LockColor"), "true");
    l.lockSize = SameText(kv.Get("LockSize"), "true");
    l.lockFont = SameText(kv.Get("LockFontNo"), "true");
    l.lockPitch = SameText(kv.Get("LockPitch"), "true");
    ReadInts(kv, "msg.position", {&l.listX, &l.listY}, -kCoordLimit, kCoordLimit);
    auto& h = l.hitArea;
    ReadInts(kv, "msg.HitSize", {&h[0], &h[1], &h[2], &h[3]}, -kCoordLimit, kCoordLimit);
    auto& t = l.textArea;
    ReadInts(kv, "msg.TextSize", {&t[0], &t[1], &t[2], &t[3]}, -kMessageMaxArea, kMessageMaxArea);
    ReadColour(kv, "msg.SelectColor", l.selectColour);
    ReadInt(kv, "msg.Space", l.space, -kMessageMaxArea, kMessageMaxArea);
    l.bmpFont = FileName(kv, "msg.BmpFont");
    ReadInt(kv, "msg.BmpFontWidth", l.bmpFontWidth, 1, kMessageMaxSize);
    ReadInt(kv, "msg.BmpFontHeight", l.bmpFontHeight, 1, kMessageMaxSize);
    ReadInts(kv, "Font.Pitch", {&l.pitchX, &l.pitchY}, -kMessageMaxPitch, kMessageMaxPitch);
    ReadInts(kv, "Font.Size", {&l.fontWidth, &l.fontHeight}, 1, kMessageMaxSize);
    ReadInt(kv, "Font.FontNo", l.fontNo, 0, kFontSlotLimit);
    ReadInt(kv, "Font.ReturnSpace", l.returnSpace, 0, kMessageMaxArea);
    ReadInts(kv, "Ruby.Position", {&l.rubyX, &l.rubyY}, -kMessageMaxArea, kMessageMaxArea);
    ReadInts(kv, "Ruby.Pitch", {&l.rubyPitchX, &l.rubyPitchY}, -kMessageMaxPitch, kMessageMaxPitch);
    ReadInts(kv, "Ruby.Size", {&l.rubyWidth, &l.rubyHeight}, 1, kMessageMaxSize);
    ReadInt(kv, "Ruby.FontNo", l.rubyFontNo, 0, kFontSlotLimit);
    // Every character slot is read, so unset slots get ReadCharacter's defaults.
    for (int n = 0; n < kBackLogCharacters; ++n) {
        l.characters[static_cast<size_t>(n)] = ReadCharacter(kv, n);
    }
    l.scrollButton = FileName(kv, "scrollbar.button.filename");
    l.scrollBar = FileName(kv, "scrollbar.bar.filename");
    // Any 32-bit value; LoadLayout only asks whether it is zero.
    ReadInt(kv, "scrollbar.type", l.scrollType, INT32_MIN, INT32_MAX);
    ReadInts(kv, "ScrollBar.Position", {&l.barX, &l.barY, &l.barZ}, -kCoordLimit, kCoordLimit);
    return l;
}

// Slots are tried in order and the first whose names hold the name, or "*", wins; a "*" therefore
// catches every name that no earlier slot lists. A name no slot lists falls to the last slot.
int FindBackLogCharacter(const TBackLogLayout& layout, std::string_view name) {
    for (int n = 0; n < kBackLogCharacters; ++n) {
        for (const std::string& candidate : layout.characters[static_cast<size_t>(n)].names) {
            if (candidate == "*" || SameText(candidate, name)) return n;
        }
    }
    return kBackLogCharacters - 1;
}

std::string BackLogNamePrefix(const TBackLogLayout& layout, std::string_view name,
                              uint32_t textColour) {
    // For example divideNameText "/", index 1, name "A/B" and format "%%%name:" give "B:";
    // %%%actcolor becomes the text colour as "$AARRGGBB".
    const std::vector<std::string> fields = SplitName(name, layout.divideNameText);
    // divideNameIndex is clamped to 0 or more when read, so the cast cannot wrap.
    const size_t index = static_cast<size_t>(layout.divideNameIndex);
    // An index past the fields or an empty field gives no prefix, so the format is not used at
    // all.
    if (index >= fields.size() || fields[index].empty()) return {};
    std::string prefix = layout.divideNameFormat;
    ReplaceAll(prefix, "%%%name", fields[index]);
    ReplaceAll(prefix, "%%%actcolor", HexColour(textColour));
    return prefix;
}

// ---- the screen ----

TKelLog::TKelLog(const TScreenContext& context)
    : context_(context),
      backgroundLayer_(std::make_unique<TImageLib>(context.sound)),
      bar_(context.sound),
      list_(std::make_unique<TMessageSelect>()) {}

TKelLog::~TKelLog() = default;

// The entries live in the game's records, so Clear here leaves them untouched.
TKelLogData& TKelLog::Store() {
    return context_.game.Records().backLog;
}

// Zero both for an empty store and for a single entry.
int TKelLog::LastPosition() const {
    return std::max(0, context_.game.Records().backLog.Count() - 1);
}

// A chosen layout file is used only when ResolveGamePath finds it; otherwise the default layout is
// read.
void TKelLog::LoadLayout() {
    std::string path = kBackLogDefaultLayout;
    const std::string& chosen = context_.game.Settings().backLogFile;
    if (!chosen.empty()) {
        const std::string candidate = kBackLogFolder + chosen;
        if (!ResolveGamePath(candidate).empty()) path = candidate;
    }
    // The same path read before keeps the layout, pictures and bar already loaded; Clear resets
    // layoutRead_ to force a fresh read.
    if (layoutRead_ && path == layoutPath_) return;
    layoutPath_ = path;
    // Marked read before loading, so a missing file is not tried again on every Open until the
    // path changes or Clear runs.
    layoutRead_ = true;

    std::unique_ptr<TMemoryStream> file;
    try {
        file = LoadGameFile(path);
    } catch (const EError& e) {
        WriteErrorLog(std::string("back-log: ") + e.what());
    }
    if (!file) WriteErrorLog("back-log: no layout file " + path + "; the defaults are used");
    layout_ = file ? ReadBackLogLayout(file->Text()) : TBackLogLayout{};

    backgroundLayer_->Clear();
    if (!layout_.bgImage.empty() &&
        !backgroundLayer_->LoadImage(kBackLogFolder + layout_.bgImage, "", true)) {
        WriteErrorLog("back-log: background image could not be loaded: " + layout_.bgImage);
    }
    LoadPicture(voiceIcon_, layout_.voiceIconImage);
    for (int n = 0; n < kBackLogCharacters; ++n) {
        LoadPicture(pictures_[static_cast<size_t>(n)],
                    layout_.characters[static_cast<size_t>(n)].picture);
    }
    // The bar is loaded only when a button or bar name is given; a failed load is cleared, and
    // barLoaded_ false keeps all bar input, updates and drawing off.
    bar_.Clear();
    barLoaded_ = false;
    if (!layout_.scrollButton.empty() || !layout_.scrollBar.empty()) {
        barLoaded_ = bar_.LoadBar(kBackLogFolder + layout_.scrollButton,
                                  kBackLogFolder + layout_.scrollBar, layout_.scrollType != 0);
        if (!barLoaded_) {
            WriteErrorLog("back-log: scroll bar could not be loaded: " + layout_.scrollButton +
                          ":" + layout_.scrollBar);
            bar_.Clear();
        } else {
            bar_.SetBarPosition(layout_.barX, layout_.barY, layout_.barZ);
        }
    }
}

void TKelLog::SetUpList() {
    TMessageSelect& list = *list_;
    const TBackLogLayout& l = layout_;
    list.Clear();
    // The list's tags are assembled below, e.g. font 0, pitch 0,0 and size 24,24 begin
    // "[f,0][pi,0,0][s,24,24]".
    list.MoveTo(l.listX, l.listY, kBackLogListZ, 0);
    list.SetArea(l.textArea[0], l.textArea[1], l.textArea[2], l.textArea[3]);
    list.SetHitRect(l.hitArea[0], l.hitArea[1], l.hitArea[2], l.hitArea[3]);
    list.SetSelectColour(l.selectColour);
    list.SetLineStart(l.returnSpace);
    const auto tag = [](const char* name, int a, int b) {
        return std::string("[") + name + "," + std::to_string(a) + "," + std::to_string(b) + "]";
    };
    list.ApplyStyle("[f," + std::to_string(l.fontNo) + "]" + tag("pi", l.pitchX, l.pitchY) +
                    tag("s", l.fontWidth, l.fontHeight) + tag("rp", l.rubyX, l.rubyY) +
                    tag("rpi", l.rubyPitchX, l.rubyPitchY) + tag("rs", l.rubyWidth, l.rubyHeight) +
                    "[rf," + std::to_string(l.rubyFontNo) + "]");
    int masks = 0;
    if (l.lockColour) masks |= kMaskColour;
    if (l.lockSize) masks |= kMaskSize;
    if (l.lockFont) masks |= kMaskFont;
    if (l.lockPitch) masks |= kMaskPitch;
    // Only the first mask group is used; Lock colour and Lock size together give 0x18.
    list.SetTagMasks(masks, 0, 0);
    list.Show();
}

void TKelLog::Open() {
    // The layout must be loaded first: the position, background and list all read it.
    LoadLayout();
    const int count = Store().Count();
    // For example 10 entries give range 9, and a view count of 3 gives position 7, listing ages 2,
    // 1 and 0 from the top. An empty or one-entry store gives range 1 and position 0, so the bar's
    // maximum is never 0.
    const int range = std::max(count - 1, 1);
    // Past the newest entry nothing would show: the position stays on the entries.
    position_ = std::clamp(range - layout_.defaultViewCount + 1, 0, LastPosition());
    bar_.SetMaximum(range);
    bar_.SetValue(position_);
    bar_.ClearChanged();
    if (barLoaded_) {
        bar_.BarEnable();
        bar_.Thumb().SelectMotionByName("*Enable", true);
        bar_.Track().SelectMotionByName("*Enable", true);
    }
    // The layer's state names a file only after a successful image load, so an unloaded background
    // is never enabled.
    if (!backgroundLayer_->State().file.empty()) {
        backgroundLayer_->Enable();
        backgroundLayer_->SelectMotionByName("*Enable", true);
    }

    const TARGB8888& game = context_.graphics.ImageForCapture();
    // The game's captured frame is made opaque and, when BGColor is nonzero, tinted by blending
    // that colour over it.
    background_.Assign(&game);
    if (!background_.Empty()) {
        const int w = background_.Width(), h = background_.Height();
        background_.SetAlphaRect(0, 0, w, h, 255);
        if (layout_.bgColour != 0) background_.FillRect(0, 0, w, h, layout_.bgColour, kBlendBlend);
        // The blend leaves its own alpha behind; the picture covers the whole screen.
        background_.SetAlphaRect(0, 0, w, h, 255);
        background_.UpdateHasAlpha();
    }

    SetUpList();
    // Step counts this down and ignores all input until it reaches 0.
    muteMs_ = layout_.beginMuteTime;
    active_ = true;
    // Cleared each opening so Close fades only voices replayed during this one.
    replayed_ = false;
    LayOut();
}

// Rebuilds the list from position_: entry k shows age Count-1-position_-k, and entries are added
// until the store has no entry for the age, the list has no room or AddEntry refuses.
// entryCharacters_ gets one slot per added entry, in list order, for Draw's pictures.
void TKelLog::LayOut() {
    layoutDirty_ = false;
    TMessageSelect& list = *list_;
    list.ClearEntries();
    entryCharacters_.clear();
    const TBackLogLayout& l = layout_;
    const std::string size =
        "[s," + std::to_string(l.fontWidth) + "," + std::to_string(l.fontHeight) + "]";
    const TKelLogData& store = Store();
    // An empty store shows emptyText in character 0's colours with age -1, which Draw skips; it
    // has no voice, so it is never replayed.
    if (store.Count() == 0) {
        if (l.emptyText.empty()) return;
        const TBackLogCharacter& first = l.characters[0];
        list.ApplyStyle("[c," + HexColour(first.textColour) + "]" + size);
        list.AddEntry(l.emptyText, first.band, {}, -1, l.space);
        entryCharacters_.push_back(0);
        return;
    }
    for (int k = 0;; ++k) {
        const int age = store.Count() - 1 - position_ - k;
        const TKelLogEntry* entry = store.At(age);
        if (!entry) break;
        const int n = FindBackLogCharacter(l, entry->name);
        const TBackLogCharacter& c = l.characters[static_cast<size_t>(n)];
        if (!list.HasRoom()) break;
        list.ApplyStyle("[c," + HexColour(c.textColour) + "]" + size);
        const std::string text = BackLogNamePrefix(l, entry->name, c.textColour) + entry->text;
        // On refusal the character is not pushed, keeping entryCharacters_ in step with the list
        // entries.
        if (!list.AddEntry(text, c.band, VoiceFile(entry->voice), age, l.space)) break;
        entryCharacters_.push_back(n);
    }
}

std::string TKelLog::VoiceFile(const std::string& voice) {
    // The last component's name before its extension.
    size_t start = 0;
    // Steps by CharLength so only a slash or backslash at a character start counts as a separator.
    for (size_t i = 0; i < voice.size(); i += CharLength(voice, i)) {
        if (voice[i] == '\\' || voice[i] == '/') start = i + 1;
    }
    // A last component of the same length as its extension has no name before it, and the entry
    // gets no voice.
    if (voice.size() - start == FileExtension(voice).size()) return {};
    // The game path resolves first, ResolveGamePath second; an empty result means no replay and no
    // voice icon.
    std::string resolved = context_.game.Path().Resolve(voice, false);
    return resolved.empty() ? ResolveGamePath(voice) : resolved;
}

// Clamped to the entries and a no-op when unchanged; the dirty flag makes Step lay out once at its
// end however many scroll inputs came.
void TKelLog::ScrollTo(int position) {
    position = std::clamp(position, 0, LastPosition());
    if (position == position_) return;
    position_ = position;
    bar_.SetValue(position);
    layoutDirty_ = true;
}

// False means the screen has closed and Step should stop at once.
bool TKelLog::TakeScrollInput() {
    const TInput& in = *context_.input;
    if (in.Pressed(kVkEscape) || in.Pressed(kVkBack) || in.Pressed(kVkReturn)) {
        Close();
        return false;
    }
    // Below the last position it scrolls; at the last position it swallows the input, or closes
    // when WheelDownReturnGame is set, for End as well as wheel down.
    const auto downOrClose = [&](int target) {
        if (position_ < LastPosition()) {
            ScrollTo(target);
            return true;
        }
        if (!layout_.wheelDownReturnGame) return true;
        Close();
        return false;
    };
    // Up and down in the same frame cancel out, each clamped on its own.
    if (in.KeyState(kKeyWheelUp) || in.PressedOrRepeating(kVkUp)) ScrollTo(position_ - 1);
    if (in.KeyState(kKeyWheelDown) || in.PressedOrRepeating(kVkDown)) {
        if (!downOrClose(position_ + 1)) return false;
    }
    if (in.Pressed(kVkHome)) ScrollTo(0);
    if (in.Pressed(kVkEnd) && !downOrClose(LastPosition())) return false;
    // ScrollTo clamps, so a page step near either end stops at the end.
    if (in.PressedOrRepeating(kVkPageUp)) ScrollTo(position_ - kBackLogPageStep);
    if (in.PressedOrRepeating(kVkPageDown)) ScrollTo(position_ + kBackLogPageStep);
    return true;
}

TScreenResult TKelLog::Step(int elapsedMs) {
    TScreenResult result;
    // A closed screen keeps answering -1 until Open runs again.
    if (!active_) {
        result.code = -1;
        return result;
    }
    // A negative elapsed time counts as none, and the mute time never drops below 0.
    elapsedMs = std::max(0, elapsedMs);
    muteMs_ = std::max(0, muteMs_ - elapsedMs);
    if (muteMs_ == 0 && context_.input) {
        const TInput& in = *context_.input;
        const int x = in.PointerX(), y = in.PointerY();
        // Without a known pointer the list and bar get no hover or clicks, while keys and the
        // right button still work.
        const bool pointer = x != kPointerUnknown && y != kPointerUnknown;
        if (pointer) {
            list_->MouseMove(255, x, y);
            if (barLoaded_) {
                bar_.BarMouseMove(255, in.KeyState(kKeyMouseLeft) ? kBarDragButton : 0, x, y);
            }
        }
        if (pointer && in.Clicked(kKeyMouseLeft)) {
            list_->SelectClick(255, x, y);
            for (const TSelectEntry& e : list_->Entries()) {
                // The age finds the entry's stored volume, start and gain for the replay.
                if (e.clicked && !e.voice.empty()) ReplayVoice(e.age, e.voice);
            }
            // A click asks for a replay once: clicking the same entry again replays it again.
            list_->ClearClicked();
            if (barLoaded_) bar_.BarClick(255, x, y);
        }
        // The right button closes whether or not the pointer is known.
        if (in.Clicked(kKeyMouseRight)) {
            Close();
            result.code = -1;
            return result;
        }
        if (!TakeScrollInput()) {
            result.code = -1;
            return result;
        }
    }
    // Updates run even during the mute time, so motions keep playing.
    list_->Update(255, elapsedMs);
    backgroundLayer_->Update(255, elapsedMs);
    if (barLoaded_) {
        bar_.BarUpdate(255, elapsedMs);
        // A bar drag moves the position; ScrollTo writes the clamped value back to the bar.
        if (bar_.Value() != position_) ScrollTo(bar_.Value());
    }
    if (layoutDirty_) LayOut();
    return result;
}

void TKelLog::Draw(TARGB8888CellDraw& cells) {
    if (!active_) return;
    // Painted at depth -1000, under the layer, bar, list, border lines at 50, pictures at
    // kBackLogListZ and voice icons above them.
    if (!background_.Empty()) {
        cells.DrawImageCommand(0, 0, 0, 0, background_.Width(), background_.Height(), -1000, 0,
                               &background_, 255, 0, 0xFFFFFF, kBlendCopy);
    }
    backgroundLayer_->Draw(cells, 255, 0, 0);
    if (barLoaded_) bar_.BarDraw(cells, 255, 0, 0);
    TMessageSelect& list = *list_;
    list.Draw(cells, 255, 0, 0);
    const TBackLogLayout& l = layout_;
    const std::vector<TSelectEntry>& entries = list.Entries();
    // Bounded by both lists, so an entry without a character slot draws no extras.
    for (size_t i = 0; i < entries.size() && i < entryCharacters_.size(); ++i) {
        const TSelectEntry& e = entries[i];
        if (e.age < 0) continue;  // the empty log's text is no entry
        const int top = list.AreaTop() + e.top;
        const int bottom = list.AreaTop() + e.bottom;
        const TARGB8888& picture = pictures_[static_cast<size_t>(entryCharacters_[i])];
        if (!picture.Empty()) {
            // Centred on the entry: top 100, bottom 140 and height 20 give 110 plus characterY.
            const int y = (top + bottom) / 2 - picture.Height() / 2 + l.characterY;
            cells.DrawImageCommand(l.listX + l.characterX, y, 0, 0, picture.Width(),
                                   picture.Height(), kBackLogListZ, 0, &picture, 255, 0, 0xFFFFFF,
                                   kBlendBlend);
        }
        if (l.borderLineColour != 0) {
            // One pixel high, just below the entry, across the list area.
            cells.FillCommand(list.AreaLeft(), bottom, list.AreaRight(), bottom + 1, 50, 0,
                              l.borderLineColour, kBlendBlend);
        }
        if (!e.voice.empty() && !voiceIcon_.Empty()) {
            cells.DrawImageCommand(l.listX + l.voiceIconX, top + l.voiceIconY, 0, 0,
                                   voiceIcon_.Width(), voiceIcon_.Height(), kBackLogListZ + 10, 0,
                                   &voiceIcon_, 255, 0, 0xFFFFFF, kBlendBlend);
        }
    }
}

// Replays in the last stream slot. replayed_ is set before the load, so even a failed load leaves
// Close fading that slot.
bool TKelLog::ReplayVoice(int age, const std::string& voice) {
    const TKelLogEntry* entry = Store().At(age);
    if (!context_.sound || voice.empty() || !entry) return false;
    TSound& sound = *context_.sound;
    const int slot = kStreamSlots - 1;
    sound.ClearStream(slot);
    replayed_ = true;
    const int actor = FindVoiceActor(entry->name);
    const int actorVolume =
        actor >= 0 ? std::clamp(SystemData().actorVolume[static_cast<size_t>(actor)], 0, 255) : 255;
    if (!sound.LoadStream(slot, voice, actor, true, kGroupVoice)) {
        WriteErrorLog("back-log: voice could not be loaded: " + voice);
        return false;
    }
    // Integer scaling: entry volume 200 and actor volume 128 give 200*128/255 = 100.
    sound.SetStreamVolume(slot, std::clamp(entry->volume, 0, 255) * actorVolume / 255, 0);
    // Only a positive start seeks, and only a positive secondary value skips silence.
    if (entry->start > 0) sound.SeekStream(slot, entry->start);
    if (entry->secondary > 0) sound.SkipStreamSilence(slot, entry->secondary);
    sound.SetStreamAutoGain(slot, entry->gain);
    sound.PlayStream(slot, false);
    return true;
}

void TKelLog::Close() {
    // Only a voice this screen started is faded: the slot may carry the game's own sound.
    if (context_.sound && replayed_) {
        context_.sound->SetStreamVolume(kStreamSlots - 1, 0, kBackLogVoiceFadeMs);
    }
    active_ = false;
}

// Resets the screen fully, including layoutRead_, so the next Open rereads the layout file and
// every picture; the log entries stay in the store.
void TKelLog::Clear() {
    active_ = false;
    layoutRead_ = false;
    layoutPath_.clear();
    layout_ = TBackLogLayout{};
    background_.Clear();
    backgroundLayer_->Clear();
    voiceIcon_.Clear();
    for (TARGB8888& p : pictures_) p.Clear();
    bar_.Clear();
    barLoaded_ = false;
    list_->Clear();
    entryCharacters_.clear();
    position_ = 0;
    muteMs_ = 0;
    replayed_ = false;
}

}  // namespace suzuri
