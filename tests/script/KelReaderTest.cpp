/*
 * Checks the script reader, which loads a packed script and its includes into one flat list of
 * lines, splits each line into commands, and applies prefixes and replacements as commands are
 * read. The PackedGameTest base packs the files given to Game, so each test loads scripts by name.
 * TearDown clears the static external replacer, so one test's replacer cannot leak into the next.
 * The cases cover comments, quotes and braces, two-byte characters whose trail byte looks like
 * syntax, labels and includes, the replacement table, prepared-command slots, the save layout and
 * damaged saves, SplitCommand, and inputs built to break the reader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "TestUtil.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "script/KelReaderLib.h"
#include "script/PackedGameTest.h"

namespace suzuri {
namespace {

using Strings = std::vector<std::string>;

class KelReaderTest : public test::PackedGameTest {
  protected:
    void TearDown() override {
        // The external replacer is static and shared by every reader; left set, it would change
        // lines in later tests.
        TKelReader::SetExternalReplacer(nullptr);
        PackedGameTest::TearDown();
    }

    // Every command up to the end; the bound turns a reader that never ends into a failure.
    static Strings ReadAll(TKelReader& r, size_t bound = 10000) {
        Strings out;
        while (!r.AtEnd()) {
            if (out.size() >= bound) {
                ADD_FAILURE() << "the reader did not reach the end";
                break;
            }
            out.push_back(r.NextCommand());
        }
        return out;
    }

    // Builds the exact log line of a script-load error: the fixed prefix, then the message
    // converted to the system encoding by SysText, then the optional file name.
    static std::string LoadError(const char* utf8, const std::string& name = "") {
        return "[ERROR]:ScriptLoad:" + SysText(utf8) + name;
    }
};

TEST_F(KelReaderTest, CommandsAndCommentsFromScriptText) {
    // Each case packs its script as main.s and lists the commands read, in order. An empty string
    // stands for a line that yields no command, such as a blank line, a line inside a block
    // comment or a line holding only a lone lead byte.
    struct Case {
        const char* what;
        std::string script;
        Strings commands;
    } cases[] = {
        {"two commands on a line", "\\a,1\\b,2", {"\\a,1", "\\b,2"}},
        {"backslash in quotes", "\\mes,\"a\\b\"\\c", {"\\mes,\"a\\b\"", "\\c"}},
        {"backslash in braces", "\\if{\\a\\b}\\c", {"\\if{\\a\\b}", "\\c"}},
        {"quotes inside braces do not toggle", "\\if{\"}\\c", {"\\if{\"}", "\\c"}},
        {"text before a command", "text \\a\\b", {"text \\a", "\\b"}},
        {"tabs are dropped", "\t\\a,\t1", {"\\a,1"}},
        {"line comment", "\\a // note \\b", {"\\a"}},
        {"line comment in quotes kept", "\\mes,\"http://x\"", {"\\mes,\"http://x\""}},
        {"line comment in braces kept", "\\if{ //x }", {"\\if{ //x }"}},
        {"block comment", "\\a /* \\x */\\b", {"\\a", "\\b"}},
        {"block comment across lines", "\\a/*\n\\x\n*/\\b", {"\\a", "", "\\b"}},
        {"block comment starts inside quotes", "\\m,\"/*\"\\b\nx*/\\c", {"\\m,\"", "\\c"}},
        {"CR, LF and CR LF", "\\a\r\\b\n\\c\r\n\\d\r\n", {"\\a", "\\b", "\\c", "\\d"}},
        {"empty lines", "\\a\n\n  \n\\b", {"\\a", "", "", "\\b"}},
        // 0x95 0x5C is one character whose trail byte is a backslash.
        {"trail byte backslash", "\\m,\x95\x5C\\b", {"\\m,\x95\x5C", "\\b"}},
        // 0x83 0x7B has a "{" as trail byte; it opens no brace.
        {"trail byte brace", "\\m,\x83\x7B\\b", {"\\m,\x83\x7B", "\\b"}},
        // A lead byte that ends its line is left out, and reading goes on with the next line.
        {"lone lead byte at the end", "\\a\\b\x82\n\\c", {"\\a", "\\b", "\\c"}},
        {"lone lead byte alone", "\x82\n\\a", {"", "\\a"}},
        {"lone lead byte after a pair", "\\m,\x82\xA0\x82", {"\\m,\x82\xA0"}},
        {"stray closing brace", "}\\a\\b", {"}\\a", "\\b"}},
        {"unbalanced quote", "\\m,\"a\\b\n\\c", {"\\m,\"a\\b", "\\c"}},
    };
    for (const auto& c : cases) {
        Game({{"main.s", c.script}});
        TKelReader r;
        ASSERT_TRUE(r.Load("main.s", false)) << c.what;
        EXPECT_EQ(ReadAll(r), c.commands) << c.what;
        // Past the end, NextCommand keeps returning an empty string rather than failing.
        EXPECT_EQ(r.NextCommand(), "") << c.what;
        EXPECT_TRUE(r.AtEnd()) << c.what;
        // None of these inputs counts as a script error, not even the lone lead bytes, the stray
        // brace or the unbalanced quote.
        EXPECT_FALSE(ScriptErrorFlag()) << c.what;
    }
}

