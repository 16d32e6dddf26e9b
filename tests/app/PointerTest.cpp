// The pointers a game shows: the game-pointer and system-pointer layers ("csr", "scsr"), placed
// like any layer (a high z puts them over everything, the camera does not move them) with the
// motion chosen from what the script waits for, and the system mouse
// cursor shown, hidden and idle-hidden from the script's "inp" settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RunnerScene.h"
#include "TestUtil.h"
#include "app/GameHost.h"
#include "input/InputLib.h"
#include "platform/FakeInputSource.h"
#include "script/KelScript.h"

namespace suzuri {
namespace {

using PointerLayerTest = test::RunnerSceneTest;

TEST_F(PointerLayerTest, TheGamePointerShowsTheWaitOverTheUpperLayers) {
    // An 8 × 8 mark: red while the script waits for a click, green otherwise ("*OnWait" is
    // missing, so a timed wait shows "*Default").
    AddAnimation("mark.b",
                 "frame 8 8\n"
                 "motion \"*Default\"\nlayer \"m\"\nkey t=0 type=fill dst=0,0,8,8 mul=#00FF00\n"
                 "motion \"*OnClick\"\nlayer \"m\"\nkey t=0 type=fill dst=0,0,8,8 mul=#FF0000\n");
    AddAnimation("cover.b",
                 "frame 64 48\nmotion \"idle\"\nlayer \"c\"\n"
                 "key t=0 type=fill dst=0,0,64,48 mul=#0000FF\n");
    AddAnimation("badge.b",
                 "frame 4 4\nmotion \"idle\"\nlayer \"b\"\n"
                 "key t=0 type=fill dst=0,0,4,4 mul=#FFFFFF\n");
    SetScript(
        "\\gvar,img,cover\r\n"
        "\\scp,cover\r\n\\l,\"cover.b\"\r\n\\p,0,0,1000,0\r\n\\e\r\n"
        "\\scp,csr\r\n\\l,\"mark.b\"\r\n\\p,10,10,60000,0\r\n\\e\r\n"
        "\\scp,scsr\r\n\\l,\"badge.b\"\r\n\\p,12,12,60001,0\r\n\\e\r\n"
        "\\scp,skey\r\n\\a,$10001,\"click\"\r\n"
        "\\clk\r\n");
    Run(20, {12, 20}, "14 click 40 40\n");
    const auto waitingShot = Shot(12);
    const auto afterShot = Shot(20);
    EXPECT_EQ(Rgb(*waitingShot, 0, 0), 0x0000FFu) << "the upper layer covers the screen";
    EXPECT_EQ(Rgb(*waitingShot, 10, 10), 0xFF0000u) << "a click wait: the mark is red, on top";
    EXPECT_EQ(Rgb(*waitingShot, 12, 12), 0xFFFFFFu) << "the system pointer is over the game's";
    EXPECT_EQ(Rgb(*afterShot, 10, 10), 0x00FF00u) << "no click wait: the default motion";
    EXPECT_EQ(Rgb(*afterShot, 30, 30), 0x0000FFu);
}

TEST_F(PointerLayerTest, GameLayersFollowThePointerOnlyWhileTheScriptWaitsForThePlayer) {
    // Grey, yellow under the pointer. The scene waits 600 ms (frame 25), then for a click.
    AddAnimation(
        "hover.b",
        "frame 64 48\n"
        "motion \"idle\"\nlayer \"f\"\nkey t=0 type=fill dst=16,16,48,32 mul=#808080\n"
        "layer \"a\"\nkey t=0 type=hit dst=16,16,48,32\n"
        "motion \"*OnMouse\"\nlayer \"f\"\nkey t=0 type=fill dst=16,16,48,32 mul=#FFFF00\n"
        "layer \"a\"\nkey t=0 type=hit dst=16,16,48,32\n"
        "motion \"*OffMouse\"\nlayer \"f\"\nkey t=0 type=fill dst=16,16,48,32 mul=#808080\n"
        "layer \"a\"\nkey t=0 type=hit dst=16,16,48,32\n");
    SetScript(
        "\\gvar,img,b\r\n\\scp,b\r\n\\l,\"hover.b\"\r\n\\e\r\n\\scp\r\n"
        "\\wait,600\r\n\\clk\r\n");
    Run(36, {18, 36}, "14 move 30 20\n16 move 31 20\n32 move 32 21\n");
    const auto waitingShot = Shot(18);
    const auto clickWaitShot = Shot(36);
    EXPECT_EQ(Rgb(*waitingShot, 30, 20), 0x808080u) << "a timed wait: no hover";
    EXPECT_EQ(Rgb(*clickWaitShot, 30, 20), 0xFFFF00u) << "a click wait: hover";
}

TEST_F(PointerLayerTest, ASliderDragsInALoopThatWaitsForAClickOrTime) {
    // The volume slider of the scripting guide: a 4-pixel thumb on a 40-pixel track (travel 2 to
    // 38 for the values 0 to 10), polled in a loop of \clk,25; the player drags the thumb from
    // the left end to the right end.
    AddAnimation("track.b",
                 "frame 40 20\nmotion \"idle\"\nlayer \"t\"\n"
                 "key t=0 type=fill dst=0,0,40,20 mul=#404040\n"
                 "layer \"hit\"\nkey t=0 type=hit dst=0,0,40,20\n");
    SetScript(
        "\\gvar,bar,vol\r\n\\gvar,int,seen\r\n"
        "\\scp,vol\r\n\\l,\"rect,0,0,4,20,$FFFFFFFF\",\"track.b\",0\r\n\\p,10,20,0,0\r\n"
        "\\mv,10\r\n\\v,0\r\n\\ui,1\r\n\\e\r\n"
        "@@loop\r\n\\clk,25\r\n\\scp,inp\r\n\\gsc\r\n"
        "\\if,ResultInt(0)==1\r\n\\scp,vol\r\n\\?v\r\n\\cal,seen=ResultInt(0)\r\n\\fi\r\n"
        "\\jmp,@@loop\r\n");
    test::WriteFile(out_ / "input.txt",
                    "20 down left 12 30\n22 move 25 30\n24 move 48 30\n26 up left 48 30\n");
    const test::RunResult r =
        RunWith("--frames 30 --input input.txt --dump-vars " + (out_ / "vars.json"));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> json = test::ReadFile(out_ / "vars.json");
    EXPECT_NE(std::string(json.begin(), json.end())
                  .find("\"name\":\"seen\",\"type\":\"int\",\"depth\":0,\"dims\":[1],"
                        "\"elements\":[10]"),
              std::string::npos)
        << std::string(json.begin(), json.end());
}

// The system mouse cursor follows "inp" "ms" (shown when 1) and "mh" (idle hiding after that many
// ms; 0 never), which the game host hands to the input device every frame.
TEST(PointerCursorTest, ScriptSettingsShowHideAndIdleHideTheCursor) {
    test::TempDir dir;
    test::ScopedChdir chdir(dir.Path());
    test::FakeInputSource source;
    TInput input(source);
    TGameHost host(&input, 64, 48);
    TKelScript script(&host);
    host.Attach(script);
    script.Reset();
    int64_t now = 0;
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            now += 25;
            host.BeginFrame(now, 25);
            script.Step(25, true);
        }
    };
    frames(2);
    EXPECT_TRUE(source.cursorVisible);

