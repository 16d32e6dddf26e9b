// The save and load screens: a page of slots shown from save headers (captions, thumbnails, the
// newest-save marker), pages, selection, the confirmations asked through the dialogs, the results
// the game system carries out, and layouts that are missing or make no sense.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "HitAnimation.h"
#include "TestUtil.h"
#include "app/GameHost.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "config/MessageTable.h"
#include "config/SystemData.h"
#include "graphics/ARGB8888.h"
#include "input/InputLib.h"
#include "layers/ButtonLib.h"
#include "layers/ScriptGraphics.h"
#include "platform/FakeInputSource.h"
#include "platform/headless/HeadlessPlatform.h"
#include "screens/FileSelectScreen.h"
#include "script/KelScript.h"
#include "storage/SaveData.h"
#include "storage/SaveFolder.h"

namespace suzuri {
namespace {

// Tests for the file select screen. Each test writes a layout, button animations, pictures and
// save files into a temporary working directory. It then drives the screen through a headless host
// and a fake input source, one 25 ms frame at a time. The helpers MakeScreen, Frame, Press, Click
// and Answer share the fixture's clock `now_`, pointer state `source_` and scripted dialog answers
// `dialogs_`, so each test must call Open and at least one Frame before clicking. Results are
// checked through captions, lock and check states, pixels of the composed picture, files on disk
// and the returned TScreenResult.
constexpr int kScreenW = 320, kScreenH = 240;
constexpr int kThumbW = 16, kThumbH = 12;
constexpr int kKeyEscape = 27;

// Where the fixture's layout puts things (40 × 20 buttons).
struct Place {
    const char* action;
    int x, y;
};
// Buttons are 40 × 20, so the four data buttons stack without gaps at y 0, 20, 40 and 60; Click
// can only find actions listed here.
constexpr Place kButtons[] = {
    {"data0", 0, 0},           {"data1", 0, 20},     {"data2", 0, 40},   {"data3", 0, 60},
    {"page0", 100, 0},         {"page2", 100, 20},   {"open", 100, 40},  {"delete", 100, 60},
    {"selectcancel", 100, 80}, {"cancel", 100, 100}, {"select", 150, 0}, {"quicksave", 150, 100},
    {"quickload", 150, 120},
};
// Thumbnail positions, each showing a 16 × 12 picture; tests read pixels at x 205 to land inside
// them.
constexpr Place kImages[] = {
    {"data0", 200, 0},  {"data1", 200, 30}, {"data2", 200, 60},
    {"data3", 200, 90}, {"select", 260, 0},
};

// Returns a solid `colour` picture encoded by TARGB8888::SaveToStream, written to disk as a
// layout's picture file.
std::vector<uint8_t> PictureBmp(int w, int h, uint32_t colour) {
    TARGB8888 picture;
    picture.SetSize(w, h);
    picture.FillRect(0, 0, w, h, colour, 1);
    TMemoryStream stream;
    EXPECT_TRUE(picture.SaveToStream(&stream));
    return stream.Bytes();
}

// Error log lines are converted with this before searching them for a file name.
std::string Utf8(const std::string& cp932) {
    return Cp932ToUtf8(cp932);
}

class FileSelectScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetSaveRoot();
        ClearErrorLog();
        std::filesystem::create_directories("SaveData");
        std::filesystem::create_directories("System/FileSelect");
        // Motion labels the button animation carries, so lock, check and hover states all have a
        // motion to play.
        const std::vector<std::string> motions = {"*Enable",   "*Continue", "*OnMouse",
                                                  "*OffMouse", "*OnClick",  "*OnCheck",
                                                  "*OffCheck", "*OnLock",   "*OffLock"};
        test::WriteFile("System/FileSelect/button.b", test::HitAnimation(motions, 40, 20));
        // The newest-save marker: a 4 × 4 animation in 0x00FFFF, small enough to sit on a button's
        // corner.
        test::WriteFile("System/FileSelect/new.b",
                        test::HitAnimation({"*Enable", "*Continue"}, 4, 4, 0x00FFFF));
        test::WriteFile("System/FileSelect/thumb.bmp", PictureBmp(kThumbW, kThumbH, 0xFF808080));
        test::WriteFile("System/FileSelect/nodata.bmp", PictureBmp(kThumbW, kThumbH, 0xFF0000FF));
        // Save and load screens start from the same layout; tests overwrite one of them where they
        // need a different one.
        WriteLayout("SaveLayout.dat", Layout(""));
        WriteLayout("LoadLayout.dat", Layout(""));
        // Dialog texts the tests later look for in `echo_`, such as "no such save" and
        // "overwrite?".
        LoadMessageTable(
            "OK=ok\r\nNOSELECT_Text=nothing selected\r\nOVERSAVE_Text=overwrite?\r\n"
            "OVERSAVE_Yes=y\r\nOVERSAVE_No=n\r\nNOFILEOPEN_Text=no such save\r\n"
            "DELETE_Text=delete?\r\nDELETE_Yes=y\r\nDELETE_No=n\r\n"
            "NOFILEDELETE_Text=nothing to delete\r\n");
        host_.Attach(script_);
        script_.Reset();
        // The game's picture: green all over.
        host_.Graphics().Graphic().SetBackground(0xFF00FF00);
        host_.Graphics().Compose(false);
        // The input ignores the first 300 ms after the window becomes active.
        for (int i = 0; i < 14; ++i) {
            now_ += 25;
            input_.Update(now_, 25);
        }
    }
    void TearDown() override {
        ClearMessageTable();
        ClearErrorLog();
        // Resets the quick save count that the quick save test lowers to 2, so later tests start
        // from 8.
        SystemData().quickSaveCount = 8;
    }

