// The back-log screen over a game: its layout file and the defaults, the list of entries (oldest
// above newest) scrolled by wheel and keys, the character definitions, the empty log, the tinted
// background, replaying a clicked entry's voice on the last stream slot, and closing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "app/GameHost.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "config/SystemData.h"
#include "graphics/CellDraw.h"
#include "input/InputLib.h"
#include "platform/Clock.h"
#include "platform/FakeInputSource.h"
#include "screens/BackLogScreen.h"
#include "script/KelScript.h"
#include "sound/Sound.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

// The screen and the game are 320 × 240, large enough for the 200 × 64 list area of kListLayout.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Virtual-key codes of the keys the tests press, used as indices into the fake source's key array.
constexpr int kVkReturn = 13;
constexpr int kVkEscape = 27;
constexpr int kVkPageUp = 33;
constexpr int kVkPageDown = 34;
constexpr int kVkEnd = 35;
constexpr int kVkHome = 36;
constexpr int kVkUp = 38;
constexpr int kVkDown = 40;

// Four 16-pixel lines of box glyphs; "A" speaks red on a blue band, "B" green without one.
// Tests put their own keys before it (the first line of a key counts).
constexpr char kListLayout[] =
    "msg.TextSize=0,0,200,64\r\n"
    "msg.HitSize=0,0,200,64\r\n"
    "Font.Size=16,16\r\n"
    "no[0]=$FF0000FF,$FFFF0000,-1,,A\r\n"
    "no[1]=0,$FF00FF00,-1,,B\r\n";

