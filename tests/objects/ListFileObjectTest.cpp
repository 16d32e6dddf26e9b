// The "list" and "file" objects driven by script lines: every list command and query with its
// errors, lines read from game files through the path table, lists written only into the save
// folder (and atomically), swaps, and both kinds kept by a save and a load of the game state.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "ObjectScriptTest.h"
#include "TestUtil.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/HostPath.h"
#include "base/TextConv.h"
#include "base/TextLines.h"
#include "objects/ListObject.h"
#include "script/KelScript.h"
#include "storage/SaveFolder.h"

namespace suzuri {
namespace {

// Fixture with two global lists, names and other, a file object text, and a string crlf, so
// scripts can put CR LF into split text.
class ListFileObjectTest : public test::ObjectScriptTest {
  protected:
    void SetUp() override {
        std::string where;
        // The save root is chosen before the script starts, and TearDown resets it.
        ASSERT_TRUE(ChooseSaveRoot(where));
        StartScript();
        Run("\\gvar,list,names,other\\gvar,file,text\\gvar,str,crlf");
        ASSERT_TRUE(script_.Calculation().SetStr("crlf", 0, "\r\n"));
    }
    void TearDown() override {
        // The write fault is cleared here too, so a test that fails midway leaves no fault for the
        // next one.
        SetHostWriteFault(THostWriteStep::kNone);
        ResetSaveRoot();
        ObjectScriptTest::TearDown();
    }
    // The variable holds the object's name text, which is looked up among the objects before
    // ListLinesOf gives its lines.
    TTextLines& Lines(const char* variable) {
        const std::string name = script_.Calculation().Evaluate(variable, 0).text;
        TKelObjectDataCustom* object = script_.Objects().Find(name);
        EXPECT_NE(object, nullptr) << variable;
        return *ListLinesOf(*object);
    }
    std::string Joined(const char* variable) { return Lines(variable).Joined("|"); }
    // Runs lines expected to fail with this error (UTF-8); the script error is cleared after.
    void Fails(const std::string& lines, const char8_t* error) {
        // Cleared first so Logged sees only this line's error.
        ClearErrorLog();
        EXPECT_FALSE(script_.ExecuteText(lines)) << lines;
        // Logged takes char text, so the UTF-8 literal is cast.
        EXPECT_TRUE(Logged(reinterpret_cast<const char*>(error)))
            << lines << " logged "
            << (ErrorLogLines().empty() ? "nothing" : Cp932ToUtf8(ErrorLogLines()[0]));
        ClearScriptErrorFlag();
    }
};

// Each case starts from \i and the same three lines, so the cases are independent.
TEST_F(ListFileObjectTest, CommandsChangeTheLines) {
    struct Case {
        const char* commands;  // after "\scp,names\i\a,"b"\a,"A"\a,"c""
        const char* lines;     // joined with "|"
    };
    // Worked values: \c,5 pads to five lines with empty ones; \dd,1 removes A, while \dd,7 and
    // \dd,-1 leave the lines alone; \v matches "KEY" to the line "key" but keeps its first
    // spelling; with a last flag of 1, \ad trims around pieces, and with 0 it keeps the spaces.
    const Case cases[] = {
        {"", "b|A|c"},
        {"\\aa,0,\"first\"\\aa,4,\"last\"", "first|b|A|c|last"},
        {"\\c,5", "b|A|c||"},
        {"\\c,0", ""},
        {"\\c,-1", ""},
        {"\\d", "b|A"},
        {"\\d\\d\\d\\d", ""},
        {"\\dd,1\\dd,7\\dd,-1", "b|c"},
        {"\\s,2,\"C\"", "b|A|C"},
        {"\\sw,0,2", "c|A|b"},
        // Sorting ignores case and keeps equal lines in order.
        {"\\a,\"a\"\\sort", "A|a|b|c"},
        {"\\v,\"key\",\"1\"\\v,\"KEY\",\"2\"\\v,\"k\",\"\"", "b|A|c|key=2|k="},
        // Split: at the separator outside quotes and brackets, and at CR LF.
        {"\\ad,\",\",\"x, y,[p,q],f(1,2)\",1", "b|A|c|x|y|[p,q]|f(1,2)"},
        {"\\i\\ad,\",\",\" x , y \",0", " x | y "},
        {"\\i\\ad,\";\",\"x;y//z;w\",0,1", "x|y"},
        {"\\i\\ad,\";\",\"x;y//z;w\",0,0", "x|y//z|w"},
        {"\\i\\ad,\"、\",\"一、二\"+crlf+\"三\"", "一|二|三"},
        {"\\i\\ad,\"::\",\"a::b:c\"", "a|b:c"},
        {"\\asn,other", ""},
        {"\\asn,names", "b|A|c"},
    };
    for (const Case& c : cases) {
        // SysText turns the UTF-8 case text into the system code page, and the joined result is
        // turned back for the comparison.
        Run(std::string("\\scp,names\\i\\a,\"b\"\\a,\"A\"\\a,\"c\"") + SysText(c.commands));
        EXPECT_EQ(Cp932ToUtf8(Joined("names")), c.lines) << c.commands;
    }
    // Command words in any case.
    Run("\\scp,names\\I\\A,\"x\"\\AA,0,\"y\"\\SORT");
    EXPECT_EQ(Joined("names"), "x|y");
}

TEST_F(ListFileObjectTest, QueriesAnswerFromTheLines) {
    // Seven lines with indices 0..6: two empty ones, a padded number and one line without '='.
    Run("\\scp,names\\a,\"\"\\a,\"Apple=12\"\\a,\"\"\\a,\" -7 "
        "\"\\a,\"pear=x\"\\a,\"noname\"\\a,\"hex=$10\"");
    struct Case {
        const char* query;
        int32_t integer;
        const char* text;
    };
    const Case cases[] = {
        {"\\?c", 7, ""},
        {"\\?s,1", 0, "Apple=12"},
        {"\\?s,3", -7, " -7 "},
        {"\\?n,1", 0, "Apple"},
        {"\\?n,5", 0, ""},
        {"\\?v,\"apple\"", 12, "12"},
        {"\\?v,\"pear\"", 0, "x"},
        {"\\?v,\"plum\"", 0, ""},
        {"\\?v,\"hex\"", 0, "$10"},  // decimal only
        {"\\idx,\"NONAME\"", 5, ""},
        {"\\idx,\"plum\"", -1, ""},
        {"\\idxn,\"PEAR\"", 4, ""},
        {"\\idxn,\"pea\"", -1, ""},
        // The separator goes before a line only once the text is not empty.
        {"\\txt,\",\"", 0, "Apple=12,, -7 ,pear=x,noname,hex=$10"},
    };
    for (const Case& c : cases) {
        Run(std::string("\\scp,names") + c.query);
        EXPECT_EQ(Int(0), c.integer) << c.query;
        EXPECT_EQ(Str(0), c.text) << c.query;
    }
}

TEST_F(ListFileObjectTest, ErrorsNameTheCommandAndChangeNothing) {
    // "two" goes into Str(0) here, so the failures below can be checked for leaving it.
    Run("\\scp,names\\a,\"one\"\\a,\"two\"\\a,\"three\"\\?s,1");
    // Line 5 of a three-line list: logged, and the results stay as they were.
    Fails("\\scp,names\\?s,5", u8"\\?s:範囲外の行にアクセスしました：5");
    EXPECT_EQ(Str(0), "two");
    Fails("\\scp,names\\?n,-1", u8"\\?n:範囲外の行にアクセスしました：-1");
    Fails("\\scp,names\\s,3,\"x\"", u8"\\s:範囲外の行にアクセスしました：3");
    Fails("\\scp,names\\aa,4,\"x\"", u8"\\aa:範囲外の行にアクセスしました：4");
    Fails("\\scp,names\\sw,0,9", u8"\\sw:範囲外の行にアクセスしました：9");
    Fails("\\scp,names\\asn,\"nothing\"", u8"\\asn:オブジェクトが存在しません：nothing");
    Fails("\\scp,names\\asn,text", u8"\\asn:異なるオブジェクトはAssignできません：0_text,0");
    Fails("\\scp,names\\l,\"missing.txt\"", u8"\\l:ファイルの読み込みに失敗：missing.txt");
    // A count over the list's limit logs the message before the command name.
    Fails("\\scp,names\\c,2000000", u8"これ以上追加できません。:\\c");
    // None of the failed commands changed the lines.
    EXPECT_EQ(Joined("names"), "one|two|three");
}

TEST_F(ListFileObjectTest, ListsAndFilesReadGameFilesThroughThePathTable) {
    std::filesystem::create_directories(dir_ / "txt");
    test::WriteFile(dir_ / "txt/words.txt", "first\r\nsecond\nthird\rname=Aki\r\ncount=$10\r\n");
    // The path table entry "txt" lets "words.txt" be found in txt/; CR LF, LF and CR all end
    // lines, and \l replaces "old".
    Run("\\scp,path\\a,\"txt\"\\scp,names\\a,\"old\"\\l,\"words.txt\"\\?c");
    EXPECT_EQ(Int(0), 5) << "a final line break adds no line";
    EXPECT_EQ(Joined("names"), "first|second|third|name=Aki|count=$10");

    Run("\\scp,text\\l,\"words.txt\"\\c");
    EXPECT_EQ(Int(0), 5);
    Run("\\scp,text\\g,1");
    EXPECT_EQ(Str(0), "second");
    Run("\\scp,text\\?gl,\"NAME\"");
    EXPECT_EQ(Str(0), "Aki");
    // Unlike the list's \?s, an out-of-range \g on a file gives empty text and 0 with no error.
    Run("\\scp,text\\g,9");
    EXPECT_EQ(Str(0), "");
    EXPECT_EQ(Int(0), 0);
    Run("\\scp,text\\?l");
    EXPECT_EQ(Str(0), "words.txt");
    // A failed load keeps what the object held.
    Fails("\\scp,text\\l,\"gone.txt\"", u8"\\l:ファイルの読み込みに失敗：gone.txt");
    Run("\\scp,text\\?l");
    EXPECT_EQ(Str(0), "words.txt");
    Run("\\scp,text\\i\\c");
    EXPECT_EQ(Int(0), 0);
    Run("\\scp,text\\?l");
    EXPECT_EQ(Str(0), "");
}

TEST_F(ListFileObjectTest, ListsAreWrittenOnlyIntoTheSaveFolderAndAtomically) {
    // "二" goes through SysText so the written bytes are in the system code page, with CR LF after
    // each line.
    Run(SysText(u8"\\scp,names\\a,\"one\"\\a,\"二\""));
    const std::string expected = "one\r\n" + SysText(u8"二") + "\r\n";
    // A leading "SaveData\" part is accepted and lands in the save folder as well.
    Run("\\scp,names\\stf,\"notes.txt\"\\stf,\"SaveData\\words.txt\"");
    EXPECT_EQ(test::ReadFile(*SaveFilePath("notes.txt")), test::Bytes(expected));
    EXPECT_EQ(test::ReadFile(*SaveFilePath("words.txt")), test::Bytes(expected));

    // Anywhere else is refused with a line in the error log; the script goes on.
    for (const char* name : {"..\\out.txt", "SaveData\\..\\out.txt", "sub\\out.txt", "/tmp/out.txt",
                             "C:out.txt", ""}) {
        ClearErrorLog();
        Run(std::string("\\scp,names\\stf,\"") + name + "\"");
        EXPECT_FALSE(ScriptErrorFlag()) << name;
        EXPECT_TRUE(
            Logged(reinterpret_cast<const char*>(u8"\\stf:セーブフォルダの外には書き込めません：") +
                   std::string(name)))
            << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.txt"));

    // A write that fails leaves the previous file whole.
    SetHostWriteFault(THostWriteStep::kShortWrite, ENOSPC);
    ClearErrorLog();
    Run("\\scp,names\\a,\"three\"\\stf,\"notes.txt\"");
    // Cleared right away so later writes in the test run normally.
    SetHostWriteFault(THostWriteStep::kNone);
    EXPECT_TRUE(
        Logged(reinterpret_cast<const char*>(u8"\\stf:ファイルの書き込みに失敗：notes.txt")));
    EXPECT_EQ(test::ReadFile(*SaveFilePath("notes.txt")), test::Bytes(expected));
}

TEST_F(ListFileObjectTest, SwapsAndASaveAndALoadKeepTheLines) {
    // f.txt has no final line break, yet "y=2" still loads as a line.
    test::WriteFile(dir_ / "f.txt", "x=1\r\ny=2");
    Run("\\scp,names\\a,\"one\"\\a,\"two\"\\a,\"three\"\\scp,other\\a,\"solo\"\\scp,text\\l,\"f."
        "txt\"");
    Run("\\swap,names,other");
    EXPECT_EQ(Joined("names"), "solo");
    EXPECT_EQ(Joined("other"), "one|two|three");
    EXPECT_EQ(script_.Objects().Find("0_other,0")->GetStateText(), "Lines(3)");

    TMemoryStream saved;
    // After the save all three objects are emptied, so only the load can bring the lines back.
    script_.SaveGameState(saved);
    Run("\\scp,names\\i\\scp,other\\i\\scp,text\\i");
    saved.Seek(0);
    ASSERT_TRUE(script_.LoadGameState(saved));
    EXPECT_EQ(Joined("names"), "solo");
    EXPECT_EQ(Joined("other"), "one|two|three");
    Run("\\scp,text\\gl,\"y\"");
    EXPECT_EQ(Int(0), 2);
    EXPECT_EQ(script_.Objects().Find("0_text,0")->GetStateText(), "file(f.txt)");
}

// Works on TTextLines directly: a stream cut short or holding a negative count throws EReadError
// and leaves the lines as they were.
TEST(TextLinesTest, DamagedSaveFormsAreRefusedAndChangeNothing) {
    TTextLines lines;
    ASSERT_TRUE(lines.Append("kept"));
    TMemoryStream good;
    TTextLines two;
    two.Append("a");
    two.Append(std::string(70000, 'x'));  // cut to what a saved line can hold
    EXPECT_EQ(two[1].size(), TTextLines::kMaxLineBytes);
    two.SaveToStream(good);
    // Cuts at 3 bytes, at 7 bytes and one byte short of the end.
    for (size_t cut : {size_t{3}, size_t{7}, good.Size() - 1}) {
        TMemoryStream damaged(std::vector<uint8_t>(good.Data(), good.Data() + cut));
        EXPECT_THROW(lines.LoadFromStream(damaged), EReadError) << cut;
        EXPECT_EQ(lines.Joined("|"), "kept");
    }
    TMemoryStream negative;
    // A count of -1 alone is refused.
    negative.WriteI32(-1);
    negative.Seek(0);
    EXPECT_THROW(lines.LoadFromStream(negative), EReadError);
    good.Seek(0);
    lines.LoadFromStream(good);
    EXPECT_EQ(lines.Count(), 2u);
}

}  // namespace
}  // namespace suzuri
