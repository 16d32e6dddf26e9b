/*
 * Plays keyframe animations. A loaded animation file, a single picture or a filled rectangle
 * becomes a set of motions, each made of layers of timed keyframes, with images held through the
 * image cache. Advance moves each layer's clock in bounded steps: continuous actions run on every
 * step, entry actions run when a layer reaches a new keyframe, and hit areas are rebuilt
 * afterwards. Evaluate interpolates each layer's current keyframe with its neighbours, offsets the
 * result by a stack of transforms that layers push and pop in order, and passes it to a callback
 * that either draws it or records a hit area. The layer clocks, delays and last-entered keyframes
 * are shared by playing and evaluating, and selecting a motion resets them.
 */
#include "anim/AnimationBmp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/Error.h"
#include "base/Sjis.h"
#include "config/SystemData.h"
#include "graphics/ImageCache.h"
#include "graphics/ImageEffects.h"

namespace suzuri {

namespace {

// Format 0 gives ".bmp", 1 gives ".jpg" and every other value gives ".png". The result ends the
// image's cache key.
const char* ImageExtension(uint8_t format) {
    switch (format) {
        case 0:
            return ".bmp";
        case 1:
            return ".jpg";
        default:
            return ".png";
    }
}

// Blend values 0 to 5 map onto consecutive kinds starting at kBlendBlend; any larger value falls
// back to kBlendBlend. For example, 3 gives kBlendBlend + 3 and 9 gives kBlendBlend.
int BlendKind(uint8_t blend) {
    return blend <= 5 ? kBlendBlend + blend : kBlendBlend;
}

// Adds the low three bytes channel by channel, saturating at 255, and drops the top byte. For
// example, 0xF01010 + 0x201010 gives 0xFF2020.
uint32_t AddColours(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = std::min<uint32_t>(((a >> shift) & 0xFF) + ((b >> shift) & 0xFF), 255);
        out |= c << shift;
    }
    return out;
}

// Multiplies channel by channel as a*b/255, truncating, so 255 leaves a channel unchanged and 0
// blacks it out. For example, 0x80 and 0x80 give 16384/255 = 64 (0x40). The top byte is dropped.
uint32_t ModulateColours(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        out |= (((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255) << shift;
    }
    return out;
}

// Uses 4096 units per full turn and truncates toward zero: 90 gives 1024, 45 gives 512 and -1
// gives -11.
int DegreesToTurn4096(int degrees) {
    return degrees * 4096 / 360;
}

// Keyframe times come from files: held to 2^30 ms (about 12 days) so that layer-time arithmetic
// never overflows.
constexpr uint32_t kMaxKeyTime = uint32_t{1} << 30;
// Clamping to kMaxKeyTime keeps the cast to int non-negative, even when a file stores a huge time.
int KeyTime(const TABMPKeyframe& k) {
    return static_cast<int>(std::min(k.time, kMaxKeyTime));
}

// The last keyframe whose time is at most `time`; −1 before the first.
int KeyframeAt(const TABMPLayer& layer, int time) {
    // Scans every keyframe instead of stopping at the first later one, so unordered times still
    // give the highest index at or before `time`. For example, times 0, 500 and 300 with time 400
    // give index 2.
    int k = -1;
    for (size_t i = 0; i < layer.keyframes.size(); ++i) {
        if (KeyTime(layer.keyframes[i]) <= time) k = static_cast<int>(i);
    }
    return k;
}

// Uses the time of the last keyframe in list order, not the largest time, and 0 for an empty
// layer. Step and Finished treat a clock at or past this value as done.
int LastTime(const TABMPLayer& layer) {
    return layer.keyframes.empty() ? 0 : KeyTime(layer.keyframes.back());
}

// The caller must pass a name it has already lowered. A match can occur anywhere in the name.
bool NameHas(const std::string& lowerName, std::string_view what) {
    return lowerName.find(what) != std::string::npos;
}

// Differs from -1, which marks "before the first keyframe", and from every index. After a reset,
// the first Step therefore always treats the current keyframe as entered and runs its entry
// action.
constexpr int kForgotten = -2;

// The name without its extension; "none" for an empty name.
std::string AnimationName(std::string name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.find_last_of("/\\");
    // Cuts the extension only when the last dot comes after the last slash: "a/b.png" gives "a/b",
    // while "d.x/file" is kept whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    return name.empty() ? std::string("none") : name;
}

}  // namespace

// Starts with every layer marked kForgotten and with AnimationRandom as the random source.
TAnimationBmp::TAnimationBmp() {
    lastKey_.fill(kForgotten);
    random_ = AnimationRandom;
}

TAnimationBmp::~TAnimationBmp() = default;

// Leaves no motion selected (motion_ -1), so Motion() returns null and Step, Evaluate and Finished
// treat the animation as empty.
void TAnimationBmp::Clear() {
    name_ = "none";
    data_ = TABMPFileData{};
    images_.clear();
    motion_ = -1;
    times_.fill(0);
    delays_.fill(0);
    lastKey_.fill(kForgotten);
    stack_.clear();
    stackOverflow_ = 0;
    hits_.clear();
}

// An empty source falls back to AnimationRandom, so random_ always has a target when Random or
// InterpolateField calls it.
void TAnimationBmp::SetRandom(TRandomSource random) {
    random_ = random ? std::move(random) : TRandomSource(AnimationRandom);
}

int TAnimationBmp::Random(int n) {
    return random_(n);
}

// Clears first, so a refused file leaves an empty animation. Motions with more than kAnimMaxLayers
// layers, or layers with more than kMaxKeyframes keyframes, are refused before anything is kept.
bool TAnimationBmp::Load(TABMPFileData data, std::string name) {
    Clear();
    for (const TABMPMotion& motion : data.motions) {
        if (motion.layers.size() > static_cast<size_t>(kAnimMaxLayers)) return false;
        for (const TABMPLayer& layer : motion.layers) {
            if (layer.keyframes.size() > static_cast<size_t>(kMaxKeyframes)) return false;
        }
    }
    name_ = AnimationName(std::move(name));
    data_ = std::move(data);
    images_.resize(data_.images.size());
    for (size_t i = 0; i < data_.images.size(); ++i) {
        const TABMPFile& file = data_.images[i];
        std::string key = name_;
        key += "_Image_";
        key += file.name;
        key += ImageExtension(file.format);
        TMemoryStream stream(file.bytes);
        // images_ runs parallel to data_.images. Each key joins the animation name, "_Image_", the
        // image name and its extension: "hero.b" with image "ImgDat0" in format 1 gives
        // "hero_Image_ImgDat0.jpg".
        images_[i].cached = ImageCache().AcquireRef(stream, file.bytes.size(), key);
    }
    // Starts on motion 0. With no motions, SelectMotion ignores the call and nothing plays.
    SelectMotion(0);
    return true;
}

namespace {

// The shape shared by still pictures and rectangles: layer 0 empty, layer 1 showing `shown` from
// time 0 and jumping back to it from the copy at time 1000.
TABMPFileData TwoKeyframeAnimation(const std::string& name, const TABMPKeyframe& shown) {
    TABMPFileData data;
    data.name = name;
    TABMPMotion motion;
    motion.name = "Motion0";
    TABMPLayer empty;
    empty.name = "Layer0";
    TABMPLayer layer;
    layer.name = "Layer1";
    TABMPKeyframe first = shown;
    first.time = 0;
    TABMPKeyframe loop = shown;
    // Once layer 1's clock reaches 1000, the jump moves it back to keyframe 0, so the layer loops
    // and Finished never becomes true.
    loop.time = 1000;
    loop.action = kActionJump;
    loop.argA = 0;
    layer.keyframes = {first, loop};
    motion.layers = {empty, layer};
    data.motions.push_back(std::move(motion));
    return data;
}

// Saturates into the 16-bit range: 40000 becomes 32767 and -40000 becomes -32768.
int16_t Clamp16(int v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

}  // namespace

// Takes ownership of the picture. A null or empty picture leaves the animation cleared and returns
// false.
bool TAnimationBmp::LoadStill(std::unique_ptr<TARGB8888> picture, std::string name) {
    Clear();
    if (!picture || picture->Empty()) return false;
    DecodedImage image;
    image.owned = std::move(picture);
    BuildStill(std::move(image), std::move(name));
    return true;
}

// Decodes the rest of the stream through the cache, keyed by the file name. An empty or failed
// decode returns false and leaves the animation cleared.
bool TAnimationBmp::LoadPicture(TMemoryStream& stream, std::string_view fileName) {
    Clear();
    DecodedImage image;
    image.cached = ImageCache().AcquireRef(stream, stream.Remaining(), fileName);
    if (!image.cached || image.cached->Empty()) return false;
    BuildStill(std::move(image), std::string(fileName));
    return true;
}

bool TAnimationBmp::LoadAnimation(TMemoryStream& stream, std::string_view fileName) {
    const std::string lower = LowerAscii(fileName);
    // Only names ending in ".b", ignoring case, are parsed as animation files; every other name is
    // loaded as a plain picture.
    if (lower.size() < 2 || lower.compare(lower.size() - 2, 2, ".b") != 0) {
        return LoadPicture(stream, fileName);
    }
    Clear();
    TABMPFileData data;
    try {
        data = ReadAnimationFile(stream);
    } catch (const EError&) {
        // A read error becomes a false result, with the animation left cleared.
        return false;
    }
    return Load(std::move(data), std::string(fileName));
}

// The source and destination both cover the whole picture at the origin. The frame size keeps the
// unclamped width and height.
void TAnimationBmp::BuildStill(DecodedImage image, std::string name) {
    const int w = image.Get()->Width(), h = image.Get()->Height();
    TABMPKeyframe k;
    k.type = kElementImage;
    k.blend = 0;
    k.image = 0;
    k.source = {0, 0, Clamp16(w), Clamp16(h)};
    k.dest = {0, 0, Clamp16(w), Clamp16(h)};
    name_ = AnimationName(std::move(name));
    data_ = TwoKeyframeAnimation(name_, k);
    data_.frameWidth = w;
    data_.frameHeight = h;
    TABMPFile file;
    file.name = "ImgDat0";
    // This empty "ImgDat0" entry keeps data_.images and images_ the same length, so image index 0
    // works for LoadExtraImage and ReplaceImage.
    data_.images.push_back(std::move(file));
    images_.clear();
    images_.push_back(std::move(image));
    SelectMotion(0);
}

void TAnimationBmp::MakeRect(int x1, int y1, int x2, int y2, uint32_t colour) {
    Clear();
    TABMPKeyframe k;
    k.type = kElementFill;
    k.dest = {Clamp16(x1), Clamp16(y1), Clamp16(x2), Clamp16(y2)};
    // The colour's top byte becomes the alpha and its low 24 bits the fill colour.
    k.modulateColour = colour & 0xFFFFFF;
    k.alpha = static_cast<uint8_t>(colour >> 24);
    name_ = "rect";
    data_ = TwoKeyframeAnimation(name_, k);
    // The frame size is the absolute span of the corners: (10,20) to (4,50) gives 6 by 30. No
    // image slot is created.
    data_.frameWidth = std::abs(x2 - x1);
    data_.frameHeight = std::abs(y2 - y1);
    SelectMotion(0);
}

bool TAnimationBmp::LoadExtraImage(int index, TMemoryStream& stream, std::string_view name) {
    // Replaces an existing slot only. If the decode fails, the slot is left unchanged.
    if (index < 0 || index >= static_cast<int>(images_.size())) return false;
    TCacheRef<TARGB8888> picture = ImageCache().AcquireRef(stream, stream.Remaining(), name);
    if (!picture) return false;
    // Resets the owned and effect copies, so the newly cached picture is the slot's only image.
    images_[index].owned.reset();
    images_[index].effected.reset();
    images_[index].cached = std::move(picture);
    return true;
}

bool TAnimationBmp::ReplaceImage(int index, const TARGB8888& picture) {
    if (index < 0 || index >= static_cast<int>(images_.size())) return false;
    auto copy = std::make_unique<TARGB8888>();
    // Keeps its own copy and releases the slot's cache reference.
    copy->Assign(&picture);
    images_[index].cached = {};
    images_[index].owned = std::move(copy);
    images_[index].effected.reset();
    return true;
}

void TAnimationBmp::ApplyEffects(const std::array<std::string, 16>& effects) {
    // Each call rebuilds every effect copy from its base image. An empty effect string, a slot
    // past the sixteenth, or a slot without a base ends up with no effect copy.
    for (size_t i = 0; i < images_.size(); ++i) {
        DecodedImage& image = images_[i];
        image.effected.reset();
        if (i >= effects.size() || effects[i].empty() || !image.Base()) continue;
        auto copy = std::make_unique<TARGB8888>();
        copy->Assign(image.Base());
        ApplyImageEffects(*copy, effects[i]);
        image.effected = std::move(copy);
    }
}

const TARGB8888* TAnimationBmp::Image(int index) const {
    // Returns null for an index outside the image slots.
    if (index < 0 || index >= static_cast<int>(images_.size())) return nullptr;
    return images_[index].Get();
}

const TARGB8888* TAnimationBmp::LayerImage(const TABMPLayer& layer, int index) const {
    // A layer whose name contains "*messurface" draws the message surface instead of its own
    // image, but only while that surface is switched on and set.
    if (messageSurfaceOn_ && messageSurface_ && NameHas(LowerAscii(layer.name), "*messurface")) {
        return messageSurface_;
    }
    return Image(index);
}

const TABMPMotion* TAnimationBmp::Motion() const {
    if (motion_ < 0 || motion_ >= static_cast<int>(data_.motions.size())) return nullptr;
    return &data_.motions[motion_];
}

void TAnimationBmp::SelectMotion(int index) {
    // An out-of-range index is ignored, keeping the current motion and its clocks.
    if (index < 0 || index >= static_cast<int>(data_.motions.size())) return;
    motion_ = index;
    lastKey_.fill(kForgotten);
    times_.fill(0);
    delays_.fill(0);
    const TABMPMotion& motion = data_.motions[index];
    for (size_t i = 0; i < motion.layers.size() && i < kAnimMaxLayers; ++i) {
        const auto& keys = motion.layers[i].keyframes;
        for (size_t k = 0; k < keys.size() && k < static_cast<size_t>(kMaxKeyframes); ++k) {
            // Each layer's clock starts at its first kActionStart keyframe, or at 0 if it has
            // none. Keyframes at 0, 200 (start) and 400 start the clock at 200.
            if (keys[k].action == kActionStart) {
                times_[i] = KeyTime(keys[k]);
                break;
            }
        }
    }
}

int TAnimationBmp::MotionIndex(std::string_view name) const {
    // Compares ASCII names ignoring case. The first match wins, and -1 means no motion matched.
    const std::string wanted = LowerAscii(name);
    for (size_t i = 0; i < data_.motions.size(); ++i) {
        if (LowerAscii(data_.motions[i].name) == wanted) return static_cast<int>(i);
    }
    return -1;
}

std::string TAnimationBmp::MotionName(int index) const {
    if (index < 0 || index >= static_cast<int>(data_.motions.size())) return {};
    return data_.motions[index].name;
}

bool TAnimationBmp::Finished() const {
    const TABMPMotion* motion = Motion();
    if (!motion) return true;
    for (size_t i = 0; i < motion->layers.size() && i < kAnimMaxLayers; ++i) {
        // A layer is done once its clock reaches its last keyframe time. A layer without keyframes
        // has a last time of 0.
        if (times_[i] < LastTime(motion->layers[i])) return false;
    }
    return true;
}

void TAnimationBmp::SetLayerTime(int layer, int time) {
    const int limit = static_cast<int>(kMaxKeyTime);
    // Layer -1 sets every clock at once; other out-of-range layers are ignored. Delays and
    // lastKey_ stay as they are, so the next Step may run the entry action of the keyframe it
    // lands on.
    time = std::clamp(time, -limit, limit);
    if (layer == -1) {
        times_.fill(time);
    } else if (layer >= 0 && layer < kAnimMaxLayers) {
        times_[layer] = time;
    }
}

void TAnimationBmp::RestoreLayerClock(int layer, int time, int delay) {
    if (layer < 0 || layer >= kAnimMaxLayers) return;
    SetLayerTime(layer, time);
    delays_[layer] = std::clamp(delay, 0, static_cast<int>(kMaxKeyTime));
    const TABMPMotion* motion = Motion();
    if (motion && static_cast<size_t>(layer) < motion->layers.size() &&
        !motion->layers[layer].keyframes.empty()) {
        // Records the keyframe at the restored time as already entered, so the next Step does not
        // run its entry action (a delay or a sound) a second time.
        lastKey_[layer] = KeyframeAt(motion->layers[layer], times_[layer]);
    }
}

int TAnimationBmp::LayerTime(int layer) const {
    // Out-of-range layers read as 0.
    return layer >= 0 && layer < kAnimMaxLayers ? times_[layer] : 0;
}

int TAnimationBmp::LayerDelay(int layer) const {
    return layer >= 0 && layer < kAnimMaxLayers ? delays_[layer] : 0;
}

// ---- playing ----

void TAnimationBmp::Advance(int elapsed) {
    // Splits the elapsed time into steps of at most kAnimStepMs, so each keyframe's actions are
    // seen in turn. For example, 250 ms with a 100 ms step runs 100, 100 and 50. Zero or negative
    // elapsed time runs no step, but the hit areas are still rebuilt.
    while (elapsed > 0) {
        const int step = std::min(elapsed, kAnimStepMs);
        elapsed -= step;
        Step(step);
    }
    RebuildHitAreas();
}

void TAnimationBmp::Step(int step) {
    const TABMPMotion* motion = Motion();
    if (!motion) return;
    const size_t count = std::min<size_t>(motion->layers.size(), kAnimMaxLayers);
    for (size_t i = 0; i < count; ++i) {
        const TABMPLayer& layer = motion->layers[i];
        if (layer.keyframes.empty()) continue;
        // Empty layers and layers already at their end are not stepped.
        const int last = LastTime(layer);
        if (times_[i] >= last) continue;
        // A pending delay is used up first. A delay of 30 with a step of 50 moves the clock by 20
        // and ends the delay; a delay of 80 with a step of 50 leaves 30 and the clock unchanged.
        if (delays_[i] <= step) {
            times_[i] += step - delays_[i];
            delays_[i] = 0;
        } else {
            delays_[i] -= step;
        }
        times_[i] = std::min(times_[i], last);
        const int k = KeyframeAt(layer, times_[i]);
        // Before the first keyframe, the layer runs no action and is marked -1.
        if (k < 0) {
            lastKey_[i] = k;
            continue;
        }
        const TABMPKeyframe& key = layer.keyframes[k];
        const bool entered = lastKey_[i] != k;
        lastKey_[i] = k;
        // Continuous actions run on every step while a keyframe is current; entry actions run only
        // on arrival. A true result (a motion change or a time set) has rewritten every clock, so
        // the rest of this step stops and the entry action is skipped.
        if (ContinuousAction(static_cast<int>(i), key)) return;
        if (entered) EntryAction(static_cast<int>(i), key);
    }
}

void TAnimationBmp::JumpTo(int i, const TABMPLayer& layer, const TABMPKeyframe& k, int target) {
    if (target < 0 || target >= static_cast<int>(layer.keyframes.size())) return;
    // Keeps the overshoot past the jumping keyframe. A key at 800 with the clock at 830 and a
    // target at 200 leaves the clock at 230. An out-of-range target is ignored.
    times_[i] = times_[i] - KeyTime(k) + KeyTime(layer.keyframes[target]);
}

bool TAnimationBmp::ContinuousAction(int i, const TABMPKeyframe& k) {
    const TABMPMotion* motion = Motion();
    const TABMPLayer& layer = motion->layers[i];
    // Shows how far the clock has run past this keyframe. Time-changing actions carry it over.
    const int overshoot = times_[i] - KeyTime(k);
    switch (k.action) {
        case kActionJump:
            JumpTo(i, layer, k, k.argA);
            return false;
        case kActionVoiceJump: {
            // An argB of 0 means a threshold of 32. The channel's level, scaled by 255, must
            // exceed the threshold for the jump to happen.
            const int threshold = k.argB == 0 ? 32 : k.argB;
            if (sound_ && sound_->Level(soundChannel_) * 255.0 > threshold) {
                JumpTo(i, layer, k, k.argA);
            }
            return false;
        }
        case kActionMotion: {
            // A motion index outside the file is ignored.
            if (size_t{k.argA} >= data_.motions.size()) return false;
            SelectMotion(k.argA);
            const TABMPMotion& next = data_.motions[motion_];
            for (size_t j = 0; j < next.layers.size() && j < kAnimMaxLayers; ++j) {
                // The new motion's clocks start from its start keyframes plus the overshoot,
                // capped at each layer's end. A start of 0 with an overshoot of 20 gives 20.
                times_[j] = std::min(times_[j] + overshoot, LastTime(next.layers[j]));
            }
            return true;
        }
        case kActionEnd:
            for (size_t j = 0; j < motion->layers.size() && j < kAnimMaxLayers; ++j) {
                // Puts every layer at its end, so Finished becomes true and later steps skip these
                // layers.
                times_[j] = LastTime(motion->layers[j]);
            }
            return false;
        case kActionSetTime:
            // argA counts seconds. An argA of 2 with an overshoot of 15 sets every clock to 2015
            // and clears all delays.
            times_.fill(k.argA * 1000 + overshoot);
            delays_.fill(0);
            return true;
        default:
            return false;
    }
}

void TAnimationBmp::EntryAction(int i, const TABMPKeyframe& k) {
    switch (k.action) {
        case kActionRandomDelay:
            // Delays are in milliseconds: argA counts seconds here, and hundredths of a second in
            // the Short variants.
            delays_[i] = Random(k.argA * 1000);
            break;
        case kActionFixedDelay:
            delays_[i] = k.argA * 1000;
            break;
        case kActionRandomDelayShort:
            delays_[i] = Random(k.argA * 10);
            break;
        case kActionFixedDelayShort:
            delays_[i] = k.argA * 10;
            break;
        case kActionSound:
            if (sound_ && size_t{k.argA} < data_.sounds.size()) {
                // An argB of 0 means 255. The volume is then scaled by parameter_/255, so argB 128
                // with parameter_ 255 gives 128.
                const int volume = (k.argB == 0 ? 255 : k.argB) * parameter_ / 255;
                sound_->PlaySound(soundChannel_, data_.sounds[k.argA], volume, k.argC != 0);
            }
            break;
        case kActionStopSound:
            if (sound_) sound_->StopSound(soundChannel_);
            break;
        default:
            break;
    }
}

// ---- evaluating ----

bool TAnimationBmp::EvaluateLayer(int layerIndex, TABMPElement& out) {
    const TABMPMotion* motion = Motion();
    if (!motion || layerIndex < 0 || layerIndex >= static_cast<int>(motion->layers.size()) ||
        layerIndex >= kAnimMaxLayers) {
        return false;
    }
    const TABMPLayer& layer = motion->layers[layerIndex];
    const int time = times_[layerIndex];
    // A layer yields no element before its first keyframe.
    const int k = KeyframeAt(layer, time);
    if (k < 0) return false;
    const int n = static_cast<int>(layer.keyframes.size());
    // kp, kn and ka are clamped at the ends of the list, so the first and last keyframes stand in
    // for missing neighbours.
    const TABMPKeyframe& kp = layer.keyframes[std::max(k - 1, 0)];
    const TABMPKeyframe& kc = layer.keyframes[k];
    const TABMPKeyframe& kn = layer.keyframes[std::min(k + 1, n - 1)];
    const TABMPKeyframe& ka = layer.keyframes[std::min(k + 2, n - 1)];
    double t = 0.0;
    // t is the fraction of the way from kc to kn. kc at 200, kn at 600 and time 300 give 0.25.
    // Equal times, as at the last keyframe, leave t at 0.
    if (KeyTime(kn) != KeyTime(kc)) {
        t = (static_cast<double>(time) - KeyTime(kc)) /
            (static_cast<double>(KeyTime(kn)) - KeyTime(kc));
        t = std::clamp(t, 0.0, 1.0);
    }

    TABMPElement e;
    // These fields come from the current keyframe unchanged.
    e.type = kc.type;
    e.kind = BlendKind(kc.blend);
    e.image = kc.image;
    e.secondIndex = kc.secondIndex;
    e.action = kc.action;
    e.argA = kc.argA;
    e.argB = kc.argB;
    e.argC = kc.argC;

    auto field = [&](int mode, auto get) {
        // Hands all four neighbouring values, t and the random source to InterpolateField for the
        // given mode.
        return InterpolateField(mode, get(kp), get(kc), get(kn), get(ka), t, random_);
    };

    // Source group.
    if (kc.sourceMode == kInterpMove) {
        // Move mode scrolls the whole source rectangle by sourceMotion scaled by t and rounded. A
        // motion of (100, 0) at t 0.25 shifts the rectangle by 25.
        const int dx = static_cast<int>(std::lround(kc.sourceMotion[0] * t));
        const int dy = static_cast<int>(std::lround(kc.sourceMotion[1] * t));
        e.source = {kc.source[0] + dx, kc.source[1] + dy, kc.source[2] + dx, kc.source[3] + dy};
    } else {
        for (int j = 0; j < 4; ++j) {
            e.source[j] =
                field(kc.sourceMode, [j](const TABMPKeyframe& f) { return int{f.source[j]}; });
        }
    }

    // Geometry group.
    if (kc.geometryMode == kInterpMove) {
        // The position is interpolated linearly and the size is kept from kc. For RotZoom, dest[2]
        // and dest[3] are not corners, so they are copied unchanged.
        for (int j = 0; j < 2; ++j) {
            e.dest[j] =
                field(kInterpLinear, [j](const TABMPKeyframe& f) { return int{f.dest[j]}; });
        }
        if (kc.type == kElementRotZoom) {
            e.dest[2] = kc.dest[2];
            e.dest[3] = kc.dest[3];
        } else {
            e.dest[2] = e.dest[0] + (kc.dest[2] - kc.dest[0]);
            e.dest[3] = e.dest[1] + (kc.dest[3] - kc.dest[1]);
        }
        e.priority = field(kInterpLinear, [](const TABMPKeyframe& f) { return int{f.priority}; });
        e.angle = field(kInterpLinear, [](const TABMPKeyframe& f) { return int{f.angle}; });
    } else {
        for (int j = 0; j < 4; ++j) {
            e.dest[j] =
                field(kc.geometryMode, [j](const TABMPKeyframe& f) { return int{f.dest[j]}; });
        }
        e.priority = field(kc.geometryMode, [](const TABMPKeyframe& f) { return int{f.priority}; });
        e.angle = field(kc.geometryMode, [](const TABMPKeyframe& f) { return int{f.angle}; });
    }

    // Colour group.
    e.add = InterpolateColour(kc.colourMode, kc.addColour & 0xFFFFFF, kn.addColour & 0xFFFFFF, t);
    e.modulate = InterpolateColour(kc.colourMode, kc.modulateColour & 0xFFFFFF,
                                   kn.modulateColour & 0xFFFFFF, t);
    e.alpha = static_cast<int>(InterpolateColour(kc.colourMode, kc.alpha, kn.alpha, t) & 0xFF);

    // Defaults.
    if (e.type >= kElementImage && e.type <= kElementRotZoom) {
        // An all-zero source rectangle means the whole image, if there is one.
        if (e.source == std::array<int, 4>{}) {
            if (const TARGB8888* img = LayerImage(layer, e.image)) {
                e.source = {0, 0, img->Width(), img->Height()};
            }
        }
        // A RotZoom with both dest[2] and dest[3] zero gets 4096 for each.
        if (e.type == kElementRotZoom && e.dest[2] == 0 && e.dest[3] == 0) {
            e.dest[2] = 4096;
            e.dest[3] = 4096;
        }
    }
    out = e;
    return true;
}

// RotZoom's dest[2] and dest[3] are not corners, so they are not offset. The add colour saturates,
// the modulate colour multiplies and alpha scales by the top entry's alpha.
void TAnimationBmp::ApplyKey(const Key& top, TABMPElement& e) const {
    e.dest[0] += top.dx;
    e.dest[1] += top.dy;
    if (e.type != kElementRotZoom) {
        e.dest[2] += top.dx;
        e.dest[3] += top.dy;
    }
    e.source[0] += top.sx;
    e.source[1] += top.sy;
    e.source[2] += top.sx;
    e.source[3] += top.sy;
    e.priority += top.priority;
    e.angle += top.angle;
    e.add = AddColours(e.add, top.add);
    e.modulate = ModulateColours(e.modulate, top.modulate);
    e.alpha = e.alpha * top.alpha / 255;
}

template <class Emit>
void TAnimationBmp::Evaluate(bool hitPass, int x, int y, int z, int alpha, Emit&& emit) {
    // Cleared on each call, so pushes from one evaluation never leak into the next.
    stack_.clear();
    stackOverflow_ = 0;
    const TABMPMotion* motion = Motion();
    if (!motion) return;
    const Key identity;
    const size_t count = std::min<size_t>(motion->layers.size(), kAnimMaxLayers);
    for (size_t i = 0; i < count; ++i) {
        const TABMPLayer& layer = motion->layers[i];
        // Read before this layer's own push or pop, so a pushing layer is not offset by its own
        // entry.
        const Key top = stack_.empty() ? identity : stack_.back();
        TABMPElement e;
        const bool has = EvaluateLayer(static_cast<int>(i), e);
        if (layer.stackMode == 1) {
            // The pushed entry is this element's own transform on top of the current one; a layer
            // with no current keyframe pushes the current one unchanged so pops stay balanced.
            Key pushed = top;
            if (has) {
                pushed.dx += e.dest[0];
                pushed.dy += e.dest[1];
                pushed.sx += e.source[0];
                pushed.sy += e.source[1];
                pushed.priority += e.priority;
                pushed.angle += e.angle;
                pushed.add = AddColours(e.add, top.add);
                pushed.modulate = ModulateColours(e.modulate, top.modulate);
                pushed.alpha = e.alpha * top.alpha / 255;
            }
            // Pushes past kAnimMaxStack are only counted, and later pops use up that count first,
            // so pushes and pops stay paired.
            if (static_cast<int>(stack_.size()) < kAnimMaxStack) {
                stack_.push_back(pushed);
            } else {
                ++stackOverflow_;
            }
        } else if (layer.stackMode == 2) {
            if (stackOverflow_ > 0) {
                --stackOverflow_;
            } else if (!stack_.empty()) {
                stack_.pop_back();
            }
        }
        // Push and pop above still happen for layers that emit nothing. The hit pass keeps only
        // hit elements.
        if (!has || e.type == kElementNone || (hitPass && e.type != kElementHit)) continue;
        ApplyKey(top, e);
        if (e.type == kElementRotZoom) {
            e.dest[0] += x;
            e.dest[1] += y;
        } else {
            e.dest[0] += x;
            e.dest[1] += y;
            e.dest[2] += x;
            e.dest[3] += y;
        }
        e.priority += z;
        // The caller's alpha scales the element's alpha, and 255 leaves it as it is.
        e.alpha = e.alpha * alpha / 255;
        emit(layer, e);
    }
}

void TAnimationBmp::RebuildHitAreas() {
    hits_.clear();
    // Evaluated at the origin with no depth offset and full alpha, so the hit rectangles are
    // relative to the animation. Each area's value is the element's secondIndex.
    Evaluate(true, 0, 0, 0, 255, [this](const TABMPLayer&, const TABMPElement& e) {
        AddHitArea(e.dest[0], e.dest[1], e.dest[2], e.dest[3], e.secondIndex);
    });
}

void TAnimationBmp::AddHitArea(int x1, int y1, int x2, int y2, int value) {
    // Only the first kAnimMaxHitAreas areas are kept.
    if (static_cast<int>(hits_.size()) >= kAnimMaxHitAreas) return;
    // Skips only rectangles whose two corners coincide. A zero-width rectangle with different y
    // values is kept.
    if (x1 == x2 && y1 == y2) return;
    hits_.push_back({x1, y1, x2, y2, value});
}

void TAnimationBmp::DrawAnimation(TARGB8888CellDraw& cells, int x, int y, int z, int alpha) {
    Evaluate(false, x, y, z, alpha,
             [&](const TABMPLayer& layer, const TABMPElement& e) { EmitDraw(cells, layer, e); });
}

void TAnimationBmp::EmitDraw(TARGB8888CellDraw& cells, const TABMPLayer& layer,
                             const TABMPElement& element) {
    TABMPElement e = element;
    const TARGB8888* image = LayerImage(layer, e.image);
    const std::string lower = LowerAscii(layer.name);
    // Layers named with "*message" or "*mesalpha" fade with the system message alpha. Alpha 200
    // with a message alpha of 128 gives 100.
    if (NameHas(lower, "*message") || NameHas(lower, "*mesalpha")) {
        e.alpha = e.alpha * std::clamp(SystemData().messageAlpha, 0, 255) / 255;
    }
    const int angle = DegreesToTurn4096(e.angle);
    const auto [s1, s2, s3, s4] = e.source;
    const auto [d1, d2, d3, d4] = e.dest;
    switch (e.type) {
        case kElementFill:
            // Packs the clamped alpha into the top byte above the 24-bit fill colour.
            cells.FillCommand(d1, d2, d3, d4, e.priority, angle,
                              (static_cast<uint32_t>(std::clamp(e.alpha, 0, 255)) << 24) |
                                  (e.modulate & 0xFFFFFF),
                              e.kind);
            break;
        case kElementImage:
            // Image elements draw nothing when their layer has no image.
            if (image) {
                cells.DrawImageCommand(d1, d2, s1, s2, s3, s4, e.priority, angle, image, e.alpha,
                                       e.add, e.modulate, e.kind);
            }
            break;
        case kElementStretch:
            if (image) {
                cells.DrawStretchCommand(d1, d2, d3, d4, s1, s2, s3, s4, e.priority, angle, image,
                                         e.alpha, e.add, e.modulate, e.kind);
            }
            break;
        case kElementRotZoom:
            if (image) {
                cells.DrawRotZoomCommand(d1, d2, d3, d4, s1, s2, s3, s4, e.priority, angle, image,
                                         e.alpha, e.add, e.modulate, e.kind);
            }
            break;
        case kElementFade:
            cells.FadeCommand();
            break;
        case kElementHit:
            // Hit areas are drawn only in debug mode, as fills with a fixed priority and colour.
            if (debug_) {
                cells.FillCommand(d1, d2, d3, d4, kAnimHitDebugPriority, 0, kAnimHitDebugColour,
                                  kBlendBlend);
            }
            break;
        default:
            break;
    }
}

}  // namespace suzuri
