#include "platform/sdl/SdlPlatform.h"

#include <SDL.h>

#include <strings.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <system_error>

#include "base/Error.h"
#include "base/TextConv.h"
#include "platform/EventInputSource.h"
#include "platform/LetterBox.h"
#include "platform/MemoryDisplay.h"
#include "platform/SingleInstance.h"
#include "platform/sdl/ImGuiForms.h"
#include "platform/sdl/KeyMap.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlClipboard.h"
#include "platform/sdl/SdlPads.h"
#include "platform/sdl/X11Wait.h"

namespace suzuri {

namespace {

std::string SdlError(const char* what) {
    return Utf8ToCp932(std::string(what) + ": " + SDL_GetError());
}

// Whether the machine has a graphics device a GL driver could use: a DRM node under /dev/dri.
// Without one, the only GL is a software rasteriser, which costs tens of megabytes to load and
// draws a scaled picture no faster than SDL's own software renderer.
bool HasGraphicsDevice() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
    }
    return false;
}

// Software rendering when asked for by name (SDL_RENDER_DRIVER) or when there is no graphics
// device. Then the window's own surface must not be put on a GL texture either (SDL would load
// GL for that on its own), unless the user said otherwise.
bool ChooseSoftwareRenderer() {
    const char* named = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool software =
        named && *named ? strcasecmp(named, "software") == 0 : !HasGraphicsDevice();
    if (software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return software;
}

// Holds SDL's video part for the life of the platform (SDL counts nested starts).
class SdlVideo {
  public:
    SdlVideo() {
        // The engine asks before closing; SDL must not turn the close box into a quit of its own.
        SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
        // A termination signal is the engine's own business (it ends without asking); SDL would
        // turn it into a close request that shows the close dialog.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw EError(SdlError("SDL video"));
    }
    ~SdlVideo() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
};

class SdlWindow : public Window {
  public:
    SdlWindow(const std::string& captionCp932, int width, int height) {
        window_ = SDL_CreateWindow(Cp932ToUtf8(captionCp932).c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, width, height,
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
        if (!window_) throw EError(SdlError("SDL window"));
        x11_ = std::make_unique<X11EventWait>(window_);
        id_ = SDL_GetWindowID(window_);
        SDL_AddEventWatch(&SdlWindow::EventQueued, this);
    }
    ~SdlWindow() override {
        SDL_DelEventWatch(&SdlWindow::EventQueued, this);
        SDL_DestroyWindow(window_);
    }

    SDL_Window* Handle() const { return window_; }

    void SetCaption(std::string_view cp932) override {
        SDL_SetWindowTitle(window_, Cp932ToUtf8(cp932).c_str());
    }
    std::string Caption() const override { return Utf8ToCp932(SDL_GetWindowTitle(window_)); }
    void SetIcon(int width, int height, const uint32_t* argb) override {
        if (!argb || width <= 0 || height <= 0 || width > 1024 || height > 1024) return;
        // SDL only reads the pixels while setting the icon, so the caller's buffer can be used.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint32_t*>(argb), width, height, 32, width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!surface) return;
        SDL_SetWindowIcon(window_, surface);
        SDL_FreeSurface(surface);
    }
    void SetClientSize(int width, int height) override {
        if (width > 0 && height > 0) SDL_SetWindowSize(window_, width, height);
    }
    int ClientWidth() const override {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return w;
    }
    int ClientHeight() const override {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        return h;
    }
    void CentreOnScreen() override {
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    void Show() override { SDL_ShowWindow(window_); }
    bool Visible() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0; }
    bool Minimised() const override {
        return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
    }
    void Minimise() override { SDL_MinimizeWindow(window_); }
    bool SetFullScreen(bool on) override {
        return SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
    }
    bool FullScreen() const override {
        return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    }

    void WaitForInput(Clock& clock, uint32_t ms) override {
        if (!x11_->Available()) {
            clock.Sleep(ms);
            return;
        }
        if (x11_->Wait(ms)) inputSeen_ = true;
        waited_ = true;
    }

    void PumpEvents() override {
        // Several close events in one pump (close box plus a signal) ask only once.
        bool close = closeRequests_ > 0;
        closeRequests_ = 0;
        const Uint32 id = id_;
        if (onPumpStart_) onPumpStart_();
        const bool full = FullPumpDue();
        if (full) {
            SDL_PumpEvents();
            inputSeen_ = false;
            quietPumps_ = 0;
        }
        waited_ = false;
        // SDL's queue is looked at after a full pump or when something was queued since the
        // last look. An event another thread queues just as the flag is cleared waits for the
        // next full pump.
        const bool flagged = queued_.exchange(false, std::memory_order_acq_rel);
        const bool look = full || flagged;
        SDL_Event e;
        // Only what is queued: SDL_PollEvent would pump again for every event.
        while (look && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            if (e.type == SDL_KEYDOWN && e.key.windowID == id && !e.key.repeat &&
                e.key.keysym.scancode == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
                // Alt+Enter switches between the window and desktop full screen; the game does
                // not see the Enter.
                if (HasEventHandler()) {
                    Notify(WindowEvent::ToggleFullScreen);
                } else {
                    SetFullScreen(!FullScreen());
                }
                continue;
            }
            if (e.type == SDL_JOYDEVICEADDED || e.type == SDL_JOYDEVICEREMOVED) {
                if (onPadDevices_) onPadDevices_();
                continue;
            }
            if (onInputEvent_ && onInputEvent_(e, id)) continue;
            if (e.type == SDL_QUIT) {
                close = true;
            } else if (e.type == SDL_RENDER_DEVICE_RESET || e.type == SDL_RENDER_TARGETS_RESET) {
                if (onDeviceReset_) onDeviceReset_();
            } else if (e.type == SDL_WINDOWEVENT && e.window.windowID == id) {
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        close = true;
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:  // letter-boxed anew at the new size
                        Notify(WindowEvent::Expose);
                        break;
                    case SDL_WINDOWEVENT_MINIMIZED:
                        Notify(WindowEvent::Minimised);
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                        Notify(WindowEvent::Restored);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        Notify(WindowEvent::FocusGained);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        Notify(WindowEvent::FocusLost);
                        break;
                    default:
                        break;
                }
            }
        }
        if (close) Notify(WindowEvent::CloseRequest);
    }
    void RequestClose() override { ++closeRequests_; }

    void SetDeviceResetHandler(std::function<void()> handler) {
        onDeviceReset_ = std::move(handler);
    }
    // A game pad was plugged in or pulled out.
    void SetPadDeviceHandler(std::function<void()> handler) { onPadDevices_ = std::move(handler); }
    // Input: called at the start of every pump, and for every event (true when it was used up).
    void SetInputHandlers(std::function<void()> pumpStart,
                          std::function<bool(const SDL_Event&, Uint32)> event) {
        onPumpStart_ = std::move(pumpStart);
        onInputEvent_ = std::move(event);
    }

  private:
    // SDL's pump reads the X connection, pads, the input method and the system's device news.
    // After a wait that saw the connection stay quiet, with nothing left in Xlib's queue and no
    // pad to poll, there is nothing for it to find but device news, which can wait a few frames.
    bool FullPumpDue() {
        if (!x11_->Available() || !waited_ || inputSeen_ || x11_->Queued()) return true;
        if (SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_NumJoysticks() > 0) return true;
        return ++quietPumps_ >= kQuietPumpsBetweenFullPumps;
    }
    static constexpr int kQuietPumpsBetweenFullPumps = 8;

    static int EventQueued(void* self, SDL_Event*) {
        static_cast<SdlWindow*>(self)->queued_.store(true, std::memory_order_release);
        return 1;
    }

    SDL_Window* window_ = nullptr;
    Uint32 id_ = 0;
    std::unique_ptr<X11EventWait> x11_;
    std::atomic<bool> queued_{false};  // an event went into SDL's queue
    bool waited_ = false;              // a wait ran since the last pump
    bool inputSeen_ = false;           // and the connection had something to read
    int quietPumps_ = 0;
    int closeRequests_ = 0;
    std::function<void()> onDeviceReset_;
    std::function<void()> onPumpStart_;
    std::function<bool(const SDL_Event&, Uint32)> onInputEvent_;
    std::function<void()> onPadDevices_;
};

// One streaming texture of the game's size, scaled to the (resizable) window keeping its aspect
// ratio, with black bars where the shapes differ. Only the rows changed since the last frame are
// uploaded.
class SdlDisplay : public MemoryDisplay {
  public:
    explicit SdlDisplay(SdlWindow& window) : window_(window) {
        window_.SetDeviceResetHandler([this] { MarkDeviceLost(); });
    }
    ~SdlDisplay() override {
        window_.SetDeviceResetHandler(nullptr);
        Release();
    }

  protected:
    bool ApplyMode(bool fullScreen, int width, int height) override {
        SDL_Window* w = window_.Handle();
        if (fullScreen) {
            if (SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
                LogFailure(SdlError("SDL_SetWindowFullscreen"), 0);
                return false;
            }
        } else {
            if (SDL_SetWindowFullscreen(w, 0) != 0) {
                LogFailure(SdlError("SDL_SetWindowFullscreen"), 0);
                return false;
            }
            SDL_SetWindowSize(w, width, height);
        }
        return CreateObjects(width, height);
    }

    void ReleaseObjects() override {
        if (texture_) {
            LogStep(SysText(u8"テクスチャを解放します"));
            SDL_DestroyTexture(texture_);
        }
        if (renderer_) {
            LogStep(SysText(u8"レンダラを解放します"));
            SDL_DestroyRenderer(renderer_);
        }
        texture_ = nullptr;
        renderer_ = nullptr;
    }

    bool RebuildObjects(int width, int height) override {
        ReleaseObjects();
        return CreateObjects(width, height);
    }

    void ShowFrame(const uint32_t* pixels, int width, int height,
                   const std::vector<RowRun>& rows) override {
        (void)height;
        if (!renderer_ || !texture_) return;
        for (const RowRun& r : rows) {
            SDL_Rect rect{0, r.top, width, r.bottom - r.top};
            const uint32_t* first = pixels + static_cast<size_t>(r.top) * width;
            if (SDL_UpdateTexture(texture_, &rect, first, width * 4) != 0) {
                LogFailure(SdlError("SDL_UpdateTexture"), 0);
            }
        }
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        const LetterBox box = Placement();
        SDL_Rect target{box.left, box.top, box.width, box.height};
        SDL_RenderCopy(renderer_, texture_, nullptr, &target);
        SDL_RenderPresent(renderer_);
    }

    std::vector<uint32_t> ReadShownPicture() override {
        // The picture is drawn again 1:1 (no letter-box) and read from the render target.
        if (!renderer_ || !texture_ || FrontBuffer().empty()) return {};
        SDL_RenderSetLogicalSize(renderer_, 0, 0);
        SDL_RenderSetScale(renderer_, 1.0f, 1.0f);
        SDL_RenderSetViewport(renderer_, nullptr);
        SDL_Rect rect{0, 0, textureWidth_, textureHeight_};
        std::vector<uint32_t> out(static_cast<size_t>(textureWidth_) * textureHeight_);
        SDL_RenderClear(renderer_);
        bool ok = SDL_RenderCopy(renderer_, texture_, nullptr, &rect) == 0 &&
                  SDL_RenderReadPixels(renderer_, &rect, SDL_PIXELFORMAT_ARGB8888, out.data(),
                                       textureWidth_ * 4) == 0;
        if (!ok) return {};
        return out;
    }

  public:
    // Where the picture lands in the renderer's output (pixels): scaled, centred, letter-boxed.
    LetterBox Placement() const {
        int w = 0, h = 0;
        if (!renderer_ || SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) {
            SDL_GetWindowSize(window_.Handle(), &w, &h);
        }
        return FitLetterBox(w, h, PictureWidth(), PictureHeight());
    }
    // The window's renderer, made now when the display has not made it yet (a dialog before the
    // game's picture exists); null when none can be made.
    SDL_Renderer* EnsureRenderer() {
        if (!renderer_) CreateRenderer();
        return renderer_;
    }
    // The game's last picture, letter-boxed, without presenting (what a dialog is drawn over).
    void DrawBackdrop() {
        if (!renderer_) return;
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        if (!texture_) return;
        const LetterBox box = Placement();
        SDL_Rect target{box.left, box.top, box.width, box.height};
        SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    }
    // The picture's own size; the window's until the display has made its objects.
    int PictureWidth() const { return textureWidth_ > 0 ? textureWidth_ : window_.ClientWidth(); }
    int PictureHeight() const {
        return textureHeight_ > 0 ? textureHeight_ : window_.ClientHeight();
    }

  protected:
    void ApplySettings() override {
        if (texture_) {
            SDL_SetTextureScaleMode(texture_, GetScaleFilter() == ScaleFilter::Smooth
                                                  ? SDL_ScaleModeLinear
                                                  : SDL_ScaleModeNearest);
        }
        // Full screen waits for the retrace as a flip would; a window only when asked to.
        if (renderer_) SDL_RenderSetVSync(renderer_, FullScreenMode() || VsyncInWindow() ? 1 : 0);
    }

  private:
    bool CreateRenderer() {
        LogStep(SysText(u8"デフォルトのドライバを使用します"));
        if (ChooseSoftwareRenderer()) {
            renderer_ = SDL_CreateRenderer(window_.Handle(), -1, SDL_RENDERER_SOFTWARE);
        } else {
            renderer_ = SDL_CreateRenderer(window_.Handle(), -1, SDL_RENDERER_ACCELERATED);
        }
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_.Handle(), -1, 0);
        if (!renderer_) {
            LogFailure(SdlError("SDL_CreateRenderer"), 0);
            return false;
        }
        if (SDL_RendererInfo info{}; SDL_GetRendererInfo(renderer_, &info) == 0) {
            LogDetail(Utf8ToCp932(std::string("renderer: ") + info.name));
        }
        return true;
    }

    bool CreateObjects(int width, int height) {
        if (!renderer_ && !CreateRenderer()) return false;
        if (texture_ && (textureWidth_ != width || textureHeight_ != height)) {
            SDL_DestroyTexture(texture_);
            texture_ = nullptr;
        }
        if (!texture_) {
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, width, height);
            if (!texture_) {
                LogFailure(SdlError("SDL_CreateTexture"), 0);
                return false;
            }
            textureWidth_ = width;
            textureHeight_ = height;
        }
        ApplySettings();
        return true;
    }

    SdlWindow& window_;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
};

