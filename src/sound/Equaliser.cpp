#include "sound/Equaliser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace suzuri {

TEqualiser::TEqualiser() : fft_(kPoints) {
    Reset();
}

void TEqualiser::Reset() {
    current_.fill(1.0f);
    target_.fill(1.0f);
    step_.fill(0.0f);
    history_.fill(0);
}

void TEqualiser::SetBand(int band, double fadeSeconds, double gain) {
    if (band < 0 || band >= kEqualiserBands || !std::isfinite(gain)) return;
    const size_t b = static_cast<size_t>(band);
    target_[b] = static_cast<float>(gain);
    if (!(fadeSeconds >= 0.001)) {  // also a NaN fade
        current_[b] = target_[b];
        step_[b] = 0;
    } else {
        step_[b] = static_cast<float>((gain - current_[b]) / (fadeSeconds * kSampleRate));
    }
}

bool TEqualiser::Active() const {
    float distance = 0;
    for (size_t b = 0; b < current_.size(); ++b) {
        distance += std::fabs(current_[b] - 1.0f) + std::fabs(target_[b] - 1.0f);
    }
    return distance > 0.01f;
}

void TEqualiser::Process(int16_t* samples, size_t frames) {
    if (frames == 0) return;
    // The history, then this chunk's input: blocks read ahead of what they write.
    input_.resize((kHistory + frames) * 2);
    std::memcpy(input_.data(), history_.data(), sizeof history_);
    std::memcpy(input_.data() + kHistory * 2, samples, frames * 2 * sizeof(int16_t));
    const size_t available = kHistory + frames;

    for (size_t start = 0; start < frames;) {
        const size_t remaining = frames - start;
        const size_t out = remaining >= static_cast<size_t>(kNewFrames) ? kStep : remaining;
        const float moved = static_cast<float>(out);
        for (size_t b = 0; b < current_.size(); ++b) {
            if (current_[b] == target_[b]) continue;
            const float next = current_[b] + moved * step_[b];
            const bool passed = step_[b] >= 0 ? next >= target_[b] : next <= target_[b];
            current_[b] = passed ? target_[b] : next;
        }
        // Band 2j sits on bin j and band 2j + 1 on bin 255 − j.
        for (int j = 0; j < kPoints / 2; ++j) {
            binGain_[static_cast<size_t>(j)] = current_[static_cast<size_t>(2 * j)];
            binGain_[static_cast<size_t>(kPoints - 1 - j)] =
                current_[static_cast<size_t>(2 * j + 1)];
        }
        for (int j = 0; j < kPoints; ++j) {
            // Window frame j is input frame start + j; past the end the last frame repeats.
            const size_t f = std::min(start + static_cast<size_t>(j), available - 1);
            const float w = fft_.Window(j);
            re_[static_cast<size_t>(j)] = input_[f * 2] * w;
            im_[static_cast<size_t>(j)] = input_[f * 2 + 1] * w;
        }
        fft_.Forward(re_.data(), im_.data());
        for (size_t k = 0; k < re_.size(); ++k) {
            re_[k] *= binGain_[k];
            im_[k] *= binGain_[k];
        }
        fft_.Inverse(re_.data(), im_.data());
        for (size_t i = 0; i < out; ++i) {
            const int j = kHistory + static_cast<int>(i);
            const float inv = fft_.InverseWindow(j);
            const float l = std::clamp(re_[static_cast<size_t>(j)] * inv, -32767.0f, 32767.0f);
            const float r = std::clamp(im_[static_cast<size_t>(j)] * inv, -32767.0f, 32767.0f);
            samples[(start + i) * 2] = static_cast<int16_t>(std::lround(l));
            samples[(start + i) * 2 + 1] = static_cast<int16_t>(std::lround(r));
        }
        start += out;
    }
    // The last 64 input frames are the next chunk's history.
    std::memcpy(history_.data(), input_.data() + frames * 2, sizeof history_);
}

}  // namespace suzuri
