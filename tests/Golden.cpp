/*
 * Compares a picture pixel for pixel with a stored PNG in the source tree, or writes that PNG when
 * SUZURI_UPDATE_GOLDEN is exactly "1". Each check reports at most one failure and stops there: a
 * missing or unreadable file, a size mismatch, or the first pixel whose colour differs, scanning
 * row by row from the top.
 */
#include "Golden.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "TestUtil.h"
#include "base/Stream.h"
#include "graphics/ARGB8888.h"
#include "graphics/DisplayPresenter.h"

namespace suzuri::test {

namespace fs = std::filesystem;

void ExpectGolden(const TARGB8888& image, const std::string& name) {
    // __FILE__ names this source file, so goldens are read and written under the source tree
    // whatever the working directory of the test run.
    const fs::path path = fs::path(__FILE__).parent_path() / "data/golden" / (name + ".png");
    const char* update = std::getenv("SUZURI_UPDATE_GOLDEN");
    // Only the value "1" rewrites; any other value, or none, compares. When writing, the test
    // passes unless the PNG cannot be written.
    if (update && std::string(update) == "1") {
        fs::create_directories(path.parent_path());
        std::vector<uint32_t> pixels;
        for (int y = 0; y < image.Height(); ++y) {
            // Each row's Width() pixels are appended end to end, top row first, giving one flat
            // array of Width() × Height() values.
            pixels.insert(pixels.end(), image.Row(y), image.Row(y) + image.Width());
        }
        std::string error;
        EXPECT_TRUE(WriteScreenPng(path.string(), pixels, image.Width(), image.Height(), error))
            << error;
        return;
    }
    if (!fs::exists(path)) {
        ADD_FAILURE() << path << " is missing; run with SUZURI_UPDATE_GOLDEN=1 to create it";
        return;
    }
    TMemoryStream stream(ReadFile(path.string()));
    TARGB8888 golden;
    if (!golden.LoadFromStream(&stream, path.string())) {
        ADD_FAILURE() << path << " cannot be read";
        return;
    }
    if (golden.Width() != image.Width() || golden.Height() != image.Height()) {
        ADD_FAILURE() << name << ": golden " << golden.Width() << "x" << golden.Height() << ", got "
                      << image.Width() << "x" << image.Height();
        return;
    }
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            // Masking with 0xFFFFFF drops the top byte, alpha, so pictures that differ only in
            // alpha compare equal.
            const uint32_t want = golden.Pixel(x, y) & 0xFFFFFFu;
            const uint32_t got = image.Pixel(x, y) & 0xFFFFFFu;
            if (want != got) {
                std::ostringstream msg;
                msg << name << ": first differing pixel (" << x << ", " << y << "): golden "
                    << std::hex << want << ", got " << got;
                ADD_FAILURE() << msg.str();
                // Only the first difference is reported, so a picture that is wrong everywhere
                // gives one failure rather than one per pixel.
                return;
            }
        }
    }
}

}  // namespace suzuri::test
