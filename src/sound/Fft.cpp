#include <cmath>
#include <numbers>
#include <stdexcept>

#include "sound/OggData.h"

namespace suzuri {

TFFT::TFFT(int size) : size_(size) {
    if (size < 4 || (size & (size - 1)) != 0) throw std::invalid_argument("FFT size");
    const double pi = std::numbers::pi;
    const size_t n = static_cast<size_t>(size);
    sines_.resize(n);
    for (size_t k = 0; k < n; ++k) sines_[k] = static_cast<float>(std::sin(2 * pi * k / size));
    int bits = 0;
    while ((1 << bits) < size) ++bits;
    reversed_.resize(n);
    for (int i = 0; i < size; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        reversed_[static_cast<size_t>(i)] = r;
    }
    window_.resize(n);
    inverseWindow_.resize(n);
    for (int i = 0; i < size; ++i) {
        const double w = 0.5 + 0.5 * std::cos((i - size / 2) * pi / size);
        window_[static_cast<size_t>(i)] = static_cast<float>(w);
        inverseWindow_[static_cast<size_t>(i)] = static_cast<float>(1.0 / w);
    }
}

namespace {

// Iterative radix-2 transform; sign −1 forward, +1 inverse (unscaled).
void Transform(float* re, float* im, int size, const std::vector<float>& sines,
               const std::vector<int>& reversed, int sign) {
    for (int i = 0; i < size; ++i) {
        const int j = reversed[static_cast<size_t>(i)];
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    const int quarter = size / 4;
    for (int len = 2; len <= size; len <<= 1) {
        const int half = len / 2;
        const int stride = size / len;
        for (int k = 0; k < half; ++k) {
            const int a = k * stride;
            // e^(sign·2πi·a/size): cos from the sine table shifted a quarter turn.
            const float c = sines[static_cast<size_t>((a + quarter) % size)];
            const float s = static_cast<float>(sign) * sines[static_cast<size_t>(a)];
            for (int i = k; i < size; i += len) {
                const int j = i + half;
                const float tr = re[j] * c - im[j] * s;
                const float ti = re[j] * s + im[j] * c;
                re[j] = re[i] - tr;
                im[j] = im[i] - ti;
                re[i] += tr;
                im[i] += ti;
            }
        }
    }
}

}  // namespace

void TFFT::Forward(float* re, float* im) const {
    Transform(re, im, size_, sines_, reversed_, -1);
}

void TFFT::Inverse(float* re, float* im) const {
    Transform(re, im, size_, sines_, reversed_, 1);
    const float scale = 1.0f / static_cast<float>(size_);
    for (int i = 0; i < size_; ++i) {
        re[i] *= scale;
        im[i] *= scale;
    }
}

}  // namespace suzuri
