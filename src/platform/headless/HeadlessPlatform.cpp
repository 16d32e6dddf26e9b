#include "platform/headless/HeadlessPlatform.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>

#include "base/Error.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "platform/EventInputSource.h"
#include "platform/MemoryDisplay.h"
#include "platform/SingleInstance.h"
#include "platform/headless/HeadlessAudio.h"
#include "platform/headless/InputScript.h"

namespace suzuri {

namespace {

constexpr const char* kAnswerWords[] = {"yes", "no", "ok", "exit", "cancel", "title"};

class HeadlessWindow : public Window {
  public:
    HeadlessWindow(std::string caption, int width, int height)
        : caption_(std::move(caption)), width_(width), height_(height) {}

    void SetCaption(std::string_view cp932) override { caption_ = cp932; }
    std::string Caption() const override { return caption_; }
    void SetIcon(int /*width*/, int /*height*/, const uint32_t* /*argb*/) override {}
    void SetClientSize(int width, int height) override {
        width_ = width;
        height_ = height;
    }
    int ClientWidth() const override { return width_; }
    int ClientHeight() const override { return height_; }
    void CentreOnScreen() override {}
    void Show() override {
        visible_ = true;
        minimised_ = false;
    }
    bool Visible() const override { return visible_; }
    // Without a desktop nothing restores the window; it counts as minimised until shown again.
    bool Minimised() const override { return minimised_; }
    void Minimise() override { minimised_ = true; }
    bool SetFullScreen(bool on) override {
        fullScreen_ = on;
        return true;
    }
    bool FullScreen() const override { return fullScreen_; }
    void PumpEvents() override {
        if (onPump_) onPump_();
        // Several requests in one pump ask once; requests made by the handler wait for the next.
        bool close = closeRequests_ > 0;
        closeRequests_ = 0;
        if (close) Notify(WindowEvent::CloseRequest);
    }
    void RequestClose() override { ++closeRequests_; }
    // Called first in every pump: the input of the frame arrives there.
    void SetPumpHook(std::function<void()> hook) { onPump_ = std::move(hook); }

  private:
    std::function<void()> onPump_;
    std::string caption_;
    int width_;
    int height_;
    bool visible_ = false;
    bool minimised_ = false;
    bool fullScreen_ = false;
    int closeRequests_ = 0;
};

class HeadlessDisplay : public MemoryDisplay {
  public:
    explicit HeadlessDisplay(HeadlessWindow& window) : window_(window) {}

  protected:
    bool ApplyMode(bool fullScreen, int width, int height) override {
        window_.SetFullScreen(fullScreen);
        if (!fullScreen) window_.SetClientSize(width, height);
        return true;
    }
    void ReleaseObjects() override {}
    bool RebuildObjects(int, int) override { return true; }
    void ShowFrame(const uint32_t*, int, int, const std::vector<RowRun>&) override {}

  private:
    HeadlessWindow& window_;
};

class HeadlessPlatform : public Platform {
  public:
    HeadlessPlatform(const PlatformOptions& options, std::vector<std::string> answers)
        : window_(options.caption, options.width, options.height),
          display_(window_),
          dialogs_(std::move(answers), options.dialogEcho ? *options.dialogEcho : std::cerr),
          systemInfo_(CreateSystemInfo({ExecutablePath(), kSuzuriVersion, nullptr})),
          input_(options.width, options.height),
          opener_(options.dialogEcho ? *options.dialogEcho : std::cerr),
          audio_(clock_, options.audioCapture) {
        display_.SetWindowMode(options.width, options.height);
        window_.SetPumpHook([this] {
            input_.SetClientSize(window_.ClientWidth(), window_.ClientHeight());
            input_.BeginPump();
        });
    }
    ~HeadlessPlatform() override { window_.SetPumpHook(nullptr); }
    bool Headless() const override { return true; }
    Clock& GetClock() override { return clock_; }
    Window& GetWindow() override { return window_; }
    Display& GetDisplay() override { return display_; }
    Dialogs& GetDialogs() override { return dialogs_; }
    SystemInfo& GetSystemInfo() override { return *systemInfo_; }
    InputSource& GetInputSource() override { return input_; }
    PadSource& GetPadSource() override { return pad_; }
    AudioOutput& GetAudioOutput() override { return audio_; }
    Clipboard& GetClipboard() override { return clipboard_; }
    DesktopOpener& GetOpener() override { return opener_; }

  private:
    VirtualClock clock_;
    HeadlessWindow window_;
    HeadlessDisplay display_;
    HeadlessDialogs dialogs_;
    std::unique_ptr<SystemInfo> systemInfo_;
    EventInputSource input_;
    RecordingOpener opener_;
    MemoryClipboard clipboard_;
    VirtualPad pad_;
    HeadlessAudio audio_;
};

}  // namespace

std::vector<std::string> HeadlessDialogs::ReadAnswersFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) throw EError(Utf8ToCp932("cannot read the answers file " + hostPath));
    std::vector<std::string> answers;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        size_t b = line.find_first_not_of(" \t\r");
        if (b == std::string::npos || line[b] == '#') continue;
        size_t e = line.find_last_not_of(" \t\r");
        std::string word = LowerAscii(line.substr(b, e - b + 1));
        bool known = false;
        for (const char* w : kAnswerWords) known = known || word == w;
        if (!known) {
            throw EError(Utf8ToCp932(hostPath + ":" + std::to_string(number) +
                                     ": unknown answer \"" + Cp932ToUtf8(word) +
                                     "\" (expected yes, no, ok, exit, cancel or title)"));
        }
        answers.push_back(word);
    }
    return answers;
}

int HeadlessDialogs::Show(const DialogRequest& request) {
    echo_ << "[dialog] " << Cp932ToUtf8(request.caption) << "\n";
    echo_ << Cp932ToUtf8(request.text) << "\n";
    echo_ << "[buttons]";
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        echo_ << (i == request.defaultButton ? " *" : " ") << "["
              << Cp932ToUtf8(request.buttons[i].text) << "]";
    }
    echo_ << "\n";
    if (request.buttons.empty()) {
        echo_ << "[answer] (none)\n";
        return request.closedResult;
    }
    const DialogButton& fallback =
        request.buttons[std::min(request.defaultButton, request.buttons.size() - 1)];
    if (next_ >= answers_.size()) {
        echo_ << "[answer] " << fallback.word << " (default)\n";
        return fallback.result;
    }
    const std::string& word = answers_[next_++];
    for (const DialogButton& button : request.buttons) {
        if (button.word == word) {
            echo_ << "[answer] " << word << "\n";
            return button.result;
        }
    }
    // The word is used up all the same, so the answers stay in step with the dialogs.
    echo_ << "[answer] " << fallback.word << " (default; \"" << word
          << "\" is not an answer to this dialog)\n";
    return fallback.result;
}

std::unique_ptr<Platform> CreateHeadlessPlatform(const PlatformOptions& options) {
    std::vector<std::string> answers;
    if (!options.answersFile.empty())
        answers = HeadlessDialogs::ReadAnswersFile(options.answersFile);
    return std::make_unique<HeadlessPlatform>(options, std::move(answers));
}

}  // namespace suzuri
