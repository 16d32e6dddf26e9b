/*
 * Tests TBitmapArchive on archives that MakeArchive lays out in memory. Each has a 256-byte header
 * with a compression flag, the VRK0 id and an entry count, then one 268-byte directory entry per
 * item, then the item bytes. Entries are loaded by identifier, and each inconsistency in the
 * header, directory or sizes must throw EVRKError.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TestUtil.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "storage/BitmapArchive.h"

namespace suzuri {
namespace {

std::vector<uint8_t> MakeArchive(
    bool compressed, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items,
    const std::vector<uint32_t>& decodedSizes) {
    std::vector<uint8_t> out(256, 0);
    out[0] = compressed ? 1 : 0;
    std::memcpy(&out[4], "VRK0", 4);
    StoreLE32(&out[8], static_cast<uint32_t>(items.size()));
    size_t dataPos = 256 + items.size() * 268;
    out.resize(dataPos);
    for (size_t i = 0; i < items.size(); ++i) {
        // Each entry holds the data offset, stored size and decoded size as little-endian u32s,
        // then the name from byte 12, which the zero fill terminates. decodedSizes needs one value
        // per item.
        uint8_t* d = &out[256 + i * 268];
        // The offset is the buffer's current end, where this item's bytes are appended next.
        StoreLE32(d, static_cast<uint32_t>(out.size()));
        StoreLE32(d + 4, static_cast<uint32_t>(items[i].second.size()));
        StoreLE32(d + 8, decodedSizes[i]);
        std::memcpy(d + 12, items[i].first.data(), items[i].first.size());
        out.insert(out.end(), items[i].second.begin(), items[i].second.end());
        d = &out[256 + i * 268];
    }
    return out;
}

TEST(BitmapArchive, LoadsEntriesByIdentifier) {
    TBitmapArchive plain(MakeArchive(
        false, {{"Cursor", test::Bytes("pixels")}, {"cursor", test::Bytes("second")}}, {6, 6}));
    EXPECT_EQ(plain.Load("CURSOR"), test::Bytes("pixels"));  // first match, any case

    // Compressed: bare blocks with u32 sizes. Code 0 = ('a','b'), the rest literal.
    std::vector<uint8_t> block = {0x00, 'a', 'b', 255, 0x81, 253, 3, 0, 0, 0, 0x00, 'c', 0x00};
    TBitmapArchive packed(MakeArchive(true, {{"img", block}}, {5}));
    // Code 0 expands to 'ab' and 'c' is a literal, so 00 'c' 00 decodes to 'abcab', the five bytes
    // declared. The same block declared as 9 bytes fails.
    EXPECT_EQ(packed.Load("IMG"), test::Bytes("abcab"));
    TBitmapArchive wrongSize(MakeArchive(true, {{"img", block}}, {9}));
    EXPECT_THROW(wrongSize.Load("img"), EVRKError);
}

TEST(BitmapArchive, ReportsWhatIsWrong) {
    auto bytes = MakeArchive(false, {{"a", test::Bytes("x")}}, {1});
    TBitmapArchive archive(bytes);
    try {
        archive.Load("missing");
        FAIL();
    } catch (const EVRKError& e) {
        EXPECT_EQ(std::string(e.what()),
                  SysText("アーカイブ内には指定されたID 'missing' を持つデータが見つかりません"));
    }
    auto magic = bytes;
    magic[4] = 'X';
    EXPECT_THROW(TBitmapArchive{magic}, EVRKError);
    auto count = bytes;
    StoreLE32(&count[8], 1000);
    // A thousand directory entries cannot fit in this file.
    EXPECT_THROW(TBitmapArchive{count}, EVRKError);
    auto outside = bytes;
    // The only entry's offset points far past the end.
    StoreLE32(&outside[256], 0xFFFFFFF0);
    EXPECT_THROW(TBitmapArchive(outside).Load("a"), EVRKError);
    auto longer = bytes;
    // Byte 8 of the entry is the decoded size. Declaring 50 against one stored byte in an
    // uncompressed archive makes Load throw.
    StoreLE32(&longer[256 + 8], 50);
    EXPECT_THROW(TBitmapArchive(longer).Load("a"), EVRKError);
    // Ten bytes are shorter than the 256-byte header.
    EXPECT_THROW(TBitmapArchive(std::vector<uint8_t>(10)), EVRKError);
}

}  // namespace
}  // namespace suzuri