// Keyboard, mouse and focus from the window's events. The pointer is kept in picture pixels,
// mapped through the display's own letter-box placement; window points are first scaled to the
// renderer's output pixels (they differ on high-density screens).
class SdlInput : public EventInputSource {
  public:
    SdlInput(SdlWindow& window, SdlDisplay& display)
        : EventInputSource(window.ClientWidth(), window.ClientHeight()),
          window_(window),
          display_(display) {
        window_.SetInputHandlers([this] { PumpStart(); },
                                 [this](const SDL_Event& e, Uint32 id) { return Handle(e, id); });
    }
    ~SdlInput() override { window_.SetInputHandlers(nullptr, nullptr); }

    void SetCursorVisible(bool visible) override {
        if (visible != CursorVisible()) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
        EventInputSource::SetCursorVisible(visible);
    }

  protected:
    void MovePointer(int x, int y) override {
        int wx = 0, wy = 0;
        PictureToWindow(Box(), x, y, wx, wy);
        double sx = 1.0, sy = 1.0;
        PointsPerPixel(sx, sy);
        SDL_WarpMouseInWindow(window_.Handle(), static_cast<int>(wx * sx),
                              static_cast<int>(wy * sy));
        SetPointer(x, y);
    }

  private:
    LetterBox Box() const { return display_.Placement(); }

