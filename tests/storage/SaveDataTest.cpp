/*
 * Covers the save-slot format. It checks the day-number date encoding, round trips of header,
 * thumbnail and data in every scramble and compress form, the cutting of captions and the excerpt,
 * damaged files being refused without keeping anything, and crash safety. A file is a checksummed
 * block: a 12-byte head, then a payload with the header block at 0, the thumbnail length at 1024,
 * the thumbnail at 1028, and the data length and data after it. Write failures are injected
 * through SetHostWriteFault. KillWhileSaving forks a saving child and kills it at random moments,
 * checking after each kill.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <tuple>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/HostPath.h"
#include "base/Stream.h"
#include "graphics/ARGB8888.h"
#include "storage/DataCodec.h"
#include "storage/SaveData.h"

namespace suzuri {
namespace {

using test::TempDir;

// The code key scrambles and unscrambles; a loader built with kKey + 1 fails on a file saved with
// kKey.
constexpr uint32_t kKey = 0x00123457;

TEST(SaveDate, RoundTripsToTheSecond) {
    // The cases span the epoch day 1899-12-30, the Februaries of 1900, 2000, 2024 and 2100, a year
    // end, days before the epoch and the year 9999.
    const TDateParts cases[] = {
        {1899, 12, 30, 0, 0, 0},    {1899, 12, 30, 23, 59, 59}, {1900, 2, 28, 12, 0, 0},
        {1900, 3, 1, 0, 0, 1},      {2000, 2, 29, 23, 59, 59},  {2024, 2, 29, 0, 0, 0},
        {2023, 12, 31, 23, 59, 59}, {2024, 1, 1, 0, 0, 0},      {2100, 2, 28, 23, 59, 58},
        {2100, 3, 1, 0, 0, 0},      {1899, 12, 29, 6, 0, 0},    {1850, 7, 4, 23, 59, 59},
        {9999, 12, 31, 23, 59, 59},
    };
    for (const TDateParts& p : cases) {
        // Encoding then decoding must return every part unchanged to the second.
        const TDateParts q = DecodeDateTime(EncodeDateTime(p));
        EXPECT_EQ(std::tie(q.year, q.month, q.day, q.hour, q.minute, q.second),
                  std::tie(p.year, p.month, p.day, p.hour, p.minute, p.second))
            << p.year << "-" << p.month << "-" << p.day << " " << p.hour << ":" << p.minute << ":"
            << p.second;
    }
    // Day numbers of the format: 1 January 1900 is day 2, noon is half a day, and the day before
    // the epoch keeps its time as a fraction away from zero.
    EXPECT_DOUBLE_EQ(EncodeDateTime({1900, 1, 1, 12, 0, 0}), 2.5);
    // 2000-01-01 lies 100 years after day 2, with 24 leap days in between: 2 + 36524 = 36526.
    EXPECT_DOUBLE_EQ(EncodeDateTime({2000, 1, 1, 0, 0, 0}), 36526.0);
    // Day -1 is 1899-12-29, and six hours is 0.25 of a day, added away from zero to give -1.25
    // instead of -0.75.
    EXPECT_DOUBLE_EQ(EncodeDateTime({1899, 12, 29, 6, 0, 0}), -1.25);

    // Every second of a few days around a leap day and a year end.
    for (double start : {EncodeDateTime({2024, 2, 28, 0, 0, 0}), EncodeDateTime({1999, 12, 31})}) {
        // The whole day number; the loop then rebuilds each value from it and a second offset.
        const int64_t base = static_cast<int64_t>(start);
        // Steps of 7 seconds, so that across three days the checks land on varied seconds and
        // minutes.
        for (int64_t s = 0; s < 3 * 86400; s += 7) {
            const double days = static_cast<double>(base) + static_cast<double>(s) / 86400;
            const TDateParts p = DecodeDateTime(days);
            // Exact equality: re-encoding a decoded whole-second value must reproduce the same
            // double.
            ASSERT_EQ(EncodeDateTime(p), days) << s;
        }
    }
    // Values that are no date (a damaged header) decode to the epoch rather than misbehave.
    for (double bad : {std::nan(""), 1e300, -1e300}) EXPECT_EQ(DecodeDateTime(bad).year, 1899);

    // A plausibility check that the local clock reads as a day number in a recent year.
    const TDateParts now = DecodeDateTime(LocalDateTimeNow());
    EXPECT_GE(now.year, 2020);
}

// A picture with distinct 5-bit colour steps, alpha left opaque.
std::vector<uint32_t> Picture(int w, int h) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Pixel (2,1), for example, gets red 74, green 53 and blue 13.
            px[y * w + x] = 0xFF000000u | static_cast<uint32_t>((x * 37) & 0xFF) << 16 |
                            static_cast<uint32_t>((y * 53) & 0xFF) << 8 |
                            static_cast<uint32_t>((x * y + 11) & 0xFF);
        }
    }
    return px;
}

// Text-like bytes with n/8 random bytes copied in from n/3: for 50000 bytes, the 6250 bytes from
// offset 16666.
std::vector<uint8_t> Snapshot(size_t n, uint32_t seed) {
    // Mostly text-like with some random bytes, like an interpreter snapshot.
    std::vector<uint8_t> d = test::TextBytes(n, seed);
    auto r = test::RandomBytes(n / 8, seed + 1);
    std::copy(r.begin(), r.end(), d.begin() + static_cast<long>(n / 3));
    return d;
}

TEST(SaveData, RoundTripsHeaderThumbnailAndDataInEveryForm) {
    TempDir dir;
    const int w = 13, h = 7;  // odd width: rows need padding
    const std::vector<uint32_t> px = Picture(w, h);
    const std::vector<uint8_t> data = Snapshot(50000, 3);
    for (bool scramble : {false, true}) {
        for (bool compress : {false, true}) {
            SCOPED_TRACE(testing::Message() << "scramble " << scramble << " compress " << compress);
            TKelSaveData save(kKey);
            // Arguments one, two, five and four become captions 0 to 3, and the third becomes the
            // excerpt.
            save.SetHeader("one", "two", "the text", "four", "three");
            save.SetThumbnail(px.data(), w, h, w);
            save.SetData(data);
            const std::string path = dir / "slot.svd";
            // LastError is streamed so that a failed save shows its reason.
            ASSERT_TRUE(save.SaveToFile(path, scramble, compress)) << save.LastError();

            TKelSaveData back(kKey);
            ASSERT_TRUE(back.LoadFromFile(path, true, true, true)) << back.LastError();
            EXPECT_EQ(back.Header().scrambled, scramble);
            EXPECT_EQ(back.Header().compressed, compress);
            // SetHeader stamps the time, and the stamp survives the file.
            EXPECT_EQ(back.Header().saveTime, save.Header().saveTime);
            EXPECT_EQ(back.Header().captions,
                      (std::array<std::string, 4>{"one", "two", "three", "four"}));
            EXPECT_EQ(back.Header().excerpt, "the text");
            EXPECT_EQ(back.Data(), data);

            // The file follows the layout byte for byte where it is fixed.
            const auto file = test::ReadFile(path);
            // At least the 12-byte block head plus the 1032 fixed payload bytes before the data
            // part.
            ASSERT_GT(file.size(), 12u + 1032);
            const uint8_t* p = file.data() + 12;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 16),
                      std::string("KELSAVEDATA1\0\0\0\0", 16));
            EXPECT_EQ(p[16], scramble ? 1 : 0);
            EXPECT_EQ(p[17], compress ? 1 : 0);
            // Caption slots are 128 bytes, a length byte then up to 127 bytes: caption 0's length
            // sits at 26 and its text at 27, and caption 2's text at 27 + 2*128 = 283.
            EXPECT_EQ(p[26], 3);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 27), 3), "one");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 283), 5), "three");
            // The excerpt's length byte follows the four caption slots at 26 + 4*128 = 538, and
            // its slot ends at 666.
            EXPECT_EQ(p[538], 8);
            EXPECT_TRUE(std::all_of(p + 666, p + 1024, [](uint8_t b) { return b == 0; }));
            EXPECT_EQ(LoadLE32(p + 1024), back.ThumbnailBmp().size());

            // The thumbnail is a BMP the picture decoder reads back, exact to 5 bits a channel.
            TMemoryStream bmp(back.ThumbnailBmp());
            TARGB8888 image;
            ASSERT_TRUE(image.LoadFromStream(&bmp, "thumb.bmp"));
            ASSERT_EQ(image.Width(), w);
            ASSERT_EQ(image.Height(), h);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const uint32_t a = px[y * w + x], b = image.Pixel(x, y);
                    // The mask keeps the top 5 bits of each colour channel and ignores alpha.
                    ASSERT_EQ(a & 0xF8F8F8u, b & 0xF8F8F8u) << x << "," << y;
                }
            }

            // The header path reads the same header and thumbnail without the data part.
            TKelSaveData front(kKey);
            ASSERT_TRUE(front.LoadHeaderFromFile(path, true)) << front.LastError();
            EXPECT_EQ(front.Header().captions, back.Header().captions);
            EXPECT_EQ(front.ThumbnailBmp(), back.ThumbnailBmp());
            // The header path stops before the data part, so nothing is read into Data.
            EXPECT_TRUE(front.Data().empty());
        }
    }
}

TEST(SaveData, CutsCaptionsAndTakesThirtyCharactersOfText) {
    TKelSaveData save(kKey);
    // 126 ASCII bytes then a two-byte character: 128 bytes, cut before the character.
    const std::string longCaption = std::string(126, 'a') + "\x82\xA0";
    const std::string exact = std::string(127, 'b');
    std::string text;
    for (int i = 0; i < 20; ++i) text += "\x82\xA0x";  // 40 characters, 60 bytes
    // longCaption is 128 bytes, and cutting at 127 would split the two-byte character, so 126
    // remain. exact + "c" is 128 single bytes, so it is cut to 127. The text's 40 characters are
    // cut to 30, that is 15 repetitions or 45 bytes.
    save.SetHeader(longCaption, exact, text, exact + "c", "");
    EXPECT_EQ(save.Header().captions[0], std::string(126, 'a'));
    EXPECT_EQ(save.Header().captions[1], exact);
    EXPECT_EQ(save.Header().captions[2], "");
    EXPECT_EQ(save.Header().captions[3], exact);
    std::string thirty;
    for (int i = 0; i < 15; ++i) thirty += "\x82\xA0x";
    EXPECT_EQ(save.Header().excerpt, thirty);
    // The header block keeps them as written.
    const TSaveHeader back = TSaveHeader::Decode(save.Header().Encode());
    EXPECT_EQ(back.captions, save.Header().captions);
    EXPECT_EQ(back.excerpt, thirty);
    // SetHeader stamps the current local time as a day number.
    EXPECT_GT(save.Header().saveTime, EncodeDateTime({2020, 1, 1}));
}

TEST(SaveData, SaveWithoutThumbnailLoadsAndHasNone) {
    TempDir dir;
    TKelSaveData save(kKey);
    save.SetHeader("a", "b", "c", "d", "e");
    save.SetData({1, 2, 3});
    ASSERT_TRUE(save.SaveToFile(dir / "s.svd", true, true));
    const auto file = test::ReadFile(dir / "s.svd");
    // With no thumbnail set, the length field right after the header block is 0.
    EXPECT_EQ(LoadLE32(file.data() + 12 + 1024), 0u);
    TKelSaveData back(kKey);
    ASSERT_TRUE(back.LoadFromFile(dir / "s.svd", true, true, true));
    EXPECT_TRUE(back.ThumbnailBmp().empty());
    EXPECT_EQ(back.Data(), (std::vector<uint8_t>{1, 2, 3}));
    // No data: nothing is written.
    TKelSaveData empty(kKey);
    // Without data, SaveToFile fails and no file appears.
    EXPECT_FALSE(empty.SaveToFile(dir / "e.svd", true, true));
    EXPECT_NE(::access((dir / "e.svd").c_str(), F_OK), 0);
}

TEST(SaveData, RefusesDamagedFilesAndKeepsNothingOfThem) {
    TempDir dir;
    TKelSaveData save(kKey);
    save.SetHeader("a", "b", "c", "d", "e");
    std::vector<uint32_t> px(4 * 4, 0xFF336699u);
    save.SetThumbnail(px.data(), 4, 4, 4);
    save.SetData(Snapshot(5000, 9));
    // Build(scramble, compress) gives the whole file, and UnwrapChecksummed gives the payload
    // inside it. t is the thumbnail length, from which the offsets below follow.
    const std::vector<uint8_t> good = save.Build(true, true);
    const std::span<const uint8_t> payload = UnwrapChecksummed(good);
    const uint32_t t = LoadLE32(payload.data() + 1024);

    // The edited payload is wrapped with a fresh checksum, so each damaged field gets past the
    // block check and must be caught by the field checks.
    auto withPayload = [&](auto edit) {
        std::vector<uint8_t> p(payload.begin(), payload.end());
        edit(p);
        return WrapChecksummed(p);
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    auto flipped = good;
    // The bit lies past the header and thumbnail, so the header-only read still accepts the file.
    flipped[good.size() - 20] ^= 0x40;  // inside the data part, in a block the checksum covers

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool frontBad;  // whether the header-only read must refuse it too
    };
    const std::vector<Case> cases = {
        {"zero length", {}, true},
        {"block head only", cut(12), true},
        {"inside the header", cut(500), true},
        {"inside the thumbnail", cut(12 + 1028 + t / 2), true},
        {"inside the data part", cut(good.size() - 100), true},
        {"one byte short", cut(good.size() - 1), true},
        {"flipped byte", flipped, false},
        {"foreign header magic",
         withPayload([](std::vector<uint8_t>& p) { std::memcpy(p.data(), "KELSAVEDATA2", 12); }),
         true},
        {"caption length past its slot", withPayload([](std::vector<uint8_t>& p) { p[26] = 200; }),
         true},
        {"thumbnail length past the end",
         withPayload([](std::vector<uint8_t>& p) { StoreLE32(p.data() + 1024, 0x7FFFFFF0); }),
         true},
        {"thumbnail length a little long",
         withPayload([&](std::vector<uint8_t>& p) { StoreLE32(p.data() + 1024, t + 4); }), true},
        {"data length past the end",
         withPayload([&](std::vector<uint8_t>& p) { StoreLE32(p.data() + 1028 + t, 0xFFFFFFFF); }),
         true},
        {"thumbnail that is no bitmap",
         withPayload([&](std::vector<uint8_t>& p) { p[1028] = 'X'; }), true},
        {"damaged byte-pair stream", withPayload([&](std::vector<uint8_t>& p) {
             // Unscramble, break the declared size, scramble again: only the decoder can tell.
             uint8_t* d = p.data() + 1032 + t;
             const size_t n = p.size() - 1032 - t;
             // The first call undoes the scramble and the second redoes it, both with kKey, so
             // only the size at byte 8 of the data part changes.
             BlockScramble(d, n, true, kKey);
             StoreLE32(d + 8, LoadLE32(d + 8) + 1);
             BlockScramble(d, n, false, kKey);
         }),
         false},
        {"another block magic",
         [&] {
             auto f = good;
             // Alters the block head, so the file is no checksummed block of the expected kind.
             f[0] ^= 1;
             return f;
         }(),
         true},
    };
    const std::string path = dir / "bad.svd";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(path, c.file);
        TKelSaveData load(kKey);
        // Data from before the load must be gone after a failed load.
        load.SetData({9, 9});
        EXPECT_FALSE(load.LoadFromFile(path, true, true, true));
        EXPECT_FALSE(load.LastError().empty());
        EXPECT_TRUE(load.Data().empty());
        EXPECT_TRUE(load.ThumbnailBmp().empty());
        TKelSaveData front(kKey);
        // The header-only read refuses exactly the cases whose damage reaches the header or the
        // thumbnail.
        EXPECT_EQ(front.LoadHeaderFromFile(path, true), !c.frontBad);
    }
    TKelSaveData load(kKey);
    EXPECT_FALSE(load.LoadFromFile(dir / "missing.svd", true, true, false));
    EXPECT_FALSE(load.LoadHeaderFromFile(dir / "missing.svd", false));
    // A directory in place of a file fails like a missing file.
    EXPECT_FALSE(load.LoadFromFile(dir.Path(), true, true, false));
    EXPECT_FALSE(load.LoadHeaderFromFile(dir.Path(), false));

    // The wrong code key unscrambles to garbage, which the decoder refuses.
    test::WriteFile(path, good);
    TKelSaveData wrongKey(kKey + 1);
    EXPECT_FALSE(wrongKey.LoadFromFile(path, true, true, false));
    TKelSaveData rightKey(kKey);
    EXPECT_TRUE(rightKey.LoadFromFile(path, true, true, true)) << rightKey.LastError();
}

// Lists a directory's entries without dot names, sorted; it stays empty if the directory cannot be
// opened.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Arms a fault for one step and error, and the destructor resets it to kNone, so later saves in
// the same test are unaffected.
struct ScopedWriteFault {
    ScopedWriteFault(THostWriteStep step, int error) { SetHostWriteFault(step, error); }
    ~ScopedWriteFault() { SetHostWriteFault(THostWriteStep::kNone); }
};

TEST(SaveData, FailedWritesKeepThePreviousSave) {
    TempDir dir;
    const std::string path = dir / "slot.svd";
    TKelSaveData old(kKey);
    old.SetHeader("old", "", "", "", "");
    old.SetData(Snapshot(20000, 1));
    ASSERT_TRUE(old.SaveToFile(path, true, true));
    const auto oldFile = test::ReadFile(path);

    // One fault per step of the atomic write, from opening the file to the rename; the error text
    // must contain the strerror of the injected errno.
    const struct {
        THostWriteStep step;
        int error;
        const char* name;
    } faults[] = {
        {THostWriteStep::kOpen, EROFS, "read-only folder"},
        {THostWriteStep::kOpen, EACCES, "no permission"},
        {THostWriteStep::kWrite, ENOSPC, "disk full"},
        {THostWriteStep::kShortWrite, ENOSPC, "short write"},
        {THostWriteStep::kFsync, EIO, "fsync"},
        {THostWriteStep::kClose, EIO, "close"},
        {THostWriteStep::kRename, EXDEV, "rename"},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        {
            ScopedWriteFault fault(f.step, f.error);
            TKelSaveData save(kKey);
            save.SetHeader("new", "", "", "", "");
            save.SetData(Snapshot(30000, 2));
            EXPECT_FALSE(save.SaveToFile(path, true, true));
            EXPECT_NE(save.LastError().find(std::strerror(f.error)), std::string::npos)
                << save.LastError();
        }
        // The old save survives byte for byte, and no temporary file is left in the folder.
        EXPECT_EQ(test::ReadFile(path), oldFile);
        TKelSaveData back(kKey);
        ASSERT_TRUE(back.LoadFromFile(path, true, true, false));
        EXPECT_EQ(back.Header().captions[0], "old");
        EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"slot.svd"});
    }
    // A fault for a limited number of writes wears off.
    SetHostWriteFault(THostWriteStep::kFsync, EIO, 1);
    EXPECT_FALSE(WriteHostFileAtomic(dir / "x", "1", 1));
    EXPECT_TRUE(WriteHostFileAtomic(dir / "x", "1", 1));
    SetHostWriteFault(THostWriteStep::kNone);
}

// Two save states of several pages each, told apart by their first data byte.
std::vector<uint8_t> BuildState(uint8_t which) {
    // d[0] = which tags the state, so the check can tell the two apart by the parity of the first
    // byte.
    std::vector<uint8_t> d = Snapshot(64 * 1024, which);
    d[0] = which;
    return d;
}

// Kills a child that keeps saving (`save` with a running number, which starts where the last
// child's left off) at random moments, and after each kill checks the result with `check`.
// Returns how many kills passed the check.
template <typename Save, typename Check>
int KillWhileSaving(Save save, Check check, int kills) {
    // A fixed seed makes the kill delays repeatable from run to run.
    std::mt19937 rng(12345);
    int done = 0;
    for (; done < kills; ++done) {
        const pid_t child = ::fork();
        // The child saves until killed, and its numbers start at done, so the state it writes
        // first alternates from one round to the next.
        if (child == 0) {
            for (uint32_t i = 0;; ++i) save(static_cast<uint32_t>(done) + i);
        }
        // If fork fails, the kills done so far are returned, and the count check then fails.
        if (child < 0) return done;
        ::usleep(100 + rng() % 2000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The first failing check ends the loop, and the check has already recorded the reason in
        // problem.
        if (!check()) return done;
    }
    return done;
}

TEST(SaveData, KillingTheWriterNeverLeavesABrokenSave) {
    TempDir dir;
    const std::string path = dir / "slot.svd";
    const std::vector<uint8_t> states[2] = {BuildState(0), BuildState(1)};
    // The two savers hold different states, and the child alternates between them with i % 2.
    TKelSaveData saves[2] = {TKelSaveData(kKey), TKelSaveData(kKey)};
    for (int s = 0; s < 2; ++s) {
        saves[s].SetHeader("state", "", "", "", "");
        saves[s].SetData(states[s]);
    }
    // An initial save, so a complete file exists before the first kill.
    ASSERT_TRUE(saves[0].SaveToFile(path, true, false));
    std::string problem;
    bool seen[2] = {false, false};
    // Uncompressed, so that the child spends its time writing rather than compressing.
    const int kills =
        KillWhileSaving([&](uint32_t i) { saves[i % 2].SaveToFile(path, true, false); },
                        [&] {
                            TKelSaveData back(kKey);
                            if (!back.LoadFromFile(path, true, true, false)) {
                                problem = back.LastError();
                                return false;
                            }
                            // The parity of the first byte selects the state the file ought to
                            // hold.
                            const int s = back.Data()[0] & 1;
                            // The whole data must equal that state, not a mixture of the two.
                            if (back.Data() != states[s]) {
                                problem = "data is neither state";
                                return false;
                            }
                            seen[s] = true;
                            return true;
                        },
                        200);
    // 200 means every kill was followed by a complete save of one state or the other.
    EXPECT_EQ(kills, 200) << problem;
    // The kills landed while saves were being replaced, not only before the first one ended.
    EXPECT_TRUE(seen[0] && seen[1]);
    // The killed writers' temporary files are the only leftovers; they are no saves.
    for (const std::string& name : FilesIn(dir.Path())) {
        // Only the save itself or names containing ".tmp" may remain.
        EXPECT_TRUE(name == "slot.svd" || name.find(".tmp") != std::string::npos) << name;
    }
}

}  // namespace
}  // namespace suzuri
