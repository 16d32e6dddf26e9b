// The movie decoder on the demo's opening movie (VP8 pictures and Vorbis sound, made by
// demo/movie-src from generated frames and a tone): the picture at a time against the frame it was
// encoded from, fitting into other sizes, the sound's pitch, seeking, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/Stream.h"
#include "graphics/ARGB8888.h"
#include "graphics/ImageDecoders.h"
#include "movie/MovieDecoder.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

const fs::path kSourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path();

std::vector<uint8_t> DemoMovie() {
    return test::ReadFile((kSourceDir / "demo/movie/opening.webm").string());
}

std::unique_ptr<TMovieDecoder> Open(std::vector<uint8_t> bytes) {
    return std::make_unique<TMovieDecoder>(std::make_unique<TMemoryMovieSource>(std::move(bytes)));
}

std::vector<uint32_t> Draw(TMovieDecoder& movie, int width, int height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0x12345678u);
    movie.DrawPicture(pixels.data(), width, height, width);
    return pixels;
}

// Mean absolute difference per colour channel.
double MeanDifference(const std::vector<uint32_t>& a, const TARGB8888& b) {
    double sum = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t p = a[static_cast<size_t>(y) * kWidth + x];
            const uint32_t q = b.Pixel(x, y);
            for (int shift : {0, 8, 16}) {
                sum += std::abs(static_cast<int>((p >> shift) & 0xFF) -
                                static_cast<int>((q >> shift) & 0xFF));
            }
        }
    }
    return sum / (kWidth * kHeight * 3);
}

