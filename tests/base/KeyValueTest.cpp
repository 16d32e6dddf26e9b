/*
 * Tests the key/value settings text and the list splitter. TKeyValueText is built from raw text,
 * answers Get and Has, is edited with Set and Remove, and turns back into text with ToText.
 * ParseSettingInt reads one value as a 64-bit integer. SplitList and SplitLayoutValue split one
 * value into items.
 */
#include <gtest/gtest.h>

#include "base/KeyValue.h"

namespace suzuri {
namespace {

TEST(KeyValueText, ReadsKeysExactlyAndCaseInsensitively) {
    // The text ends its lines with CR LF, a lone CR and a lone LF, and all three must end a line
    // to give the six lines counted below. The count includes the line with no equals sign.
    TKeyValueText kv(
        "FullScreen = 1\r\nWidth=800\rwidth=1024\nNoEquals line\r\nTitle=A=B \r\n=empty");
    EXPECT_EQ(kv.Get("FullScreen"), "");  // blanks around "=" belong to the key and the value
    EXPECT_EQ(kv.Get("FullScreen "), " 1");
    EXPECT_EQ(kv.Get("WIDTH"), "800");   // first match wins
    EXPECT_EQ(kv.Get("title"), "A=B ");  // value is everything after the first "="
    EXPECT_EQ(kv.Get(""), "empty");
    EXPECT_EQ(kv.Get("missing"), "");
    // A line without an equals sign holds no key, not even one spelled as the whole line.
    EXPECT_FALSE(kv.Has("NoEquals line"));
    EXPECT_EQ(kv.Lines().size(), 6u);
}

TEST(KeyValueText, RewritingKeepsOtherLinesInPlace) {
    TKeyValueText kv("// comment\r\nA=1\r\nB=2\r\n\r\nC=3");
    // Set on an existing key rewrites that line in place, taking the spelling given here, so B=2
    // becomes b=20. Set on a new key adds a line after the last one, with no line break after it.
    // Remove drops the whole line, including its line break.
    kv.Set("b", "20");
    kv.Set("D", "4");
    kv.Remove("a");
    EXPECT_EQ(kv.ToText(), "// comment\r\nb=20\r\n\r\nC=3\r\nD=4");
}

// Values are decimal with an optional sign, or hexadecimal after a dollar sign. A blank, a stray
// character, a missing digit or a value outside int64 gives no result. The two int64 limits
// themselves still parse.
TEST(KeyValueText, ParsesSettingIntegers) {
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    } cases[] = {
        {"20", 20},
        {"-7", -7},
        {"+3", 3},
        {"$FF8000", 0xFF8000},
        {"$ff", 255},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1x", std::nullopt},
        {"$", std::nullopt},
        {"-", std::nullopt},
        {"$G1", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseSettingInt(c.text), c.value) << c.text;
}

// Items are trimmed of blanks by default. Separators inside brackets or quotes do not split. Text
// after // is dropped. A trailing separator gives a final empty item, while empty text gives no
// items at all.
TEST(SplitList, FollowsTheSharedSplitRule) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        std::string sep;
        SplitOptions options;
        V items;
    } cases[] = {
        {"a, b ,\tc", ",", {}, V{"a", "b", "c"}},
        {"f(1,2),\"x,y\",[a,b],{c,d}", ",", {}, V{"f(1,2)", "\"x,y\"", "[a,b]", "{c,d}"}},
        {"a,b // c,d", ",", {}, V{"a", "b"}},
        {"\"http://x y\",z", ",", {}, V{"\"http://x y\"", "z"}},  // quoted text is kept whole
        {"a,", ",", {}, V{"a", ""}},
        {"a,,b", ",", {}, V{"a", "", "b"}},
        {"", ",", {}, V{}},
        {" a b ", ",", {.dropBlanks = false}, V{" a b "}},
        {"x\r\ny,z", ",", {.splitAtLineBreak = true}, V{"x", "y", "z"}},
        // 表 (0x95 0x5C) never splits at its trail byte; ソ (0x83 0x5C) as separator does split.
        {"\x95\x5C\\b", "\\", {}, V{"\x95\x5C", "b"}},
        {"a\x83\x5C"
         "b",
         "\x83\x5C",
         {},
         V{"a", "b"}},
        {"(a,b", ",", {}, V{"(a,b"}},  // an unclosed bracket protects the rest
    };
    for (const auto& c : cases) EXPECT_EQ(SplitList(c.text, c.sep, c.options), c.items) << c.text;

    // The result is padded to eight entries, so the three items fill indexes 0 to 2 and index 7 is
    // empty. The items also come back in lower case.
    auto layout = SplitLayoutValue("TRUE, 10 ,Name");
    ASSERT_EQ(layout.size(), 8u);
    EXPECT_EQ(layout[0], "true");
    EXPECT_EQ(layout[2], "name");
    EXPECT_EQ(layout[7], "");
}

}  // namespace
}  // namespace suzuri
