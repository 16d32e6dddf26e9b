// TKelLog: the back-log screen. Shows the messages the player has read as a scrollable list over
// a tinted copy of the game's picture, with each speaker's picture beside the entry and a voice
// icon where a voice was played; clicking an entry replays its voice. Its look comes from a
// layout file in "System\Log\".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/ARGB8888.h"
#include "layers/ImageLib.h"
#include "layers/ImageScrollBar.h"
#include "layers/MessageSelect.h"
#include "screens/SystemScreen.h"

namespace suzuri {

class TKelLogData;

inline constexpr int kBackLogCharacters = 32;
inline constexpr char kBackLogFolder[] = "System\\Log\\";
inline constexpr char kBackLogDefaultLayout[] = "System\\Log\\Layout.dat";
// The list layer's depth; its bands lie at +8 and +9, its text at +10.
inline constexpr int kBackLogListZ = 100;
inline constexpr int kBackLogVoiceFadeMs = 500;
// Page Up and Page Down move this many entries.
inline constexpr int kBackLogPageStep = 5;

// One "no[n]" line: who speaks, and how their entries look.
struct TBackLogCharacter {
    uint32_t band = 0;
    uint32_t textColour = 0xFFFFFFFFu;
    int32_t third = -1;  // read and kept; nothing uses it
    std::string picture;
    std::vector<std::string> names;  // "*" matches every name
};

// Every key of the layout file, with the values a missing key takes.
struct TBackLogLayout {
    std::string divideNameText;
    int divideNameIndex = 0;
    std::string divideNameFormat;
    int defaultViewCount = 4;
    int beginMuteTime = 0;
    std::string emptyText;
    uint32_t bgColour = 0;
    std::string bgImage;
    bool wheelDownReturnGame = false;
    int characterX = 0, characterY = 0;
    int voiceIconX = 0, voiceIconY = 0;
    std::string voiceIconImage;
    uint32_t borderLineColour = 0;
    bool lockColour = false, lockSize = false, lockFont = false, lockPitch = false;
    int listX = 0, listY = 0;
    std::array<int, 4> hitArea{0, 0, 800, 600};
    std::array<int, 4> textArea{0, 0, 800, 600};
    uint32_t selectColour = 0x88FFFFFFu;
    int space = 0;
    std::string bmpFont;  // read and kept; the list draws with the font slots
    int bmpFontWidth = 32, bmpFontHeight = 32;
    int pitchX = 0, pitchY = 0;
    int fontWidth = 24, fontHeight = 24;
    int fontNo = 0;
    int returnSpace = 0;
    int rubyX = 0, rubyY = 0;
    int rubyPitchX = 0, rubyPitchY = 0;
    int rubyWidth = 24, rubyHeight = 24;
    int rubyFontNo = 0;
    std::array<TBackLogCharacter, kBackLogCharacters> characters;
    std::string scrollButton, scrollBar;
    int scrollType = 0;
    int barX = 0, barY = 0, barZ = 0;
};

// Reads a layout file's text (Shift-JIS key=value lines). Never fails: a key that is missing or
// does not read as its kind keeps its default; numbers are kept within sensible bounds.
TBackLogLayout ReadBackLogLayout(std::string_view text);
// The first character definition 0..31 with a name equal to `name` (ASCII case ignored) or "*";
// 31 when none has one.
int FindBackLogCharacter(const TBackLogLayout& layout, std::string_view name);
// The text put before an entry: the layout's name format with "%%%name" and "%%%actcolor"
// replaced, when the name splits into a non-empty display name; else empty.
std::string BackLogNamePrefix(const TBackLogLayout& layout, std::string_view name,
                              uint32_t textColour);

class TKelLog : public TSystemScreen {
  public:
    explicit TKelLog(const TScreenContext& context);
    ~TKelLog() override;

    void Open() override;
    // Code -1 once the screen has closed (by the player), 0 while it is open.
    TScreenResult Step(int elapsedMs) override;
    void Draw(TARGB8888CellDraw& cells) override;
    void Clear() override;
    // Fades the replayed voice out and deactivates the screen.
    void Close();

    bool Active() const { return active_; }
    int Position() const { return position_; }
    // The last position (the newest entries at the bottom of the list).
    int LastPosition() const;
    const TBackLogLayout& Layout() const { return layout_; }
    const std::string& LayoutPath() const { return layoutPath_; }
    const TMessageSelect& List() const { return *list_; }
    const TImageScrollBar& ScrollBar() const { return bar_; }
    const TARGB8888& Background() const { return background_; }
    // Plays an entry's voice on the last stream slot; false when nothing could be played.
    bool ReplayVoice(int age, const std::string& voice);

  private:
    void LoadLayout();
    void SetUpList();
    void LayOut();
    // The voice file of an entry as the list keeps it: "" when it has no name before its
    // extension, else the file found through the path table ("" when none is).
    std::string VoiceFile(const std::string& voice);
    void ScrollTo(int position);
    // Wheel and keys; false when they closed the screen.
    bool TakeScrollInput();
    TKelLogData& Store();

    TScreenContext context_;
    TBackLogLayout layout_;
    std::string layoutPath_;  // the file last read ("" before the first Open)
    bool layoutRead_ = false;
    TARGB8888 background_;
    std::unique_ptr<TImageLib> backgroundLayer_;
    TARGB8888 voiceIcon_;
    std::array<TARGB8888, kBackLogCharacters> pictures_;
    TImageScrollBar bar_;
    bool barLoaded_ = false;
    std::unique_ptr<TMessageSelect> list_;
    std::vector<int> entryCharacters_;  // the character number of each laid-out entry
    int position_ = 0;
    int muteMs_ = 0;
    bool active_ = false;
    bool replayed_ = false;  // a voice was started on the last stream slot since Open
    bool layoutDirty_ = false;
};

}  // namespace suzuri
