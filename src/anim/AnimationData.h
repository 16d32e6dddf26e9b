// What a ".b" animation file holds, as read from it and as written back: the frame size, the
// motions with their layers and 57-byte keyframes, and the embedded image and sound files (kept as
// the file bytes; the layer decodes them through the caches). The reader takes versions 11, 10 and
// the older 7; the writer writes version 11.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Stream.h"

namespace suzuri {

inline constexpr int kKeyframeBytes = 57;
inline constexpr int kMaxKeyframes = 32;  // per layer

// Element types (keyframe byte 4).
enum : uint8_t {
    kElementNone = 0,
    kElementFill = 1,
    kElementImage = 2,
    kElementStretch = 3,
    kElementRotZoom = 4,
    kElementFade = 5,
    kElementHit = 6,
};

// Control actions (keyframe byte 52).
enum : uint8_t {
    kActionNone = 0,
    kActionJump = 1,
    kActionStart = 2,
    kActionRandomDelay = 3,
    kActionVoiceJump = 4,
    kActionMotion = 5,
    kActionFixedDelay = 6,
    kActionEnd = 7,
    kActionSound = 8,
    kActionRandomDelayShort = 9,
    kActionFixedDelayShort = 10,
    kActionStopSound = 11,
    kActionSetTime = 12,
};

// One keyframe, field by field as the 57 bytes hold them (little-endian, packed).
struct TABMPKeyframe {
    uint32_t time = 0;        // 0: ms from the start of the layer
    uint8_t type = 0;         // 4
    uint8_t blend = 0;        // 5: 0 Blend, 1 Screen, 2 Multiply, 3 Difference, 4 Lighten, 5 Darken
    uint8_t image = 0;        // 6
    uint8_t secondIndex = 0;  // 7
    std::array<int16_t, 4> source{};        // 8: x1, y1, x2, y2
    std::array<int16_t, 4> sourceMotion{};  // 16
    std::array<int16_t, 4> dest{};          // 24: type 4: centre x, centre y, zoom x, zoom y
    int16_t priority = 0;                   // 32
    int16_t angle = 0;                      // 34: degrees
    uint32_t addColour = 0;                 // 36: RGB
    uint32_t modulateColour = 0xFFFFFF;     // 40: RGB
    uint8_t alpha = 255;                    // 44
    uint8_t sourceMode = 0;                 // 45
    std::array<uint8_t, 2> reserved46{};    // 46
    uint8_t geometryMode = 0;               // 48
    std::array<uint8_t, 2> reserved49{};    // 49
    uint8_t colourMode = 0;                 // 51
    uint8_t action = 0;                     // 52
    uint8_t argA = 0, argB = 0, argC = 0;   // 53, 54, 55
    uint8_t reserved56 = 0;                 // 56

    bool operator==(const TABMPKeyframe&) const = default;
    // The 57 bytes and back.
    void Write(uint8_t* out) const;
    static TABMPKeyframe Read(const uint8_t* in);
};

struct TABMPLayer {
    std::string name;
    uint8_t stackMode = 0;                 // 0 use, 1 push, 2 use and pop
    std::vector<TABMPKeyframe> keyframes;  // at most kMaxKeyframes
    bool operator==(const TABMPLayer&) const = default;
};

struct TABMPMotion {
    std::string name;
    std::vector<TABMPLayer> layers;
    bool operator==(const TABMPMotion&) const = default;
};

// An embedded file: an image (format 0 BMP, 1 JPEG, 2 or 3 PNG) or a sound (0 WAV, 1 Ogg).
struct TABMPFile {
    std::string name;
    uint8_t format = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const TABMPFile&) const = default;
};

struct TABMPFileData {
    int version = 11;  // 7, 10 or 11 as read; the writer writes 11
    std::string name;  // the data section's name
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    std::vector<TABMPMotion> motions;
    std::vector<TABMPFile> images;
    std::vector<TABMPFile> sounds;
    bool operator==(const TABMPFileData&) const = default;
};

// Reads a ".b" file from the stream's position: version 11, then 10, then 7. EError with a clear
// CP932 message naming what is wrong (a magic, a count, a length, a keyframe count over 32, a
// truncated section); on failure the stream is back where it was.
TABMPFileData ReadAnimationFile(TMemoryStream& stream);
// Writes version 11. EError when something does not fit the format (more than 255 motions, layers,
// images or sounds; more than 32 keyframes; a name over 65 535 bytes).
std::vector<uint8_t> WriteAnimationFile(const TABMPFileData& data);

}  // namespace suzuri
