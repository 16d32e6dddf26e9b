// The demo game running headless in this process on the virtual clock, the way the runner plays
// it: a copy of the packed demo in a temporary folder (its saves go there too), the runner's
// scripted input, one frame per call. Shared by the save benchmark and the save/load soak.
#pragma once

#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/Platform.h"
#include "platform/headless/InputScript.h"

namespace suzuri {
class TKelScript;
class TKelSystem;
class TMainWindow;
}  // namespace suzuri

namespace suzuri::bench {

class DemoSession {
  public:
    // Copies demoDir/GameData into a new temporary folder and starts the game there;
    // std::runtime_error when it does not start. The current folder is the game's while this
    // lives (the engine finds its files there) and goes back afterwards.
    explicit DemoSession(const std::filesystem::path& demoDir);
    ~DemoSession();
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    // Runs until the game system has run one more frame; false once the window closed.
    bool Frame();
    // A left click at (x, y) of the picture in the next frame, released in the frame after.
    void Click(int x, int y);
    // Wheel steps (up when positive) in the next frame.
    void Wheel(int steps);

    // Plays on to the demo's mid-scene: the start button is clicked in frame 40, and by frame 200
    // the girl stands on the field, the dialogue window and name plate are up, the first page is
    // typing with its voice and the music plays. std::runtime_error when the game closes first.
    void PlayToMidScene();

    // Frames run since start-up.
    long Frames() const { return frames_; }
    TKelSystem& System();
    TKelScript& Game();
    Platform& GetPlatform() { return *platform_; }
    const std::filesystem::path& Folder() const { return folder_; }
    // What the headless dialogs showed (UTF-8).
    std::string DialogsShown() const { return echo_.str(); }

  private:
    void Start();
    void Stop();

    std::filesystem::path previousFolder_;
    std::filesystem::path folder_;
    std::ostringstream echo_;
    std::unique_ptr<Platform> platform_;
    std::unique_ptr<TMainWindow> form_;
    std::vector<InputScript> input_;
    long frames_ = 0;
};

}  // namespace suzuri::bench
