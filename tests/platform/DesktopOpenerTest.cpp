// The desktop opener: which targets pass (web addresses, plain documents) and which never do
// (programs, scripts, launchers, other schemes), and the real opener started without a shell:
// a stand-in "xdg-open" on PATH records the arguments it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ScopedEnv.h"
#include "TestUtil.h"
#include "platform/DesktopOpener.h"

namespace suzuri {
namespace {

// The files differ in content, extension or mode. Each case must be allowed or refused as listed,
// and `why` must be empty exactly when the target is allowed.
TEST(DesktopOpener, OnlyWebAddressesAndPlainDocumentsPass) {
    test::TempDir dir;
    test::WriteFile(dir / "manual.pdf", "%PDF-1.4");
    test::WriteFile(dir / "readme.TXT", "hello");
    test::WriteFile(dir / "tool", "text");
    ::chmod((dir / "tool").c_str(), 0700);
    // The literal is split because \x7F followed directly by E would be read as one longer hex
    // escape.
    test::WriteFile(dir / "elf.dat", std::string("\x7F"
                                                 "ELF",
                                                 4));
    test::WriteFile(dir / "mz.dat", "MZ\x90");
    test::WriteFile(dir / "shebang.txt", "#!/bin/sh");
    test::WriteFile(dir / "Start.DESKTOP", "[Desktop Entry]");
    test::WriteFile(dir / "setup.EXE", "x");
    std::filesystem::create_directories(dir / "folder");
    struct Case {
        std::string target;
        bool allowed;
    };
    // Scheme and extension case are ignored, and a web address needs a host with no space or tab.
    // Relative paths, directories and absent files are refused.
    const Case cases[] = {
        {"https://example.com/", true},
        {"HTTP://example.com/path?q=1#f", true},
        {dir / "manual.pdf", true},
        {dir / "readme.TXT", true},
        {"http://", false},
        {"https://a b", false},
        {"https://a\tb", false},
        {"ftp://example.com/", false},
        {"file:///etc/passwd", false},
        {"mailto:a@example.com", false},
        {"javascript:alert(1)", false},
        {"manual.pdf", false},  // not absolute
        {dir / "tool", false},
        {dir / "elf.dat", false},
        {dir / "mz.dat", false},
        {dir / "shebang.txt", false},
        {dir / "Start.DESKTOP", false},
        {dir / "setup.EXE", false},
        {dir / "folder", false},
        {dir / "absent.pdf", false},
        {"", false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(OpenTargetAllowed(c.target, why), c.allowed) << c.target;
        EXPECT_EQ(why.empty(), c.allowed) << c.target << ": " << why;
    }
}

// The recording opener echoes allowed requests as "[open] target arguments" and keeps them. The
// refused /bin/sh is neither echoed nor kept.
TEST(DesktopOpener, RecordingOpenerStartsNothingAndTellsWhatItWouldOpen) {
    std::ostringstream echo;
    RecordingOpener opener(echo);
    std::string why;
    EXPECT_TRUE(opener.Open("https://example.com/", "a b", why));
    EXPECT_FALSE(opener.Open("/bin/sh", "", why));
    EXPECT_EQ(echo.str(), "[open] https://example.com/ a b\n");
    ASSERT_EQ(opener.Requests().size(), 1u);
}

TEST(DesktopOpener, XdgOpenGetsTheTargetAsOneArgumentWithoutAShell) {
    test::TempDir dir;
    const std::string log = dir / "args.txt";
    // The stand-in writes each argument on a line of its own.
    test::WriteFile(dir / "xdg-open",
                    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log +
                        ".part'\n/bin/mv '" + log + ".part' '" + log + "'\n");
    ::chmod((dir / "xdg-open").c_str(), 0755);
    test::ScopedEnv env;
    env.Set("PATH", dir.Path());
    auto opener = CreateXdgOpener();
    std::string why;
    // Characters a shell would act on reach the opener untouched.
    const std::string url = "https://example.com/?a=1&b=$(touch%20x);c=`y`";
    // The arguments given here never reach the command: the log must hold only the address.
    ASSERT_TRUE(opener->Open(url, "--ignored", why)) << why;
    // Polls for the log up to 500 times, 10 ms apart.
    for (int i = 0; i < 500 && !std::filesystem::exists(log); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(log);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), url + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

// With no xdg-open on PATH, Open fails and the reason names the missing program.
TEST(DesktopOpener, AMissingOpenerIsAnErrorNotACrash) {
    test::TempDir dir;
    test::ScopedEnv env;
    env.Set("PATH", dir.Path());
    auto opener = CreateXdgOpener();
    std::string why;
    EXPECT_FALSE(opener->Open("https://example.com/", "", why));
    EXPECT_NE(why.find("xdg-open"), std::string::npos);
}

}  // namespace
}  // namespace suzuri