    // The fixture's layout with `extra` lines before the entries.
    static std::string Layout(const std::string& extra) {
        // Layout keys shared by both screens. In a caption, slot 0's `%%%no` prints as 1, `%%%4y`
        // as 2024 and `%%%yy` as 24.
        std::string text =
            "PageDataCount=6\r\nBlendColor=$80000000\r\nClickMuteTime=100\r\nEndMuteTime=200\r\n"
            "FileExistsText=No.%%%no %%%4y/%%%MM/%%%dd %%%hh:%%%nn:%%%ss '%%%yy "
            "[%%%name0|%%%NAME1|%%%name2|%%%name3] %%%text\r\n"
            "FileEmptyExistsText=No.%%%no empty %%%yy %%%name0\r\n"
            "FileSelectText=Sel %%%no %%%name0\r\nFileEmptySelectText=Sel %%%no none\r\n"
            "NoData=nodata.bmp\r\nnewimg.filename=new.b\r\n";
        text += extra;
        // Counts come from the arrays, so adding a place to kButtons or kImages keeps the layout
        // consistent.
        text += "ButtonCount=" + std::to_string(std::size(kButtons)) + "\r\n";
        text += "ImageCount=" + std::to_string(std::size(kImages)) + "\r\n";
        for (size_t i = 0; i < std::size(kButtons); ++i) {
            const std::string b = "btn[" + std::to_string(i) + "].";
            // The third Position value is the depth: 10 for buttons, 20 for thumbnails.
            text += b + "Action=" + kButtons[i].action + "\r\n" + b + "Filename=button.b\r\n" + b +
                    "Position=" + std::to_string(kButtons[i].x) + "," +
                    std::to_string(kButtons[i].y) + ",10\r\n" + b + "TextSize=0,0,40,20\r\n";
        }
        for (size_t i = 0; i < std::size(kImages); ++i) {
            const std::string m = "img[" + std::to_string(i) + "].";
            text += m + "Action=" + kImages[i].action + "\r\n" + m + "Filename=thumb.bmp\r\n" + m +
                    "Position=" + std::to_string(kImages[i].x) + "," +
                    std::to_string(kImages[i].y) + ",20\r\n";
        }
        return text;
    }
    static void WriteLayout(const std::string& name, const std::string& text) {
        test::WriteFile("System/FileSelect/" + name, text);
    }

    // A save in the slot's file; a thumbnail in `colour` unless it is 0.
    static std::string WriteSave(const std::string& name, TDateParts when, uint32_t colour,
                                 const std::string& tag = "A") {
        // The save header's fourth and fifth arguments come out as `%%%name3` and `%%%name2`, as
        // the first test's "[A1|A2|A3|A4]" shows.
        TKelSaveData save(TKelScript::CodeKey());
        save.SetHeader(tag + "1", tag + "2", "text of " + tag, tag + "4", tag + "3");
        save.Header().saveTime = EncodeDateTime(when);
        if (colour != 0) {
            const std::vector<uint32_t> pixels(kThumbW * kThumbH, 0xFF000000u | colour);
            save.SetThumbnail(pixels.data(), kThumbW, kThumbH, kThumbW);
        }
        // Bytes that do not compress: the data part fills the end of the file.
        save.SetData(test::RandomBytes(3000, static_cast<uint8_t>(tag[0])));
        EXPECT_TRUE(save.SaveToFile(*SaveFilePath(name), true, true));
        return name;
    }
    static std::vector<uint8_t> FileBytes(const std::string& name) {
        return test::ReadFile(*SaveFilePath(name));
    }

    std::unique_ptr<TKelFileselect> MakeScreen(TFileSelectPurpose purpose,
                                               std::vector<std::string> answers = {}) {
        // Answers are handed out in order to each dialog the screen opens, and the dialog texts
        // are written to `echo_`.
        dialogs_ = std::make_unique<HeadlessDialogs>(std::move(answers), echo_);
        return std::make_unique<TKelFileselect>(
            TScreenContext{script_, host_.Graphics(), &input_, nullptr}, purpose, dialogs_.get());
    }

