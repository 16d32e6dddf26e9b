// A scene skip without loading through the real runner: the scene-skip picture stands in for the
// scene while the script runs ahead, what the script loads and shows meanwhile is only noted, and
// when the player's click ends the skip the scene comes back as the script last left it.
#include <gtest/gtest.h>

#include "RunnerScene.h"

namespace suzuri {
namespace {

using SceneSkipTest = test::RunnerSceneTest;

std::string Fill(const char* colour) {
    return test::Cat(
        {"frame 64 48\nmotion \"idle\"\nlayer \"f\"\n"
         "key t=0 type=fill dst=0,0,64,48 mul=",
         colour, "\n"});
}

TEST_F(SceneSkipTest, ThePictureStandsInUntilTheSkipEndsThenTheSceneIsAsTheScriptLeftIt) {
    AddAnimation("System\\SceneSkip\\SceneSkip.b", Fill("#FF00FF"));
    AddAnimation("red.b", Fill("#FF0000"));
    AddAnimation("blue.b", Fill("#0000FF"));
    // A red scene; the skip starts, the scene turns blue under the picture and the script keeps
    // running ahead through its waits; a click at frame 20 ends the skip.
    SetScript(
        "\\gvar,img,bg\r\n\\gvar,int,rounds\r\n"
        "\\scp,bg\r\n\\l,\"red.b\"\r\n\\e\r\n"
        "\\scp,skey\r\n\\a,$10001,\"click\"\r\n"
        "\\wait,300\r\n"
        "\\scp,sys\r\n\\lk,0\r\n\\ss,1\r\n\\p,6\r\n"
        "\\wait,50\r\n"
        "\\scp,bg\r\n\\l,\"blue.b\"\r\n"
        "@@loop\r\n\\cal,rounds=rounds+1\r\n\\wait,1000\r\n\\jmp,@@loop\r\n");
    Run(26, {10, 16, 26}, "20 click 5 5\n");
    const auto before = Shot(10);
    const auto skipping = Shot(16);
    const auto after = Shot(26);
    EXPECT_EQ(Rgb(*before, 5, 5), 0xFF0000u);
    EXPECT_EQ(Rgb(*skipping, 5, 5), 0xFF00FFu) << "the scene-skip picture";
    EXPECT_EQ(Rgb(*after, 5, 5), 0x0000FFu) << "the load noted during the skip, taken up";
}

TEST_F(SceneSkipTest, AResetDuringTheSkipLeavesNothingOnlyNoted) {
    AddAnimation("System\\SceneSkip\\SceneSkip.b", Fill("#FF00FF"));
    AddAnimation("blue.b", Fill("#0000FF"));
    // The skip starts after the first 300 ms, in which input is not read (skipping frames take
    // 1 ms each); the reset key starts the game over at @@reset, which loads the blue scene: the
    // load must happen, not just be noted.
    game_.SetText("StartUp.s",
                  "@@top\r\n\\scp,skey\r\n\\a,$10052,\"reset\"\r\n\\wait,400\r\n"
                  "\\scp,sys\r\n\\lk,0\r\n\\ss,1\r\n\\p,6\r\n"
                  "@@loop\r\n\\wait,1000\r\n\\jmp,@@loop\r\n"
                  "@@reset\r\n\\gvar,img,bg\r\n\\scp,bg\r\n\\l,\"blue.b\"\r\n\\e\r\n"
                  "\\wait,100000\r\n");
    test::WriteFile(answers_, "yes\nexit\n");
    Run(30, {18, 30}, "20 key 82\n");
    const auto skipping = Shot(18);
    const auto after = Shot(30);
    EXPECT_EQ(Rgb(*skipping, 5, 5), 0xFF00FFu);
    EXPECT_EQ(Rgb(*after, 5, 5), 0x0000FFu);
}

}  // namespace
}  // namespace suzuri
