// The object manager's generic half: names, the lookup cache, the per-frame fan-outs, the
// dispatch to a kind's handlers and the objects' part of the saved variables. The kinds are the
// test's own, registered like every real kind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "graphics/CellDraw.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"
#include "script/ObjectManager.h"

namespace suzuri {
namespace {

// A button-like object: clicks land inside [x, x + 10) on both axes; it keeps a number that it
// saves, and logs what reaches it.
class Spot : public TKelObjectDataCustom {
  public:
    using TKelObjectDataCustom::TKelObjectDataCustom;
    // The left and top edge of the 10-pixel square that HitClick accepts; Add sets it after Build,
    // so every object the fixture makes has it.
    int x = 0;
    // The number "set" stores and "?get" answers; SaveToStream and LoadFromStream carry it as one
    // 32-bit integer, which is how it survives a save and load.
    int32_t kept = 0;
    // A navigation anchor while `anchored`, in the layer masks of `mask`.
    bool anchored = false;
    // The point NavigationAnchor hands out; its default mask of 1 matches the default of
    // Anchor::mask in the navigation test.
    int ax = 0, ay = 0;
    uint32_t mask = 1;
    // Reports an anchor only while anchored and only if its mask shares a bit with the asked
    // layerMask; otherwise px and py are left untouched.
    bool NavigationAnchor(uint32_t layerMask, int& px, int& py) const override {
        if (!anchored || (mask & layerMask) == 0) return false;
        px = ax;
        py = ay;
        return true;
    }
    std::vector<std::string> log;
    // With x = 5 the square is 5..14 on both axes: (7,7) hits, while (15,5) misses because px < 15
    // fails.
    bool HitClick(uint32_t, int px, int py) override {
        return px >= x && px < x + 10 && py >= x && py < x + 10;
    }
    // Logs the manager's offset as seen through OffsetX and OffsetY, so the fan-out test can check
    // that SetOffset reached each object before its time step.
    void TimeMove(int ms, uint32_t) override {
        log.push_back(test::Cat({"time ", std::to_string(ms), " at ", std::to_string(OffsetX()),
                                 ",", std::to_string(OffsetY())}));
    }
    // The two log words let the test tell whether DrawAll passed includeUpper through.
    void Draw(TARGB8888CellDraw&, uint32_t, bool includeUpper) override {
        log.push_back(includeUpper ? "draw upper" : "draw");
    }
    void MouseMove(uint32_t, int px, int) override {
        log.push_back(test::Cat({"move ", std::to_string(px)}));
    }
    void MouseDown(uint32_t, int px, int) override {
        log.push_back(test::Cat({"down ", std::to_string(px)}));
    }
    void RestoreState() override { log.push_back("restore"); }
    // Writes exactly one I32 and LoadFromStream reads exactly one, so the two must stay in step or
    // every later object in the stream is read from the wrong place.
    bool SaveToStream(TMemoryStream& stream) override {
        stream.WriteI32(kept);
        return true;
    }
    bool LoadFromStream(TMemoryStream& stream) override {
        kept = stream.ReadI32();
        return true;
    }
};

// Factory for both test kinds; the kind and name go straight to the base constructor and the
// script is not used.
std::unique_ptr<TKelObjectDataCustom> MakeSpot(const TObjectKind& kind, std::string name,
                                               TKelScript&) {
    return std::make_unique<Spot>(kind, std::move(name));
}

// "set" n keeps n; "?get" answers it; anything else is unknown.
TObjectCommandResult SpotCommand(const TObjectCall& call) {
    // Any command word other than "set" reports UnknownCommand, which makes the script line fail,
    // as "scp,s(0)\get" shows below.
    if (call.code != CommandCodeOf("set\0")) return TObjectCommandResult::UnknownCommand;
    // Argument 1 is the number after the command word: for "set,42" it is 42, which "?get" then
    // reads back.
    static_cast<Spot&>(call.object).kept = TObjectArgs(call).Int(1);
    return TObjectCommandResult::Handled;
}
TObjectCommandResult SpotQuery(const TObjectCall& call) {
    if (call.code != CommandCodeOf("get\0")) return TObjectCommandResult::UnknownCommand;
    // The answer lands where ResultInt(0) reads it in the scoped-lines test.
    TObjectArgs(call).Answer(static_cast<Spot&>(call.object).kept);
    return TObjectCommandResult::Handled;
}

// Two kinds share one factory. 201 is a button with both handlers; 202 has no command or query
// handler, so "scp,q\set,1" has nowhere to go and fails.
const TObjectKindRegistration kSpotKinds{std::span<const TObjectKind>(std::vector<TObjectKind>{
    {.name = "spot",
     .code = 201,
     .displayClass = kClassButton,
     .create = &MakeSpot,
     .command = &SpotCommand,
     .query = &SpotQuery},
    // The same objects in a class the button fan-outs do not reach.
    {.name = "quietspot", .code = 202, .displayClass = kClassNone, .create = &MakeSpot},
})};

// Each test runs with a fresh error log and script error flag, cleared again afterwards so a
// failure cannot leak into the next test.
class ObjectManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ClearErrorLog();
        ClearScriptErrorFlag();
    }
    void TearDown() override {
        ClearErrorLog();
        ClearScriptErrorFlag();
    }
    // Builds through the kind registry by kind name, sets x, then hands ownership to the manager;
    // the returned reference is to the object the manager now owns.
    Spot& Add(const char* kind, const std::string& name, int x) {
        auto object = TKelObjectManager::Build(kind, name, script_);
        EXPECT_NE(object, nullptr);
        auto* spot = static_cast<Spot*>(object.get());
        spot->x = x;
        EXPECT_TRUE(objects().Add(std::move(object)));
        return *spot;
    }
    TKelObjectManager& objects() { return script_.Objects(); }

