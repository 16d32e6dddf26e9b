/*
 * Tests the label log, a map from lower-cased labels to 32-bit values that is saved as a hash
 * table stream, and the system data file that packs a shared table, a file log and a read log into
 * one checksummed block. SampleParts builds a set of parts whose contents depend on a seed. The
 * tests check round trips and the byte layout, then feed damaged streams and files that must raise
 * EError. The last test kills a process writing the main file and its copy at random moments, and
 * checks that one of the two still parses.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/HostPath.h"
#include "base/Stream.h"
#include "storage/DataCodec.h"
#include "storage/LabelLog.h"
#include "storage/SystemDataFile.h"

namespace suzuri {
namespace {

constexpr uint32_t kKey = 0x00A1B2C3;

// The seed changes both the shared table text and one file-log value, so two seeds give different
// files; 300 read labels with values i*7 give the read log some size.
TSystemDataParts SampleParts(uint32_t seed) {
    TLabelLog files, reads;
    files.Set("image\\bg01.png", 3);
    files.Set("Voice\\V0001.ogg", static_cast<int32_t>(seed));
    for (int i = 0; i < 300; ++i) reads.Set("scene.s*label" + std::to_string(i), i * 7);
    TSystemDataParts parts;
    parts.sharedTable = test::TextBytes(20000, seed);
    parts.fileLog = files.Save();
    parts.readLog = reads.Save();
    return parts;
}

TEST(LabelLog, KeepsLowerCasedKeysAndRoundTrips) {
    TLabelLog log;
    EXPECT_EQ(log.Get("missing"), -1);
    EXPECT_TRUE(log.Set("Scene.S*Start", 12));
    EXPECT_TRUE(log.Set("scene.s*start", 40));  // the same key: overwritten
    EXPECT_TRUE(log.Set("\x82\x60.s", -5));     // two-byte characters are not folded
    EXPECT_EQ(log.Count(), 2u);
    EXPECT_EQ(log.Get("SCENE.S*START"), 40);

    TLabelLog back;
    back.Set("stale", 1);
    // Load replaces the whole log rather than merging into it, so the "stale" entry set before it
    // is gone afterwards.
    back.Load(log.Save());
    EXPECT_EQ(back.Count(), 2u);
    EXPECT_EQ(back.Get("scene.s*start"), 40);
    EXPECT_EQ(back.Get("\x82\x60.s"), -5);
    EXPECT_EQ(back.Get("\x82\x81.s"), -1);
    EXPECT_EQ(back.Get("stale"), -1);
    // An empty stream is taken as an empty log, not as damage.
    back.Load({});
    EXPECT_EQ(back.Count(), 0u);
}

// Each bad stream must throw before anything is changed: the log keeps its single "kept" entry
// with value 7.
TEST(LabelLog, DamagedStreamsRaiseAndLeaveTheLogAsItWas) {
    TLabelLog source;
    for (int i = 0; i < 50; ++i) source.Set("key" + std::to_string(i), i);
    const std::vector<uint8_t> good = source.Save();

    // A table of another bucket count and one whose values are not 4 bytes.
    THashTable wide(THashTable::kLabelLogBuckets);
    // The value is 8 bytes wide, where a label log expects 4-byte values.
    const uint64_t eight = 8;
    wide.Put("a", &eight, 8);
    std::vector<uint8_t> wideStream;
    wide.SaveToStream(wideStream);
    // The bucket count differs from the label log's, so this well-formed table must still be
    // refused.
    THashTable pack(THashTable::kPackBuckets);
    pack.Put("a", "\1\0\0\0", 4);
    std::vector<uint8_t> packStream;
    pack.SaveToStream(packStream);

    std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.begin() + 40),
        std::vector<uint8_t>(good.begin(), good.end() - 1),
        test::Bytes("HashVer1.3"),
        wideStream,
        packStream,
    };
    // One trailing zero byte after a complete stream also counts as damage.
    auto extra = good;
    extra.push_back(0);
    bad.push_back(extra);
    auto flipped = good;
    // Byte 40 is inverted inside an otherwise complete stream.
    flipped[40] ^= 0xFF;
    bad.push_back(flipped);
    for (size_t i = 0; i < bad.size(); ++i) {
        TLabelLog log;
        log.Set("kept", 7);
        EXPECT_THROW(log.Load(bad[i]), EError) << i;
        EXPECT_EQ(log.Count(), 1u) << i;
        EXPECT_EQ(log.Get("kept"), 7) << i;
    }
}

TEST(SystemData, RoundTripsItsThreeParts) {
    const TSystemDataParts parts = SampleParts(1);
    const std::vector<uint8_t> file = BuildSystemDataFile(parts, kKey);
    const TSystemDataParts back = ParseSystemDataFile(file, kKey);
    EXPECT_EQ(back.sharedTable, parts.sharedTable);
    EXPECT_EQ(back.fileLog, parts.fileLog);
    EXPECT_EQ(back.readLog, parts.readLog);
    TLabelLog reads;
    reads.Load(back.readLog);
    EXPECT_EQ(reads.Get("scene.s*label299"), 299 * 7);

    // Layout: a checksummed block; the first part is the table compressed, then scrambled.
    const std::span<const uint8_t> payload = UnwrapChecksummed(file);
    // The payload starts with a little-endian length n, then n bytes of table, then the file log's
    // own length and bytes.
    const uint32_t n = LoadLE32(payload.data());
    std::vector<uint8_t> table(payload.begin() + 4, payload.begin() + 4 + n);
    // Passing true with the right key undoes the scramble; the damaged-file test below pairs true
    // and false in the same way.
    BlockScramble(table.data(), table.size(), true, kKey);
    EXPECT_EQ(BytePairDecode(table), parts.sharedTable);
    EXPECT_EQ(LoadLE32(payload.data() + 4 + n), parts.fileLog.size());

    // Empty parts are allowed: a new game has nothing logged yet.
    const TSystemDataParts empty;
    // A file built from three empty parts must parse back to three empty parts.
    const TSystemDataParts none = ParseSystemDataFile(BuildSystemDataFile(empty, kKey), kKey);
    EXPECT_TRUE(none.sharedTable.empty() && none.fileLog.empty() && none.readLog.empty());
}

TEST(SystemData, DamagedFilesRaise) {
    const TSystemDataParts parts = SampleParts(2);
    const std::vector<uint8_t> good = BuildSystemDataFile(parts, kKey);
    const std::span<const uint8_t> payload = UnwrapChecksummed(good);
    // rewrap edits the payload and then computes a new checksum, so the damage gets past the
    // checksum check and reaches the part parser.
    auto rewrap = [&](auto edit) {
        std::vector<uint8_t> p(payload.begin(), payload.end());
        edit(p);
        return WrapChecksummed(p);
    };
    const uint32_t n = LoadLE32(payload.data());
    const struct {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 10)},
        {"flipped",
         [&] {
             auto f = good;
             // Changing one bit at offset 100 with the checksum left as it was must break the
             // checksum check.
             f[100] ^= 1;
             return f;
         }()},
        {"first length past the end",
         rewrap([](std::vector<uint8_t>& p) { StoreLE32(p.data(), 0xFFFFFF00); })},
        {"second part missing", rewrap([&](std::vector<uint8_t>& p) { p.resize(4 + n); })},
        {"bytes after the parts", rewrap([](std::vector<uint8_t>& p) { p.push_back(0); })},
        {"table scrambled with another key", rewrap([&](std::vector<uint8_t>& p) {
             // The table is unscrambled with the right key and scrambled again with kKey + 1, so
             // parsing with kKey gives bytes the decoder must reject.
             BlockScramble(p.data() + 4, n, true, kKey);
             BlockScramble(p.data() + 4, n, false, kKey + 1);
         })},
        {"read-text log of another bucket count", rewrap([&](std::vector<uint8_t>& p) {
             // at = 4-byte table length + n + 4-byte file-log length + file-log bytes + 4-byte
             // read-log length, the start of the read log; byte 16 of that stream then gets the
             // bucket count 512.
             const size_t at = 4 + n + 4 + parts.fileLog.size() + 4;
             StoreLE32(p.data() + at + 16, 512);
         })},
    };
    for (const auto& c : cases) {
        try {
            ParseSystemDataFile(c.file, kKey);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const EError& e) {
            // Every kind of damage must give an error naming the system data file.
            EXPECT_NE(std::string(e.what()).find("system data file"), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

// The engine writes SystemData.dat and then its copy; a crash at any moment leaves at least one
// of the two readable.
TEST(SystemData, KillingTheWriterLeavesACopyThatLoads) {
    test::TempDir dir;
    const std::string main = dir / "SystemData.dat", backup = dir / "SystemData.dat.bak";
    std::vector<uint8_t> files[2];
    for (int s = 0; s < 2; ++s) {
        TSystemDataParts parts = SampleParts(static_cast<uint32_t>(s));
        // A 64 KiB table makes each write longer, so a kill is more likely to land in the middle
        // of one.
        parts.sharedTable = test::TextBytes(64 * 1024, static_cast<uint32_t>(s));
        files[s] = BuildSystemDataFile(parts, kKey);
    }
    // Both files hold a valid build before the first child starts writing.
    ASSERT_TRUE(WriteHostFileAtomic(main, files[0].data(), files[0].size()));
    ASSERT_TRUE(WriteHostFileAtomic(backup, files[0].data(), files[0].size()));
    auto loads = [&](const std::string& path) {
        auto bytes = ReadHostFile(path);
        if (!bytes) return false;
        try {
            ParseSystemDataFile(*bytes, kKey);
            return true;
        } catch (const EError&) {
            return false;
        }
    };
    // A fixed seed keeps the kill timings the same on each run.
    std::mt19937 rng(777);
    int kills = 0;
    for (; kills < 200; ++kills) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child writes the two builds in turn forever, the main file first and then its
            // copy; starting from kills changes which build comes first in each round.
            for (uint32_t i = static_cast<uint32_t>(kills);; ++i) {
                const auto& f = files[i % 2];
                WriteHostFileAtomic(main, f.data(), f.size());
                WriteHostFileAtomic(backup, f.data(), f.size());
            }
        }
        ::usleep(100 + rng() % 2000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The loop stops early only if neither file parses, and the expectation below then fails.
        if (!loads(main) && !loads(backup)) break;
    }
    EXPECT_EQ(kills, 200);
}

}  // namespace
}  // namespace suzuri
