// The "rep" and "path" objects driven by script lines: the reader's replacement table and line
// prefixes acting on the lines of a running script, their limits and errors; the path table's
// look-up order, duplicates and removal; both kept by a save and a load of the game state.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ObjectScriptTest.h"
#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "script/KelPathLib.h"
#include "script/KelReaderLib.h"
#include "script/KelScript.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"

namespace suzuri {
namespace {

class ReplacePathObjectTest : public test::ObjectScriptTest {
  protected:
    void SetUp() override { StartScript(); }
    void TearDown() override {
        CloseGamePacks();
        ObjectScriptTest::TearDown();
    }

    // Packs the script (UTF-8, stored as CP932) as main.s and runs it from @@top for a frame.
    void RunFile(const std::string& utf8) {
        std::filesystem::create_directories(dir_ / "GameData");
        TPackWriter pack(dir_ / "GameData/data0.pack");
        pack.Add("main.s", test::Bytes(SysText(utf8)), {});
        pack.Finish();
        ASSERT_TRUE(OpenGamePacks("GameData\\"));
        Run("\\go,@@top,\"main.s\"");
        script_.Step(16, true);
    }
    std::string Var(const std::string& name) {
        return script_.Calculation().Evaluate(name, 0).text;
    }
    void WriteGameFile(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir_ / path).parent_path());
        test::WriteFile(dir_ / path, text);
    }
    // What a list loads from the name: the file's first line, or "" when it cannot be found.
    std::string Found(const std::string& name) {
        ClearScriptErrorFlag();
        if (!script_.ExecuteText("\\scp,probe\\l,\"" + name + "\"\\?s,0")) return "";
        return Str(0);
    }
};

TEST_F(ReplacePathObjectTest, TheTableAndThePrefixesRewriteTheLinesAsTheyAreReached) {
    RunFile(
        "@@top\n"
        "\\gvar,str,name,said,raw,kept\n"
        "\\gvar,int,blank\n"
        "\\scp,rep\n"
        "\\a,{%hero%},\"あおい\",0\n"
        "\\a,\"%place%\",{丘},1-1\n"
        "\\et,\"\\cal,said=\"\n"
        "\\nt,\"\\cal,blank=blank+1\"\n"
        "\\cal,name=\"%HERO%\"\n"
        "\"%hero%は%place%へ\"\n"
        "\n"
        "\\scp,rep\n"
        "\\lk,1\n"
        "\\cal,raw=\"%hero%\"\n"
        // Entered while replacement is off, so the search text reaches "d" as written.
        "\\lk,0\\d,{%HERO%}\n"
        "\\cal,kept=\"%hero%%place%\"\n"
        "\\wait,100000\n");
    EXPECT_FALSE(ScriptErrorFlag()) << (ErrorLogLines().empty() ? "" : ErrorLogLines()[0]);
    EXPECT_EQ(Var("name"), SysText(u8"あおい")) << "kind 0 ignores case";
    EXPECT_EQ(Var("said"), SysText(u8"あおいは丘へ")) << "a text line gets the text-line prefix";
    EXPECT_EQ(Var("blank"), "1") << "an empty line becomes the empty-line prefix";
    EXPECT_EQ(Var("raw"), "%hero%") << "replacement off";
    EXPECT_EQ(Var("kept"), SysText(u8"%hero%丘")) << "the deleted entry no longer acts";
    // "i" empties the table and both prefixes and turns replacement on again.
    Run("\\scp,rep\\lk,1\\?lk");
    EXPECT_EQ(Int(0), 1);
    Run("\\scp,rep\\i\\?lk");
    EXPECT_EQ(Int(0), 0);
    EXPECT_TRUE(script_.Reader().ReplaceTable().empty());
    EXPECT_EQ(script_.Reader().TextLinePrefix(), "");
    EXPECT_EQ(script_.Reader().EmptyLinePrefix(), "");
}

