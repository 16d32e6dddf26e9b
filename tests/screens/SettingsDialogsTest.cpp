// The settings dialogs' logic: how settings map to their controls and back, the message preview,
// the system information report, the voice panels, and both dialogs answered through the headless
// dialogs (start or quit; apply at once, keep on OK, restore on cancel; the page asked for).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/TextConv.h"
#include "config/SystemData.h"
#include "platform/FakeSystemInfo.h"
#include "platform/headless/HeadlessPlatform.h"
#include "screens/SettingsDialogs.h"

namespace suzuri {
namespace {

TEST(SettingsMappingTest, ListsSelectAndStoreByTheirRules) {
    const struct {
        TChoiceSetting setting;
        int32_t value;
        int index;       // the entry the value selects (-1: none)
        int choose;      // an entry the player picks
        int32_t stored;  // what that entry stores
    } cases[] = {
        {TChoiceSetting::FpsLimit, 40, 1, 3, 80},
        {TChoiceSetting::FpsLimit, 1000, -1, -1, 20},  // no entry: the first one's value
        {TChoiceSetting::CacheSize, 2 * 10485760, 2, 0, 0},
        {TChoiceSetting::CacheSize, 10485759, 0, 4, 4 * 10485760},
        {TChoiceSetting::StreamLength, 131072, 1, 0, 65536},
        {TChoiceSetting::StreamLength, 65535, -1, 2, 196608},
        {TChoiceSetting::FullScreen, 1, 1, 0, 0},
        {TChoiceSetting::MovieDecoder, 5, -1, 1, 1},
        {TChoiceSetting::SockType, 3, 3, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.setting));
        EXPECT_EQ(ChoiceIndex(c.setting, c.value), c.index);
        EXPECT_EQ(ChoiceValue(c.setting, c.choose), c.stored);
    }
    EXPECT_EQ(ChoiceItems(TChoiceSetting::FpsLimit)[1], "40 FPS");
    EXPECT_EQ(ChoiceItems(TChoiceSetting::CacheSize)[2], "20 M");
    EXPECT_EQ(ChoiceItems(TChoiceSetting::CacheSize)[0], SysText("なし"));
}

TEST(SettingsMappingTest, SlidersRunInTenStepsWithTheirLabels) {
    const struct {
        TSliderSetting setting;
        int32_t value;
        int position;
        int32_t back;  // the value the position stores
        const char* label;
    } cases[] = {
        {TSliderSetting::Volume, 255, 10, 255, "100 ％"},
        {TSliderSetting::Volume, 200, 8, 204, "78 ％"},
        {TSliderSetting::Volume, 128, 5, 127, "50 ％"},       // truncated
        {TSliderSetting::ActorVolume, 128, 5, 128, "50 ％"},  // rounded
        {TSliderSetting::MessageAlpha, 0, 0, 0, "0 ％"},
        {TSliderSetting::MessageSpeed, 20, 2, 20, "20 ミリ秒"},
        {TSliderSetting::MessageSpeed, 500, 10, 100, "500 ミリ秒"},  // beyond the scale
        {TSliderSetting::AutoPlayWait, 100, 5, 100, "100 ミリ秒"},
        {TSliderSetting::AutoPlayClick, 3000, 6, 3000, "3000 ミリ秒"},
        {TSliderSetting::AutoPlayClick, -40, 0, 0, "-40 ミリ秒"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SliderPosition(c.setting, c.value), c.position);
        EXPECT_EQ(SliderValue(c.setting, c.position), c.back);
        EXPECT_EQ(SliderLabel(c.setting, c.value), SysText(c.label));
    }
}

TEST(SettingsMappingTest, MessagePreviewMarksTheCharactersThenTheWaits) {
    // 10 ms a character, 10 ms auto wait, 100 ms click time: a cycle of 15 × 10 + 100 ms.
    int t = 0;
    const char* expected[] = {">>>>>", ">>>>>>>>>>", ">>>>>>>>>>>>>>>.", ">>>>>>>>>>>>>>>_", ""};
    for (const char* text : expected) {
        EXPECT_EQ(MessagePreviewText(t, 10, 10, 100), text) << "at " << t;
    }
    EXPECT_EQ(t, 0);
    // Zero speeds count as 1 ms: a cycle of 15 ms, five marks at 50 mod 15.
    t = 0;
    EXPECT_EQ(MessagePreviewText(t, 0, 0, 0), ">>>>>");
}

using test::FakeSystemInfo;

TEST(SettingsReportTest, LinesInOrderWithNAWhereThereIsNoAnswer) {
    FakeSystemInfo info;
    info.answers = {{"OS,Name", "Linux"},
                    {"MEM,TotalMemory", "2147483648"},
                    {"DRIVE,drives", "C"},
                    {"DRIVE,Total,C", "104857600"},
                    {"DRIVE,FileSystem,C", "ext4"}};
    TSystemData settings;
    settings.fpsLimit = 60;
    const std::vector<std::string> lines =
        SystemInfoReport(&info, settings, "2024/05/01 12:00:00", "/games/suzuri");
    ASSERT_EQ(lines.size(), 49u);
    EXPECT_EQ(lines[0], SysText("■APPLICATION"));
    EXPECT_EQ(lines[1], "Date   :2024/05/01 12:00:00");
    EXPECT_EQ(lines[3], "Path   :/games/suzuri");
    EXPECT_EQ(lines[4], "Version:N/A");
    EXPECT_EQ(lines[5], "Type   :Relese");
    EXPECT_EQ(lines[9], "FPSLim :60");
    EXPECT_EQ(lines[17], "Name   :Linux");
    EXPECT_EQ(lines[18], "Version:Build N/A (N/A)");
    EXPECT_EQ(lines[20], SysText("Version:N/A 以上"));
    EXPECT_EQ(lines[39], "Memory :N/A/2048MB");
    EXPECT_EQ(lines[47], "C:\\    :N/A [N/A]");
    EXPECT_EQ(lines[48], "       :N/A/100MB ext4");
    // Without the library every value is N/A and no drive is listed.
    const std::vector<std::string> bare = SystemInfoReport(nullptr, settings, "now", "x");
    EXPECT_EQ(bare.size(), 47u);
    EXPECT_EQ(bare[17], "Name   :N/A");
}

TEST(SettingsVoicePanelsTest, UsedSlotsOnlyWithTheirFields) {
    const TVoicePanels v = ReadVoicePanels(
        Utf8ToCp932("show=Enable\r\n"
                    "gui[7]=$FF0000, 遥, ？？？, haruka.png, hidden.png, met_haruka\r\n"
                    "gui[3]=0,,nobody.png\r\n"
                    "gui[40]=0,beyond\r\n"));
    EXPECT_TRUE(v.groupShown);
    ASSERT_EQ(v.panels.size(), 1u);
    const TVoicePanel& p = v.panels[0];
    EXPECT_EQ(p.slot, 7);
    EXPECT_EQ(p.colour, 0xFF0000u);
    EXPECT_EQ(p.name, SysText("遥"));
    EXPECT_EQ(p.altName, SysText("？？？"));
    EXPECT_EQ(p.image, "haruka.png");
    EXPECT_EQ(p.altImage, "hidden.png");
    EXPECT_EQ(p.condition, "met_haruka");
    EXPECT_FALSE(ReadVoicePanels("show=disable\r\ngui[0]=0,a\r\n").groupShown);
}

// Both dialogs run in a folder of their own: closing the in-game one writes config.txt.
class SettingsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetSystemData(); }
    void TearDown() override { ResetSystemData(); }

    HeadlessDialogs& Answers(std::vector<std::string> answers) {
        dialogs_ = std::make_unique<HeadlessDialogs>(std::move(answers), echo_);
        return *dialogs_;
    }

    test::TempDir dir_;
    test::ScopedChdir chdir_{dir_.Path()};
    std::ostringstream echo_;
    std::unique_ptr<HeadlessDialogs> dialogs_;
};

