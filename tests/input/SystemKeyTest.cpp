/*
 * Tests the system-key table. It checks how action names map to numbers, and that a code's first
 * binding wins while binding order is kept. It checks that ClearBindings also clears the disabled
 * flag and which binding Triggered picks for the current input. It also saves and loads bindings
 * with the disabled flag, where a truncated or oversized stream throws EReadError and leaves the
 * target's bindings and flag untouched, and a stream that repeats a code keeps only its first
 * record.
 */
#include "input/SystemKeyLib.h"

#include <gtest/gtest.h>

#include "base/Error.h"
#include "input/InputLib.h"
#include "platform/FakeInputSource.h"

namespace suzuri {
namespace {

TEST(SystemKeyTest, ActionNumbers) {
    // Lookup ignores case ("MENU", "QuickLoad"); an empty name, a name with extra letters
    // ("menux") and one with an inner space all give 0.
    const std::pair<const char*, int> cases[] = {
        {"click", 1},        {"MENU", 4},        {"QuickLoad", 20}, {"selectload", 21},
        {"scenereturn", 24}, {"selectdown", 28}, {"custom", 29},    {"", 0},
        {"menux", 0},        {"quick save", 0},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(SystemActionNumber(name), number) << name;
}

TEST(SystemKeyTest, BindKeepsFirstBindingAndOrder) {
    TKelSystemKey keys;
    keys.Bind(27, "menu", "", "0");
    keys.Bind(13, "click", "a", "1");
    // A second Bind for code 27 leaves the count at 2 and the action at "menu", so later bindings
    // never replace earlier ones.
    keys.Bind(27, "exit", "", "0");  // already bound: ignored
    ASSERT_EQ(keys.Bindings().size(), 2u);
    EXPECT_EQ(keys.Find(27)->action, "menu");
    keys.Unbind(27);
    EXPECT_EQ(keys.Find(27), nullptr);
    // After Unbind frees code 27, a new binding for it goes to the end of the list rather than
    // back to its old place.
    keys.Bind(27, "exit", "", "0");
    EXPECT_EQ(keys.Bindings().back().action, "exit");
    // Setting the flag before ClearBindings shows that clearing also resets Disabled to false.
    keys.SetDisabled(true);
    keys.ClearBindings();
    EXPECT_TRUE(keys.Bindings().empty());
    EXPECT_FALSE(keys.Disabled());
}

TEST(SystemKeyTest, TriggeredTakesFirstFiringBindingUnlessDisabled) {
    test::FakeInputSource src;
    TInput input(src);
    int64_t now = 0;
    // Forty 10 ms updates advance the fake clock to 400 with no key down, so the first Triggered
    // call below has nothing to report.
    for (int i = 0; i < 40; ++i) input.Update(now += 10, 10);

    TKelSystemKey keys;
    // Two bindings watch 'S': one with kQueryHeld OR'd into the code and a plain one after it;
    // both would fire once S goes down, so the result shows that bindings are tried in order.
    keys.Bind('S' | kQueryHeld, "skip", "", "0");
    keys.Bind('Q', "quicksave", "slot", "3");
    keys.Bind('S', "save", "", "0");
    EXPECT_EQ(keys.Triggered(input), nullptr);

    src.keys['S'] = true;
    input.Update(now += 10, 10);
    ASSERT_NE(keys.Triggered(input), nullptr);
    EXPECT_EQ(keys.Triggered(input)->action, "skip");  // first in binding order
    keys.SetDisabled(true);
    EXPECT_EQ(keys.Triggered(input), nullptr);
    keys.SetDisabled(false);

    src.keys['S'] = false;
    src.keys['Q'] = true;
    input.Update(now += 10, 10);
    const TSystemKeyData* hit = keys.Triggered(input);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->paramText, "slot");
    EXPECT_EQ(hit->paramNumber, "3");
}

TEST(SystemKeyTest, SaveLoadRoundTripAndDamagedRecords) {
    TKelSystemKey keys;
    // A code above 0xFF, raw non-ASCII bytes in paramText and a negative number text check that
    // each field comes back byte for byte.
    keys.Bind(0x1041, "custom", "\x83\x65\x83\x58\x83\x67", "-5");
    keys.Bind(240 | kQueryReleased, "log", "", "0");
    keys.SetDisabled(true);
    TMemoryStream stream;
    keys.SaveBindings(stream);
    const std::vector<uint8_t> saved = stream.Bytes();

    TKelSystemKey loaded;
    // A binding present before the load is gone afterwards (checked by Find(99)), so loading
    // replaces the list instead of merging into it.
    loaded.Bind(99, "menu", "", "0");
    stream.Seek(0);
    loaded.LoadBindings(stream);
    // The load reads exactly as many bytes as the save wrote.
    EXPECT_EQ(stream.Remaining(), 0u);
    EXPECT_TRUE(loaded.Disabled());
    ASSERT_EQ(loaded.Bindings().size(), 2u);
    EXPECT_EQ(loaded.Bindings()[0].code, 0x1041);
    EXPECT_EQ(loaded.Bindings()[0].paramText, "\x83\x65\x83\x58\x83\x67");
    EXPECT_EQ(loaded.Bindings()[0].paramNumber, "-5");
    EXPECT_EQ(loaded.Bindings()[1].action, "log");
    EXPECT_EQ(loaded.Find(99), nullptr);

    // Every truncation, and a count far beyond the data, fails without touching the bindings.
    for (size_t cut = 0; cut < saved.size(); ++cut) {
        // Each prefix from 0 up to one byte short of the full save is tried.
        TMemoryStream bad(std::vector<uint8_t>(saved.begin(), saved.begin() + cut));
        TKelSystemKey target;
        target.Bind(7, "menu", "", "0");
        EXPECT_THROW(target.LoadBindings(bad), EReadError) << cut;
        ASSERT_EQ(target.Bindings().size(), 1u);
        EXPECT_EQ(target.Bindings()[0].code, 7);
        EXPECT_FALSE(target.Disabled());
    }
    // A flag byte of 0 followed by a record count of 0xFFFFFFFF with no records after it must
    // throw instead of reading on.
    std::vector<uint8_t> huge = {0, 0xFF, 0xFF, 0xFF, 0xFF};
    TMemoryStream bad(huge);
    TKelSystemKey target;
    EXPECT_THROW(target.LoadBindings(bad), EReadError);
}

// The stream is built by hand in the layout the load reads: a flag byte, a U32 count, then per
// record a U32 code and four WriteString16 strings (the action and three empty ones).
TEST(SystemKeyTest, LoadKeepsOneBindingPerCode) {
    TMemoryStream stream;
    stream.WriteU8(0);
    stream.WriteU32(2);
    for (const char* action : {"menu", "exit"}) {
        stream.WriteU32(27);
        stream.WriteString16(action);
        for (int i = 0; i < 3; ++i) stream.WriteString16("");
    }
    stream.Seek(0);
    TKelSystemKey keys;
    keys.LoadBindings(stream);
    // Both records carry code 27, and only the first, "menu", survives, which is the same rule
    // Bind keeps.
    ASSERT_EQ(keys.Bindings().size(), 1u);
    EXPECT_EQ(keys.Bindings()[0].action, "menu");
}

}  // namespace
}  // namespace suzuri
