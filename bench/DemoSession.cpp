/*
 * Runs the demo headless in a private copy. The constructor checks for the pack, makes a fresh
 * temporary folder, copies GameData and an answers file into it, makes it the current folder, and
 * then starts the platform and main window. Stop undoes these steps in reverse order. Frame makes
 * idle calls until the game system's frame count moves, delivering the queued input scripts on
 * each pass. Click and Wheel queue one-line scripts for the next frame, and each is dropped once
 * its last event frame has run.
 */
#include "DemoSession.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "app/KelSystem.h"
#include "app/MainWindow.h"
#include "app/SystemDialogs.h"
#include "platform/EventInputSource.h"

namespace suzuri::bench {

namespace fs = std::filesystem;

DemoSession::DemoSession(const fs::path& demoDir) {
    if (!fs::exists(demoDir / "GameData/data0.pack")) {
        throw std::runtime_error("no packed demo in " + demoDir.string());
    }
    std::string tmpl = (fs::temp_directory_path() / "suzuri-demo-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place in the string's buffer, so folder_ is taken from tmpl
    // only after the call succeeds.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
    folder_ = tmpl;
    fs::copy(demoDir / "GameData", folder_ / "GameData", fs::copy_options::recursive);
    // The close box answered with "exit", as the demo's own headless run does.
    std::ofstream(folder_ / "answers.txt") << "exit\n";
    previousFolder_ = fs::current_path();
    fs::current_path(folder_);
    // A constructor that throws gets no destructor call, so Stop runs here to restore the current
    // folder and delete the copy before the exception is rethrown.
    try {
        Start();
    } catch (...) {
        Stop();
        throw;
    }
}

void DemoSession::Start() {
    PlatformOptions options;
    options.headless = true;
    options.answersFile = (folder_ / "answers.txt").string();
    options.dialogEcho = &echo_;
    platform_ = CreatePlatform(options);
    SetSystemDialogs(&platform_->GetDialogs());
    form_ = std::make_unique<TMainWindow>(*platform_);
    form_->Idle();  // the start-up sequence
    if (form_->StartState() != 1 || !form_->GameSystem() || !form_->GameSystem()->GameScript()) {
        throw std::runtime_error("the demo did not start");
    }
}

DemoSession::~DemoSession() {
    Stop();
}

void DemoSession::Stop() {
    // The window goes first, then the dialogs hook, then the platform both of them use. Errors go
    // to ec so Stop never throws, and the folder is removed only after the current folder has
    // moved out of it.
    form_.reset();
    SetSystemDialogs(nullptr);
    platform_.reset();
    std::error_code ec;
    fs::current_path(previousFolder_, ec);
    fs::remove_all(folder_, ec);
}

TKelSystem& DemoSession::System() {
    return *form_->GameSystem();
}
TKelScript& DemoSession::Game() {
    return *System().GameScript();
}

void DemoSession::Click(int x, int y) {
    // Example: with 39 frames run, this queues "40 click 400 404", which is the click
    // PlayToMidScene sends.
    const long frame = frames_ + 1;
    input_.push_back(InputScript::Parse(
        std::to_string(frame) + " click " + std::to_string(x) + " " + std::to_string(y) + "\n",
        "click"));
}

void DemoSession::Wheel(int steps) {
    const long frame = frames_ + 1;
    input_.push_back(InputScript::Parse(
        std::to_string(frame) + " wheel " + std::to_string(steps) + "\n", "wheel"));
}

void DemoSession::PlayToMidScene() {
    constexpr int kStartClick = 40;
    constexpr int kMidScene = 200;
    while (frames_ < kMidScene) {
        if (frames_ + 1 == kStartClick) Click(400, 404);
        if (!Frame()) throw std::runtime_error("the demo closed");
    }
}

bool DemoSession::Frame() {
    auto* events = dynamic_cast<EventInputSource*>(&platform_->GetInputSource());
    auto* pad = dynamic_cast<VirtualPad*>(&platform_->GetPadSource());
    const long before = System().FrameCount();
    // As the runner's loop: the pump, the input of the frame about to run, one idle call; an
    // idle call that found no frame due only moved the virtual clock on.
    while (!form_->Closed()) {
        platform_->GetWindow().PumpEvents();
        if (form_->Closed()) break;
        if (events) {
            for (InputScript& script : input_) script.Deliver(frames_ + 1, *events, pad);
        }
        form_->Idle();
        // A changed frame count is the only sign that the idle call ran a frame.
        if (!form_->Closed() && System().FrameCount() != before) {
            ++frames_;
            // Clicks are released the frame after they were pressed.
            std::erase_if(input_, [&](const InputScript& script) {
                return script.Events().empty() || script.Events().back().frame <= frames_;
            });
            return true;
        }
    }
    return false;
}

}  // namespace suzuri::bench
