// The engine in a real window on a virtual X server: a click and a key from the X test extension
// reach the script as a player's would (on a button, too), the window shows the colours the
// script sets, and a right click bound to "menu" opens the system menu over the frozen scene.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestUtil.h"
#include "anim/AnimDescription.h"
#include "anim/AnimationData.h"
#include "app/StartupGame.h"
#include "e2e/XServer.h"
#include "storage/SaveData.h"

namespace suzuri {
namespace {

using test::Child;
using test::Environment;
using test::FileText;
using test::FindProgram;
using test::RunCommand;
using test::RunResult;
using test::StartupGame;
using test::TempDir;
using test::VirtualScreen;

const std::string kEngine = SUZURI_ENGINE;

struct Pixel {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << ")";
}

// A window dump as xwd writes it: a header of big-endian 32-bit fields, the window name, the
// colour table, then the rows of pixels.
struct WindowDump {
    uint32_t width = 0, height = 0;
    std::vector<Pixel> pixels;
    Pixel At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

std::optional<WindowDump> DecodeXwd(const std::vector<uint8_t>& file, std::string& why) {
    auto field = [&](size_t i) {
        const uint8_t* p = file.data() + 4 * i;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    constexpr size_t kFields = 25;
    if (file.size() < 4 * kFields) {
        why = "short header";
        return std::nullopt;
    }
    const uint32_t headerSize = field(0), version = field(1), format = field(2);
    const uint32_t width = field(4), height = field(5), byteOrder = field(7);
    const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12);
    const uint32_t masks[3] = {field(14), field(15), field(16)};
    const uint32_t colours = field(19);
    // Only what a 24-bit true-colour server gives: 32-bit pixels in Z format.
    if (version != 7 || format != 2 || bitsPerPixel != 32 || headerSize < 4 * kFields) {
        why = "unsupported dump (version " + std::to_string(version) + ", format " +
              std::to_string(format) + ", " + std::to_string(bitsPerPixel) + " bits)";
        return std::nullopt;
    }
    const uint64_t data = uint64_t(headerSize) + uint64_t(colours) * 12;
    if (width == 0 || height == 0 || width > 8192 || height > 8192 ||
        uint64_t(bytesPerLine) < uint64_t(width) * 4 ||
        data + uint64_t(bytesPerLine) * height > file.size()) {
        why = "image does not fit the file";
        return std::nullopt;
    }
    auto channel = [](uint32_t value, uint32_t mask) {
        if (mask == 0) return uint8_t(0);
        int shift = __builtin_ctz(mask);
        uint32_t v = (value & mask) >> shift;
        uint32_t max = mask >> shift;
        return uint8_t(v * 255 / max);
    };
    WindowDump dump;
    dump.width = width;
    dump.height = height;
    dump.pixels.reserve(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = file.data() + data + size_t(y) * bytesPerLine;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + 4 * x;
            uint32_t v = byteOrder == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                              uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                                        : uint32_t(p[3]) | uint32_t(p[2]) << 8 |
                                              uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
            dump.pixels.push_back(
                {channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2])});
        }
    }
    return dump;
}

