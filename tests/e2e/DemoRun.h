// The demo game run by the engine headless, in a temporary folder of its own, with scripted input
// and dialog answers: the fixture every end-to-end test of the demo shares, with the measures
// those tests take of its shots and of its captured sound.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace suzuri {
class TARGB8888;
}

namespace suzuri::test {

// Where two captures of the sound first differ, and by how much at most.
struct TSoundDifference {
    double start = -1;  // seconds; −1 when they never differ
    int largest = 0;    // the largest difference of one sample
};

class DemoRunTest : public ::testing::Test {
  protected:
    // Runs the demo with this input and these dialog answers for `frames` frames (fewer when the
    // game ends): shots "N.png" of the listed frames, the sound in out.wav, the frame log in
    // frames.txt. The game folder is a fresh copy of the demo unless keepGame_ is set (then the
    // last run's saves and settings are kept); playerSettings_, when not empty, is the player's
    // settings file the run starts with. The run must end well and leave no error log.
    void Run(const std::string& input, const std::string& answers, int frames,
             const std::vector<int>& shots);

    std::unique_ptr<TARGB8888> Shot(int frame) const;
    std::vector<uint8_t> Sound() const;
    // The loudest sample between the two times (seconds) of the captured sound.
    int Peak(double from, double to) const;
    static TSoundDifference Difference(const std::vector<uint8_t>& a,
                                       const std::vector<uint8_t>& b);

    // Mean brightness (0–255) of the rectangle.
    static double Brightness(const TARGB8888& image, int x1, int y1, int x2, int y2);
    // Pixels of the rectangle brighter than `level`.
    static int Bright(const TARGB8888& image, int x1, int y1, int x2, int y2, int level);
    // Pixels that differ between the same-sized rectangles of two pictures.
    static int Differing(const TARGB8888& a, int ax, int ay, const TARGB8888& b, int bx, int by,
                         int w, int h);
    // The shot with its text areas blacked out (their glyphs come from the machine's installed
    // faces), compared with the golden picture.
    static void ExpectScene(TARGB8888& shot, const std::string& golden,
                            std::initializer_list<std::array<int, 4>> textAreas);

    TempDir out_;
    std::string playerSettings_;
    bool keepGame_ = false;
};

}  // namespace suzuri::test
