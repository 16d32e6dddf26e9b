// The name-entry dialog in a real window on a virtual X server: committed text from the input
// method (SDL text events, UTF-8) reaches the field while a composition in progress does not,
// Enter in the field is OK, and the name comes back in Shift-JIS. The window runs in a child
// process, so that what the X libraries keep until the process ends is not taken for a leak.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "TestUtil.h"
#include "base/TextConv.h"
#include "e2e/XServer.h"
#include "objects/ObjectScriptTest.h"
#include "platform/Dialogs.h"
#include "platform/Platform.h"
#include "platform/ScopedEnv.h"
#include "screens/ScriptDialogForms.h"

namespace suzuri {
namespace {

void PushText(Uint32 type, const char* utf8) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_TEXTINPUT) {
        std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    } else {
        std::strncpy(e.edit.text, utf8, sizeof e.edit.text - 1);
        e.edit.length = 1;
    }
    SDL_PushEvent(&e);
}

void PushKey(Uint32 type, SDL_Keycode key, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
}

class NameEntryTypingTest : public test::ObjectScriptTest {};

TEST_F(NameEntryTypingTest, CommittedTextReachesTheFieldAndComesBackInShiftJis) {
    const auto xvfb = test::FindProgram("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh)";
    test::VirtualScreen screen;
    std::string why;
    const std::string display = screen.Start(*xvfb, why);
    if (display.empty()) GTEST_SKIP() << why;
    const std::string result = dir_ / "result.txt";

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test::ScopedEnv env;
        env.Set("DISPLAY", display).Set("SDL_VIDEODRIVER", "x11").Set("SDL_AUDIODRIVER", "dummy");
        PlatformOptions options;
        options.width = 320;
        options.height = 240;
        std::unique_ptr<Platform> platform = CreatePlatform(options);
        TScriptDialogs forms(&platform->GetDialogs());
        services_.platform = platform.get();
        services_.scriptDialogs = &forms;
        StartScript();
        // The form's frames are counted through its stop hook: the field has the keyboard from
        // the second frame; text comes on the fourth, Enter on the eighth.
        int frame = 0;
        platform->GetDialogs().SetStopRequest([&frame] {
            ++frame;
            if (frame == 4) {
                PushText(SDL_TEXTINPUT, "あか");
                PushText(SDL_TEXTEDITING, "り");  // still being composed
                PushText(SDL_TEXTINPUT, "り");
                PushText(SDL_TEXTEDITING, "ま");  // composed, never committed
            }
            if (frame == 8) PushKey(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN);
            if (frame == 9) PushKey(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN);
            return frame > 600;  // never waits for ever
        });
        const bool ran = script_.ExecuteText("\\scp,dlg\\e");
        test::WriteFile(result, std::to_string(ran) + " " + std::to_string(Int(0)) + " " + Str(0) +
                                    "|" + script_.Records().textDialog.text);
        std::fflush(nullptr);
        ::_exit(0);
    }
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the dialog never closed";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string text = test::FileText(result);
    EXPECT_EQ(text, "1 1 " + Utf8ToCp932("あかり") + "|" + Utf8ToCp932("あかり"))
        << Cp932ToUtf8(text);
}

}  // namespace
}  // namespace suzuri
