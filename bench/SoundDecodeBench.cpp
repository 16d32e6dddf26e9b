// Ogg decoding through the engine's decoder (the stream path: ring halves of 65 536 bytes with
// loops, gain control and volume) against libvorbisfile's own ov_read loop on the same file. The
// input is 20 s of 44 100 Hz stereo, a tone mixed with noise, encoded here with libvorbisenc.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "ogg/OggEncode.h"
#include "sound/OggData.h"

namespace {

using namespace suzuri;

// Builds interleaved stereo 16-bit samples: the left channel is a 440 Hz tone at 0.4 plus noise in
// ±0.1, the right is the tone at 0.7 of that plus its own noise, so a peak of 0.5 × 32767 stays
// inside int16. The fixed seed makes the same file on every run.
std::vector<uint8_t> EncodeTestSound(int seconds) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    const size_t total = static_cast<size_t>(seconds) * kSampleRate;
    std::vector<int16_t> samples(total * 2);
    for (size_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double tone = 0.4 * std::sin(2 * std::numbers::pi * 440 * t);
        samples[2 * i] = static_cast<int16_t>((tone + noise(rng)) * 32767);
        samples[2 * i + 1] = static_cast<int16_t>((0.7 * tone + noise(rng)) * 32767);
    }
    return oggtool::EncodeOgg(samples, 2, kSampleRate, {}, 0.4);
}

const std::vector<uint8_t>& TestSound() {
    // Encoded once, on the first call; both benchmarks call it before their timed loops, so
    // encoding is never timed.
    static const std::vector<uint8_t> sound = EncodeTestSound(20);
    return sound;
}

// The exact PCM length that 20 s should decode to. Each benchmark compares its total against it
// and skips with an error on any difference.
constexpr size_t kPcmBytes = size_t{20} * kBytesPerSecond;

void BM_OggDecodeChunk(benchmark::State& state) {
    const auto& sound = TestSound();
    for (auto _ : state) {
        // Built inside the loop so that each iteration opens the stream afresh and decodes the
        // whole file from its start.
        TOggData ogg(131072);  // halves of 65 536 bytes
        ogg.Open(std::make_unique<TMemoryStream>(sound));
        ogg.Play(false);
        size_t total = 0;
        // Fills one ring half per pass for as long as the status stays 2.
        while (ogg.Status() == 2) {
            total += ogg.FillNextHalf(0);
            // Marks the half as used so that the decoding cannot be optimised away.
            benchmark::DoNotOptimize(ogg.CurrentHalf());
        }
        if (total != kPcmBytes) state.SkipWithError("decoded length differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPcmBytes));
}
BENCHMARK(BM_OggDecodeChunk)->Unit(benchmark::kMillisecond);

// The read cursor over the encoded bytes that the vorbisfile callbacks share; pos stays within [0,
// size].
struct Memory {
    const uint8_t* data;
    size_t size, pos;
};

void BM_OvRead(benchmark::State& state) {
    const auto& sound = TestSound();
    const ov_callbacks callbacks{
        [](void* dst, size_t size, size_t count, void* src) -> size_t {
            auto* m = static_cast<Memory*>(src);
            if (size == 0) return 0;
            // Copies whole items only. With size 1, count 4096 and 100 bytes left, it copies and
            // returns 100. At the end it returns 0, which vorbisfile takes as end of stream.
            const size_t n = std::min(count, (m->size - m->pos) / size);
            std::memcpy(dst, m->data + m->pos, n * size);
            m->pos += n * size;
            return n;
        },
        [](void* src, ogg_int64_t offset, int whence) -> int {
            auto* m = static_cast<Memory*>(src);
            const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(m->pos)
                                 : whence == SEEK_END ? static_cast<int64_t>(m->size)
                                                      : 0;
            // A target outside [0, size] returns -1 and leaves pos unchanged.
            if (base + offset < 0 || base + offset > static_cast<int64_t>(m->size)) return -1;
            m->pos = static_cast<size_t>(base + offset);
            return 0;
        },
        nullptr,
        [](void* src) -> long { return static_cast<long>(static_cast<Memory*>(src)->pos); }};
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        Memory m{sound.data(), sound.size(), 0};
        OggVorbis_File vf;
        ov_open_callbacks(&m, &vf, nullptr, 0, callbacks);
        size_t total = 0;
        int section = 0;
        // Asks for little-endian (0), 16-bit (2), signed (1) samples. The loop ends when ov_read
        // returns 0 at the end of the stream or a negative error.
        for (long n; (n = ov_read(&vf, buffer.data(), static_cast<int>(buffer.size()), 0, 2, 1,
                                  &section)) > 0;) {
            total += static_cast<size_t>(n);
            benchmark::DoNotOptimize(buffer.data());
        }
        ov_clear(&vf);
        if (total != kPcmBytes) state.SkipWithError("decoded length differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPcmBytes));
}
BENCHMARK(BM_OvRead)->Unit(benchmark::kMillisecond);

SUZURI_BENCH_RATIO("BM_OggDecodeChunk", "BM_OvRead", kThroughput, 0.9,
                   "20 s of 44.1 kHz stereo, halves of 65 536 bytes vs ov_read; PCM MB/s");

}  // namespace