// Builds a full game around one TKelLog. The fake input source feeds TInput, a virtual clock
// drives the sound, and the screen draws through cells_ into the 320 × 240 screen_. Members are
// initialised in declaration order, and later ones take earlier ones in their initialisers: input_
// takes source_, sound_ takes device_ and clock_, host_ takes input_ and sound_, script_ takes
// host_, and log_ takes them all. chdir_ enters dir_ before any layout is read, because paths are
// relative.
class BackLogScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearErrorLog();
        // Layouts are read from System/Log under the working directory, which is the temporary
        // folder.
        fs::create_directories(dir_ / "System/Log");
        host_.Attach(script_);
        script_.Reset();
        screen_.SetSize(kWidth, kHeight);
        cells_.SetTarget(&screen_);
        // The pointer away from the list (no select band), and the input past its dead time
        // after it first sees the window active.
        source_.x = kWidth - 1;
        source_.y = kHeight - 1;
        // The false argument only updates the input and does not step the screen, which is not
        // open yet.
        Frame(500, false);
    }
    void TearDown() override {
        // SystemData is reset here because the voice test writes actor lists and volumes into it.
        ResetSystemData();
        ClearErrorLog();
    }

    void Layout(std::string_view text) { test::WriteFile(dir_ / "System/Log/Layout.dat", text); }
    // Adds one record to the script's back log. backLog.Add takes its arguments in another order:
    // text, name, gain, volume, secondary, start, voice.
    void Add(const std::string& name, const std::string& text, const std::string& voice = {},
             int volume = 255, int start = 0, int secondary = 0, int gain = 0) {
        script_.Records().backLog.Add(text, name, gain, volume, secondary, start, voice);
    }
    // One frame: the input reads the source, then the screen steps. Its result code.
    int Frame(int ms = 25, bool step = true) {
        // now_ advances by ms so the input sees time pass. The screen's code is 0 while it stays
        // open and −1 once it closes.
        now_ += ms;
        input_.Update(now_, ms);
        return step ? log_.Step(ms).code : 0;
    }
    // A key pressed for one frame and released in the next.
    int Key(int vk) {
        source_.keys[static_cast<size_t>(vk)] = true;
        int code = Frame();
        source_.keys[static_cast<size_t>(vk)] = false;
        // The release frame only runs if the press frame returned 0, so an action taken on either
        // press or release is reported.
        if (code == 0) code = Frame();
        return code;
    }
    int Wheel(int steps) {
        // Positive steps scroll towards older entries, negative towards newer. In the tables
        // below, +1 moves the position from 4 to 3.
        source_.wheel = steps;
        return Frame();
    }
    int Click(int vk, int x, int y) {
        source_.x = x;
        source_.y = y;
        return Key(vk);
    }
    // Ages count back from the newest entry, which has age 0. The empty-log text has age −1.
    std::vector<int> Ages() const {
        std::vector<int> ages;
        for (const TSelectEntry& e : log_.List().Entries()) ages.push_back(e.age);
        return ages;
    }
    void Render() {
        log_.Draw(cells_);
        cells_.Render(0xFF000000u, false, kCellFullPriority);
    }
    // Alpha is masked off, so comparisons see only RGB.
    uint32_t Rgb(int x, int y) const { return screen_.Pixel(x, y) & 0xFFFFFFu; }
    // Text drawn in a colour: the glyph blends may leave each channel a step off.
    bool Text(int x, int y, uint32_t colour) const {
        const uint32_t p = Rgb(x, y);
        for (int shift : {0, 8, 16}) {
            const int a = static_cast<int>((p >> shift) & 0xFF);
            const int b = static_cast<int>((colour >> shift) & 0xFF);
            // Each of the three channels may differ from the wanted colour by at most 8.
            if (a < b - 8 || a > b + 8) return false;
        }
        return true;
    }
    // The game's picture: white all over.
    void WhiteGame() {
        TScriptGraphics& g = host_.Graphics();
        // Fills the game's picture with opaque white and composes it, which gives the back-log
        // background a known source.
        g.Graphic().Cells().FillCommand(0, 0, kWidth, kHeight, 0, 0, 0xFFFFFFFFu, kBlendCopy);
        g.Compose(false);
    }

    test::TempDir dir_;
    test::ScopedChdir chdir_{dir_.Path()};
    test::ScopedBoxFont font_;
    test::FakeInputSource source_;
    TInput input_{source_};
    VirtualClock clock_{1000};
    TDDSD7 device_{kSoundDeviceChannels};
    TSound sound_{device_, clock_, 16384};
    TGameHost host_{&input_, kWidth, kHeight, &sound_};
    TKelScript script_{&host_};
    // The screen reaches the script, the host's graphics, the input and the sound only through
    // this context.
    TKelLog log_{TScreenContext{script_, host_.Graphics(), &input_, &sound_}};
    TARGB8888 screen_;
    TARGB8888CellDraw cells_;
    int64_t now_ = 0;
};

