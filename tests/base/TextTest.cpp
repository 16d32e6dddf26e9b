#include <gtest/gtest.h>

#include "base/Sjis.h"
#include "base/TextConv.h"

namespace suzuri {
namespace {

// 表 is 0x95 0x5C: its trail byte is a backslash. ソ is 0x83 0x5C. ア is 0x83 0x41 (trail 'A').
const std::string kHyou = "\x95\x5C";
const std::string kA = "\x83\x41";

TEST(Sjis, ScannersNeverTakeATrailByteForASeparator) {
    const std::string s = kHyou + "\\x" + kHyou;
    EXPECT_EQ(FindChar(s, '\\'), 2u);
    EXPECT_EQ(FindLastChar(s, '\\'), 2u);
    EXPECT_EQ(FindChar(kHyou + kHyou, '\\'), std::string::npos);
    EXPECT_EQ(FindText(s, "\\x"), 2u);
    EXPECT_EQ(FileExtension("dir\\" + kHyou + ".S"), ".S");
    EXPECT_EQ(FileExtension("a.b\\" + kHyou), "");
    EXPECT_EQ(FileExtension("a.b\\c"), "");
    // A lone lead byte at the end is one character and does not read past the end.
    EXPECT_EQ(CharLength("a\x95", 1), 1u);
}

TEST(Sjis, CaseFoldingTouchesAsciiLettersOnly) {
    EXPECT_EQ(LowerAscii("ABC" + kA + "Z"), "abc" + kA + "z");
    EXPECT_EQ(UpperAscii("abc" + kA), "ABC" + kA);
    EXPECT_TRUE(SameText("StartUp.S", "startup.s"));
    EXPECT_TRUE(SameText("X" + kA, "x" + kA));
    EXPECT_FALSE(SameText(kA, "\x83\x61"));  // trail bytes compare exactly
    // Full-width Ａ (0x82 0x60) and ａ (0x82 0x81) are different characters.
    EXPECT_FALSE(SameText("\x82\x60", "\x82\x81"));
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_GT(CompareText("abcd", "ABC"), 0);
    EXPECT_EQ(CompareText("", ""), 0);
}

TEST(TextConv, Cp932RoundTripsIncludingNecAndWaveDash) {
    struct Case {
        std::string cp932;
        std::string utf8;
    } cases[] = {
        {"\x87\x40", "①"},   // NEC special character, rejected by plain Shift_JIS
        {"\x81\x60", "～"},  // 0x8160: full-width tilde in CP932
        {kHyou + "\\" + kA, "表\\ア"},
        {"abc", "abc"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TryCp932ToUtf8(c.cp932), c.utf8) << c.utf8;
        EXPECT_EQ(TryUtf8ToCp932(c.utf8), c.cp932) << c.utf8;
    }
}

TEST(TextConv, StrictConversionRefusesWhatTheOtherSideCannotHold) {
    EXPECT_FALSE(TryUtf8ToCp932("😀"));
    EXPECT_FALSE(TryUtf8ToCp932("\xFF\xFE"));
    EXPECT_FALSE(TryCp932ToUtf8("\x95"));  // lone lead byte
    EXPECT_EQ(Utf8ToCp932("a😀b"), "a????b");
    EXPECT_EQ(Cp932ToUtf8("ok\x95"), "ok?");
    EXPECT_EQ(SysText("表"), kHyou);
    EXPECT_EQ(&SysText("表"), &SysText("表"));
}

}  // namespace
}  // namespace suzuri
