/*
 * Checks the regular-expression library that scripts use on CP932 text: match, substitute,
 * translate (tr and y) and split, each taking a Perl-style expression with its delimiters and
 * flags. Expressions and texts are written in UTF-8 and passed through J before the call, except
 * where raw bytes are the point; expected parts are converted the same way. The cases cover
 * two-byte characters whose trail byte equals an ASCII character or a delimiter, case folding
 * limited to ASCII, flags, errors that quote the broken expression, a backtracking limit, and
 * results that stay right after many distinct expressions.
 */
#include "script/RegExpLib.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/TextConv.h"

namespace suzuri {
namespace {

// Test texts are written as UTF-8 and handed to the library as CP932.
std::string J(std::string_view utf8) {
    return Utf8ToCp932(utf8);
}

// Converts each expected part the same way, so the comparisons happen in CP932 bytes.
std::vector<std::string> JList(const std::vector<std::string>& utf8) {
    std::vector<std::string> out;
    for (const auto& s : utf8) out.push_back(J(s));
    return out;
}

// parts holds the whole match and then each group in order; with g it holds the text of every
// match instead, and it is empty when nothing matches.
struct MatchCase {
    const char* expression;
    const char* text;
    std::vector<std::string> parts;
};

TEST(RegExpTest, MatchReturnsWholeMatchAndGroups) {
    const MatchCase cases[] = {
        {"/b(.)d/", "abcde", {"bcd", "c"}},
        {"m/(\\d+)-(\\d+)/", "tel 12-34", {"12-34", "12", "34"}},
        {"/x/", "abc", {}},
        {"/(a)|(b)/", "b", {"b", "", "b"}},  // a group that took no part is empty
        {"m/\\w+/g", "ab cd ef", {"ab", "cd", "ef"}},
        {"/x*/g", "ab", {"", "", ""}},
        // Two-byte characters are single characters, whatever their trail byte.
        {"/^.(.)/", "あいう", {"あい", "い"}},
        {"/[ぁ-ん]+/", "カタカナとひらがな", {"とひらがな"}},
        {"/表/", "表示", {"表"}},
        {"/\\\\/", "表ソ", {}},  // the trail bytes of 表 and ソ are 0x5C
        {"/\\\\/", "表\\", {"\\"}},
        {"/A/", "ア", {}},  // the trail byte of ア is 'A'
        // Case folding covers ASCII letters only.
        {"/a/i", "xA", {"A"}},
        {"/A/i", "ア", {}},
        {"/ａ/i", "Ａ", {}},
        {"/ａ/", "ａ", {"ａ"}},
        {"/α/i", "Α", {}},
        {"/[ａ-ｚ]+/i", "ａｂＣ", {"ａｂ"}},
        // Without i, letters outside ASCII keep their Unicode order and properties.
        {"/[！-～]+/", "あＡｂ！", {"Ａｂ！"}},
        {"/\\p{L}+/", "Ａｂ", {"Ａｂ"}},
        {"/\\p{Han}+/", "かな漢字", {"漢字"}},
        // Flags.
        {"/^b/", "a\nb", {}},
        {"/^b/m", "a\nb", {"b"}},
        {"/a.b/", "a\nb", {}},
        {"/a.b/s", "a\nb", {"a\nb"}},
        {"/a b c/x", "abc", {"abc"}},
        // Other delimiters, escaped delimiters, and trail bytes equal to a delimiter.
        {"m{a(b)c}", "xabcx", {"abc", "b"}},
        {"m{a{2}}", "aaa", {"aa"}},
        {"m#a/b#", "a/b", {"a/b"}},
        {"/a\\/b/", "a/b", {"a/b"}},
        {"m|a\\|b|", "a|b", {"a|b"}},
        {"m{マ}", "ママ", {"マ"}},     // マ ends in '}'
        {"m{ボ+}", "ボボ", {"ボボ"}},  // ボ ends in '{'
        {"m|ポ|", "ポ", {"ポ"}},       // ポ ends in '|'
        {"  m /a/  ", "a", {"a"}},
    };
    for (const auto& c : cases) {
        RegExpResult r = RegExpMatch(J(c.expression), J(c.text));
        // The error is converted back to UTF-8 only to make the failure message readable.
        ASSERT_TRUE(r.ok) << c.expression << ": " << Cp932ToUtf8(r.error);
        EXPECT_EQ(r.parts, JList(c.parts)) << c.expression << " on " << c.text;
    }
}

TEST(RegExpTest, TextThatIsNotValidCp932IsMatchedByteExact) {
    // Stray bytes and a lone lead byte at the end each count as one character and come back as
    // they were; a lead byte takes the next byte with it, as everywhere in the engine.
    RegExpResult r = RegExpMatch("/b(.)(.)/",
                                 "\x80"
                                 "ab\xA0"
                                 "\xFF"
                                 "c");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.parts, (std::vector<std::string>{"b\xA0\xFF"
                                                 "c",
                                                 "\xA0",
                                                 "\xFF"
                                                 "c"}));
    // 0x82 is a lead byte with nothing after it, so it stands alone as the last character and '.$'
    // returns it as it was.
    r = RegExpMatch("/.$/", "a\x82");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.parts, std::vector<std::string>{"\x82"});
    r = RegExpMatch("/^.+$/", "\x80\xA0\xFD");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.parts, std::vector<std::string>{"\x80\xA0\xFD"});
}

