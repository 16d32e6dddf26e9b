// The engine's entry point: the command line, the single-instance guard, the platform, and the
// loop that gives the main window one idle call per iteration.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "app/MainForm.h"
#include "app/SystemDialogs.h"
#include "base/Error.h"
#include "base/TextConv.h"
#include "platform/Platform.h"
#include "platform/SingleInstance.h"
#include "platform/headless/HeadlessPlatform.h"

namespace {

using namespace suzuri;

constexpr int kUsageStatus = 2;
constexpr long kDefaultHeadlessFrames = 60;

void Usage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: suzuri [GAME_DIR]\n"
        "       suzuri --headless GAME_DIR [--frames N] [--answers FILE]\n"
        "\n"
        "Runs the game in GAME_DIR (default: the folder of this program), which holds\n"
        "GameData/ with the packs data0.pack ... data15.pack.\n"
        "\n"
        "  --headless      no window, no sound, virtual clock; also chosen when there is\n"
        "                  no display (DISPLAY / WAYLAND_DISPLAY unset)\n"
        "  --frames N      run N frames after start-up, then close: headless the close\n"
        "                  box is used (answer its dialog with --answers), in a window the\n"
        "                  game closes without asking (headless default %ld)\n"
        "  --answers FILE  headless answers to the dialogs, one word a line: ok, yes, no,\n"
        "                  exit, cancel, title; a dialog takes its default once they run out\n"
        "  --help          show this text\n"
        "\n"
        "Exit status: 0 normal end, 1 the game stopped with an error message,\n"
        "2 bad command line or game folder.\n",
        kDefaultHeadlessFrames);
}

struct Options {
    bool headless = false;
    long frames = 0;  // 0: not given
    std::string answersFile;
    std::string gameDir;
};

// Nullopt (after printing why) for a command line that cannot be run.
std::optional<Options> ParseOptions(int argc, char** argv, bool& help) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto needValue = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "suzuri: %s needs a value\n", argv[i]);
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            help = true;
            return o;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--frames") {
            const char* v = needValue();
            if (!v) return std::nullopt;
            std::string_view text = v;
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), o.frames);
            if (ec != std::errc() || end != text.data() + text.size() || o.frames < 1) {
                std::fprintf(stderr, "suzuri: --frames needs a positive number, not '%s'\n", v);
                return std::nullopt;
            }
        } else if (arg == "--answers") {
            const char* v = needValue();
            if (!v) return std::nullopt;
            o.answersFile = v;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "suzuri: unknown option %s\n", argv[i]);
            return std::nullopt;
        } else if (o.gameDir.empty()) {
            o.gameDir = arg;
        } else {
            std::fprintf(stderr, "suzuri: more than one game folder given\n");
            return std::nullopt;
        }
    }
    return o;
}

// Runs the game until its window closes. A fatal stop ends the process from inside instead.
void Run(Platform& platform, const Options& options) {
    SetSystemDialogs(&platform.GetDialogs());
    {
        TForm1 form(platform);
        Window& window = platform.GetWindow();
        window.SetEventHandler([&form](WindowEvent e) {
            switch (e) {
                case WindowEvent::CloseRequest:
                    form.CloseQuery();
                    break;
                case WindowEvent::Expose:
                    form.Paint();
                    break;
                case WindowEvent::Minimised:
                    form.Minimised(true);
                    break;
                case WindowEvent::Restored:
                    form.Minimised(false);
                    break;
                default:
                    break;
            }
        });
        auto* scripted = dynamic_cast<HeadlessDialogs*>(&platform.GetDialogs());
        const long frameLimit =
            options.frames ? options.frames : (platform.Headless() ? kDefaultHeadlessFrames : 0);
        long frames = 0;
        long nextClose = frameLimit;
        while (!form.Closed()) {
            window.PumpEvents();
            if (form.Closed()) break;
            // The idle call that runs the start-up sequence is not a frame.
            const bool started = form.StartState() == 1;
            form.Idle();
            if (!started || form.Closed()) continue;
            if (frameLimit == 0 || ++frames < nextClose) continue;
            if (!platform.Headless()) {
                form.SetQuitFlag();
            } else if (frames == frameLimit || (scripted && scripted->AnswersLeft() > 0)) {
                // Headless the close box is used; a game kept open by the answer runs on for
                // another round while answers remain, then closes without asking.
                window.RequestClose();
                nextClose += frameLimit;
            } else {
                form.SetQuitFlag();
            }
        }
        window.SetEventHandler(nullptr);
    }
    SetSystemDialogs(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    bool help = false;
    auto options = ParseOptions(argc, argv, help);
    if (help) {
        Usage(stdout);
        return 0;
    }
    if (!options) {
        Usage(stderr);
        return kUsageStatus;
    }

    // A second engine of the same name ends here, before any window exists.
    SingleInstance::Result guard;
    auto instance = SingleInstance::Acquire(ExecutableName(), guard);
    if (guard == SingleInstance::Result::AlreadyRunning) return 0;

    std::error_code ec;
    if (options->gameDir.empty()) {
        std::string self = ExecutablePath();
        options->gameDir = self.empty() ? "." : std::filesystem::path(self).parent_path().string();
    }
    if (!options->answersFile.empty()) {
        options->answersFile = std::filesystem::absolute(options->answersFile, ec).string();
    }
    if (!std::filesystem::is_directory(options->gameDir, ec)) {
        std::fprintf(stderr, "suzuri: the game folder %s does not exist or is no folder\n",
                     options->gameDir.c_str());
        return kUsageStatus;
    }
    if (::chdir(options->gameDir.c_str()) != 0 || ::access(".", R_OK | X_OK) != 0) {
        std::fprintf(stderr, "suzuri: cannot enter the game folder %s: %s\n",
                     options->gameDir.c_str(), std::strerror(errno));
        return kUsageStatus;
    }

    PlatformOptions platformOptions;
    platformOptions.headless = options->headless || !HasWindowSystem();
    platformOptions.answersFile = options->answersFile;
    std::unique_ptr<Platform> platform;
    try {
        platform = CreatePlatform(platformOptions);
    } catch (const EError& e) {
        std::fprintf(stderr, "suzuri: %s\n", Cp932ToUtf8(e.what()).c_str());
        // Headless only a bad answers file can stop the platform; a window system that refuses
        // a window is the machine's problem, not the command line's.
        return platformOptions.headless ? kUsageStatus : 1;
    }
    Run(*platform, *options);
    return 0;
}
