// The "sys" object driven by script lines: the system requests with their labels, the texts the
// settings record keeps (cut and cleaned as stored), the lock bits, run mode and layer masks.
#include <gtest/gtest.h>

#include <string>

#include "ObjectScriptTest.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "objects/SystemObject.h"
#include "script/KelScript.h"

namespace suzuri {
namespace {

class SystemObjectTest : public test::ObjectScriptTest {
  protected:
    void SetUp() override { StartScript(); }
};

TEST_F(SystemObjectTest, RequestsCarryTheirLabelEvaluatedOrAsWritten) {
    struct Case {
        const char* line;
        int request;
        const char* label;
    };
    const Case cases[] = {
        {"\\scp,sys\\e", kRequestExit, ""},
        {"\\scp,sys\\ee", kRequestExitConfirm, ""},
        {"\\scp,sys\\m,\"@@menu\"", kRequestMenu, "@@menu"},
        // "@@" is taken as written, without quotes or evaluation.
        {"\\scp,sys\\h,@@backlog", kRequestLog, "@@backlog"},
        {"\\scp,sys\\rr", kRequestReset, ""},
        {"\\scp,sys\\r", kRequestResetNow, ""},
        {"\\scp,sys\\s,\"@@sa\"+\"ve\"", kRequestSave, "@@save"},
        {"\\scp,sys\\l", kRequestLoad, ""},
        {"\\scp,sys\\c,\"@@conf\"", kRequestConfig, "@@conf"},
        {"\\scp,sys\\qs", kRequestQuickSave, ""},
        {"\\scp,sys\\ql", kRequestQuickLoad, ""},
        {"\\scp,sys\\rsr", kRequestSceneReturn, ""},
        {"\\scp,sys\\fm", kRequestMinimize, ""},
    };
    for (const Case& c : cases) {
        script_.SetSystemRequest(kRequestNone);
        Run(c.line);
        EXPECT_EQ(script_.SystemRequest(), c.request) << c.line;
        EXPECT_EQ(script_.RequestLabel(), c.label) << c.line;
    }
}

TEST_F(SystemObjectTest, SettingsAndTheirQueries) {
    // A reset locks every action; "lk" without a mask locks them again.
    Run("\\scp,sys\\?lk");
    EXPECT_EQ(Int(0), 0x0FFFFFFF);
    Run("\\scp,sys\\lk,0\\?lk");
    EXPECT_EQ(Int(0), 0);
    EXPECT_EQ(script_.LockMask(), 0u);
    Run("\\scp,sys\\lk\\?lk");
    EXPECT_EQ(Int(0), 0x0FFFFFFF);

    Run("\\scp,sys\\in,5\\out,6\\?in");
    EXPECT_EQ(Int(0), 5);
    Run("\\scp,sys\\?out");
    EXPECT_EQ(Int(0), 6);
    Run("\\scp,sys\\in\\out\\?in");
    EXPECT_EQ(Int(0), 0xFFFFFF);
    EXPECT_EQ(script_.Settings().outputLayerMask, 0xFFFFFFu);

    Run("\\scp,sys\\run,100\\?run");
    EXPECT_EQ(Int(0), 100);
    Run("\\scp,sys\\run,0\\?run");
    EXPECT_EQ(Int(0), 2048);

    // Run modes 1…6 start, 0 stops, anything else changes nothing.
    Run("\\scp,sys\\p,2\\?p");
    EXPECT_EQ(Int(0), 2);
    Run("\\scp,sys\\skp");
    EXPECT_EQ(Int(0), 1);
    Run("\\scp,sys\\p,9\\?p");
    EXPECT_EQ(Int(0), 2);
    Run("\\scp,sys\\p,0\\?skp");
    EXPECT_EQ(Int(0), 0);

    // Turning scene skipping off (or on) stops a running scene skip.
    Run("\\scp,sys\\p,5\\ss,1\\?ss");
    EXPECT_EQ(Int(0), 1);
    EXPECT_EQ(script_.SkipMode(), kSkipNone);

    Run("\\scp,sys\\ap,300\\?ap");
    EXPECT_EQ(Int(0), 300);
    Run("\\scp,sys\\v,\"free\"\\?v");
    EXPECT_EQ(Str(0), "free");
    Run("\\scp,sys\\sr,\"*back\"\\?sr");
    EXPECT_EQ(Str(0), "*back");
    Run("\\scp,sys\\hf,\"log.txt\"\\lf,\"load.txt\"\\sf,\"save.txt\"\\mf,\"menu.txt\"");
    EXPECT_EQ(script_.Settings().backLogFile, "log.txt");
    EXPECT_EQ(script_.Settings().loadScreenFile, "load.txt");
    EXPECT_EQ(script_.Settings().saveScreenFile, "save.txt");
    EXPECT_EQ(script_.Settings().menuFile, "menu.txt");
}

TEST_F(SystemObjectTest, SaveNamesLoseBracketedPartsAndStayWithinTheirSlot) {
    Run("\\scp,sys\\n,\"Day [1] morning\",\"[a[b]c]rest\",\"open [never closed\"\\?n");
    EXPECT_EQ(Str(0), "Day  morning");
    EXPECT_EQ(Str(1), "rest");
    EXPECT_EQ(Str(2), "open ");
    EXPECT_EQ(Str(3), "");

    // 63 bytes at most, never half a double-byte character.
    const std::string kana = Utf8ToCp932("あ");
    std::string long32;
    for (int i = 0; i < 32; ++i) long32 += kana;
    EXPECT_EQ(SaveNameOf(long32).size(), 62u);
    EXPECT_EQ(SaveNameOf("x" + long32).size(), 63u);
    EXPECT_EQ(SjisPrefix(std::string(200, 'a'), kSettingFileBytes).size(), 127u);
}

TEST_F(SystemObjectTest, AnUnknownCommandNamesTheObjectInTheLog) {
    EXPECT_FALSE(script_.ExecuteText("\\scp,sys\\nosuch,1"));
    bool found = false;
    for (const std::string& line : ErrorLogLines()) {
        if (Cp932ToUtf8(line).find("未定義の命令です：(sys)/") != std::string::npos) found = true;
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace suzuri