TEST_F(ReplacePathObjectTest, PrefixesAreCutOnACharacterBoundaryAndAFullTableRefusesNewTexts) {
    // 126 bytes and a two-byte character: the character would end at byte 128, so it goes.
    const std::string longText = std::string(126, 'a') + SysText(u8"あい");
    Run("\\scp,rep\\et,\"" + longText + "\"\\nt,\"" + longText + "\"");
    EXPECT_EQ(script_.Reader().TextLinePrefix(), std::string(126, 'a'));
    EXPECT_EQ(script_.Reader().EmptyLinePrefix(), std::string(126, 'a'));

    TKelReader& reader = script_.Reader();
    for (size_t i = 0; i < TKelReader::kMaxReplaceEntries; ++i) {
        ASSERT_TRUE(reader.AddReplace("k" + std::to_string(i), "v", 0));
    }
    Run("\\scp,rep\\a,\"K7\",\"changed\"");  // an entry already there may still change
    EXPECT_FALSE(script_.ExecuteText("\\scp,rep\\A,\"new\",\"x\""));
    EXPECT_TRUE(Logged(reinterpret_cast<const char*>(u8"これ以上追加できません。:\\A")));
    EXPECT_EQ(reader.ReplaceTable().size(), TKelReader::kMaxReplaceEntries);

    ClearScriptErrorFlag();
    Run("\\scp,rep\\i");
    EXPECT_FALSE(script_.ExecuteText("\\scp,rep\\a,\"x\",\"y\",5"));
    EXPECT_TRUE(Logged(reinterpret_cast<const char*>(u8"\\a:置換の種類が正しくありません：5")));
    EXPECT_TRUE(reader.ReplaceTable().empty());
}

TEST_F(ReplacePathObjectTest, PathLookUpOrderDuplicatesAndRemoval) {
    WriteGameFile("top.txt", "top");
    WriteGameFile("a/top.txt", "a top");
    WriteGameFile("a/x.txt", "from a");
    WriteGameFile("b/x.txt", "from b");
    WriteGameFile("b/only.txt", "b only");
    Run("\\gvar,list,probe");

    struct Step {
        const char* commands;               // to the path object
        std::vector<std::string> prefixes;  // the table afterwards
        const char* x;                      // what x.txt resolves to
        const char* only;                   // and only.txt
    };
    const Step steps[] = {
        // An empty table finds names as written, or nothing.
        {"", {}, "", ""},
        {"\\a,\"a\"\\a,\"b\\\"", {"a\\", "b\\"}, "from a", "b only"},
        // a and A\ are one prefix.
        {"\\a,\"A\\\"\\a,\"b\"", {"a\\", "b\\"}, "from a", "b only"},
        // Removal compares the text as written: "a" is not "a\".
        {"\\d,\"a\"", {"a\\", "b\\"}, "from a", "b only"},
        {"\\d,\"A\\\"", {"b\\"}, "from b", "b only"},
        {"\\i", {}, "", ""},
    };
    for (const Step& s : steps) {
        Run(std::string("\\scp,path") + s.commands);
        EXPECT_EQ(script_.Path().Items(), s.prefixes) << s.commands;
        EXPECT_EQ(Found("x.txt"), s.x) << s.commands;
        EXPECT_EQ(Found("only.txt"), s.only) << s.commands;
    }
    // A name that exists as written wins over every prefix.
    Run("\\scp,path\\a,\"a\"");
    EXPECT_EQ(Found("top.txt"), "top");

    Run("\\scp,path\\lk,1\\?lk");
    EXPECT_EQ(Int(0), 1);
    Run("\\scp,path\\lk,2\\?lk");
    EXPECT_EQ(Int(0), 0) << "on only for 1";
    Run("\\scp,path\\lk,1\\i\\?lk");
    EXPECT_EQ(Int(0), 0) << "clearing clears the lock switch";
}

TEST_F(ReplacePathObjectTest, TheReplacementStateAndThePathTableSurviveASaveAndALoad) {
    Run("\\scp,rep\\a,\"x\",\"y\",0\\a,{s/a/b/},\"\",2\\et,\"\\mes,\"\\nt,\"\\clk\"\\lk,1");
    Run("\\scp,path\\a,\"bg\"\\a,\"chara\\\"\\lk,1");
    TMemoryStream saved;
    script_.SaveGameState(saved);

    script_.Reset();
    ASSERT_TRUE(script_.Reader().ReplaceTable().empty());
    ASSERT_EQ(script_.Path().Count(), 0u);
    saved.Seek(0);
    ASSERT_TRUE(script_.LoadGameState(saved));

    const TKelReader& r = script_.Reader();
    ASSERT_EQ(r.ReplaceTable().size(), 2u);
    EXPECT_EQ(r.ReplaceTable()[0].search, "s/a/b/");  // longer search texts first
    EXPECT_EQ(r.ReplaceTable()[0].kind, 2);
    EXPECT_EQ(r.ReplaceTable()[1].replace, "y");
    EXPECT_EQ(r.TextLinePrefix(), "\\mes,");
    EXPECT_EQ(r.EmptyLinePrefix(), "\\clk");
    EXPECT_FALSE(r.ReplaceOn());
    EXPECT_EQ(script_.Path().Items(), (std::vector<std::string>{"bg\\", "chara\\"}));
    Run("\\scp,path\\?lk");
    EXPECT_EQ(Int(0), 1);
}

}  // namespace
}  // namespace suzuri
