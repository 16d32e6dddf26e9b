// Ogg decoding through the engine's decoder (the stream path: ring halves of 65 536 bytes with
// loops, gain control and volume) against libvorbisfile's own ov_read loop on the same file. The
// input is 20 s of 44 100 Hz stereo, a tone mixed with noise, encoded here with libvorbisenc.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "sound/OggData.h"

namespace {

using namespace suzuri;

std::vector<uint8_t> EncodeTestSound(int seconds) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, 2, kSampleRate, 0.4f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    std::vector<uint8_t> out;
    ogg_page page;
    auto write = [&] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet h1, h2, h3;
    vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
    ogg_stream_packetin(&os, &h1);
    ogg_stream_packetin(&os, &h2);
    ogg_stream_packetin(&os, &h3);
    while (ogg_stream_flush(&os, &page) != 0) write();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    const long total = static_cast<long>(seconds) * kSampleRate;
    bool eos = false;
    for (long at = 0; !eos;) {
        const long n = std::min(1024L, total - at);
        if (n <= 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (long i = 0; i < n; ++i) {
                const double t = static_cast<double>(at + i) / kSampleRate;
                const auto tone =
                    static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * t));
                buffer[0][i] = tone + noise(rng);
                buffer[1][i] = 0.7f * tone + noise(rng);
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            at += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (!eos && ogg_stream_pageout(&os, &page) != 0) {
                    write();
                    eos = ogg_page_eos(&page) != 0;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

const std::vector<uint8_t>& TestSound() {
    static const std::vector<uint8_t> sound = EncodeTestSound(20);
    return sound;
}

constexpr size_t kPcmBytes = size_t{20} * kBytesPerSecond;

void BM_OggDecodeChunk(benchmark::State& state) {
    const auto& sound = TestSound();
    for (auto _ : state) {
        TOggData ogg(131072);  // halves of 65 536 bytes
        ogg.Open(std::make_unique<TMemoryStream>(sound));
        ogg.Play(false);
        size_t total = 0;
        while (ogg.Status() == 2) {
            total += ogg.FillNextHalf(0);
            benchmark::DoNotOptimize(ogg.CurrentHalf());
        }
        if (total != kPcmBytes) state.SkipWithError("decoded length differs");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPcmBytes));
}
BENCHMARK(BM_OggDecodeChunk)->Unit(benchmark::kMillisecond);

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
