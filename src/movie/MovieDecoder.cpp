/*
 * Decodes a movie read through a TMovieSource with libavformat and libavcodec, giving scaled
 * pictures and interleaved stereo 16-bit sound at kSampleRate. The custom I/O callbacks feed a
 * container reader that accepts only the listed formats and may not open any other file. Both
 * streams share one reader. Picture packets are queued and decoded lazily by PictureAt, which
 * keeps a shown picture and one decoded ahead. Sound packets are decoded and resampled as soon as
 * they are read and wait in a buffer for TakeSound, so reading for either stream advances the
 * other. The constructor opens everything or throws, and Seek resets all decode state before
 * showing the picture at the new time.
 */
#include "movie/MovieDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "base/Error.h"
#include "sound/PcmFormat.h"

namespace suzuri {

namespace {

constexpr int kIoBufferSize = 32768;
// Containers that hold their streams themselves: none of them names other files to open.
constexpr char kFormats[] = "matroska,webm,mov,mp4,m4a,3gp,3g2,mj2,ogg,mpeg,mpegts,avi,asf,flv";
// Bounds for damaged or hostile files: queued picture packets, sound kept ahead, the packets one
// call may read, and the silence put in for a gap in the sound.
constexpr size_t kMaxQueuedPackets = 2048;
// Thirty seconds of interleaved stereo values (frames per second × 2 channels × 30); at 48000 Hz
// this would be 2,880,000 values.
constexpr size_t kMaxSoundSamples = size_t{kSampleRate} * 2 * 30;
// Caps the loop passes in DecodeNextPicture and DecodeSoundTo, so a file that keeps yielding
// unusable data cannot hold a call forever.
constexpr int kMaxReadsPerCall = 200000;
constexpr int64_t kMaxGapMs = 5000;
// Used as the picture length when the stream gives no average frame rate, as the step for pictures
// without a timestamp, and as the last picture's lifetime in PicturesEndMs.
constexpr int64_t kDefaultFrameMs = 40;
constexpr int64_t kSeekPrerollMs = 250;
constexpr AVRational kMs{1, 1000};

// Sets the library log level once for the whole process, even when several decoders open at the
// same time.
void Quiet() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// A zero-byte read from the source is reported as end of file; a non-positive request reads
// nothing.
int ReadCallback(void* opaque, uint8_t* buffer, int size) {
    auto* source = static_cast<TMovieSource*>(opaque);
    if (size <= 0) return 0;
    const size_t n = source->Read(buffer, static_cast<size_t>(size));
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

// AVSEEK_SIZE answers with the size without moving. Other modes are made absolute and return the
// new position, e.g. SEEK_CUR -100 at position 1000 seeks to and returns 900.
int64_t SeekCallback(void* opaque, int64_t offset, int whence) {
    auto* source = static_cast<TMovieSource*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return source->Size();
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += source->Position();
            break;
        case SEEK_END:
            offset += source->Size();
            break;
        default:
            return AVERROR(EINVAL);
    }
    return source->Seek(offset) ? offset : AVERROR(EINVAL);
}

// A movie may not open other files or addresses (playlists, references, subtitles beside it).
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    // Every nested open is refused with EPERM, so the container cannot fall back to outside files.
    return AVERROR(EPERM);
}

// Lets queued packets be freed when they are popped or when the queue is cleared.
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

}  // namespace

struct TMovieDecoder::Impl {
    std::unique_ptr<TMovieSource> source;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    // -1 means no stream. The sound index also falls back to -1 when its decoder or time base is
    // unusable.
    int videoIndex = -1;
    int audioIndex = -1;
    AVRational videoBase{1, 1000};
    AVRational audioBase{1, 1000};
    // Each stream's start time is subtracted in ToMs, so times count from that stream's own start.
    int64_t videoStart = 0;
    int64_t audioStart = 0;
    int width = 0;
    int height = 0;
    int64_t durationMs = 0;
    // Length of one picture in ms, taken from the average frame rate and clamped to 1..1000.
    int64_t frameMs = kDefaultFrameMs;