TEST_F(KelReaderTest, LabelsIncludesAndPositionText) {
    Game({{"main.s", "@@Top\n\\a\n  @@@sub.s  \n@@next\n\\b\n@@top\n@@!Quiet"},
          {"sub.s", "// sub\n@@sub\n\\c,\"x\""}});
    TKelReader r;
    ASSERT_TRUE(r.Load("MAIN.S", false));
    EXPECT_EQ(r.Lines(), (Strings{"@@Top", "\\a", "", "@@sub", "\\c,\"x\"", "@@next", "\\b",
                                  "@@top", "@@!Quiet"}));
    // Each label records its index in the combined list, the file name as written by the Load call
    // or the include, and its index within that file. Names are lower-cased, and "@@!" marks a
    // quiet label.
    struct Expect {
        std::string name;
        int line;
        std::string file;
        int lineInFile;
        bool quiet;
    } labels[] = {
        {"@@top", 0, "MAIN.S", 0, false},   {"@@sub", 3, "sub.s", 1, false},
        {"@@next", 5, "MAIN.S", 3, false},  {"@@top", 7, "MAIN.S", 5, false},
        {"@@!quiet", 8, "MAIN.S", 6, true},
    };
    ASSERT_EQ(r.Labels().size(), std::size(labels));
    for (size_t i = 0; i < std::size(labels); ++i) {
        const TKelLabel& l = r.Labels()[i];
        EXPECT_EQ(l.name, labels[i].name) << i;
        EXPECT_EQ(l.line, labels[i].line) << i;
        EXPECT_EQ(l.file, labels[i].file) << i;
        EXPECT_EQ(l.lineInFile, labels[i].lineInFile) << i;
        EXPECT_EQ(l.quiet, labels[i].quiet) << i;
    }
    EXPECT_EQ(r.FindLabel("@@TOP"), 0);  // the earlier of two labels of one name wins
    EXPECT_EQ(r.LabelFile("@@Sub"), "sub.s");
    EXPECT_EQ(r.LabelFile("@@none"), "");
    EXPECT_EQ(r.PositionText(), "EOF");

    // "self" jumps within the loaded script, and the label lookup ignores case.
    ASSERT_TRUE(r.Jump("self", "@@SUB"));
    EXPECT_EQ(r.NextCommand(), "\\c,\"x\"");
    EXPECT_EQ(r.CurrentLabelName(), "@@sub");
    // LineOffset counts lines after the label line: \\c,"x" is one line below @@sub.
    EXPECT_EQ(r.LineOffset(), 1);
    // The position text is the file, the label, then the 1-based line within the file (sub.s's
    // third line) and the byte column after the command just read: 6 is the length of \\c,"x".
    EXPECT_EQ(r.PositionText(), "sub.s @@sub(3" + SysText("行") + ",6" + SysText("桁") + ")");

    // Reading on through a label line makes it the current label.
    EXPECT_EQ(r.NextCommand(), "@@next");
    EXPECT_EQ(r.NextCommand(), "\\b");
    // \\b is main.s's fifth line, 1-based, and ends at byte 2.
    EXPECT_EQ(r.PositionText(), "MAIN.S @@next(5" + SysText("行") + ",2" + SysText("桁") + ")");

    EXPECT_FALSE(r.Jump("self", "@@missing"));
    EXPECT_FALSE(r.GoToLabel("@@missing", 0, 0));
    ASSERT_TRUE(r.GoToLabel("@@top", 1, 1));
    EXPECT_EQ(r.NextCommand(), "a");

    // A label on the last line is a valid target; the reader is then at the end.
    ASSERT_TRUE(r.Jump("self", "@@!quiet"));
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(r.NextCommand(), "");
    EXPECT_FALSE(ScriptErrorFlag());
}