TEST_F(SettingsDialogTest, StartupStoresTheControlsOnlyWhenStarting) {
    const struct {
        std::vector<std::string> answers;
        bool starts;
        int32_t fps, stream;
    } cases[] = {
        {{"fps=80 FPS", "stream=0", "start"}, true, 80, 65536},
        {{"fps=3", "quit"}, false, 40, 131072},
        {{"fps=3", "close"}, false, 40, 131072},
        {{"fps=0"}, true, 20, 131072},           // out of answers: the dialog starts the game
        {{"fps=7", "start"}, true, 40, 131072},  // no such entry: nothing changes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers.front());
        ResetSystemData();
        TSettingsDialogServices services;
        services.dialogs = &Answers(c.answers);
        TStartupMenu menu(services);
        EXPECT_EQ(menu.Execute(), c.starts);
        EXPECT_EQ(SystemData().fpsLimit, c.fps);
        EXPECT_EQ(SystemData().streamLength, c.stream);
    }
    EXPECT_NE(echo_.str().find("起動設定"), std::string::npos) << echo_.str();
}

TEST_F(SettingsDialogTest, StartupTabsFollowTheGameSettings) {
    SystemData().configSoundTab = 0;
    SystemData().configCRC = 0;
    TStartupMenu menu({});
    Form& form = menu.GetForm();
    EXPECT_FALSE(form.pages[static_cast<size_t>(form.PageIndex("sound"))].visible);
    EXPECT_TRUE(form.pages[static_cast<size_t>(form.PageIndex("option"))].visible);
    EXPECT_FALSE(form.Find("crc")->visible);
    EXPECT_TRUE(form.Find("movie")->visible);
    // No default settings file in this game: no reset buttons.
    EXPECT_FALSE(form.Find("reset.graphics")->visible);
}

