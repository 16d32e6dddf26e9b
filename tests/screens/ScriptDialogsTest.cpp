// The "dlg" and "dlgs" objects with their real forms, answered through the headless dialogs: the
// name entry's length and character checks and what OK and cancel leave behind, each standard
// dialog's results, the file dialogs kept inside the game folder, the list editor writing back,
// and the text-dialog record through a save.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/TextConv.h"
#include "base/TextLines.h"
#include "config/SystemData.h"
#include "objects/ListObject.h"
#include "objects/ObjectScriptTest.h"
#include "platform/Form.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessPlatform.h"
#include "screens/ScriptDialogForms.h"
#include "script/GameRecords.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

// Names go through CP932 before the check, so the limit counts bytes: eight full-width characters
// are 16 bytes and pass a limit of 16, nine are 18 and fail. A limit of -1 checks characters only,
// and a limit of 0 still lets the empty name through.
TEST(NameEntryRefusalTest, LengthThenRefusedCharacters) {
    const std::string tooLong = "最大16文字(2バイト文字は8文字)までです。";
    const std::string refused = "使用禁止文字が含まれています。";
    const struct {
        const char* name;  // UTF-8
        int32_t max;
        std::string refusal;
    } cases[] = {
        {"あいうえおかきく", 16, ""},         // 16 bytes
        {"あいうえおかきくけ", 16, tooLong},  // 18 bytes
        {"a,b", 16, refused},                 //
        {"a，b", 16, ""},                     // the full-width comma
        {"ソ表", -1, ""},                     // trail bytes 0x5C are no backslash
        {"a\\b", -1, refused},                //
        {"\"", -1, refused},                  //
        {"{x}", -1, refused},                 //
        {"tab\there", -1, refused},           // control characters
        {"ok name 123", -1, ""},              //
        {"0123456789abcdefg,", 16, tooLong},  // the length is checked first
        {"", 0, ""},                          //
        {"x", 0, "最大0文字(2バイト文字は0文字)までです。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // NameEntryRefusal works on CP932 bytes, so the UTF-8 case is converted in and its message
        // converted back before the comparison; an empty result means the name is taken.
        EXPECT_EQ(Cp932ToUtf8(NameEntryRefusal(Utf8ToCp932(c.name), c.max)), c.refusal);
    }
    // With no limit there is no label at all; with 17 the two-byte count is 17 / 2 = 8, rounded
    // down.
    EXPECT_EQ(NameEntryLengthLabel(-1), "");
    EXPECT_EQ(Cp932ToUtf8(NameEntryLengthLabel(17)), "最大17文字(２バイト文字は8文字)までです。");
}

// Folder and name are joined with backslashes and "." steps are dropped, so "sub" +
// "deeper/./c.txt" gives "sub\deeper\c.txt". Any "..", a leading slash or backslash, or a drive
// gives no value, even where the ".." would stay inside.
TEST(JoinDialogPathTest, StaysRelativeWithoutParentSteps) {
    const struct {
        const char* folder;
        const char* name;
        const char* joined;  // null: refused
    } cases[] = {
        {"", "a.txt", "a.txt"},
        {"sub", "b.txt", "sub\\b.txt"},
        {"sub", "deeper/./c.txt", "sub\\deeper\\c.txt"},
        {"", ".", ""},
        {"sub", "..\\x.txt", nullptr},
        {"", "a/../../x", nullptr},
        {"", "/etc/passwd", nullptr},
        {"", "\\root", nullptr},
        {"", "c:\\x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " + " + c.name);
        // The result is tested as present or absent before it is read, so a refusal is an empty
        // result and not an empty string.
        const auto joined = JoinDialogPath(c.folder, c.name);
        if (c.joined) {
            ASSERT_TRUE(joined);
            EXPECT_EQ(*joined, c.joined);
        } else {
            EXPECT_FALSE(joined);
        }
    }
}

// Each test answers dialogs through a headless platform built by Answer, and the dlg and dlgs
// objects run against it in the script from ObjectScriptTest.
class ScriptDialogsTest : public test::ObjectScriptTest {
  protected:
    // Answer must come before StartScript: the dialog commands exist only when the script starts
    // with dialogs in the services, as the last test shows by starting without them.
    void SetUp() override {
        Answer({});
        StartScript();
    }
    void TearDown() override {
        // Both pointers lead into this fixture's own platform_ and forms_, so they are cleared
        // before the base teardown runs.
        services_.scriptDialogs = nullptr;
        services_.platform = nullptr;
        ObjectScriptTest::TearDown();
    }
    // A fresh headless platform answering with these lines (UTF-8), and the dialogs over it.
    void Answer(const std::vector<std::string>& answers) {
        const std::string file = dir_ / "answers.txt";
        std::string text;
        for (const std::string& a : answers) text += a + "\n";
        test::WriteFile(file, text);
        // The echo is emptied here so each case's Echo() holds only the dialogs of that case.
        echo_.str("");
        PlatformOptions options;
        options.headless = true;
        options.dialogEcho = &echo_;
        options.answersFile = file;
        platform_ = CreatePlatform(options);
        // TScriptDialogs keeps the platform's dialogs, so it is rebuilt every time the platform is
        // replaced.
        forms_ = std::make_unique<TScriptDialogs>(&platform_->GetDialogs());
        services_.platform = platform_.get();
        services_.scriptDialogs = forms_.get();
    }
    // Scripts are written here in UTF-8, but the script reads CP932 text, so they are converted
    // first.
    void RunUtf8(const std::string& lines) { Run(Utf8ToCp932(lines)); }
    std::string Echo() const { return echo_.str(); }
    TTextDialogRecord& Record() { return script_.Records().textDialog; }

    std::ostringstream echo_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<TScriptDialogs> forms_;
};

// A refused name shows its notice, the next "ok" closes the notice and the entry opens again for
// the following answer. The object keeps the last typed text even when the window is cancelled or
// closed, and with no answers at all the window is cancelled and keeps the preset.
TEST_F(ScriptDialogsTest, NameEntryAnswersAndWhatTheObjectKeeps) {
    const struct {
        int32_t max;
        std::vector<std::string> answers;
        int ok;
        const char* result;  // ResultStr(0)
        const char* kept;    // the object's text afterwards
        const char* notice;  // shown on the way, or ""
    } cases[] = {
        {16, {"name=あいうえおかきく", "ok"}, 1, "あいうえおかきく", "あいうえおかきく", ""},
        {16,
         {"name=あいうえおかきくけ", "ok", "ok", "cancel"},
         0,
         "",
         "あいうえおかきくけ",
         "最大16文字(2バイト文字は8文字)までです。"},
        {-1,
         {"name=a,b", "ok", "ok", "name=a，b", "ok"},
         1,
         "a，b",
         "a，b",
         "使用禁止文字が含まれています。"},
        {-1, {"name=取り消し", "cancel"}, 0, "", "取り消し", ""},
        {-1, {"name=閉じた", "close"}, 0, "", "閉じた", ""},
        {-1, {}, 0, "", "前の名前", ""},  // unanswered: cancelled with the preset text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers.empty() ? "(none)" : c.answers[0]);
        Answer(c.answers);
        // \i puts the record back to its defaults (a max length of -1, as a later test shows),
        // then \p sets the preset text and \l the limit.
        RunUtf8("\\scp,dlg\\i\\p,\"前の名前\"\\l," + std::to_string(c.max));
        RunUtf8("\\e");
        EXPECT_EQ(Int(0), c.ok) << Echo();
        EXPECT_EQ(Cp932ToUtf8(Str(0)), c.result);
        EXPECT_EQ(Cp932ToUtf8(Record().text), c.kept);
        EXPECT_NE(Echo().find(c.notice), std::string::npos) << Echo();
        // The window opened with the defaults' caption and prompt and the preset text.
        EXPECT_NE(Echo().find("[form] nameentry テキスト入力ダイアログ"), std::string::npos);
        EXPECT_NE(Echo().find("name (text) = 前の名前"), std::string::npos) << Echo();
        // An entry that opened holds the script for two frames.
        EXPECT_EQ(script_.HoldFrames(), 2);
    }
}

TEST_F(ScriptDialogsTest, NameEntryHoldsNoFramesInSkipMode) {
    Answer({"ok"});
    // In skip mode the entry still answers OK but holds no frames.
    script_.SetSkipMode(kSkipAll);
    Run("\\scp,dlg\\e");
    EXPECT_EQ(Int(0), 1);
    EXPECT_EQ(script_.HoldFrames(), 0);
}

// Caption, prompt, preset and limit are saved with the game state: \i after the save resets the
// limit to -1, and the load brings back all four.
TEST_F(ScriptDialogsTest, TheTextDialogRecordGoesThroughASave) {
    RunUtf8("\\scp,dlg\\t,\"名前\"\\c,\"主人公の名前は？\"\\p,\"太郎\"\\l,12");
    TMemoryStream saved;
    script_.SaveGameState(saved);
    Run("\\scp,dlg\\i");
    EXPECT_EQ(Record().maxLength, -1);
    saved.Seek(0);
    ASSERT_TRUE(script_.LoadGameState(saved));
    EXPECT_EQ(Cp932ToUtf8(Record().caption), "名前");
    EXPECT_EQ(Cp932ToUtf8(Record().prompt), "主人公の名前は？");
    EXPECT_EQ(Cp932ToUtf8(Record().text), "太郎");
    EXPECT_EQ(Record().maxLength, 12);

    // A name longer than a variable (and a save) can hold is cut there, on a character boundary.
    Answer({"name=" + std::string(0xFFFE, 'a') + "あ", "ok"});
    Run("\\scp,dlg\\i\\e");
    EXPECT_EQ(Int(0), 1);
    EXPECT_EQ(Str(0), std::string(0xFFFE, 'a'));
    TMemoryStream big;
    script_.SaveGameState(big);
    big.Seek(0);
    ASSERT_TRUE(script_.LoadGameState(big));
    EXPECT_EQ(Record().text, std::string(0xFFFE, 'a'));
}

// The \c colour result goes into Str(0) as text and, as the later check shows, into Int(1) as a
// number. A cancelled picker leaves the colour it was given. A message box whose second button
// label is empty has one button, so Int(0) is 1 whatever the answer is.
TEST_F(ScriptDialogsTest, StandardDialogResults) {
    const struct {
        const char* line;
        std::vector<std::string> answers;
        int int0;
        const char* str0;  // null: not checked
    } cases[] = {
        // Colours are 0x00BBGGRR; the picker's answers are $RRGGBB.
        {"\\c,$0000ff", {"colour=$112233", "ok"}, 1, "$332211"},
        {"\\c,$0000ff", {"colour=$112233", "cancel"}, 0, "$0000ff"},
        {"\\d,\"本文\",\"題\",\"はい\",\"いいえ\"", {"no"}, 0, nullptr},
        {"\\d,\"本文\",\"題\",\"はい\",\"いいえ\"", {"yes"}, 1, nullptr},
        {"\\d,\"本文\",\"\",\"了解\",\"\"", {"no"}, 1, nullptr},  // one button: always 1
        {"\\t,\"初め\",\"題\",\"\",\"\",\"\"", {"text=変えた", "ok"}, 1, "変えた"},
        {"\\t,\"初め\",\"題\",\"\",\"\",\"\"", {"close"}, 1, "初め"},
        {"\\t,\"初め\",\"題\",\"\",\"はい\",\"いいえ\"", {"text=x", "cancel"}, 0, "x"},
        {"\\t,\"初め\",\"題\",\"\",\"はい\",\"いいえ\"", {"yes"}, 0, "初め"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Answer(c.answers);
        RunUtf8(std::string("\\scp,dlgs") + c.line);
        EXPECT_EQ(Int(0), c.int0) << Echo();
        if (c.str0) {
            EXPECT_EQ(Cp932ToUtf8(Str(0)), c.str0);
        }
    }
    Answer({"colour=$112233", "ok"});
    Run("\\scp,dlgs\\c,$0000ff");
    // $112233 read as RRGGBB and stored as 0x00BBGGRR is 0x332211.
    EXPECT_EQ(Int(1), 0x332211);
    // The message box's words and the application's title for an empty one.
    Answer({});
    RunUtf8("\\scp,dlgs\\d,\"本文\",\"\",\"はい\",\"いいえ\"");
    EXPECT_NE(Echo().find("[buttons] *[はい] [いいえ]"), std::string::npos) << Echo();
}

// Style 4 on font 3 plus bold gives 5, and the cancelled case leaves that 5 after outline and
// shadow had been changed. Index 9 ends on font 0, whose style 0 becomes 2 with the shadow. So
// bold adds 1, shadow adds 2, and a cancel puts the style back.
TEST_F(ScriptDialogsTest, FontSettingsApplyAtOnceAndCancelPutsThemBack) {
    TSystemData& s = SystemData();
    s.fontStyle[0] = 0;
    s.fontStyle[3] = 4;
    const struct {
        const char* line;
        std::vector<std::string> answers;
        int font;
        int32_t style;  // afterwards
        int ok;
    } cases[] = {
        {"\\f,3,\"\",\"\",\"\",\"\",0,0", {"bold=1", "ok"}, 3, 5, 1},
        {"\\f,3,\"\",\"\",\"\",\"\",0,0", {"outline=0", "shadow=1", "cancel"}, 3, 5, 0},
        {"\\f,9,\"\",\"決定\",\"やめる\",\"あい\",40,20", {"shadow=1", "ok"}, 0, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Answer(c.answers);
        RunUtf8(std::string("\\scp,dlgs") + c.line);
        EXPECT_EQ(Int(0), c.ok) << Echo();
        EXPECT_EQ(s.fontStyle[static_cast<size_t>(c.font)], c.style) << Echo();
    }
    EXPECT_NE(Echo().find("*ok[決定] cancel[やめる]"), std::string::npos) << Echo();

    // The preview: opaque grey 0xFF888888 around the glyph boxes, as tall as a box and 8 more
    // above and below it.
    Answer({"ok"});
    FormControl preview;
    // The watcher sees each form the headless dialogs show and copies the preview control, whose
    // pixels the test reads after the dialog has closed.
    dynamic_cast<HeadlessDialogs&>(platform_->GetDialogs()).SetFormWatcher([&](const Form& form) {
        if (const FormControl* c = form.Find("preview")) preview = *c;
    });
    RunUtf8("\\scp,dlgs\\f,0,\"\",\"\",\"\",\"あい\",40,20");
    // The box height of 20 plus 8 above and 8 below gives 36.
    ASSERT_EQ(preview.height, 36);
    ASSERT_EQ(preview.pixels.size(), static_cast<size_t>(preview.width * preview.height));
    EXPECT_EQ(preview.pixels[0], 0xFF888888u);
    EXPECT_EQ(preview.pixels.back(), 0xFF888888u);
}

// Every name typed in a file dialog passes the same check as JoinDialogPath. A refused path or a
// missing file or folder shows a notice, and the dialog opens again until it is cancelled.
// Answering a folder name opens that folder. An initial folder outside the game folder is ignored,
// and a save over an existing file asks before it writes. The default extension completes a bare
// name, so "new" with "txt" gives "new.txt".
TEST_F(ScriptDialogsTest, FileDialogsStayInsideTheGameFolder) {
    fs::create_directories(dir_ / "sub");
    test::WriteFile(dir_ / "a.txt", "a");
    test::WriteFile(dir_ / "sub/b.txt", "b");
    const std::string refusal = "ゲームのフォルダとセーブフォルダの外は選べません。";
    const struct {
        const char* line;
        std::vector<std::string> answers;
        int ok;
        const char* file;
        const char* notice;
    } cases[] = {
        {"\\o,\"\",\"\",\"\",\"\",\"\"", {"name=a.txt", "ok"}, 1, "a.txt", ""},
        {"\\o,\"preset.txt\",\"\",\"\",\"\",\"\"", {"name=a.txt", "cancel"}, 0, "preset.txt", ""},
        {"\\o,\"\",\"\",\"\",\"\",\"\"",
         {"name=..\\x.txt", "ok", "ok", "cancel"},
         0,
         "",
         refusal.c_str()},
        {"\\o,\"\",\"\",\"\",\"\",\"\"",
         {"name=/etc/passwd", "ok", "ok", "cancel"},
         0,
         "",
         refusal.c_str()},
        {"\\o,\"\",\"\",\"\",\"\",\"\"",
         {"name=sub", "ok", "name=b.txt", "ok"},
         1,
         "sub\\b.txt",
         ""},
        {"\\o,\"\",\"\",\"sub\",\"\",\"\"", {"name=b.txt", "ok"}, 1, "sub\\b.txt", ""},
        {"\\o,\"\",\"\",\"/tmp\",\"\",\"\"", {"name=a.txt", "ok"}, 1, "a.txt", ""},
        {"\\o,\"\",\"\",\"\",\"\",\"\"",
         {"name=none.txt", "ok", "ok", "cancel"},
         0,
         "",
         "ファイルが見つかりません。"},
        {"\\s,\"\",\"\",\"\",\"\",\"\"",
         {"name=a.txt", "ok", "no", "cancel"},
         0,
         "",
         "上書きしますか？"},
        {"\\s,\"\",\"\",\"\",\"\",\"\"", {"name=a.txt", "ok", "yes"}, 1, "a.txt", ""},
        {"\\s,\"new\",\"\",\"\",\"txt\",\"\"", {"ok"}, 1, "new.txt", ""},
        {"\\s,\"\",\"\",\"\",\"\",\"\"",
         {"name=nowhere\\c.txt", "ok", "ok", "cancel"},
         0,
         "",
         "フォルダが見つかりません。"},
    };
    const fs::path cwd = fs::current_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + c.answers[0]);
        Answer(c.answers);
        RunUtf8(std::string("\\scp,dlgs") + c.line);
        EXPECT_EQ(Int(0), c.ok) << Echo();
        EXPECT_EQ(Cp932ToUtf8(Str(0)), c.file);
        EXPECT_NE(Echo().find(c.notice), std::string::npos) << Echo();
        // After each case the dialogs' own folder is back at the game folder and the process's
        // working directory is unchanged.
        EXPECT_EQ(forms_->CurrentFolder(), "");
        EXPECT_EQ(fs::current_path(), cwd);
    }
    // A filter lists the matching files after the folders.
    Answer({"cancel"});
    // The filter is read as label and pattern pairs and offered as the "type" choice.
    Run("\\scp,dlgs\\o,\"\",\"\",\"\",\"\",\"Text|*.TXT|All|*\"");
    EXPECT_NE(Echo().find("type (choice)"), std::string::npos) << Echo();
}

// The list editor's arguments are the list, three texts, the OK and Cancel labels, the editable
// flag, then the width and the height. An editable memo is written back to the list whichever
// button closed it, a read-only one never is, and an empty memo clears the list.
TEST_F(ScriptDialogsTest, TheListEditorWritesBackWhenEditable) {
    Run("\\gvar,list,names\\scp,names\\a,\"one\"\\a,\"two\"");
    // The variable holds the list object's name, which is then looked up among the objects.
    auto lines = [&] {
        const std::string name = script_.Calculation().Evaluate("names", 0).text;
        return ListLinesOf(*script_.Objects().Find(name))->Joined("|");
    };
    const struct {
        int editable;
        std::vector<std::string> answers;
        int ok;
        const char* after;
    } cases[] = {
        {1, {"memo=uno\\ndos\\ntres", "ok"}, 1, "uno|dos|tres"},
        {1, {"memo=solo", "cancel"}, 0, "solo"},  // whichever button closed it
        {0, {"ok"}, 1, "solo"},
        {1, {"memo=", "ok"}, 1, ""},
    };
    for (const auto& c : cases) {
        Answer(c.answers);
        Run("\\scp,dlgs\\sl,names,\"\",\"\",\"copy\",\"OK\",\"Cancel\"," +
            std::to_string(c.editable) + ",0,0");
        EXPECT_EQ(Int(0), c.ok) << Echo();
        EXPECT_EQ(lines(), c.after);
    }
    // No such list: an empty memo, nothing written anywhere.
    Answer({"memo=lost", "ok"});
    // A missing list opens an empty memo, and OK still gives 1.
    Run("\\scp,dlgs\\sl,\"nothing\",\"\",\"\",\"\",\"OK\",\"\",1,0,0");
    EXPECT_EQ(Int(0), 1);
    // Copy puts the memo's text on the clipboard and keeps the window open.
    Run("\\scp,names\\i\\a,\"x\"\\a,\"y\"");
    Answer({"copy=1", "cancel"});
    Run("\\scp,dlgs\\sl,names,\"\",\"\",\"copy\",\"OK\",\"Cancel\",0,0,0");
    // The copied text has the list's lines joined with CRLF, and the window stays open until the
    // cancel that follows, which gives 0.
    EXPECT_NE(Echo().find("[clipboard]\nx\r\ny\n"), std::string::npos) << Echo();
    EXPECT_EQ(Int(0), 0);
}

TEST_F(ScriptDialogsTest, AHundredThousandLinesOpenAndDraw) {
    // \c sizes the list to 100000 lines and \s sets the last one, index 99999.
    Run("\\gvar,list,names\\scp,names\\c,100000\\s,99999,\"last\"");
    Answer({"ok"});
    Run("\\scp,dlgs\\sl,names,\"\",\"\",\"\",\"OK\",\"\",0,600,500");
    EXPECT_EQ(Int(0), 1);
    const std::string name = script_.Calculation().Evaluate("names", 0).text;
    EXPECT_EQ(ListLinesOf(*script_.Objects().Find(name))->Count(), 100000u);
    // Drawn read-only (the lines in view only) and editable.
    for (bool editable : {false, true}) {
        Form form;
        form.width = 600;
        form.height = 500;
        FormControl memo;
        memo.id = "memo";
        memo.kind = FormControlKind::Memo;
        memo.editable = editable;
        for (int i = 0; i < 100000; ++i) memo.text += "line " + std::to_string(i) + "\r\n";
        form.pages.push_back(FormPage{"main", {}, true, {memo}});
        int w = 0, h = 0;
        std::string error;
        const std::vector<uint32_t> pixels = DrawFormPicture(form, w, h, error);
        ASSERT_EQ(pixels.size(), 600u * 500u) << error;
    }
}

TEST_F(ScriptDialogsTest, WithoutDialogsTheCommandsAreUnknown) {
    services_.scriptDialogs = nullptr;
    services_.platform = nullptr;
    // The script is restarted without dialogs, so dlg keeps its record commands but the window
    // command and every dlgs command fail.
    StartScript();
    Run("\\scp,dlg\\p,\"x\"\\l,4");  // the record needs no window
    EXPECT_EQ(Record().maxLength, 4);
    EXPECT_FALSE(script_.ExecuteText("\\scp,dlg\\e"));
    // Each failed command leaves the script's error flag set, so it is cleared before the next
    // run.
    ClearScriptErrorFlag();
    EXPECT_FALSE(script_.ExecuteText("\\scp,dlgs\\c,0"));
    ClearScriptErrorFlag();
}

}  // namespace
}  // namespace suzuri
