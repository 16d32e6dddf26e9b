// Object plug-ins: the example dice library loaded from the test's game folder, commands through
// ObjectOP and its argument block, the registry's loading rules and its clean unloading.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ObjectScriptTest.h"
#include "base/Error.h"
#include "objects/PluginObjects.h"
#include "platform/DynamicLibrary.h"

namespace suzuri::test {
namespace {

namespace fs = std::filesystem;
using Slots = std::array<std::string, TKelDLLCustomObject::kSlots>;

// Places a built library in the game folder (the working folder) under `name`.
void Install(const std::string& built, const std::string& name) {
    fs::create_directories(fs::path(name).parent_path());
    fs::copy_file(built, name, fs::copy_options::overwrite_existing);
}

// The library's own counters, through a handle of the test's own.
struct DiceCounters {
    explicit DiceCounters(const std::string& path) : library(DynamicLibrary::Load(path)) {}
    int32_t Call(const char* name) const { return library->Function<int32_t (*)()>(name)(); }
    int32_t Live() const { return Call("DiceLive"); }
    std::unique_ptr<DynamicLibrary> library;
};

class PluginObjectTest : public ObjectScriptTest {
  protected:
    void SetUp() override { Install(SUZURI_DICE_PLUGIN, "plugins/dice.so"); }
    void TearDown() override {
        // Objects of plug-in kinds go before their libraries.
        script_.SetKindSource(nullptr);
        script_.Reset();
        registry_.Release();
        ObjectScriptTest::TearDown();
    }
    // Loads the slots and starts the interpreter with the plug-in kinds.
    void Start(const Slots& files, const Slots& kinds) {
        registry_.Load(files, kinds);
        script_.SetKindSource(&registry_);
        StartScript();
    }
    void StartDice() { Start({"plugins\\dice.so"}, {"dice"}); }
    // The error a load raises, or "" when it loads.
    std::string LoadError(const Slots& files, const Slots& kinds) {
        try {
            registry_.Load(files, kinds);
        } catch (const EError& e) {
            return Cp932ToUtf8(e.what());
        }
        return "";
    }

