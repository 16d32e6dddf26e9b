// TImageLib: one on-screen layer showing an animated bitmap (a ".b" animation, a still picture or
// a plain rectangle) with position, depth and opacity, timed movement, visibility and enablement,
// hit testing and mouse-over motions. The owner calls Update, MouseMove and Draw every frame;
// drawing only adds commands to the compositor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "anim/AnimationBmp.h"
#include "base/Stream.h"
#include "graphics/CellDraw.h"

namespace suzuri {

class TSound;
class TAnimationSoundBridge;

inline constexpr int kImageEffectCount = 16;
inline constexpr size_t kImageNameMax = 127;
inline constexpr size_t kImageUserTextMax = 63;
inline constexpr int kImageMouseFar = -10000;

// Deferred display (process-wide, like the sound's): while on, layers only record what they are
// asked to load, show and play; Restore replays it.
void SetImageDeferred(bool on);
bool ImageDeferred();

// One tweened value at progress p of 0..1024 from s to e by easing type: 1 linear, 2 B-spline
// over s, s, e, e, 3 ease-out, 4 ease-in, 5 Hermite (linear values), 6 ease-out with a decaying
// shake of random(40) − 20; any other type gives e at once. p < 0 gives s, p ≥ 1024 gives e.
int TweenValue(int easing, int s, int e, int p, const TRandomSource& random);

class TImageLib {
  public:
    using THook = std::function<void(TImageLib&)>;

    // Every field of the layer that travels in its saved state.
    struct Fields {
        uint8_t visible = 0;
        uint8_t enabled = 0;
        int32_t motion = 0;
        uint8_t parameter = 255;
        uint8_t staticChannel = 0;
        uint8_t streamChannel = 0;
        int32_t x = 0, y = 0, z = 0, alpha = 255;
        int32_t startX = 0, startY = 0, startZ = 0;
        int32_t targetX = 0, targetY = 0, targetZ = 0;
        int32_t moveRemaining = 0, moveTotal = 0;
        uint8_t easing = 1;
        int32_t startAlpha = 255, targetAlpha = 255;
        int32_t fadeRemaining = 0, fadeTotal = 0;
        uint8_t anchorH = 0, anchorV = 0;
        std::string file, extra;
        std::array<int32_t, 4> hit{};
        std::array<int32_t, 4> hover{};
        int32_t mouseX = kImageMouseFar, mouseY = kImageMouseFar;
        uint8_t mouseMask = 255, drawMask = 255;
        int32_t lastMotion = 0;
        std::array<int32_t, 4> userInts{};
        std::array<std::string, 4> userTexts;
        int32_t pointX = 0, pointY = 0;  // the pointer anchor offset
        uint8_t hold = 0;
        std::array<int32_t, kAnimMaxLayers> layerTimes{};
        std::array<int32_t, kAnimMaxLayers> layerDelays{};
    };

    explicit TImageLib(TSound* sound = nullptr);
    virtual ~TImageLib();
    TImageLib(const TImageLib&) = delete;
    TImageLib& operator=(const TImageLib&) = delete;

    virtual void Clear();
    virtual void Update(uint32_t mask, int elapsed);
    virtual void Draw(TARGB8888CellDraw& cells, uint32_t mask, int offsetX, int offsetY);
    virtual void Show();
    virtual void Hide();
    virtual void Enable();
    virtual void Disable();
    virtual void MouseMove(uint32_t mask, int x, int y);
    virtual void Remember();
    virtual void Restore();