TEST_F(BackLogScreenTest, EntriesStandOldestAboveNewestAndScrollByWheelAndKeys) {
    Layout(test::Cat({"DefaultViewCount=2\r\n", kListLayout}));
    for (int i = 0; i < 6; ++i) Add(i % 2 == 0 ? "A" : "B", "AB");
    log_.Open();
    // Six entries, two in view: the range is 5 and the newest two are shown.
    EXPECT_EQ(log_.Position(), 4);
    EXPECT_EQ(Ages(), (std::vector<int>{1, 0}));
    // The list area is 64 pixels high with 16-pixel lines, so at most four entries are drawn.
    Render();
    // Age 1 is the fifth entry ("A": red on blue), age 0 the sixth ("B": green) below it.
    EXPECT_TRUE(Text(2, 2, 0xFF0000u));
    // x = 100 lies past the two 16-pixel glyphs of "AB" but inside the band. It shows A's blue
    // band, while B has no band and stays black.
    EXPECT_EQ(Rgb(100, 2), 0x0000FFu);
    EXPECT_TRUE(Text(2, 18, 0x00FF00u));
    EXPECT_EQ(Rgb(100, 18), 0x000000u);

    struct Step {
        const char* what;
        int vk;  // 0: the wheel, `wheel` steps
        int wheel;
        int position;
        std::vector<int> ages;
    } const steps[] = {
        {"wheel up", 0, 1, 3, {2, 1, 0}},
        {"Up", kVkUp, 0, 2, {3, 2, 1, 0}},
        {"Home", kVkHome, 0, 0, {5, 4, 3, 2}},
        {"Up at the top", kVkUp, 0, 0, {5, 4, 3, 2}},
        {"wheel down", 0, -1, 1, {4, 3, 2, 1}},
        {"Down", kVkDown, 0, 2, {3, 2, 1, 0}},
        {"End", kVkEnd, 0, 5, {0}},
        {"Page Up", kVkPageUp, 0, 0, {5, 4, 3, 2}},
        {"Page Down", kVkPageDown, 0, 5, {0}},
    };
    // The position is the index of the top entry, counted from the oldest, which is 0. Up to four
    // lines fit, so position 3 shows indexes 3..5 (ages 2, 1, 0), and position 5 shows only the
    // newest. The last position is 5, not 4, because the list may scroll until the newest entry
    // stands alone.
    for (const Step& s : steps) {
        const int code = s.vk != 0 ? Key(s.vk) : Wheel(s.wheel);
        EXPECT_EQ(code, 0) << s.what;
        EXPECT_EQ(log_.Position(), s.position) << s.what;
        EXPECT_EQ(Ages(), s.ages) << s.what;
    }
    Key(kVkHome);
    Render();
    EXPECT_TRUE(Text(2, 2, 0xFF0000u)) << "the oldest entry at the top";
    // y = 50 falls in the fourth line (48..64). At position 0 that line holds index 3, which is a
    // "B" entry, so it is green.
    EXPECT_TRUE(Text(2, 50, 0x00FF00u)) << "the fourth entry on the fourth line";
}

TEST_F(BackLogScreenTest, ScrollingDownAtTheEndClosesOnlyWithWheelDownReturnGame) {
    struct Case {
        const char* what;
        const char* flag;
        int vk;  // 0: the wheel
        bool closes;
    } const cases[] = {
        {"off, wheel", "", 0, false},
        {"off, Down", "WheelDownReturnGame=0\r\n", kVkDown, false},
        {"on, wheel", "WheelDownReturnGame=1\r\n", 0, true},
        {"on, Down", "WheelDownReturnGame=1\r\n", kVkDown, true},
        {"on, End", "WheelDownReturnGame=1\r\n", kVkEnd, true},
    };
    Add("A", "AB");
    Add("B", "AB");
    for (const Case& c : cases) {
        // Clear is called before each case so that Open reads the rewritten layout instead of the
        // one already loaded.
        log_.Clear();
        Layout(test::Cat({c.flag, "DefaultViewCount=1\r\n", kListLayout}));
        log_.Open();
        // With two entries and one in view, the position starts at 1, which is the end.
        ASSERT_EQ(log_.Position(), 1) << c.what;
        const int code = c.vk != 0 ? Key(c.vk) : Wheel(-1);
        // A downward scroll at the end closes with −1 only when WheelDownReturnGame=1. This holds
        // for the wheel, Down and End alike, and the position stays at 1 either way.
        EXPECT_EQ(code, c.closes ? -1 : 0) << c.what;
        EXPECT_EQ(log_.Active(), !c.closes) << c.what;
        EXPECT_EQ(log_.Position(), 1) << c.what;
    }
    // Not at the end, scrolling down only scrolls.
    log_.Clear();
    Layout(test::Cat({"WheelDownReturnGame=1\r\nDefaultViewCount=9\r\n", kListLayout}));
    log_.Open();
    // Nine in view puts the position at 0. One step down moves it to 1 and does not close, because
    // the screen was not yet at the end when it scrolled.
    EXPECT_EQ(Wheel(-1), 0);
    EXPECT_EQ(log_.Position(), 1);
}

