// Movie decoding at the demo's size: the demo's opening movie (320 x 240 VP8, 75 frames) decoded
// through the engine's decoder on its own read and seek calls, each picture scaled to the demo's
// 800 x 600 screen, against FFmpeg's plain decode-and-scale loop on the same bytes. Times are for
// the whole movie (divide by 75 for a frame).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "movie/MovieDecoder.h"

namespace {

using namespace suzuri;

// The size every picture is scaled to, and the picture count each row must reach for its time to
// stand.
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
constexpr int kFrames = 75;

// Read once on first call and kept for every iteration of both rows, so file reading stays out of
// the timings; if the file cannot be opened the bytes stay empty.
const std::vector<uint8_t>& Movie() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        const std::string path = std::string(SUZURI_DEMO_DIR) + "/GameData/movie/opening.webm";
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            uint8_t buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
            std::fclose(f);
        }
        return out;
    }();
    return bytes;
}

void BM_MovieDecodeDraw(benchmark::State& state) {
    std::vector<uint32_t> screen(size_t{kScreenWidth} * kScreenHeight);
    for (auto _ : state) {
        // A new decoder is built in each iteration, so the time includes opening the movie as well
        // as decoding it.
        TMovieDecoder movie(std::make_unique<TMemoryMovieSource>(Movie()));
        // Starts at 1 for the picture drawn right after opening, before any time is asked for.
        int pictures = 1;
        movie.DrawPicture(screen.data(), kScreenWidth, kScreenHeight, kScreenWidth);
        // Asks for 40, 80, up to 2960 ms: 74 calls, which with the first picture make 75 only if
        // each reports a new one; a call reporting none is neither drawn nor counted.
        for (int ms = 40; ms < 3000; ms += 40) {
            if (!movie.PictureAt(ms)) continue;
            movie.DrawPicture(screen.data(), kScreenWidth, kScreenHeight, kScreenWidth);
            ++pictures;
        }
        if (pictures != kFrames) state.SkipWithError("picture count differs");
        benchmark::DoNotOptimize(screen.data());
    }
}
BENCHMARK(BM_MovieDecodeDraw)->Unit(benchmark::kMillisecond);

// Read cursor over the shared bytes, passed as the opaque pointer to both callbacks; pos is the
// offset of the next byte to read.
struct Memory {
    const std::vector<uint8_t>* bytes;
    int64_t pos;
};

void BM_FfmpegDecodeScale(benchmark::State& state) {
    av_log_set_level(AV_LOG_QUIET);
    std::vector<uint32_t> screen(size_t{kScreenWidth} * kScreenHeight);
    for (auto _ : state) {
        Memory memory{&Movie(), 0};
        // The I/O layer reads through this 32 KiB buffer and may replace it, so cleanup frees
        // io->buffer rather than this pointer.
        auto* buffer = static_cast<uint8_t*>(av_malloc(32768));
        AVIOContext* io = avio_alloc_context(
            buffer, 32768, 0, &memory,
            [](void* opaque, uint8_t* to, int size) -> int {
                auto* m = static_cast<Memory*>(opaque);
                const int64_t left = static_cast<int64_t>(m->bytes->size()) - m->pos;
                // With 1000 bytes left and size 32768, n is 1000; at the end n is 0 and end of
                // file is reported.
                const int n = static_cast<int>(std::min<int64_t>(size, left));
                if (n <= 0) return AVERROR_EOF;
                std::memcpy(to, m->bytes->data() + m->pos, static_cast<size_t>(n));
                m->pos += n;
                return n;
            },
            nullptr,
            [](void* opaque, int64_t offset, int whence) -> int64_t {
                auto* m = static_cast<Memory*>(opaque);
                const auto size = static_cast<int64_t>(m->bytes->size());
                // A size query reports the total length without moving the cursor; AVSEEK_FORCE is
                // masked off first.
                if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) return size;
                const int64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? size : 0;
                // A target outside 0 to size is refused with -1 and the cursor stays where it was.
                if (base + offset < 0 || base + offset > size) return -1;
                m->pos = base + offset;
                return m->pos;
            });
        AVFormatContext* format = avformat_alloc_context();
        // With pb set before opening, the demuxer reads through the callbacks, so no URL is
        // passed.
        format->pb = io;
        avformat_open_input(&format, nullptr, nullptr, nullptr);
        avformat_find_stream_info(format, nullptr);
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->thread_count = 1;
        avcodec_parameters_to_context(context, format->streams[index]->codecpar);
        avcodec_open2(context, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* sws = nullptr;
        int pictures = 0;
        auto drain = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                // The scaler is built on the first picture and reused while size and format stay
                // the same; each picture becomes 800 x 600 BGRA with a 3200-byte row stride.
                sws = sws_getCachedContext(sws, frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), kScreenWidth,
                                           kScreenHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                           nullptr, nullptr);
                uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(screen.data()), nullptr, nullptr,
                                   nullptr};
                const int stride[4] = {kScreenWidth * 4, 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
                ++pictures;
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            // Packets of other streams are dropped; unreferencing each one lets the single
            // AVPacket take the next.
            if (packet->stream_index == index) {
                avcodec_send_packet(context, packet);
                drain();
            }
            av_packet_unref(packet);
        }
        // A null packet starts draining, and this last drain collects the pictures the decoder
        // still held.
        avcodec_send_packet(context, nullptr);
        drain();
        if (pictures != kFrames) state.SkipWithError("picture count differs");
        benchmark::DoNotOptimize(screen.data());
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
        // Closing input that was opened on custom I/O leaves the I/O context and its buffer for
        // the caller to free.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}
BENCHMARK(BM_FfmpegDecodeScale)->Unit(benchmark::kMillisecond);

SUZURI_BENCH_RATIO("BM_MovieDecodeDraw", "BM_FfmpegDecodeScale", kTime, 2.0,
                   "the demo movie's 75 pictures decoded and fitted to 800x600, with its sound "
                   "read too, vs a bare FFmpeg decode and scale of the pictures");

}  // namespace