TEST_F(KelReaderTest, IncludeErrorsAndLimits) {
    Game({{"self.s", "\\a\n@@@SELF.S\n@@@!self.s\n\\b"},
          {"a.s", "@@@b.s\n\\a"},
          {"b.s", "@@@a.s\n\\b"},
          {"onceA.s", "@@@!onceB.s\n\\a\n@@@!onceB.s"},
          {"onceB.s", "@@@!onceA.s\n\\b"},
          {"missing.s", "\\a\n@@@nowhere.s\n\\b"},
          {"ok.s", "\\ok"}});
    TKelReader r;

    // Both self-includes, plain and once-only, are skipped with a logged error each, naming the
    // file as written, so only the two command lines remain and the load still succeeds.
    EXPECT_TRUE(r.Load("self.s", false));
    EXPECT_EQ(r.Lines(), (Strings{"\\a", "\\b"}));
    EXPECT_EQ(ErrorLogLines(),
              (Strings{LoadError("自分のファイルをインクルードしようとしました:", "SELF.S"),
                       LoadError("自分のファイルをインクルードしようとしました:", "self.s")}));
    EXPECT_TRUE(ScriptErrorFlag());

    // Mutual includes: 101 files are read, then the cycle is reported.
    ClearErrorLog();
    EXPECT_TRUE(r.Load("a.s", false));
    EXPECT_EQ(r.Lines().size(), 101u);
    EXPECT_EQ(ErrorLogLines(), Strings{LoadError("インクルードファイルの無限循環エラーです。")});
    // Load still reports success, but FileName is left empty after the cycle.
    EXPECT_EQ(r.FileName(), "");

    // Include-once reads each file a single time.
    ClearErrorLog();
    // onceA includes onceB once; onceB's once-only include of onceA, which is already being read,
    // is skipped without an error, unlike a file that includes itself. onceA's second include of
    // onceB is skipped too, giving \\b then \\a.
    EXPECT_TRUE(r.Load("onceA.s", false));
    EXPECT_EQ(r.Lines(), (Strings{"\\b", "\\a"}));
    EXPECT_TRUE(ErrorLogLines().empty());
    EXPECT_EQ(r.FileName(), "onceA.s");

    // A missing include is reported and the rest loads.
    EXPECT_TRUE(r.Load("missing.s", false));
    EXPECT_EQ(r.Lines(), (Strings{"\\a", "\\b"}));
    EXPECT_EQ(ErrorLogLines(),
              Strings{LoadError("指定されたファイルが見つかりません:", "nowhere.s")});

    // A missing top file fails and leaves the loaded script in place.
    ClearErrorLog();
    EXPECT_FALSE(r.Load("gone.s", true));
    EXPECT_EQ(ErrorLogLines(), (Strings{LoadError("指定されたファイルが見つかりません:", "gone.s"),
                                        LoadError("ファイル読み込みに失敗しました。")}));
    // FileName and Lines still describe missing.s, and a jump naming the file that failed to load
    // is refused.
    EXPECT_EQ(r.FileName(), "missing.s");
    EXPECT_EQ(r.Lines(), (Strings{"\\a", "\\b"}));
    EXPECT_FALSE(r.Jump("gone.s", "@@x"));

    // The same name without force keeps what is loaded (position included).
    ClearErrorLog();
    ASSERT_TRUE(r.Load("ok.s", false));
    EXPECT_EQ(r.NextCommand(), "\\ok");
    // Names compare ignoring case, so "OK.S" counts as the same file, and the reader stays at the
    // end of its one command.
    EXPECT_TRUE(r.Load("OK.S", false));
    EXPECT_TRUE(r.AtEnd());
    // Forcing the load reads the file again and moves the reader back to its start.
    EXPECT_TRUE(r.Load("OK.S", true));
    EXPECT_FALSE(r.AtEnd());
    EXPECT_TRUE(ErrorLogLines().empty());
}

