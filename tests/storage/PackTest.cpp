/*
 * Writes packs with TPackWriter and reads them back through TFilePack and THashFilePack. The
 * checks cover every compress and scramble combination, name normalisation, index bounds, the
 * per-entry checksum and damaged files. Each writer lives in an inner scope, so Finish and closing
 * happen before the pack is opened for reading. MakeRawPack builds a pack field by field, so the
 * damage cases can overwrite single fields at known offsets.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "storage/DataCodec.h"
#include "storage/FilePackLib.h"
#include "storage/PackWriter.h"

namespace suzuri {
namespace {

using test::TempDir;

// Its second byte equals the ASCII backslash, so the name checks that a two-byte character
// survives lower-casing and separator handling.
const std::string kHyou = "\x95\x5C";  // 表: trail byte 0x5C

std::string Text(const TMemoryStream& s) {
    return std::string(s.Text());
}

TEST(Pack, WritesAndReadsEveryStorageForm) {
    TempDir dir;
    const auto text = test::TextBytes(50000, 3);
    const auto noise = test::RandomBytes(3000, 4);
    struct Form {
        bool compress, scramble;
    } forms[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const Form& f : forms) {
        // Each form reuses this path, overwriting the previous form's pack.
        const std::string path = dir / "data0.pack";
        {
            TPackWriter w(path);
            TPackWriter::Options o{f.compress, f.scramble};
            // Fifty thousand text-like bytes, which do shrink, so the compressed flag follows the
            // option.
            w.Add("StartUp.s", text, o);
            w.Add("Image/BG\\" + kHyou + ".BMP", noise, o);
            w.Add("empty.txt", std::vector<uint8_t>{}, o);
            w.Add("seven.bin", test::Bytes("1234567"), o);
            w.Finish();
        }
        TFilePack pack(path, false);
        ASSERT_EQ(pack.Count(), 4u);
        // Names()[1] shows the normalisation: '/' becomes '\\', ASCII letters are lowered and the
        // two-byte character is left as written.
        EXPECT_EQ(pack.Names()[1], "image\\bg\\" + kHyou + ".bmp");
        EXPECT_EQ(pack.Entries()[0].compressed != 0, f.compress);
        EXPECT_EQ(pack.Entries()[1].compressed, 0u);  // random bytes do not shrink: stored plain
        EXPECT_EQ(pack.Entries()[0].scrambled != 0, f.scramble);
        EXPECT_EQ(pack.Entries()[0].decodedSize, text.size());
        // IndexOf accepts any ASCII case of the stored name.
        EXPECT_EQ(pack.LoadEntry(pack.IndexOf("STARTUP.S"))->Bytes(), text);
        EXPECT_EQ(pack.LoadEntry(pack.IndexOf("image\\BG\\" + kHyou + ".bmp"))->Bytes(), noise);
        EXPECT_EQ(pack.LoadEntry(2)->Size(), 0u);
        EXPECT_EQ(Text(*pack.LoadEntry(3)), "1234567");
        // Valid indices are 0 to 3; indices outside that range give null rather than raising.
        EXPECT_EQ(pack.LoadEntry(4), nullptr);
        EXPECT_EQ(pack.LoadEntry(-1), nullptr);
        EXPECT_EQ(pack.IndexOf("missing"), -1);
        // The stored checksum covers the bytes as they lie in the file.
        EXPECT_EQ(BlockChecksum(pack.ReadStored(0)), pack.Entries()[0].checksum);
    }
}

TEST(Pack, HashedAndUnhashedLookupsAgree) {
    TempDir dir;
    {
        TPackWriter w(dir / "data1.pack");
        w.Add("a.txt", test::Bytes("A"));
        w.Add("Dir\\B.txt", test::Bytes("B"));
        w.Finish();
    }
    // The writer leaves data1.hash beside the pack, and THashFilePack picks it up as Table(). Once
    // that file is removed, the second instance opens with no table, and the loop shows both kinds
    // answer alike.
    THashFilePack hashed(dir / "data1.pack", true);
    ASSERT_NE(hashed.Table(), nullptr);
    std::filesystem::remove(dir / "data1.hash");
    THashFilePack plain(dir / "data1.pack", true);
    ASSERT_EQ(plain.Table(), nullptr);
    for (THashFilePack* p : {&hashed, &plain}) {
        EXPECT_TRUE(p->Has("DIR\\b.TXT"));
        EXPECT_FALSE(p->Has("dir/b.txt"));  // lookup takes normalised names
        EXPECT_EQ(Text(*p->Load("dir\\b.txt")), "B");
        EXPECT_EQ(p->Load("none"), nullptr);
    }
    // Add refuses an empty name, and also a name that equals an earlier one after case folding.
    EXPECT_THROW(TPackWriter(dir / "x.pack").Add("", test::Bytes("x")), EError);
    TPackWriter dup(dir / "y.pack");
    dup.Add("Same.txt", test::Bytes("1"));
    EXPECT_THROW(dup.Add("same.TXT", test::Bytes("2")), EError);
}

TEST(Pack, ChecksumCheckingNotifiesAndRefusesADamagedEntry) {
    TempDir dir;
    const std::string path = dir / "data0.pack";
    {
        TPackWriter w(path);
        w.Add("voice.ogg", test::RandomBytes(64, 1), {false, false});
        w.Finish();
    }
    auto bytes = test::ReadFile(path);
    // Flips one bit of byte 3, which the entry's checksum covers, as the load failing with
    // checking on shows.
    bytes[3] ^= 0x10;
    test::WriteFile(path, bytes);
    TFilePack pack(path, true);
    std::string notified;
    // The handler receives the name of the entry whose checksum failed.
    pack.SetChecksumFailure([&](const std::string& name) { notified = name; });
    EXPECT_NE(pack.LoadEntry(0), nullptr);  // checking is off by default
    pack.SetChecksumCheck(true);
    EXPECT_EQ(pack.LoadEntry(0), nullptr);
    EXPECT_EQ(notified, "voice.ogg");
}

// A pack written by hand, byte for byte from the documented layout, with a damaged variant.
struct RawPack {
    std::vector<uint8_t> bytes;
    // The offset where the fixed-size trailer begins, at the end of the bytes.
    size_t trailer() const { return bytes.size() - kPackTrailerSize; }
};

// Layout as written: content; then the index entry, which holds the name scrambled with
// kPackNameKey behind a 16-bit length, a u64 content offset of 0, stored and decoded sizes,
// compressed and scrambled flags (both 0) and the checksum; then the trailer: magic, u32 entry
// count and u64 index offset. For "a.txt" and "hello" the name length sits at 5, the stored size
// at 20 and the compressed flag at 28.
RawPack MakeRawPack(const std::string& name, std::string_view content) {
    RawPack p;
    ByteWriter w(p.bytes);
    w.Write(content.data(), content.size());
    const uint64_t index = p.bytes.size();
    std::string scrambled = name;
    NameScramble(scrambled, kPackNameKey);
    w.WriteString16(scrambled);
    w.WriteU64(0);
    w.WriteU32(static_cast<uint32_t>(content.size()));
    w.WriteU32(static_cast<uint32_t>(content.size()));
    w.WriteU32(0);
    w.WriteU32(0);
    w.WriteU32(BlockChecksum(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    const char magic[16] = "FILEPACKVER1.0";  // compared without regard to case
    w.Write(magic, 16);
    w.WriteU32(1);
    w.WriteU64(index);
    return p;
}

TEST(Pack, DamagedPacksAreRefusedWithoutReadingOutOfBounds) {
    TempDir dir;
    const std::string path = dir / "data0.pack";
    RawPack good = MakeRawPack("a.txt", "hello");
    test::WriteFile(path, good.bytes);
    {
        TFilePack pack(path, false);
        ASSERT_EQ(pack.Count(), 1u);
        EXPECT_EQ(Text(*pack.LoadEntry(0)), "hello");
    }
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, size_t)> damage;
        bool opens;  // opens (possibly empty) rather than raising
    } cases[] = {
        {"no trailer magic: empty pack", [](auto& b, size_t t) { b[t] = 'X'; }, true},
        {"shorter than a trailer", [](auto& b, size_t) { b.resize(10); }, true},
        {"huge entry count", [](auto& b, size_t t) { StoreLE32(&b[t + 16], 0x10000000); }, false},
        {"index past the end", [](auto& b, size_t t) { StoreLE64(&b[t + 20], 1ull << 40); }, false},
        {"name runs into the trailer", [](auto& b, size_t) { StoreLE16(&b[5], 0xFFFF); }, false},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh copy of the good bytes.
        auto bytes = good.bytes;
        c.damage(bytes, good.trailer());
        test::WriteFile(path, bytes);
        if (c.opens) {
            TFilePack pack(path, false);
            EXPECT_EQ(pack.Count(), 0u) << c.what;
        } else {
            EXPECT_THROW(TFilePack(path, false), EError) << c.what;
        }
    }
    // An entry whose bytes lie outside the file fails to load with the archive's message.
    auto outside = good.bytes;
    // Offset 20 = 5 content bytes + 2 length bytes + 5 name bytes + 8 offset bytes.
    StoreLE32(&outside[5 + 2 + 5 + 8], 1000);  // stored size
    test::WriteFile(path, outside);
    // Opening succeeds, because the bad extent only shows when the entry is read.
    THashFilePack archive(path, false);
    try {
        archive.Load("a.txt");
        FAIL();
    } catch (const EError& e) {
        EXPECT_EQ(std::string(e.what()),
                  SysText("パッケージからの読み込みに失敗しました:") + "a.txt");
    }
    // A broken compressed stream is reported the same way.
    auto broken = good.bytes;
    // Four bytes past the two size fields: the flag claims compression for the plain "hello".
    StoreLE32(&broken[5 + 2 + 5 + 16], 1);  // compressed flag on plain text
    test::WriteFile(path, broken);
    THashFilePack archive2(path, false);
    EXPECT_THROW(archive2.Load("a.txt"), EError);
    // A missing file raises, unlike a short file, which opens empty.
    EXPECT_THROW(TFilePack(dir / "missing.pack", false), EError);
}

}  // namespace
}  // namespace suzuri
