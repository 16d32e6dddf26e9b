/*
 * Holds the arithmetic of keyframe animation: two easing weight tables and a fixed pseudo-random
 * table, each built once on first use through a function-local static, plus the per-field and
 * per-colour interpolation run for each frame. InterpolateField turns t into a table index for the
 * easing modes, and the shake mode draws from the injected random source, which AnimationRandom
 * can serve.
 */
#include "anim/AnimationMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace suzuri {

namespace {

// At i = 512 ease-out gives 1024 − round(511^2.4 ÷ 16384) = 831 and ease-in gives round(512^2.4 ÷
// 16384) = 194.
struct WeightTables {
    std::array<int, 1024> easeOut{};
    std::array<int, 1024> easeIn{};
    WeightTables() {
        for (int i = 0; i < 1024; ++i) {
            easeOut[i] = 1024 - static_cast<int>(std::lround(std::pow(1023.0 - i, 2.4) / 16384.0));
            easeIn[i] =
                static_cast<int>(std::lround(std::pow(static_cast<double>(i), 2.4) / 16384.0));
        }
    }
};

const WeightTables& Weights() {
    static const WeightTables tables;
    return tables;
}

// 1024 numbers in 0..0x7FFFFFFE from a fixed xorshift sequence: the same on every run.
struct RandomTable {
    std::array<uint32_t, 1024> values{};
    int index = 0;
    RandomTable() {
        uint32_t s = 0x2545F491u;
        for (auto& v : values) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            v = s % 0x7FFFFFFFu;
        }
    }
};

RandomTable& Table() {
    static RandomTable table;
    return table;
}

}  // namespace

int EaseOutWeight(int i) {
    return Weights().easeOut[std::clamp(i, 0, 1023)];
}
int EaseInWeight(int i) {
    return Weights().easeIn[std::clamp(i, 0, 1023)];
}

int AnimationRandom(int n) {
    RandomTable& table = Table();
    // The counter moves before the read, so after a reset draws start at entry 1 and entry 0 comes
    // on the 1024th draw; n = 0 still uses up an entry.
    table.index = (table.index + 1) & 1023;
    const int64_t e = table.values[table.index];
    if (n == 0) return 0;
    if (n > 0) return static_cast<int>(e % n);
    const int64_t m = -static_cast<int64_t>(n);
    // n = −40 gives e mod 40 − 20, so the result lies in −20..19.
    return static_cast<int>(e % m - m / 2);
}

void ResetAnimationRandom() {
    Table().index = 0;
}

namespace {

int Round(double v) {
    return static_cast<int>(std::lround(v));
}

int Weighted(int a, int b, int w) {
    return Round((a * (1024.0 - w) + b * static_cast<double>(w)) / 1024.0);
}

}  // namespace

int InterpolateField(int mode, int prev, int cur, int next, int after, double t,
                     const TRandomSource& random) {
    t = std::clamp(t, 0.0, 1.0);
    const int i = Round(t * 1023.0);
    switch (mode) {
        case kInterpLinear:
            return Round(cur + (next - cur) * t);
        case kInterpBSpline: {
            const double t2 = t * t, t3 = t2 * t, u = 1.0 - t;
            // At t = 0 this is (prev + 4 × cur + next) ÷ 6, so the curve need not pass through
            // cur: prev 0, cur 6, next 18 gives 7.
            return Round((u * u * u * prev + (3 * t3 - 6 * t2 + 4) * cur +
                          (-3 * t3 + 3 * t2 + 3 * t + 1) * next + t3 * after) /
                         6.0);
        }
        case kInterpEaseOut:
            // t = 0.5 gives i = 512 and weight 831, so cur 0 and next 100 yield round(81.15) = 81.
            return Weighted(cur, next, EaseOutWeight(i));
        case kInterpEaseIn:
            return Weighted(cur, next, EaseInWeight(i));
        case kInterpHermite: {
            double m0 = next - prev;
            double m1 = after - cur;
            if (cur == next) {
                m0 /= 4.0;
                m1 /= 4.0;
            }
            const double t2 = t * t, t3 = t2 * t;
            return Round((2 * t3 - 3 * t2 + 1) * cur + (t3 - 2 * t2 + t) * m0 +
                         (-2 * t3 + 3 * t2) * next + (t3 - t2) * m1);
        }
        case kInterpShake: {
            const int r = random ? random(40) : 0;
            // r − 20 lies in −20..19 and fades to 0 as t reaches 1; with no source only the
            // ease-out curve remains.
            return Weighted(cur, next, EaseOutWeight(i)) + Round((r - 20) * (1.0 - t));
        }
        default:
            return cur;
    }
}

uint32_t InterpolateColour(int mode, uint32_t a, uint32_t b, double t) {
    if (mode != kInterpLinear) return a;
    const uint32_t d = static_cast<uint32_t>(std::lround(std::clamp(t, 0.0, 1.0) * 255.0));
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        // The division truncates: t = 0.5 gives d = 128, so channels 0 and 255 mix to 128; all
        // four bytes are mixed, the top one included.
        out |= ((ca * (255 - d) + cb * d) / 255) << shift;
    }
    return out;
}

}  // namespace suzuri
