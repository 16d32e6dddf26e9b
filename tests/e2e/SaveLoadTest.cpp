// A save made and loaded through the real engine: after the load the game shows what it showed at
// save time (a layer mid-movement, a message mid-typing) and goes on from there frame for frame,
// and the music goes on from where it was saved.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "app/RunnerScene.h"
#include "base/Stream.h"
#include "graphics/ARGB8888.h"

namespace suzuri {
namespace {

namespace fs = std::filesystem;
using test::Cat;

// Starts a box moving right over a second and a message typing, saves after 300 ms, and goes on;
// `afterSave` runs once, 300 ms after the save.
std::string SaveScript(const std::string& afterSave) {
    return Cat(
        {"\\vexs,loaded\r\n\\if,ResultInt(0)==0\r\n\\svar,int,loaded\r\n\\fi\r\n\\cal,loaded="
         "0\r\n\\gvar,img,box\r\n\\gvar,msg,win\r\n"
         "\\scp,box\r\n\\l,\"rect,0,0,8,8,$FFFF0000\"\r\n\\p,0,0,0,0\r\n\\e\r\n"
         "\\p,50,0,0,1000\r\n"
         "\\scp,win\r\n\\p,0,24,0,0\r\n\\ts,0,0,64,24\r\n\\e\r\n"
         "\\t,\"ABCDEFGHIJKLMNOPQRSTUVWX\"\r\n"
         "\\wait,300\r\n\\scp,dat\r\n\\s,\"mid.svd\"\r\n\\wait,300\r\n"
         "\\if,loaded==0\r\n\\cal,loaded=1\r\n",
         afterSave, "\\fi\r\n"});
}

class SaveLoadTest : public test::RunnerSceneTest {
  protected:
    static constexpr int kFrames = 70;

    // Every frame's picture of one run.
    std::vector<std::unique_ptr<TARGB8888>> RunAll(const std::string& body) {
        SetScript(body);
        std::vector<int> frames;
        for (int f = 1; f <= kFrames; ++f) frames.push_back(f);
        Run(kFrames, frames);
        std::vector<std::unique_ptr<TARGB8888>> shots;
        for (int f = 1; f <= kFrames; ++f) shots.push_back(Shot(f));
        return shots;
    }

    static bool Same(const TARGB8888& a, const TARGB8888& b) {
        if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
        for (int y = 0; y < a.Height(); ++y) {
            for (int x = 0; x < a.Width(); ++x) {
                if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
            }
        }
        return true;
    }

