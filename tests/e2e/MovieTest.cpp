// Movies through the real engine, headless: the "show" object's commands and queries, the
// movie's picture in place of the game's (compared with the frame it was encoded from) and its
// sound in the captured output, a click that skips it where the game allows, movies skipped by
// the settings, files that fail to load, and a save made mid-movie loaded at the movie's
// position.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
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

const fs::path kSourceDir = fs::path(__FILE__).parent_path().parent_path().parent_path();

class MovieTest : public test::RunnerSceneTest {
  protected:
    void SetUp() override {
        RunnerSceneTest::SetUp();
        // The movie's own size: its pictures are shown unscaled.
        SetScreen(320, 240);
        AddMovie("opening.webm", test::ReadFile((kSourceDir / "demo/movie/opening.webm").string()));
    }

    void AddMovie(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::create_directories(game_.Path() + "/GameData/movie");
        test::WriteFile(game_.Path() + "/GameData/movie/" + name, bytes);
    }

    // The value of an int variable of the game script in the --dump-vars file; -99999 when absent.
    int IntVar(const std::string& name) {
        const std::vector<uint8_t> bytes = test::ReadFile(out_ / "vars.json");
        const std::string json(bytes.begin(), bytes.end());
        const std::string key = Cat(
            {"{\"name\":\"", name, "\",\"type\":\"int\",\"depth\":0,\"dims\":[1],\"elements\":["});
        const size_t at = json.find(key);
        if (at == std::string::npos) return -99999;
        int value = -99999;
        const char* first = json.data() + at + key.size();
        std::from_chars(first, json.data() + json.size(), value);
        return value;
    }

    std::string ErrorLog() {
        const std::string path = game_.Path() + "/ERRORLOG.txt";
        if (!fs::exists(path)) return {};
        const std::vector<uint8_t> bytes = test::ReadFile(path);
        return std::string(bytes.begin(), bytes.end());
    }

    static double Brightness(const TARGB8888& image) {
        double sum = 0;
        for (int y = 0; y < image.Height(); ++y) {
            for (int x = 0; x < image.Width(); ++x) sum += image.Pixel(x, y) & 0xFF;
        }
        return sum / (image.Width() * image.Height());
    }
};

// The script sees its commands' effects; every query answers in ResultInt(0).
TEST_F(MovieTest, CommandsAndQueries) {
    SetScript(
        "\\gvar,int,loaded,length,volume,skip,state,pos,paused,seek,stopped,rewound,named\r\n"
        "\\scp,show\r\n\\l,\"opening.webm\"\r\n"
        "\\?l\r\n\\cal,loaded=ResultInt(0)\r\n"
        "\\if,ResultStr(0)==\"opening.webm\"\r\n\\cal,named=1\r\n\\fi\r\n"
        "\\tt\r\n\\cal,length=ResultInt(0)\r\n"
        "\\v,300\r\n\\?v\r\n\\cal,volume=ResultInt(0)\r\n"
        "\\ss,1\r\n\\?ss\r\n\\cal,skip=ResultInt(0)\r\n"
        "\\p\r\n\\wait,500\r\n\\?p\r\n\\cal,state=ResultInt(0)\r\n"
        "\\?sk\r\n\\cal,pos=ResultInt(0)\r\n"
        "\\pp,1\r\n\\wait,300\r\n\\?pp\r\n\\cal,paused=ResultInt(0)\r\n"
        "\\sk,2000\r\n\\?sk\r\n\\cal,seek=ResultInt(0)\r\n\\pp,0\r\n"
        "\\wait,2000\r\n\\?p\r\n\\cal,stopped=ResultInt(0)\r\n"
        "\\s\r\n\\?sk\r\n\\cal,rewound=ResultInt(0)\r\n");
    const test::RunResult r = RunWith(Cat({"--frames 200 --dump-vars ", out_ / "vars.json"}));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(IntVar("loaded"), 1);
    EXPECT_EQ(IntVar("named"), 1);
    EXPECT_GT(IntVar("length"), 2900);
    EXPECT_LT(IntVar("length"), 3100);
    EXPECT_EQ(IntVar("volume"), 255) << "clamped to 0–255";
    EXPECT_EQ(IntVar("skip"), 1);
    EXPECT_EQ(IntVar("state"), 1) << "playing";
    // The movie's time is the frames' time: half a second, give or take a frame.
    EXPECT_GE(IntVar("pos"), 475);
    EXPECT_LE(IntVar("pos"), 525);
    EXPECT_EQ(IntVar("paused"), 1);
    EXPECT_EQ(IntVar("seek"), 2000);
    EXPECT_EQ(IntVar("stopped"), 0) << "it ran to its end a second after the seek";
    EXPECT_EQ(IntVar("rewound"), 0);
}