TEST_F(KelReaderTest, PrefixesQuietLabelsAndReadNotifications) {
    Game({{"main.s", "@@top\nhello\n\n\\x\n@@!q\nhello\n\n\\end"}});
    TKelReader r;
    std::vector<std::pair<std::string, int>> seen;
    // The notification gets the current label key (file name plus label) and the line offset each
    // time a new line is entered below a label. Lines under the quiet label @@!q are not reported,
    // though the @@!q line itself is reported as offset 4 of @@top.
    r.SetLabelEntryNotify(
        [&](const std::string& key, int offset) { seen.emplace_back(key, offset); });
    r.SetTextLinePrefix("\\mes,");
    r.SetEmptyLinePrefix("\\wait");
    // The search ignores case: "HELLO" matches "hello".
    ASSERT_TRUE(r.AddReplace("HELLO", "bye", 0));
    ASSERT_TRUE(r.Jump("main.s", "@@top"));
    // Under @@top a text line is replaced and then prefixed, and an empty line becomes the
    // empty-line prefix. Under the quiet label @@!q, lines come back unchanged, with no prefix and
    // no replacement.
    EXPECT_EQ(ReadAll(r), (Strings{"\\mes,bye", "\\wait", "\\x", "@@!q", "hello", "", "\\end"}));
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, int>>{
                  {"main.s@@top", 1}, {"main.s@@top", 2}, {"main.s@@top", 3}, {"main.s@@top", 4}}));

    // Lines that start with a tab, space, "/", "@" or "\" get no text-line prefix; replacement off
    // leaves the table alone but prefixes still apply.
    Game({{"p.s", "@@p\n\tx\n x\n/x\n@x\n\\x\nab"}});
    r.SetReplaceOn(false);
    ASSERT_TRUE(r.AddReplace("ab", "zz", 0));
    ASSERT_TRUE(r.Jump("p.s", "@@p"));
    // The tab and space lines come back with the leading blank dropped, and only "ab" gets the
    // prefix; SetReplaceOn(false) left it unreplaced although the entry was added.
    EXPECT_EQ(ReadAll(r), (Strings{"x", "x", "/x", "@x", "\\x", "\\mes,ab"}));

    // The prefixes are short texts.
    r.SetTextLinePrefix(std::string(300, 'p'));
    EXPECT_EQ(r.TextLinePrefix().size(), 127u);
}

TEST_F(KelReaderTest, PlainReplacementTable) {
    Game({{"main.s",
           "@@t\nABCab\n\x82\x61"
           "a\nxyz"}});
    TKelReader r;
    ASSERT_TRUE(r.AddReplace("ab", "[2]", 0));
    ASSERT_TRUE(r.AddReplace("abc", "[3]", 0));  // longer search texts act first
    ASSERT_TRUE(r.AddReplace("a", "<a>", 0));
    // An empty search text is still accepted and counted in the table, but it never matches.
    ASSERT_TRUE(r.AddReplace("", "never", 0));
    ASSERT_TRUE(r.AddReplace("XYZ", "old", 0));
    // The earlier "XYZ" entry is updated rather than added, and it keeps the later spelling as its
    // search text.
    ASSERT_TRUE(r.AddReplace("xyz", "\\new", 0));  // same search text: replaced in place
    // Kind 5 is refused and nothing is added.
    EXPECT_FALSE(r.AddReplace("q", "q", 5));
    ASSERT_EQ(r.ReplaceTable().size(), 5u);
    // The table is kept with longer search texts first, so "abc" and "xyz" lead.
    EXPECT_EQ(r.ReplaceTable()[0].search, "abc");
    EXPECT_EQ(r.ReplaceTable()[1].search, "xyz");
    // Replacement runs left to right, trying longer search texts first at each position, and its
    // output is not scanned again: "ABCab" gives "[3]" and then "[2]", and "<a>" keeps its "a". A
    // replacement starting with a backslash, like "\\new", reads back as a command.
    ASSERT_TRUE(r.Jump("main.s", "@@t"));
    // 0x82 0x61 is one character whose trail byte is "a"; it is not a match.
    EXPECT_EQ(ReadAll(r), (Strings{"[3][2]", "\x82\x61<a>", "\\new"}));

    // Delete matches ignoring case and removes the single entry, so a second delete finds nothing.
    // Without "abc", the unmatched "C" stays as written: "[2]C[2]".
    EXPECT_TRUE(r.DeleteReplace("ABC"));
    EXPECT_FALSE(r.DeleteReplace("abc"));
    ASSERT_TRUE(r.Jump("self", "@@t"));
    EXPECT_EQ(r.NextCommand(), "[2]C[2]");

    // ResetReplace empties the table, and the line comes back untouched.
    r.ResetReplace();
    EXPECT_TRUE(r.ReplaceTable().empty());
    ASSERT_TRUE(r.Jump("self", "@@t"));
    EXPECT_EQ(r.NextCommand(), "ABCab");
}

