// The pieces of start-up and shutdown taken one at a time: the message table's placeholders, the
// icon reader, the system dialogs, the display-mode switcher and the main form's close request.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "StartupGame.h"
#include "TestUtil.h"
#include "app/DisplayModeSwitcher.h"
#include "app/IconFile.h"
#include "app/KelSystem.h"
#include "app/MainWindow.h"
#include "app/SystemDialogs.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "config/MessageTable.h"
#include "config/SystemData.h"
#include "platform/Platform.h"
#include "storage/GameFiles.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;
using test::BitmapEntry;
using test::BitmapIcon;
using test::IconFile;

// Counts the places where word occurs in text. Each search restarts one character past the last
// hit, so overlapping hits count too: "aa" occurs in "aaa" twice. Used below to count how often
// the close question reached the dialog echo.
size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// Records every dialog and answers from a list (then with the default button).
class RecordingDialogs : public Dialogs {
  public:
    // Every request is kept, in call order, before it is answered. Answers are taken from the list
    // in turn, and once the list runs out the default button's result is returned. defaultButton
    // must index a button of the request.
    int Show(const DialogRequest& request) override {
        shown.push_back(request);
        if (next < answers.size()) return answers[next++];
        return request.buttons[request.defaultButton].result;
    }
    std::vector<DialogRequest> shown;
    std::vector<int> answers;
    size_t next = 0;
};

// Installs the recording dialogs as the system dialogs and resets the message table, application
// title and system data. This happens both before and after each test, so a test starts from the
// defaults and leaves no global state behind for the next one.
class StartupPartsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetSystemDialogs(&dialogs_);
        ClearMessageTable();
        SetApplicationTitle(std::string(kDefaultApplicationTitle));
        ResetSystemData();
    }
    void TearDown() override {
        // The global pointer is cleared before dialogs_ is destroyed, so it never points at a dead
        // recorder.
        SetSystemDialogs(nullptr);
        ClearMessageTable();
        SetApplicationTitle(std::string(kDefaultApplicationTitle));
        ResetSystemData();
    }
    RecordingDialogs dialogs_;
};

TEST_F(StartupPartsTest, PlaceholdersAreReplacedIgnoringCaseAndOnlyOnce) {
    // The title itself holds a placeholder, which shows that the expanded title is not expanded a
    // second time.
    SetApplicationTitle(Utf8ToCp932("試験%%%n版"));
    const struct {
        const char* text;
        const char* expanded;
    } cases[] = {
        {"%%%app", "試験%%%n版"},  // the title's own placeholder stays
        {"%%%APP を終了%%%N%%%n", "試験%%%n版 を終了\n\n"},
        {"表%%%ap%%%", "表%%%ap%%%"},
        {"", ""},
    };
    // Expansion works on CP932 bytes, so each text is converted there and back. "%%%APP" matches
    // in any case, "%%%N" and "%%%n" both become a newline, and an incomplete "%%%ap" is left as
    // it stands.
    for (const auto& c : cases) {
        EXPECT_EQ(Cp932ToUtf8(ExpandPlaceholders(Utf8ToCp932(c.text))), c.expanded) << c.text;
    }

    // Keys match in any case ("a" finds "A"). With a repeated key the first line wins ("一", not
    // "三"). Both CRLF and a bare LF end a line.
    LoadMessageTable(Utf8ToCp932("A=一\r\nb=二\nA=三"));
    EXPECT_EQ(Cp932ToUtf8(MessageText("a")), "一");
    EXPECT_EQ(MessageText("missing"), "");
    LoadMessageTable("C=3");  // a new table replaces the whole old one
    EXPECT_EQ(MessageText("A"), "");
}

