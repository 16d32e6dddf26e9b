// The arithmetic shared by animations and the image layers that show them: the ease-out and ease-in
// weight tables, the fixed pseudo-random table, and the interpolation of one keyframe field.
#pragma once

#include <cstdint>
#include <functional>

namespace suzuri {

// Interpolation modes (keyframe bytes 45, 48 and 51).
enum : uint8_t {
    kInterpValue = 0,
    kInterpLinear = 1,
    kInterpBSpline = 2,
    kInterpEaseOut = 3,
    kInterpEaseIn = 4,
    kInterpHermite = 5,
    kInterpShake = 6,
    kInterpMove = 7,
};

// Weights 0..1024 for i = round(t × 1023), i in 0..1023 (clamped): ease-out
// 1024 − round((1023 − i)^2.4 ÷ 16384), ease-in round(i^2.4 ÷ 16384).
int EaseOutWeight(int i);
int EaseInWeight(int i);

// random(n) over the process-wide table of 1024 fixed numbers walked by a wrapping counter: each
// draw first advances the counter. n > 0 gives value mod n, n < 0 gives value mod |n| − |n| ÷ 2,
// n = 0 gives 0.
int AnimationRandom(int n);
// Puts the counter back to its start (tests and state loading).
void ResetAnimationRandom();

// A random source with the contract of AnimationRandom; animations take one so tests can fix it.
using TRandomSource = std::function<int(int)>;

// One numeric field from the values of keyframes k − 1, k, k + 1 and k + 2 at t in 0..1, rounded.
// Modes 0 and 7 and unknown modes give the value of k (mode 7 is handled by the caller); mode 6
// draws one number from `random`.
int InterpolateField(int mode, int prev, int cur, int next, int after, double t,
                     const TRandomSource& random);

// An RGB (or any 8-bit channels) colour: mode 1 mixes channel by channel with d = round(t × 255),
// (a × (255 − d) + b × d) ÷ 255; other modes give a.
uint32_t InterpolateColour(int mode, uint32_t a, uint32_t b, double t);

}  // namespace suzuri
