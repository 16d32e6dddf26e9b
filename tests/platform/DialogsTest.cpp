/*
 * Checks the dialog rules in the Dialogs base through RecordingDialogs, which only overrides Show.
 * Empty text shows nothing, empty button words get defaults, and the picked button maps to a
 * result. Then it checks the headless dialogs. They take scripted answers one per dialog, fall
 * back to each dialog's default and echo every dialog. They also read an answers file leniently or
 * fail with its line.
 */
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <sstream>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/TextConv.h"
#include "platform/Platform.h"
#include "platform/headless/HeadlessPlatform.h"

namespace suzuri {
namespace {

// Records what the dialog rules hand to a backend and answers with a fixed button (or the close
// box).
class RecordingDialogs : public Dialogs {
  public:
    // Records the request and returns the picked button's result, or closedResult for a negative
    // pick. at() throws for a pick past the last button.
    int Show(const DialogRequest& request) override {
        shown.push_back(request);
        if (pick < 0) return request.closedResult;
        return request.buttons.at(static_cast<size_t>(pick)).result;
    }
    std::vector<DialogRequest> shown;
    int pick = -1;
};

// Button texts in display order.
std::vector<std::string> Labels(const DialogRequest& r) {
    std::vector<std::string> out;
    for (const auto& b : r.buttons) out.push_back(b.text);
    return out;
}

// Empty text means Show is never called: Notice just returns, Question answers 1 and ExitDialog
// answers exit at once.
TEST(PlatformDialogs, EmptyTextShowsNothingAndAnswersAtOnce) {
    RecordingDialogs d;
    d.Notice("cap", "", "OK");
    EXPECT_EQ(d.Question("cap", "", "y", "n"), 1);
    EXPECT_EQ(d.ExitDialog("cap", "", "e", "c", "t"), kExitDialogExit);
    EXPECT_TRUE(d.shown.empty());
}

TEST(PlatformDialogs, EmptyButtonTextsTakeDefaultWordsAndFocus) {
    RecordingDialogs d;
    d.Notice("cap", "text", "");
    d.Question("cap", "text", "", "");
    d.ExitDialog("cap", "text", "", "", "");
    d.ExitDialog("cap", "text", "E", "C", "T");
    ASSERT_EQ(d.shown.size(), 4u);
    EXPECT_EQ(Labels(d.shown[0]), (std::vector<std::string>{"OK"}));
    EXPECT_EQ(Labels(d.shown[1]), (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(d.shown[1].buttons[d.shown[1].defaultButton].text, "Yes");
    // Close dialog: exit "Yes", return-to-title "No", cancel "Cancel"; focus on cancel.
    EXPECT_EQ(Labels(d.shown[2]), (std::vector<std::string>{"Yes", "No", "Cancel"}));
    EXPECT_EQ(d.shown[2].buttons[d.shown[2].defaultButton].text, "Cancel");
    // When words are given, the buttons come in the order exit, title, cancel, although the
    // arguments order them exit, cancel, title.
    EXPECT_EQ(Labels(d.shown[3]), (std::vector<std::string>{"E", "T", "C"}));
}

// Button 0 gives Question 1 and exit; button 1 gives 0 and return to title; the close box gives 0
// and cancel. The third button of a close dialog also gives cancel.
TEST(PlatformDialogs, ButtonsAndCloseBoxGiveTheDocumentedResults) {
    struct Case {
        int pick;  // button index, -1 = close box
        int question;
        int exitDialog;
    };
    const Case cases[] = {
        {0, 1, kExitDialogExit}, {1, 0, kExitDialogReturnToTitle}, {-1, 0, kExitDialogCancel}};
    for (const Case& c : cases) {
        RecordingDialogs d;
        d.pick = c.pick;
        EXPECT_EQ(d.Question("", "q", "", ""), c.question) << c.pick;
        EXPECT_EQ(d.ExitDialog("", "q", "", "", ""), c.exitDialog) << c.pick;
    }
    RecordingDialogs d;
    d.pick = 2;
    EXPECT_EQ(d.ExitDialog("", "q", "", "", ""), kExitDialogCancel);
}

// "no" answers the question with 0 and "title" returns to title. "yes" fits no close dialog. "ok"
// closes the notice and "exit" exits, using up all five words.
TEST(PlatformHeadlessDialogs, AnswersAreTakenInOrderThenDefaultsAndEveryDialogIsEchoed) {
    std::ostringstream echo;
    HeadlessDialogs d({"no", "title", "yes", "ok", "exit"}, echo);
    std::string caption = SysText("テスト");
    EXPECT_EQ(d.Question(caption, SysText("本当に終了しますか？"), "", ""), 0);
    EXPECT_EQ(d.ExitDialog(caption, "bye", "", "", ""), kExitDialogReturnToTitle);
    // "yes" does not answer a close dialog: the word is used up and the default (cancel) taken.
    EXPECT_EQ(d.ExitDialog(caption, "bye", "", "", ""), kExitDialogCancel);
    d.Notice(caption, "note", "");
    EXPECT_EQ(d.ExitDialog(caption, "bye", "", "", ""), kExitDialogExit);
    EXPECT_EQ(d.AnswersLeft(), 0u);
    // Out of answers: each dialog's default.
    EXPECT_EQ(d.Question(caption, "again?", "", ""), 1);
    EXPECT_EQ(d.ExitDialog(caption, "bye", "", "", ""), kExitDialogCancel);

    std::string out = echo.str();
    // The echo turns the system-encoded caption and text back into UTF-8.
    EXPECT_NE(out.find("テスト"), std::string::npos);  // caption as UTF-8
    EXPECT_NE(out.find("本当に終了しますか？"), std::string::npos);
    EXPECT_NE(out.find("\"yes\" is not an answer"), std::string::npos);
    EXPECT_NE(out.find("(default)"), std::string::npos);
}

// Comment lines, CR LF endings, blank lines and surrounding spaces are dropped, and words are
// lower-cased.
TEST(PlatformHeadlessDialogs, AnswersFileIsReadLeniently) {
    test::TempDir dir;
    test::WriteFile(dir / "answers.txt", "# answers\r\nYES\r\n\r\n  no  \ntitle\nOK\n");
    EXPECT_EQ(HeadlessDialogs::ReadAnswersFile(dir / "answers.txt"),
              (std::vector<std::string>{"yes", "no", "title", "ok"}));
}

// An unknown word fails with the file, its line and the word. A missing answers file makes
// CreatePlatform throw.
TEST(PlatformHeadlessDialogs, BadAnswersFileIsAClearError) {
    test::TempDir dir;
    test::WriteFile(dir / "answers.txt", "yes\nmaybe\n");
    try {
        HeadlessDialogs::ReadAnswersFile(dir / "answers.txt");
        FAIL() << "unknown word accepted";
    } catch (const EError& e) {
        EXPECT_NE(std::string(e.what()).find("answers.txt:2"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("maybe"), std::string::npos) << e.what();
    }
    PlatformOptions options;
    options.headless = true;
    options.answersFile = dir / "none.txt";
    EXPECT_THROW(CreatePlatform(options), EError);
}

TEST(PlatformHeadlessDialogs, PlatformEchoesToStandardErrorByDefault) {
    test::TempDir dir;
    test::WriteFile(dir / "answers.txt", "no\n");
    PlatformOptions options;
    options.headless = true;
    options.answersFile = dir / "answers.txt";
    auto platform = CreatePlatform(options);
    ASSERT_TRUE(platform->Headless());
    // Captures standard error around the dialog; the file's "no" answers it with 0.
    testing::internal::CaptureStderr();
    int answer = platform->GetDialogs().Question("", SysText("リセットしますか？"), "", "");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, 0);
    EXPECT_NE(err.find("リセットしますか？"), std::string::npos) << err;
}

}  // namespace
}  // namespace suzuri
