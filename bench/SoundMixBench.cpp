// The sound mixer's cost and the start latency of a sound.
//
// Cost: the sound object with all sixteen stream slots playing looping Ogg music (each slot its
// own decoder) and all fifteen static channels looping decoded sounds, rendered through the
// device as the audio thread does (44 100 frames in pieces of 1 024): the rendering thread's CPU
// time for a second of sound against one second of real time slept in the same run, so the ratio
// is the share of one core that playing costs. The same second is split into its two parts, the
// sixteen decoders alone and the mixing without them, and measured again with every stream's
// equaliser on a curve.
//
// Latency: the device on SDL's audio output (the dummy driver, which asks for a period at the
// pace of real time), a sound started on a static channel or a stream slot at random moments, and
// the time until the first callback whose output holds it hands that output back; against one
// frame at 40 fps plus one device period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "platform/AudioOutput.h"
#include "platform/Clock.h"
#include "platform/sdl/SdlAudio.h"
#include "sound/OggData.h"
#include "sound/Sound.h"
#include "sound/SoundDevice.h"
#include "storage/GameFiles.h"

namespace {

using namespace suzuri;
namespace fs = std::filesystem;

constexpr int kPiece = 1024;           // frames SDL asks for at a time
constexpr int kStreamLength = 131072;  // the settings' default StreamLength

const fs::path& SourceRoot() {
    static const fs::path root = fs::path(__FILE__).parent_path().parent_path();
    return root;
}

// The sounds the rig plays, copied into a folder of their own under the names the sound object
// loads them by.
struct SoundFiles {
    fs::path dir;
    SoundFiles() {
        std::string tmpl = (fs::temp_directory_path() / "suzuri-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        const fs::path demo = SourceRoot() / "demo/data0/sound";
        const fs::path fixtures = SourceRoot() / "tests/data/sound";
        fs::copy_file(demo / "bgm.ogg", dir / "bgm.ogg");
        fs::copy_file(demo / "voice.ogg", dir / "voice.ogg");
        fs::copy_file(demo / "chime.ogg", dir / "chime.ogg");
        for (const char* name : {"loop_time.ogg", "sweep_loop.ogg", "stereo44100_01s.ogg",
                                 "mono22050_1s.ogg", "stereo22050_05s.ogg"}) {
            fs::copy_file(fixtures / name, dir / name);
        }
    }
    ~SoundFiles() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const SoundFiles& Files() {
    static SoundFiles files;
    return files;
}

// Loose game files are found from the working directory: loading happens in there, rendering
// reads only memory.
class InSoundFolder {
  public:
    InSoundFolder() : previous_(fs::current_path()) { fs::current_path(Files().dir); }
    ~InSoundFolder() { fs::current_path(previous_); }
    InSoundFolder(const InSoundFolder&) = delete;
    InSoundFolder& operator=(const InSoundFolder&) = delete;

  private:
    fs::path previous_;
};

const char* const kStaticSounds[] = {
    "chime.ogg",           "voice.ogg",        "loop_time.ogg",      "sweep_loop.ogg",
    "stereo44100_01s.ogg", "mono22050_1s.ogg", "stereo22050_05s.ogg"};

// Sixteen slots of music, each started a second further into the piece, and fifteen looping
// static sounds, on a device that the benchmark renders itself.
struct MixRig {
    VirtualClock clock{1000};
    TDDSD7 device{kSoundDeviceChannels};
    std::unique_ptr<TSound> sound;
    std::vector<int16_t> out = std::vector<int16_t>(2 * kPiece);
    uint64_t frames = 0;

    explicit MixRig(bool equaliser) {
        sound = std::make_unique<TSound>(device, clock, kStreamLength);
        InSoundFolder here;
        for (int s = 0; s < kStreamSlots; ++s) {
            if (!sound->LoadStream(s, "bgm.ogg", 0, true, kGroupBGM)) std::abort();
            sound->SeekStream(s, s * 1000 % 16000);
            if (equaliser) {
                // A smile curve: every band away from flat.
                sound->SetStreamCurve8(s, 0, {340, 300, 230, 190, 190, 230, 300, 340});
            }
            sound->PlayStream(s, true);
        }
        for (int n = 0; n < kStaticChannels; ++n) {
            const char* name = kStaticSounds[static_cast<size_t>(n) % std::size(kStaticSounds)];
            if (!sound->LoadSound(n, name, 0, true, kGroupSE)) std::abort();
            sound->Play(n, true);
        }
    }

    // One second of output, a period at a time, the clock following the frames rendered.
    void RenderSecond() {
        for (int done = 0; done < kSampleRate;) {
            const int n = std::min(kPiece, kSampleRate - done);
            device.Render(out.data(), n);
            const uint32_t before = static_cast<uint32_t>(frames * 1000 / kSampleRate);
            frames += static_cast<uint64_t>(n);
            clock.Pass(static_cast<uint32_t>(frames * 1000 / kSampleRate) - before);
            done += n;
        }
    }
};

// The anchor: one second of real time, slept and timed by the benchmark's own clock.
void BM_OneSecondOfRealTime(benchmark::State& state) {
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::seconds(1));
}
BENCHMARK(BM_OneSecondOfRealTime)->Unit(benchmark::kMillisecond)->UseRealTime();

// The cost rows count the CPU time of the rendering thread (the fills run on it too): the
// machine is shared, and wall time would also count the time other processes had the core.
// Wall time is kept as a counter beside it.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <typename Work>
void TimeOnCpu(benchmark::State& state, Work&& work) {
    double wall = 0;
    for (auto _ : state) {
        const auto w0 = std::chrono::steady_clock::now();
        const double t0 = ThreadCpuSeconds();
        work();
        state.SetIterationTime(ThreadCpuSeconds() - t0);
        wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0)
                    .count();
    }
    state.counters["wall_ms"] =
        state.iterations() > 0 ? wall / static_cast<double>(state.iterations()) : 0;
}

void RunMix(benchmark::State& state, bool equaliser) {
    MixRig rig(equaliser);
    rig.RenderSecond();  // the first fills and the caches settle
    TimeOnCpu(state, [&] { rig.RenderSecond(); });
    int playing = 0;
    for (int s = 0; s < kStreamSlots; ++s) playing += rig.sound->StreamStatus(s) == 3;
    for (int n = 0; n < kStaticChannels; ++n) playing += rig.sound->SoundStatus(n) == 3;
    // Everything must still be looping at the end, or the figure would be for less work.
    if (playing != kStreamSlots + kStaticChannels) state.SkipWithError("a sound stopped");
    state.counters["looping"] = playing;
}

void BM_SoundMixSecond(benchmark::State& state) {
    RunMix(state, false);
}
BENCHMARK(BM_SoundMixSecond)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_SoundMixSecondEqualiser(benchmark::State& state) {
    RunMix(state, true);
}
BENCHMARK(BM_SoundMixSecondEqualiser)->Unit(benchmark::kMillisecond)->UseManualTime();

// The decoding part alone: the same sixteen decoders on the same music, each filling the next
// half of its ring as the stream mixer asks, for as many halves as a second of output takes on
// average (the remainder is carried to the next second).
void BM_SoundDecode16Streams(benchmark::State& state) {
    std::vector<std::unique_ptr<TOggData>> decoders;
    {
        InSoundFolder here;
        for (int s = 0; s < kStreamSlots; ++s) {
            auto d = std::make_unique<TOggData>(kStreamLength);
            std::unique_ptr<TMemoryStream> file = LoadGameFile("bgm.ogg");
            if (!file || !d->Open(std::move(file))) std::abort();
            d->Seek(s * 1000 % 16000 / 1000.0);
            d->Play(true);
            decoders.push_back(std::move(d));
        }
    }
    const uint64_t half = decoders[0]->HalfLength() / kBytesPerFrame;
    uint64_t owed = 0;
    uint32_t nowMs = 1000;
    TimeOnCpu(state, [&] {
        owed += kSampleRate;
        while (owed >= half) {
            for (auto& d : decoders) benchmark::DoNotOptimize(d->FillNextHalf(nowMs));
            owed -= half;
            nowMs += static_cast<uint32_t>(half * 1000 / kSampleRate);
        }
    });
    int playing = 0;
    for (auto& d : decoders) playing += d->Status() == 3;
    if (playing != kStreamSlots) state.SkipWithError("a stream stopped");
}
BENCHMARK(BM_SoundDecode16Streams)->Unit(benchmark::kMillisecond)->UseManualTime();

// The mixing without the decoders: the device renders the same fifteen static sounds and the
// stream channel, whose fill sums sixteen halves decoded beforehand (the music of the rig above)
// with the stream mixer's own loop and writes the sum into the stream wave.
void BM_SoundMixWithoutDecoding(benchmark::State& state) {
    constexpr int kHalves = 4;
    std::array<std::vector<uint8_t>, kStreamSlots * kHalves> decoded;
    std::vector<std::shared_ptr<const TPcmBlock>> statics;
    {
        InSoundFolder here;
        for (int s = 0; s < kStreamSlots; ++s) {
            TOggData d(kStreamLength);
            if (!d.Open(LoadGameFile("bgm.ogg"))) std::abort();
            d.Seek(s * 1000 % 16000 / 1000.0);
            d.Play(true);
            for (int h = 0; h < kHalves; ++h) {
                std::vector<uint8_t>& buffer = decoded[static_cast<size_t>(s * kHalves + h)];
                buffer.resize(d.HalfLength());
                d.DecodeChunk(buffer.data(), buffer.size());
            }
        }
        for (int n = 0; n < kStaticChannels; ++n) {
            const char* name = kStaticSounds[static_cast<size_t>(n) % std::size(kStaticSounds)];
            statics.push_back(
                std::make_shared<const TPcmBlock>(DecodeOggFile(*LoadGameFile(name))));
        }
    }
    TDDSD7 device(kSoundDeviceChannels);
    std::vector<uint8_t> mixed(kStreamLength / 2);
    int turn = 0;
    auto fill = [&](TDDSDWave& wave, int, size_t length, size_t offset) {
        const int16_t* sources[kStreamSlots];
        int count = 0;
        for (int s = 0; s < kStreamSlots; ++s) {
            sources[count++] = reinterpret_cast<const int16_t*>(
                decoded[static_cast<size_t>(s * kHalves + turn % kHalves)].data());
        }
        ++turn;
        length = std::min(length, mixed.size());
        auto* sum16 = reinterpret_cast<int16_t*>(mixed.data());
        const size_t samples = length / 2;
        const int master = 255;
        for (size_t i = 0; i < samples; ++i) {
            int32_t sum = 0;
            for (int k = 0; k < count; ++k) sum += sources[k][i];
            if (master != 255) sum = sum * master / 255;
            sum16[i] = static_cast<int16_t>(std::clamp(sum, -32767, 32767));
        }
        device.WriteStream(wave, offset, mixed.data(), length);
    };
    std::shared_ptr<TDDSDWave> stream = device.CreateStreamWave(kStreamLength, fill);
    device.SetWave(kSoundDeviceChannels - 1, stream);
    device.PlayLoop(kSoundDeviceChannels - 1);
    for (int n = 0; n < kStaticChannels; ++n) {
        device.SetWave(n, device.CreateWave(statics[static_cast<size_t>(n)]));
        device.SetVolume(n, StaticChannelAttenuation(255, 255));
        device.PlayLoop(n);
    }
    std::vector<int16_t> out(2 * kPiece);
    auto second = [&] {
        for (int done = 0; done < kSampleRate;) {
            const int n = std::min(kPiece, kSampleRate - done);
            device.Render(out.data(), n);
            done += n;
        }
    };
    second();
    TimeOnCpu(state, [&] { second(); });
    device.DetachStreamFill(*stream);
    state.counters["fills"] = turn;
}
BENCHMARK(BM_SoundMixWithoutDecoding)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---- start latency on SDL's audio output ----

// Passes the device's render through and notes when a started sound first leaves a callback.
class WatchedOutput : public AudioOutput {
  public:
    explicit WatchedOutput(std::unique_ptr<AudioOutput> inner) : inner_(std::move(inner)) {}

