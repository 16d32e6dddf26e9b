// TAnimationBmp: plays an animation (motions of layers of keyframes) over time, evaluates each
// layer into one drawing element, issues the elements as compositor commands and collects the hit
// areas. Still pictures and plain rectangles are two-keyframe animations of the same shape.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anim/AnimationData.h"
#include "anim/AnimationMath.h"
#include "graphics/ARGB8888.h"
#include "graphics/CellDraw.h"
#include "storage/ResourceCache.h"

namespace suzuri {

inline constexpr int kAnimMaxLayers = 256;
inline constexpr int kAnimMaxStack = 31;
inline constexpr int kAnimMaxHitAreas = 31;
inline constexpr int kAnimStepMs = 50;
inline constexpr uint32_t kAnimHitDebugColour = 0x60FF0000u;
inline constexpr int kAnimHitDebugPriority = 5000;

// Where an animation's sounds go; the image layer connects it to its sound object.
class IAnimationSound {
  public:
    virtual ~IAnimationSound() = default;
    virtual void PlaySound(int channel, const TABMPFile& sound, int volume, bool loop) = 0;
    virtual void StopSound(int channel) = 0;
    // The channel's current output level, 0..1.
    virtual double Level(int channel) = 0;
};

// One layer evaluated at its time: what is drawn (or hit-tested) and how.
struct TABMPElement {
    int type = kElementNone;
    int kind = kBlendBlend;
    int image = 0;
    int secondIndex = 0;
    std::array<int, 4> source{};
    std::array<int, 4> dest{};  // type 4: centre x, centre y, zoom x, zoom y
    int priority = 0;
    int angle = 0;  // degrees
    uint32_t add = 0;
    uint32_t modulate = 0xFFFFFF;
    int alpha = 255;
    int action = 0;
    int argA = 0, argB = 0, argC = 0;
};

struct TABMPHitArea {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int value = 0;
    bool operator==(const TABMPHitArea&) const = default;
};

class TAnimationBmp {
  public:
    TAnimationBmp();
    ~TAnimationBmp();
    TAnimationBmp(const TAnimationBmp&) = delete;
    TAnimationBmp& operator=(const TAnimationBmp&) = delete;

    // Takes the animation (named after `name` without its extension) and decodes its images through
    // the image cache (an image that does not decode draws nothing); sounds keep their bytes for
    // the sound hook. Selects motion 0. False, leaving the animation empty, when a layer has more
    // than 32 keyframes or a motion more than 256 layers.
    bool Load(TABMPFileData data, std::string name);
    // A still picture: one image, one motion of two layers, the second showing the picture from
    // keyframe 0 at time 0 and looping back to it from keyframe 1 at time 1000. A null or empty
    // picture leaves the animation empty and gives false.
    bool LoadStill(std::unique_ptr<TARGB8888> picture, std::string name);
    // The same from a ".bmp", ".jpg" or ".png" file at the stream's position (the rest of the
    // stream), shared through the image cache under the file name. False, leaving the animation
    // empty, when it does not decode.
    bool LoadPicture(TMemoryStream& stream, std::string_view fileName);
    // A ".b" animation file at the stream's position read through ReadAnimationFile, then Load;
    // a ".bmp", ".jpg" or ".png" name goes to LoadPicture. False, leaving the animation empty,
    // when the file does not read or load.
    bool LoadAnimation(TMemoryStream& stream, std::string_view fileName);
    // Replaces image `index` with the picture file at the stream's position (the rest of the
    // stream), decoded through the image cache under `name` (its extension picks the decoder).
    // False, keeping the old image, when the index is out of range or the picture does not decode.
    bool LoadExtraImage(int index, TMemoryStream& stream, std::string_view name);
    // Replaces image `index` by a copy of `picture` (the animated transition moves the frozen
    // screen this way). False for an index the animation does not have.
    bool ReplaceImage(int index, const TARGB8888& picture);
    // Image i (i below 16) is drawn as a copy with effect string i applied (image effects: blur,
    // tone and the like); an empty string draws the picture as decoded. Applying again starts from
    // the decoded pictures.
    void ApplyEffects(const std::array<std::string, 16>& effects);
    // The same shape with a fill of x1..x2 × y1..y2 in the colour (ARGB).
    void MakeRect(int x1, int y1, int x2, int y2, uint32_t colour);
    // Back to the empty animation "none".
    void Clear();

    const std::string& Name() const { return name_; }
    const TABMPFileData& Data() const { return data_; }
    int FrameWidth() const { return data_.frameWidth; }
    int FrameHeight() const { return data_.frameHeight; }
    // The decoded image `index`, null when out of range or undecodable.
    const TARGB8888* Image(int index) const;