TEST_F(StartupPartsTest, IconPicturesDecodeWithTheirTransparency) {
    // Rows are stored bottom-up; the decoded picture is top row first.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        // ARGB words, top row first.
        std::vector<uint32_t> pixels;  // 2 x 2
    } cases[] = {
        {"32-bit with alpha: the mask is ignored",
         BitmapIcon(2, 2, 32, {},
                    {0x10, 0x20, 0x30, 0x80, 0x11, 0x21, 0x31, 0xFF, 0x12, 0x22, 0x32, 0x00, 0x13,
                     0x23, 0x33, 0x40},
                    {0xC0, 0, 0, 0, 0xC0, 0, 0, 0}),
         {0x00322212, 0x40332313, 0x80302010, 0xFF312111}},
        {"32-bit without alpha: the mask decides",
         BitmapIcon(2, 2, 32, {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0},
                    {0x40, 0, 0, 0, 0x80, 0, 0, 0}),
         {0x00000000, 0xFF0C0B0A, 0xFF030201, 0x00000000}},
        {"24-bit rows padded to four bytes",
         BitmapIcon(2, 2, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0},
                    {0, 0, 0, 0, 0x40, 0, 0, 0}),
         {0xFF090807, 0x00000000, 0xFF030201, 0xFF060504}},
        {"4-bit palette",
         BitmapIcon(2, 2, 4, {0x000000, 0xFF0000, 0x00FF00}, {0x12, 0, 0, 0, 0x20, 0, 0, 0},
                    {0, 0, 0, 0, 0, 0, 0, 0}),
         {0xFF00FF00, 0xFF000000, 0xFFFF0000, 0xFF00FF00}},
        {"1-bit palette",
         BitmapIcon(2, 2, 1, {0x000000, 0xFFFFFF}, {0x80, 0, 0, 0, 0x40, 0, 0, 0},
                    {0, 0, 0, 0, 0, 0, 0, 0}),
         {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000}},
    };
    // Worked through the first case: the first stored row is the bottom one, and its bytes
    // 0x10,0x20,0x30,0x80 (blue, green, red, alpha) become 0x80302010 at index 2. In the 4-bit
    // case the high nibble comes first: 0x12 gives palette entries 1 then 2, red then green, at
    // indices 2 and 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = DecodeIcon(c.file);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 2);
        EXPECT_EQ(image->height, 2);
        EXPECT_EQ(image->pixels, c.pixels);
    }
}

TEST_F(StartupPartsTest, IconEntryChoice) {
    // A 2 x 1 PNG: opaque red, then blue at half alpha.
    const std::vector<uint8_t> png = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xF4,
        0x22, 0x7F, 0x8A, 0x00, 0x00, 0x00, 0x0E, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
        0xCF, 0xC0, 0x00, 0x42, 0x0D, 0x00, 0x0F, 0x7A, 0x03, 0x7E, 0x77, 0xE9, 0x7F, 0x97, 0x00,
        0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // A 1 x 1 bitmap, a 2 x 2 bitmap and a PNG entry whose directory lists it as 64 x 64. The
    // largest bitmap stands last, so the choice cannot be simply the first entry.
    const auto small = BitmapEntry(1, 1, 24, {}, {1, 2, 3, 0}, {0, 0, 0, 0});
    const auto large =
        BitmapEntry(2, 2, 32, {}, std::vector<uint8_t>(16, 0xFF), std::vector<uint8_t>(8, 0));
    const auto mixed = IconFile({{1, 1, 24, small}, {64, 64, 32, png}, {2, 2, 32, large}});

    // Without a PNG decoder the largest bitmap wins, wherever it stands.
    auto image = DecodeIcon(mixed);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    // With one, the larger PNG picture does.
    image = DecodeIcon(mixed, &DecodePngIconPicture);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ(image->pixels, (std::vector<uint32_t>{0xFFFF0000, 0x800000FF}));

    // Only PNG: nothing to show without a decoder; a damaged picture with one is an error.
    const auto pngOnly = IconFile({{16, 16, 32, png}});
    // Without a decoder a PNG-only icon gives an empty result, not an exception. With a decoder, a
    // picture that fails to decode throws.
    EXPECT_FALSE(DecodeIcon(pngOnly));
    EXPECT_TRUE(DecodeIcon(pngOnly, &DecodePngIconPicture));
    auto damaged = png;
    damaged[45] ^= 0xFF;  // inside the compressed pixels
    EXPECT_THROW(DecodeIcon(IconFile({{16, 16, 32, damaged}}), &DecodePngIconPicture), EError);
    // A decoder that returns no picture is also treated as an error, not as an empty result.
    auto refusing = [](std::span<const uint8_t>) -> std::optional<TIconImage> { return {}; };
    EXPECT_THROW(DecodeIcon(pngOnly, refusing), EError);
}