    bool Open(RenderFn render, std::string& error) override {
        render_ = std::move(render);
        return inner_->Open([this](int16_t* samples, int frames) { Pull(samples, frames); }, error);
    }
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    int PeriodFrames() const override { return inner_->PeriodFrames(); }
    std::string DeviceName() const override { return inner_->DeviceName(); }

    uint64_t Callbacks() const { return callbacks_.load(); }
    // Watches for the next sound; the latency is then counted from `start`.
    void Arm(std::chrono::steady_clock::time_point start) {
        std::lock_guard hold(lock_);
        start_ = start;
        heard_ = false;
        armed_ = true;
    }
    // Waits for the armed sound; its latency, or a negative number after `timeout`.
    double WaitHeardMs(std::chrono::milliseconds timeout) {
        std::unique_lock hold(lock_);
        if (!heard_cv_.wait_for(hold, timeout, [this] { return heard_; })) return -1;
        return latencyMs_;
    }
    // Waits until `count` more callbacks have run; false on a stalled device.
    bool WaitCallbacks(uint64_t count) {
        const uint64_t until = callbacks_.load() + count;
        for (int i = 0; i < 2000 && callbacks_.load() < until; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return callbacks_.load() >= until;
    }

  private:
    void Pull(int16_t* samples, int frames) {
        render_(samples, frames);
        // The output is handed back to SDL as the callback returns: frame k of it plays k frames
        // after that.
        const auto now = std::chrono::steady_clock::now();
        callbacks_.fetch_add(1);
        std::lock_guard hold(lock_);
        if (!armed_) return;
        for (int k = 0; k < frames; ++k) {
            if (samples[2 * k] == 0 && samples[2 * k + 1] == 0) continue;
            const double ms = std::chrono::duration<double, std::milli>(now - start_).count() +
                              1000.0 * k / kSampleRate;
            latencyMs_ = ms;
            heard_ = true;
            armed_ = false;
            heard_cv_.notify_all();
            return;
        }
    }

    std::unique_ptr<AudioOutput> inner_;
    RenderFn render_;
    std::atomic<uint64_t> callbacks_{0};
    std::mutex lock_;
    std::condition_variable heard_cv_;
    bool armed_ = false, heard_ = false;
    std::chrono::steady_clock::time_point start_;
    double latencyMs_ = 0;
};

struct LatencyResult {
    bool ok = false;
    std::string error;
    std::vector<double> ms;  // sorted
    int period = 0;
    std::string driver;
};

constexpr int kLatencyTrials = 200;
constexpr double kFrameMs = 1000.0 / 40;  // one frame at the default FPSLimit

// Starts of a static channel (`\dsnd`) or, with `stream`, of a stream slot (`\snd`, music and
// voices) with the settings' default stream length.
LatencyResult MeasureLatency(bool stream) {
    LatencyResult r;
    // SDL's dummy driver pulls a period, then sleeps a period's length: the pace of a real
    // device, with no sound card needed.
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    r.driver = "dummy";
    WatchedOutput output(CreateSdlAudioOutput());
    std::unique_ptr<Clock> clock = CreateRealClock();
    TDDSD7 device(kSoundDeviceChannels);
    if (!device.Initialize(output, r.error)) return r;
    r.period = output.PeriodFrames();
    {
        TSound sound(device, *clock, kStreamLength);
        // A square wave that is loud from its first frame.
        auto pcm =
            std::make_shared<TPcmBlock>(static_cast<size_t>(kSampleRate / 5) * kBytesPerFrame);
        for (size_t f = 0; f < pcm->size() / kBytesPerFrame; ++f) {
            const int16_t v = (f / 50) % 2 ? 8000 : -8000;
            for (int c = 0; c < 2; ++c) {
                std::memcpy(pcm->data() + f * kBytesPerFrame + 2 * c, &v, 2);
            }
        }
        sound.LoadSoundData(0, pcm, true, kGroupSE, "$$$square");
        if (stream) {
            InSoundFolder here;
            if (!sound.LoadStream(0, "stereo44100_01s.ogg", 0, true, kGroupBGM)) {
                r.error = "the stream's sound did not load";
                return r;
            }
        }
        std::mt19937 rng(2026);
        const double periodMs = 1000.0 * std::max(r.period, 1) / kSampleRate;
        std::uniform_real_distribution<double> wait(0, 2 * periodMs);
        for (int i = 0; i < kLatencyTrials; ++i) {
            if (stream) {
                sound.StopStream(0);
            } else {
                sound.StopSound(0);
            }
            // Two callbacks after the stop the output is silent again.
            if (!output.WaitCallbacks(2)) {
                r.error = "the audio device stopped asking for sound";
                return r;
            }
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait(rng)));
            const auto start = std::chrono::steady_clock::now();
            output.Arm(start);
            if (stream) {
                sound.PlayStream(0, false);
            } else {
                sound.Play(0, false);
            }
            const double ms = output.WaitHeardMs(std::chrono::milliseconds(2000));
            if (ms < 0) {
                r.error = "a started sound never reached the output";
                return r;
            }
            r.ms.push_back(ms);
        }
    }
    output.Close();
    std::sort(r.ms.begin(), r.ms.end());
    r.ok = true;
    return r;
}