    // The clock moves first, so the input sees the frame's time before the screen steps on it.
    TScreenResult Frame(TKelFileselect& screen, int ms = 25) {
        now_ += ms;
        input_.Update(now_, ms);
        return screen.Step(ms);
    }
    // Presses and releases a key (or mouse button) at the pointer; the result of the last frame
    // that had one.
    TScreenResult Press(TKelFileselect& screen, int key) {
        source_.keys[key] = true;
        TScreenResult r = Frame(screen);
        source_.keys[key] = false;
        TScreenResult after = Frame(screen);
        // The screen may answer on the press frame or on the release frame, so the last nonzero
        // code wins.
        return after.code != 0 ? after : r;
    }
    TScreenResult Click(TKelFileselect& screen, const char* action) {
        for (const Place& p : kButtons) {
            if (std::string(p.action) == action) {
                // Aims 5 pixels into the button so the pointer is inside it, then spends a frame
                // letting the hover register before pressing.
                source_.x = p.x + 5;
                source_.y = p.y + 5;
                Frame(screen);
                return Press(screen, kKeyMouseLeft);
            }
        }
        // An unknown action fails the test and returns a result whose code is 0.
        ADD_FAILURE() << "no button " << action;
        return {};
    }
    // Steps until the screen answers (at most 2 s).
    TScreenResult Answer(TKelFileselect& screen) {
        // 80 frames of 25 ms give the 2 s limit; code 0 means no answer yet.
        for (int i = 0; i < 80; ++i) {
            TScreenResult r = Frame(screen);
            if (r.code != 0) return r;
        }
        return {};
    }
    static size_t ButtonIndex(const char* action) {
        for (size_t i = 0; i < std::size(kButtons); ++i) {
            if (std::string(kButtons[i].action) == action) return i;
        }
        return SIZE_MAX;
    }
    // The caption of a button, which its message text ends with.
    static std::string Caption(TKelFileselect& screen, size_t i) {
        const std::string& caption = screen.ButtonCaption(i);
        // Checks that the caption the screen keeps is also what the button draws, as the tail of
        // its message text.
        EXPECT_TRUE(screen.Button(i).Text().MainText().ends_with(caption))
            << screen.Button(i).Text().MainText();
        return caption;
    }
    static std::string Caption(TKelFileselect& screen, const char* action) {
        return Caption(screen, ButtonIndex(action));
    }
    static bool Locked(TKelFileselect& screen, const char* action) {
        return screen.Button(ButtonIndex(action)).Locked();
    }
    // The screen composed into the game's picture.
    const TARGB8888& Compose(TKelFileselect& screen) {
        TScriptGraphics& graphics = host_.Graphics();
        // Draws the screen's cells into the game graphic before composing, so the capture holds
        // the game picture plus the screen.
        screen.Draw(graphics.Graphic().Cells());
        graphics.Compose(false);
        return graphics.ImageForCapture();
    }
    static uint32_t Rgb(const TARGB8888& image, int x, int y) {
        // Drops alpha so pixels compare as plain RGB.
        return image.Pixel(x, y) & 0xFFFFFFu;
    }

    // Members initialise in declaration order: the temporary directory exists before the working
    // directory changes into it, and input, host and script are each built from the one before.
    test::TempDir dir_;
    test::ScopedChdir chdir_{dir_.Path()};
    test::FakeInputSource source_;
    TInput input_{source_};
    TGameHost host_{&input_, kScreenW, kScreenH};
    TKelScript script_{&host_};
    std::ostringstream echo_;
    std::unique_ptr<HeadlessDialogs> dialogs_;
    // Starts above zero, and every helper only advances it.
    int64_t now_ = 1000;
};

TEST_F(FileSelectScreenTest, APageShowsCaptionsThumbnailsAndTheNewestMarkerFromHeaders) {
    // Slot 0 has no thumbnail and slot 1 no file, so both fall back to the NoData picture.
    WriteSave("SaveData0.svd", {2024, 3, 5, 7, 8, 9}, 0, "A");  // no thumbnail
    WriteSave("SaveData2.svd", {2031, 12, 24, 23, 59, 58}, 0xFF0000, "B");
    WriteSave("SaveData3.svd", {2024, 1, 1, 0, 0, 0}, 0x00FF00, "C");
    auto screen = MakeScreen(TFileSelectPurpose::Load);
    screen->Open();
    Frame(*screen);

    EXPECT_EQ(Caption(*screen, "data0"), "No.1 2024/03/05 07:08:09 '24 [A1|A2|A3|A4] text of A");
    // The empty template's `%%%no` becomes 2 for slot 1, while `%%%yy` and `%%%name0` stay as
    // written.
    EXPECT_EQ(Caption(*screen, "data1"), "No.2 empty %%%yy %%%name0")
        << "an empty slot's template gets only its number";
    EXPECT_EQ(Caption(*screen, "data2"), "No.3 2031/12/24 23:59:58 '31 [B1|B2|B3|B4] text of B");
    // 2031 is the latest of the three save times.
    EXPECT_EQ(screen->NewestFile(), "SaveData2.svd");

    const TARGB8888& shot = Compose(*screen);
    // The game's green under BlendColor $80000000: about half as bright, never other colours.
    const uint32_t tinted = Rgb(shot, 300, 200);
    EXPECT_EQ(tinted & 0xFF00FFu, 0u);
    // With red and blue masked out, shifting by 8 leaves the green channel: 255 under a
    // half-opaque black gives about 128.
    EXPECT_NEAR(static_cast<int>(tinted >> 8), 128, 8);
    // Thumbnails: slot 2's red, slot 3's green, NoData's blue where there is none.
    EXPECT_EQ(Rgb(shot, 205, 65) & 0xF8F8F8u, 0xF80000u) << "slot 2";
    EXPECT_EQ(Rgb(shot, 205, 95) & 0xF8F8F8u, 0x00F800u) << "slot 3";
    EXPECT_EQ(Rgb(shot, 205, 5), 0x0000FFu) << "slot 0 has no thumbnail";
    EXPECT_EQ(Rgb(shot, 205, 35), 0x0000FFu) << "slot 1 is empty";
    // The marker sits on data2's corner, above the button.
    const TImageLib::Fields& marker = screen->Marker().State();
    EXPECT_TRUE(screen->Marker().Visible());
    // The marker takes data2's button position (0, 40), and its depth 110 is above the buttons'
    // 10.
    EXPECT_EQ(marker.x, 0);
    EXPECT_EQ(marker.y, 40);
    EXPECT_EQ(marker.z, 110);
    // A pixel inside the 4 × 4 marker at data2's corner.
    EXPECT_EQ(Rgb(shot, 1, 41), 0x00FFFFu);
}