bool Near(uint32_t pixel, uint32_t rgb, int tolerance) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) -
                     static_cast<int>((rgb >> shift) & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

TEST(MovieDecoderTest, ThePictureAtOneSecondIsTheFrameEncodedForIt) {
    auto movie = Open(DemoMovie());
    EXPECT_EQ(movie->Width(), kWidth);
    EXPECT_EQ(movie->Height(), kHeight);
    EXPECT_GT(movie->DurationMs(), 2900);
    EXPECT_LT(movie->DurationMs(), 3100);
    EXPECT_TRUE(movie->HasSound());

    TARGB8888 source;
    TMemoryStream png(
        test::ReadFile((kSourceDir / "tests/data/movie/opening-1000ms.png").string()));
    DecodePng(png, source);
    ASSERT_EQ(source.Width(), kWidth);

    // Frame 24 (0.96 s) has the square 6 pixels further left: further from the source frame.
    movie->PictureAt(960);
    const double before = MeanDifference(Draw(*movie, kWidth, kHeight), source);
    EXPECT_TRUE(movie->PictureAt(1000));
    EXPECT_EQ(movie->PictureMs(), 1000);
    const std::vector<uint32_t> shown = Draw(*movie, kWidth, kHeight);
    const double at = MeanDifference(shown, source);
    EXPECT_LT(at, 3.0) << "lossy, but close";
    EXPECT_LT(at, before);
    // Whatever the file: the square of frame 25 spans x 160…199 on rows 70…109 over the dark
    // blue field, and the first colour bar is red. Every pixel is opaque.
    auto at2 = [&](int x, int y) { return shown[static_cast<size_t>(y) * kWidth + x]; };
    EXPECT_TRUE(Near(at2(180, 90), 0xFFFFFF, 24)) << std::hex << at2(180, 90);
    EXPECT_TRUE(Near(at2(100, 90), 0x203060, 24)) << std::hex << at2(100, 90);
    EXPECT_TRUE(Near(at2(40, 210), 0xE03030, 40)) << std::hex << at2(40, 210);
    for (uint32_t p : shown) ASSERT_EQ(p >> 24, 0xFFu);
}

TEST(MovieDecoderTest, ThePictureFitsOtherSizesWithItsAspectKept) {
    auto movie = Open(DemoMovie());
    movie->PictureAt(1000);
    // Twice as wide as the picture's aspect: black columns left and right.
    const std::vector<uint32_t> wide = Draw(*movie, 640, 240);
    EXPECT_EQ(wide[120 * 640 + 20], 0xFF000000u);
    EXPECT_EQ(wide[120 * 640 + 620], 0xFF000000u);
    EXPECT_TRUE(Near(wide[90 * 640 + 160 + 180], 0xFFFFFF, 24));
    // Scaled up 2.5 times (the demo's 800 x 600): the square's middle moves with it.
    const std::vector<uint32_t> big = Draw(*movie, 800, 600);
    EXPECT_TRUE(Near(big[225 * 800 + 450], 0xFFFFFF, 24));
    EXPECT_TRUE(Near(big[225 * 800 + 250], 0x203060, 24));
}

// The pitch from zero crossings of the left channel over `ms` from `at` ms.
double Pitch(const std::vector<int16_t>& samples, int at, int ms) {
    const size_t first = static_cast<size_t>(at) * 441 / 10;
    const size_t count = static_cast<size_t>(ms) * 441 / 10;
    int crossings = 0;
    for (size_t i = first; i + 1 < first + count && 2 * i + 2 < samples.size(); ++i) {
        if ((samples[2 * i] < 0) != (samples[2 * i + 2] < 0)) ++crossings;
    }
    return crossings / 2.0 * 1000.0 / ms;
}

TEST(MovieDecoderTest, TheSoundIsTheToneAtTheEngineRateAndSeekingStartsItThere) {
    auto movie = Open(DemoMovie());
    movie->DecodeSoundTo(3000);
    std::vector<int16_t> sound;
    movie->TakeSound(sound);
    EXPECT_GE(movie->SoundReadyMs(), 3000);
    EXPECT_NEAR(Pitch(sound, 500, 500), 440.0, 8.0);
    EXPECT_NEAR(Pitch(sound, 2000, 500), 659.3, 8.0);

    ASSERT_TRUE(movie->Seek(2000));
    EXPECT_LE(movie->PictureMs(), 2000);
    EXPECT_GT(movie->PictureMs(), 1950);
    sound.clear();
    movie->DecodeSoundTo(2500);
    movie->TakeSound(sound);
    EXPECT_NEAR(Pitch(sound, 0, 400), 659.3, 8.0) << "the sound goes on from 2 s";
    // Back again: the picture of the start.
    ASSERT_TRUE(movie->Seek(0));
    EXPECT_EQ(movie->PictureMs(), 0);
}

TEST(MovieDecoderTest, PlaysToItsEndAndStops) {
    auto movie = Open(DemoMovie());
    int pictures = 0;
    for (int ms = 0; ms <= 4000; ms += 40) pictures += movie->PictureAt(ms) ? 1 : 0;
    EXPECT_EQ(pictures, 74) << "every frame after the first, once";
    EXPECT_TRUE(movie->PicturesEnded());
    EXPECT_EQ(movie->PicturesEndMs(), 3000);
}

TEST(MovieDecoderTest, DamagedFilesAreRefusedOrEndEarlyNeverCrash) {
    const std::vector<uint8_t> good = DemoMovie();
    ASSERT_GT(good.size(), 10000u);
    const std::vector<uint8_t> text = test::TextBytes(4000, 7);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } refused[] = {
        {"empty", {}},
        {"random bytes", test::RandomBytes(20000, 3)},
        {"text", text},
        {"the header only", std::vector<uint8_t>(good.begin(), good.begin() + 300)},
        {"cut before the first picture ends",
         std::vector<uint8_t>(good.begin(), good.begin() + 1200)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(Open(c.bytes), EError);
    }
    // Damage after the first picture: it opens and plays on to an end, whatever it shows.
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2));
    std::vector<uint8_t> scrambled = good;
    for (size_t i = good.size() / 3; i < good.size() / 3 + 3000; ++i) scrambled[i] ^= 0x5A;
    for (auto* bytes : {&cut, &scrambled}) {
        auto movie = Open(*bytes);
        for (int ms = 0; ms <= 4000; ms += 40) movie->PictureAt(ms);
        EXPECT_TRUE(movie->PicturesEnded());
        movie->DecodeSoundTo(4000);
        EXPECT_TRUE(movie->SoundEnded());
        Draw(*movie, 100, 100);
    }
}

}  // namespace
}  // namespace suzuri
