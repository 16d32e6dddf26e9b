// The "cfg" object driven by script lines: each code's value rule, the settings-changed request
// raised only by a change of a setting marked so, the eight-font codes, defaults, and the actors
// found by voice name.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ObjectScriptTest.h"
#include "config/SystemActions.h"
#include "config/SystemData.h"

namespace suzuri {
namespace {

// Fixture for the settings object. The settings record is shared by every test, so it is reset
// before the script starts and again on teardown; a value left by one test would otherwise change
// whether a later line counts as a change.
class ConfigObjectTest : public test::ObjectScriptTest {
  protected:
    void SetUp() override {
        ResetSystemData();
        StartScript();
    }
    void TearDown() override {
        ResetSystemData();
        test::ObjectScriptTest::TearDown();
    }
    // Runs the line with no request pending and answers the request it left.
    int RequestAfter(const std::string& line) {
        // Clears any pending request first, so the request read back can only come from this line
        // and not from an earlier one.
        script_.SetSystemRequest(kRequestNone);
        Run(line);
        return script_.SystemRequest();
    }
};

// Each row holds a code, the text given, the value read back and whether the settings-changed
// request follows. Rows show the rules: fps 5 reads back 10, sb 100 reads back 8192, md 5 reads
// back 1, ttm 9 reads back 3 and ma 999 reads back 255.
TEST_F(ConfigObjectTest, ValueRulesAndTheRequest) {
    struct Case {
        const char* code;
        const char* value;
        int32_t stored;
        bool raises;
    };
    const Case cases[] = {
        {"fs", "1", 1, true},
        {"cm", "0", 0, true},
        {"fps", "5", 10, false},
        {"fps", "60", 60, false},
        {"il", "1", 1, false},
        {"sb", "100", 8192, false},
        {"sb", "2147483647", INT_MAX, false},
        {"cs", "-5", 0, false},  // stored 0 already: no change, no request
        {"cs", "20971520", 20971520, true},
        {"md", "5", 1, false},
        {"md", "0", 0, false},
        {"crc", "0", 0, true},
        {"sm", "1", 1, false},
        {"ttm", "9", 3, false},
        {"ttm", "-1", 0, false},
        {"vb", "300", 255, false},  // the built-in value is 255 already
        {"vb", "100", 100, true},
        {"vv", "-2147483648", 0, true},
        {"vs", "128", 128, true},
        {"vbm", "1", 1, true},
        {"vvm", "7", 7, true},
        {"vsm", "1", 1, true},
        {"ms", "-7", -7, false},
        {"ma", "999", 255, false},
        {"ma", "-1", 0, true},
        {"mtw", "2147483647", INT_MAX, false},
        {"mcw", "0", 0, false},
    };
    for (const Case& c : cases) {
        // Resets before every row, so "raises" compares against the built-in value and not the
        // previous row's. Without it, fps 60 after fps 5 would be judged against 10.
        ResetSystemData();
        const std::string line = std::string("\\scp,cfg\\") + c.code + "," + c.value;
        EXPECT_EQ(RequestAfter(line), c.raises ? kRequestApplyConfig : kRequestNone) << line;
        Run(std::string("\\scp,cfg\\?") + c.code);
        EXPECT_EQ(Int(0), c.stored) << line;
    }
}

// 10 is a change from 255. 300 is stored as 255, which differs from 10, so it raises. 255 then
// matches what is stored, so nothing is raised.
TEST_F(ConfigObjectTest, OnlyAChangeRaisesTheRequest) {
    EXPECT_EQ(RequestAfter("\\scp,cfg\\vb,10"), kRequestApplyConfig);
    EXPECT_EQ(SystemData().bgmVolume, 10);
    EXPECT_EQ(RequestAfter("\\scp,cfg\\vb,300"), kRequestApplyConfig);
    EXPECT_EQ(SystemData().bgmVolume, 255);
    EXPECT_EQ(RequestAfter("\\scp,cfg\\vb,255"), kRequestNone);
    // A value the rule turns into the stored one is no change either.
    EXPECT_EQ(RequestAfter("\\scp,cfg\\vb,1000"), kRequestNone);
}

TEST_F(ConfigObjectTest, FontCodesSetOnlyTheFontsGiven) {
    // All eight fonts start at 1, so only a real difference counts as a change.
    SystemData().fontAA = {1, 1, 1, 1, 1, 1, 1, 1};
    // Empty arguments skip fonts 0 and 1, so only font 2 takes the new value.
    EXPECT_EQ(RequestAfter("\\scp,cfg\\faa,,,2"), kRequestApplyConfig);
    Run("\\scp,cfg\\?faa");
    for (int i = 0; i < kFontCount; ++i) EXPECT_EQ(Int(i), i == 2 ? 2 : 1) << i;
    // Font 0 is already 1 and font 2 is already 2, so nothing changes and no request follows.
    EXPECT_EQ(RequestAfter("\\scp,cfg\\faa,1,,2"), kRequestNone);

    EXPECT_EQ(RequestAfter("\\scp,cfg\\fst,1,2,3,4,5,6,7,8"), kRequestApplyConfig);
    EXPECT_EQ(SystemData().fontStyle[7], 8);
    // A single argument sets only font 0's colour.
    EXPECT_EQ(RequestAfter("\\scp,cfg\\fsc,$FF8000"), kRequestApplyConfig);
    EXPECT_EQ(SystemData().fontStyleColor[0], 0xFF8000);

    // The empty middle argument leaves font 1's name empty, as ?fn shows below.
    EXPECT_EQ(RequestAfter("\\scp,cfg\\fn,\"Sans\",,\"Serif\""), kRequestApplyConfig);
    // Names compare without regard to case: the stored spelling stays.
    EXPECT_EQ(RequestAfter("\\scp,cfg\\fn,\"SANS\""), kRequestNone);
    Run("\\scp,cfg\\?fn");
    EXPECT_EQ(Str(0), "Sans");
    EXPECT_EQ(Str(1), "");
    EXPECT_EQ(Str(2), "Serif");
}

// The d-prefixed codes answer the defaults record without touching the live setting. dfps gives 60
// while ?fps still gives the built-in 40, and dfaa answers all eight fonts, 2 at index 3 and 0 at
// index 0.
TEST_F(ConfigObjectTest, DefaultsComeFromTheDefaultsRecord) {
    DefaultSystemData().fpsLimit = 60;
    DefaultSystemData().fontAA[3] = 2;
    DefaultSystemData().fontName[1] = "Mono";
    DefaultSystemData().actorVolume[0] = 100;
    SystemData().actorVoiceList[0] = {"hero"};
    Run("\\scp,cfg\\dfps");
    EXPECT_EQ(Int(0), 60);
    Run("\\scp,cfg\\?fps");
    EXPECT_EQ(Int(0), 40);
    Run("\\scp,cfg\\dfaa");
    EXPECT_EQ(Int(3), 2);
    EXPECT_EQ(Int(0), 0);
    Run("\\scp,cfg\\dfn");
    EXPECT_EQ(Str(1), "Mono");
    // "HERO" finds actor 0 by its voice name "hero" without regard to case. Reading a default
    // raises no request.
    Run("\\scp,cfg\\dcvv,\"HERO\"");
    EXPECT_EQ(Int(0), 100);
    EXPECT_EQ(script_.SystemRequest(), kRequestNone);
}

// Lookups walk the actors in index order and stop at the first match. "BOB" reaches actor 1, so
// actor 2, which also lists bob, keeps its 255.
TEST_F(ConfigObjectTest, ActorsAreFoundByVoiceNameInOrder) {
    TSystemData& s = SystemData();
    s.actorVoiceList[1] = {"alice", "bob"};
    s.actorVoiceList[2] = {"bob"};
    s.actorVoiceList[4] = {"*"};
    s.actorVoiceList[5] = {"carol"};
    EXPECT_EQ(RequestAfter("\\scp,cfg\\cvv,\"BOB\",100"), kRequestNone);
    EXPECT_EQ(s.actorVolume[1], 100);
    EXPECT_EQ(s.actorVolume[2], 255);
    // "*" catches every name not matched before it, carol's own entry included.
    Run("\\scp,cfg\\cvm,\"carol\",1");
    EXPECT_EQ(s.actorMute[4], 1);
    EXPECT_EQ(s.actorMute[5], 0);
    // alice is also listed under actor 1, so this reads the 100 set just above.
    Run("\\scp,cfg\\?cvv,\"alice\"");
    EXPECT_EQ(Int(0), 100);
}

TEST_F(ConfigObjectTest, AnUnknownActorNameIsReportedAndChangesNothing) {
    SystemData().actorVoiceList[0] = {"hero"};
    // Each row pairs a script line with the command name its error message carries.
    const char* forms[][2] = {
        {"\\scp,cfg\\cvv,\"zed\",1", "\\cvv"}, {"\\scp,cfg\\cvm,\"zed\",1", "\\cvm"},
        {"\\scp,cfg\\?cvv,\"zed\"", "\\?cvv"}, {"\\scp,cfg\\?cvm,\"zed\"", "\\?cvm"},
        {"\\scp,cfg\\dcvv,\"zed\"", "\\dcvv"}, {"\\scp,cfg\\dcvm,\"zed\"", "\\dcvm"},
    };
    for (const auto& form : forms) {
        // Each form runs on a freshly started script.
        StartScript();
        Run("\\scp,cfg\\?fps");  // leaves ResultInt(0) = 40
        EXPECT_FALSE(script_.ExecuteText(form[0]));
        EXPECT_TRUE(ScriptErrorFlag()) << form[0];
        EXPECT_TRUE(Logged(std::string(form[1]) + "：指定された名前が登録されていません：zed"))
            << form[0];
        // A failed lookup leaves the earlier result in place.
        EXPECT_EQ(Int(0), 40) << form[0];
    }
    // After all six failures, actor 0's volume and mute are still the built-in values.
    EXPECT_EQ(SystemData().actorVolume[0], 255);
    EXPECT_EQ(SystemData().actorMute[0], 0);
}

TEST_F(ConfigObjectTest, AbsurdArgumentsNeverBreakTheRecord) {
    // Texts, missing values and extremes for every code: the rules still hold afterwards.
    const char* codes[] = {"fs", "cm",  "fps", "il",  "sb",  "cs",  "md",  "crc",
                           "sm", "ttm", "vb",  "vv",  "vs",  "vbm", "vvm", "vsm",
                           "ms", "ma",  "mtw", "mcw", "faa", "fst", "fsc", "fn"};
    // Covers a missing value, text, both int32 extremes and more arguments than there are fonts.
    const char* values[] = {"", "\"text\"", "-2147483648", "2147483647", "1,2,3,4,5,6,7,8,9,10"};
    for (const char* code : codes) {
        for (const char* value : values) {
            Run(std::string("\\scp,cfg\\") + code + "," + value);
        }
    }
    const TSystemData& s = SystemData();
    // Every value is checked against its rule's range rather than a fixed number, because the
    // order of the runs decides the final value.
    EXPECT_GE(s.fpsLimit, 10);
    EXPECT_GE(s.streamLength, 8192);
    EXPECT_GE(s.cacheSize, 0);
    EXPECT_TRUE(s.movieDecoder == 0 || s.movieDecoder == 1);
    EXPECT_TRUE(s.taskTrayMode >= 0 && s.taskTrayMode <= 3);
    for (int32_t v : {s.bgmVolume, s.voiceVolume, s.seVolume, s.messageAlpha}) {
        EXPECT_TRUE(v >= 0 && v <= 255) << v;
    }
    // Odd arguments are absorbed by the rules and never count as script errors.
    EXPECT_FALSE(ScriptErrorFlag());
}

TEST_F(ConfigObjectTest, AnUnknownCodeIsAnUndefinedCommand) {
    // The log line names the code and its arguments as written, without the object prefix.
    EXPECT_FALSE(script_.ExecuteText("\\scp,cfg\\xyz,1"));
    EXPECT_TRUE(Logged("未定義の命令：\\xyz,1"));
}

}  // namespace
}  // namespace suzuri
