// The transform and the equaliser against plain computations of the same arithmetic in double:
// a direct DFT, and the block filtering written out step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "TestUtil.h"
#include "sound/Equaliser.h"
#include "sound/OggData.h"

namespace suzuri {
namespace {

using Complex = std::complex<double>;

// sign −1 forward, +1 inverse (unscaled).
std::vector<Complex> PlainDft(const std::vector<Complex>& x, int sign) {
    const size_t n = x.size();
    std::vector<Complex> out(n);
    for (size_t k = 0; k < n; ++k) {
        Complex sum = 0;
        for (size_t j = 0; j < n; ++j) {
            const double angle = sign * 2 * std::numbers::pi * static_cast<double>(j * k % n) /
                                 static_cast<double>(n);
            sum += x[j] * Complex(std::cos(angle), std::sin(angle));
        }
        out[k] = sum;
    }
    return out;
}

TEST(Fft, ForwardAndInverseMatchAPlainDft) {
    for (int size : {4, 8, 16, 32, 64, 256, 512}) {
        SCOPED_TRACE(size);
        const size_t n = static_cast<size_t>(size);
        const auto noise = test::RandomBytes(2 * n, static_cast<uint32_t>(size));
        std::vector<float> re(n), im(n);
        std::vector<Complex> x(n);
        for (size_t i = 0; i < n; ++i) {
            re[i] = static_cast<float>(noise[i]) * 100 - 12800;
            im[i] = static_cast<float>(noise[n + i]) * 100 - 12800;
            x[i] = Complex(re[i], im[i]);
        }
        TFFT fft(size);
        const double tolerance = 1e-5 * 12800 * size;
        auto inverseRe = re, inverseIm = im;
        fft.Forward(re.data(), im.data());
        const auto expected = PlainDft(x, -1);
        for (size_t k = 0; k < n; ++k) {
            ASSERT_NEAR(re[k], expected[k].real(), tolerance) << k;
            ASSERT_NEAR(im[k], expected[k].imag(), tolerance) << k;
        }
        fft.Inverse(inverseRe.data(), inverseIm.data());
        const auto back = PlainDft(x, 1);
        for (size_t k = 0; k < n; ++k) {
            ASSERT_NEAR(inverseRe[k], back[k].real() / size, tolerance / size) << k;
            ASSERT_NEAR(inverseIm[k], back[k].imag() / size, tolerance / size) << k;
        }
    }
}

// The equaliser's steps written out plainly: the bands move in float as the equaliser keeps
// them, everything after that is done in double with a direct DFT.
class PlainEqualiser {
  public:
    static constexpr size_t kPoints = 256, kHistory = 64, kNewFrames = 192, kStep = 128;

    PlainEqualiser() {
        current_.fill(1.0f);
        target_.fill(1.0f);
        step_.fill(0.0f);
        history_.fill(0);
        for (size_t m = 0; m < kPoints; ++m) {
            const double angle = -2 * std::numbers::pi * static_cast<double>(m) / kPoints;
            turn_[m] = Complex(std::cos(angle), std::sin(angle));
        }
    }

    void SetBand(int band, double fadeSeconds, double gain) {
        const size_t b = static_cast<size_t>(band);
        target_[b] = static_cast<float>(gain);
        if (fadeSeconds < 0.001) {
            current_[b] = target_[b];
            step_[b] = 0;
        } else {
            step_[b] = static_cast<float>((gain - current_[b]) / (fadeSeconds * kSampleRate));
        }
    }
    float Band(int band) const { return current_[static_cast<size_t>(band)]; }

    void Process(int16_t* samples, size_t frames) {
        std::vector<int16_t> input(history_.begin(), history_.end());
        input.insert(input.end(), samples, samples + frames * 2);
        const size_t available = kHistory + frames;
        for (size_t start = 0; start < frames;) {
            const size_t out = frames - start >= kNewFrames ? kStep : frames - start;
            for (size_t b = 0; b < current_.size(); ++b) {
                if (current_[b] == target_[b]) continue;
                const float next = current_[b] + static_cast<float>(out) * step_[b];
                const bool passed = step_[b] >= 0 ? next >= target_[b] : next <= target_[b];
                current_[b] = passed ? target_[b] : next;
            }
            std::vector<Complex> x(kPoints);
            for (size_t j = 0; j < kPoints; ++j) {
                const size_t f = std::min(start + j, available - 1);
                x[j] = Complex(input[f * 2], input[f * 2 + 1]) * Window(j);
            }
            std::vector<Complex> bins = Transform(x, false);
            for (size_t j = 0; j < kPoints / 2; ++j) {
                bins[j] *= current_[2 * j];
                bins[kPoints - 1 - j] *= current_[2 * j + 1];
            }
            const std::vector<Complex> y = Transform(bins, true);
            for (size_t i = 0; i < out; ++i) {
                const size_t j = kHistory + i;
                const Complex v = y[j] / static_cast<double>(kPoints) / Window(j);
                samples[(start + i) * 2] = ToSample(v.real());
                samples[(start + i) * 2 + 1] = ToSample(v.imag());
            }
            start += out;
        }
        std::copy(input.begin() + static_cast<std::ptrdiff_t>(frames * 2), input.end(),
                  history_.begin());
    }

