// A ".b" animation for tests of clickable layers: w × h, with the named motions, each a fill over
// the whole picture (in `colour`) and a hit area over all of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "anim/AnimationData.h"

namespace suzuri::test {

inline std::vector<uint8_t> HitAnimation(const std::vector<std::string>& motions, int w, int h,
                                         uint32_t colour = 0xFFFFFF) {
    TABMPFileData data;
    data.name = "hit";
    data.frameWidth = w;
    data.frameHeight = h;
    for (const std::string& name : motions) {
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

}  // namespace suzuri::test