    test::TempDir dir_;
    // Member order matters: the directory exists before chdir_ enters it, and script_ is made
    // last, inside it; destruction runs in reverse.
    test::ScopedChdir chdir_{dir_.Path()};
    TKelScript script_;
};

TEST_F(ObjectManagerTest, NamesAreFoundIgnoringCaseThroughTheCache) {
    // Each byte is weighed by its 1-based position: 'a'·1 + 'b'·2 = 97 + 196 = 293.
    EXPECT_EQ(ObjectNameHash("ab"), uint32_t('a') * 1 + uint32_t('b') * 2);
    Spot& first = Add("SPOT", "0_Pic,0", 0);
    EXPECT_EQ(first.KindCode(), 201);
    // Build still succeeds for the case-variant name, but Add refuses it because the name is
    // taken, ignoring case.
    EXPECT_FALSE(objects().Add(TKelObjectManager::Build("spot", "0_PIC,0", script_)));
    EXPECT_EQ(objects().Find("0_pic,0"), &first);
    EXPECT_EQ(objects().Find("0_PIC,0"), &first);  // from the cache now
    // More names than the cache holds push the first out; it is still found by the list.
    for (int i = 0; i < 20; ++i) Add("spot", test::Cat({"n", std::to_string(i)}), 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(objects().Find(test::Cat({"N", std::to_string(i)})), nullptr);
    EXPECT_EQ(objects().Find("0_pic,0"), &first);
    // A deleted name that was cached is gone.
    EXPECT_TRUE(objects().Delete("0_Pic,0"));
    EXPECT_EQ(objects().Find("0_pic,0"), nullptr);
    EXPECT_FALSE(objects().Delete("0_pic,0"));
    // An unknown kind name gives no object, and Add turns down the resulting null.
    EXPECT_EQ(TKelObjectManager::Build("nosuchkind", "x", script_), nullptr);
    EXPECT_FALSE(objects().Add(nullptr));
}

TEST_F(ObjectManagerTest, FanOutsFollowCreationOrderAndClasses) {
    // Clearing first leaves only the three objects below in the fan-outs.
    objects().Clear();
    Spot& low = Add("spot", "low", 0);
    Spot& high = Add("spot", "high", 5);  // overlaps low at 5..9
    Spot& quiet = Add("quietspot", "quiet", 0);
    const TClassSet buttons = ClassSet({kClassButton});
    // At (7,7) both low (0..9) and high (5..14) are hit; the one created later wins.
    EXPECT_EQ(objects().HitTest(~0u, 7, 7, buttons), &high);  // the later of two
    EXPECT_EQ(objects().HitTest(~0u, 2, 2, buttons), &low);
    EXPECT_EQ(objects().HitTest(~0u, 2, 2, ClassSet({kClassImage})), nullptr);
    // quiet is reached only through a class set that includes kClassNone.
    EXPECT_EQ(objects().HitTest(~0u, 2, 2, ClassSet({kClassNone, 16})), &quiet);

    // The offset is set before TimeMoveAll, so each button object logs "at 3,-4".
    objects().SetOffset(3, -4);
    objects().TimeMoveAll(~0u, 16, kDrawingClasses);
    TARGB8888CellDraw cells;
    objects().DrawAll(cells, ~0u, kDrawingClasses, true);
    objects().MouseMoveAll(~0u, 4, 5, buttons);
    objects().MouseDownAll(~0u, 6, 7, buttons);
    const std::vector<std::string> frame = {"time 16 at 3,-4", "draw upper", "move 4", "down 6"};
    EXPECT_EQ(low.log, frame);
    EXPECT_EQ(high.log, frame);
    // quiet's class is left out by both kDrawingClasses and the button set, so none of these four
    // fan-outs logs anything in it.
    EXPECT_TRUE(quiet.log.empty());
    // Restoring reaches every object, whatever its class.
    objects().RestoreAll();
    EXPECT_EQ(quiet.log, std::vector<std::string>{"restore"});
    EXPECT_EQ(low.log.back(), "restore");

    // 0 and -5 are refused and the weights stay at 1 along and 10 across, the same values Clear
    // restores after 2 and 3 were set.
    objects().SetNavigationWeights(0, -5);
    EXPECT_EQ(objects().AlongWeight(), 1);
    EXPECT_EQ(objects().CrossWeight(), 10);
    objects().SetNavigationWeights(2, 3);
    objects().Clear();
    EXPECT_EQ(objects().Count(), 0u);
    EXPECT_EQ(objects().AlongWeight(), 1);
    EXPECT_EQ(objects().CrossWeight(), 10);
}

TEST_F(ObjectManagerTest, PointerNavigationWeighsTheWayAndFallsBackToTheNearest) {
    struct Anchor {
        int x, y;
        uint32_t mask = 1;
    };
    struct Case {
        const char* what;
        std::vector<Anchor> anchors;
        int along, across;
        int fromX, fromY, dx, dy;
        int toX, toY;
    };
    const std::vector<Anchor> four = {{200, 100}, {100, 300}, {150, 140}, {50, 100}};
    const Case cases[] = {
        {"right: along the row beats the nearer one off it", four, 1, 10, 100, 100, 1, 0, 200, 100},
        {"right with even weights", four, 1, 1, 100, 100, 1, 0, 150, 140},
        {"left", four, 1, 10, 100, 100, -1, 0, 50, 100},
        {"down: straight on beats the nearer one to the side", four, 1, 10, 100, 100, 0, 1, 100,
         300},
        // Nothing above: the nearest of all, weighed as for up (across 10, along 1).
        {"up falls back to the nearest", four, 1, 10, 100, 100, 0, -1, 100, 300},
        {"nearest 49 away: stays", {{100, 149}}, 1, 10, 100, 100, 0, -1, 100, 100},
        {"nearest 50 away: jumps", {{100, 150}}, 1, 10, 100, 100, 0, -1, 100, 150},
        {"within 3 pixels is where the pointer is",
         {{102, 101}, {300, 100}},
         1,
         10,
         100,
         100,
         1,
         0,
         300,
         100},
        {"every anchor under the pointer",
         {{100, 100}, {100, 100}},
         1,
         10,
         100,
         100,
         1,
         0,
         100,
         100},
        {"no anchors", {}, 1, 10, 100, 100, 1, 0, 100, 100},
        {"ties keep the earlier", {{100, 120}, {120, 100}}, 1, 1, 100, 100, 1, 1, 100, 120},
        {"another layer mask is not seen",
         {{200, 100, 2}, {300, 100}},
         1,
         10,
         100,
         100,
         1,
         0,
         300,
         100},
        // Off the screen (800 × 600): never a target, not even as the nearest.
        {"off screen", {{900, 100}, {-5, 100}}, 1, 10, 100, 100, 1, 0, 100, 100},
        {"from an unknown pointer", {{10, 10}}, 1, 10, -100000, -100000, 1, 0, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        objects().Clear();
        objects().SetNavigationWeights(c.along, c.across);
        for (size_t i = 0; i < c.anchors.size(); ++i) {
            Spot& spot = Add("spot", test::Cat({"a", std::to_string(i)}), 0);
            spot.anchored = true;
            spot.ax = c.anchors[i].x;
            spot.ay = c.anchors[i].y;
            spot.mask = c.anchors[i].mask;
        }
        // An anchored object of a class outside navigation, sitting at (0,0), is added in every
        // case; the "no anchors" case staying at (100,100) shows it is never chosen.
        Add("quietspot", "outside the navigation classes", 0);
        static_cast<Spot*>(objects().Find("outside the navigation classes"))->anchored = true;
        // Returns the new pointer position; when no anchor qualifies, it is the starting point
        // unchanged.
        const auto [x, y] = objects().NavigatePointer(c.fromX, c.fromY, 1, 800, 600, c.dx, c.dy);
        EXPECT_EQ(x, c.toX);
        EXPECT_EQ(y, c.toY);
    }
}

TEST_F(ObjectManagerTest, ScopedLinesReachTheKindsHandlers) {
    // Declares a two-element spot array, whose objects the save tests find as "0_s,0" and "0_s,1",
    // and one quietspot.
    ASSERT_TRUE(script_.ExecuteText("gvar,spot,s(2)\\gvar,quietspot,q"));
    // scp,s(1) scopes the following lines to element 1, so "set,42" reaches SpotCommand and "?get"
    // reaches SpotQuery.
    ASSERT_TRUE(script_.ExecuteText("scp,s(1)\\set,42\\?get"));
    EXPECT_EQ(script_.Calculation().Evaluate("ResultInt(0)", 0).integer, 42);
    // A query with no answer, a command the kind does not know, and a kind with no commands.
    for (const char* line : {"scp,s(0)\\?set", "scp,s(0)\\get", "scp,q\\set,1"}) {
        // Cleared before each line so that each failure checked belongs to that line alone.
        ClearScriptErrorFlag();
        EXPECT_FALSE(script_.ExecuteText(line)) << line;
    }
}

TEST_F(ObjectManagerTest, SavedVariablesCarryTheObjectsState) {
    ASSERT_TRUE(script_.ExecuteText("gvar,spot,s(2)\\scp,s(0)\\set,7\\scp,s(1)\\set,9"));
    TMemoryStream saved;
    // The interpreter table carries each object's SaveToStream state; Reset drops the objects, and
    // the stream is rewound before LoadTable rebuilds them.
    script_.Calculation().SaveTable(TTableKind::Interpreter, saved);
    script_.Reset();
    EXPECT_EQ(objects().Find("0_s,0"), nullptr);
    saved.Seek(0);
    script_.Calculation().LoadTable(TTableKind::Interpreter, saved);
    auto* first = dynamic_cast<Spot*>(objects().Find("0_s,0"));
    auto* second = dynamic_cast<Spot*>(objects().Find("0_s,1"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->kept, 7);
    EXPECT_EQ(second->kept, 9);
}

TEST_F(ObjectManagerTest, ARefusedLoadLeavesNoObjectOfTheDamagedSave) {
    // The save's table holds s(0) and s(1); it is cut inside the state of s(1), after s(0) was
    // built. The game's own `keep` is all that stays, as it was.
    ASSERT_TRUE(script_.ExecuteText("gvar,spot,s(2)\\scp,s(0)\\set,7\\scp,s(1)\\set,9"));
    TMemoryStream saved;
    script_.SaveGameState(saved);
    const std::string bytes(saved.Bytes().begin(), saved.Bytes().end());
    const size_t second = bytes.rfind("0_s,1");  // its element in the table
    ASSERT_NE(second, std::string::npos);
    script_.Reset();
    ASSERT_TRUE(script_.ExecuteText("gvar,spot,keep\\scp,keep\\set,5"));
    const size_t count = objects().Count();
    Spot* keep = nullptr;
    // Scans for a name containing "keep" rather than assuming its full form; if several match, the
    // last one wins.
    for (size_t i = 0; i < count; ++i) {
        if (objects().At(i).Name().find("keep") != std::string::npos) {
            keep = dynamic_cast<Spot*>(&objects().At(i));
        }
    }
    ASSERT_NE(keep, nullptr);
    const std::string keepName = keep->Name();

    // Keeps the bytes up to 7 past the start of that name: if the name begins at offset 100, the
    // cut stream is 107 bytes long.
    TMemoryStream cut(std::vector<uint8_t>(saved.Bytes().begin(),
                                           saved.Bytes().begin() + static_cast<long>(second) + 7));
    // The refused load must leave the manager exactly as before: the same count, no s(0) or s(1),
    // and keep still holding 5.
    EXPECT_FALSE(script_.LoadGameState(cut, false));
    EXPECT_EQ(objects().Find("0_s,0"), nullptr);
    EXPECT_EQ(objects().Find("0_s,1"), nullptr);
    EXPECT_EQ(objects().Count(), count);
    auto* kept = dynamic_cast<Spot*>(objects().Find(keepName));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->kept, 5);
}

}  // namespace
}  // namespace suzuri