TEST_F(FileSelectScreenTest, OpeningAPageOfSixteenSlotsReadsNoDataPart) {
    // Every save's data part is damaged: a whole load fails, the page shows them all the same.
    std::string layout =
        "PageDataCount=16\r\nFileExistsText=%%%no %%%name0\r\n"
        "ButtonCount=16\r\nImageCount=16\r\n";
    // Builds 16 buttons and 16 thumbnails, one per slot, with thumbnails 14 pixels apart.
    for (int i = 0; i < 16; ++i) {
        const std::string n = std::to_string(i);
        layout += "btn[" + n + "].Action=data" + n + "\r\nbtn[" + n +
                  "].Filename=button.b\r\nbtn[" + n + "].Position=0," + std::to_string(i * 10) +
                  ",0\r\n";
        layout += "img[" + n + "].Action=data" + n + "\r\nimg[" + n +
                  "].Filename=thumb.bmp\r\nimg[" + n + "].Position=100," + std::to_string(i * 14) +
                  ",0\r\n";
        const std::string name =
            WriteSave(SlotFileName(i), {2024, 1, 1, 0, 0, i}, 0xFF0000, "S" + n + "_");
        std::vector<uint8_t> bytes = FileBytes(name);
        // Flips the last 64 bytes. The data part does not compress and so fills the file's end,
        // which means only the data is damaged and the header stays readable.
        for (size_t k = bytes.size() - 64; k < bytes.size(); ++k) bytes[k] ^= 0x5A;
        test::WriteFile(*SaveFilePath(name), bytes);
        TKelSaveData whole(TKelScript::CodeKey());
        // Confirms a whole load of the damaged file fails, so the page can only have read headers.
        ASSERT_FALSE(whole.LoadFromFile(*SaveFilePath(name), true, true, true));
    }
    WriteLayout("LoadLayout.dat", layout);
    auto screen = MakeScreen(TFileSelectPurpose::Load);
    screen->Open();
    Frame(*screen);
    ASSERT_EQ(screen->ButtonCount(), 16u);
    for (int i = 0; i < 16; ++i) {
        // Slot i's caption is its number plus one and its first name, such as "1 S0_1".
        EXPECT_EQ(Caption(*screen, i), std::to_string(i + 1) + " S" + std::to_string(i) + "_1");
    }
    const TARGB8888& shot = Compose(*screen);
    // 15 × 14 + 5 = 215 falls inside slot 15's thumbnail at y 210.
    EXPECT_EQ(Rgb(shot, 105, 15 * 14 + 5) & 0xF8F8F8u, 0xF80000u) << "slot 15's thumbnail";
    // Saves differ only in seconds, equal to the slot number, so slot 15 is the latest.
    EXPECT_EQ(screen->NewestFile(), "SaveData15.svd") << "the latest time";
}

TEST_F(FileSelectScreenTest, PagesSwitchAndTheCurrentPageIsKeptBetweenOpenings) {
    WriteSave("SaveData12.svd", {2024, 3, 5, 7, 8, 9}, 0, "P");
    auto screen = MakeScreen(TFileSelectPurpose::Load);
    screen->Open();
    Frame(*screen);
    // The button for the page being shown is locked.
    EXPECT_TRUE(Locked(*screen, "page0"));
    EXPECT_FALSE(Locked(*screen, "page2"));

    Click(*screen, "page2");
    EXPECT_EQ(screen->Page(), 2);
    // PageDataCount 6: page 2, position 0 is slot 12.
    EXPECT_EQ(Caption(*screen, "data0").substr(0, 19), "No.13 2024/03/05 07");
    EXPECT_EQ(Caption(*screen, "data1"), "No.14 empty %%%yy %%%name0");
    EXPECT_TRUE(Locked(*screen, "page2"));
    EXPECT_FALSE(Locked(*screen, "page0"));

    // Escape starts leaving, but the answer waits for the 200 ms EndMuteTime.
    EXPECT_EQ(Press(*screen, kKeyEscape).code, 0) << "answered after EndMuteTime";
    EXPECT_EQ(Answer(*screen).code, -1);

    // Reopening the same screen object keeps page 2.
    screen->Open();
    Frame(*screen);
    EXPECT_EQ(screen->Page(), 2);
    EXPECT_TRUE(Locked(*screen, "page2"));
    EXPECT_EQ(Caption(*screen, "data0").substr(0, 5), "No.13");
}

TEST_F(FileSelectScreenTest, LockedButtonsFollowTheSelection) {
    WriteSave("SaveData0.svd", {2024, 3, 5, 7, 8, 9}, 0);
    struct Case {
        TFileSelectPurpose purpose;
        const char* select;  // a data button to click first, or null
        bool open, del, selectCancel, selectShown;
    };
    // Expected locks per purpose and selection. Saving to an empty slot unlocks open but not
    // delete, and loading keeps open locked for an empty slot.
    const Case cases[] = {
        {TFileSelectPurpose::Load, nullptr, true, true, true, false},
        {TFileSelectPurpose::Save, nullptr, true, true, true, false},
        {TFileSelectPurpose::Load, "data1", true, true, false, true},   // empty slot
        {TFileSelectPurpose::Save, "data1", false, true, false, true},  // empty slot
        {TFileSelectPurpose::Load, "data0", false, false, false, true},
        {TFileSelectPurpose::Save, "data0", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.purpose == TFileSelectPurpose::Load ? "load " : "save ") +
                     (c.select ? c.select : "nothing"));
        auto screen = MakeScreen(c.purpose);
        screen->Open();
        Frame(*screen);
        if (c.select) Click(*screen, c.select);
        EXPECT_EQ(Locked(*screen, "open"), c.open);
        EXPECT_EQ(Locked(*screen, "delete"), c.del);
        EXPECT_EQ(Locked(*screen, "selectcancel"), c.selectCancel);
        EXPECT_FALSE(Locked(*screen, "cancel"));
        const TButtonLib& select = screen->Button(ButtonIndex("select"));
        EXPECT_EQ(select.Visible(), c.selectShown);
        if (c.select) {
            EXPECT_TRUE(screen->Button(ButtonIndex(c.select)).Checked());
            // The select button shows the FileSelectText template for a save and
            // FileEmptySelectText for an empty slot.
            EXPECT_EQ(Caption(*screen, "select"),
                      std::string(c.select) == "data0" ? "Sel 1 A1" : "Sel 2 none");
        }
    }
}