TEST_F(StartupPartsTest, DamagedIconsAreRefused) {
    // A 4-bit icon with a two-colour palette. Its rows 0x01 and 0x10 use only indices 0 and 1, so
    // every case below breaks exactly one rule.
    const auto good = BitmapIcon(2, 2, 4, {0, 0xFFFFFF}, {0x01, 0, 0, 0, 0x10, 0, 0, 0},
                                 std::vector<uint8_t>(8, 0));
    ASSERT_TRUE(DecodeIcon(good));
    // Copies the good file and changes one byte, so each damaged file differs from a decodable one
    // in a single place.
    auto with = [&good](size_t at, uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // 6 bytes of file header plus one 16-byte directory entry gives 22. In the directory, offset 2
    // is the type, 4 the count, 14 the entry size and 18 the entry offset.
    const size_t image = 22;  // the one entry's data starts after the directory
    // Offsets from image follow the 40-byte bitmap header: +4 width, +8 stored height, +14 depth,
    // +16 compression and +32 palette count. +48 is the first colour byte, just after the 2 x 4
    // palette bytes, so 0x21 asks for index 2 of a two-entry palette. Setting +5 to 0x10 makes the
    // width 0x1002.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"cut inside the directory", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 12)},
        {"no entries", with(4, 0)},
        {"a cursor", with(2, 2)},
        {"entry offset outside the file", with(18, 0xF0)},
        {"entry size past the end", with(14, 0xFF)},
        {"bitmap header size too small", with(image, 12)},
        {"zero width", with(image + 4, 0)},
        {"too wide", with(image + 5, 0x10)},
        {"odd stored height", with(image + 8, 3)},
        {"compressed", with(image + 16, 1)},
        {"unknown depth", with(image + 14, 5)},
        {"palette larger than the depth allows", with(image + 32, 17)},
        {"colour index outside the palette", with(image + 48, 0x21)},
    };
    // Each damaged file must throw EError rather than return an empty picture.
    for (const auto& c : cases) {
        EXPECT_THROW(DecodeIcon(c.file), EError) << c.name;
    }
}

