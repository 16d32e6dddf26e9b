// A ".b" animation for tests and benchmarks of clickable layers: w × h, with the named motions,
// each a fill over the whole picture and a hit area over all of it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "anim/AnimationData.h"

namespace suzuri::test {

// Each motion in its own colour.
inline std::vector<uint8_t> HitAnimationInColours(
    const std::vector<std::pair<std::string, uint32_t>>& motions, int w, int h) {
    TABMPFileData data;
    data.name = "hit";
    data.frameWidth = w;
    data.frameHeight = h;
    for (const auto& [name, colour] : motions) {
        TABMPMotion m;
        m.name = name;
        for (uint8_t type : {kElementFill, kElementHit}) {
            TABMPLayer layer;
            layer.name = type == kElementHit ? "hit" : "face";
            for (uint32_t t : {0u, 1000u}) {
                TABMPKeyframe k;
                k.time = t;
                k.type = type;
                k.dest = {0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)};
                k.modulateColour = colour;
                layer.keyframes.push_back(k);
            }
            m.layers.push_back(layer);
        }
        data.motions.push_back(m);
    }
    return WriteAnimationFile(data);
}

// Every motion in one colour.
inline std::vector<uint8_t> HitAnimation(const std::vector<std::string>& motions, int w, int h,
                                         uint32_t colour = 0xFFFFFF) {
    std::vector<std::pair<std::string, uint32_t>> coloured;
    for (const std::string& name : motions) coloured.emplace_back(name, colour);
    return HitAnimationInColours(coloured, w, h);
}

}  // namespace suzuri::test
