// docs/formats.md must be enough to write packs: this writer follows only that document (the test
// vectors, the literal-only byte-pair form, the layouts) and the pack tool must accept its output.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestUtil.h"
#include "base/Stream.h"
#include "storage/DataCodec.h"

namespace suzuri {
namespace {

std::vector<uint8_t> Hex(std::string_view s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 3) out.push_back(static_cast<uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(FormatDoc, TestVectorsHold) {
    std::vector<uint8_t> b(16);
    for (int i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(BlockChecksum(b), 0x00080008u);
    BlockScramble(b.data(), b.size(), false, 0x50454B59);
    EXPECT_EQ(b, Hex("54 6B AF E2 50 6F AB E6 05 EC EC 77 05 EC EC 77 "));
    std::string name = "system\\etc\\game.dat";
    NameScramble(name, 0x4E4D4B5D);
    EXPECT_EQ(test::Bytes(name), Hex("7E 68 62 79 68 7C 4D 68 79 72 4D 6A 6C 7C 74 03 49 50 45 "));
    EXPECT_EQ(BytePairEncode(test::Bytes("abababab")),
              Hex("31 50 43 FF 01 00 00 00 08 00 00 00 FE 7F FD FF FF 00 61 62 02 00 FE FE "));
    EXPECT_EQ(BytePairDecode(Hex("31 50 43 FF 01 00 00 00 03 00 00 00 FF 80 FE 03 00 78 79 7A ")),
              test::Bytes("xyz"));
}

// Byte-pair stream without compression: literal-only blocks of at most 65 535 bytes.
std::vector<uint8_t> LiteralStream(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.WriteU32(0xFF435031);
    w.WriteU32(1);
    w.WriteU32(static_cast<uint32_t>(data.size()));
    for (size_t pos = 0; pos < data.size(); pos += 65535) {
        size_t n = std::min<size_t>(65535, data.size() - pos);
        w.Write("\xFF\x80\xFE", 3);
        w.WriteU16(static_cast<uint16_t>(n));
        w.Write(data.data() + pos, n);
    }
    return out;
}

TEST(FormatDoc, AHandWrittenPackIsAccepted) {
    test::TempDir dir;
    struct Entry {
        std::string name;
        std::string content;
        bool scramble;
    } entries[] = {{"startup.s", "@@top\r\n", false},
                   {"image\\\x95\x5C.bmp", std::string(100000, 'Q'), true}};

    std::vector<uint8_t> pack;
    ByteWriter w(pack);
    std::vector<uint64_t> positions;
    std::vector<std::vector<uint8_t>> stored;
    for (const auto& e : entries) {
        std::vector<uint8_t> bytes = test::Bytes(e.content);
        if (e.scramble) BlockScramble(bytes.data(), bytes.size(), false, 0x50454B59);
        positions.push_back(pack.size());
        w.Write(bytes.data(), bytes.size());
        stored.push_back(bytes);
    }
    const uint64_t indexPos = pack.size();
    for (size_t i = 0; i < std::size(entries); ++i) {
        std::string name = entries[i].name;
        NameScramble(name, 0x4E4D4B5D);
        w.WriteString16(name);
        w.WriteU64(positions[i]);
        w.WriteU32(static_cast<uint32_t>(stored[i].size()));
        w.WriteU32(static_cast<uint32_t>(entries[i].content.size()));
        w.WriteU32(0);
        w.WriteU32(entries[i].scramble ? 1 : 0);
        w.WriteU32(BlockChecksum(stored[i]));
    }
    w.Write("FilePackVer1.0\0\0", 16);
    w.WriteU32(static_cast<uint32_t>(std::size(entries)));
    w.WriteU64(indexPos);

    // The .hash: buckets of (key, value offset), values are u16 entry numbers.
    std::vector<std::vector<std::pair<std::string, uint64_t>>> buckets(512);
    std::vector<uint8_t> data;
    for (size_t i = 0; i < std::size(entries); ++i) {
        uint32_t sum = 0;
        for (size_t k = 0; k < entries[i].name.size(); ++k) {
            sum += static_cast<uint8_t>(entries[i].name[k]) * ((k + 1) & 0xFF);
        }
        buckets[sum % 512].push_back({entries[i].name, data.size()});
        data.push_back(static_cast<uint8_t>(i));
        data.push_back(0);
    }
    std::vector<uint8_t> block;
    ByteWriter bw(block);
    for (const auto& bucket : buckets) {
        bw.WriteU16(static_cast<uint16_t>(bucket.size()));
        for (const auto& [key, offset] : bucket) {
            bw.WriteString16(key);
            bw.WriteU64(offset);
        }
    }
    bw.Write(data.data(), data.size());
    std::vector<uint8_t> packed = LiteralStream(block);
    BlockScramble(packed.data(), packed.size(), false, 0x48534B31);
    std::vector<uint8_t> hash;
    ByteWriter hw(hash);
    hw.Write("HashVer1.2\0\0\0\0\0\0", 16);
    hw.WriteU32(512);
    hw.WriteU32(static_cast<uint32_t>(std::size(entries)));
    hw.WriteU32(static_cast<uint32_t>(data.size()));
    hw.WriteU32(static_cast<uint32_t>(packed.size()));
    hw.Write(packed.data(), packed.size());

    test::WriteFile(dir / "data0.pack", pack);
    test::WriteFile(dir / "data0.hash", hash);
    const std::string tool = SUZURI_PACK_TOOL;
    auto r = test::RunCommand(tool + " verify " + (dir / "data0.pack"));
    EXPECT_EQ(r.status, 0) << r.output;
    r = test::RunCommand(tool + " extract " + (dir / "data0.pack") + " " + (dir / "out"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(test::ReadFile(dir / "out/image/表.bmp").size(), 100000u);
    EXPECT_EQ(test::ReadFile(dir / "out/startup.s"), test::Bytes("@@top\r\n"));
}

}  // namespace
}  // namespace suzuri