    TKelDLLCustomObject registry_;
};

TEST_F(PluginObjectTest, CommandsAndTheirResults) {
    StartDice();
    const std::string longText(255, 'x');
    struct Case {
        const char* line;
        std::vector<int32_t> ints;      // ResultInt(0...) afterwards
        std::vector<std::string> strs;  // ResultStr(0...) afterwards
    };
    // Each case starts from ResultInt = 3, 0, 7 and ResultStr(0) = "old".
    const Case cases[] = {
        // Arguments come back slot by slot; an empty field leaves its slot zero.
        {"\\echo,1,\"ab\",,4", {1, 0, 0, 4}, {"1", "ab", "", "4"}},
        // Nine arguments: eight are passed, and the answer replaces every result.
        {"\\echo,1,2,3,4,5,6,7,8,9", {1, 2, 3, 4, 5, 6, 7, 8, 0}, {"1", "2", "3", "4", "5"}},
        // Answers with every slot zero clear the results.
        {"\\none", {0, 0, 0}, {""}},
        // Handled without answers: the results stay, whatever the plug-in wrote.
        {"\\scribble,1", {3, 0, 7}, {"old"}},
        // A string slot without its zero byte is read to 255 bytes.
        {"\\long", {0}, {longText, ""}},
        // The command word as the script wrote it.
        {"\\word", {0}, {"\\word"}},
        {"\\?word", {0}, {"\\?word"}},
    };
    for (const Case& c : cases) {
        Run("\\gvar,dice,d\n\\cal,ResultInt(0)=3,ResultInt(2)=7,ResultStr(0)=\"old\"\n\\scp,d\n" +
            std::string(c.line) + "\n\\del,d\n");
        for (size_t i = 0; i < c.ints.size(); ++i) EXPECT_EQ(Int(int(i)), c.ints[i]) << c.line << i;
        for (size_t i = 0; i < c.strs.size(); ++i) EXPECT_EQ(Str(int(i)), c.strs[i]) << c.line << i;
        EXPECT_TRUE(ErrorLogLines().empty()) << c.line;
    }
}

TEST_F(PluginObjectTest, ObjectsKeepTheirOwnStateAndRollWithinTheirSides) {
    StartDice();
    Run("\\gvar,dice,a\n\\gvar,dice,b\n\\scp,a\n\\add,2\n\\add,3\n\\scp,b\n\\add,10\n\\scp,"
        "a\n\\get\n");
    EXPECT_EQ(Int(0), 5);
    Run("\\scp,b\n\\get\n");
    EXPECT_EQ(Int(0), 10);
    // The same seed gives the same roll; a roll lies within its sides.
    Run("\\scp,a\n\\seed,42\n\\roll,20\n");
    const int32_t first = Int(0);
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 20);
    EXPECT_EQ(Str(0), "d20");
    Run("\\scp,b\n\\seed,42\n\\roll,20\n");
    EXPECT_EQ(Int(0), first);
    int plugins = 0;
    for (size_t i = 0; i < script_.Objects().Count(); ++i) {
        const TKelObjectDataCustom& object = script_.Objects().At(i);
        if (object.KindCode() != 34) continue;
        ++plugins;
        EXPECT_EQ(object.GetStateText(), "ObjectName(dice)");
    }
    EXPECT_EQ(plugins, 2);
}

TEST_F(PluginObjectTest, UnhandledAndUnknownAnswersAreReported) {
    StartDice();
    // Both stop the script with their error.
    EXPECT_FALSE(script_.ExecuteText("\\gvar,dice,d\n\\cal,ResultInt(0)=3\n\\scp,d\n\\bogus,1\n"));
    EXPECT_TRUE(Logged("未定義の命令：\\bogus,1"));
    ClearErrorLog();
    ClearScriptErrorFlag();
    // An answer outside 0..2 is reported and the block is not read.
    EXPECT_FALSE(script_.ExecuteText("\\scp,d\n\\bad\n"));
    EXPECT_TRUE(Logged("プラグインの結果が不正です：7 \\bad"));
    EXPECT_EQ(Int(0), 3);
}

TEST_F(PluginObjectTest, LoadingSkipsMissingFilesAndTheLastSlotOfANameWins) {
    Install(SUZURI_DICE_PLUGIN, "plugins/later.so");
    Start({"plugins\\missing.so", "plugins\\dice.so", "", "plugins\\Later.so"},
          {"gone", "Dice", "", "DICE"});
    ASSERT_EQ(registry_.Count(), 2u);
    const DiceCounters first(fs::absolute("plugins/dice.so"));
    const DiceCounters later(fs::absolute("plugins/later.so"));
    Run("\\gvar,dice,d\n");
    EXPECT_EQ(first.Live(), 0);
    EXPECT_EQ(later.Live(), 1);
    // A reset frees the objects through ObjectDestroy.
    script_.Reset();
    EXPECT_EQ(later.Live(), 0);
}

TEST_F(PluginObjectTest, APluginKindTakesPrecedenceOverABuiltInKind) {
    Start({"plugins\\dice.so"}, {"math"});
    Run("\\gvar,math,m\n\\scp,m\n\\add,6\n\\get\n");
    EXPECT_EQ(Int(0), 6);
    // Another interpreter without the registry keeps the built-in kind.
    TKelScript plain;
    plain.Reset();
    EXPECT_TRUE(plain.ExecuteText("\\gvar,math,m\n\\scp,m\n\\abs,-2\n"));
    EXPECT_EQ(plain.Calculation().Evaluate("ResultInt(0)", 0).integer, 2);
}

TEST_F(PluginObjectTest, PathsOutsideTheGameFolderAndBrokenLibrariesAreRefused) {
    Install(SUZURI_DICE_WITHOUT_OP, "plugins/noop.so");
    WriteFile("plugins/text.so", "not a library");
    fs::create_directories("inner");
    const std::string absolute = fs::absolute("plugins/dice.so").string();
    struct Case {
        std::string file;
        std::string error;
    };
    const Case cases[] = {
        {absolute, "Not Found ObjectDLL \r\n(" + absolute + ")"},
        {"inner\\..\\plugins\\dice.so", "Not Found ObjectDLL \r\n(inner\\..\\plugins\\dice.so)"},
        {"plugins\\noop.so", "関数(ObjectOP)の所得に失敗しました"},
        {"plugins\\text.so",
         "Not Found ObjectDLL \r\n(" + fs::canonical("plugins/text.so").string() + ")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadError({"plugins\\dice.so", c.file}, {"dice", "other"}), c.error) << c.file;
        // The slots before the refused one stay loaded until the registry is released.
        EXPECT_EQ(registry_.Count(), 1u) << c.file;
        registry_.Release();
    }
    // A link inside the game folder that leads out of it is refused as well.
    TempDir outside;
    Install(SUZURI_DICE_PLUGIN, outside / "dice.so");
    fs::create_symlink(outside / "dice.so", "plugins/link.so");
    EXPECT_EQ(LoadError({"plugins\\link.so"}, {"dice"}),
              "Not Found ObjectDLL \r\n(plugins\\link.so)");
}

TEST_F(PluginObjectTest, EachRegistryLoadsAndUnloadsItsLibraries) {
    const std::string path = fs::canonical("plugins/dice.so");
    {
        const DiceCounters counters(path);
        const int32_t initialized = counters.Call("DiceInitialized");
        const int32_t finalized = counters.Call("DiceFinalized");
        auto first = std::make_unique<TKelDLLCustomObject>();
        auto second = std::make_unique<TKelDLLCustomObject>();
        first->Load({"plugins\\dice.so"}, {"dice"});
        second->Load({"plugins\\dice.so"}, {"dice"});
        EXPECT_EQ(counters.Call("DiceInitialized"), initialized + 2);
        first.reset();
        EXPECT_EQ(counters.Call("DiceFinalized"), finalized + 1);
        second.reset();
        EXPECT_EQ(counters.Call("DiceFinalized"), finalized + 2);
    }
    // No handle is left: the library is gone from the process.
    EXPECT_FALSE(DynamicLibrary::IsLoaded(path));
    registry_.Load({"plugins\\dice.so"}, {"dice"});
    EXPECT_TRUE(DynamicLibrary::IsLoaded(path));
    registry_.Release();
    EXPECT_FALSE(DynamicLibrary::IsLoaded(path));
}

TEST_F(PluginObjectTest, TheExtensionObjectHandsItsTextToTheHandler) {
    std::vector<std::string> told;
    services_.extension = [&](const std::string& text) { told.push_back(text); };
    StartScript();
    Run("\\scp,ext\n\\s,\"hello\"\n\\i\n\\s,12\n");
    EXPECT_EQ(told, (std::vector<std::string>{"hello", "12"}));
    EXPECT_FALSE(script_.ExecuteText("\\scp,ext\n\\x\n"));
    EXPECT_TRUE(Logged("未定義の命令：\\x"));
}

}  // namespace
}  // namespace suzuri::test