TEST_F(BackLogScreenTest, AStarCharacterTakesEveryNameNotMatchedBeforeIt) {
    TBackLogLayout layout = ReadBackLogLayout(
        "no[0]=1,-1,-1,,Alice,\"Bo b\"\r\n"
        "no[1]=2,-1,-1,,*\r\n"
        "no[2]=3,-1,-1,,Carol\r\n");
    EXPECT_EQ(FindBackLogCharacter(layout, "ALICE"), 0) << "names compare without case";
    EXPECT_EQ(FindBackLogCharacter(layout, "Bo b"), 0) << "a quoted name keeps its blank";
    // Characters are tried in index order. Character 1's star catches Carol and the empty name
    // before character 2 is reached.
    EXPECT_EQ(FindBackLogCharacter(layout, "Carol"), 1) << "the star comes first";
    EXPECT_EQ(FindBackLogCharacter(layout, ""), 1);
    layout.characters[1].names.clear();
    // With the star's names cleared, the search goes on to Carol's own character 2. A name that
    // matches nothing falls to the last character.
    EXPECT_EQ(FindBackLogCharacter(layout, "Carol"), 2);
    EXPECT_EQ(FindBackLogCharacter(layout, "Dave"), kBackLogCharacters - 1) << "nobody: 31";

    // On the screen: each entry takes its character's band.
    Layout(
        test::Cat({kListLayout, "no[2]=$FFFFFF00,-1,-1,,*\r\nno[3]=$FF00FFFF,-1,-1,,Carol\r\n"}));
    Add("Carol", "AB");
    Add("A", "AB");
    log_.Open();
    ASSERT_EQ(log_.List().Entries().size(), 2u);
    EXPECT_EQ(log_.List().Entries()[0].colour, 0xFFFFFF00u) << "Carol falls to the star";
    EXPECT_EQ(log_.List().Entries()[1].colour, 0xFF0000FFu);
}

TEST_F(BackLogScreenTest, TheNamePrefixComesFromTheSplitName) {
    TBackLogLayout layout;
    layout.divideNameText = "/";
    // %%%actcolor becomes the colour as "$" and eight hex digits. %%%name becomes the selected
    // field of the name after splitting it at divideNameText.
    layout.divideNameFormat = "[c,%%%actcolor]%%%name:";
    struct Case {
        const char* name;
        int index;
        const char* prefix;
    } const cases[] = {
        {"Bob", 0, "[c,$FF00FF00]Bob:"},  // no separator: field 0
        {"voice/Bob", 1, "[c,$FF00FF00]Bob:"},
        {"voice/Bob", 2, ""},  // no such field
        {"voice/", 1, ""},     // an empty field
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        layout.divideNameIndex = c.index;
        EXPECT_EQ(BackLogNamePrefix(layout, c.name, 0xFF00FF00u), c.prefix) << c.name;
    }
    layout.divideNameText.clear();
    layout.divideNameIndex = 0;
    // With no separator the whole name "a/b" is used, and 0xFF prints zero-padded as $000000FF.
    EXPECT_EQ(BackLogNamePrefix(layout, "a/b", 0xFFu), "[c,$000000FF]a/b:") << "no separator set";

    // On the screen the prefix is typed before the text, in the colour it names.
    Layout(test::Cat({kListLayout,
                      "no[2]=0,$FF00FF00,-1,,AB/x\r\nDivideNameText=/\r\n"
                      "DivideNameFormat=[c,$FF00FFFF]%%%name[c,%%%actcolor]\r\n"}));
    Add("AB/x", "AB");
    log_.Open();
    Render();
    // The first glyph, at x = 2, takes the format's cyan. The next, at x = 18, takes the
    // character's green that the format switches back to.
    EXPECT_TRUE(Text(2, 2, 0x00FFFFu)) << "the name in the format's colour";
    EXPECT_TRUE(Text(18, 2, 0x00FF00u)) << "the text in the character's colour";
}

