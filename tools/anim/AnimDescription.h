// The text description of an animation that suzuri-anim builds ".b" files from and dumps them to:
// one UTF-8 file, one statement a line, one keyframe a line with named fields (the format is
// described in docs/tools.md, section "suzuri-anim"). Embedded images and sounds live in files of
// their own that the description names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "anim/AnimationData.h"

namespace suzuri::animtool {

// Reads an embedded file by the name the description gives it (relative to the description's
// folder); nullopt when it cannot be read.
using FileLoader = std::function<std::optional<std::vector<uint8_t>>(const std::string& name)>;

// The description of `data`, in its canonical form. imageFiles[i] and soundFiles[i] are the file
// names written for image and sound i (the caller writes their bytes there); both lists must be as
// long as the data's lists. Every field that differs from the defaults is written, so parsing the
// result gives `data` back exactly.
std::string DescribeAnimation(const TABMPFileData& data, const std::vector<std::string>& imageFiles,
                              const std::vector<std::string>& soundFiles);

// Parses a description. EError "SOURCE:LINE: what is wrong" for anything it cannot take: an unknown
// statement or field, a bad or out-of-range number, an unknown image or sound, a file the loader
// cannot read, more than 32 keyframes in a layer.
TABMPFileData ParseAnimationDescription(std::string_view text, const std::string& sourceName,
                                        const FileLoader& load);

// The file name used for an embedded file when dumping: PREFIX + "image3.png", "sound0.ogg"...
// (extension by format; ".bin" for a format the engine does not know).
std::string EmbeddedFileName(const std::string& prefix, bool sound, size_t index, uint8_t format);

}  // namespace suzuri::animtool
