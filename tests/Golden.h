// Golden pictures: a picture compared pixel for pixel (colour only, the screen shows no alpha) with
// a PNG under tests/data/golden. SUZURI_UPDATE_GOLDEN=1 writes the PNG instead of comparing.
#pragma once

#include <string>

namespace suzuri {
class TARGB8888;
}

namespace suzuri::test {

// Fails the running test at the first differing pixel, naming it.
void ExpectGolden(const TARGB8888& image, const std::string& name);

}  // namespace suzuri::test
