// The script dialogs through the headless runner: the answers documented in docs/runner.md drive a
// name entry and a file-save window as written, the variables come out as the player chose, and
// the name-entry window looks as its golden picture.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Golden.h"
#include "TestUtil.h"
#include "app/RunnerScene.h"

namespace suzuri {
namespace {

// The theme's colours: the slate title bar and the paper the controls sit on.
constexpr uint32_t kTitleBar = 0x5C6B7D;
constexpr uint32_t kPaper = 0xF4F2EE;

class ScriptDialogRunTest : public test::RunnerSceneTest {
  protected:
    // A one-element variable as the dump writes it.
    static std::string Dumped(const std::string& name, const char* type, const std::string& value) {
        return test::Cat({"\"name\":\"", name, "\",\"type\":\"", type,
                          "\",\"depth\":0,\"dims\":[1],\"elements\":[", value, "]"});
    }
};

TEST_F(ScriptDialogRunTest, TheDocumentedAnswersDriveANameAndAFileSave) {
    SetScript(
        "\\gvar,str,hero,file\r\n\\gvar,int,entered,saved\r\n"
        "\\scp,dlg\r\n\\t,\"名前の入力\"\r\n\\l,6\r\n\\e\r\n"
        "\\cal,entered=ResultInt(0)\r\n\\cal,hero=ResultStr(0)\r\n"
        "\\scp,dlgs\r\n\\s,\"\",\"\",\"\",\"\",\"\"\r\n"
        "\\cal,saved=ResultInt(0)\r\n\\cal,file=ResultStr(0)\r\n");
    const std::string answers = test::DocExample("runner.md", "The script dialogs (");
    ASSERT_FALSE(answers.empty());
    test::WriteFile(answers_, answers);
    test::WriteFile(game_ / "save1.txt", "kept");
    const test::RunResult r = RunWith("--frames 5 --dump-vars vars.json --dialog-shot 1:name.png");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[form] nameentry 名前の入力"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("最大6文字(2バイト文字は3文字)までです。"), std::string::npos);
    EXPECT_NE(r.output.find("[form] filesave"), std::string::npos) << r.output;
    const std::vector<uint8_t> bytes = test::ReadFile(out_ / "vars.json");
    const std::string json(bytes.begin(), bytes.end());
    EXPECT_NE(json.find(Dumped("entered", "int", "1")), std::string::npos) << json;
    EXPECT_NE(json.find(Dumped("hero", "str", "\"なまえ\"")), std::string::npos) << json;
    EXPECT_NE(json.find(Dumped("saved", "int", "1")), std::string::npos) << json;
    EXPECT_NE(json.find(Dumped("file", "str", "\"save1.txt\"")), std::string::npos) << json;
    const std::vector<uint8_t> kept = test::ReadFile(game_ / "save1.txt");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "kept") << "a dialog writes nothing itself";

    // The first window as its closing answer found it: 560 × 300, the slate title bar, paper,
    // and the field's white inside.
    std::unique_ptr<TARGB8888> shot = Shot("name.png");
    ASSERT_EQ(shot->Width(), 560);
    ASSERT_EQ(shot->Height(), 300);
    EXPECT_EQ(Rgb(*shot, 400, 10), kTitleBar);
    EXPECT_EQ(Rgb(*shot, 540, 230), kPaper);
    EXPECT_EQ(Rgb(*shot, 480, 121), 0xFFFFFFu);
    // Text is drawn with the machine's installed faces: black it out before comparing.
    for (const auto& [x1, y1, x2, y2] : std::initializer_list<std::array<int, 4>>{
             {0, 0, 160, 28},       // caption
             {10, 40, 150, 66},     // heading
             {10, 80, 200, 106},    // prompt
             {16, 111, 110, 133},   // the name, selected
             {10, 140, 500, 222},   // length label, notice, refused signs
             {350, 264, 425, 284},  // OK
             {442, 264, 538, 284}   // キャンセル
         }) {
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x) shot->SetPixel(x, y, 0xFF000000u);
        }
    }
    test::ExpectGolden(*shot, "dialog_name_entry");
}

// Each example of docs/scripting.md runs as written, answered as a player would.
TEST_F(ScriptDialogRunTest, TheDocumentedExamplesRunAsWritten) {
    test::WriteFile(game_ / "SaveData/memo.txt", "memo");
    const struct {
        const char* heading;
        const char* answers;
        std::vector<std::array<std::string, 3>> vars;  // name, type, dumped value
    } cases[] = {
        {"#### Example: asking for a name",
         "name=ひかり\nok\n",
         {{"entered", "int", "1"}, {"hero", "str", "\"ひかり\""}}},
        {"#### Example: questions, a colour, a file and a line of text",
         "yes\nok\nname=memo.txt\nok\ntext=こんにちは\nok\n",
         {{"yes", "int", "1"},
          {"colour", "int", "255"},
          {"picked", "int", "1"},
          {"file", "str", "\"SaveData\\\\memo.txt\""},
          {"memo", "str", "\"こんにちは\""}}},
        {"#### Example: editing a list",
         "memo=一行目\\n二行目\\n三行目\nok\n",
         {{"saved", "int", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        std::string example = test::DocExample("scripting.md", c.heading);
        ASSERT_FALSE(example.empty());
        std::string lines;
        for (char ch : example) lines += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        SetScript(lines);
        test::WriteFile(answers_, c.answers);
        const test::RunResult r = RunWith("--frames 5 --dump-vars vars.json");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::vector<uint8_t> bytes = test::ReadFile(out_ / "vars.json");
        const std::string json(bytes.begin(), bytes.end());
        for (const auto& [name, type, value] : c.vars)
            EXPECT_NE(json.find(Dumped(name, type.c_str(), value)), std::string::npos)
                << name << "\n"
                << json << r.output;
    }
}

}  // namespace
}  // namespace suzuri
