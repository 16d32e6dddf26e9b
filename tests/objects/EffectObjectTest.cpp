// The "eff" object driven by script text through a small host, and golden pictures of the
// transitions it starts, taken at fixed times of the virtual clock.
//
// The golden PNGs live in tests/data/golden/. Run the tests with SUZURI_UPDATE_GOLDEN=1 to write
// them again after an intended change of the pictures, then look at them before keeping them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Golden.h"
#include "TestUtil.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "graphics/DisplayPresenter.h"
#include "layers/ScriptGraphics.h"
#include "objects/ObjectServices.h"
#include "script/KelScript.h"
#include "script/PackedGameTest.h"

namespace suzuri {
namespace {

constexpr int kW = 160, kH = 120;

// Gives the "eff" objects one TScriptGraphics and routes the graphic time advance and the reset
// to it, as the game host does.
class GraphicsHost : public TScriptHost {
  public:
    explicit GraphicsHost(TScriptGraphics& graphics) : graphics_(graphics) {
        services_.graphics = &graphics;
    }
    void Attach(TKelScript& script) { script.SetObjectServices(&services_); }
    void AdvanceGraphicState(int ms) override { graphics_.Advance(ms); }
    void OnReset() override { graphics_.Reset(); }

  private:
    TScriptGraphics& graphics_;
    TGameObjectServices services_;
};

// A 120 x 90 picture with a red ramp across and a green ramp down, no alpha.
void PaintScenePicture(TARGB8888& image) {
    image.SetSize(120, 90);
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 120; ++x) {
            image.SetPixel(
                x, y, 0xFF000080u | uint32_t(x * 255 / 119) << 16 | uint32_t(y * 255 / 89) << 8);
        }
    }
    image.UpdateHasAlpha();
    image.Touch();
}

// A grey diagonal ramp of the screen size as PNG bytes: the rule picture of the wipes.
std::vector<uint8_t> RulePng(const test::TempDir& dir) {
    std::vector<uint32_t> pixels(kW * kH);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            uint32_t v = uint32_t((x + y) * 255 / (kW - 1 + kH - 1));
            pixels[y * kW + x] = 0xFF000000u | v << 16 | v << 8 | v;
        }
    }
    std::string error;
    const std::string path = dir / "rule-source.png";
    EXPECT_TRUE(WriteScreenPng(path, pixels, kW, kH, error)) << error;
    return test::ReadFile(path);
}

std::string Utf8Log() {
    std::string all;
    for (const std::string& line : ErrorLogLines()) all += Cp932ToUtf8(line) + "\n";
    return all;
}

class EffectObjectTest : public test::PackedGameTest {
  protected:
    EffectObjectTest() { PaintScenePicture(picture_); }

    // Packs the script (with the rule picture) and runs its first frame. The scene shows the
    // ramp picture at priority 100 while the script variable "scene" is not 0, and always a small
    // square at priority 300: white while "scene" is 0, green after.
    void Start(const std::string& script) {
        Game({{"main.s", script}, {"rule.png", std::string(rulePng_.begin(), rulePng_.end())}});
        graphics_ = std::make_unique<TScriptGraphics>(kW, kH);
        host_ = std::make_unique<GraphicsHost>(*graphics_);
        script_ = std::make_unique<TKelScript>(host_.get());
        host_->Attach(*script_);
        script_->SetLockMask(0);
        graphics_->Graphic().SetSceneCallback([this](TARGB8888CellDraw& cells, int) {
            const bool show = script_->Calculation().Evaluate("scene", 0).integer != 0;
            if (show) {
                cells.DrawImageCommand(20, 15, 0, 0, 120, 90, 100, 0, &picture_, 255, 0, 0xFFFFFF,
                                       kBlendCopy);
            }
            cells.FillCommand(70, 50, 90, 70, 300, 0, show ? 0xFF00FF00u : 0xFFFFFFFFu, kBlendCopy);
        });
        ASSERT_TRUE(script_->Execute("\\go,@@top,\"main.s\""));
        Frame(0);
    }
    // One frame of the frame loop: step the interpreter, then compose.
    void Frame(int ms) {
        script_->Step(ms, true);
        graphics_->Compose(false);
        ASSERT_FALSE(ScriptErrorFlag()) << Utf8Log();
    }
    int32_t Int(const std::string& expression) {
        return script_->Calculation().Evaluate(expression, 0).integer;
    }

