// The "msg" object driven by script lines: the message commands and queries, the layer commands
// behind them, the back-log store, saving, and the click waits on typing messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "layers/MessageLib.h"
#include "objects/MessageObject.h"
#include "objects/ObjectScriptTest.h"
#include "objects/ObjectServices.h"
#include "script/KelCalculationLib.h"
#include "script/KelScript.h"
#include "script/ScriptData.h"

namespace suzuri {
namespace {

// Converts UTF-8 literals into the CP932 (Shift-JIS) bytes the scripts and text metrics work in;
// for example, J(u8"あいう") gives the three two-byte characters that \t types.
std::string J(const char8_t* utf8) {
    return Utf8ToCp932(std::string_view(reinterpret_cast<const char*>(utf8)));
}

// Keeps every page committed to the back log, in order. The tests count its entries to show that a
// page is committed once and not again.
struct Store : IMessageLogStore {
    std::vector<TMessageLogEntry> entries;
    void CommitMessage(const TMessageLogEntry& e) override { entries.push_back(e); }
};

class MessageObjectTest : public test::ObjectScriptTest {
  protected:
    // The back-log store is plugged into the services before the script starts. Every test then
    // begins with two msg objects, m and k, and m has a 200 × 100 text area at the origin.
    void SetUp() override {
        services_.backLog = &store_;
        StartScript();
        Run("\\var,msg,m,k\\scp,m\\ts,0,0,200,100");
    }
    Store store_;
};

// Int(i) and Str(i) read ResultInt(i) and ResultStr(i) after each line; \?mc reads 1 while text is
// still typing and 0 once \mc has completed it.
TEST_F(MessageObjectTest, MessageCommandsAndQueries) {
    Run("\\scp,m\\t,\"" + J(u8"あいう") + "\"\\?mc");
    EXPECT_EQ(Int(0), 1);  // typing
    Run("\\scp,m\\mc\\?mc");
    EXPECT_EQ(Int(0), 0);
    Run("\\scp,m\\?tp");
    EXPECT_EQ(Int(0), 96);  // three 32-pixel characters
    EXPECT_EQ(Int(1), 0);
    const struct {
        const char* line;
        std::vector<int32_t> ints;
    } queries[] = {
        {"\\ap,1\\?ap", {1}},
        {"\\ap,2\\?ap", {0}},
        {"\\as,1\\?as", {1}},
        {"\\ns,7\\?ns", {7}},
        {"\\tp,10,40\\mc\\?tp", {10, 40}},
        {"\\n,50\\mc\\?tp", {0, 90}},
        {"\\gt", {1}},
        {"\\p,15,25,3,0\\?p,0,0", {15, 25, 3}},  // a layer command behind the message ones
    };
    // The cases run in order on the same object m, so each one sees the state the earlier ones
    // left; for example, the \n,50 case starts from the y of 40 that \tp set, giving 90.
    for (const auto& q : queries) {
        Run(std::string("\\scp,m") + q.line);
        for (size_t i = 0; i < q.ints.size(); ++i) {
            EXPECT_EQ(Int(static_cast<int>(i)), q.ints[i]) << q.line << " [" << i << "]";
        }
    }
    Run("\\scp,m\\nsw,\"window\"\\?nsw");
    EXPECT_EQ(Str(0), "window");
    // ExecuteText is called directly because these lines must fail. The error flag is cleared
    // between them, so the second report is checked on its own.
    script_.ExecuteText("\\scp,m\\tt");
    EXPECT_TRUE(Logged("未定義の命令：\\tt"));
    ClearScriptErrorFlag();
    script_.ExecuteText("\\scp,m\\o,nosuch+");
    EXPECT_TRUE(Logged("\\o：不正な値が入力されました：nosuch+"));
}

// \lg commits the current page with the speaker from \ac, the number from \ns, the voice from \wf
// and the volume from \wv; the \o output and the colour tag stay raw in the text.
TEST_F(MessageObjectTest, PagesGoToTheBackLogWithTheSpeaker) {
    Run("\\scp,m\\ac,\"Aoi\"\\ns,2\\wv,200\\wf,\"voice\\a.ogg\",0\\o,12\\t,{[c,$FF00FF00]x}\\lg");
    ASSERT_EQ(store_.entries.size(), 1u);
    const TMessageLogEntry& e = store_.entries[0];
    EXPECT_NE(e.text.find("12[c,$FF00FF00]x"), std::string::npos) << e.text;
    EXPECT_EQ(e.speaker, "Aoi");
    EXPECT_EQ(e.voice, "voice\\a.ogg");
    EXPECT_EQ(e.speakerNumber, 2);
    EXPECT_EQ(e.voiceVolume, 200);
    Run("\\scp,m\\gt");
    EXPECT_EQ(Int(0), 0);
    Run("\\scp,m\\lg");
    EXPECT_EQ(store_.entries.size(), 1u);
}

// TimeMove advances the typing by two characters (64 px). The test saves the object at that point,
// clears it with \cc, and then reloads the stream to show the typed progress comes back.
TEST_F(MessageObjectTest, SavedAndSwappedMessagesKeepTheirText) {
    Run("\\scp,m\\t,\"" + J(u8"あいうえお") + "\"");
    TKelObjectDataCustom* m = script_.Objects().Find("0_m,0");
    ASSERT_NE(m, nullptr);
    m->TimeMove(100, 255);
    TMemoryStream saved;
    ASSERT_TRUE(m->SaveToStream(saved));
    Run("\\scp,m\\cc\\?tp");
    EXPECT_EQ(Int(0), 0);
    saved.Seek(0);
    ASSERT_TRUE(m->LoadFromStream(saved));
    Run("\\scp,m\\?tp");
    EXPECT_EQ(Int(0), 64);
    Run("\\swap,m,k\\scp,k\\?tp");
    EXPECT_EQ(Int(0), 64);
    // The swapped layer still commits through its new object.
    Run("\\scp,k\\lg");
    EXPECT_EQ(store_.entries.size(), 1u);
}

// An interpreter whose host asks its message objects, as the game host does.
class MessageHost : public TScriptHost {
  public:
    // Must be set to the interpreter before it asks for the message state or passes on a click.
    TKelScript* script = nullptr;
    TMessageState MessageState() override { return MessageObjectsState(*script); }
    void MessageClick(int, int, bool) override { ClickMessageObjects(*script, 255); }
};

TEST(MessageWaitTest, AClickWaitCompletesTheTextBeforeItEnds) {
    test::TempDir dir;
    test::ScopedChdir chdir(dir.Path());
    ClearErrorLog();
    MessageHost host;
    TKelScript script(&host);
    host.script = &script;
    TGameObjectServices services;
    script.SetObjectServices(&services);
    script.Reset();
    ASSERT_TRUE(
        script.ExecuteText("\\var,msg,m\\scp,m\\ts,0,0,64,32\\t,\"" + J(u8"あいうえお") + "\""));
    EXPECT_EQ(MessageObjectsState(script), TMessageState::Printing);

    ASSERT_TRUE(script.ExecuteText("\\clk"));
    script.Click(kNoPosition, kNoPosition, false);  // completes typing; the page fills
    EXPECT_EQ(script.Thread().Current().waitState, kWaitClick);
    // The 64 × 32 area holds one line of two: completing scrolled through to the end.
    EXPECT_EQ(MessageObjectsState(script), TMessageState::Idle);
    script.Click(kNoPosition, kNoPosition, false);
    EXPECT_EQ(script.Thread().Current().waitState, kWaitNone);

    // \msg waits while the page is full and a click scrolls it.
    ASSERT_TRUE(script.ExecuteText("\\scp,m\\cc\\t,\"" + J(u8"あいうえお") + "\"\\msg"));
    // The drawing objects are moved on twenty times so the typing reaches the end of the full page
    // before the next Step sees the \msg wait.
    for (int i = 0; i < 20; ++i) script.Objects().TimeMoveAll(255, 100, kDrawingClasses);
    EXPECT_EQ(MessageObjectsState(script), TMessageState::WaitingClick);
    script.Step(16, true);
    EXPECT_EQ(script.Thread().Current().waitState, kWaitMessageClick);
    script.Click(kNoPosition, kNoPosition, false);
    EXPECT_EQ(MessageObjectsState(script), TMessageState::Printing);
    // Leaves the error log empty so nothing from this test leaks into later ones.
    ClearErrorLog();
}

}  // namespace
}  // namespace suzuri
