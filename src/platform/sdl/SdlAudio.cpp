/*
 * Opens SDL's default audio device for 44 100 Hz, signed 16-bit native-order stereo, and fills
 * every buffer SDL asks for by calling the render function on SDL's audio thread. Open first
 * closes any device already held, then starts SDL's audio part. It stores the render function
 * before the device opens, and it keeps the period the device actually chose. Close waits for that
 * thread to stop before dropping the render function, and each successful Open is matched by one
 * quit of the audio part.
 */
#include "platform/sdl/SdlAudio.h"

#include <SDL.h>

#include <cstring>

namespace suzuri {

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
// One frame holds one 2-byte sample per channel, so 4 bytes.
constexpr int kBytesPerFrame = kChannels * 2;
// Counted in frames: 1024 / 44100 ≈ 23 ms.
constexpr int kWantedPeriod = 1024;  // about 23 ms

class SdlAudio : public AudioOutput {
  public:
    SdlAudio() = default;
    ~SdlAudio() override { Close(); }
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    bool Open(RenderFn render, std::string& error) override {
        Close();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            error = std::string("SDL audio: ") + SDL_GetError();
            return false;
        }
        // Set before the device exists: SDL's audio thread starts inside SDL_OpenAudioDevice.
        render_ = std::move(render);
        SDL_AudioSpec want{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = kChannels;
        want.samples = kWantedPeriod;
        want.callback = &SdlAudio::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // SDL converts any other rate or format; only the period may be the device's own.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (device_ == 0) {
            error = std::string("SDL_OpenAudioDevice: ") + SDL_GetError();
            // Undoes the steps above so that a failed Open leaves no render function and no extra
            // start of the audio part.
            render_ = nullptr;
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // SDL_AUDIO_ALLOW_SAMPLES_CHANGE lets this differ from kWantedPeriod.
        period_ = have.samples;
        // The first output device's name, else the driver's name, else empty.
        const char* name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
        if (!name) name = SDL_GetCurrentAudioDriver();
        name_ = name ? name : "";
        // The device opens paused; the callback starts running only from here.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Close() override {
        if (device_ == 0) return;
        // Returns once SDL's audio thread has finished: the callback is never called again.
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        render_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool IsOpen() const override { return device_ != 0; }
    int PeriodFrames() const override { return period_; }
    std::string DeviceName() const override { return name_; }

  private:
    static void SDLCALL Callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SdlAudio*>(user);
        // Silence first, so the buffer is defined even when no render function is set.
        std::memset(stream, 0, static_cast<size_t>(length));
        // For example, 4096 bytes give 1024 frames.
        const int frames = length / kBytesPerFrame;
        if (frames > 0 && self->render_) self->render_(reinterpret_cast<int16_t*>(stream), frames);
    }

    SDL_AudioDeviceID device_ = 0;
    RenderFn render_;
    int period_ = 0;
    std::string name_;
};

}  // namespace

std::unique_ptr<AudioOutput> CreateSdlAudioOutput() {
    return std::make_unique<SdlAudio>();
}

}  // namespace suzuri