// The reader keeps what the interpreter prepared for a command with the command's place, as long
// as the line reads the same; a replacement or prefix that changes the line drops it.
TEST_F(KelReaderTest, PreparedCommandsFollowTheLineText) {
    Game({{"main.s", "@@t\n\\a,1\\b,2\n\t\\c,\t3\nab\n"}});
    // An empty subclass only gives each place a distinct object whose identity can be compared.
    struct Marker : TPreparedCommand {};
    TKelReader r;
    ASSERT_TRUE(r.Jump("main.s", "@@t"));
    // First pass: every place is new; each gets its own marker.
    std::vector<std::shared_ptr<TPreparedCommand>> markers;
    Strings first;
    while (!r.AtEnd()) {
        // NextCommandView hands back the command text and a pointer to the slot kept for that
        // command's place; the test fills each slot so later passes can see which slots survive.
        std::shared_ptr<TPreparedCommand>* slot = nullptr;
        first.emplace_back(r.NextCommandView(&slot));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(*slot, nullptr) << first.back();
        markers.push_back(std::make_shared<Marker>());
        *slot = markers.back();
    }
    // The tabs in "\t\\c,\t3" are dropped, giving "\\c,3".
    EXPECT_EQ(first, (Strings{"\\a,1", "\\b,2", "\\c,3", "ab"}));

    // Slots follow whole lines: a change to any part of a line drops the slots of every command on
    // it. Going back to earlier text is also a change, which is why the third pass drops the first
    // line again once the replacement is reset. The tab line keeps its slot throughout, since it
    // holds no "b" and gets no text prefix.
    struct Pass {
        const char* what;
        std::function<void()> change;
        Strings commands;
        std::vector<bool> kept;  // whether each place still holds its marker
    } passes[] = {
        {"unchanged lines keep everything", [] {}, first, {true, true, true, true}},
        {"a replacement drops the lines it changes",
         [&] { ASSERT_TRUE(r.AddReplace("b", "z", 0)); },
         {"\\a,1", "\\z,2", "\\c,3", "az"},
         {false, false, true, false}},
        {"a text-line prefix",
         [&] {
             r.ResetReplace();
             r.SetTextLinePrefix("\\mes,");
         },
         {"\\a,1", "\\b,2", "\\c,3", "\\mes,ab"},
         {false, false, true, false}},
    };
    // Each pass applies its change, jumps back to @@t and checks the places in order; a dropped
    // slot gets a fresh marker, so the next pass compares against the new one.
    for (Pass& p : passes) {
        p.change();
        ASSERT_TRUE(r.Jump("self", "@@t"));
        Strings got;
        for (size_t i = 0; !r.AtEnd(); ++i) {
            std::shared_ptr<TPreparedCommand>* slot = nullptr;
            got.emplace_back(r.NextCommandView(&slot));
            ASSERT_NE(slot, nullptr);
            ASSERT_LT(i, markers.size());
            EXPECT_EQ(*slot == markers[i], p.kept[i]) << p.what << ": " << got.back();
            if (!*slot) *slot = markers[i] = std::make_shared<Marker>();
        }
        EXPECT_EQ(got, p.commands) << p.what;
    }

    // A load of the file drops every prepared form.
    ASSERT_TRUE(r.Jump("main.s", "@@t"));
    std::shared_ptr<TPreparedCommand>* slot = nullptr;
    r.NextCommandView(&slot);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, nullptr);
}