    void PointsPerPixel(double& sx, double& sy) const {
        int pw = 0, ph = 0, ww = 0, wh = 0;
        SDL_GetWindowSize(window_.Handle(), &ww, &wh);
        SDL_Renderer* r = SDL_GetRenderer(window_.Handle());
        if (!r || SDL_GetRendererOutputSize(r, &pw, &ph) != 0 || pw <= 0 || ph <= 0) {
            sx = sy = 1.0;
            return;
        }
        sx = static_cast<double>(ww) / pw;
        sy = static_cast<double>(wh) / ph;
    }

    void PointerAt(int wx, int wy) {
        double sx = 1.0, sy = 1.0;
        PointsPerPixel(sx, sy);
        int px = 0, py = 0;
        WindowToPicture(Box(), static_cast<int>(wx / sx), static_cast<int>(wy / sy), px, py);
        SetPointer(px, py);
    }

    void PumpStart() {
        SetClientSize(display_.PictureWidth(), display_.PictureHeight());
        BeginPump();
    }

    bool Handle(const SDL_Event& e, Uint32 id) {
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (e.key.windowID != id) return false;
                if (!e.key.repeat)
                    SetKey(VirtualKeyFromScancode(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
                return true;
            case SDL_MOUSEMOTION:
                if (e.motion.windowID != id) return false;
                PointerAt(e.motion.x, e.motion.y);
                return true;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.windowID != id) return false;
                PointerAt(e.button.x, e.button.y);
                SetKey(VirtualKeyFromMouseButton(e.button.button), e.type == SDL_MOUSEBUTTONDOWN);
                return true;
            case SDL_MOUSEWHEEL: {
                if (e.wheel.windowID != id) return false;
                int steps = e.wheel.y;
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
                AddWheel(steps);
                return true;
            }
            case SDL_WINDOWEVENT:
                if (e.window.windowID != id) return false;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) SetActive(true);
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) SetActive(false);
                return false;  // the window reports focus changes too
            default:
                return false;
        }
    }

    SdlWindow& window_;
    SdlDisplay& display_;
};