    // Compares the captured picture with the golden PNG, naming the first differing pixel; with
    // SUZURI_UPDATE_GOLDEN=1 writes the PNG instead.
    test::TempDir scratch_;
    std::vector<uint8_t> rulePng_ = RulePng(scratch_);
    TARGB8888 picture_;
    std::unique_ptr<TScriptGraphics> graphics_;
    std::unique_ptr<GraphicsHost> host_;
    std::unique_ptr<TKelScript> script_;
};

// The script behind every picture: a dark blue first scene with the white square, captured
// after 100 ms; then the second scene (orange background, the ramp picture, the green square)
// and the transition under test, which starts at 100 ms and lasts 400 ms.
std::string TransitionScript(const std::string& transition) {
    return "@@top\n\\gvar,int,scene\n\\scp,eff\n\\bg,$203040\n\\wait,100\n\\c\n\\bg,$C08020\n"
           "\\cal,scene=1\n" +
           transition + "\n\\wait,100000\n";
}

TEST_F(EffectObjectTest, TransitionsMatchTheirGoldenPictures) {
    const struct {
        const char* name;
        const char* transition;
        int frames;   // frames of 100 ms after the capture
        int state;    // the transition state at the picture
        int elapsed;  // the transition's elapsed time at the picture
    } cases[] = {
        {"before", "\\wait,1", 0, kTransFrozen, 0},  // the captured first scene
        {"crossfade_200", "\\fdo,0,400", 2, kTransCrossFade, 200},
        {"crossfade_done", "\\fdo,0,400", 4, kTransNone, 0},
        {"wipe_100", "\\fdo,1,400,\"rule.png\"", 1, kTransWipeOut, 100},
        {"wipe_300", "\\fdo,1,400,\"rule.png\"", 3, kTransWipeOut, 300},
        {"wipein_200", "\\fdi,3,400,\"rule.png\"", 2, kTransWipeIn, 200},
        {"fadein_100", "\\fdi,0,400", 1, kTransFadeIn, 100},
        // Red at half strength blended over the scene: half way, then the overlay that stays.
        {"colour_200", "\\fdo,2,400,$80FF0000,0", 2, kTransColour, 200},
        {"colour_stays", "\\fdo,2,400,$80FF0000,0", 5, kTransColour, 400},
        {"negative_200", "\\fdo,2,400,$FFFFFFFF,3", 2, kTransColour, 200},
        // Drawn as a command at priority 200: the green square at 300 stays on top.
        {"command_crossfade_200", "\\fdo,0,400,,200", 2, kTransCrossFade, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(TransitionScript(c.transition));
        Frame(100);  // the capture, the second scene and the start of the transition
        for (int i = 0; i < c.frames; ++i) Frame(100);
        EXPECT_EQ(graphics_->Graphic().State(), c.state);
        EXPECT_EQ(graphics_->Graphic().Elapsed(), c.elapsed);
        test::ExpectGolden(graphics_->ImageForCapture(), c.name);
    }
}

// Each command of the object, then the queries that read the state back.
TEST_F(EffectObjectTest, CommandsAndQueries) {
    const struct {
        const char* commands;
        const char* query;
        int32_t expected;
    } cases[] = {
        // The background is stored opaque, and the query answers it as stored.
        {"\\bg,$123456", "\\?bg", static_cast<int32_t>(0xFF123456u)},
        {"\\bg,$7F123456", "\\?bg", static_cast<int32_t>(0xFF123456u)},
        {"", "\\?bg", static_cast<int32_t>(0xFF000000u)},
        {"\\mb,1", "\\?mb", 1},
        {"\\mb,1\n\\mb,0", "\\?mb", 0},
        {"\\dc,14", "\\?dc", 14},
        {"\\sc,15", "\\?sc", 15},
        {"\\dc,3\n\\sc,7", "\\?dc", 3},
        {"\\dc,3\n\\sc,7", "\\?sc", 7},
        {"\\c", "\\?c", 1},
        {"\\c,500", "\\?c", 1},
        {"\\c\n\\i", "\\?c", 0},
        {"\\c\n\\fdo,0,300", "\\?c", 1},
        {"", "\\?c", 0},
        {"\\cc\n\\cc,3", "\\?c", 0},
        {"\\fdo,9,300", "\\?c", 0},             // unknown modes do nothing
        {"\\fdi,1,300,\"rule.b\"", "\\?c", 0},  // an animation cannot fade in
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.commands) + " / " + c.query);
        Start(std::string("@@top\n\\gvar,int,scene\n\\cal,ResultInt(2)=9\n\\scp,eff\n") +
              c.commands + "\n" + c.query + "\n\\wait,100000\n");
        EXPECT_EQ(Int("ResultInt(0)"), c.expected);
        EXPECT_EQ(Int("ResultInt(2)"), 0);  // queries clear the results first
    }
}