TEST_F(KelReaderTest, ExpressionReplacementKinds) {
    Game({{"main.s", "@@t\nhi there\na,b,c\nfoo foo"}});
    // Kinds 1 to 4 treat the search text as an expression. Kind 1 puts the replacement in front of
    // matching lines, kinds 2 and 4 substitute from the search text alone and ignore the
    // replacement, and kind 3 splits the line on the pattern and puts the replacement in front of
    // each piece.
    struct Case {
        const char* what;
        std::string search, replace;
        int kind;
        Strings commands;
    } cases[] = {
        {"match puts the replacement in front",
         "m/^hi/",
         "\\say ",
         1,
         {"\\say hi there", "a,b,c", "foo foo"}},
        {"substitution", "s/foo/bar/g", "unused", 2, {"hi there", "a,b,c", "bar bar"}},
        {"substitution, kind 4", "s/there/you/", "", 4, {"hi you", "a,b,c", "foo foo"}},
        // The line end added for the expressions never shows: "c\r\n" comes back as "c".
        {"split and join", "/,/", "<", 3, {"<hi there", "<a<b<c", "<foo foo"}},
    };
    for (const auto& c : cases) {
        TKelReader r;
        ASSERT_TRUE(r.AddReplace(c.search, c.replace, c.kind));
        ASSERT_TRUE(r.Jump("main.s", "@@t"));
        EXPECT_EQ(ReadAll(r), c.commands) << c.what;
    }

    // A broken expression leaves lines alone and is logged once.
    TKelReader r;
    // A substitution that does not compile passes every line unchanged and is logged once, not
    // once per line.
    ASSERT_TRUE(r.AddReplace("s/(/x/", "", 2));
    ASSERT_TRUE(r.Jump("main.s", "@@t"));
    EXPECT_EQ(ReadAll(r), (Strings{"hi there", "a,b,c", "foo foo"}));
    EXPECT_EQ(ErrorLogLines().size(), 1u);
}

TEST_F(KelReaderTest, ExternalReplacerRunsBeforeTheTable) {
    Game({{"main.s", "@@t\nabc\n@@!q\nabc"}});
    // The external replacer sees each line before the table: it appends "x" to lines not starting
    // with "@", so "abc" becomes "abcx", and only then does the table turn "cx" into "\\C". The
    // line under the quiet label @@!q reaches neither.
    TKelReader::SetExternalReplacer(
        [](const std::string& line) { return line.starts_with("@") ? line : line + "x"; });
    TKelReader r;
    ASSERT_TRUE(r.AddReplace("cx", "\\C", 0));
    ASSERT_TRUE(r.Jump("main.s", "@@t"));
    EXPECT_EQ(ReadAll(r), (Strings{"ab\\C", "@@!q", "abc"}));
}

