// The transform runs as decimation in frequency forwards (natural order in, bins in bit-reversed
// order out) and decimation in time backwards (bit-reversed in, natural out), so filtering needs
// no reordering at all: only the gains are placed where the bins lie. Every stage reads its
// twiddles from the tables; no trigonometry runs after construction.
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sound/OggData.h"

namespace suzuri {

namespace {

#if defined(__SSE2__)
// Below this size the vector passes have no full group of sixteen points to work on.
constexpr int kVectorMinimum = 16;
#endif

}  // namespace

TFFT::TFFT(int size) : size_(size) {
    if (size < 4 || (size & (size - 1)) != 0) throw std::invalid_argument("FFT size");
    const double pi = std::numbers::pi;
    const size_t n = static_cast<size_t>(size);
    cos_.assign(n, 1.0f);
    sin_.assign(n, 0.0f);
    for (size_t h = 1; h < n; h <<= 1) {
        for (size_t k = 0; k < h; ++k) {
            const double angle = pi * static_cast<double>(k) / static_cast<double>(h);
            cos_[h + k] = static_cast<float>(std::cos(angle));
            sin_[h + k] = static_cast<float>(std::sin(angle));
        }
    }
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

// Forward stages with halves from size / 2 down to `last`: each pair (a, b) h apart becomes
// (a + b, (a − b)·e^(−iπk/h)).
void ForwardStages(float* re, float* im, int size, int last, const float* c, const float* s) {
    for (int h = size / 2; h >= last; h >>= 1) {
        for (int g = 0; g < size; g += 2 * h) {
            for (int k = 0; k < h; ++k) {
                const int a = g + k, b = a + h;
                const float dr = re[a] - re[b], di = im[a] - im[b];
                re[a] += re[b];
                im[a] += im[b];
                re[b] = dr * c[h + k] + di * s[h + k];
                im[b] = di * c[h + k] - dr * s[h + k];
            }
        }
    }
}

// Inverse stages (unscaled) with halves from `first` up to size / 2: each pair (a, b) becomes
// (a + t, a − t) with t = b·e^(iπk/h).
void InverseStages(float* re, float* im, int size, int first, const float* c, const float* s) {
    for (int h = first; h < size; h <<= 1) {
        for (int g = 0; g < size; g += 2 * h) {
            for (int k = 0; k < h; ++k) {
                const int a = g + k, b = a + h;
                const float tr = re[b] * c[h + k] - im[b] * s[h + k];
                const float ti = re[b] * s[h + k] + im[b] * c[h + k];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

void Reorder(float* re, float* im, int size, const std::vector<int>& reversed) {
    for (int i = 0; i < size; ++i) {
        const int j = reversed[static_cast<size_t>(i)];
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
}

#if defined(__SSE2__)

// Four complex points, one per lane.
struct Quad {
    __m128 r, i;
};

inline Quad Load(const float* re, const float* im, int at) {
    return {_mm_loadu_ps(re + at), _mm_loadu_ps(im + at)};
}

inline void Store(float* re, float* im, int at, Quad v) {
    _mm_storeu_ps(re + at, v.r);
    _mm_storeu_ps(im + at, v.i);
}

// (a, b) → (a + b, (a − b)·(c − is))
inline void ForwardButterfly(Quad& a, Quad& b, __m128 c, __m128 s) {
    const __m128 dr = _mm_sub_ps(a.r, b.r), di = _mm_sub_ps(a.i, b.i);
    a.r = _mm_add_ps(a.r, b.r);
    a.i = _mm_add_ps(a.i, b.i);
    b.r = _mm_add_ps(_mm_mul_ps(dr, c), _mm_mul_ps(di, s));
    b.i = _mm_sub_ps(_mm_mul_ps(di, c), _mm_mul_ps(dr, s));
}

// (a, b) → (a + t, a − t), t = b·(c + is)
inline void InverseButterfly(Quad& a, Quad& b, __m128 c, __m128 s) {
    const __m128 tr = _mm_sub_ps(_mm_mul_ps(b.r, c), _mm_mul_ps(b.i, s));
    const __m128 ti = _mm_add_ps(_mm_mul_ps(b.r, s), _mm_mul_ps(b.i, c));
    b.r = _mm_sub_ps(a.r, tr);
    b.i = _mm_sub_ps(a.i, ti);
    a.r = _mm_add_ps(a.r, tr);
    a.i = _mm_add_ps(a.i, ti);
}

// Forward stages with halves from size / 2 down to 4, four butterflies a step: two stages per
// pass over the data where two remain, the four points of a pair of butterflies kept in registers.
void ForwardStagesSse2(float* re, float* im, int size, const float* c, const float* s) {
    int h = size / 2;
    while (h >= 8) {
        const int q = h / 2;
        for (int g = 0; g < size; g += 2 * h) {
            for (int k = 0; k < q; k += 4) {
                const int at = g + k;
                Quad x0 = Load(re, im, at), x1 = Load(re, im, at + q);
                Quad x2 = Load(re, im, at + h), x3 = Load(re, im, at + h + q);
                ForwardButterfly(x0, x2, _mm_loadu_ps(c + h + k), _mm_loadu_ps(s + h + k));
                ForwardButterfly(x1, x3, _mm_loadu_ps(c + h + q + k), _mm_loadu_ps(s + h + q + k));
                const __m128 cq = _mm_loadu_ps(c + q + k), sq = _mm_loadu_ps(s + q + k);
                ForwardButterfly(x0, x1, cq, sq);
                ForwardButterfly(x2, x3, cq, sq);
                Store(re, im, at, x0);
                Store(re, im, at + q, x1);
                Store(re, im, at + h, x2);
                Store(re, im, at + h + q, x3);
            }
        }
        h /= 4;
    }
    if (h == 4) {
        const __m128 c4 = _mm_loadu_ps(c + 4), s4 = _mm_loadu_ps(s + 4);
        for (int g = 0; g < size; g += 8) {
            Quad a = Load(re, im, g), b = Load(re, im, g + 4);
            ForwardButterfly(a, b, c4, s4);
            Store(re, im, g, a);
            Store(re, im, g + 4, b);
        }
    }
}

// The inverse of the above: halves from 4 up to size / 2.
void InverseStagesSse2(float* re, float* im, int size, const float* c, const float* s) {
    int stages = 0;
    for (int h = 4; h < size; h <<= 1) ++stages;
    int q = 4;
    if (stages % 2 == 1) {
        const __m128 c4 = _mm_loadu_ps(c + 4), s4 = _mm_loadu_ps(s + 4);
        for (int g = 0; g < size; g += 8) {
            Quad a = Load(re, im, g), b = Load(re, im, g + 4);
            InverseButterfly(a, b, c4, s4);
            Store(re, im, g, a);
            Store(re, im, g + 4, b);
        }
        q = 8;
    }
    for (; q < size; q *= 4) {
        const int h = 2 * q;
        for (int g = 0; g < size; g += 2 * h) {
            for (int k = 0; k < q; k += 4) {
                const int at = g + k;
                Quad x0 = Load(re, im, at), x1 = Load(re, im, at + q);
                Quad x2 = Load(re, im, at + h), x3 = Load(re, im, at + h + q);
                const __m128 cq = _mm_loadu_ps(c + q + k), sq = _mm_loadu_ps(s + q + k);
                InverseButterfly(x0, x1, cq, sq);
                InverseButterfly(x2, x3, cq, sq);
                InverseButterfly(x0, x2, _mm_loadu_ps(c + h + k), _mm_loadu_ps(s + h + k));
                InverseButterfly(x1, x3, _mm_loadu_ps(c + h + q + k), _mm_loadu_ps(s + h + q + k));
                Store(re, im, at, x0);
                Store(re, im, at + q, x1);
                Store(re, im, at + h, x2);
                Store(re, im, at + h + q, x3);
            }
        }
    }
}

inline void Transpose(__m128& a, __m128& b, __m128& c, __m128& d) {
    const __m128 t0 = _mm_unpacklo_ps(a, b), t1 = _mm_unpacklo_ps(c, d);
    const __m128 t2 = _mm_unpackhi_ps(a, b), t3 = _mm_unpackhi_ps(c, d);
    a = _mm_movelh_ps(t0, t1);
    b = _mm_movehl_ps(t1, t0);
    c = _mm_movelh_ps(t2, t3);
    d = _mm_movehl_ps(t3, t2);
}

// The last two forward stages (halves 2 and 1, twiddles 1 and −i), the gains and the first two
// inverse stages (halves 1 and 2, twiddles 1 and i) on sixteen points at a time: four groups of
// four, transposed so that a register holds the same point of each group. The gains of point j
// of the groups at o, o + 4, o + 8, o + 12 lie at o + 4j.
void MiddleStagesSse2(float* re, float* im, int size, const float* gains) {
    for (int o = 0; o < size; o += 16) {
        __m128 r0 = _mm_loadu_ps(re + o), r1 = _mm_loadu_ps(re + o + 4);
        __m128 r2 = _mm_loadu_ps(re + o + 8), r3 = _mm_loadu_ps(re + o + 12);
        __m128 i0 = _mm_loadu_ps(im + o), i1 = _mm_loadu_ps(im + o + 4);
        __m128 i2 = _mm_loadu_ps(im + o + 8), i3 = _mm_loadu_ps(im + o + 12);
        Transpose(r0, r1, r2, r3);
        Transpose(i0, i1, i2, i3);
        // Half 2: (x0, x2) and (x1, x3)·−i.
        const __m128 y0r = _mm_add_ps(r0, r2), y0i = _mm_add_ps(i0, i2);
        const __m128 y2r = _mm_sub_ps(r0, r2), y2i = _mm_sub_ps(i0, i2);
        const __m128 y1r = _mm_add_ps(r1, r3), y1i = _mm_add_ps(i1, i3);
        const __m128 dr = _mm_sub_ps(r1, r3), di = _mm_sub_ps(i1, i3);  // y3 = (di, −dr)
        // Half 1, then the gains.
        const __m128 g0 = _mm_loadu_ps(gains + o), g1 = _mm_loadu_ps(gains + o + 4);
        const __m128 g2 = _mm_loadu_ps(gains + o + 8), g3 = _mm_loadu_ps(gains + o + 12);
        const __m128 z0r = _mm_mul_ps(_mm_add_ps(y0r, y1r), g0);
        const __m128 z0i = _mm_mul_ps(_mm_add_ps(y0i, y1i), g0);
        const __m128 z1r = _mm_mul_ps(_mm_sub_ps(y0r, y1r), g1);
        const __m128 z1i = _mm_mul_ps(_mm_sub_ps(y0i, y1i), g1);
        const __m128 z2r = _mm_mul_ps(_mm_add_ps(y2r, di), g2);
        const __m128 z2i = _mm_mul_ps(_mm_sub_ps(y2i, dr), g2);
        const __m128 z3r = _mm_mul_ps(_mm_sub_ps(y2r, di), g3);
        const __m128 z3i = _mm_mul_ps(_mm_add_ps(y2i, dr), g3);
        // Inverse half 1.
        const __m128 u0r = _mm_add_ps(z0r, z1r), u0i = _mm_add_ps(z0i, z1i);
        const __m128 u1r = _mm_sub_ps(z0r, z1r), u1i = _mm_sub_ps(z0i, z1i);
        const __m128 u2r = _mm_add_ps(z2r, z3r), u2i = _mm_add_ps(z2i, z3i);
        const __m128 u3r = _mm_sub_ps(z2r, z3r), u3i = _mm_sub_ps(z2i, z3i);
        // Inverse half 2: (u0, u2) and (u1, u3·i), u3·i = (−u3i, u3r).
        r0 = _mm_add_ps(u0r, u2r);
        i0 = _mm_add_ps(u0i, u2i);
        r2 = _mm_sub_ps(u0r, u2r);
        i2 = _mm_sub_ps(u0i, u2i);
        r1 = _mm_sub_ps(u1r, u3i);
        i1 = _mm_add_ps(u1i, u3r);
        r3 = _mm_add_ps(u1r, u3i);
        i3 = _mm_sub_ps(u1i, u3r);
        Transpose(r0, r1, r2, r3);
        Transpose(i0, i1, i2, i3);
        _mm_storeu_ps(re + o, r0);
        _mm_storeu_ps(re + o + 4, r1);
        _mm_storeu_ps(re + o + 8, r2);
        _mm_storeu_ps(re + o + 12, r3);
        _mm_storeu_ps(im + o, i0);
        _mm_storeu_ps(im + o + 4, i1);
        _mm_storeu_ps(im + o + 8, i2);
        _mm_storeu_ps(im + o + 12, i3);
    }
}

#endif

}  // namespace

void TFFT::Forward(float* re, float* im) const {
    ForwardStages(re, im, size_, 1, cos_.data(), sin_.data());
    Reorder(re, im, size_, reversed_);
}

void TFFT::Inverse(float* re, float* im) const {
    Reorder(re, im, size_, reversed_);
    InverseStages(re, im, size_, 1, cos_.data(), sin_.data());
    const float scale = 1.0f / static_cast<float>(size_);
    for (int i = 0; i < size_; ++i) {
        re[i] *= scale;
        im[i] *= scale;
    }
}

void TFFT::Filter(float* re, float* im, const float* gains) const {
#if defined(__SSE2__)
    if (size_ >= kVectorMinimum) {
        ForwardStagesSse2(re, im, size_, cos_.data(), sin_.data());
        MiddleStagesSse2(re, im, size_, gains);
        InverseStagesSse2(re, im, size_, cos_.data(), sin_.data());
        return;
    }
#endif
    ForwardStages(re, im, size_, 1, cos_.data(), sin_.data());
    for (int i = 0; i < size_; ++i) {
        re[i] *= gains[i];
        im[i] *= gains[i];
    }
    InverseStages(re, im, size_, 1, cos_.data(), sin_.data());
}

void TFFT::ArrangeGains(const float* binGains, float* arranged) const {
    // Position p of the forward output holds bin reversed(p).
    const float scale = 1.0f / static_cast<float>(size_);
    bool grouped = false;
#if defined(__SSE2__)
    grouped = size_ >= kVectorMinimum;
#endif
    for (int p = 0; p < size_; ++p) {
        // The vector middle pass reads point j of four groups from o + 4j (see above).
        const int at = grouped ? (p & ~15) | ((p & 3) << 2) | ((p >> 2) & 3) : p;
        arranged[at] = binGains[reversed_[static_cast<size_t>(p)]] * scale;
    }
}

}  // namespace suzuri