TEST_F(StartupPartsTest, SystemDialogsFillInCaptionsTextsAndDefaults) {
    SetApplicationTitle("Game");
    LoadMessageTable("Q=Quit %%%app?\r\nOK=Fine\r\nEmpty=");

    // Only "Q" reaches a dialog, since a missing key and an empty text both show nothing. Its
    // caption is the application title, "%%%app" is expanded, and the OK button takes its words
    // from the table's "OK" line.
    ShowNoticeByKey("Q");
    ShowNoticeByKey("Missing");  // an absent key shows nothing
    ShowNoticeByKey("Empty");
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].caption, "Game");
    EXPECT_EQ(dialogs_.shown[0].text, "Quit Game?");
    EXPECT_EQ(dialogs_.shown[0].buttons[0].text, "Fine");

    // The recorder answers 0, and that answer comes back unchanged.
    dialogs_.answers = {0};
    EXPECT_EQ(AskQuestionByKeys("Q", "Y", "N"), 0);
    // The button keys "Y" and "N" have no text in the table, and the buttons show "Yes" and "No".
    EXPECT_EQ(AskQuestionByKeys("Missing", "Y", "N"), 1);  // answered yes without asking
    ASSERT_EQ(dialogs_.shown.size(), 2u);
    EXPECT_EQ(dialogs_.shown[1].buttons[0].text, "Yes");
    EXPECT_EQ(dialogs_.shown[1].buttons[1].text, "No");

    // The close dialog: default words, focus on cancel, the close box cancels.
    EXPECT_EQ(TExitDialog::Execute("%%%app", "Leave%%%n?", "", "", ""), kExitDialogCancel);
    const DialogRequest& exit = dialogs_.shown.back();
    EXPECT_EQ(exit.caption, "Game");
    EXPECT_EQ(exit.text, "Leave\n?");
    EXPECT_EQ(exit.buttons[exit.defaultButton].result, kExitDialogCancel);
    EXPECT_EQ(exit.closedResult, kExitDialogCancel);
    std::map<int, std::string> words;
    for (const auto& b : exit.buttons) words[b.result] = b.text;
    EXPECT_EQ(words[kExitDialogExit], "Yes");
    EXPECT_EQ(words[kExitDialogCancel], "Cancel");
    EXPECT_EQ(words[kExitDialogReturnToTitle], "No");
    // An empty text asks nothing and returns exit straight away, so the recorded count stays at
    // three.
    EXPECT_EQ(TExitDialog::Execute("", "", "a", "b", "c"), kExitDialogExit);
    EXPECT_EQ(dialogs_.shown.size(), 3u);
}

// A window and display that record what the switcher asks of them.
class FakeWindow : public Window {
  public:
    void SetCaption(std::string_view) override {}
    std::string Caption() const override { return {}; }
    void SetIcon(int, int, const uint32_t*) override {}
    void SetClientSize(int w, int h) override {
        width = w;
        height = h;
    }
    int ClientWidth() const override { return width; }
    int ClientHeight() const override { return height; }
    void CentreOnScreen() override {}
    void Show() override {}
    bool Visible() const override { return true; }
    bool Minimised() const override { return false; }
    bool SetFullScreen(bool on) override {
        if (on && refuseFullScreen) return false;
        fullScreen = on;
        return true;
    }
    bool FullScreen() const override { return fullScreen; }
    void PumpEvents() override {}
    void RequestClose() override {}

    int width = 0, height = 0;
    bool fullScreen = false;
    bool refuseFullScreen = false;
};

class FakeDisplay : public Display {
  public:
    void SetWindowMode(int w, int h) override {
        full = false;
        width = w;
        height = h;
    }
    // Each full-screen attempt appends its depth, so a test can see the order in which depths were
    // tried.
    void SetFullScreenMode(int w, int h, int bits) override {
        full = true;
        width = w;
        height = h;
        depths.push_back(bits);
    }
    bool FullScreenMode() const override { return full; }
    bool InitDisplay() override { return true; }
    // Counts the calls and always reports success.
    bool Reconfigure() override { return ++reconfigured, true; }
    void Release() override {}
    bool Initialised() const override { return true; }
    std::optional<SurfaceDesc> LockBackBuffer() override { return std::nullopt; }
    void UnlockBackBuffer() override {}
    void Present(bool) override {}
    const std::vector<uint32_t>& FrontBuffer() const override { return front; }
    int FrontWidth() const override { return 0; }
    int FrontHeight() const override { return 0; }

    bool full = false;
    int width = 0, height = 0, reconfigured = 0;
    std::vector<int> depths;
    std::vector<uint32_t> front;
};

