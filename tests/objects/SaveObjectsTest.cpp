// The save-data and log objects driven by script lines: "dat" saves, loads, deletes and describes
// save files in the save folder; "sdat" keeps the shared variables; "log", "slog" ("llog") and
// "flog" work on the back-log store, the read-text log and the file log.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ObjectScriptTest.h"
#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "script/KelScript.h"
#include "storage/SaveData.h"
#include "storage/SaveFolder.h"

namespace suzuri {
namespace {

class SaveObjectsTest : public test::ObjectScriptTest {
  protected:
    // ASSERT_TRUE is a fatal check, so if no save root can be chosen, SetUp stops here and gtest
    // skips the test body. Otherwise the interpreter is reset with the services and
    // StartSystemData runs after it.
    void SetUp() override {
        std::string where;
        ASSERT_TRUE(ChooseSaveRoot(where));
        StartScript();
        script_.StartSystemData();
    }
    // The save root is reset before the base class clears the error log and the script error flag.
    void TearDown() override {
        ResetSaveRoot();
        ObjectScriptTest::TearDown();
    }
    // Reads an integer variable by evaluating its name. Int and Str, by contrast, read the result
    // slots.
    int32_t Var(const std::string& name) { return script_.Calculation().Evaluate(name, 0).integer; }
};

TEST_F(SaveObjectsTest, SaveLoadDeleteAndExists) {
    // The name "Chapter [x]1" comes back after the load as "Chapter 1", so the bracketed part is
    // not kept in the stored name.
    Run("\\gvar,int,n\\cal,n=5\\scp,sys\\n,\"Chapter [x]1\",\"two\",\"three\",\"four\"");
    // The ruby tag "[rb,Aki,a]" before "spoke" shows up in the header excerpt as "Akispoke".
    script_.Records().backLog.Add("[rb,Aki,a]spoke", "", 0, 255, 0, 0, "");
    Run("\\scp,dat\\s,\"slot1.svd\"\\g,\"slot1.svd\"");
    EXPECT_EQ(Int(0), 1);
    EXPECT_FALSE(ScriptErrorFlag());

    // n and the first save name are changed before the load, so reading 5 and "Chapter 1"
    // afterwards shows that the load put them back.
    Run("\\cal,n=9\\scp,sys\\n,\"other\"\\scp,dat\\l,\"slot1.svd\"");
    EXPECT_EQ(Var("n"), 5);
    EXPECT_EQ(script_.Settings().saveNames[0], "Chapter 1");

    // The header: the save time as year … second, and the four names.
    const double before = LocalDateTimeNow();
    // "gd" answers the save time in ResultInt(0) to ResultInt(5) and the four names in
    // ResultStr(0) to ResultStr(3).
    Run("\\scp,dat\\gd,\"slot1.svd\"");
    const TDateParts saved{Int(0), Int(1), Int(2), Int(3), Int(4), Int(5)};
    // EncodeDateTime counts in days, and multiplying by 86400 gives seconds. For example, a gap of
    // 0.00005 days is 4.32 seconds and passes the 5-second limit.
    EXPECT_LE(std::fabs(EncodeDateTime(saved) - before) * 86400.0, 5.0);
    EXPECT_EQ(Str(0), "Chapter 1");
    EXPECT_EQ(Str(3), "four");
    auto header = ReadSaveHeader("slot1.svd", false, TKelScript::CodeKey());
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->Header().excerpt, "Akispoke");

