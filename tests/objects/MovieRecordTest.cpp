// The movie player's record in the game state: the idle record of a game without a movie (the
// record every earlier save holds) reads back, a damaged one is refused, and a record whose movie
// file has gone still loads, naming the file in the error log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "movie/MoviePlayer.h"
#include "objects/MovieObject.h"

namespace suzuri {
namespace {

// A record: text16 file, i32 position, i32 volume, u8 state.
std::vector<uint8_t> Record(const std::string& file, int32_t position, int32_t volume,
                            uint8_t state) {
    TMemoryStream stream;
    stream.WriteU16(static_cast<uint16_t>(file.size()));
    stream.Write(file.data(), file.size());
    stream.WriteU32(static_cast<uint32_t>(position));
    stream.WriteU32(static_cast<uint32_t>(volume));
    stream.WriteU8(state);
    return stream.Bytes();
}

TEST(MovieRecordTest, TheIdleRecordIsThirteenBytesAndReadsBack) {
    TMoviePlayer player(64, 48, nullptr);
    TMovieStatePart part(player);
    TMemoryStream saved;
    part.Save(saved);
    EXPECT_EQ(saved.Bytes(), Record("", 0, 255, 0));
    // A record with the skip flag and another volume, as a later save writes it.
    TMemoryStream stream(Record("", 0, 40, 0x10));
    part.Load(stream);
    EXPECT_EQ(player.Volume(), 40);
    EXPECT_TRUE(player.Skippable());
    EXPECT_FALSE(player.Loaded());
}

TEST(MovieRecordTest, ADamagedRecordIsRefused) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"play state 3", Record("", 0, 255, 3)},
        {"an unknown bit", Record("", 0, 255, 0x81)},
        {"volume 256", Record("", 0, 255 + 1, 0)},
        {"negative volume", Record("", 0, -1, 0)},
        {"negative position", Record("a.webm", -5, 255, 1)},
        {"cut short", test::Damaged(Record("a.webm", 10, 255, 1), {"cut", test::kCutBytes, 9})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMoviePlayer player(64, 48, nullptr);
        TMovieStatePart part(player);
        TMemoryStream stream(c.bytes);
        EXPECT_THROW(part.Load(stream), EError);
    }
}

TEST(MovieRecordTest, AMovieThatHasGoneLeavesTheLogLineAndNoMovie) {
    ClearErrorLog();
    TMoviePlayer player(64, 48, nullptr);
    TMovieStatePart part(player);
    TMemoryStream stream(Record("gone.webm", 1200, 255, 1));
    EXPECT_NO_THROW(part.Load(stream));
    EXPECT_FALSE(player.Loaded());
    EXPECT_EQ(player.State(), TMovieState::Stopped);
    ASSERT_EQ(ErrorLogLines().size(), 1u);
    EXPECT_NE(ErrorLogLines()[0].find(Utf8ToCp932("ムービーファイルのロードに失敗：gone.webm")),
              std::string::npos);
    ClearErrorLog();
}

}  // namespace
}  // namespace suzuri
