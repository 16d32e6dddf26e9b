// docs/formats.md must be enough to write packs: this writer follows only that document (the test
// vectors, the literal-only byte-pair form, the layouts) and the pack tool must accept its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/Stream.h"
#include "graphics/KelGraphic.h"
#include "storage/DataCodec.h"

namespace suzuri {
namespace {

// Reads two hex digits every three characters, so bytes must be separated by exactly one
// character; a trailing space is optional.
std::vector<uint8_t> Hex(std::string_view s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 3)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(FormatDoc, TestVectorsHold) {
    std::vector<uint8_t> b(16);
    for (int i = 0; i < 16; ++i) b[i] = static_cast<uint8_t>(i);
    // The input block is the bytes 0 to 15.
    EXPECT_EQ(BlockChecksum(b), 0x00080008u);
    BlockScramble(b.data(), b.size(), false, 0x50454B59);
    EXPECT_EQ(b, Hex("54 6B AF E2 50 6F AB E6 05 EC EC 77 05 EC EC 77 "));
    std::string name = "system\\etc\\game.dat";
    NameScramble(name, 0x4E4D4B5D);
    // Scrambling keeps the length: the 19-character name gives 19 bytes.
    EXPECT_EQ(test::Bytes(name), Hex("7E 68 62 79 68 7C 4D 68 79 72 4D 6A 6C 7C 74 03 49 50 45 "));
    // The stream starts with the u32 0xFF435031 stored little-endian (31 50 43 FF), then 1, then
    // the decoded size 8 for "abababab".
    EXPECT_EQ(BytePairEncode(test::Bytes("abababab")),
              Hex("31 50 43 FF 01 00 00 00 08 00 00 00 FE 7F FD FF FF 00 61 62 02 00 FE FE "));
    // A literal block in the form LiteralStream writes: the marker FF 80 FE, the u16 count 3, then
    // "xyz" unchanged.
    EXPECT_EQ(BytePairDecode(Hex("31 50 43 FF 01 00 00 00 03 00 00 00 FF 80 FE 03 00 78 79 7A ")),
              test::Bytes("xyz"));
}

// Byte-pair stream without compression: literal-only blocks of at most 65 535 bytes.
std::vector<uint8_t> LiteralStream(const std::vector<uint8_t>& data) {
    // Writes the same header as the test vectors, then literal blocks; 65 535 is the largest count
    // a u16 can hold, so 100 000 bytes become blocks of 65 535 and 34 465, and empty data gives
    // the header alone.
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
    // The second name holds 表 in CP932 (0x95 0x5C), whose trail byte is a backslash; extraction
    // must still give image/表.bmp and not split the name there.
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
        // Only scrambled entries change, and scrambling keeps the size, so the stored size equals
        // the content size in both cases.
        if (e.scramble) BlockScramble(bytes.data(), bytes.size(), false, 0x50454B59);
        positions.push_back(pack.size());
        w.Write(bytes.data(), bytes.size());
        stored.push_back(bytes);
    }
    // The index starts right after the last entry body; the trailer records this position.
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
        // The checksum covers the stored bytes, that is, after scrambling.
        w.WriteU32(BlockChecksum(stored[i]));
    }
    // A 16-byte field: the version text padded with NULs, written with explicit escapes so the
    // padding is kept.
    w.Write("FilePackVer1.0\0\0", 16);
    w.WriteU32(static_cast<uint32_t>(std::size(entries)));
    w.WriteU64(indexPos);

