#include "platform/sdl/SdlPlatform.h"

#include <SDL.h>

#include <functional>
#include <iostream>

#include "base/Error.h"
#include "base/TextConv.h"
#include "platform/MemoryDisplay.h"
#include "platform/SingleInstance.h"

namespace suzuri {

namespace {

std::string SdlError(const char* what) {
    return Utf8ToCp932(std::string(what) + ": " + SDL_GetError());
}

// Holds SDL's video part for the life of the platform (SDL counts nested starts).
class SdlVideo {
public:
    SdlVideo() {
        // The engine asks before closing; SDL must not turn the close box into a quit of its own.
        SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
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
    }
    ~SdlWindow() override { SDL_DestroyWindow(window_); }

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
    bool SetFullScreen(bool on) override {
        return SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
    }
    bool FullScreen() const override {
        return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    }

    void PumpEvents() override {
        // Several close events in one pump (close box plus a signal) ask only once.
        bool close = closeRequests_ > 0;
        closeRequests_ = 0;
        Uint32 id = SDL_GetWindowID(window_);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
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

private:
    SDL_Window* window_ = nullptr;
    int closeRequests_ = 0;
    std::function<void()> onDeviceReset_;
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
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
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
        SDL_RenderSetLogicalSize(renderer_, textureWidth_, textureHeight_);
        if (!ok) return {};
        return out;
    }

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
    bool CreateObjects(int width, int height) {
        if (!renderer_) {
            LogStep(SysText(u8"デフォルトのドライバを使用します"));
            renderer_ = SDL_CreateRenderer(window_.Handle(), -1, SDL_RENDERER_ACCELERATED);
            if (!renderer_) renderer_ = SDL_CreateRenderer(window_.Handle(), -1, 0);
            if (!renderer_) {
                LogFailure(SdlError("SDL_CreateRenderer"), 0);
                return false;
            }
            if (SDL_RendererInfo info{}; SDL_GetRendererInfo(renderer_, &info) == 0) {
                LogDetail(Utf8ToCp932(std::string("renderer: ") + info.name));
            }
        }
        // Letter-boxing: the logical size keeps the picture's aspect ratio in any window shape.
        SDL_RenderSetLogicalSize(renderer_, width, height);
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

class SdlDialogs : public Dialogs {
public:
    explicit SdlDialogs(SdlWindow& window) : window_(window) {}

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
          dialogs_(window_),
          clock_(CreateRealClock()),
          systemInfo_(CreateSystemInfo({ExecutablePath(), kSuzuriVersion, QueryDisplayFacts})) {
        display_.SetWindowMode(options.width, options.height);
    }
    bool Headless() const override { return false; }
    Clock& GetClock() override { return *clock_; }
    Window& GetWindow() override { return window_; }
    Display& GetDisplay() override { return display_; }
    Dialogs& GetDialogs() override { return dialogs_; }
    SystemInfo& GetSystemInfo() override { return *systemInfo_; }

private:
    SdlVideo video_;  // first in, last out
    SdlWindow window_;
    SdlDisplay display_;
    SdlDialogs dialogs_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<SystemInfo> systemInfo_;
};

}  // namespace

std::unique_ptr<Platform> CreateSdlPlatform(const PlatformOptions& options) {
    return std::make_unique<SdlPlatform>(options);
}

}  // namespace suzuri