// Out-of-range sizes, -1 wide and 5000 high, both end as 4096. Any non-zero fullScreen, such as 7,
// is stored back as 1. colorMode 1 asks for 32 bits and 0 for 16. When the window refuses, mode 1
// tries 32 then 24, and mode 2 tries 16 then 15. After that the switcher falls back to a window,
// clears fullScreen and shows one notice.
TEST_F(StartupPartsTest, DisplayModeSwitcherAppliesSizeModeAndFallback) {
    LoadMessageTable("FullScreenError=no full screen\r\n");
    const struct {
        int width, height, fullScreen, colorMode;
        bool refuse;
        int wantWidth, wantHeight, wantFullScreen;
        std::vector<int> wantDepths;
        size_t notices;
    } cases[] = {
        {800, 600, 0, 1, false, 800, 600, 0, {}, 0},
        {-1, 5000, 0, 1, false, 4096, 4096, 0, {}, 0},
        {640, 480, 7, 1, false, 640, 480, 1, {32}, 0},
        {640, 480, 1, 0, false, 640, 480, 1, {16}, 0},
        {640, 480, 1, 1, true, 640, 480, 0, {32, 24}, 1},
        {640, 480, 1, 2, true, 640, 480, 0, {16, 15}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fs" << c.fullScreen
                                        << " cm" << c.colorMode);
        FakeWindow window;
        FakeDisplay display;
        window.refuseFullScreen = c.refuse;
        dialogs_.shown.clear();
        TSystemData settings;
        settings.screenWidth = c.width;
        settings.screenHeight = c.height;
        settings.fullScreen = c.fullScreen;
        settings.colorMode = c.colorMode;
        TDisplayModeSwitcher pack(window, display);
        pack.Apply(settings);
        EXPECT_EQ(settings.fullScreen, c.wantFullScreen);
        EXPECT_EQ(window.fullScreen, c.wantFullScreen == 1);
        EXPECT_EQ(display.full, c.wantFullScreen == 1);
        EXPECT_EQ(display.width, c.wantWidth);
        EXPECT_EQ(display.height, c.wantHeight);
        EXPECT_EQ(display.depths, c.wantDepths);
        EXPECT_EQ(dialogs_.shown.size(), c.notices);
        // The window's client size is only set, and so only checked, in windowed mode.
        if (!c.wantFullScreen) {
            EXPECT_EQ(window.width, c.wantWidth);
        }
        // ModeSet holds even when full screen fell back to a window.
        EXPECT_TRUE(pack.ModeSet());
    }

    FakeWindow window;
    FakeDisplay display;
    TSystemData settings;
    TDisplayModeSwitcher pack(window, display);
    // Each Switch call flips the full-screen setting and applies it to the window: on, then back
    // off.
    pack.Switch(settings);
    EXPECT_EQ(settings.fullScreen, 1);
    EXPECT_TRUE(window.fullScreen);
    pack.Switch(settings);
    EXPECT_EQ(settings.fullScreen, 0);
    EXPECT_FALSE(window.fullScreen);
}

// The main form on a headless platform inside this process, on a real game folder.
class StartupMainWindowTest : public StartupPartsTest {
  protected:
    // Writes the answers file into the game folder. The headless platform takes dialog answers
    // from it line by line and echoes every dialog it shows into echo_.
    std::unique_ptr<Platform> MakePlatform(const std::string& answers) {
        test::WriteFile(game_ / "answers.txt", answers);
        PlatformOptions options;
        options.headless = true;
        options.answersFile = game_ / "answers.txt";
        options.dialogEcho = &echo_;
        return CreatePlatform(options);
    }
    test::StartupGame game_;
    std::ostringstream echo_;
};