const LatencyResult& Latency() {
    static const LatencyResult result = MeasureLatency(false);
    return result;
}

const LatencyResult& StreamLatency() {
    static const LatencyResult result = MeasureLatency(true);
    return result;
}

void ReportLatency(benchmark::State& state, double figureMs, const LatencyResult& r = Latency()) {
    if (!r.ok) {
        const std::string why =
            std::string("SDL audio (") + r.driver + " driver) gave no figure: " + r.error;
        state.SkipWithError(why.c_str());
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) state.SetIterationTime(figureMs / 1000);
    state.counters["period_frames"] = r.period;
    state.counters["trials"] = static_cast<double>(r.ms.size());
    state.counters["median_ms"] = r.ms[r.ms.size() / 2];
    state.counters["worst_ms"] = r.ms.back();
    state.counters["best_ms"] = r.ms.front();
}

void BM_SoundPlayLatencyWorst(benchmark::State& state) {
    const LatencyResult& r = Latency();
    ReportLatency(state, r.ok ? r.ms.back() : 0);
}
BENCHMARK(BM_SoundPlayLatencyWorst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SoundPlayLatencyMedian(benchmark::State& state) {
    const LatencyResult& r = Latency();
    ReportLatency(state, r.ok ? r.ms[r.ms.size() / 2] : 0);
}
BENCHMARK(BM_SoundPlayLatencyMedian)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StreamPlayLatencyWorst(benchmark::State& state) {
    const LatencyResult& r = StreamLatency();
    ReportLatency(state, r.ok ? r.ms.back() : 0, r);
}
BENCHMARK(BM_StreamPlayLatencyWorst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StreamPlayLatencyMedian(benchmark::State& state) {
    const LatencyResult& r = StreamLatency();
    ReportLatency(state, r.ok ? r.ms[r.ms.size() / 2] : 0, r);
}
BENCHMARK(BM_StreamPlayLatencyMedian)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The budget: one frame at 40 fps plus one period of the device that was opened.
void BM_SoundLatencyBudget(benchmark::State& state) {
    const LatencyResult& r = Latency();
    ReportLatency(state, kFrameMs + 1000.0 * r.period / kSampleRate);
}
BENCHMARK(BM_SoundLatencyBudget)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

SUZURI_BENCH_RATIO("BM_SoundMixSecond/manual_time", "BM_OneSecondOfRealTime/real_time", kTime, 0.02,
                   "16 stream slots looping the demo music (each its own decoder, started 1 s "
                   "apart) and 15 static channels looping decoded sounds, 44 100 frames rendered "
                   "in pieces of 1 024; figure: CPU time of the rendering thread per second of "
                   "sound (wall time in the wall_ms counter); the anchor sleeps one second, so "
                   "the ratio is the share of one core that playing costs");
SUZURI_BENCH_RATIO("BM_SoundDecode16Streams/manual_time", "BM_OneSecondOfRealTime/real_time", kTime,
                   0,
                   "the decoders alone (Vorbis decoding plus each decoder's volume and gain "
                   "pass): the same 16 decoders filling ring halves for one second of output");
SUZURI_BENCH_RATIO("BM_SoundMixWithoutDecoding/manual_time", "BM_OneSecondOfRealTime/real_time",
                   kTime, 0.02,
                   "the mixing part alone: the device rendering the same 15 static sounds and the "
                   "stream channel, whose fill sums 16 halves decoded beforehand with the stream "
                   "mixer's loop");
SUZURI_BENCH_RATIO("BM_SoundMixSecondEqualiser/manual_time", "BM_SoundMixSecond/manual_time", kTime,
                   2.0,
                   "every stream's equaliser on a non-flat 8-point curve against the flat row");
SUZURI_BENCH_RATIO("BM_SoundPlayLatencyWorst/iterations:1/manual_time",
                   "BM_SoundLatencyBudget/iterations:1/manual_time", kTime, 1.0,
                   "worst of 200 starts of a static channel at random moments, SDL's dummy "
                   "driver: from TSound::Play to the hand-back of the first callback output "
                   "holding the sound (plus its frame offset in it); the budget is 25 ms (a frame "
                   "at 40 fps) plus the opened device's period");
SUZURI_BENCH_RATIO("BM_SoundPlayLatencyMedian/iterations:1/manual_time",
                   "BM_SoundLatencyBudget/iterations:1/manual_time", kTime, 0,
                   "median of the same 200 starts");
SUZURI_BENCH_RATIO("BM_StreamPlayLatencyWorst/iterations:1/manual_time",
                   "BM_SoundLatencyBudget/iterations:1/manual_time", kTime, 1.0,
                   "worst of 200 starts of a stream slot (\\snd: music, voices) at random "
                   "moments, the default StreamLength of 131 072 bytes, SDL's dummy driver: from "
                   "TSound::PlayStream (decoding included) to the hand-back of the first callback "
                   "output holding the sound; the same budget as the static channel's");
SUZURI_BENCH_RATIO("BM_StreamPlayLatencyMedian/iterations:1/manual_time",
                   "BM_SoundLatencyBudget/iterations:1/manual_time", kTime, 0,
                   "median of the same 200 stream starts");
