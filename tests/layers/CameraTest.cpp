// The camera: each easing type at fixed times, the clamp at the end, and the 161-byte state block.
#include <gtest/gtest.h>

#include "base/Error.h"
#include "layers/Camera.h"

namespace suzuri {
namespace {

// Each easing type moves from the origin to (1000, -1000) over 1024 ms and is sampled at fixed
// times. Y is the mirror of X for every type except 6, which draws a random offset. Type 0 stays
// at the start until the full 1024 ms, and elapsed time beyond the duration clamps to the end
// (type 1 at 5000 gives 1000).
TEST(CameraTest, TypesAtFixedTimes) {
    struct Case {
        int type, elapsed, expected;
    } cases[] = {
        {0, 500, 0},     {0, 1024, 1000}, {1, 256, 250}, {1, 768, 750},
        {2, 512, 500},   {3, 256, 499},   {3, 512, 810}, {3, 768, 963},
        {4, 256, 36},    {4, 512, 189},   {4, 768, 500}, {6, 512, 810 + (35 - 20) * 512 / 1024},
        {6, 1024, 1000}, {1, 5000, 1000},
    };
    for (const Case& c : cases) {
        TCamera camera;
        // The random source returns 15 only when asked with -40 and 0 otherwise. For type 6 at 512
        // ms, 810 + 15 × 512 / 1024 = 817, and at 1024 ms the result is exactly 1000.
        camera.SetRandom([](int n) { return n == -40 ? 35 - 20 : 0; });
        camera.SetEasing(c.type);
        // MoveCamera starts each move but does not advance it; AdvanceCamera then applies the
        // elapsed milliseconds.
        camera.MoveCamera(1000, -1000, 1024);
        camera.AdvanceCamera(c.elapsed);
        EXPECT_EQ(camera.X(), c.expected) << "type " << c.type << " at " << c.elapsed;
        if (c.type != 6) {
            EXPECT_EQ(camera.Y(), -c.expected) << "type " << c.type << " at " << c.elapsed;
        }
    }
}

TEST(CameraTest, MovesStartFromTheCurrentPositionAndZeroDurationJumps) {
    TCamera camera;
    camera.SetEasing(1);
    camera.MoveCamera(100, 0, 0);
    camera.AdvanceCamera(0);
    EXPECT_EQ(camera.X(), 100);
    // The new move starts from the current x of 100, so linear easing at 50 of 100 ms gives 100 +
    // (200 − 100) / 2 = 150.
    camera.MoveCamera(200, 0, 100);
    camera.AdvanceCamera(50);
    EXPECT_EQ(camera.X(), 150);
    camera.ResetCamera();
    EXPECT_EQ(camera.X(), 0);
    // ResetCamera also puts the easing back to type 0.
    EXPECT_EQ(camera.Easing(), 0);
}

TEST(CameraTest, StateIsA161ByteBlockAndShortBlocksAreRefused) {
    TCamera camera;
    camera.SetEasing(3);
    camera.MoveCamera(40, 50, 100);
    camera.AdvanceCamera(30);
    TMemoryStream stream;
    camera.SaveState(stream);
    ASSERT_EQ(stream.Bytes().size(), kCameraStateSize);
    // The first byte of the block is the low byte of X.
    EXPECT_EQ(stream.Bytes()[0], static_cast<uint8_t>(camera.X()));

    TCamera copy;
    stream.Seek(0);
    copy.LoadState(stream);
    // The copy resumes with 70 of the move's 100 ms left, so both cameras finish together and the
    // copy lands on the target x of 40.
    copy.AdvanceCamera(70);
    camera.AdvanceCamera(70);
    EXPECT_EQ(copy.X(), 40);
    EXPECT_EQ(copy.Y(), camera.Y());

    // Cut in the first field, in the easing byte's neighbourhood and in the unused tail.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{32}, size_t{33}, kCameraStateSize - 1}) {
        TMemoryStream shortStream(
            std::vector<uint8_t>(stream.Bytes().begin(), stream.Bytes().begin() + cut));
        TCamera target;
        // A zero-duration move followed by AdvanceCamera(0) leaves the target still at x 9, which
        // a refused load must not change.
        target.MoveCamera(9, 0, 0);
        target.AdvanceCamera(0);
        EXPECT_THROW(target.LoadState(shortStream), EReadError) << cut;
        EXPECT_EQ(shortStream.Position(), 0u) << cut;
        EXPECT_EQ(target.X(), 9) << cut;
        EXPECT_FALSE(target.Moving()) << cut;
    }
}

}  // namespace
}  // namespace suzuri