TEST_F(EffectObjectTest, FadeArgumentsReachTheTransition) {
    const struct {
        const char* command;
        int state, duration, priority;
        const char* rule;
    } cases[] = {
        {"\\fdo,0,300", kTransCrossFade, 300, 0xFFFF, ""},
        {"\\fdo,0,300,,120", kTransCrossFade, 300, 120, ""},
        {"\\fdo,1,250,\"rule.png\",40", kTransWipeOut, 250, 40, "rule.png"},
        {"\\fdi,0,200", kTransFadeIn, 200, 0xFFFF, ""},
        {"\\fdi,3,200,\"rule.png\"", kTransWipeIn, 200, 0xFFFF, "rule.png"},
        {"\\fdo,2,150,$40FFFFFF,1", kTransColour, 150, 0xFFFF, ""},
        {"\\fdo,2,150,$40FFFFFF,1,77", kTransColour, 150, 77, ""},
        {"\\fdi,2,150,$40000000,2,66", kTransColour, 150, 66, ""},
        // Without a layer to play it, an animated transition is a cross-fade of its time.
        {"\\fdo,1,350,\"wave.b\"", kTransCrossFade, 350, 0xFFFF, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Start(std::string("@@top\n\\gvar,int,scene\n\\scp,eff\n\\c\n") + c.command +
              "\n\\wait,100000\n");
        const TKelGraphic& g = graphics_->Graphic();
        EXPECT_EQ(g.State(), c.state);
        EXPECT_EQ(g.Duration(), c.duration);
        EXPECT_EQ(g.Priority(), c.priority);
        EXPECT_EQ(g.RuleName(), c.rule);
    }
    // The animated transition without a layer ends after its time like a cross-fade.
    Start("@@top\n\\gvar,int,scene\n\\scp,eff\n\\c\n\\fdo,1,350,\"wave.b\"\n\\wait,100000\n");
    for (int i = 0; i < 4; ++i) Frame(100);
    EXPECT_EQ(graphics_->Graphic().State(), kTransNone);
}

TEST_F(EffectObjectTest, BadChannelsAndUnknownCommandsAreReported) {
    const struct {
        const char* command;
        const char* message;
    } cases[] = {
        {"\\dc,15", "[ERROR]:\\dc:範囲外のチャンネルを指定しました"},
        {"\\dc,-1", "[ERROR]:\\dc:範囲外のチャンネルを指定しました"},
        {"\\sc,16", "[ERROR]:\\sc:範囲外のチャンネルを指定しました"},
        {"\\tt,1", "[ERROR]:未定義の命令：\\tt,1"},
        {"\\?zz", "[ERROR]:未定義の命令：\\?zz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Game({{"main.s", std::string("@@top\n\\scp,eff\n\\dc,4\n\\sc,5\n") + c.command +
                             "\n\\gvar,int,after\n"}});
        TScriptGraphics graphics(kW, kH);
        GraphicsHost host(graphics);
        TKelScript script(&host);
        host.Attach(script);
        ClearErrorLog();
        ClearScriptErrorFlag();
        ASSERT_TRUE(script.Execute("\\go,@@top,\"main.s\""));
        script.Step(16, true);
        EXPECT_TRUE(ScriptErrorFlag());
        EXPECT_NE(Utf8Log().find(c.message), std::string::npos) << Utf8Log();
        // The old channels stay and the script stops at the error.
        EXPECT_EQ(graphics.Graphic().PlayChannel(), 4);
        EXPECT_EQ(graphics.Graphic().LevelChannel(), 5);
        EXPECT_EQ(script.Calculation().Lookup("after", 0), TTableKind::None);
    }
}