TEST_F(BackLogScreenTest, AnEmptyLogShowsTheEmptyTextInCharacterZerosColours) {
    Layout(test::Cat({kListLayout, "EmptyText=AB\r\n"}));
    log_.Open();
    ASSERT_EQ(log_.List().Entries().size(), 1u);
    // The only entry is the empty text, marked by age −1.
    EXPECT_EQ(log_.List().Entries()[0].age, -1);
    Render();
    EXPECT_TRUE(Text(2, 2, 0xFF0000u)) << "character 0's text colour";
    EXPECT_EQ(Rgb(100, 2), 0x0000FFu) << "character 0's band";
    // A single entry gives the wheel nothing to scroll, so the screen stays open with code 0.
    EXPECT_EQ(Wheel(1), 0) << "nothing to scroll";

    // With an entry, the empty text is gone.
    log_.Close();
    Add("B", "AB");
    log_.Open();
    EXPECT_EQ(Ages(), (std::vector<int>{0}));
    // Without an empty text, an empty log shows nothing.
    log_.Clear();
    // Both the screen (Clear) and the records are emptied, and the layout has no EmptyText. The
    // screen still opens with an empty list.
    script_.Records().backLog.Clear();
    Layout(kListLayout);
    log_.Open();
    EXPECT_TRUE(log_.List().Entries().empty());
    EXPECT_TRUE(log_.Active());
}