TEST(XwdTest, DecodesPixelsThroughTheMasksAndRefusesDumpsThatDoNotFit) {
    // A 2 x 1 dump in each byte order: red then blue.
    auto make = [](uint32_t byteOrder, uint32_t bytesPerLine, size_t dataBytes) {
        std::vector<uint8_t> f;
        auto put = [&](uint32_t v) {
            for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(v >> s));
        };
        const uint32_t fields[25] = {
            104, 7,        2,      24,   2, 1, 0, byteOrder, 32, byteOrder, 32, 32, bytesPerLine,
            4,   0xFF0000, 0xFF00, 0xFF, 8, 0, 0, 2,         1,  0,         0,  0};
        for (uint32_t v : fields) put(v);
        f.insert(f.end(), {'w', 'i', 'n', 0});
        const uint8_t lsb[] = {0, 0, 0xFF, 0, 0xFF, 0, 0, 0};  // 0x00FF0000, 0x000000FF
        const uint8_t msb[] = {0, 0xFF, 0, 0, 0, 0, 0, 0xFF};
        const uint8_t* pixels = byteOrder == 0 ? lsb : msb;
        for (size_t i = 0; i < dataBytes; ++i) f.push_back(pixels[i % 8]);
        return f;
    };
    for (uint32_t order : {0u, 1u}) {
        SCOPED_TRACE(order);
        std::string why;
        auto dump = DecodeXwd(make(order, 8, 8), why);
        ASSERT_TRUE(dump) << why;
        EXPECT_EQ(dump->At(0, 0), (Pixel{255, 0, 0}));
        EXPECT_EQ(dump->At(1, 0), (Pixel{0, 0, 255}));
    }
    const struct {
        uint32_t bytesPerLine;
        size_t dataBytes;
    } broken[] = {{8, 7}, {4, 8}, {0xFFFFFFF0u, 8}};
    for (const auto& c : broken) {
        std::string why;
        EXPECT_FALSE(DecodeXwd(make(0, c.bytesPerLine, c.dataBytes), why)) << c.bytesPerLine;
        EXPECT_FALSE(why.empty());
    }
    std::string why;
    EXPECT_FALSE(DecodeXwd(std::vector<uint8_t>(50), why));
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xwd"}) {
            auto found = FindProgram(tool);
            if (!found) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
            tools_[tool] = *found;
        }
        std::string why;
        display_ = screen_.Start(tools_["Xvfb"], why);
        if (display_.empty()) GTEST_SKIP() << why;
    }

    // An X client command on the virtual screen, never allowed to hang.
    RunResult X(const std::string& command) {
        return RunCommand("DISPLAY=" + display_ + " timeout 20 " + command + " 2>&1");
    }

    std::optional<WindowDump> Screenshot(const std::string& window, std::string& why) {
        const std::string file = out_ / "window.xwd";
        RunResult r = X(tools_["xwd"] + " -silent -id " + window + " -out " + file);
        if (r.status != 0) {
            why = "xwd: " + r.output;
            return std::nullopt;
        }
        return DecodeXwd(test::ReadFile(file), why);
    }

    // Waits (bounded) until the whole picture shows the colour; the last picture's pixels when it
    // never does.
    ::testing::AssertionResult ShowsColour(const std::string& window, Pixel colour, uint32_t width,
                                           uint32_t height) {
        std::string seen;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            std::string why;
            auto dump = Screenshot(window, why);
            if (!dump) {
                seen = why;
            } else if (dump->width != width || dump->height != height) {
                seen = "a window of " + std::to_string(dump->width) + "x" +
                       std::to_string(dump->height);
            } else {
                const uint32_t points[][2] = {{0, 0},
                                              {width - 1, 0},
                                              {width / 2, height / 2},
                                              {0, height - 1},
                                              {width - 1, height - 1}};
                std::ostringstream differ;
                for (const auto& p : points) {
                    Pixel got = dump->At(p[0], p[1]);
                    if (!(got == colour)) differ << " (" << p[0] << "," << p[1] << ")=" << got;
                }
                if (differ.str().empty()) return ::testing::AssertionSuccess();
                seen = differ.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
        return ::testing::AssertionFailure() << "expected " << colour << " everywhere, got" << seen;
    }

    struct Probe {
        uint32_t x, y;
        Pixel colour;
        int tolerance;  // per channel
    };
    // Waits (bounded) until every probe shows its colour within its tolerance; the last picture's
    // pixels when they never do.
    ::testing::AssertionResult ShowsAt(const std::string& window,
                                       const std::vector<Probe>& probes) {
        std::string seen;
        auto near = [](uint8_t a, uint8_t b, int tolerance) {
            return std::abs(a - b) <= tolerance;
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            std::string why;
            auto dump = Screenshot(window, why);
            if (!dump) {
                seen = why;
            } else {
                std::ostringstream differ;
                for (const Probe& p : probes) {
                    if (p.x >= dump->width || p.y >= dump->height) {
                        differ << " (" << p.x << "," << p.y << ") outside the window";
                        continue;
                    }
                    const Pixel got = dump->At(p.x, p.y);
                    if (!near(got.r, p.colour.r, p.tolerance) ||
                        !near(got.g, p.colour.g, p.tolerance) ||
                        !near(got.b, p.colour.b, p.tolerance)) {
                        differ << " (" << p.x << "," << p.y << ")=" << got << " not " << p.colour;
                    }
                }
                if (differ.str().empty()) return ::testing::AssertionSuccess();
                seen = differ.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
        return ::testing::AssertionFailure() << "got" << seen;
    }

    // Starts the engine in a window on the virtual screen with the sound going to `audio` (an
    // SDL audio driver) and its output in `log`.
    bool StartEngine(Child& engine, const std::vector<std::string>& args, const std::string& log,
                     const std::map<std::string, std::string>& more = {}) {
        std::map<std::string, std::string> vars = {
            {"DISPLAY", display_},
            {"WAYLAND_DISPLAY", ""},
            {"SDL_VIDEODRIVER", "x11"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"XDG_RUNTIME_DIR", runtime_.Path()},
            // A windowed run ends with blocks that SDL's desktop integration (libdbus, and X
            // helper libraries SDL loads and unloads itself) never frees. Once those libraries
            // are unloaded their allocation stacks name no module, so no suppression can match
            // them; sanitizer builds skip the leak check here. The headless runs check the
            // engine's own code for leaks.
            {"ASAN_OPTIONS", "detect_leaks=0"}};
        for (const auto& [name, value] : more) vars[name] = value;
        Environment env(vars);
        return engine.Start(args, env, log);
    }

    // The window of the title (waiting for it to show), given the keyboard; input that arrives
    // right after that is ignored for a moment by design, so this lets it pass.
    std::string FocusedWindow(const std::string& title) {
        RunResult found = X(tools_["xdotool"] + " search --sync --onlyvisible --name " + title);
        EXPECT_EQ(found.status, 0) << found.output;
        const std::string window = found.output.substr(0, found.output.find('\n'));
        // Without a window manager the window gets the keyboard only when given it.
        RunResult focus = X(tools_["xdotool"] + " windowfocus --sync " + window);
        EXPECT_EQ(focus.status, 0) << focus.output;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        return window;
    }

    // Builds the game and starts it in a window that ends the run when the script has run out
    // (the frame limit only guards against a script that never ends), its variables written to
    // vars.json and its output to engine.log; the window, focused. A failure to start fails the
    // test.
    std::string StartGame(Child& engine, const std::string& title) {
        game_.Build();
        const bool started = StartEngine(engine,
                                         {kEngine, game_.Path(), "--exit-at-end", "--frames",
                                          "20000", "--dump-vars", out_ / "vars.json"},
                                         out_ / "engine.log");
        EXPECT_TRUE(started);
        return started ? FocusedWindow(title) : std::string();
    }

    // A game of the given screen size whose window has this title.
    void SetGame(const std::string& title, const std::string& startUp) {
        game_.SetText("System\\etc\\Game.dat", "GameTitle=" + title + "\r\nFormCaption=" + title +
                                                   "\r\nScreenWidth=320\r\nScreenHeight=240\r\n"
                                                   "ConfigStartupSkip=TRUE\r\n");
        game_.SetText("StartUp.s", startUp);
    }

    std::string Variable(const std::string& json, const std::string& name) {
        const std::string key = "{\"name\":\"" + name +
                                "\",\"type\":\"int\",\"depth\":0,"
                                "\"dims\":[1],\"elements\":[";
        size_t at = json.find(key);
        if (at == std::string::npos) return "(missing)";
        at += key.size();
        return json.substr(at, json.find(']', at) - at);
    }

    std::map<std::string, std::string> tools_;
    VirtualScreen screen_;
    std::string display_;
    TempDir out_;
    TempDir runtime_;
    StartupGame game_;
};

TEST_F(WindowTest, ClickAndKeyReachTheScriptAndTheWindowShowsItsColours) {
    // The script binds the left button and A as clicks, then waits twice. A right click and B
    // before them must not end a wait: the position and key it records would show it.
    const std::string title = "suzuri-window-test-" + std::to_string(::getpid());
    SetGame(title,
            "@@top\r\n"
            "\\gvar,int,x,y,left,key\r\n"
            "\\scp,skey\r\n\\a,$10001,\"click\"\r\n\\a,$10041,\"keyclick\"\r\n"
            "\\scp,eff\r\n\\bg,$FF204080\r\n\\scp\r\n"
            "\\clk\r\n"
            "\\cal,left=ResultClkInt\r\n"
            "\\scp,inp\r\n\\mp\r\n\\cal,x=ResultInt(0)\r\n\\cal,y=ResultInt(1)\r\n"
            "\\scp,eff\r\n\\bg,$FF30A050\r\n\\scp\r\n"
            "\\clk\r\n"
            "\\scp,inp\r\n\\kl,$10000\r\n\\cal,key=ResultInt(0)\r\n");
    Child engine;
    const std::string window = StartGame(engine, title);
    auto engineLog = [&] { return FileText(out_ / "engine.log"); };
    ASSERT_FALSE(HasFailure()) << engineLog();
    ASSERT_TRUE(ShowsColour(window, {0x20, 0x40, 0x80}, 320, 240)) << engineLog();

    const std::string xdotool = tools_["xdotool"];
    ASSERT_EQ(X(xdotool + " mousemove --window " + window + " 200 100 click 3").status, 0);
    ASSERT_EQ(X(xdotool + " mousemove --window " + window + " 37 53 click 1").status, 0);
    ASSERT_TRUE(ShowsColour(window, {0x30, 0xA0, 0x50}, 320, 240)) << engineLog();
    ASSERT_EQ(X(xdotool + " key b").status, 0);
    ASSERT_EQ(X(xdotool + " key a").status, 0);

    // The script has run out: the engine ends by itself.
    std::optional<int> status = engine.WaitFor(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the engine did not end\n" << engineLog();
    EXPECT_EQ(*status, 0) << engineLog();
    const std::string json = FileText(out_ / "vars.json");
    const struct {
        const char* name;
        const char* value;
    } expected[] = {
        {"x", "37"},
        {"y", "53"},
        {"left", "-1"},    // a click ended the wait without a time limit
        {"key", "65601"},  // A released: 0x10041
    };
    for (const auto& e : expected) EXPECT_EQ(Variable(json, e.name), e.value) << e.name;
}

TEST_F(WindowTest, AClickOnAButtonChoosesItAndTheScreenChanges) {
    // A red button on a blue screen. A click beside it does nothing; a click on it ends the
    // button wait with its number, and the script hides it and turns the screen green.
    const std::string title = "suzuri-button-test-" + std::to_string(::getpid());
    const TABMPFileData button = animtool::ParseAnimationDescription(
        "frame 120 60\nmotion \"idle\"\nlayer \"face\"\n"
        "key t=0 type=fill dst=0,0,120,60 mul=#FF0000\n"
        "layer \"hit\"\nkey t=0 type=hit dst=0,0,120,60\n",
        "button.b", [](const std::string&) { return std::vector<uint8_t>(); });
    game_.SetBytes("button.b", WriteAnimationFile(button));
    SetGame(title,
            "@@top\r\n"
            "\\gvar,btn,choice\r\n\\gvar,int,chosen\r\n"
            "\\scp,skey\r\n\\a,$10001,\"click\"\r\n"
            "\\scp,eff\r\n\\bg,$FF204080\r\n"
            "\\scp,choice\r\n\\l,\"button.b\"\r\n\\p,100,80,0,0\r\n\\ui,7\r\n\\e\r\n"
            "\\btn\r\n"
            "\\cal,chosen=ResultBtnInt(0)\r\n"
            "\\scp,choice\r\n\\d\r\n"
            "\\scp,eff\r\n\\bg,$FF30A050\r\n\\scp\r\n\\clk\r\n");
    Child engine;
    const std::string window = StartGame(engine, title);
    auto engineLog = [&] { return FileText(out_ / "engine.log"); };
    ASSERT_FALSE(HasFailure()) << engineLog();

    const std::string xdotool = tools_["xdotool"];
    ASSERT_EQ(X(xdotool + " mousemove --window " + window + " 20 20 click 1").status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(X(xdotool + " mousemove --window " + window + " 160 110 click 1").status, 0);
    ASSERT_TRUE(ShowsColour(window, {0x30, 0xA0, 0x50}, 320, 240)) << engineLog();
    // A last click ends the script and with it the run.
    ASSERT_EQ(X(xdotool + " click 1").status, 0);

    std::optional<int> status = engine.WaitFor(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the engine did not end\n" << engineLog();
    EXPECT_EQ(*status, 0) << engineLog();
    EXPECT_EQ(Variable(FileText(out_ / "vars.json"), "chosen"), "7");
}

TEST_F(WindowTest, ARightClickOpensTheMenuOverTheFrozenSceneAndEscapeClosesIt) {
    // The right button is bound to "menu" and every system action unlocked. The menu layout
    // tints the frozen blue scene half red and shows one white button; Escape closes it and the
    // blue scene is back. A left click then ends the wait, so the game went on.
    const std::string title = "suzuri-menu-test-" + std::to_string(::getpid());
    const std::vector<uint32_t> white(40 * 20, 0xFFFFFFFF);
    game_.SetBytes("System\\Menu\\back.bmp", EncodeBmp15(white.data(), 40, 20, 40));
    game_.SetText("System\\Menu\\Layout.dat",
                  "BlendColor=$80FF0000\r\nButtonCount=1\r\nbtn[0].Action=cancel\r\n"
                  "btn[0].Filename=back.bmp\r\nbtn[0].Position=100,20,10\r\n");
    SetGame(title,
            "@@top\r\n"
            "\\gvar,int,after\r\n"
            "\\scp,skey\r\n\\a,$10001,\"click\"\r\n\\a,$10002,\"menu\"\r\n"
            "\\scp,sys\r\n\\lk,0\r\n"
            "\\scp,eff\r\n\\bg,$FF204080\r\n\\scp\r\n"
            "\\clk\r\n"
            "\\cal,after=1\r\n");
    Child engine;
    const std::string window = StartGame(engine, title);
    auto engineLog = [&] { return FileText(out_ / "engine.log"); };
    ASSERT_FALSE(HasFailure()) << engineLog();
    const Pixel scene{0x20, 0x40, 0x80};
    ASSERT_TRUE(ShowsColour(window, scene, 320, 240)) << engineLog();

    const std::string xdotool = tools_["xdotool"];
    ASSERT_EQ(X(xdotool + " mousemove --window " + window + " 200 200 click 3").status, 0);
    // Half of $FF0000 over the scene: about (0x8F, 0x20, 0x40), the button white over it.
    const Pixel tinted{0x8F, 0x20, 0x40};
    const Pixel button{0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(ShowsAt(
        window,
        {{160, 120, tinted, 6}, {0, 0, tinted, 6}, {319, 239, tinted, 6}, {110, 25, button, 6}}))
        << engineLog();

    // Opening the menu clears the input and ignores it for 300 ms by design; then Escape, held
    // for a moment as a player's key is.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(X(xdotool + " keydown Escape sleep 0.2 keyup Escape").status, 0);
    ASSERT_TRUE(ShowsColour(window, scene, 320, 240)) << engineLog();
    // The menu is gone: once the input is taken again, a click reaches the script's wait and the
    // script runs out.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(X(xdotool + " mousemove --window " + window + " 160 120 click 1").status, 0);

    std::optional<int> status = engine.WaitFor(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the engine did not end\n" << engineLog();
    EXPECT_EQ(*status, 0) << engineLog();
    EXPECT_EQ(Variable(FileText(out_ / "vars.json"), "after"), "1");
    const std::string errors = FileText(game_.Path() + "/ERRORLOG.txt");
    EXPECT_EQ(errors.find("Layout.dat"), std::string::npos) << errors;
}

TEST_F(WindowTest, TheStartupDialogAppearsInTheWindowAndEnterStartsTheGame) {
    // The start-up settings dialog is drawn inside the window before the game: the slate title
    // bar and the paper of the dialog, over a black window. Enter presses its start button; the
    // game then runs its script to the end.
    const std::string title = "suzuri-startup-test-" + std::to_string(::getpid());
    game_.SetText("System\\etc\\Game.dat", "GameTitle=" + title +
                                               "\r\nScreenWidth=320\r\n"
                                               "ScreenHeight=240\r\nConfigStartupSkip=FALSE\r\n");
    game_.SetText("StartUp.s", "@@top\r\n\\gvar,int,ran\r\n\\cal,ran=1\r\n");
    Child engine;
    const std::string window = StartGame(engine, title);
    auto engineLog = [&] { return FileText(out_ / "engine.log"); };
    ASSERT_FALSE(HasFailure()) << engineLog();
    // A 560 × 560 dialog centred in a window 48 pixels larger.
    const Pixel slate{0x5C, 0x6B, 0x7D};
    const Pixel paper{0xF4, 0xF2, 0xEE};
    ASSERT_TRUE(ShowsAt(window, {{400, 36, slate, 4}, {40, 400, paper, 4}, {4, 4, {0, 0, 0}, 4}}))
        << engineLog();
    EXPECT_EQ(FileText(out_ / "vars.json"), "") << "the game waits for the dialog";
    ASSERT_EQ(X(tools_["xdotool"] + " key Return").status, 0);
    std::optional<int> status = engine.WaitFor(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the engine did not end\n" << engineLog();
    EXPECT_EQ(*status, 0) << engineLog();
    EXPECT_EQ(Variable(FileText(out_ / "vars.json"), "ran"), "1");

    // A termination signal while the dialog is open ends the program normally, the game unstarted;
    // the variable dump the run was asked for was not written, so its status says so.
    std::filesystem::remove(out_ / "vars.json");
    Child again;
    const std::string second = StartGame(again, title);
    ASSERT_TRUE(ShowsAt(second, {{400, 36, slate, 4}})) << engineLog();
    again.Signal(SIGTERM);
    status = again.WaitFor(std::chrono::seconds(20));
    ASSERT_TRUE(status) << "the engine did not end\n" << engineLog();
    EXPECT_EQ(*status, 1) << engineLog();
    EXPECT_NE(engineLog().find("--dump-vars"), std::string::npos) << engineLog();
    EXPECT_EQ(FileText(out_ / "vars.json"), "");
}

TEST_F(WindowTest, WithoutASoundCardSoundsStillEnd) {
    // An audio driver that gives nothing: the game runs silent, says so once, and a wait for a
    // voice ends when the voice would have.
    game_.SetBytes("voice.ogg", test::ReadFile((std::filesystem::path(__FILE__).parent_path() /
                                                "../data/sound/mono22050_1s.ogg")
                                                   .string()));
    game_.SetText("StartUp.s",
                  "@@top\r\n\\scp,snd(1)\r\n\\l,\"voice.ogg\"\r\n\\p,0\r\n\\wav,1\r\n");
    game_.Build();
    const std::string log = out_ / "engine.log";
    Child engine;
    ASSERT_TRUE(StartEngine(engine, {kEngine, game_.Path(), "--exit-at-end", "--frames", "2000"},
                            log, {{"SDL_AUDIODRIVER", "no-such-driver"}}));
    std::optional<int> status = engine.WaitFor(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the engine did not end\n" << FileText(log);
    EXPECT_EQ(*status, 0) << FileText(log);
    const std::string errors = FileText(game_.Path() + "/ERRORLOG.txt");
    EXPECT_NE(errors.find("no-such-driver"), std::string::npos) << errors;
}

TEST_F(WindowTest, TheDemoIsHeardThroughTheSoundCard) {
    // SDL's disk driver stands in for a sound card: it pulls in real time and writes what it
    // gets as raw 16-bit stereo.
    const std::string demo =
        (std::filesystem::path(kEngine).parent_path().parent_path() / "demo").string();
    ASSERT_TRUE(std::filesystem::exists(demo + "/GameData/data0.pack")) << demo;
    const std::string raw = out_ / "audio.raw";
    const std::string log = out_ / "engine.log";
    Child engine;
    // About three and a half seconds at the demo's 60 frames a second; the window closes by itself.
    ASSERT_TRUE(StartEngine(engine, {kEngine, demo, "--frames", "200"}, log,
                            {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw}}));
    std::optional<int> status = engine.WaitFor(std::chrono::seconds(60));
    ASSERT_TRUE(status) << "the engine did not end\n" << FileText(log);
    EXPECT_EQ(*status, 0) << FileText(log);
    const std::vector<uint8_t> bytes = test::ReadFile(raw);
    // The music fades in over 1.5 s from the start; from 2 s on it plays at full volume.
    const size_t from = 2 * 44100 * 4;
    ASSERT_GT(bytes.size(), from + 44100 * 4) << "less than three seconds were written";
    int peak = 0;
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
        peak = std::max(
            peak, std::abs(static_cast<int>(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8))));
    }
    EXPECT_GT(peak, 2000) << "the music is not heard";
}

}  // namespace
}  // namespace suzuri
