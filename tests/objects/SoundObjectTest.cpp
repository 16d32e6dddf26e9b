// The "snd" and "dsnd" objects driven by script lines: element i of the arrays drives channel i,
// commands reach the sound object, queries answer from it, and commands a static channel does not
// know are reported.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "objects/ObjectScriptTest.h"
#include "objects/ObjectServices.h"
#include "platform/Clock.h"
#include "script/KelScript.h"
#include "sound/Sound.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

// The test copies two sound files into the working folder and plugs its own sound object into the
// services before StartScript, so snd and dsnd are made with that object.
class SoundObjectTest : public test::ObjectScriptTest {
  protected:
    void SetUp() override {
        fs::create_directories(dir_ / "sound");
        const fs::path data = fs::path(__FILE__).parent_path() / "../data/sound";
        fs::copy_file(data / "loop_time.ogg", dir_ / "sound/bgm.ogg");
        fs::copy_file(data / "mono22050_1s.ogg", dir_ / "sound/se.ogg");
        // StartScript resets the interpreter, and the predefined objects pick up the services at
        // that point, so the sound object has to be set first.
        services_.sound = &sound_;
        StartScript();
    }
    // Members are built in declaration order, so clock_ and device_ already exist when sound_ is
    // constructed from them.
    VirtualClock clock_{1000};
    TDDSD7 device_{kSoundDeviceChannels};
    TSound sound_{device_, clock_, 16384};
};

TEST_F(SoundObjectTest, StreamChannelCommandsAndQueries) {
    // After these commands the channel reports status 3, yet the "?p" query below answers 2 for
    // the same channel.
    Run("\\scp,snd(3)\\t,_stBGM\\l,\"sound\\bgm.ogg\"\\v,200,0\\p,1");
    EXPECT_EQ(sound_.StreamStatus(3), 3);
    EXPECT_EQ(sound_.StreamName(3), "sound\\bgm.ogg");
    const struct {
        const char* line;
        int32_t answer;
    } queries[] = {
        {"\\scp,snd(3)\\?p", 2},   {"\\scp,snd(3)\\?v", 200}, {"\\scp,snd(3)\\?t", 0},
        {"\\scp,snd(3)\\?agc", 0}, {"\\scp,snd(2)\\?p", 0},
    };
    // Channel 2 was never touched, so its "?p" answers 0.
    for (const auto& q : queries) {
        Run(q.line);
        EXPECT_EQ(Int(0), q.answer) << q.line;
    }
    Run("\\scp,snd(3)\\?l");
    EXPECT_EQ(Str(0), "sound\\bgm.ogg");
    Run("\\scp,snd(3)\\tt");
    // "tt" answers the length in milliseconds, rounded. For example, a length of 2.0004 s gives
    // 2000.
    EXPECT_EQ(Int(0), static_cast<int32_t>(std::lround(sound_.StreamDuration(3) * 1000)));
    // "sk,500" seeks to 500 ms, which is a position of 0.5 s.
    Run("\\scp,snd(3)\\t,_stVOICE\\agc,100\\sk,500\\?sk");
    EXPECT_EQ(sound_.StreamGroup(3), kGroupVoice);
    EXPECT_EQ(sound_.StreamAutoGain(3), 100);
    EXPECT_NEAR(sound_.StreamPosition(3), 0.5, 0.01);
    Run("\\scp,snd(3)\\s,1");
    EXPECT_EQ(sound_.StreamStatus(3), 1) << "halted";
    EXPECT_NEAR(sound_.StreamPosition(3), 0.5, 0.01) << "a halt keeps the position";
    Run("\\scp,snd(3)\\p,0\\s");
    EXPECT_NEAR(sound_.StreamPosition(3), 0.0, 0.01) << "a stop rewinds";
    Run("\\scp,snd(3)\\i");
    EXPECT_EQ(sound_.StreamStatus(3), 0);
}

TEST_F(SoundObjectTest, StaticChannelKnowsOnlyItsCommands) {
    // dsnd(4) reports status 2 after playing, but its "?p" below answers 1. No group command is
    // sent, and the channel ends up in the SE group.
    Run("\\scp,dsnd(4)\\l,\"sound\\se.ogg\"\\v,77\\p,0");
    EXPECT_EQ(sound_.SoundStatus(4), 2);
    EXPECT_EQ(sound_.SoundVolume(4), 77);
    EXPECT_EQ(sound_.SoundGroup(4), kGroupSE);
    Run("\\scp,dsnd(4)\\?p");
    EXPECT_EQ(Int(0), 1);
    Run("\\scp,dsnd(4)\\s");
    EXPECT_EQ(sound_.SoundStatus(4), 1);
    // A stream command sent to a static channel is undefined, and stops the script.
    EXPECT_FALSE(script_.ExecuteText("\\scp,dsnd(4)\\tt"));
    EXPECT_TRUE(Logged("未定義の命令：\\tt"));
}

TEST_F(SoundObjectTest, MissingFileIsReportedWithTheNameAsWritten) {
    // The failed load stops the script, and the log names the file exactly as the script wrote it,
    // backslash included.
    EXPECT_FALSE(script_.ExecuteText("\\scp,snd(0)\\l,\"sound\\none.ogg\""));
    EXPECT_TRUE(Logged("\\l：サウンドデータのロードに失敗：sound\\none.ogg"));
}

TEST_F(SoundObjectTest, SwappingElementsSwapsTheirChannels) {
    Run("\\scp,snd(0)\\l,\"sound\\bgm.ogg\"\\p,1");
    // The swap moves the playing state from channel 0 to channel 2 and leaves channel 0 at status
    // 0.
    Run("\\swap,snd(0),snd(2)");
    EXPECT_EQ(sound_.StreamStatus(0), 0);
    EXPECT_EQ(sound_.StreamStatus(2), 3);
    Run("\\scp,snd(2)\\?l");
    EXPECT_EQ(Str(0), "sound\\bgm.ogg") << "the file name moves with the channel";
}

}  // namespace
}  // namespace suzuri