TEST_F(KelReaderTest, SaveAndRestore) {
    Game(
        {{"main.s", "@@top\n\\a\\b\n@@Second\nhello\n\\c\\d\\e"}, {"plain.s", "\\a\n\\b\\c\n\\d"}});
    TKelReader r;
    r.SetTextLinePrefix("\\mes,");
    r.SetEmptyLinePrefix("\\w");
    ASSERT_TRUE(r.AddReplace("hello", "bye", 0));
    ASSERT_TRUE(r.AddReplace("s/d/D/", "", 2));
    ASSERT_TRUE(r.Jump("main.s", "@@top"));
    for (int i = 0; i < 5; ++i) r.NextCommand();  // \a \b @@Second \mes,bye \c
    // Reading on past the @@Second line made it current, and its name is stored lower-cased.
    ASSERT_EQ(r.CurrentLabelName(), "@@second");

    TMemoryStream saved;
    r.SaveToStream(saved);
    // Fixed layout: byte 0 is the file name length, with its text from byte 1 in a 128-byte slot,
    // and byte 128 is the label's length and text in the next slot. At 256 comes the line offset
    // (2: two lines below @@second) and at 260 the character position (2: just after "\\c"), both
    // 32-bit little-endian.
    const uint8_t* p = saved.Data();
    ASSERT_GT(saved.Size(), TKelReader::kSaveFixedSize);
    EXPECT_EQ(p[0], 6);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 1), 6), "main.s");
    EXPECT_EQ(p[128], 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 129), 8), "@@second");
    EXPECT_EQ(LoadLE32(p + 256), 2u);  // line offset
    EXPECT_EQ(LoadLE32(p + 260), 2u);  // character position
    EXPECT_EQ(p[264], 1);
    // Bytes 265 and 393 are the length bytes of the text-line prefix ("\\mes,", 5) and the
    // empty-line prefix ("\\w", 2). Each sits in a 128-byte slot, and the second slot ends at 521;
    // one length byte plus 127 bytes of text matches the 127-byte prefix limit.
    EXPECT_EQ(p[265], 5);
    EXPECT_EQ(p[393], 2);
    // The current line text follows the 521-byte fixed part.
    std::string line = "\\c\\D\\e";
    // A 2-byte length precedes the saved current line, which holds the text after replacement (d
    // became D). A 32-bit count of replacement entries follows it, here 2.
    ASSERT_EQ(LoadLE16(p + 521), line.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p + 523), line.size()), line);
    size_t entries = 523 + line.size();
    EXPECT_EQ(LoadLE32(p + entries), 2u);

    TKelReader restored;
    saved.Seek(0);
    ASSERT_TRUE(restored.LoadFromStream(saved));
    // Restoring consumes the whole record, leaving nothing in the stream.
    EXPECT_EQ(saved.Remaining(), 0u);
    EXPECT_EQ(restored.PositionText(), r.PositionText());
    EXPECT_EQ(restored.TextLinePrefix(), "\\mes,");
    EXPECT_EQ(restored.EmptyLinePrefix(), "\\w");
    ASSERT_EQ(restored.ReplaceTable().size(), 2u);
    // Both readers go on from the middle of the saved line, with \\D and then \\e.
    EXPECT_EQ(ReadAll(restored), ReadAll(r));

    // Saved before any label: the reader resumes at the same line.
    TKelReader fresh;
    ASSERT_TRUE(fresh.Load("plain.s", true));
    fresh.NextCommand();
    fresh.NextCommand();
    TMemoryStream early;
    fresh.SaveToStream(early);
    early.Seek(0);
    TKelReader again;
    ASSERT_TRUE(again.LoadFromStream(early));
    EXPECT_EQ(ReadAll(again), ReadAll(fresh));
}