    // The box's left edge on row 4: the first red column, -1 when there is none.
    static int BoxX(const TARGB8888& image) { return FirstColumn(image, 4, 0xFF0000); }
};

TEST_F(SaveLoadTest, TheGameGoesOnFromThePictureItSaved) {
    // Without the load: the reference timeline.
    const auto plain = RunAll(SaveScript(""));
    // With it: the box turns green and jumps down, the message starts over, then the save loads.
    const auto loaded = RunAll(SaveScript(
        "\\scp,box\r\n\\l,\"rect,0,0,8,8,$FF00FF00\"\r\n\\p,0,30,0,0\r\n"
        "\\scp,win\r\n\\cc\r\n\\t,\"xyz\"\r\n\\wait,200\r\n\\scp,dat\r\n\\l,\"mid.svd\"\r\n"));
    ASSERT_TRUE(fs::exists(game_.Path() + "/SaveData/mid.svd"));

    // The frames of the changed scene, then the first frame after the load.
    int green = -1;
    for (int i = 0; i < kFrames && green < 0; ++i) {
        if (FirstColumn(*loaded[i], 34, 0x00FF00) >= 0) green = i;
    }
    ASSERT_GE(green, 0) << "the scene never changed";
    int back = -1;
    for (int i = green; i < kFrames && back < 0; ++i) {
        if (BoxX(*loaded[i]) >= 0) back = i;
    }
    ASSERT_GE(back, 0) << "the save was never loaded";
    ASSERT_LT(back + 10, kFrames);

    // That frame is the picture the game showed when it saved, mid-movement.
    int saved = -1;
    for (int i = 0; i < green; ++i) {
        if (Same(*plain[i], *loaded[back])) saved = i;
    }
    ASSERT_GE(saved, 0) << "the loaded picture is no picture of the saved game";
    const int x = BoxX(*plain[saved]);
    EXPECT_GT(x, 0);
    EXPECT_LT(x, 50);
    // From there both runs go on alike: the box moves on from where it was.
    for (int k = 1; k <= 10; ++k) {
        EXPECT_TRUE(Same(*plain[saved + k], *loaded[back + k])) << "frame " << k << " after";
    }
    EXPECT_GT(BoxX(*loaded[back + 10]), x);
}

// The local frequency (Hz) of the left channel from sample `at` on, from its zero crossings over
// 40 ms.
double FrequencyAt(const std::vector<int>& s, size_t at) {
    const size_t n = 44100 / 25;
    int crossings = 0;
    for (size_t i = at; i + 1 < at + n && i + 1 < s.size(); ++i) {
        if ((s[i] < 0) != (s[i + 1] < 0)) ++crossings;
    }
    return crossings / 2.0 * 25.0;
}

TEST_F(SaveLoadTest, TheMusicGoesOnFromTheSavedPosition) {
    // A rising sweep (200 Hz to 2 000 Hz over 1.5 s): its pitch tells where it plays.
    game_.SetBytes(
        "sweep.ogg",
        test::ReadFile(
            (fs::path(__FILE__).parent_path() / "../data/sound/sweep_loop.ogg").string()));
    SetScript(
        Cat({"\\vexs,loaded\r\n\\if,ResultInt(0)==0\r\n\\svar,int,loaded\r\n\\fi\r\n\\cal,loaded="
             "0\r\n\\scp,snd(0)\r\n\\l,\"sweep.ogg\"\r\n\\p,1\r\n"
             "\\wait,1000\r\n\\scp,dat\r\n\\s,\"music.svd\"\r\n\\wait,300\r\n"
             "\\if,loaded==0\r\n\\cal,loaded=1\r\n\\scp,snd(0)\r\n\\s\r\n\\wait,800\r\n"
             "\\scp,dat\r\n\\l,\"music.svd\"\r\n\\fi\r\n"}));
    const std::string wav = out_ / "music.wav";
    const test::RunResult r = RunWith("--frames 160 --audio-out " + wav);
    ASSERT_EQ(r.status, 0) << r.output;

    const std::vector<uint8_t> bytes = test::ReadFile(wav);
    std::vector<int> left;
    for (size_t i = 44; i + 4 <= bytes.size(); i += 4) {
        left.push_back(static_cast<int16_t>(LoadLE16(&bytes[i])));
    }
    // The stop: the first run of 0.2 s of silence after the music began; the load: the first
    // sound after it.
    auto firstSound = [&](size_t from) -> std::optional<size_t> {
        for (size_t i = from; i < left.size(); ++i) {
            if (left[i] != 0) return i;
        }
        return std::nullopt;
    };
    const auto start = firstSound(0);
    ASSERT_TRUE(start.has_value());
    size_t stop = 0;
    for (size_t i = *start, quiet = 0; i < left.size(); ++i) {
        quiet = left[i] == 0 ? quiet + 1 : 0;
        if (quiet == 8820) {
            stop = i - quiet + 1;
            break;
        }
    }
    ASSERT_GT(stop, 0u) << "the music never stopped";
    const auto resumed = firstSound(stop);
    ASSERT_TRUE(resumed.has_value()) << "the music never came back";

    // The save came a second after the play command (the capture starts with the game); after
    // the load the sweep plays on from what was heard then, not from its start and not from
    // where it stopped.
    const double atSave = FrequencyAt(left, 44100);
    const double after = FrequencyAt(left, *resumed + 2205);  // 50 ms in, past the fade's start
    const double fromStart = FrequencyAt(left, *start);
    const double atStop = FrequencyAt(left, stop - 2205);
    EXPECT_GT(atSave, fromStart * 1.5);
    EXPECT_NEAR(after, atSave, atSave * 0.25)
        << "at save " << atSave << ", from the start " << fromStart << ", at the stop " << atStop;
    // (The stop comes just after the sweep's loop jumped back, so its pitch is far below.)
    EXPECT_GT(std::abs(after - atStop), atStop * 0.25);
}

}  // namespace
}  // namespace suzuri