    SwsContext* sws = nullptr;
    std::vector<uint32_t> scaled;
    SwrContext* swr = nullptr;
    // The input the resampler was built for; a frame differing in rate, format or layout makes
    // ConfigureResampler rebuild it.
    int swrRate = 0;
    int swrFormat = -1;
    AVChannelLayout swrLayout{};

    // packet is reused for every container read, and frame for every sound frame. picture is the
    // one shown and next is the one decoded ahead; the two are swapped, never copied.
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* next = nullptr;
    bool havePicture = false;
    bool haveNext = false;
    int64_t pictureMs = 0;
    int64_t nextMs = 0;
    // Picture packets read from the container but not yet sent to the decoder, bounded by
    // kMaxQueuedPackets.
    std::deque<PacketPtr> videoQueue;
    bool demuxEnded = false;
    // Once the null packet has gone to the picture decoder, further picture packets are dropped;
    // videoEnded and audioEnded stay set until Seek.
    bool videoFlushed = false;
    bool videoEnded = false;
    bool audioEnded = false;

    std::vector<int16_t> sound;  // decoded and not yet taken
    int64_t soundFrom = 0;       // the time of the first sample after an open or seek
    int64_t soundFrames = 0;     // frames decoded since then
    bool soundStarted = false;

    // Also runs when Open throws partway, because impl_ owns the Impl; members still null are
    // passed to the free calls as they are.
    ~Impl() {
        sws_freeContext(sws);
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&picture);
        av_frame_free(&next);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
        if (io) {
            // Freed through io->buffer, because libavformat may swap in its own buffer for the one
            // handed over.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Returns null on any failure after freeing the half-built context. Open treats this as fatal
    // for pictures and not for sound.
    static AVCodecContext* OpenDecoder(const AVStream* stream) {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) return nullptr;
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (!context) return nullptr;
        // One thread: the same pictures on every run, and nothing left running behind us.
        context->thread_count = 1;
        if (avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
            avcodec_open2(context, codec, nullptr) < 0) {
            avcodec_free_context(&context);
            return nullptr;
        }
        return context;
    }