// An empty result means nothing was matched, so nothing was replaced.
struct SubstCase {
    const char* expression;
    const char* text;
    std::optional<std::string> result;
};

TEST(RegExpTest, SubstituteReplacesWithGroupsAndEscapes) {
    const SubstCase cases[] = {
        {"s/a/b/", "aaa", "baa"},
        {"s/a/b/g", "aaa", "bbb"},
        {"s/x/y/", "aaa", std::nullopt},
        {"s/(\\w+)=(\\w+)/$2=$1/g", "a=b c=d", "b=a d=c"},
        {"s/(a)(b)/\\2\\1/", "ab", "ba"},
        {"s/(a)/${1}1/", "a", "a1"},
        {"s/b+/[$&]/", "abbc", "a[bb]c"},
        {"s/(?<year>\\d{4})/[${year}]/", "in 2024", "in [2024]"},
        {"s/(a)|(b)/<$2>/g", "ab", "<><b>"},
        {"s/,/\\n\\t/g", "a,b", "a\n\tb"},
        {"s/a/\\\\/", "a", "\\"},
        {"s/a/\\$1/", "a", "$1"},
        {"s/a/\\//", "a", "/"},
        {"s/a/$/", "a", "$"},
        {"s/A/b/gi", "アaA", "アbb"},
        {"s/表/裏/g", "表表", "裏裏"},
        {"s/\\\\/＼/g", "ソ\\表", "ソ＼表"},
        {"s/x*/-/g", "ab", "-a-b-"},
        {"s/a*/-/g", "aab", "--b-"},
        {"s//|/g", "あい", "|あ|い|"},
        {"s{(\\d+)}{<$1>}g", "a1b22", "a<1>b<22>"},
        {"s{a} {b}", "a", "b"},
        {"s(a)/b/", "a", "b"},
        {"s#/#\\\\#g", "a/b/c", "a\\b\\c"},
        {"s{マ}{ボ}g", "ママ", "ボボ"},
    };
    for (const auto& c : cases) {
        RegExpSubst r = RegExpSubstitute(J(c.expression), J(c.text));
        ASSERT_TRUE(r.ok) << c.expression << ": " << Cp932ToUtf8(r.error);
        // The expected text is converted only when present, so "no result" stays empty.
        std::optional<std::string> want;
        if (c.result) want = J(*c.result);
        EXPECT_EQ(r.result, want) << c.expression << " on " << c.text;
    }
}

