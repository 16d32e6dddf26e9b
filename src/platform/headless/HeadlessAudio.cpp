/*
 * Implements the deviceless audio output. Open stores the render function and zeroes the counters.
 * Each Pump turns the clock's progress since the previous pump into a frame target and asks the
 * render function for the missing frames, in pieces of at most kPieceFrames. With capture on, each
 * piece is also appended to captured_, which WriteCapture packs through MakeWavFile and writes
 * atomically. Close only drops the render function, and the counters stay until the next Open.
 */
#include "platform/headless/HeadlessAudio.h"

#include <algorithm>

#include "base/HostPath.h"

namespace suzuri {

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBytesPerFrame = kChannels * 2;
// 44 = 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk header.
constexpr size_t kWavHeaderSize = 44;

// Writes little-endian, as WAV requires.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
    // The literal's array size counts its NUL, so only the 4 tag characters are written.
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

bool HeadlessAudio::Open(RenderFn render, std::string& /*error*/) {
    render_ = std::move(render);
    open_ = true;
    lastMs_ = clock_.Milliseconds();
    elapsedMs_ = 0;
    rendered_ = 0;
    // Sized once for the largest piece, so the render function can always write into it.
    piece_.assign(static_cast<size_t>(kPieceFrames) * kChannels, 0);
    return true;
}

void HeadlessAudio::Close() {
    open_ = false;
    render_ = nullptr;
}

void HeadlessAudio::Pump(uint32_t nowMs) {
    if (!open_) return;
    // The unsigned difference survives the counter's wrap: from 0xFFFFFF00 to 0x100 the step is
    // 512.
    uint32_t step = nowMs - lastMs_;
    if (step >= 0x80000000u) return;  // earlier than the last pump: the clock went back
    lastMs_ = nowMs;
    elapsedMs_ += step;
    // The target comes from the total elapsed time rather than from each step, so rounding never
    // builds up: 1, 2 and 3 ms give 44, 88 and 132 frames, and 1000 ms gives 44100.
    const uint64_t target = elapsedMs_ * kRate / 1000;
    while (rendered_ < target) {
        // 10000 pending frames are rendered as 4096, 4096 and 1808.
        int frames = static_cast<int>(std::min<uint64_t>(target - rendered_, kPieceFrames));
        // The renderer writes every sample it is given.
        if (render_) {
            render_(piece_.data(), frames);
        } else {
            std::fill_n(piece_.begin(), static_cast<size_t>(frames) * kChannels, int16_t{0});
        }
        if (capture_) {
            captured_.insert(captured_.end(), piece_.begin(),
                             piece_.begin() + static_cast<ptrdiff_t>(frames) * kChannels);
        }
        rendered_ += static_cast<uint64_t>(frames);
    }
}

bool HeadlessAudio::WriteCapture(const std::string& hostPath, std::string& error) {
    if (!capture_) {
        error = "audio capture is not switched on";
        return false;
    }
    std::vector<uint8_t> file = MakeWavFile(captured_);
    if (file.empty()) {
        error = "the captured sound is too long for a WAV file";
        return false;
    }
    if (!WriteHostFileAtomic(hostPath, file.data(), file.size())) {
        error = "cannot write " + hostPath;
        return false;
    }
    return true;
}

std::vector<uint8_t> MakeWavFile(const std::vector<int16_t>& samples) {
    // An odd trailing sample is dropped, since whole frames are counted before being multiplied by
    // 4 bytes.
    const uint64_t dataBytes = static_cast<uint64_t>(samples.size()) / kChannels * kBytesPerFrame;
    // The RIFF size field holds 36 + dataBytes, which must fit 32 bits.
    if (dataBytes > 0xFFFFFFFFull - (kWavHeaderSize - 8)) return {};
    std::vector<uint8_t> out;
    out.reserve(kWavHeaderSize + dataBytes);
    PutTag(out, "RIFF");
    Put32(out, static_cast<uint32_t>(kWavHeaderSize - 8 + dataBytes));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, kChannels);
    Put32(out, kRate);
    Put32(out, kRate * kBytesPerFrame);
    Put16(out, kBytesPerFrame);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, static_cast<uint32_t>(dataBytes));
    const size_t count = static_cast<size_t>(dataBytes / 2);
    for (size_t i = 0; i < count; ++i) Put16(out, static_cast<uint16_t>(samples[i]));
    return out;
}

}  // namespace suzuri