class SdlDialogs : public Dialogs {
  public:
    SdlDialogs(SdlWindow& window, SdlDisplay& display) : window_(window), display_(display) {}

    // Drawn inside the game window. Before the game's picture exists (the start-up dialog) the
    // hidden window takes the form's size and shows with its first frame.
    FormOutcome ShowForm(Form& form, FormLogic& logic) override {
        SDL_Renderer* renderer = display_.EnsureRenderer();
        if (!renderer) return Dialogs::ShowForm(form, logic);
        if (!window_.Visible()) {
            // Shown by the form once its first frame is drawn.
            window_.SetClientSize(form.width + 48, form.height + 48);
            window_.CentreOnScreen();
        }
        if (!forms_) forms_ = std::make_unique<ImGuiForms>();
        return forms_->RunModal(
            window_.Handle(), renderer, form, logic, [this] { display_.DrawBackdrop(); },
            [this] { return StopRequested(); });
    }

    int Show(const DialogRequest& request) override {
        if (request.buttons.empty()) return request.closedResult;
        std::string caption = Cp932ToUtf8(request.caption);
        std::string text = Cp932ToUtf8(request.text);
        std::vector<std::string> labels;
        for (const DialogButton& b : request.buttons) labels.push_back(Cp932ToUtf8(b.text));
        std::vector<SDL_MessageBoxButtonData> buttons;
        for (size_t i = 0; i < request.buttons.size(); ++i) {
            SDL_MessageBoxButtonData b{};
            if (i == request.defaultButton) b.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
            if (request.buttons[i].result == request.closedResult)
                b.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            b.buttonid = static_cast<int>(i);
            b.text = labels[i].c_str();
            buttons.push_back(b);
        }
        SDL_MessageBoxData data{};
        data.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
        data.window = window_.Visible() ? window_.Handle() : nullptr;
        data.title = caption.c_str();
        data.message = text.c_str();
        data.numbuttons = static_cast<int>(buttons.size());
        data.buttons = buttons.data();
        int chosen = -1;
        size_t fallback = std::min(request.defaultButton, request.buttons.size() - 1);
        if (SDL_ShowMessageBox(&data, &chosen) != 0) {
            // No way to ask: tell the player on the terminal and take the safe default.
            std::cerr << caption << "\n" << text << "\n(" << SDL_GetError() << ")\n";
            return request.buttons[fallback].result;
        }
        if (chosen < 0 || static_cast<size_t>(chosen) >= request.buttons.size())
            return request.closedResult;
        return request.buttons[static_cast<size_t>(chosen)].result;
    }

