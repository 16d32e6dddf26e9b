/*
 * Runs the demo headless and reads back what the run left in out_. Run builds a game folder from
 * the demo found beside the engine and writes the answers, input and optional player settings. It
 * then starts the engine with shot, sound-capture and frame-log options. Shot, Sound and Peak read
 * files from the latest Run, so they must come after it. The other measures work only on the data
 * passed to them. The sound measures treat the capture as a 44-byte header followed by 44100 Hz
 * frames of two 16-bit samples.
 */
#include "e2e/DemoRun.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Golden.h"
#include "base/Stream.h"
#include "graphics/ARGB8888.h"
#include "graphics/ImageDecoders.h"

namespace suzuri::test {

namespace fs = std::filesystem;

namespace {

const std::string kEngine = SUZURI_ENGINE;
constexpr size_t kWavHeader = 44;
// Four bytes per frame: two channels of two bytes each.
constexpr double kBytesPerSecond = 44100.0 * 4;

// Plain mean of red, green and blue, ignoring alpha. For example, 0x306090 gives (48 + 96 + 144) /
// 3 = 96.
int Lum(uint32_t p) {
    return ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3;
}

// Reads the little-endian signed 16-bit sample starting at byte i.
int Sample(const std::vector<uint8_t>& wav, size_t i) {
    return static_cast<int16_t>(wav[i] | wav[i + 1] << 8);
}

}  // namespace

void DemoRunTest::Run(const std::string& input, const std::string& answers, int frames,
                      const std::vector<int>& shots) {
    // The demo folder sits beside the directory two levels above the engine binary.
    const fs::path demo = fs::path(kEngine).parent_path().parent_path() / "demo";
    ASSERT_TRUE(fs::exists(demo / "GameData/data0.pack")) << demo;
    // With keepGame_ set, the previous run's saves and written settings stay, which the continue
    // and load tests rely on.
    if (!keepGame_) {
        fs::remove_all(out_ / "game");
        fs::create_directories(out_ / "game/GameData");
        fs::copy(demo / "GameData", out_ / "game/GameData", fs::copy_options::recursive);
    }
    // Written after the copy so that it replaces any settings file the demo brings.
    if (!playerSettings_.empty()) {
        fs::create_directories(out_ / "game/GameData/System");
        WriteFile(out_ / "game/GameData/System/config.txt", playerSettings_);
    }
    WriteFile(out_ / "answers.txt", answers);
    WriteFile(out_ / "input.txt", input);
    std::string shotArgs;
    for (int f : shots) {
        // Each shot becomes " --shot N:<out>/N.png", matching the name Shot reads.
        shotArgs += Cat({" --shot ", std::to_string(f), ":", out_ / std::to_string(f), ".png"});
    }
    // XDG_RUNTIME_DIR points into the temporary folder, and stderr is merged so the engine's
    // output appears if the status check fails.
    const RunResult r = RunCommand(
        Cat({"XDG_RUNTIME_DIR=", out_.Path(), " ", kEngine, " --headless ", out_ / "game",
             " --answers ", out_ / "answers.txt", " --input ", out_ / "input.txt", " --frames ",
             std::to_string(frames), shotArgs, " --audio-out ", out_ / "out.wav", " --frame-log ",
             out_ / "frames.txt", " 2>&1"}));
    ASSERT_EQ(r.status, 0) << r.output;
    // ADD_FAILURE marks the test failed but lets it go on, so later checks still report.
    if (fs::exists(out_ / "game/ERRORLOG.txt")) {
        const std::vector<uint8_t> log = ReadFile(out_ / "game/ERRORLOG.txt");
        ADD_FAILURE() << "the demo runs without an error:\n" << std::string(log.begin(), log.end());
    }
}

std::unique_ptr<TARGB8888> DemoRunTest::Shot(int frame) const {
    auto image = std::make_unique<TARGB8888>();
    TMemoryStream stream(ReadFile(out_ / (std::to_string(frame) + ".png")));
    DecodePng(stream, *image);
    return image;
}

std::vector<uint8_t> DemoRunTest::Sound() const {
    return ReadFile(out_ / "out.wav");
}

int DemoRunTest::Peak(double from, double to) const {
    const std::vector<uint8_t> wav = Sound();
    // Seconds become byte offsets. For example, from 2 to 4 covers bytes 44 + 352800 up to 44 +
    // 705600, with the end clamped to the file size.
    const size_t start = kWavHeader + static_cast<size_t>(from * 44100) * 4;
    const size_t end = std::min(wav.size(), kWavHeader + static_cast<size_t>(to * 44100) * 4);
    int peak = 0;
    // Stepping by 2 scans both channels.
    for (size_t i = start; i + 1 < end; i += 2) peak = std::max(peak, std::abs(Sample(wav, i)));
    return peak;
}

TSoundDifference DemoRunTest::Difference(const std::vector<uint8_t>& a,
                                         const std::vector<uint8_t>& b) {
    TSoundDifference d;
    const size_t n = std::min(a.size(), b.size());
    // The start is set only at the first difference. A byte offset of 44 + 176400 gives 1.0 s.
    for (size_t i = kWavHeader; i + 1 < n; i += 2) {
        const int diff = std::abs(Sample(a, i) - Sample(b, i));
        if (diff != 0 && d.start < 0)
            d.start = static_cast<double>(i - kWavHeader) / kBytesPerSecond;
        d.largest = std::max(d.largest, diff);
    }
    return d;
}

// x2 and y2 are exclusive, and the divisor is the rectangle's pixel count.
double DemoRunTest::Brightness(const TARGB8888& image, int x1, int y1, int x2, int y2) {
    double sum = 0;
    for (int y = y1; y < y2; ++y) {
        for (int x = x1; x < x2; ++x) sum += Lum(image.Pixel(x, y));
    }
    return sum / ((x2 - x1) * (y2 - y1));
}

int DemoRunTest::Bright(const TARGB8888& image, int x1, int y1, int x2, int y2, int level) {
    int n = 0;
    for (int y = y1; y < y2; ++y) {
        // Only brightness strictly above level counts.
        for (int x = x1; x < x2; ++x) n += Lum(image.Pixel(x, y)) > level ? 1 : 0;
    }
    return n;
}

int DemoRunTest::Differing(const TARGB8888& a, int ax, int ay, const TARGB8888& b, int bx, int by,
                           int w, int h) {
    int n = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Alpha is masked off, so only colour differences count.
            n += (a.Pixel(ax + x, ay + y) & 0xFFFFFF) != (b.Pixel(bx + x, by + y) & 0xFFFFFF);
        }
    }
    return n;
}

// Paints the text areas opaque black in the caller's shot itself. Any other measure of that shot
// must therefore be taken before this call.
void DemoRunTest::ExpectScene(TARGB8888& shot, const std::string& golden,
                              std::initializer_list<std::array<int, 4>> textAreas) {
    for (const auto& [x1, y1, x2, y2] : textAreas) {
        for (int y = y1; y < y2; ++y) {
            for (int x = x1; x < x2; ++x) shot.SetPixel(x, y, 0xFF000000u);
        }
    }
    ExpectGolden(shot, golden);
}

}  // namespace suzuri::test