TEST_F(SettingsDialogTest, InGameDialogAppliesAtOnceKeepsOnOkAndRestoresOnCancel) {
    std::vector<int32_t> applied;  // the BGM volume each apply step saw
    TSettingsDialogServices services;
    services.apply = [&] { applied.push_back(SystemData().bgmVolume); };
    services.dialogs = &Answers({"bgm=2", "speed=5", "cancel", "bgm=2", "speed=5", "ok"});
    TKelConfig config(services);

    config.Execute(kConfigVolume);
    EXPECT_FALSE(config.Confirmed());
    EXPECT_EQ(applied, (std::vector<int32_t>{51, 255}));  // heard at once, then restored
    EXPECT_EQ(SystemData().bgmVolume, 255);
    EXPECT_EQ(SystemData().messageSpeed, 10);

    applied.clear();
    config.Execute(-1);
    EXPECT_TRUE(config.Confirmed());
    EXPECT_EQ(applied, (std::vector<int32_t>{51, 51}));
    EXPECT_EQ(SystemData().bgmVolume, 51);
    EXPECT_EQ(SystemData().messageSpeed, 50);
    // Both closes wrote the player's file.
    const std::vector<uint8_t> file = test::ReadFile(dir_ / "GameData/System/config.txt");
    EXPECT_NE(std::string(file.begin(), file.end()).find("BGMVolume=51"), std::string::npos);
}

TEST_F(SettingsDialogTest, InGameDialogOpensOnTheShownPageAskedFor) {
    TSettingsDialogServices services;
    services.dialogs = &Answers({});
    TKelConfig config(services);
    config.Execute(kConfigVolume);
    EXPECT_EQ(config.Page(), kConfigVolume);
    // No voice panels in this game: the voice page is not shown, the last page stays.
    config.Execute(kConfigVoice);
    EXPECT_EQ(config.Page(), kConfigVolume);
    config.Execute(kConfigHidden);
    EXPECT_EQ(config.Page(), kConfigVolume);
    config.Execute(kConfigInfo);
    EXPECT_EQ(config.Page(), kConfigInfo);
    // The TCP fields take their text trimmed, the port as a number (0 when it is none).
    config.Prepare();
    Form& form = config.GetForm();
    for (auto [id, text] : {std::pair{"host", "  proxy.example  "}, {"port", "80x"}}) {
        FormControl* c = form.Find(id);
        c->text = text;
        config.Changed(form, *c);
    }
    EXPECT_EQ(SystemData().tcpProxyHost, "proxy.example");
    EXPECT_EQ(SystemData().tcpProxyPort, 0);
    EXPECT_FALSE(form.Find("host")->enabled) << "no proxy kind chosen";
}

}  // namespace
}  // namespace suzuri
