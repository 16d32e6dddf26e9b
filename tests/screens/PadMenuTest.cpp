// The game pad settings window: what it shows from config_pad.txt, a button taken from one list
// by another, the reset that asks first, and the file written back with its other lines kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/TextConv.h"
#include "platform/headless/HeadlessPlatform.h"
#include "screens/PadMenu.h"
#include "storage/SaveFolder.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

class PadMenuTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetSaveRoot(); }
    std::string PadFile() const {
        const std::vector<uint8_t> bytes = test::ReadFile(dir_ / "GameData/System/config_pad.txt");
        return std::string(bytes.begin(), bytes.end());
    }
    test::TempDir dir_;
    test::ScopedChdir chdir_{dir_.Path()};
    std::ostringstream echo_;
};

TEST_F(PadMenuTest, ShowsTheFileAndWritesItBackKeepingOtherLines) {
    test::WriteFile(dir_ / "GameData/System/config_pad.txt",
                    "; my pad\r\nButton1=-2\r\nButton4=-1\r\nButton5=65\r\nSpeed=700\r\n"
                    "DeadZone=30\r\nExtra=kept\r\n");
    // Button 3 for the right click takes it from nothing else; button 4 for the middle click
    // takes it from the left click.
    HeadlessDialogs dialogs({"right=3", "middle=4", "speed=10", "ok"}, echo_);
    TPadMenu menu(&dialogs);
    const TPadMenuValues shown = menu.Values();
    EXPECT_EQ(shown.buttons, (std::array<int, 5>{4, 1, 0, 0, 0}));
    EXPECT_EQ(shown.speedPosition, 7);
    EXPECT_EQ(shown.deadZonePosition, 3);
    ASSERT_TRUE(menu.Execute()) << echo_.str();
    EXPECT_NE(echo_.str().find("[form] padmenu ゲームパッド設定"), std::string::npos);
    EXPECT_NE(echo_.str().find("speed (slider) カーソル速度 = 7 (700pix/sec)"), std::string::npos)
        << echo_.str();
    EXPECT_EQ(PadFile(),
              "; my pad\r\nButton1=0\r\nButton4=-3\r\nButton5=0\r\nSpeed=1000\r\nDeadZone=30\r\n"
              "Extra=kept\r\nButton2=0\r\nButton3=-2\r\nButton6=0\r\nButton7=0\r\nButton8=0\r\n"
              "Button9=0\r\nButton10=0\r\nButton11=0\r\nButton12=0\r\nButton13=0\r\nButton14=0\r\n"
              "Button15=0\r\nButton16=0");
}

TEST_F(PadMenuTest, TheResetAsksFirstAndCancelWritesNothing) {
    // No file: nothing chosen; the reset refused, then taken, then cancelled.
    HeadlessDialogs dialogs({"reset=1", "no", "wheelup=9", "reset=1", "yes", "cancel"}, echo_);
    TPadMenu menu(&dialogs);
    EXPECT_EQ(menu.Values().buttons, (std::array<int, 5>{0, 0, 0, 0, 0}));
    EXPECT_FALSE(menu.Execute());
    EXPECT_NE(echo_.str().find("マウスのキー設定を初期設定に戻します。宜しいですか？"),
              std::string::npos);
    const TPadMenuValues after = menu.Values();
    EXPECT_EQ(after.buttons, (std::array<int, 5>{1, 2, 3, 0, 0}));
    EXPECT_EQ(after.speedPosition, 4);
    EXPECT_EQ(after.deadZonePosition, 1);
    EXPECT_FALSE(fs::exists(dir_ / "GameData/System/config_pad.txt"));
    // What the defaults write reads back as the engine's defaults.
    const TPadConfig config = ReadPadConfig(TKeyValueText(PadMenuFileText(after, "")));
    EXPECT_EQ(config.buttons[0], kPadMouseLeft);
    EXPECT_EQ(config.buttons[2], kPadMouseMiddle);
    EXPECT_EQ(config.buttons[3], kPadNothing);
    EXPECT_EQ(config.speed, 400);
    EXPECT_EQ(config.deadZone, 10);
}

}  // namespace
}  // namespace suzuri