// While the movie plays the display shows its picture, not the game's; the captured sound holds
// its tone; after its end the game's picture is back.
TEST_F(MovieTest, PictureAndSoundWhileItPlaysThenTheGameAgain) {
    SetScript("\\scp,eff\r\n\\bg,$FF00C000\r\n\\scp,show\r\n\\l,\"opening.webm\"\r\n\\p\r\n");
    // 25 ms a frame after a first of 1 ms: the movie is at 1 001 ms in frame 41.
    const test::RunResult r = RunWith(
        Cat({"--frames 160 --shot 41:41.png --shot 160:160.png --audio-out ", out_ / "out.wav"}));
    ASSERT_EQ(r.status, 0) << r.output;
    const auto during = Shot(41);
    TARGB8888 source;
    TMemoryStream png(
        test::ReadFile((kSourceDir / "tests/data/movie/opening-1000ms.png").string()));
    DecodePng(png, source);
    double difference = 0;
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < 320; ++x) {
            for (int shift : {0, 8, 16}) {
                difference += std::abs(static_cast<int>((during->Pixel(x, y) >> shift) & 0xFF) -
                                       static_cast<int>((source.Pixel(x, y) >> shift) & 0xFF));
            }
        }
    }
    EXPECT_LT(difference / (320 * 240 * 3), 3.0);
    // The square is white, the field dark blue: no green of the game anywhere.
    EXPECT_GT(Rgb(*during, 180, 90) & 0xFF, 0xE0u);
    EXPECT_LT((Rgb(*during, 100, 90) >> 8) & 0xFF, 0x50u);
    // After the movie's three seconds: the game's green.
    EXPECT_EQ(Rgb(*Shot(160), 100, 90), 0x00C000u);

    // The tone: A4 in the movie's first second.
    const std::vector<uint8_t> wav = test::ReadFile(out_ / "out.wav");
    ASSERT_GT(wav.size(), 44u + 44100 * 4);
    int crossings = 0;
    int peak = 0;
    auto left = [&](size_t frame) {
        const size_t i = 44 + frame * 4;
        return static_cast<int16_t>(wav[i] | wav[i + 1] << 8);
    };
    for (size_t f = 22050; f < 44100; ++f) {
        if ((left(f) < 0) != (left(f + 1) < 0)) ++crossings;
        peak = std::max(peak, std::abs(static_cast<int>(left(f))));
    }
    EXPECT_NEAR(crossings / 2.0 * 2, 440.0, 10.0);
    EXPECT_GT(peak, 4000) << "heard at the full volume of the music group";
}

// A click skips a movie the game marked skippable, and goes no further; an unmarked one plays on.
TEST_F(MovieTest, AClickSkipsOnlyWhereTheGameAllows) {
    for (int skippable : {1, 0}) {
        SCOPED_TRACE(skippable);
        SetScript(Cat({"\\gvar,int,state,clicked\r\n\\scp,show\r\n\\l,\"opening.webm\"\r\n\\ss,",
                       std::to_string(skippable),
                       "\r\n\\p\r\n\\wait,1000\r\n\\?p\r\n\\cal,state=ResultInt(0)\r\n"}));
        test::WriteFile(out_ / "input.txt", "20 click 100 100\n");
        const test::RunResult r =
            RunWith(Cat({"--frames 50 --input input.txt --dump-vars ", out_ / "vars.json"}));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(IntVar("state"), skippable ? 0 : 1);
    }
}