TEST_F(FileSelectScreenTest, LoadingAnswersTheChosenFileAndRefusesAnEmptySlot) {
    WriteSave("SaveData2.svd", {2024, 3, 5, 7, 8, 9}, 0);
    auto screen = MakeScreen(TFileSelectPurpose::Load);
    screen->Open();
    Frame(*screen);

    // An empty slot: selected, then confirmed by a second click, which is refused.
    Click(*screen, "data1");
    EXPECT_EQ(screen->SelectedSlot(), 1);
    // A second click on the checked empty slot confirms. Loading refuses it with the NOFILEOPEN
    // message and clears the selection.
    EXPECT_EQ(Click(*screen, "data1").code, 0);
    EXPECT_NE(echo_.str().find("no such save"), std::string::npos) << echo_.str();
    EXPECT_EQ(screen->SelectedSlot(), -1);

    // The checked button confirms at once; the answer waits for ClickMuteTime.
    Click(*screen, "data2");
    // Here the second click confirms an existing save. The answer arrives only after
    // ClickMuteTime, so Answer steps until it does.
    EXPECT_EQ(Click(*screen, "data2").code, 0);
    const TScreenResult r = Answer(*screen);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.file, "SaveData2.svd");
    EXPECT_EQ(r.motion, "*OnLoad");
    EXPECT_FALSE(FileSelectResultSaves(r));
    // The result repeats on each frame until the screen is closed by its owner.
    EXPECT_EQ(Frame(*screen).code, 1) << "kept until the game system closes the screen";
}

TEST_F(FileSelectScreenTest, SavingOverAFileAsksFirst) {
    const std::string name = WriteSave("SaveData0.svd", {2024, 3, 5, 7, 8, 9}, 0);
    WriteSave("SaveData3.svd", {2030, 1, 1, 0, 0, 0}, 0);
    const std::vector<uint8_t> before = FileBytes(name);
    // The first overwrite question gets "no" and the second gets "yes".
    auto screen = MakeScreen(TFileSelectPurpose::Save, {"no", "yes"});
    screen->Open();
    Frame(*screen);
    EXPECT_EQ(screen->NewestFile(), "SaveData3.svd");

    Click(*screen, "data0");
    EXPECT_EQ(Click(*screen, "open").code, 0);
    EXPECT_EQ(Answer(*screen).code, 0) << "answered no";
    EXPECT_EQ(screen->SelectedSlot(), -1);
    // After "no", the file is untouched byte for byte.
    EXPECT_EQ(FileBytes(name), before);

    Click(*screen, "data0");
    Click(*screen, "open");
    const TScreenResult r = Answer(*screen);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.file, "SaveData0.svd");
    EXPECT_EQ(r.motion, "*OnSave");
    EXPECT_TRUE(FileSelectResultSaves(r));
    // The marker already names the file about to be saved before the game system writes it.
    EXPECT_EQ(screen->NewestFile(), "SaveData0.svd") << "the file about to be saved";
    EXPECT_EQ(dialogs_->AnswersLeft(), 0u);
    EXPECT_NE(echo_.str().find("overwrite?"), std::string::npos);

    // An empty slot is saved without a question.
    auto second = MakeScreen(TFileSelectPurpose::Save, {"no"});
    second->Open();
    Frame(*second);
    Click(*second, "data1");
    Click(*second, "data1");
    EXPECT_EQ(Answer(*second).file, "SaveData1.svd");
    // The "no" answer is left unused, since saving to an empty slot asks nothing.
    EXPECT_EQ(dialogs_->AnswersLeft(), 1u);
}

TEST_F(FileSelectScreenTest, DeletingAsksAndMovesTheMarkerToTheNextNewest) {
    WriteSave("SaveData0.svd", {2024, 1, 1, 0, 0, 0}, 0);
    WriteSave("SaveData1.svd", {2025, 1, 1, 0, 0, 0}, 0);
    auto screen = MakeScreen(TFileSelectPurpose::Load, {"no", "yes"});
    screen->Open();
    Frame(*screen);
    // Slot 1 (2025) is newest, so the marker sits at data1's y of 20.
    EXPECT_EQ(screen->Marker().State().y, 20);

    Click(*screen, "data1");
    Click(*screen, "delete");
    EXPECT_TRUE(SaveFileExists("SaveData1.svd")) << "answered no";
    EXPECT_EQ(screen->SelectedSlot(), -1);

    Click(*screen, "data1");
    Click(*screen, "delete");
    EXPECT_FALSE(SaveFileExists("SaveData1.svd"));
    EXPECT_EQ(Caption(*screen, "data1"), "No.2 empty %%%yy %%%name0");
    EXPECT_EQ(screen->NewestFile(), "SaveData0.svd");
    // After slot 1 is deleted, slot 0 is the newest and the marker moves to y 0.
    EXPECT_EQ(screen->Marker().State().y, 0);
    EXPECT_EQ(dialogs_->AnswersLeft(), 0u);
}