TEST_F(BackLogScreenTest, AClickOnAVoicedEntryReplaysItsVoiceOnTheLastStreamSlot) {
    fs::create_directories(dir_ / "voice");
    fs::copy_file(fs::path(__FILE__).parent_path() / "../data/sound/mono22050_1s.ogg",
                  dir_ / "voice/v1.ogg");
    // The entry named "Alice" takes actor 2's volume of 128 through this lower-case list name.
    SystemData().actorVoiceList[2] = {"alice"};
    SystemData().actorVolume[2] = 128;
    Layout(kListLayout);
    // The voice has volume 200, starts at 300 ms, and has gain 40.
    Add("Alice", "AB", "voice\\v1.ogg", 200, 300, 0, 40);
    Add("B", "AB", "voice\\none.ogg");
    Add("B", "AB");
    log_.Open();
    ASSERT_EQ(Ages(), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(log_.List().Entries()[0].voice, "voice\\v1.ogg");
    // The second entry's voice file does not exist, so the entry carries no voice.
    EXPECT_EQ(log_.List().Entries()[1].voice, "") << "a voice that cannot be found";

    const int slot = kStreamSlots - 1;
    // y = 20 is in the second line (16..32), which holds the voiceless entry, so nothing plays on
    // the slot. y = 5 is in the first line.
    EXPECT_EQ(Click(kKeyMouseLeft, 150, 20), 0) << "the entry without a voice";
    EXPECT_EQ(sound_.StreamStatus(slot), 0);
    EXPECT_EQ(Click(kKeyMouseLeft, 150, 5), 0);
    EXPECT_EQ(sound_.StreamName(slot), "voice\\v1.ogg");
    EXPECT_EQ(sound_.StreamGroup(slot), kGroupVoice);
    EXPECT_GE(sound_.StreamStatus(slot), 2) << "playing";
    // The volumes multiply and the result is divided by 255: 200 × 128 / 255 = 25600 / 255, which
    // is 100 in integer division.
    EXPECT_EQ(sound_.StreamVolume(slot), 200 * 128 / 255) << "entry volume × actor volume";
    // Heard from the entry's start (the decoder itself has run ahead into the stream wave).
    EXPECT_NEAR(sound_.StreamPlayPosition(slot), 0.3, 0.01) << "from the entry's start";
    EXPECT_EQ(sound_.StreamAutoGain(slot), 40);

    // The same entry clicked again plays it again from its start.
    sound_.SeekStream(slot, 800);
    EXPECT_EQ(Click(kKeyMouseLeft, 150, 5), 0);
    EXPECT_NEAR(sound_.StreamPlayPosition(slot), 0.3, 0.01);

    // Closing fades the voice out.
    EXPECT_EQ(Key(kVkEscape), -1);
    EXPECT_EQ(sound_.StreamVolume(slot), 0);
    EXPECT_EQ(log_.Step(25).code, -1) << "closed stays closed";
}

TEST_F(BackLogScreenTest, ClosingWithoutAReplayLeavesTheLastStreamSlotAlone) {
    fs::create_directories(dir_ / "sound");
    fs::copy_file(fs::path(__FILE__).parent_path() / "../data/sound/mono22050_1s.ogg",
                  dir_ / "sound/bgm.ogg");
    const int slot = kStreamSlots - 1;
    ASSERT_TRUE(sound_.LoadStream(slot, "sound\\bgm.ogg", 0, true, kGroupBGM));
    sound_.SetStreamVolume(slot, 180, 0);
    Layout(kListLayout);
    Add("A", "AB");
    struct Case {
        const char* what;
        int vk;
    } const cases[] = {
        {"right click", kKeyMouseRight},
        {"Escape", kVkEscape},
        {"Backspace", 8},
        {"Enter", kVkReturn},
    };
    for (const Case& c : cases) {
        log_.Open();
        // Right-click, Escape, Backspace (8) and Enter each close with −1. Because nothing was
        // replayed, the BGM on the last slot keeps its volume of 180.
        EXPECT_EQ(c.vk == kKeyMouseRight ? Click(c.vk, 10, 10) : Key(c.vk), -1) << c.what;
        EXPECT_FALSE(log_.Active()) << c.what;
        EXPECT_EQ(sound_.StreamVolume(slot), 180) << c.what;
    }
}

TEST_F(BackLogScreenTest, InputWaitsForTheBeginMuteTime) {
    Layout(test::Cat({kListLayout, "BeginMuteTime=100\r\n"}));
    Add("A", "AB");
    log_.Open();
    // Key spends two 25 ms frames, so 50 ms of the 100 ms mute have passed and Escape is ignored.
    EXPECT_EQ(Key(kVkEscape), 0) << "50 ms: still muted";
    Frame(50);
    // Another 50 ms brings the time to 100 ms, so this Escape closes the screen.
    EXPECT_EQ(Key(kVkEscape), -1);
}

TEST_F(BackLogScreenTest, TheBackgroundIsTheGameTintedByBGColor) {
    WhiteGame();
    Layout(test::Cat({kListLayout, "BGColor=$80000000\r\n"}));
    log_.Open();
    // BGColor $80000000 lays black at alpha 0x80 over white. Each channel becomes about 255 × (1 −
    // 128/255) = 127 = 0x7F, and the result stays opaque.
    const uint32_t tinted = log_.Background().Pixel(5, 200);
    EXPECT_EQ(tinted >> 24, 0xFFu) << "opaque";
    EXPECT_NEAR(static_cast<int>(tinted & 0xFF), 0x7F, 2) << "half black over white";
    Render();
    // The drawn screen shows exactly the tinted background where no text or band covers it.
    EXPECT_EQ(Rgb(5, 200), tinted & 0xFFFFFFu);

    log_.Clear();
    Layout(kListLayout);
    log_.Open();
    EXPECT_EQ(log_.Background().Pixel(5, 200), 0xFFFFFFFFu) << "0: no tint";
}

TEST_F(BackLogScreenTest, TheLayoutFileIsTheChosenOneWhenItExistsAndIsReadOncePerPath) {
    Layout("DefaultViewCount=3\r\n");
    test::WriteFile(dir_ / "System/Log/Other.dat", "DefaultViewCount=7\r\n");
    log_.Open();
    EXPECT_EQ(log_.LayoutPath(), "System\\Log\\Layout.dat");
    EXPECT_EQ(log_.Layout().defaultViewCount, 3);

    // backLogFile names a file under System\Log. When that file does not exist, the default
    // Layout.dat is used instead.
    script_.Settings().backLogFile = "Missing.dat";
    log_.Open();
    EXPECT_EQ(log_.LayoutPath(), "System\\Log\\Layout.dat") << "a missing choice: the default";

    script_.Settings().backLogFile = "Other.dat";
    log_.Open();
    EXPECT_EQ(log_.LayoutPath(), "System\\Log\\Other.dat");
    EXPECT_EQ(log_.Layout().defaultViewCount, 7);

    test::WriteFile(dir_ / "System/Log/Other.dat", "DefaultViewCount=9\r\n");
    log_.Open();
    EXPECT_EQ(log_.Layout().defaultViewCount, 7) << "the same path is not read again";
    log_.Clear();
    log_.Open();
    EXPECT_EQ(log_.Layout().defaultViewCount, 9) << "after Clear it is";
}

TEST_F(BackLogScreenTest, KeysReadWithTheirDefaultsAndBounds) {
    const TBackLogLayout defaults;
    const TBackLogLayout l = ReadBackLogLayout(
        "Font.Size=,20\r\n"       // an empty field of a .Size key is skipped
        "msg.HitSize=,10\r\n"     // but not of msg.HitSize: x1 stays 0, y1 is 10
        "msg.TextSize=5,6\r\n"    // missing fields keep their defaults
        "Ruby.Size=99999,0\r\n"   // sizes are kept within 1..1024
        "DefaultViewCount=0\r\n"  // below 1 counts as 1
        "BGColor=$80112233\r\n"
        "msg.SelectColor=junk\r\n"  // not a number: the default
        "LockColor=TRUE\r\nLockSize=yes\r\n"
        "WheelDownReturnGame=1\r\n"
        "no[31]=$10,$20,$30,\"face.png\",X\r\n"
        "scrollbar.type=1\r\nScrollBar.Position=1,,2,3\r\n");
    EXPECT_EQ(l.fontWidth, 20);
    EXPECT_EQ(l.fontHeight, defaults.fontHeight);
    // hitArea defaults to 0, 0, 800, 600. Only the second field was given.
    EXPECT_EQ(l.hitArea, (std::array<int, 4>{0, 10, 800, 600}));
    EXPECT_EQ(l.textArea, (std::array<int, 4>{5, 6, 800, 600}));
    // Ruby width 99999 is clipped to kMessageMaxSize, and height 0 is raised to 1.
    EXPECT_EQ(l.rubyWidth, kMessageMaxSize);
    EXPECT_EQ(l.rubyHeight, 1);
    EXPECT_EQ(l.defaultViewCount, 1);
    EXPECT_EQ(l.bgColour, 0x80112233u);
    // A value that is not a number keeps the default select colour, 0x88FFFFFF.
    EXPECT_EQ(l.selectColour, 0x88FFFFFFu);
    EXPECT_TRUE(l.lockColour);
    // TRUE turns lockColour on, but "yes" does not turn lockSize on.
    EXPECT_FALSE(l.lockSize);
    EXPECT_TRUE(l.wheelDownReturnGame);
    const TBackLogCharacter& c = l.characters[31];
    EXPECT_EQ(c.band, 0x10u);
    EXPECT_EQ(c.textColour, 0x20u);
    EXPECT_EQ(c.third, 0x30);
    EXPECT_EQ(c.picture, "face.png");
    EXPECT_EQ(c.names, (std::vector<std::string>{"X"}));
    EXPECT_EQ(l.characters[0].textColour, 0xFFFFFFFFu) << "an undefined character";
    EXPECT_EQ(l.scrollType, 1);
    // Key names are matched without case, as "scrollbar.type" shows. In "1,,2,3" the empty field
    // is skipped, so 2 and 3 land in barY and barZ.
    EXPECT_EQ(std::vector<int>({l.barX, l.barY, l.barZ}), (std::vector<int>{1, 2, 3}));
}

TEST_F(BackLogScreenTest, MissingEmptyOrAbsurdLayoutsOpenWithDefaults) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
    } const cases[] = {
        {"missing", std::nullopt},
        {"empty", std::string()},
        {"binary", std::string("\x81\x00\xFF=\r\n=\x82\n\n==", 12)},
        {"absurd",
         "msg.TextSize=99999999999999999999,-5,$FFFFFFFF,0\r\nFont.Size=0,-7\r\n"
         "Font.Pitch=-5000,-5000\r\nmsg.Space=-100000\r\nDefaultViewCount=-3\r\n"
         "BeginMuteTime=-9\r\nno[0]=$,,,,\r\nno[40]=1,2\r\nBGColor=zz\r\n"
         "DivideNameText=\x81\r\nDivideNameIndex=-1\r\nDivideNameFormat=%%%name%%%name\r\n"
         "BGImage=none.png\r\nVoiceIconImage=..\\..\\x.bmp\r\n"
         "scrollbar.button.filename=a.png\r\nscrollbar.bar.filename=\r\n"},
    };
    // 300 entries alternate between "A" and a lone CP932 lead byte as the name. Each has two lines
    // of text and a voice file that does not exist.
    for (int i = 0; i < 300; ++i) Add(i % 2 ? "A" : "\x81", "AB[n]AB", "v.ogg");
    for (const Case& c : cases) {
        log_.Clear();
        ClearErrorLog();
        fs::remove(dir_ / "System/Log/Layout.dat");
        if (c.file) Layout(*c.file);
        log_.Open();
        EXPECT_TRUE(log_.Active()) << c.what;
        EXPECT_EQ(Wheel(1), 0) << c.what;
        EXPECT_EQ(Key(kVkHome), 0) << c.what;
        EXPECT_EQ(Click(kKeyMouseLeft, 20, 20), 0) << c.what;
        Render();
        // However the layout reads, the list never holds more than kSelectEntryMax entries.
        EXPECT_LE(log_.List().Entries().size(), static_cast<size_t>(kSelectEntryMax)) << c.what;
    }
    // The missing file says so and takes the defaults.
    log_.Clear();
    ClearErrorLog();
    fs::remove(dir_ / "System/Log/Layout.dat");
    log_.Open();
    ASSERT_FALSE(ErrorLogLines().empty());
    EXPECT_NE(ErrorLogLines().back().find("Layout.dat"), std::string::npos);
    // Without a file, the defaults are four entries in view and a text area of 0, 0, 800, 600.
    EXPECT_EQ(log_.Layout().defaultViewCount, 4);
    EXPECT_EQ(log_.Layout().textArea, (std::array<int, 4>{0, 0, 800, 600}));
    EXPECT_EQ(log_.Position(), 255 - 4 + 1) << "256 entries kept, the four newest in view";
}

