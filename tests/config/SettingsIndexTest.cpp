/*
 * Checks three behaviours of the settings text index. The first line of a key wins, matched
 * without regard to case. Values are read as 32-bit integers, with a fallback for anything that
 * does not fit or parse. IndexedKey fills numbered key templates.
 */
#include <gtest/gtest.h>

#include "config/SettingsIndex.h"

namespace suzuri {
namespace {

TEST(SettingsIndexTest, FirstLineOfAKeyWinsWhateverItsCase) {
    // CRLF, a lone CR and a lone LF each end a line here. A line without "=" answers Get with an
    // empty string, just like a missing key.
    const TSettingsIndex kv("Title=one\r\nTITLE=two\rPath=a=b\nno equals sign\n=empty key\r\n");
    EXPECT_EQ(kv.Get("title"), "one");
    EXPECT_EQ(kv.Get("PATH"), "a=b");  // the value runs on past a second "="
    EXPECT_EQ(kv.Get("no equals sign"), "");
    EXPECT_EQ(kv.Get("Missing"), "");
}

TEST(SettingsIndexTest, IntegersMustFit32Bits) {
    struct Case {
        const char* value;
        // 2147483648 is one past the largest int32_t, so it falls back to 7. A "$" prefix reads
        // hexadecimal bits as a signed value, so "$FFFFFFFF" gives -1.
        int32_t result;  // the fallback is 7
    } cases[] = {
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 7},
        {"-2147483649", 7},
        {"$FFFFFFFF", -1},  // hexadecimal wraps like a register
        {"$7fffffff", 2147483647},
        {"$100000000", 7},
        {"", 7},
        {"12x", 7},
        {" 12", 7},
    };
    for (const auto& c : cases) {
        const TSettingsIndex kv(std::string("Value=") + c.value);
        EXPECT_EQ(kv.Int("Value", 7), c.result) << c.value;
    }
    // An empty index has no key, so the caller's fallback comes back unchanged.
    EXPECT_EQ(TSettingsIndex("").Int("Value", -3), -3);
}

TEST(SettingsIndexTest, NumberedKeys) {
    // Each %d is filled in order by the arguments that follow.
    EXPECT_EQ(IndexedKey("Font[%d].Name", 7), "Font[7].Name");
    EXPECT_EQ(IndexedKey("font[%d].list[%d]", 2, 31), "font[2].list[31]");
}

}  // namespace
}  // namespace suzuri
