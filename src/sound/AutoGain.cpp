/*
 * Automatic gain control over 16-bit samples: each sample is multiplied by a running gain. A
 * sample reaching the target is clipped and pulls the gain down. Each full window below the target
 * pushes the gain up by target over the window's peak. A target at or below the quiet level of 800
 * makes Process return at once, so Reset turns the control off.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sound/OggData.h"

namespace suzuri {

TAGC::TAGC(int window) : window_(std::max(window, 1)) {}

void TAGC::Set(int target) {
    target_ = std::max(target, 0);
    quiet_ = 800;
    rate_ = 0.02f;
    gain_ = 1.0f;
    counter_ = 0;
    quietCounter_ = 0;
    peak_ = 0;
}

void TAGC::Reset() {
    Set(0);
}

void TAGC::Process(int16_t* samples, size_t count) {
    if (target_ <= quiet_) return;
    const float target = static_cast<float>(target_);
    for (size_t i = 0; i < count; ++i) {
        const int s = samples[i];
        // Gains stay within a few hundred, so this stays far inside 32 bits.
        const float scaled = std::clamp(static_cast<float>(s) * gain_, -1e9f, 1e9f);
        const long r = std::lround(scaled);
        const long magnitude = std::labs(r);
        if (std::abs(s) < quiet_) {
            ++quietCounter_;
        } else {
            quietCounter_ = 0;
        }
        if (magnitude < target_) {
            peak_ = std::max(peak_, static_cast<int>(magnitude));
            if (++counter_ > window_) {
                // The window counts as silence only once more than a window of consecutive input
                // samples lay below the quiet level.
                if (quietCounter_ > window_) {
                    gain_ += rate_ * 10 * (1 - gain_);  // drift back towards 1 in silence
                } else {
                    // A window of nothing but zeros after rounding has no peak to measure.
                    gain_ += target / static_cast<float>(std::max(peak_, 1)) * rate_;
                }
                peak_ = 0;
                counter_ = 0;
            }
            samples[i] = static_cast<int16_t>(r);
        } else {
            samples[i] = static_cast<int16_t>(std::clamp(r, -32760L, 32760L));
            // Example: with a target of 30 000 and a rate of 0.02, a sample scaled to 45 000
            // lowers the gain by 0.03.
            gain_ -= rate_ * static_cast<float>(magnitude) / target;
            peak_ = 0;
            counter_ = 0;
        }
    }
}

}  // namespace suzuri
