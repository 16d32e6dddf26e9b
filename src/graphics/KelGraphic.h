// TKelGraphic: owns the screen image and the compositor and runs the screen transitions (freeze,
// cross-fade, rule wipe, colour fade, animated transition).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/Stream.h"
#include "graphics/ARGB8888.h"
#include "graphics/CellDraw.h"

namespace suzuri {

// The image layer that plays animated transitions (".b" files). The graphic only drives it.
class ITransitionLayer {
  public:
    virtual ~ITransitionLayer() = default;
    // Loads the file (forced), places the layer at (0, 0) with z 65500, replaces the animation's
    // first image by a copy of the snapshot, starts motion 0 and shows the layer. False when the
    // file could not be loaded.
    virtual bool StartTransition(const std::string& file, const TARGB8888& snapshot) = 0;
    // After a load: the animation's first image becomes a copy of the snapshot again.
    virtual void ReplaceFirstImage(const TARGB8888& snapshot) = 0;
    virtual void SetSoundChannels(int playChannel, int levelChannel) = 0;
    virtual void Advance(int elapsed) = 0;
    // Adds the layer's draw commands; `mask` stands where the layer's draw mask goes.
    virtual void Draw(TARGB8888CellDraw& cells, int mask) = 0;
    virtual bool Finished() const = 0;
    virtual void Reset() = 0;
    virtual void SaveState(TMemoryStream& stream) = 0;
    virtual void LoadState(TMemoryStream& stream) = 0;
};

enum TTransitionState : uint8_t {
    kTransNone = 0,
    kTransFrozen = 1,
    kTransCrossFade = 2,
    kTransFadeIn = 3,
    kTransWipeOut = 4,
    kTransWipeIn = 5,
    kTransCrossFadeEnd = 6,
    kTransFadeInEnd = 7,
    kTransColour = 8,
    kTransAnimated = 9,
};

constexpr int kWholeScreenPriority = 0xFFFF;
constexpr size_t kGraphicStateSize = 284;
constexpr size_t kRuleNameMax = 127;

// Applies a whole-screen colour operation (0 blend, 1 screen, 2 multiply, 3 toward negative) with
// colour `colour` (its alpha is the strength) to every pixel of `image`, keeping alpha.
void ApplyScreenColourOperation(TARGB8888& image, int operation, uint32_t colour);

class TKelGraphic {
  public:
    // Issues the scene's draw commands into the compositor; `priorityLimit` tells which part of
    // the scene the graphic is about to compose (commands at or above it are not drawn anyway).
    using SceneCallback = std::function<void(TARGB8888CellDraw& cells, int priorityLimit)>;

    explicit TKelGraphic(ITransitionLayer* layer = nullptr);

    void SetScreenSize(int width, int height);
    void SetBackground(uint32_t colour) { background_ = colour | 0xFF000000u; }
    uint32_t Background() const { return background_; }
    void SetSceneCallback(SceneCallback callback) { scene_ = std::move(callback); }
    // Issues the scene's commands for a frame through the scene callback, when there is one.
    void IssueScene(int priorityLimit = kCellFullPriority) {
        if (scene_) scene_(cells_, priorityLimit);
    }
    void SetFadeRequest(bool on) { fadeRequest_ = on; }
    bool FadeRequest() const { return fadeRequest_; }
    void SetSoundChannels(int playChannel, int levelChannel);
    int PlayChannel() const { return playChannel_; }
    int LevelChannel() const { return levelChannel_; }

    void Freeze(int priority);
    void FadeOut(int duration, int priority, std::string_view file);
    void FadeIn(int duration, int priority, std::string_view file);
    void ColourFade(int duration, int priority, int operation, uint32_t colour);
    void EndTransition();
    void Advance(int elapsed);
    void Render(bool halfLine, int priorityLimit = kCellFullPriority);
    void Present(IFramePresenter& presenter, bool force, bool halfLine);
    void Present(const SurfaceDesc& surface, bool force, bool halfLine);
    const TARGB8888& ImageForCapture() const;
    void SaveState(TMemoryStream& stream) const;
    // Reads the state block and the layer's state. A damaged block raises EError (EReadError when
    // short) and leaves the current state unchanged.
    void LoadState(TMemoryStream& stream);
    void ResetAll();

    TARGB8888CellDraw& Cells() { return cells_; }
    TARGB8888& Screen() { return screen_; }
    TARGB8888& Snapshot() { return snapshot_; }
    const TARGB8888& Work() const { return work_; }
    int State() const { return state_; }
    int Priority() const { return priority_; }
    int Elapsed() const { return elapsed_; }
    int Duration() const { return duration_; }
    const std::string& RuleName() const { return ruleName_; }
    // 0..255 along the transition.
    int Progress() const;
    bool WholeScreenTransition() const;

  private:
    void Enter(int state, int duration, int priority);
    void LoadRule();
    void AddTransitionCommand();
    void ComputeWork(bool halfLine);
    uint32_t CurrentMixColour() const;

    ITransitionLayer* layer_;
    SceneCallback scene_;
    TARGB8888 screen_, snapshot_, work_;
    TARGB8888CellDraw cells_;
    uint32_t background_ = 0xFF000000u;
    bool fadeRequest_ = false;
    std::string ruleName_;
    int state_ = kTransNone;
    int elapsed_ = 0;
    int duration_ = 0;
    uint32_t currentColour_ = 0;
    uint32_t previousColour_ = 0;
    int operation_ = 0;
    int playChannel_ = 0;
    int levelChannel_ = 0;
    int priority_ = kWholeScreenPriority;
    std::array<uint8_t, 124> rest_{};
    bool fullPresent_ = true;
};

}  // namespace suzuri