    // False when the image file could not be found or loaded (the names are stored as given).
    // The second file, when given and found, adds to the first: a ".b" file brings its motions
    // and shows the first file's pictures in place of its own images 0, 1, …; a picture takes the
    // place of image 0. A second file that is found but does not load fails the whole load.
    bool LoadImage(const std::string& name, const std::string& extra, bool force);
    // A plain rectangle through the name "rect,x1,y1,x2,y2,$aarrggbb", loaded forced.
    bool SetRect(int x1, int y1, int x2, int y2, uint32_t colour);
    void MoveTo(int x, int y, int z, int duration);
    void FadeTo(int alpha, int duration);
    void SetEasing(int type) { f_.easing = static_cast<uint8_t>(type); }
    void SetAnchor(int horizontal, int vertical);
    void SetHitRect(int x1, int y1, int x2, int y2) { f_.hit = {x1, y1, x2, y2}; }
    void SetHoverRect(int x1, int y1, int x2, int y2) { f_.hover = {x1, y1, x2, y2}; }
    void SetMasks(int mouse, int draw);
    void SetHold(bool on) { f_.hold = on ? 1 : 0; }
    // Index 0..15; others are ignored.
    void SetEffect(int index, std::string effect);
    const std::string& Effect(int index) const;
    // Applies the 16 effect strings to the animation's pictures again (after "flt").
    void ApplyEffects();
    void SetPointAnchor(int x, int y);
    void SetUserInt(int index, int value);
    void SetUserText(int index, std::string text);
    void SetSoundChannels(int staticChannel, int streamChannel);
    void SetParameter(int value);

    void SelectMotion(int index, bool restart);
    void SelectMotionByName(std::string_view name, bool restart);
    int CurrentMotion() const { return f_.motion; }
    int MotionIndex(std::string_view name) const { return anim_.MotionIndex(name); }
    std::string MotionName(int index) const { return anim_.MotionName(index); }
    bool HitTest(int x, int y) const;
    // Edges after anchoring: which 0 left/top, 1 centre/middle, 2 right/bottom; of the current
    // position, or of the position being moved to.
    int Left(int which) const;
    int Top(int which) const;
    int TargetLeft(int which) const;
    int TargetTop(int which) const;
    int Width() const { return anim_.FrameWidth(); }
    int Height() const { return anim_.FrameHeight(); }

    // Entry `index` of the animation's layer-time table; index outside 0..255 sets every entry,
    // values below 0 become 0. The query clamps the index.
    void SetLayerTime(int index, int value);
    int LayerTime(int index) const;

    void SaveState(TMemoryStream& stream);
    // EError (the layer unchanged) when the block is damaged or truncated.
    void LoadState(TMemoryStream& stream);
    // LoadState in two steps, so that a layer with a block of its own after this one reads and
    // checks all of it before anything changes. ReadState puts the stream back on failure.
    struct SavedState {
        Fields fields;
        std::array<std::string, kImageEffectCount> effects;
    };
    static SavedState ReadState(TMemoryStream& stream);
    void ApplyState(SavedState state);

    void SetMouseOverHook(THook hook) { onMouseOver_ = std::move(hook); }
    void SetMouseOutHook(THook hook) { onMouseOut_ = std::move(hook); }
    void SetMotionChangeHook(THook hook) { onMotionChange_ = std::move(hook); }

    const Fields& State() const { return f_; }
    TAnimationBmp& Animation() { return anim_; }
    const TAnimationBmp& Animation() const { return anim_; }
    bool Visible() const { return f_.visible != 0; }
    bool Enabled() const { return f_.enabled != 0; }
    // Where pointer navigation may move to: the position plus the point of SetPointAnchor, while
    // the layer is shown, its pointer mask meets `layerMask` and the point is not (0, 0).
    bool NavigationPoint(uint32_t layerMask, int& x, int& y) const;

  protected:
    // The descendants' own state, reset at the end of Clear.
    virtual void ClearOwner() {}

  private:
    // Adds the second file of LoadImage to the loaded animation; false when it does not load.
    bool LoadSecondFile(const std::string& file);
    struct Deferred {
        std::string file, extra;
        bool visible = false;
        std::string motion = "0";
    };
    int AnchorShiftX() const;
    int AnchorShiftY() const;
    void Tween(int elapsed);

    std::unique_ptr<TAnimationSoundBridge> soundBridge_;
    TAnimationBmp anim_;
    Fields f_;
    std::array<std::string, kImageEffectCount> effects_;
    Deferred deferred_;
    THook onMouseOver_, onMouseOut_, onMotionChange_;
};

}  // namespace suzuri