TEST(RegExpTest, SubstituteKeepsUntouchedBytesExactly) {
    // 0xED40 and 0xFA5C are the same character; converting back and forth would turn one into the
    // other. Invalid bytes stay as well.
    RegExpSubst r = RegExpSubstitute("s/a/b/",
                                     "\xED\x40"
                                     "a\x80\xFF");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.result, std::optional<std::string>("\xED\x40"
                                                   "b\x80\xFF"));
}

TEST(RegExpTest, TranslateMapsListsAndRanges) {
    // With c the listed set is complemented: in "tr/a-zA-Z/ /cs" each run of non-letters becomes a
    // single space, so ",," and "  " each shrink to one.
    const SubstCase cases[] = {
        {"tr/a-z/A-Z/", "abc-XYZ", "ABC-XYZ"},
        {"tr/abc/x/", "aabbcc", "xxxxxx"},  // a short replacement repeats its last character
        {"y/ab/ba/", "abab", "baba"},
        {"tr/a-c//d", "abcd", "d"},
        {"tr/ab/x/d", "abc", "xc"},
        {"tr/a-z//s", "aabbcc", "abc"},
        {"tr/a-z/x/s", "ab1cd", "x1x"},
        {"tr/a-zA-Z/ /cs", "a,,b  c", "a b c"},
        {"tr/a-z//cd", "a1b2", "ab"},
        {"tr/a-z//c", "ab", std::nullopt},
        {"tr/a\\-z/123/", "a-z", "123"},
        {"tr/-a/+b/", "-a", "+b"},
        {"tr/\\n/ /", "a\nb", "a b"},
        {"tr/x/y/", "abc", std::nullopt},
        {"tr/a-z//", "AbC", "AbC"},  // counting only: something was found, nothing changes
        {"tr/ぁ-ん/ァ-ン/", "ひらがなとカナ", "ヒラガナトカナ"},
        {"tr/ａ-ｚ/a-z/", "ａｂｃ", "abc"},
        {"tr/表/裏/", "表\\", "裏\\"},
        {"tr/\\\\/／/", "表\\ソ", "表／ソ"},
        {"tr{マ}{ボ}", "マ}", "ボ}"},
    };
    for (const auto& c : cases) {
        RegExpSubst r = RegExpSubstitute(J(c.expression), J(c.text));
        ASSERT_TRUE(r.ok) << c.expression << ": " << Cp932ToUtf8(r.error);
        std::optional<std::string> want;
        if (c.result) want = J(*c.result);
        EXPECT_EQ(r.result, want) << c.expression << " on " << c.text;
    }
}

// A limit of 0 means no limit and drops trailing empty pieces; a positive limit caps the number of
// pieces, and the last piece keeps the rest of the text.
struct SplitCase {
    const char* expression;
    const char* text;
    size_t limit;
    std::vector<std::string> parts;
};

TEST(RegExpTest, SplitCutsBetweenMatches) {
    const SplitCase cases[] = {
        {"/,/", "a,b,,c", 0, {"a", "b", "", "c"}},
        {"/,/", "a,b,,", 0, {"a", "b"}},  // without a limit trailing empty pieces go
        {"/,/", "a,b,,", 10, {"a", "b", "", ""}},
        {"/,/", "a,b,c", 2, {"a", "b,c"}},
        {"/,/", "a,b,c", 1, {"a,b,c"}},
        {"/,/", ",a", 0, {"", "a"}},
        {"/,/", "", 0, {}},
        {"/x/", "abc", 0, {"abc"}},
        {"/(,)/", "a,b", 0, {"a", "b"}},  // groups are not pieces
        {"//", "あいう", 0, {"あ", "い", "う"}},
        {"/\\s*/", " a b", 0, {"", "a", "b"}},
        {"m/\\s*,\\s*/", "a , b,c", 0, {"a", "b", "c"}},
        {"/B/i", "abAbc", 0, {"a", "A", "c"}},
        {"m{、}", "あ、い", 0, {"あ", "い"}},
        {"/\\\\/", "表\\ソ", 0, {"表", "ソ"}},
        {"/ソ/", "ソ\\ソ", 0, {"", "\\"}},
    };
    for (const auto& c : cases) {
        RegExpResult r = RegExpSplit(J(c.expression), J(c.text), c.limit);
        ASSERT_TRUE(r.ok) << c.expression << ": " << Cp932ToUtf8(r.error);
        EXPECT_EQ(r.parts, JList(c.parts))
            << c.expression << " on " << c.text << " limit " << c.limit;
    }
}