TEST_F(FileSelectScreenTest, ModeZeroSwapsTwoSlotsAndOtherModesSelectInstead) {
    // Slot 3 is older than slot 2; their bytes are kept to prove files move unchanged.
    const std::vector<uint8_t> three = FileBytes(WriteSave("SaveData3.svd", {2024, 1, 1}, 0, "T"));
    const std::vector<uint8_t> two = FileBytes(WriteSave("SaveData2.svd", {2024, 1, 2}, 0, "W"));
    auto screen = MakeScreen(TFileSelectPurpose::Load);
    screen->Open();
    Frame(*screen);

    // Slot 3 onto the empty slot 1: slot 3 becomes empty.
    Click(*screen, "data3");
    Click(*screen, "data1");
    EXPECT_EQ(screen->SelectedSlot(), -1);
    EXPECT_FALSE(SaveFileExists("SaveData3.svd"));
    // The moved file's bytes are identical, so the save is renamed or copied, not written again.
    EXPECT_EQ(FileBytes("SaveData1.svd"), three);
    EXPECT_EQ(Caption(*screen, "data1").substr(0, 4), "No.2");
    EXPECT_NE(Caption(*screen, "data1").find("[T1|"), std::string::npos);

    // Two saves exchange their contents.
    Click(*screen, "data1");
    Click(*screen, "data2");
    EXPECT_EQ(FileBytes("SaveData1.svd"), two);
    EXPECT_EQ(FileBytes("SaveData2.svd"), three);

    // With mode=1, a second data click selects instead of swapping.
    WriteLayout("LoadLayout.dat", Layout("mode=1\r\n"));
    auto selecting = MakeScreen(TFileSelectPurpose::Load);
    selecting->Open();
    Frame(*selecting);
    Click(*selecting, "data1");
    Click(*selecting, "data2");
    EXPECT_EQ(selecting->SelectedSlot(), 2);
    EXPECT_EQ(FileBytes("SaveData1.svd"), two) << "nothing moved";
    Click(*selecting, "page2");
    EXPECT_EQ(selecting->SelectedSlot(), -1) << "a new page clears the selection";
}

TEST_F(FileSelectScreenTest, CancelClearsTheSelectionFirstAndIgnoresInputWhileMuted) {
    // A 500 ms BeginMuteTime. The first click takes 75 ms after Open and is ignored; 20 more
    // frames bring the time to 575 ms.
    WriteLayout("LoadLayout.dat", Layout("BeginMuteTime=500\r\n"));
    auto screen = MakeScreen(TFileSelectPurpose::Load);
    screen->Open();
    Click(*screen, "data1");
    EXPECT_EQ(screen->SelectedSlot(), -1) << "within BeginMuteTime";
    for (int i = 0; i < 20; ++i) Frame(*screen);
    Click(*screen, "data1");
    EXPECT_EQ(screen->SelectedSlot(), 1);

    // The right button first clears a selection without leaving, keeping the screen shown.
    EXPECT_EQ(Press(*screen, kKeyMouseRight).code, 0);
    EXPECT_EQ(screen->SelectedSlot(), -1);
    EXPECT_TRUE(screen->Button(0).Visible());

    Press(*screen, kKeyMouseRight);
    EXPECT_FALSE(screen->Button(0).Visible()) << "leaving hides the layers";
    // The leaving press took 50 ms, so the first 100 ms frame is still inside EndMuteTime and the
    // second passes it.
    EXPECT_EQ(Frame(*screen, 100).code, 0) << "EndMuteTime is 200 ms";
    EXPECT_EQ(Frame(*screen, 100).code, -1);

    // A key bound to "save" or "load" leaves as well; the cancel button after ClickMuteTime.
    host_.SystemKeys().Bind(116, "load", "", "");
    screen->Open();
    // 21 frames make 525 ms, past this layout's 500 ms BeginMuteTime.
    for (int i = 0; i < 21; ++i) Frame(*screen);
    Press(*screen, 116);
    EXPECT_EQ(Answer(*screen).code, -1);
    screen->Open();
    for (int i = 0; i < 21; ++i) Frame(*screen);
    Click(*screen, "cancel");
    EXPECT_EQ(Answer(*screen).code, -1);
}

TEST_F(FileSelectScreenTest, QuickSaveAndQuickLoad) {
    // Two quick save files, QuickSaveData0 and QuickSaveData1.
    SystemData().quickSaveCount = 2;
    auto screen = MakeScreen(TFileSelectPurpose::Save);
    screen->Open();
    Frame(*screen);
    Click(*screen, "quickload");
    // With no quick saves, quick load answers nothing even after 200 ms.
    EXPECT_EQ(Frame(*screen, 200).code, 0) << "no quick save to load";

    Click(*screen, "quicksave");
    TScreenResult r = Answer(*screen);
    EXPECT_EQ(r.code, 1);
    // With no quick saves yet, quick save writes the first file.
    EXPECT_EQ(r.file, "QuickSaveData0.svd");
    EXPECT_EQ(r.motion, "*OnQuickSave");

    // Both present: the oldest is written over, the newest is loaded.
    WriteSave("QuickSaveData0.svd", {2024, 5, 1}, 0);
    WriteSave("QuickSaveData1.svd", {2024, 4, 1}, 0);
    screen->Open();
    Frame(*screen);
    Click(*screen, "quicksave");
    // QuickSaveData1 (April) is older than QuickSaveData0 (May), so it is the one written over.
    EXPECT_EQ(Answer(*screen).file, "QuickSaveData1.svd");
    // Quick load asks the list (newest first): its first entry is the newer file, the second
    // the older; cancelling it chooses nothing.
    auto load = MakeScreen(TFileSelectPurpose::Load, {"entry=1", "load", "cancel"});
    load->Open();
    Frame(*load);
    Click(*load, "quickload");
    r = Answer(*load);
    EXPECT_EQ(r.file, "QuickSaveData1.svd");
    EXPECT_EQ(r.motion, "*OnQuickLoad");
    EXPECT_NE(echo_.str().find("[form] quickload"), std::string::npos) << echo_.str();
    load->Open();
    Frame(*load);
    Click(*load, "quickload");
    EXPECT_EQ(Frame(*load, 200).code, 0) << "cancelled: the screen stays open";
}

