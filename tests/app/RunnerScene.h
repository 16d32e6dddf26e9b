// A small game run by the real engine headless for picture tests: its screen size, files and
// start script set by the test, run for some frames with shots of chosen frames and scripted
// input, the shots read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "StartupGame.h"
#include "TestUtil.h"
#include "anim/AnimDescription.h"
#include "anim/AnimationData.h"
#include "base/Stream.h"
#include "graphics/ARGB8888.h"
#include "graphics/ImageDecoders.h"

namespace suzuri::test {

class RunnerSceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetScreen(64, 48);
        WriteFile(answers_, "exit\n");
    }

    // The game's screen size (and any further Game.dat lines).
    void SetScreen(int width, int height, const std::string& moreSettings = "") {
        game_.SetText("System\\etc\\Game.dat",
                      Cat({"GameTitle=試験ゲーム\r\nConfigStartupSkip=TRUE\r\nScreenWidth=",
                           std::to_string(width), "\r\nScreenHeight=", std::to_string(height),
                           "\r\n", moreSettings}));
    }

    // The committed 16-pixel test font in every font slot, so that pictures of text do not
    // depend on the machine's fonts.
    void UseTestFont() {
        game_.SetBytes("system\\font\\testfont.of", ReadFile(TestFontPath(false)));
        game_.SetBytes("system\\font\\@testfont.of", ReadFile(TestFontPath(true)));
        std::string fonts;
        for (int slot = 0; slot < 8; ++slot) {
            fonts += Cat({"font[", std::to_string(slot), "].list[0]=testfont\r\n"});
        }
        game_.SetText("system\\font\\fontdata.dat", fonts);
    }

    // The start script: the body after "@@top", then a long wait.
    void SetScript(const std::string& body) {
        game_.SetText("StartUp.s", Cat({"@@top\r\n", body, "\\wait,100000\r\n"}));
    }

    // Builds the game and runs it headless from the output folder with the runner's options;
    // the exit status and what it printed.
    RunResult RunWith(const std::string& options) {
        game_.Build();
        return RunCommand(
            Cat({"(cd ", out_.Path(), " && XDG_RUNTIME_DIR=", locks_.Path(), " ", SUZURI_ENGINE,
                 " --headless ", game_.Path(), " --answers ", answers_, " ", options, " 2>&1)"}));
    }

    // Runs the game for `frames` frames with shots "N.png" of the given frames.
    void Run(int frames, const std::vector<int>& shots, const std::string& input = "") {
        std::string options = "--frames " + std::to_string(frames);
        for (int frame : shots) {
            options += Cat({" --shot ", std::to_string(frame), ":", std::to_string(frame), ".png"});
        }
        if (!input.empty()) {
            WriteFile(out_ / "input.txt", input);
            options += " --input input.txt";
        }
        const RunResult r = RunWith(options);
        ASSERT_EQ(r.status, 0) << r.output;
    }

    // A shot written into the output folder (pictures cannot be copied, so the test holds it by
    // pointer); by frame, "N.png", or by file name.
    std::unique_ptr<TARGB8888> Shot(const std::string& name) {
        auto image = std::make_unique<TARGB8888>();
        TMemoryStream stream(ReadFile(out_ / name));
        DecodePng(stream, *image);
        return image;
    }
    std::unique_ptr<TARGB8888> Shot(int frame) { return Shot(std::to_string(frame) + ".png"); }

    static uint32_t Rgb(const TARGB8888& image, int x, int y) {
        return image.Pixel(x, y) & 0xFFFFFF;
    }

    // Whether any pixel of the rectangle [x1, x2) × [y1, y2) has another colour than `rgb`.
    static bool Lit(const TARGB8888& image, int x1, int y1, int x2, int y2, uint32_t rgb = 0) {
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x) {
                if (Rgb(image, x, y) != rgb) return true;
            }
        }
        return false;
    }

    // The first column of row y whose colour is `rgb`, or -1.
    static int FirstColumn(const TARGB8888& image, int y, uint32_t rgb) {
        for (int x = 0; x < image.Width(); ++x) {
            if (Rgb(image, x, y) == rgb) return x;
        }
        return -1;
    }

    // A ".b" file in the game from a suzuri-anim description; every image it names is `picture`
    // (PNG bytes; none for descriptions of fills only).
    void AddAnimation(const std::string& name, const std::string& description,
                      const std::vector<uint8_t>& picture = {}) {
        const TABMPFileData data = animtool::ParseAnimationDescription(
            description, name, [&picture](const std::string&) { return picture; });
        game_.SetBytes(name, WriteAnimationFile(data));
    }

    TempDir locks_;
    TempDir out_;
    StartupGame game_;
    const std::string answers_ = out_ / "answers.txt";
};

}  // namespace suzuri::test