TEST(RegExpTest, BrokenExpressionsGiveAnErrorNamingThem) {
    const char* broken[] = {
        "/(a/",     "/a",      "abc",      "m",           "",         "m a",     "/a/q",
        "/a/ x",    "/[z-a]/", "/\\C/",    "s/a/b",       "s{a}",     "s/a/$2/", "s/(a)/${x}/",
        "s/a/${1/", "s/a/b/e", "tr/z-a//", "tr/a-z/xy/c", "tr/a/b/g", "/表(/",
    };
    for (const char* e : broken) {
        std::string expression = J(e);
        std::string_view form(e);
        bool ok;
        std::string error;
        // Forms starting with s or tr go to RegExpSubstitute; everything else goes to RegExpMatch.
        if (form.starts_with("s") || form.starts_with("tr")) {
            RegExpSubst r = RegExpSubstitute(expression, "abc");
            ok = r.ok;
            error = r.error;
        } else {
            RegExpResult r = RegExpMatch(expression, "abc");
            ok = r.ok;
            error = r.error;
        }
        EXPECT_FALSE(ok) << e;
        // The error carries a fixed CP932 phrase and the expression itself, found byte for byte.
        EXPECT_NE(error.find(J("正規表現の書式が正しくありません")), std::string::npos) << e;
        EXPECT_NE(error.find(expression), std::string::npos) << e;
    }
}

TEST(RegExpTest, EachOperationRejectsTheOtherForms) {
    // Each entry point accepts only its own form; split takes the match form and still rejects a
    // broken one.
    EXPECT_FALSE(RegExpMatch("s/a/b/", "a").ok);
    EXPECT_FALSE(RegExpMatch("tr/a/b/", "a").ok);
    EXPECT_FALSE(RegExpSubstitute("/a/", "a").ok);
    EXPECT_FALSE(RegExpSplit("s/a/b/", "a").ok);
    EXPECT_FALSE(RegExpSplit("/(/", "a").ok);
}

TEST(RegExpTest, CatastrophicBacktrackingEndsWithAnError) {
    // Forty a's followed by '!': the final $ can never match, so every way of grouping the a's
    // into a and aa would be tried.
    std::string text(40, 'a');
    text += "!";
    const std::string expression = "/^(a|aa)+$/";
    RegExpResult m = RegExpMatch(expression, text);
    EXPECT_FALSE(m.ok);
    // The run ends with an error containing a fixed phrase instead of running on.
    EXPECT_NE(m.error.find(J("複雑すぎる")), std::string::npos);
    EXPECT_FALSE(RegExpSubstitute("s/^(a|aa)+$/x/", text).ok);
    EXPECT_FALSE(RegExpSplit(expression, text).ok);
    // The same expression still answers on a text it can handle.
    m = RegExpMatch(expression, "aaa");
    ASSERT_TRUE(m.ok);
    // Two parts: the whole match and the single group.
    EXPECT_EQ(m.parts.size(), 2u);
}

TEST(RegExpTest, ManyDistinctExpressionsStayCorrectPastTheCache) {
    // The second round repeats all 150 expressions after the others have been used, and each must
    // still give "x<n>y".
    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < 150; ++n) {
            std::string expression = "s/" + std::to_string(n) + "/<$&>/";
            RegExpSubst r = RegExpSubstitute(expression, test::Cat({"x", std::to_string(n), "y"}));
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.result, std::optional<std::string>("x<" + std::to_string(n) + ">y"));
        }
    }
}

}  // namespace
}  // namespace suzuri