    // After "d" deletes the file, "g" answers 0.
    Run("\\scp,dat\\d,\"slot1.svd\"\\g,\"slot1.svd\"");
    EXPECT_EQ(Int(0), 0);
    Run("\\scp,dat\\?gd,\"slot1.svd\"");
    EXPECT_EQ(Int(0), 0);  // no save, no date
}

TEST_F(SaveObjectsTest, ALoadBringsBackLocksAndRecordsAndStopsTheRunMode) {
    // Sets lock mask 5, the run mode, the file-watch pattern "cg" and read-text switch 1, so that
    // the load below has each of these to bring back.
    Run("\\scp,sys\\lk,5\\p,2\\scp,flog\\a,\"cg\"\\scp,llog\\lk,1");
    script_.Records().backLog.Add("page one", "Aki", 0, 255, 0, 0, "");
    Run("\\scp,dat\\s,\"state.svd\"");
    // Everything is cleared before the load, so each value checked below can only come from the
    // file.
    Run("\\scp,sys\\lk,0\\scp,flog\\i\\scp,llog\\i\\scp,log\\i");
    Run("\\scp,dat\\l,\"state.svd\"");
    EXPECT_EQ(script_.LockMask(), 5u);
    EXPECT_EQ(script_.SkipMode(), kSkipNone);  // saved in auto mode, loaded in none
    EXPECT_EQ(script_.FileWatch().patterns[0], "cg");
    EXPECT_EQ(script_.ReadTextSwitch(), 1);
    EXPECT_EQ(script_.Records().backLog.GetText(0), "page one");
}

TEST_F(SaveObjectsTest, LoadOfAMissingOrDamagedSaveChangesNothing) {
    // The file is saved with n=3 and n is then set to 4, so any load that took effect would show
    // 3.
    Run("\\gvar,int,n\\cal,n=3\\scp,dat\\s,\"good.svd\"\\cal,n=4");
    const std::string good = *SaveFilePath("good.svd");
    std::vector<uint8_t> bytes = test::ReadFile(good);
    std::vector<uint8_t> flipped = bytes;
    // Flips one bit in the middle byte of a good save.
    flipped[flipped.size() / 2] ^= 0x40;
    test::WriteFile(*SaveFilePath("flipped.svd"), flipped);
    test::WriteFile(*SaveFilePath("empty.svd"), std::vector<uint8_t>{});
    test::WriteFile(*SaveFilePath("short.svd"),
                    std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 3));
    // Each failed load leaves n at 4 and does not raise the script error flag.
    for (const char* name : {"missing.svd", "flipped.svd", "empty.svd", "short.svd"}) {
        Run(std::string("\\scp,dat\\l,\"") + name + "\"");
        EXPECT_EQ(Var("n"), 4) << name;
        EXPECT_FALSE(ScriptErrorFlag()) << name;
    }
    // A name leaving the save folder is refused.
    Run("\\scp,dat\\s,\"../outside.svd\"");
    // The shell's "test -e" exits nonzero when the file is absent, so this passes only if nothing
    // was written at that spot in the working folder.
    EXPECT_NE(test::RunCommand("test -e " + dir_.Path() + "/outside.svd").status, 0);
}

TEST_F(SaveObjectsTest, SharedVariablesLiveInTheSystemData) {
    // seen=12 is saved and then set to 1, so the load has to restore 12.
    Run("\\svar,int,seen\\cal,seen=12\\scp,sdat\\s,\"mine.dat\"\\cal,seen=1");
    Run("\\scp,sdat\\l,\"mine.dat\"");
    EXPECT_EQ(Var("seen"), 12);
    // "i" empties the shared table, and "vexs" then reports that seen does not exist.
    Run("\\scp,sdat\\i\\vexs,seen");
    EXPECT_EQ(Int(0), 0);  // the table is empty
    // A damaged file changes nothing.
    test::WriteFile(*SaveFilePath("bad.dat"), test::Bytes("not system data"));
    Run("\\svar,int,kept\\cal,kept=7\\scp,sdat\\l,\"bad.dat\"");
    EXPECT_EQ(Var("kept"), 7);
}