TEST_F(KelReaderTest, DamagedSaveDataChangesNothing) {
    Game({{"main.s", "@@top\n\\a\n\\b"}});
    TKelReader r;
    ASSERT_TRUE(r.AddReplace("x", "y", 0));
    ASSERT_TRUE(r.Jump("main.s", "@@top"));
    TMemoryStream good;
    r.SaveToStream(good);

    // Copies the good record and overwrites bytes at the given offset.
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = good.Bytes();
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // The entry count follows the 521-byte fixed part, the 2-byte line length and the line itself.
    size_t countAt = 523 + r.CurrentLineText().size();
    // Byte 0 set to 200 claims a file name longer than its 128-byte slot; the last four bytes of
    // the record are the kind of the final replacement entry.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated", std::vector<uint8_t>(good.Bytes().begin(), good.Bytes().begin() + 300)},
        {"short text too long", patched(0, {200})},
        {"negative entry count", patched(countAt, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"huge entry count", patched(countAt, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"unknown kind", patched(good.Size() - 4, {9, 0, 0, 0})},
    };
    // Every case must throw and leave the reader where it was, still at @@top and holding only its
    // own "keep" entry.
    for (const auto& c : cases) {
        TKelReader victim;
        ASSERT_TRUE(victim.Jump("main.s", "@@top"));
        ASSERT_TRUE(victim.AddReplace("keep", "me", 0));
        TMemoryStream s(c.bytes);
        EXPECT_THROW(victim.LoadFromStream(s), EReadError) << c.what;
        EXPECT_EQ(victim.NextCommand(), "\\a") << c.what;
        ASSERT_EQ(victim.ReplaceTable().size(), 1u) << c.what;
        EXPECT_EQ(victim.ReplaceTable()[0].search, "keep") << c.what;
    }

    // A position that no longer exists in the script is refused rather than followed.
    TMemoryStream far(patched(256, {0x00, 0x00, 0x00, 0x7F}));
    TKelReader victim;
    // Such a record makes the load return false instead of throwing, and the fresh reader has
    // nothing to read.
    EXPECT_FALSE(victim.LoadFromStream(far));
    EXPECT_EQ(victim.NextCommand(), "");
}

TEST_F(KelReaderTest, SplitsCommandsIntoItems) {
    // By default SplitCommand returns nine items, padded with empty strings. Commas inside quotes,
    // braces, brackets or balanced parentheses do not split, and unmatched closing parentheses are
    // plain text. A control byte such as 0x1F is dropped, and blank or empty input gives no items
    // at all.
    struct Case {
        std::string text;
        Strings items;
    } cases[] = {
        {"\\a,1,\"x,y\", f(1,2),{a,b},[1,2]",
         {"\\a", "1", "\"x,y\"", " f(1,2)", "{a,b}", "[1,2]", "", "", ""}},
        {"\\m,\"(\",2", {"\\m", "\"(\"", "2", "", "", "", "", "", ""}},
        {"\\m,((1,2),3),)),4", {"\\m", "((1,2),3)", "))", "4", "", "", "", "", ""}},
        {"\\m,\x83\x7B,1", {"\\m", "\x83\x7B", "1", "", "", "", "", "", ""}},
        {"a\x1F,b,", {"a", "b", "", "", "", "", "", "", ""}},
        {"  \t ", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommand(c.text), c.items) << c.text;
    // With an explicit separator and 0 as the third argument only the pieces found are returned,
    // so ten commas give eleven empty items.
    EXPECT_EQ(SplitCommand("1;2", ';', 0), (Strings{"1", "2"}));
    EXPECT_EQ(SplitCommand(std::string(10, ','), ',', 0).size(), 11u);
}

TEST_F(KelReaderTest, BrokenScriptsNeverHangOrCrash) {
    // Each file stresses one path of the reader: text-like and random bytes, a megabyte of braces
    // or of quotes, a hundred thousand commands on one line, a file of nothing but lead bytes, and
    // a block comment of 65536 stars. Each must be read to its end within bounds; the bounds are
    // exact where the input fixes the count, such as the 100000 commands of many.s.
    std::map<std::string, std::string> files;
    auto text = test::TextBytes(200000, 7);
    auto random = test::RandomBytes(100000, 11);
    files["text.s"] = std::string(text.begin(), text.end());
    files["random.s"] = std::string(random.begin(), random.end());
    files["braces.s"] = std::string(1 << 20, '{') + "\n\\a";
    files["quotes.s"] = "\\m," + std::string(1 << 20, '"') + "\\b\n\\c";
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "\\a";
    files["many.s"] = many;
    files["lead.s"] = std::string(1000, '\x82');
    files["comment.s"] = "/*" + std::string(1 << 16, '*') + "\n\\a";
    Game(files);

    struct Case {
        const char* name;
        size_t minCommands, maxCommands;
    } cases[] = {
        {"text.s", 1, 300000}, {"random.s", 1, 200000},    {"braces.s", 2, 2},
        {"quotes.s", 3, 3},    {"many.s", 100000, 100000}, {"lead.s", 1, 1},
        {"comment.s", 2, 2},
    };
    for (const auto& c : cases) {
        TKelReader r;
        r.SetTextLinePrefix("\\mes,");
        ASSERT_TRUE(r.Load(c.name, false)) << c.name;
        // The bound is raised above the default because text.s may yield up to 300000 commands.
        Strings commands = ReadAll(r, 400000);
        EXPECT_GE(commands.size(), c.minCommands) << c.name;
        EXPECT_LE(commands.size(), c.maxCommands) << c.name;
        EXPECT_TRUE(r.AtEnd()) << c.name;
        // Every command read must also go through SplitCommand without failing.
        for (const auto& cmd : commands) SplitCommand(cmd);
    }
}

}  // namespace
}  // namespace suzuri