  private:
    static double Window(size_t i) {
        return 0.5 + 0.5 * std::cos((static_cast<double>(i) - 128) * std::numbers::pi / 256);
    }
    static int16_t ToSample(double v) {
        return static_cast<int16_t>(std::lround(std::clamp(v, -32767.0, 32767.0)));
    }
    std::vector<Complex> Transform(const std::vector<Complex>& x, bool inverse) const {
        std::vector<Complex> out(kPoints);
        for (size_t k = 0; k < kPoints; ++k) {
            Complex sum = 0;
            for (size_t j = 0; j < kPoints; ++j) {
                const Complex t = turn_[j * k % kPoints];
                sum += x[j] * (inverse ? std::conj(t) : t);
            }
            out[k] = sum;
        }
        return out;
    }

    std::array<float, kEqualiserBands> current_, target_, step_;
    std::array<int16_t, kHistory * 2> history_;
    std::array<Complex, kPoints> turn_;
};

TEST(Equaliser, MatchesAPlainComputationThroughFadesAndJumps) {
    constexpr size_t kFrames = 24000;
    const auto noise = test::RandomBytes(kFrames * 4, 21);
    std::vector<int16_t> in(kFrames * 2);
    for (size_t i = 0; i < in.size(); ++i) {
        // Loud noise with a slow swell, so that raised bands also reach the clamp.
        const int raw = static_cast<int16_t>(noise[i * 2] | noise[i * 2 + 1] << 8);
        const double swell = 0.3 + 0.7 * std::abs(std::sin(static_cast<double>(i) / 9000));
        in[i] = static_cast<int16_t>(raw * swell);
    }

    TEqualiser eq;
    PlainEqualiser plain;
    auto set = [&](int band, double fade, double gain) {
        eq.SetBand(band, fade, gain);
        plain.SetBand(band, fade, gain);
    };
    // A jagged curve: some bands set at once, some fading there over 50 ms.
    for (int b = 0; b < kEqualiserBands; ++b) {
        set(b, b % 3 == 0 ? 0.05 : 0, 0.2 + 2.3 * ((b * 37) % 256) / 255.0);
    }

    // Uneven chunks as the ring halves and loop splits give them; part way through some bands
    // fade somewhere else, some jump, one goes to silence.
    const size_t sizes[] = {1000, 50, 192, 191, 300, 1, 4096, 129, 128, 2000};
    std::vector<int16_t> ours = in, theirs = in;
    size_t at = 0;
    for (size_t c = 0; at < kFrames; ++c) {
        if (c == 8) {
            for (int b = 0; b < kEqualiserBands; b += 5) set(b, 0.02, 1.5 - (b % 4) * 0.4);
            for (int b = 1; b < kEqualiserBands; b += 7) set(b, 0, 0.6);
            set(40, 0.1, 0.0);
        }
        const size_t n = std::min(sizes[c % std::size(sizes)], kFrames - at);
        eq.Process(ours.data() + at * 2, n);
        plain.Process(theirs.data() + at * 2, n);
        for (int b = 0; b < kEqualiserBands; ++b) ASSERT_EQ(eq.Band(b), plain.Band(b)) << b;
        at += n;
    }

    size_t clamped = 0, changed = 0, off = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        ASSERT_NEAR(ours[i], theirs[i], 1) << "sample " << i;
        off += ours[i] != theirs[i];
        clamped += std::abs(theirs[i]) == 32767;
        changed += std::abs(theirs[i] - in[i]) > 100;
    }
    // The comparison covered the clamp and a real change of the sound.
    EXPECT_GT(clamped, 10u);
    EXPECT_GT(changed, ours.size() / 2);
    EXPECT_EQ(eq.Band(40), 0.0f);  // the fade reached its end
    // Float arithmetic only moves a sample that lies next to a rounding boundary; a wrong
    // rounding (down, or towards zero) would move a large share.
    EXPECT_LT(off, ours.size() / 100);
}

}  // namespace
}  // namespace suzuri