// With MovieDecoder=0 in the player's settings movies are skipped: the load succeeds, play
// plays nothing and the game's picture stays.
TEST_F(MovieTest, MovieDecoderZeroSkipsMovies) {
    fs::create_directories(game_.Path() + "/GameData/System");
    test::WriteFile(game_.Path() + "/GameData/System/config.txt", "MovieDecoder=0\r\n");
    SetScript(
        "\\gvar,int,state,loaded\r\n\\scp,eff\r\n\\bg,$FF00C000\r\n\\scp,show\r\n"
        "\\l,\"opening.webm\"\r\n\\p\r\n\\?p\r\n\\cal,state=ResultInt(0)\r\n"
        "\\?l\r\n\\cal,loaded=ResultInt(0)\r\n");
    const test::RunResult r =
        RunWith(Cat({"--frames 10 --shot 10:10.png --dump-vars ", out_ / "vars.json"}));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(IntVar("state"), 0);
    EXPECT_EQ(IntVar("loaded"), 0);
    EXPECT_EQ(Rgb(*Shot(10), 100, 90), 0x00C000u);
}

// Every file that does not load gives the load-failure message, as any failed load does.
TEST_F(MovieTest, AFailedLoadReportsTheFile) {
    const std::vector<uint8_t> good =
        test::ReadFile((kSourceDir / "demo/movie/opening.webm").string());
    AddMovie("empty.webm", {});
    AddMovie("cut.webm", std::vector<uint8_t>(good.begin(), good.begin() + 1000));
    AddMovie("noise.webm", test::RandomBytes(30000, 9));
    const char* names[] = {
        "missing.webm", "empty.webm", "cut.webm", "noise.webm", "..\\GameData\\data0.pack",
        "/etc/passwd"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        fs::remove(game_.Path() + "/ERRORLOG.txt");
        SetScript(Cat({"\\scp,show\r\n\\l,\"", name, "\"\r\n"}));
        const test::RunResult r = RunWith("--frames 5");
        EXPECT_EQ(r.status, 1) << "a script error";
        EXPECT_NE(r.output.find(Cat({"[ERROR]:\\l:ムービーファイルのロードに失敗：", name})),
                  std::string::npos)
            << r.output;
    }
}

// A save made while the movie plays loads at the movie's position, playing.
TEST_F(MovieTest, ASaveMidMovieLoadsAtTheMoviePosition) {
    SetScript(
        "\\vexs,loaded\r\n\\if,ResultInt(0)==0\r\n\\svar,int,loaded\r\n\\fi\r\n\\cal,loaded=0\r\n"
        "\\gvar,int,saved,pos,state\r\n"
        "\\scp,show\r\n\\l,\"opening.webm\"\r\n\\p\r\n\\wait,1000\r\n"
        "\\?sk\r\n\\cal,saved=ResultInt(0)\r\n"
        "\\scp,dat\r\n\\s,\"mid.svd\"\r\n"
        "\\if,loaded==0\r\n\\cal,loaded=1\r\n"
        // Elsewhere in the movie, then stopped, before the load.
        "\\scp,show\r\n\\sk,2500\r\n\\wait,100\r\n\\s\r\n\\wait,100\r\n"
        "\\scp,dat\r\n\\l,\"mid.svd\"\r\n\\fi\r\n"
        "\\scp,show\r\n\\?sk\r\n\\cal,pos=ResultInt(0)\r\n\\?p\r\n\\cal,state=ResultInt(0)\r\n");
    const test::RunResult r = RunWith(Cat({"--frames 70 --dump-vars ", out_ / "vars.json"}));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(fs::exists(game_.Path() + "/SaveData/mid.svd"));
    EXPECT_GE(IntVar("saved"), 975);
    EXPECT_LE(IntVar("saved"), 1025);
    // Read in the frame of the load: the saved position, no later than a frame after it.
    EXPECT_GE(IntVar("pos"), IntVar("saved"));
    EXPECT_LE(IntVar("pos"), IntVar("saved") + 25);
    EXPECT_EQ(IntVar("state"), 1);
}

}  // namespace
}  // namespace suzuri