// The three answers are used in order by the three CloseQuery calls below.
TEST_F(StartupMainWindowTest, CloseRequestCancelsReturnsToTitleOrExits) {
    game_.Build();
    test::WriteFile(game_ / "notes.txt", "imported");
    test::WriteFile(game_ / "SaveData/BackUpSaveData.svd", "backup");
    // Changes into the game folder, so the relative names below resolve there.
    test::ScopedChdir inGame(game_.Path());
    auto platform = MakePlatform("cancel\ntitle\nexit\n");
    // Dialogs are routed to the platform, so the answers file drives them.
    SetSystemDialogs(&platform->GetDialogs());
    {
        TMainWindow form(*platform);
        // The first Idle runs start-up; a StartState of 1 means the game system exists.
        form.Idle();
        ASSERT_EQ(form.StartState(), 1);
        ASSERT_NE(form.GameSystem(), nullptr);
        EXPECT_EQ(form.GameSystem()->Mode(), kModeGameScript);
        EXPECT_TRUE(platform->GetWindow().Visible());
        EXPECT_EQ(Cp932ToUtf8(platform->GetWindow().Caption()), "試験ゲーム");

        // The game system answers the virtual names while it runs.
        auto imported = LoadGameFile("$$$FileImport,notes.txt");
        ASSERT_TRUE(imported);
        EXPECT_EQ(imported->Text(), "imported");
        EXPECT_FALSE(LoadGameFile("$$$fileimport,absent.txt"));
        EXPECT_EQ(ResolveGamePath("$$$gamethreadimage,0.bmp"), "");

        // One log line exists before the questions. Cancel keeps it. Returning to the title clears
        // the log and restarts the script, while the backup save survives. Exit closes the form
        // and deletes the backup.
        WriteErrorLog("before");
        EXPECT_FALSE(form.CloseQuery());  // cancel: nothing changes
        EXPECT_EQ(ErrorLogLines().size(), 1u);
        EXPECT_FALSE(form.CloseQuery());  // return to title: the game starts over
        EXPECT_TRUE(ErrorLogLines().empty());
        EXPECT_EQ(form.GameSystem()->Mode(), kModeGameScript);
        EXPECT_TRUE(fs::exists(game_ / "SaveData/BackUpSaveData.svd"));
        EXPECT_TRUE(form.CloseQuery());
        EXPECT_TRUE(form.Closed());
        EXPECT_FALSE(fs::exists(game_ / "SaveData/BackUpSaveData.svd"));
        // Set inside the scope, so destroying the form writes it into config.txt.
        SystemData().messageSpeed = 33;  // written back at shutdown
    }
    SetSystemDialogs(nullptr);
    // One question per CloseQuery, with "%%%app" expanded to the title from Game.dat.
    EXPECT_EQ(Count(echo_.str(), "試験ゲームを終了しますか？"), 3u);
    auto written = test::ReadFile(game_ / "GameData/System/config.txt");
    EXPECT_NE(std::string(written.begin(), written.end()).find("MessageSpeed=33"),
              std::string::npos);
    // Shutdown unmounted the packs and took the hooks away.
    EXPECT_FALSE(IsPackLoaded(0));
    EXPECT_EQ(ResolveGamePath("$$$fileimport,notes.txt"), "");
}

TEST_F(StartupMainWindowTest, QuitFlagClosesWithoutAsking) {
    game_.Build();
    test::ScopedChdir inGame(game_.Path());
    auto platform = MakePlatform("");
    SetSystemDialogs(&platform->GetDialogs());
    {
        TMainWindow form(*platform);
        form.Idle();
        ASSERT_EQ(form.StartState(), 1);
        form.Idle();  // one frame
        // Minimising pauses the game only when the game asks for it.
        form.Minimised(true);
        EXPECT_TRUE(form.GameSystem()->Running());
        SystemData().minimizeSystemStop = 1;
        form.Minimised(true);
        EXPECT_FALSE(form.GameSystem()->Running());
        form.Minimised(false);
        EXPECT_TRUE(form.GameSystem()->Running());
        // After the quit flag, the next Idle closes the form. The empty echo shows that no
        // question was asked, which the empty answers file could not have answered anyway.
        form.SetQuitFlag();
        form.Idle();
        EXPECT_TRUE(form.Closed());
    }
    SetSystemDialogs(nullptr);
    EXPECT_EQ(echo_.str(), "");
}

}  // namespace
}  // namespace suzuri