    ASSERT_TRUE(script.ExecuteText("\\scp,inp\\ms,0"));
    frames(1);
    EXPECT_FALSE(source.cursorVisible) << "a game that draws its own pointer hides the cursor";

    ASSERT_TRUE(script.ExecuteText("\\ms,1\\mh,100"));
    frames(2);
    EXPECT_TRUE(source.cursorVisible);
    frames(4);
    EXPECT_FALSE(source.cursorVisible) << "hidden after 100 ms without a move";

    ASSERT_TRUE(script.ExecuteText("\\mh,0"));
    frames(1);
    EXPECT_TRUE(source.cursorVisible) << "0: the cursor never hides";
    frames(20);
    EXPECT_TRUE(source.cursorVisible);
}

// The pointer layers are part of the saved game and a reset empties them; the system script
// moves the same layers as the game script.
TEST(PointerStateTest, SavedWithTheGameSharedWithTheSystemScriptAndEmptiedByAReset) {
    test::TempDir dir;
    test::ScopedChdir chdir(dir.Path());
    TGameHost host(nullptr, 64, 48);
    TGameHost systemHost(nullptr, 64, 48);
    TKelScript script(&host);
    TKelScript system(&systemHost, &script);
    host.Attach(script);
    systemHost.SharePointersOf(host);
    systemHost.Attach(system);
    script.Reset();
    system.Reset();
    auto position = [&](const char* object) {
        EXPECT_TRUE(script.ExecuteText(std::string("\\scp,") + object + "\\?p"));
        std::vector<int32_t> p;
        for (int i = 0; i < 3; ++i) {
            p.push_back(
                script.Calculation().Evaluate("ResultInt(" + std::to_string(i) + ")", 0).integer);
        }
        return p;
    };
    ASSERT_TRUE(script.ExecuteText("\\scp,csr\\p,5,6,7,0\\scp,scsr\\p,8,9,10,0"));
    TMemoryStream saved;
    script.SaveGameState(saved);
    ASSERT_TRUE(system.ExecuteText("\\scp,csr\\p,1,1,1,0"));
    EXPECT_EQ(position("csr"), (std::vector<int32_t>{1, 1, 1})) << "the system script's csr";
    system.Reset();
    EXPECT_EQ(position("csr"), (std::vector<int32_t>{1, 1, 1})) << "kept when the system restarts";

    saved.Seek(0);
    ASSERT_TRUE(script.LoadGameState(saved));
    EXPECT_EQ(position("csr"), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(position("scsr"), (std::vector<int32_t>{8, 9, 10}));
    script.Reset();
    EXPECT_EQ(position("csr"), (std::vector<int32_t>{0, 0, 0}));
}

}  // namespace
}  // namespace suzuri
