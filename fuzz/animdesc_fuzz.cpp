// Arbitrary text through the animation description parser: it must take it or give an error, and
// whatever it takes must describe to a text that parses back to the same animation and describes
// to the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "anim/AnimDescription.h"
#include "base/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    using namespace suzuri::animtool;
    // Any file name reads as a few bytes made from the name, except names that begin with 'm'.
    const FileLoader load = [](const std::string& name) -> std::optional<std::vector<uint8_t>> {
        if (!name.empty() && name[0] == 'm') return std::nullopt;
        return std::vector<uint8_t>(name.begin(), name.begin() + std::min<size_t>(name.size(), 5));
    };
    TABMPFileData anim;
    try {
        anim = ParseAnimationDescription(
            std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.txt", load);
    } catch (const EError&) {
        return 0;
    }
    // The embedded files under names of their own, read back with their bytes.
    std::vector<std::string> imageNames, soundNames;
    for (size_t i = 0; i < anim.images.size(); ++i) {
        imageNames.push_back(EmbeddedFileName("f/", false, i, anim.images[i].format));
    }
    for (size_t i = 0; i < anim.sounds.size(); ++i) {
        soundNames.push_back(EmbeddedFileName("f/", true, i, anim.sounds[i].format));
    }
    const FileLoader loadBack =
        [&](const std::string& name) -> std::optional<std::vector<uint8_t>> {
        for (size_t i = 0; i < imageNames.size(); ++i) {
            if (imageNames[i] == name) return anim.images[i].bytes;
        }
        for (size_t i = 0; i < soundNames.size(); ++i) {
            if (soundNames[i] == name) return anim.sounds[i].bytes;
        }
        return std::nullopt;
    };
    const std::string text = DescribeAnimation(anim, imageNames, soundNames);
    TABMPFileData back;
    try {
        back = ParseAnimationDescription(text, "described.txt", loadBack);
    } catch (const EError&) {
        abort();  // a description the parser refuses
    }
    if (!(back == anim)) abort();
    if (DescribeAnimation(back, imageNames, soundNames) != text) abort();
    return 0;
}
