// Ogg Vorbis encoding with libvorbisenc, for suzuri-ogg and the benchmarks that need Ogg input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace suzuri::oggtool {

// Encodes 16-bit PCM (interleaved, 1 or 2 channels) at the VBR quality (−0.1 to 1.0), with an
// ENCODER tag and the given "KEY=VALUE" comments. The output is the same for the same input (a
// fixed stream serial number). Empty when the encoder refuses the rate, channels or quality.
std::vector<uint8_t> EncodeOgg(const std::vector<int16_t>& samples, int channels, int rate,
                               const std::vector<std::string>& comments, double quality);

}  // namespace suzuri::oggtool