TEST_F(EffectObjectTest, ResetEndsTheTransitionAndClearsTheState) {
    Start(
        "@@top\n\\gvar,int,scene\n\\scp,eff\n\\bg,$FFFFFF\n\\mb,1\n\\dc,2\n\\c\n"
        "\\fdo,0,400,,50\n\\wait,100000\n");
    ASSERT_EQ(graphics_->Graphic().State(), kTransCrossFade);
    graphics_->Reset();
    const TKelGraphic& g = graphics_->Graphic();
    EXPECT_EQ(g.State(), kTransNone);
    EXPECT_EQ(g.Priority(), 0xFFFF);
    EXPECT_EQ(g.Background(), 0xFF000000u);
    ASSERT_TRUE(script_->Execute("\\?bg"));
    EXPECT_EQ(Int("ResultInt(0)"), static_cast<int32_t>(0xFF000000u));  // opaque black
    EXPECT_FALSE(graphics_->MixBlend());
    EXPECT_EQ(g.PlayChannel(), 0);
    graphics_->Compose(false);
    // The white square of the scene on black.
    EXPECT_EQ(graphics_->ImageForCapture().Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(graphics_->ImageForCapture().Pixel(80, 60), 0xFFFFFFFFu);
}

TEST_F(EffectObjectTest, GameStateCarriesTheTransitionBlock) {
    Start(
        "@@top\n\\gvar,int,scene\n\\scp,eff\n\\bg,$336699\n\\sc,9\n\\c\n"
        "\\fdo,1,400,\"rule.png\",1234\n\\wait,100000\n");
    TGraphicStatePart part(graphics_->Graphic());
    script_->SetStatePart(TStateSection::Graphic, &part);
    Frame(100);
    TMemoryStream saved;
    script_->SaveGameState(saved);

    // Let the transition end and change the state, then load the save back.
    for (int i = 0; i < 4; ++i) Frame(100);
    ASSERT_EQ(graphics_->Graphic().State(), kTransNone);
    ASSERT_TRUE(script_->Execute("\\bg,0"));
    saved.Seek(0);
    ASSERT_TRUE(script_->LoadGameState(saved)) << Utf8Log();
    const TKelGraphic& g = graphics_->Graphic();
    EXPECT_EQ(g.State(), kTransWipeOut);
    EXPECT_EQ(g.Elapsed(), 100);
    EXPECT_EQ(g.Duration(), 400);
    EXPECT_EQ(g.Priority(), 1234);
    EXPECT_EQ(g.RuleName(), "rule.png");
    EXPECT_EQ(g.Background(), 0xFF336699u);
    EXPECT_EQ(g.LevelChannel(), 9);
}

}  // namespace
}  // namespace suzuri