TEST_F(SaveObjectsTest, BackLogObject) {
    Run("\\scp,log\\o,\"Aki\",\"hello\",\"v01.ogg\",200,3\\t,1,2");
    TKelLogData& log = script_.Records().backLog;
    ASSERT_EQ(log.Count(), 1);
    EXPECT_EQ(log.GetName(0), "Aki");
    EXPECT_EQ(log.GetText(0), "hello");
    EXPECT_EQ(log.GetVoice(0), "v01.ogg");
    EXPECT_EQ(log.GetVolume(0), 200);
    EXPECT_EQ(log.GetGain(0), 3);
    // Text is required, so an entry with a name and no text adds nothing.
    Run("\\scp,log\\o,\"x\",\"\"");  // no text, no entry
    EXPECT_EQ(log.Count(), 1);
    Run("\\scp,log\\i");
    EXPECT_EQ(log.Count(), 0);
}

TEST_F(SaveObjectsTest, ReadTextLogObject) {
    // The key is matched without regard to case: it is written as "Main.s@@TOP" and read as
    // "main.s@@top".
    Run("\\scp,llog\\s,\"Main.s@@TOP\",5\\g,\"main.s@@top\"");
    EXPECT_EQ(Int(0), 5);
    Run("\\scp,llog\\s,\"main.s@@top\",2\\g,\"main.s@@top\"");
    EXPECT_EQ(Int(0), 2);  // set as given, even backwards
    // "cc" clears the stored values, and "g" answers -1 for a key that has none.
    Run("\\scp,llog\\cc\\g,\"main.s@@top\"");
    EXPECT_EQ(Int(0), -1);
    Run("\\scp,llog\\lk,1\\?lk");
    EXPECT_EQ(Int(0), 1);
    // "i" also turns the lock switch off.
    Run("\\scp,llog\\i\\?lk");
    EXPECT_EQ(Int(0), 0);
}

TEST_F(SaveObjectsTest, FileLogCountsWatchedLoads) {
    Run("\\scp,flog\\a,\"BG_\"\\a,\"voice\"");
    // Patterns are stored in lower case.
    EXPECT_EQ(script_.FileWatch().patterns[0], "bg_");
    auto count = [&](const char* file) {
        Run(std::string("\\scp,flog\\g,\"") + file + "\"");
        return Int(0);
    };
    // Loads that differ only in case are counted under one name, so bg_room.png reaches 2.
    script_.CountFileLoad("bg_Room.png");
    script_.CountFileLoad("BG_room.png");
    script_.CountFileLoad("system\\bg_menu.png");  // never counted
    script_.CountFileLoad("se_door.ogg");          // not watched
    EXPECT_EQ(count("bg_room.png"), 2);
    EXPECT_EQ(script_.Records().fileLog.Get("system\\bg_menu.png"), -1);
    EXPECT_EQ(count("se_door.ogg"), -1);

    // While the lock is on, a load is not counted and the count stays at 2.
    Run("\\scp,flog\\lk,1\\?lk");
    EXPECT_EQ(Int(0), 1);
    script_.CountFileLoad("bg_room.png");
    EXPECT_EQ(count("bg_room.png"), 2);
    // The count is set to 16777215 (0xFFFFFF), and the next load leaves it unchanged.
    Run("\\scp,flog\\lk,0\\s,\"bg_room.png\",16777215");
    script_.CountFileLoad("bg_room.png");
    EXPECT_EQ(count("bg_room.png"), 0xFFFFFF);  // the count stops there

    // "d" empties exactly matching slots; "i" empties all; with all 64 in use a pattern is
    // ignored.
    Run("\\scp,flog\\d,\"voice\"");
    // "voice" was in slot 1.
    EXPECT_EQ(script_.FileWatch().patterns[1], "");
    Run("\\scp,flog\\i");
    // Sixty-five patterns are added: p0 to p63 fill the 64 slots and p64 is dropped.
    for (int i = 0; i < 65; ++i) Run("\\scp,flog\\a,\"p" + std::to_string(i) + "\"");
    EXPECT_EQ(script_.FileWatch().patterns[63], "p63");
    for (const std::string& p : script_.FileWatch().patterns) EXPECT_NE(p, "p64");
    Run("\\scp,flog\\cc\\g,\"bg_room.png\"");
    EXPECT_EQ(Int(0), -1);
}

}  // namespace
}  // namespace suzuri