TEST_F(FileSelectScreenTest, TheScriptChosenLayoutIsUsedWhenItExists) {
    // Action "Cancel" is read as "cancel", as the check below shows.
    WriteLayout("Mine.dat", "ButtonCount=1\r\nbtn[0].Action=Cancel\r\n");
    script_.Settings().saveScreenFile = "Mine.dat";
    script_.Settings().loadScreenFile = "Missing.dat";
    auto save = MakeScreen(TFileSelectPurpose::Save);
    save->Open();
    // Layout paths are joined with backslashes.
    EXPECT_EQ(save->LayoutPath(), "System\\FileSelect\\Mine.dat");
    ASSERT_EQ(save->ButtonCount(), 1u);
    EXPECT_EQ(save->ButtonAction(0), "cancel");
    auto load = MakeScreen(TFileSelectPurpose::Load);
    load->Open();
    // A script-chosen layout that does not exist falls back to the default load layout.
    EXPECT_EQ(load->LayoutPath(), "System\\FileSelect\\LoadLayout.dat");
    EXPECT_EQ(load->ButtonCount(), std::size(kButtons));

    // The layout is read again only when its path changes.
    WriteLayout("Mine.dat", "ButtonCount=2\r\n");
    save->Open();
    // The same path is not reread, so the changed file is ignored until Clear.
    EXPECT_EQ(save->ButtonCount(), 1u);
    save->Clear();
    save->Open();
    EXPECT_EQ(save->ButtonCount(), 2u);
}

TEST_F(FileSelectScreenTest, MissingEmptyAndAbsurdLayoutsNeverCrash) {
    WriteSave("SaveData0.svd", {2024, 1, 1}, 0xFF0000);
    // Negative counts, a huge ButtonCount, out-of-range numbers, a 200-digit page number, empty
    // HitSize fields and missing pictures.
    const std::string absurd =
        "PageDataCount=-7\r\nButtonCount=99999999\r\nImageCount=-3\r\nBeginMuteTime=-5\r\n"
        "btn[0].Action=data99\r\nbtn[0].Filename=nothere.b\r\n"
        "btn[0].Position=999999999999,-99999999999,$7FFFFFFF\r\n"
        "btn[1].Action=page" +
        std::string(200, '9') +
        "\r\nbtn[1].HitSize=,,,,,,,,,,,\r\n"
        "btn[2].Action=data0\r\nbtn[2].Filename=button.b,button.b,,x\r\n"
        "newimg.filename=nothere.bmp\r\nNoData=nodata.b\r\n";
    // Empty text, the absurd layout, and text with stray bytes, empty keys and a bare placeholder.
    const std::string cases[] = {"", absurd, "\x81\x81=\r\n=\r\n\r\n%%%%=%%%"};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        ClearErrorLog();
        WriteLayout("LoadLayout.dat", text);
        auto screen = MakeScreen(TFileSelectPurpose::Load);
        screen->Open();
        Frame(*screen);
        source_.x = 5;
        source_.y = 5;
        Press(*screen, kKeyMouseLeft);
        Compose(*screen);
        // The first Escape may only clear a selection the click made.
        Press(*screen, kKeyEscape);
        Press(*screen, kKeyEscape);
        EXPECT_EQ(Answer(*screen).code, -1);
        EXPECT_LE(screen->ButtonCount(), static_cast<size_t>(kFileSelectMaxEntries));
        if (text == absurd) {
            // The huge ButtonCount is capped at kFileSelectMaxEntries.
            EXPECT_EQ(screen->ButtonCount(), static_cast<size_t>(kFileSelectMaxEntries));
            EXPECT_GE(ErrorLogLines().size(), 4u) << "counts, page size, mute time, pictures";
        }
    }

    // With no layout file the screen opens with no buttons and logs the missing path, and Escape
    // still leaves.
    std::filesystem::remove("System/FileSelect/LoadLayout.dat");
    ClearErrorLog();
    auto screen = MakeScreen(TFileSelectPurpose::Load);
    screen->Open();
    EXPECT_EQ(screen->ButtonCount(), 0u);
    ASSERT_FALSE(ErrorLogLines().empty());
    EXPECT_NE(Utf8(ErrorLogLines().back()).find("LoadLayout.dat"), std::string::npos);
    Press(*screen, kKeyEscape);
    EXPECT_EQ(Answer(*screen).code, -1);
}