    // Motions. Out-of-range indices are ignored; MotionIndex is case-insensitive, first match, −1
    // when absent; MotionName is empty out of range.
    void SelectMotion(int index);
    int MotionIndex(std::string_view name) const;
    std::string MotionName(int index) const;
    int CurrentMotion() const { return motion_; }
    // Every layer of the current motion has reached its last keyframe's time.
    bool Finished() const;
    // Sets one layer's time (or every layer's, for −1).
    void SetLayerTime(int layer, int time);
    int LayerTime(int layer) const;
    int LayerDelay(int layer) const;
    // Puts a layer of the current motion back where a saved game left it: its time, its delay,
    // and its current keyframe counted as entered, so that the keyframe's entry action (a sound,
    // a delay) does not run a second time.
    void RestoreLayerClock(int layer, int time, int delay);

    void SetParameter(int value) { parameter_ = value; }
    int Parameter() const { return parameter_; }
    void SetSoundChannel(int channel) { soundChannel_ = channel; }
    int SoundChannel() const { return soundChannel_; }
    void SetSoundHook(IAnimationSound* hook) { sound_ = hook; }
    void SetDebug(bool on) { debug_ = on; }
    bool Debug() const { return debug_; }
    // The message layer's text surface, drawn by "*messurface" layers while `on`.
    void SetMessageSurface(const TARGB8888* surface, bool on) {
        messageSurface_ = surface;
        messageSurfaceOn_ = on;
    }
    // Replaces the random source (AnimationRandom by default).
    void SetRandom(TRandomSource random);

    // Plays `elapsed` ms in steps of at most 50 ms, then rebuilds the hit areas.
    void Advance(int elapsed);

    // Layer `layer` of the current motion evaluated at its time before the key stack; false when
    // it has no current keyframe.
    bool EvaluateLayer(int layer, TABMPElement& out);

    // Issues the current motion's elements at (x, y), priority offset z and opacity alpha.
    void DrawAnimation(TARGB8888CellDraw& cells, int x, int y, int z, int alpha);

    const std::vector<TABMPHitArea>& HitAreas() const { return hits_; }
    // Adds an area (at most 31; an area with x1 = x2 and y1 = y2 is not added).
    void AddHitArea(int x1, int y1, int x2, int y2, int value);

  private:
    struct Key {
        int dx = 0, dy = 0, sx = 0, sy = 0;
        int priority = 0, angle = 0;
        uint32_t add = 0, modulate = 0xFFFFFF;
        int alpha = 255;
    };
    struct DecodedImage {
        TCacheRef<TARGB8888> cached;
        std::unique_ptr<TARGB8888> owned;
        std::unique_ptr<TARGB8888> effected;  // the picture after its effect string
        const TARGB8888* Base() const { return owned ? owned.get() : cached.Get(); }
        const TARGB8888* Get() const { return effected ? effected.get() : Base(); }
    };

    const TABMPMotion* Motion() const;
    void BuildStill(DecodedImage image, std::string name);
    // Image `index` as the layer draws it: the message surface for a "*messurface" layer while
    // the surface switch is on.
    const TARGB8888* LayerImage(const TABMPLayer& layer, int index) const;
    void Step(int step);
    // Runs keyframe k's continuous action for layer i; true when the step must stop.
    bool ContinuousAction(int i, const TABMPKeyframe& k);
    void EntryAction(int i, const TABMPKeyframe& k);
    void JumpTo(int i, const TABMPLayer& layer, const TABMPKeyframe& k, int target);
    int Random(int n);
    // One pass over the current motion's layers through the key stack; `emit` gets each element
    // ready to draw with its layer.
    template <class Emit>
    void Evaluate(bool hitPass, int x, int y, int z, int alpha, Emit&& emit);
    void RebuildHitAreas();
    void ApplyKey(const Key& top, TABMPElement& e) const;
    void EmitDraw(TARGB8888CellDraw& cells, const TABMPLayer& layer, const TABMPElement& e);

    std::string name_ = "none";
    TABMPFileData data_;
    std::vector<DecodedImage> images_;
    int motion_ = -1;
    std::array<int32_t, kAnimMaxLayers> times_{};
    std::array<int32_t, kAnimMaxLayers> delays_{};
    std::array<int32_t, kAnimMaxLayers> lastKey_{};
    int parameter_ = 255;
    int soundChannel_ = 0;
    IAnimationSound* sound_ = nullptr;
    bool debug_ = false;
    const TARGB8888* messageSurface_ = nullptr;
    bool messageSurfaceOn_ = false;
    TRandomSource random_;
    std::vector<Key> stack_;
    int stackOverflow_ = 0;
    std::vector<TABMPHitArea> hits_;
};

}  // namespace suzuri