    void Open() {
        Quiet();
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
        if (!buffer) throw EError("out of memory");
        io = avio_alloc_context(buffer, kIoBufferSize, 0, source.get(), &ReadCallback, nullptr,
                                &SeekCallback);
        if (!io) {
            av_free(buffer);
            throw EError("out of memory");
        }
        format = avformat_alloc_context();
        if (!format) throw EError("out of memory");
        format->pb = io;
        // With custom I/O, closing the format leaves io to this destructor.
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->io_open = &RefuseOpen;
        // Duplicated because the format context frees its whitelist itself.
        format->format_whitelist = av_strdup(kFormats);
        if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
            format = nullptr;  // freed by the failed open
            throw EError("not a movie file");
        }
        if (avformat_find_stream_info(format, nullptr) < 0) throw EError("no stream information");
        videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (videoIndex < 0) throw EError("no picture stream");
        const AVStream* vs = format->streams[videoIndex];
        video = OpenDecoder(vs);
        if (!video) throw EError("no decoder for the pictures");
        videoBase = vs->time_base;
        if (videoBase.num <= 0 || videoBase.den <= 0) throw EError("bad time base");
        videoStart = vs->start_time == AV_NOPTS_VALUE ? 0 : vs->start_time;
        if (vs->avg_frame_rate.num > 0 && vs->avg_frame_rate.den > 0) {
            // av_rescale rounds to nearest: 30000/1001 frames per second gives 1000·1001/30000 ≈
            // 33.4, so 33 ms.
            frameMs = std::clamp<int64_t>(
                av_rescale(1000, vs->avg_frame_rate.den, vs->avg_frame_rate.num), 1, 1000);
        }
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
            // The container duration is in AV_TIME_BASE units (microseconds), so 90,500,000 gives
            // 90500 ms. Otherwise the stream's own duration and time base are used.
            durationMs = av_rescale(format->duration, 1000, AV_TIME_BASE);
        } else if (vs->duration != AV_NOPTS_VALUE && vs->duration > 0) {
            durationMs = av_rescale_q(vs->duration, videoBase, kMs);
        }
        durationMs = std::clamp<int64_t>(durationMs, 0, INT32_MAX);

        // The picture stream is passed as the related stream. A sound stream that cannot be
        // decoded leaves the movie silent instead of failing.
        audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, videoIndex, nullptr, 0);
        if (audioIndex >= 0) {
            const AVStream* as = format->streams[audioIndex];
            audio = OpenDecoder(as);
            audioBase = as->time_base;
            if (!audio || audioBase.num <= 0 || audioBase.den <= 0) {
                avcodec_free_context(&audio);
                audioIndex = -1;
            } else {
                audioStart = as->start_time == AV_NOPTS_VALUE ? 0 : as->start_time;
            }
        }
        // With no sound, the sound loops see it as already ended and never read for it.
        audioEnded = audioIndex < 0;

        packet = av_packet_alloc();
        frame = av_frame_alloc();
        picture = av_frame_alloc();
        next = av_frame_alloc();
        if (!packet || !frame || !picture || !next) throw EError("out of memory");
        // The first decoded picture, not the codec parameters, decides Width and Height.
        PictureAt(0);
        if (!havePicture) throw EError("no picture could be decoded");
        width = picture->width;
        height = picture->height;
        const AVRational sar = picture->sample_aspect_ratio;
        // Non-square pixels change only the width: 720×576 with aspect ratio 16/15 becomes 768
        // wide, clamped to 1..kMaxSide.
        if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) {
            width = static_cast<int>(
                std::clamp<int64_t>(av_rescale(width, sar.num, sar.den), 1, kMaxSide));
        }
    }

    // One packet from the container: picture packets are queued, sound is decoded at once.
    // False once the container has ended (or failed).
    bool ReadPacket() {
        if (demuxEnded) return false;
        // At the end or on a read error, the sound decoder is drained with a null packet so its
        // buffered frames still become samples.
        if (av_read_frame(format, packet) < 0) {
            demuxEnded = true;
            if (audio && !audioEnded) DecodeSound(nullptr);
            return false;
        }
        if (packet->stream_index == videoIndex && !videoFlushed) {
            // Past the cap, picture packets are dropped rather than queued.
            if (videoQueue.size() < kMaxQueuedPackets) {
                PacketPtr queued(av_packet_alloc());
                if (queued) {
                    // The move leaves packet empty, so the unref below only frees sound or
                    // other-stream packets.
                    av_packet_move_ref(queued.get(), packet);
                    videoQueue.push_back(std::move(queued));
                }
            }
        } else if (packet->stream_index == audioIndex && audio && !audioEnded) {
            DecodeSound(packet);
        }
        av_packet_unref(packet);
        return true;
    }

    // e.g. ts 183000, start 3000, base 1/90000: 180000/90 gives 2000 ms.
    int64_t ToMs(int64_t ts, int64_t start, AVRational base) const {
        return av_rescale_q(ts - start, base, kMs);
    }

    // The next picture into `next`; false when there is none.
    bool DecodeNextPicture() {
        // On EAGAIN the decoder is fed a queued packet, then a newly read one, then the null flush
        // packet. Any other result, or the read cap, ends the pictures.
        for (int reads = 0; reads < kMaxReadsPerCall; ++reads) {
            const int r = avcodec_receive_frame(video, next);
            if (r == 0) {
                // Pictures of impossible size or a format the scaler cannot read are dropped, and
                // decoding continues.
                if (next->width <= 0 || next->height <= 0 || next->width > kMaxSide ||
                    next->height > kMaxSide || next->format < 0 ||
                    !sws_isSupportedInput(static_cast<AVPixelFormat>(next->format))) {
                    av_frame_unref(next);
                    continue;
                }
                const int64_t ts = next->best_effort_timestamp;
                // A picture without a timestamp comes one frame length after the shown one. Times
                // never go back before the shown picture.
                int64_t ms =
                    ts == AV_NOPTS_VALUE ? pictureMs + frameMs : ToMs(ts, videoStart, videoBase);
                if (havePicture) ms = std::max(ms, pictureMs);
                nextMs = std::clamp<int64_t>(ms, 0, INT32_MAX);
                return true;
            }
            if (r != AVERROR(EAGAIN)) break;
            if (!videoQueue.empty()) {
                PacketPtr p = std::move(videoQueue.front());
                videoQueue.pop_front();
                avcodec_send_packet(video, p.get());  // a damaged packet is passed over
                continue;
            }
            if (videoFlushed) break;
            // Reading here can also decode and buffer sound as a side effect.
            if (!ReadPacket()) {
                avcodec_send_packet(video, nullptr);
                videoFlushed = true;
            }
        }
        videoEnded = true;
        return false;
    }

    // Advances while the picture ahead is due at or before ms, and returns whether the shown
    // picture changed. With pictures at 0, 40 and 80, a call with 50 shows 40 and keeps 80 ahead.
    // It never goes back, and when nothing is shown it takes the first picture even if that is
    // later than ms.
    bool PictureAt(int64_t ms) {
        bool changed = false;
        for (;;) {
            if (!haveNext) {
                if (videoEnded || !DecodeNextPicture()) break;
                haveNext = true;
            }
            if (havePicture && nextMs > ms) break;
            std::swap(picture, next);
            av_frame_unref(next);
            pictureMs = nextMs;
            havePicture = true;
            haveNext = false;
            changed = true;
        }
        return changed;
    }

    bool ConfigureResampler(const AVFrame* f) {
        AVChannelLayout layout{};
        // An unspecified or invalid layout is replaced by the default layout for its channel
        // count.
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
            av_channel_layout_check(&f->ch_layout) == 0) {
            av_channel_layout_default(&layout, f->ch_layout.nb_channels);
        } else if (av_channel_layout_copy(&layout, &f->ch_layout) < 0) {
            return false;
        }
        if (swr && swrRate == f->sample_rate && swrFormat == f->format &&
            av_channel_layout_compare(&layout, &swrLayout) == 0) {
            av_channel_layout_uninit(&layout);
            return true;
        }
        swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kSampleRate, &layout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0,
                                nullptr) < 0 ||
            swr_init(swr) < 0) {
            swr_free(&swr);
            av_channel_layout_uninit(&layout);
            return false;
        }
        // The struct copy hands layout's allocation over to swrLayout, so layout is not
        // uninitialised here.
        swrLayout = layout;
        swrRate = f->sample_rate;
        swrFormat = f->format;
        return true;
    }

    // One frame is one stereo pair (two values). Trimming drops the oldest values but soundFrames
    // still counts them, so SoundReadyMs reflects all decoded sound.
    void AppendSound(const int16_t* samples, int64_t frames) {
        if (frames <= 0) return;
        sound.insert(sound.end(), samples, samples + frames * 2);
        soundFrames += frames;
        // Sound nobody takes (a movie of pictures read far ahead) is not kept without end.
        if (sound.size() > kMaxSoundSamples) {
            sound.erase(sound.begin(),
                        sound.begin() + static_cast<ptrdiff_t>(sound.size() - kMaxSoundSamples));
        }
    }

    void ConvertSound(const AVFrame* f) {
        // Frames with implausible sizes, rates or channel counts are skipped without output.
        if (f->nb_samples <= 0 || f->nb_samples > (1 << 20) || f->sample_rate < 1000 ||
            f->sample_rate > 384000 || f->ch_layout.nb_channels < 1 ||
            f->ch_layout.nb_channels > 16 || f->format < 0 || !ConfigureResampler(f)) {
            return;
        }
        const int room = swr_get_out_samples(swr, f->nb_samples);
        if (room <= 0) return;
        std::vector<int16_t> out(static_cast<size_t>(room) * 2);
        auto* outData = reinterpret_cast<uint8_t*>(out.data());
        const int n = swr_convert(swr, &outData, room,
                                  const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (n <= 0) return;
        int64_t skip = 0;
        const int64_t ts = f->best_effort_timestamp;
        // Wanting 1000 ms with the first sample at 980 ms skips 20 ms of frames; a first sample at
        // 1100 ms puts 100 ms of silence first, at most kMaxGapMs.
        if (!soundStarted && ts != AV_NOPTS_VALUE) {
            // The first sound after an open or seek: what lies before the wanted time goes, a
            // gap before the first sample becomes silence.
            const int64_t startMs = ToMs(ts, audioStart, audioBase);
            if (startMs < soundFrom) {
                skip = (soundFrom - startMs) * kSampleRate / 1000;
                if (skip >= n) return;
            } else if (startMs > soundFrom) {
                const int64_t gap = std::min(startMs - soundFrom, kMaxGapMs) * kSampleRate / 1000;
                const std::vector<int16_t> silence(static_cast<size_t>(gap) * 2, 0);
                AppendSound(silence.data(), gap);
            }
        }
        // After the first output, timestamps are no longer consulted and sound runs on
        // continuously. A first frame without a timestamp is neither trimmed nor padded.
        soundStarted = true;
        AppendSound(out.data() + skip * 2, n - skip);
    }

    void DecodeSound(const AVPacket* p) {
        // A rejected real packet is skipped, but a rejected drain still goes on to collect the
        // remaining frames.
        if (avcodec_send_packet(audio, p) < 0 && p) return;  // a damaged packet is passed over
        for (;;) {
            const int r = avcodec_receive_frame(audio, frame);
            if (r != 0) {
                if (r != AVERROR(EAGAIN)) audioEnded = true;
                break;
            }
            ConvertSound(frame);
            av_frame_unref(frame);
        }
        if (!p) audioEnded = true;
    }

    // The time just past the last decoded sample: with soundFrom 2000 and 24000 frames at 48000
    // Hz, this is 2500.
    int64_t SoundReadyMs() const { return soundFrom + soundFrames * 1000 / kSampleRate; }

    // Stops early when the picture queue is full. Sound then waits until picture decoding drains
    // the queue, which keeps memory bounded.
    void DecodeSoundTo(int64_t ms) {
        for (int reads = 0; reads < kMaxReadsPerCall && !audioEnded && SoundReadyMs() < ms;
             ++reads) {
            // Pictures queued too far ahead stop the sound from being read further.
            if (videoQueue.size() >= kMaxQueuedPackets) break;
            if (!ReadPacket()) break;
        }
    }

    // Returns false with all state untouched if neither seek works. Otherwise both streams restart
    // from the new point.
    bool Seek(int64_t ms) {
        ms = std::max<int64_t>(ms, 0);
        // From a little earlier: a sound decoder's first packet after a flush only primes it, and
        // that packet should lie before the wanted time.
        const int64_t from = std::max<int64_t>(ms - kSeekPrerollMs, 0);
        const int64_t ts = av_rescale_q(from, kMs, videoBase) + videoStart;
        // Tries a key frame at or before the target first, then any frame.
        if (av_seek_frame(format, videoIndex, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(format, videoIndex, ts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0) {
            return false;
        }
        avcodec_flush_buffers(video);
        if (audio) avcodec_flush_buffers(audio);
        // The old resampler is dropped so no samples from before the seek come out of it.
        if (swr) swr_free(&swr);
        av_channel_layout_uninit(&swrLayout);
        videoQueue.clear();
        demuxEnded = false;
        videoFlushed = false;
        videoEnded = false;
        audioEnded = audioIndex < 0;
        havePicture = false;
        haveNext = false;
        av_frame_unref(picture);
        av_frame_unref(next);
        sound.clear();
        // Sound is trimmed or padded to the wanted time, not to the earlier preroll point.
        soundFrom = ms;
        soundFrames = 0;
        soundStarted = false;
        PictureAt(ms);
        return true;
    }

    // Clears the target to opaque black, then fits the picture inside it centred. 1920×1080 into
    // 800×600 gives 800×450 at y0 = 75.
    void Draw(uint32_t* pixels, int w, int h, int pitch) {
        for (int y = 0; y < h; ++y)
            std::fill_n(pixels + static_cast<ptrdiff_t>(y) * pitch, w, 0xFF000000u);
        if (!havePicture || width <= 0 || height <= 0 || w <= 0 || h <= 0) return;
        // Fit inside w × h: the side that fills decides the scale.
        int dw = w;
        int dh = static_cast<int>(int64_t{height} * w / width);
        if (dh > h) {
            dh = h;
            dw = static_cast<int>(int64_t{width} * h / height);
        }
        if (dw <= 0 || dh <= 0) return;
        // The cached context is reused while sizes and formats stay the same.
        sws = sws_getCachedContext(sws, picture->width, picture->height,
                                   static_cast<AVPixelFormat>(picture->format), dw, dh,
                                   AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws) return;
        // Scaled into a buffer of our own (rows padded for the scaler's wide stores), then copied.
        const int stride = (dw + 15) / 16 * 16;
        scaled.assign(static_cast<size_t>(stride) * static_cast<size_t>(dh + 1), 0);
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(scaled.data()), nullptr, nullptr, nullptr};
        const int dstStride[4] = {stride * 4, 0, 0, 0};
        if (sws_scale(sws, picture->data, picture->linesize, 0, picture->height, dst, dstStride) <=
            0) {
            return;
        }
        const int x0 = (w - dw) / 2;
        const int y0 = (h - dh) / 2;
        for (int y = 0; y < dh; ++y) {
            const uint32_t* from = scaled.data() + static_cast<ptrdiff_t>(y) * stride;
            uint32_t* to = pixels + static_cast<ptrdiff_t>(y0 + y) * pitch + x0;
            // Alpha is forced opaque whatever the scaler wrote.
            for (int x = 0; x < dw; ++x) to[x] = from[x] | 0xFF000000u;
        }
    }
};

// impl_ exists before Open runs, so a throwing Open still frees what was built.
TMovieDecoder::TMovieDecoder(std::unique_ptr<TMovieSource> source) : impl_(new Impl) {
    if (!source) throw EError("no movie file");
    impl_->source = std::move(source);
    impl_->Open();
}

TMovieDecoder::~TMovieDecoder() = default;

int TMovieDecoder::Width() const {
    return impl_->width;
}

int TMovieDecoder::Height() const {
    return impl_->height;
}

int64_t TMovieDecoder::DurationMs() const {
    return impl_->durationMs;
}

bool TMovieDecoder::HasSound() const {
    return impl_->audioIndex >= 0;
}

bool TMovieDecoder::PictureAt(int64_t ms) {
    return impl_->PictureAt(ms);
}

int64_t TMovieDecoder::PictureMs() const {
    return impl_->pictureMs;
}

bool TMovieDecoder::PicturesEnded() const {
    // Ended only when the decoder has no more pictures and none is held ahead.
    return impl_->videoEnded && !impl_->haveNext;
}

int64_t TMovieDecoder::PicturesEndMs() const {
    // The last picture is taken to last one frame length.
    return impl_->pictureMs + impl_->frameMs;
}

void TMovieDecoder::DrawPicture(uint32_t* pixels, int width, int height, int pitch) {
    impl_->Draw(pixels, width, height, pitch);
}

void TMovieDecoder::DecodeSoundTo(int64_t ms) {
    impl_->DecodeSoundTo(ms);
}

void TMovieDecoder::TakeSound(std::vector<int16_t>& out) {
    // Appends to out rather than replacing it. SoundReadyMs is unchanged, since it counts decoded
    // frames and not buffered ones.
    out.insert(out.end(), impl_->sound.begin(), impl_->sound.end());
    impl_->sound.clear();
}

int64_t TMovieDecoder::SoundReadyMs() const {
    return impl_->SoundReadyMs();
}

bool TMovieDecoder::SoundEnded() const {
    return impl_->audioEnded;
}

bool TMovieDecoder::Seek(int64_t ms) {
    return impl_->Seek(ms);
}

}  // namespace suzuri