    // The .hash: buckets of (key, value offset), values are u16 entry numbers.
    std::vector<std::vector<std::pair<std::string, uint64_t>>> buckets(512);
    // Each value is a u16 entry number stored little-endian (number, 0); this is enough while
    // there are fewer than 256 entries.
    std::vector<uint8_t> data;
    for (size_t i = 0; i < std::size(entries); ++i) {
        uint32_t sum = 0;
        for (size_t k = 0; k < entries[i].name.size(); ++k) {
            // Bucket key: each unscrambled name byte times its position from 1, kept to the low 8
            // bits; for example "ab" gives 97 × 1 + 98 × 2 = 293, so it goes to bucket 293.
            sum += static_cast<uint8_t>(entries[i].name[k]) * ((k + 1) & 0xFF);
        }
        // The value offset points into the data area: 0 for entry 0 and 2 for entry 1.
        buckets[sum % 512].push_back({entries[i].name, data.size()});
        data.push_back(static_cast<uint8_t>(i));
        data.push_back(0);
    }
    std::vector<uint8_t> block;
    ByteWriter bw(block);
    // All 512 buckets are written, the empty ones as a count of 0, so the reader can walk them in
    // order.
    for (const auto& bucket : buckets) {
        bw.WriteU16(static_cast<uint16_t>(bucket.size()));
        for (const auto& [key, offset] : bucket) {
            bw.WriteString16(key);
            bw.WriteU64(offset);
        }
    }
    bw.Write(data.data(), data.size());
    // The bucket table and the data area are wrapped in a literal byte-pair stream, which is then
    // scrambled with its own key, different from the pack key.
    std::vector<uint8_t> packed = LiteralStream(block);
    BlockScramble(packed.data(), packed.size(), false, 0x48534B31);
    std::vector<uint8_t> hash;
    ByteWriter hw(hash);
    // Header: the 16-byte padded version, the bucket count, the entry count, the data size, and
    // the size of the scrambled stream that follows.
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

// The rows (offset, width in bytes) of the table under a "## " heading of docs/formats.md.
std::vector<std::pair<size_t, size_t>> DocTableRows(const std::string& heading) {
    // Reads the document relative to this source file; only the named section counts, and reading
    // stops at the next "## " heading.
    const auto path = std::filesystem::path(__FILE__).parent_path() / "../../docs/formats.md";
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<std::pair<size_t, size_t>> rows;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            if (inSection) break;
            inSection = line == "## " + heading;
            continue;
        }
        // A table row counts only when its offset cell starts with a digit, which skips the header
        // and separator rows.
        if (!inSection || line.size() < 3 || line[0] != '|' || !std::isdigit(line[2])) continue;
        std::istringstream cells(line);
        std::string bar, offset, width;
        // The first read takes the empty text before the leading bar.
        std::getline(cells, bar, '|');
        std::getline(cells, offset, '|');
        std::getline(cells, width, '|');
        size_t bytes = 0;
        if (width.find("u32") != std::string::npos) {
            bytes = 4;
        } else if (width.find("u16") != std::string::npos) {
            bytes = 2;
        } else if (width.find("u8") != std::string::npos) {
            bytes = 1;
        } else {
            // std::stoul skips leading spaces and stops at " bytes", so "127 bytes" gives 127.
            bytes = std::stoul(width);  // "N bytes"
        }
        rows.emplace_back(std::stoul(offset), bytes);
    }
    return rows;
}

// The transition state block as the document lays it out: its rows tile the 284 bytes, a block
// written by the document loads into the matching fields, and saving writes it back unchanged.
TEST(FormatDoc, TransitionStateBlockFollowsTheDocument) {
    // Ends follow from the rows: 6 + 127 = 133, and 160 + 124 is the block's full size.
    const std::vector<std::pair<size_t, size_t>> expected = {
        {0, 4},   {4, 1},   {5, 1},   {6, 127}, {133, 1}, {134, 2}, {136, 4}, {140, 4},
        {144, 4}, {148, 4}, {152, 1}, {153, 1}, {154, 1}, {155, 1}, {156, 4}, {160, 124}};
    const auto rows = DocTableRows("Transition state block");
    ASSERT_EQ(rows, expected);
    size_t end = 0;
    for (const auto& [offset, width] : rows) {
        EXPECT_EQ(offset, end);
        end = offset + width;
    }
    EXPECT_EQ(end, kGraphicStateSize);

    std::vector<uint8_t> block(kGraphicStateSize, 0);
    // Stores v little-endian at the given byte offset.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 0xFF345678u);
    block[4] = 1;
    const std::string rule = "rule.png";
    // The rule name is a length byte followed by the characters in the 127-byte field.
    block[5] = static_cast<uint8_t>(rule.size());
    std::copy(rule.begin(), rule.end(), block.begin() + 6);
    block[133] = 8;  // colour fade: no rule picture to load
    put32(136, 100);
    put32(140, 400);
    put32(144, 0x80FF0000u);
    put32(148, 0x11223344u);
    block[152] = 2;
    block[153] = 3;
    block[154] = 7;
    put32(156, 1234);
    // Fills the tail with a nonzero pattern (i × 7, cut to a byte) so the round trip shows it is
    // carried through unchanged.
    for (size_t i = 160; i < kGraphicStateSize; ++i) block[i] = static_cast<uint8_t>(i * 7);

    TKelGraphic graphic;
    graphic.SetScreenSize(8, 8);
    TMemoryStream in(block);
    graphic.LoadState(in);
    EXPECT_EQ(graphic.Background(), 0xFF345678u);
    EXPECT_TRUE(graphic.FadeRequest());
    EXPECT_EQ(graphic.RuleName(), rule);
    EXPECT_EQ(graphic.State(), kTransColour);
    EXPECT_EQ(graphic.Elapsed(), 100);
    EXPECT_EQ(graphic.Duration(), 400);
    EXPECT_EQ(graphic.PlayChannel(), 3);
    EXPECT_EQ(graphic.LevelChannel(), 7);
    EXPECT_EQ(graphic.Priority(), 1234);
    TMemoryStream out;
    graphic.SaveState(out);
    // The saved block must equal the input byte for byte, including the fields not checked above,
    // such as those at 134, 152 and 155.
    EXPECT_EQ(out.Bytes(), block);
}

}  // namespace
}  // namespace suzuri
