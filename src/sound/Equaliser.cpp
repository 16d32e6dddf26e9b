#include "sound/Equaliser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace suzuri {

namespace {

constexpr float kLimit = 32767.0f;

// Clamped to ±32 767 (a NaN to −32 767), rounded half away from zero as lround does: the
// truncation's remainder is exact below 2^23.
inline int16_t ToSample(float v) {
    if (!(v >= -kLimit)) v = -kLimit;
    if (v > kLimit) v = kLimit;
    const int t = static_cast<int>(v);
    const float rest = v - static_cast<float>(t);
    return static_cast<int16_t>(t + (rest >= 0.5f) - (rest <= -0.5f));
}

#if defined(__SSE2__)
// Four of the above at once.
inline __m128i ToSamples(__m128 v) {
    v = _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(-kLimit)), _mm_set1_ps(kLimit));
    const __m128i t = _mm_cvttps_epi32(v);
    const __m128 rest = _mm_sub_ps(v, _mm_cvtepi32_ps(t));
    // The comparisons give −1 where true.
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(rest, _mm_set1_ps(0.5f)));
    const __m128i down = _mm_castps_si128(_mm_cmple_ps(rest, _mm_set1_ps(-0.5f)));
    return _mm_add_epi32(_mm_sub_epi32(t, up), down);
}
#endif

}  // namespace

TEqualiser::TEqualiser() : fft_(kPoints) {
    for (int j = 0; j < kPoints; ++j) {
        window_[static_cast<size_t>(j)] = fft_.Window(j);
        inverseWindow_[static_cast<size_t>(j)] = fft_.InverseWindow(j);
    }
    Reset();
}

void TEqualiser::Reset() {
    current_.fill(1.0f);
    target_.fill(1.0f);
    step_.fill(0.0f);
    fading_ = false;
    gainsStale_ = true;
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
    fading_ = true;
    gainsStale_ = true;
}

bool TEqualiser::Active() const {
    float distance = 0;
    for (size_t b = 0; b < current_.size(); ++b) {
        distance += std::fabs(current_[b] - 1.0f) + std::fabs(target_[b] - 1.0f);
    }
    return distance > 0.01f;
}

void TEqualiser::MoveBands(size_t frames) {
    const float moved = static_cast<float>(frames);
    bool fading = false;
    for (size_t b = 0; b < current_.size(); ++b) {
        if (current_[b] == target_[b]) continue;
        const float next = current_[b] + moved * step_[b];
        const bool passed = step_[b] >= 0 ? next >= target_[b] : next <= target_[b];
        current_[b] = passed ? target_[b] : next;
        fading = fading || !passed;
        gainsStale_ = true;
    }
    fading_ = fading;
}

void TEqualiser::PlaceGains() {
    // Band 2j sits on bin j and band 2j + 1 on bin 255 − j.
    std::array<float, kPoints> bins;
    for (int j = 0; j < kPoints / 2; ++j) {
        bins[static_cast<size_t>(j)] = current_[static_cast<size_t>(2 * j)];
        bins[static_cast<size_t>(kPoints - 1 - j)] = current_[static_cast<size_t>(2 * j + 1)];
    }
    fft_.ArrangeGains(bins.data(), gains_.data());
    gainsStale_ = false;
}

void TEqualiser::Process(int16_t* samples, size_t frames) {
    if (frames == 0) return;
    // The history, then this chunk's input: blocks read ahead of what they write.
    input_.resize((kHistory + frames) * 2);
    std::memcpy(input_.data(), history_.data(), sizeof history_);
    std::memcpy(input_.data() + kHistory * 2, samples, frames * 2 * sizeof(int16_t));
    const size_t available = kHistory + frames;
    const float* window = window_.data();
    const float* inverseWindow = inverseWindow_.data();
    float* re = re_.data();
    float* im = im_.data();

    for (size_t start = 0; start < frames;) {
        const size_t remaining = frames - start;
        const size_t out = remaining >= static_cast<size_t>(kNewFrames) ? kStep : remaining;
        if (fading_) MoveBands(out);
        if (gainsStale_) PlaceGains();

        // Window frame j is input frame start + j; past the end the last frame repeats.
        const int16_t* in = input_.data() + start * 2;
        const size_t present = std::min(available - start, static_cast<size_t>(kPoints));
        size_t j = 0;
#if defined(__SSE2__)
        for (; j + 4 <= present; j += 4) {
            // Four frames, each a 32-bit lane with the left sample in its low half.
            const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j * 2));
            const __m128i left = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
            const __m128i right = _mm_srai_epi32(pairs, 16);
            const __m128 w = _mm_load_ps(window + j);
            _mm_store_ps(re + j, _mm_mul_ps(_mm_cvtepi32_ps(left), w));
            _mm_store_ps(im + j, _mm_mul_ps(_mm_cvtepi32_ps(right), w));
        }
#endif
        for (; j < present; ++j) {
            re[j] = in[j * 2] * window[j];
            im[j] = in[j * 2 + 1] * window[j];
        }
        for (const int16_t* last = in + (present - 1) * 2; j < kPoints; ++j) {
            re[j] = last[0] * window[j];
            im[j] = last[1] * window[j];
        }

        fft_.Filter(re, im, gains_.data());

        // Window frames 64 … 64 + out − 1 are the output.
        int16_t* to = samples + start * 2;
        size_t i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= out; i += 4) {
            const size_t at = kHistory + i;
            const __m128 unwindow = _mm_load_ps(inverseWindow + at);
            const __m128i left = ToSamples(_mm_mul_ps(_mm_load_ps(re + at), unwindow));
            const __m128i right = ToSamples(_mm_mul_ps(_mm_load_ps(im + at), unwindow));
            // Interleaved again; every value already fits in 16 bits.
            const __m128i frames4 =
                _mm_packs_epi32(_mm_unpacklo_epi32(left, right), _mm_unpackhi_epi32(left, right));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i * 2), frames4);
        }
#endif
        for (; i < out; ++i) {
            const size_t at = kHistory + i;
            to[i * 2] = ToSample(re[at] * inverseWindow[at]);
            to[i * 2 + 1] = ToSample(im[at] * inverseWindow[at]);
        }
        start += out;
    }
    // The last 64 input frames are the next chunk's history.
    std::memcpy(history_.data(), input_.data() + frames * 2, sizeof history_);
}

}  // namespace suzuri