// The example in docs/system-screens.md reads as that page says.
TEST_F(BackLogScreenTest, TheDocumentedExampleLayoutReadsAsDocumented) {
    const std::string example =
        Utf8ToCp932(test::DocExample("system-screens.md", "## The back-log"));
    ASSERT_FALSE(example.empty());
    const TBackLogLayout l = ReadBackLogLayout(example);
    EXPECT_EQ(l.listX, 160);
    EXPECT_EQ(l.textArea, (std::array<int, 4>{0, 0, 560, 520}));
    EXPECT_EQ(l.characterX, -140);
    EXPECT_TRUE(l.wheelDownReturnGame);
    EXPECT_TRUE(l.lockSize);
    EXPECT_EQ(l.scrollType, 1);
    const std::string aki = Utf8ToCp932("アキ/smile");
    // "アキ/smile" matches character 0. Its prefix uses the format's colour for the bracketed name,
    // then the character's colour for the text.
    EXPECT_EQ(FindBackLogCharacter(l, aki), 0);
    EXPECT_EQ(FindBackLogCharacter(l, ""), 2) << "narration";
    EXPECT_EQ(BackLogNamePrefix(l, aki, l.characters[0].textColour),
              Utf8ToCp932("[c,$FFFFD080]【アキ】[n][c,$FFFFE0E0]"));

    // It opens (its pictures are not there: the error log says so) and shows the entry.
    test::WriteFile(dir_ / "System/Log/Layout.dat", example);
    Add(aki, "AB");
    log_.Open();
    EXPECT_TRUE(log_.Active());
    ASSERT_EQ(Ages(), (std::vector<int>{0}));
    // The entry takes character 0's band colour from the example layout.
    EXPECT_EQ(log_.List().Entries()[0].colour, 0x30FF8080u);
}

}  // namespace
}  // namespace suzuri