  private:
    SdlWindow& window_;
    SdlDisplay& display_;
    // Made by the first form: a game that never opens one pays nothing for them.
    std::unique_ptr<ImGuiForms> forms_;
};

std::optional<DisplayFacts> QueryDisplayFacts() {
    DisplayFacts facts;
    if (const char* name = SDL_GetDisplayName(0)) facts.displayName = name;
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0) {
        facts.width = mode.w;
        facts.height = mode.h;
        facts.bitsPerPixel = SDL_BYTESPERPIXEL(mode.format) * 8;
        facts.refreshHz = mode.refresh_rate;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        const char* name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
        if (!name) name = SDL_GetCurrentAudioDriver();
        if (name) facts.soundDeviceName = name;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return facts;
}

class SdlPlatform : public Platform {
  public:
    explicit SdlPlatform(const PlatformOptions& options)
        : window_(options.caption, options.width, options.height),
          display_(window_),
          dialogs_(window_, display_),
          clock_(CreateRealClock()),
          systemInfo_(CreateSystemInfo({ExecutablePath(), kSuzuriVersion, QueryDisplayFacts})) {
        display_.SetWindowMode(options.width, options.height);
        window_.SetPadDeviceHandler([this] { pads_->DevicesChanged(); });
    }
    ~SdlPlatform() override { window_.SetPadDeviceHandler(nullptr); }
    bool Headless() const override { return false; }
    Clock& GetClock() override { return *clock_; }
    Window& GetWindow() override { return window_; }
    Display& GetDisplay() override { return display_; }
    Dialogs& GetDialogs() override { return dialogs_; }
    SystemInfo& GetSystemInfo() override { return *systemInfo_; }
    InputSource& GetInputSource() override { return input_; }
    PadSource& GetPadSource() override { return *pads_; }
    AudioOutput& GetAudioOutput() override { return *audio_; }
    Clipboard& GetClipboard() override { return *clipboard_; }
    DesktopOpener& GetOpener() override { return *opener_; }

  private:
    SdlVideo video_;  // first in, last out
    SdlWindow window_;
    SdlDisplay display_;
    SdlDialogs dialogs_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<SystemInfo> systemInfo_;
    SdlInput input_{window_, display_};
    std::unique_ptr<PadSource> pads_ = CreateSdlPadSource();
    std::unique_ptr<AudioOutput> audio_ = CreateSdlAudioOutput();
    std::unique_ptr<Clipboard> clipboard_ = CreateSdlClipboard();
    std::unique_ptr<DesktopOpener> opener_ = CreateXdgOpener();
};

}  // namespace

std::unique_ptr<Platform> CreateSdlPlatform(const PlatformOptions& options) {
    return std::make_unique<SdlPlatform>(options);
}

}  // namespace suzuri