TEST(FileSelectLayoutTest, EveryKeyAndItsDefault) {
    // Empty layout text yields zeros and empty lists.
    const TFileSelectLayout defaults = ReadFileSelectLayout("");
    EXPECT_EQ(defaults.mode, 0);
    EXPECT_EQ(defaults.pageDataCount, 0);
    EXPECT_EQ(defaults.blendColor, 0u);
    EXPECT_TRUE(defaults.buttons.empty());
    EXPECT_TRUE(defaults.noData.empty());

    std::vector<std::string> problems;
    const TFileSelectLayout l = ReadFileSelectLayout(
        "MODE=2\r\nPageDataCount=40\r\nBlendColor=$80FF0000\r\nBeginMuteTime=1\r\n"
        "ClickMuteTime=2\r\nEndMuteTime=3\r\nFileExistsText= a , b \r\nNoData= No.bmp \r\n"
        "newimg.filename=New.b, Two.b\r\nButtonCount=1\r\nImageCount=1\r\n"
        "btn[0].Action= Data3 \r\nbtn[0].Filename=A.b,B.b\r\nbtn[0].Position=1,2,3\r\n"
        "btn[0].HitSize=4,5,6,7\r\nbtn[0].TextSize=8,9,10\r\n"
        "img[0].Action=" +
            std::string(80, 'x') + "\r\nimg[0].Position=,$10\r\n",
        &problems);
    EXPECT_EQ(l.mode, 2);
    // 40 is capped at 16, and that is the single problem reported.
    EXPECT_EQ(l.pageDataCount, 16) << "at most 16 positions";
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(l.blendColor, 0x80FF0000u);
    // Packs the three mute times into one check: 1 + 2 × 10 + 3 × 100 = 321.
    EXPECT_EQ(l.beginMuteTime + l.clickMuteTime * 10 + l.endMuteTime * 100, 321);
    EXPECT_EQ(l.fileExistsText, " a , b ") << "templates are taken as written";
    // File names are trimmed and lowercased, so " No.bmp " becomes "no.bmp", unlike caption
    // templates.
    EXPECT_EQ(l.noData, "no.bmp");
    EXPECT_EQ(l.newFile, "new.b");
    EXPECT_EQ(l.newExtra, "two.b");
    ASSERT_EQ(l.buttons.size(), 1u);
    const TFileSelectLayoutEntry& b = l.buttons[0];
    EXPECT_EQ(b.action, "data3");
    EXPECT_EQ(b.file + "|" + b.extra, "a.b|b.b");
    EXPECT_EQ((std::vector<int>{b.x, b.y, b.z}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ((std::vector<int>(b.hit.begin(), b.hit.end())), (std::vector<int>{4, 5, 6, 7}));
    // TextSize with three values fills the fourth with 0.
    EXPECT_EQ((std::vector<int>(b.text.begin(), b.text.end())), (std::vector<int>{8, 9, 10, 0}));
    ASSERT_EQ(l.images.size(), 1u);
    // An 80-character action is cut to 63 characters.
    EXPECT_EQ(l.images[0].action.size(), 63u);
    EXPECT_EQ(l.images[0].x, 0);
    // An empty x reads as 0, and "$10" as hexadecimal 16.
    EXPECT_EQ(l.images[0].y, 16);
}

TEST(FileSelectCaptionTest, PlaceholdersInOrderIgnoringCase) {
    TSaveHeader header;
    header.saveTime = EncodeDateTime({2009, 1, 2, 3, 4, 5});
    header.captions = {"%%%text", "b", "c", "d"};
    header.excerpt = "ex";
    // A caption holding a later placeholder is replaced again; an earlier one is not.
    EXPECT_EQ(
        ExpandFileCaption("%%%NO/%%%Yy/%%%4Y/%%%mM/%%%dd %%%hh:%%%nn:%%%ss %%%name0%%%no%%%Name3",
                          41, &header),
        "42/09/2009/01/02 03:04:05 ex42d");
    // With no header, only the slot number is replaced: slot 0 becomes 1.
    EXPECT_EQ(ExpandFileCaption("%%%no %%%text %%%name1", 0, nullptr), "1 %%%text %%%name1");
}

// The example save screen in docs/system-screens.md reads as that page says, and opens.
TEST_F(FileSelectScreenTest, TheDocumentedExampleLayoutReadsAsDocumented) {
    // The documentation section is UTF-8, and layouts are read as CP932, so it is converted first.
    const std::string example =
        Utf8ToCp932(test::DocExample("system-screens.md", "## The save and load screens"));
    ASSERT_FALSE(example.empty());
    std::vector<std::string> problems;
    const TFileSelectLayout l = ReadFileSelectLayout(example, &problems);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(l.pageDataCount, 6);
    ASSERT_EQ(l.buttons.size(), 12u);
    ASSERT_EQ(l.images.size(), 6u);
    EXPECT_EQ(l.buttons[8].action, "page2");
    EXPECT_EQ(l.buttons[10].action, "quicksave");
    EXPECT_EQ(l.images[5].y, 444);
    // Slot 6 prints as No.7 in the empty-slot template.
    EXPECT_EQ(ExpandFileCaption(l.fileEmptyExistsText, 6, nullptr), "No.7  ---- no data ----");

    // Opened as the save screen (its pictures are not there): the slots' captions.
    WriteLayout("SaveLayout.dat", example);
    WriteSave("SaveData0.svd", {2026, 12, 13, 9, 5, 0}, 0xFF0000, "A");
    auto screen = MakeScreen(TFileSelectPurpose::Save);
    screen->Open();
    ASSERT_EQ(screen->ButtonCount(), 12u);
    // Slot 0's caption from the written header; slot 1 has no file and uses the empty-slot
    // template.
    EXPECT_EQ(screen->ButtonCaption(0), "No.1  2026/12/13 09:05[n]A1  text of A");
    EXPECT_EQ(screen->ButtonCaption(1), "No.2  ---- no data ----");
}

}  // namespace
}  // namespace suzuri
