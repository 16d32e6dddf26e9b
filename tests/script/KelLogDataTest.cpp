// The back-log store: the ring of 256 entries addressed by age, what a committed text keeps, the
// plain text of the save header's excerpt, and the save stream.
#include <gtest/gtest.h>

#include <string>

#include "base/Error.h"
#include "base/Stream.h"
#include "script/KelLogData.h"

namespace suzuri {
namespace {

void AddText(TKelLogData& log, const std::string& text, const std::string& name = "") {
    log.Add(text, name, 0, 255, 0, 0, "");
}

TEST(KelLogDataTest, RingKeepsTheNewest256ByAge) {
    TKelLogData log;
    EXPECT_EQ(log.GetText(0), "");
    for (int i = 1; i <= 257; ++i) AddText(log, "t" + std::to_string(i), "n" + std::to_string(i));
    EXPECT_EQ(log.Count(), 256);
    EXPECT_EQ(log.GetText(0), "t257");
    EXPECT_EQ(log.GetName(0), "n257");
    EXPECT_EQ(log.GetText(255), "t2");  // t1 was overwritten
    EXPECT_EQ(log.GetText(256), "");
    EXPECT_EQ(log.GetText(-1), "");
    EXPECT_EQ(log.GetVolume(256), 0);
    log.Clear();
    EXPECT_EQ(log.Count(), 0);
    EXPECT_EQ(log.GetText(0), "");
}

TEST(KelLogDataTest, WhatAnEntryKeeps) {
    TKelLogData log;
    log.Add("", "nobody", 0, 255, 0, 0, "v.ogg");  // an empty text is no entry
    EXPECT_EQ(log.Count(), 0);
    log.Add("hello", "Aki", 7, 200, 3, 1500, "voice\\a01.ogg");
    EXPECT_EQ(log.GetVoice(0), "voice\\a01.ogg");
    EXPECT_EQ(log.GetGain(0), 7);
    EXPECT_EQ(log.GetVolume(0), 200);
    EXPECT_EQ(log.GetSecondary(0), 3);
    EXPECT_EQ(log.GetStart(0), 1500);

    // New-line tags at the end go, repeatedly; any other tag at the end stays.
    const struct {
        const char* in;
        const char* kept;
    } cases[] = {
        {"line[n]", "line"},         {"line[n][nw][N,2]", "line"}, {"a[n]b[c,1]", "a[n]b[c,1]"},
        {"[rb,x,y][n]", "[rb,x,y]"}, {"\x82\xa0[n]", "\x82\xa0"},
    };
    for (const auto& c : cases) {
        AddText(log, c.in);
        EXPECT_EQ(log.GetText(0), c.kept) << c.in;
    }
    const int before = log.Count();
    AddText(log, "[n][n]");  // nothing is left to keep
    EXPECT_EQ(log.Count(), before);
}

TEST(KelLogDataTest, PlainTextInterpretsTags) {
    const struct {
        const char* in;
        const char* plain;
    } cases[] = {
        {"plain", "plain"},
        {"[rb,Base,ruby]!", "Base!"},                              // the base, as written
        {"[RB,base,ruby]", "base"},                                // tag names in any case
        {"[lim,3,abcdef]", "abc"},                                 // the first n characters
        {"[lim,2,\x82\xa0\x82\xa2\x82\xa4]", "\x82\xa0\x82\xa2"},  // two-byte characters count once
        {"[pc,centre][pr,right]", "centreright"},
        {"a[c,$FFFF0000]b[n]c", "abc"},  // other tags give nothing
        {"[rb,only]", ""},               // a ruby tag needs three fields
        {"\x83]x", "\x83]x"},            // a trail byte is no bracket
        {"open[tag", "open"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlainMessageText(c.in), c.plain) << c.in;
    }
    TKelLogData log;
    AddText(log, "[rb,Aki,a]said");
    EXPECT_EQ(log.GetPlainText(0), "Akisaid");
    EXPECT_EQ(log.GetPlainText(1), "");
}

TEST(KelLogDataTest, StreamRoundTripAndDamage) {
    TKelLogData log;
    for (int i = 0; i < 300; ++i) {
        log.Add("text" + std::to_string(i), "name", i, 100, 2, 40, i % 2 ? "v.ogg" : "");
    }
    TMemoryStream stream;
    log.SaveToStream(stream);

    TKelLogData copy;
    stream.Seek(0);
    copy.LoadFromStream(stream);
    EXPECT_EQ(stream.Remaining(), 0u);
    EXPECT_EQ(copy.Count(), 256);
    for (int age : {0, 1, 100, 255}) {
        EXPECT_EQ(copy.GetText(age), log.GetText(age));
        EXPECT_EQ(copy.GetVoice(age), log.GetVoice(age));
        EXPECT_EQ(copy.GetGain(age), log.GetGain(age));
    }

    // Cut short anywhere, or counts out of range: refused, and the store keeps what it had.
    TKelLogData kept;
    AddText(kept, "kept");
    for (size_t cut : {size_t{0}, size_t{6}, stream.Size() / 2, stream.Size() - 1}) {
        TMemoryStream shortStream(
            std::vector<uint8_t>(stream.Bytes().begin(), stream.Bytes().begin() + cut));
        EXPECT_THROW(kept.LoadFromStream(shortStream), EReadError) << cut;
        EXPECT_EQ(shortStream.Position(), 0u);
        EXPECT_EQ(kept.GetText(0), "kept");
    }
    for (uint32_t badCount : {257u, 0xFFFFFFFFu}) {
        TMemoryStream bad(stream.Bytes());
        StoreLE32(bad.Data(), badCount);
        EXPECT_THROW(kept.LoadFromStream(bad), EReadError);
        EXPECT_EQ(kept.Count(), 1);
    }
}

}  // namespace
}  // namespace suzuri
