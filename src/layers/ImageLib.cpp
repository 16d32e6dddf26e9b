/*
 * Drives one image layer: an animation loaded from a game file, a sound bridge the layer owns, and
 * a Fields record of position, alpha, motion, masks, pointer and user data. LoadImage resolves and
 * loads a file, or builds a filled rectangle from a "rect,…" name. MoveTo and FadeTo set tweens
 * that Update advances before stepping the animation; MouseMove and HitTest choose hover motions,
 * and Draw places the animation by its anchors. While the global deferred mode is on, loads,
 * showing and motion changes are only recorded in deferred_ for Restore to replay. SaveState
 * writes Fields and the effect texts as one tagged block, which ReadState checks before ApplyState
 * reloads it.
 */
#include "layers/ImageLib.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "base/Error.h"
#include "base/FieldSync.h"
#include "base/Sjis.h"
#include "layers/AnimationSound.h"
#include "storage/GameFiles.h"

namespace suzuri {

namespace {

// Shared by every layer, so SetImageDeferred switches all of them at once.
bool deferredMode = false;

// The saved block: a tag, then every field at a fixed place.
constexpr uint32_t kStateTag = 0x31424C49;  // "ILB1"
constexpr size_t kNameField = 128;          // length byte + 127 bytes
constexpr size_t kUserTextField = 64;       // length byte + 63 bytes

// Effect returns this for an index out of range, so it can always hand back a reference.
const std::string kNoEffect;

// A decimal or "$" hexadecimal integer read in 64 bits; nullopt when the text is not one.
std::optional<int64_t> ParseNumber(std::string_view text) {
    // Accepts an optional sign, then "$" for hexadecimal, and reads only lowercase hex digits,
    // which suits names lowered by LoadImage. "$ff" is 255 and "-12" is −12, while "$FF", "" and
    // "-" give nullopt.
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text[0] == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 16) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    const auto v = static_cast<int64_t>(value);
    return negative ? -v : v;
}

// Splits on every comma and keeps empty fields: "rect,,5" gives {"rect", "", "5"}, and text
// without a comma gives one field.
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// Only spaces are trimmed; a string of nothing but spaces becomes empty.
std::string Trimmed(std::string s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

// A name holding "$$$" is reloaded by LoadImage even when it has not changed.
bool HasVirtualMark(const std::string& name) {
    return name.find("$$$") != std::string::npos;
}

// Anchor 0 treats the position as the start edge, 1 as the centre and 2 as the far edge.
int Shift(int size, int anchor) {
    if (anchor == 1) return size / 2;
    if (anchor == 2) return size;
    return 0;
}

// `which` picks the start edge (0), the middle (1) or the far edge (2). Position 100, size 40 and
// anchor 1 give a start of 80, a middle of 100 and a far edge of 120.
int Edge(int pos, int size, int anchor, int which) {
    const int start = pos - Shift(size, anchor);
    if (which == 1) return start + size / 2;
    if (which == 2) return start + size;
    return start;
}

// The saved block, both ways: the tag, then every field at a fixed place.
void SyncState(TFieldSync& fs, TImageLib::Fields& f,
               std::array<std::string, kImageEffectCount>& effects) {
    // SaveState and ReadState both go through here, so field order and slot widths match in both
    // directions.
    fs.Tag(kStateTag, "image layer state: not a layer block");
    fs.Values(f.visible, f.enabled, f.motion, f.parameter, f.staticChannel, f.streamChannel, f.x,
              f.y, f.z, f.alpha, f.startX, f.startY, f.startZ, f.targetX, f.targetY, f.targetZ,
              f.moveRemaining, f.moveTotal, f.easing, f.startAlpha, f.targetAlpha, f.fadeRemaining,
              f.fadeTotal, f.anchorH, f.anchorV);
    fs.SlotText(f.file, kNameField);
    fs.SlotText(f.extra, kNameField);
    fs.Values(f.hit, f.hover, f.mouseX, f.mouseY, f.mouseMask, f.drawMask, f.lastMotion,
              f.userInts);
    for (std::string& t : f.userTexts) fs.SlotText(t, kUserTextField);
    fs.Values(f.pointX, f.pointY, f.hold, f.layerTimes, f.layerDelays);
    for (std::string& e : effects) fs.String16(e);
}

}  // namespace

void SetImageDeferred(bool on) {
    deferredMode = on;
}
bool ImageDeferred() {
    return deferredMode;
}

int TweenValue(int easing, int s, int e, int p, const TRandomSource& random) {
    // p below 0 gives the start and p of 1024 or more gives the end. An easing outside
    // kInterpLinear…kInterpShake jumps straight to the end.
    if (p < 0) return s;
    if (p >= 1024) return e;
    if (easing < kInterpLinear || easing > kInterpShake) return e;
    // Progress is passed as a fraction, so p = 256 becomes 0.25.
    return InterpolateField(easing, s, s, e, e, p / 1024.0, random);
}

// The layer owns the sound bridge and the animation holds only a pointer to it, so the bridge
// lives as long as the layer.
TImageLib::TImageLib(TSound* sound) : soundBridge_(std::make_unique<TAnimationSoundBridge>(sound)) {
    anim_.SetSoundHook(soundBridge_.get());
    Clear();
}

TImageLib::~TImageLib() = default;

void TImageLib::Clear() {
    // Fields are reset first and their defaults then pushed into the animation and the sound
    // bridge, so both agree with f_.
    f_ = Fields{};
    anim_.Clear();
    anim_.SetParameter(f_.parameter);
    anim_.SetSoundChannel(f_.staticChannel);
    soundBridge_->SetLevelChannel(f_.streamChannel);
    for (std::string& e : effects_) e.clear();
    deferred_ = Deferred{};
    // When called from the constructor, this reaches only TImageLib's ClearOwner.
    ClearOwner();
}

// ---- loading ----

bool TImageLib::LoadImage(const std::string& name, const std::string& extra, bool force) {
    // In deferred mode the request is only recorded, with motion "0", and reported as a success;
    // nothing is loaded.
    if (ImageDeferred()) {
        deferred_.file = name;
        deferred_.extra = extra;
        deferred_.motion.assign(1, '0');
        return true;
    }
    // An empty name unloads the picture and forgets both file names.
    if (name.empty()) {
        anim_.Clear();
        f_.file.clear();
        f_.extra.clear();
        return true;
    }
    const std::string lower = LowerAscii(name);
    const std::vector<std::string> fields = SplitFields(lower);
    // "rect,x1,y1,x2,y2,colour" with exactly five values builds a filled rectangle, and each blank
    // or malformed value falls to its default. "rect,10,20,,,$80ff0000" gives (10, 20, 800, 600,
    // 0x80ff0000), and a missing colour of −1 becomes 0xFFFFFFFF.
    if (fields.size() == 6 && Trimmed(fields[0]) == "rect") {
        const int64_t defaults[5] = {0, 0, 800, 600, -1};
        int64_t v[5];
        for (int i = 0; i < 5; ++i) {
            v[i] = ParseNumber(Trimmed(fields[static_cast<size_t>(i) + 1])).value_or(defaults[i]);
        }
        // Coordinates are clamped into the signed 16-bit range.
        auto coord = [](int64_t c) {
            return static_cast<int>(std::clamp<int64_t>(c, -32768, 32767));
        };
        anim_.MakeRect(coord(v[0]), coord(v[1]), coord(v[2]), coord(v[3]),
                       static_cast<uint32_t>(v[4]));
        // The rectangle's own text is stored as the file name, cut to kImageNameMax, so Remember
        // and SaveState can rebuild the rectangle from it.
        f_.file = name.substr(0, kImageNameMax);
        f_.extra.clear();
        f_.motion = anim_.CurrentMotion();
        return true;
    }

    const std::string file = ResolveGamePath(name);
    const std::string extraFile = extra.empty() ? std::string() : ResolveGamePath(extra);
    // On failure the animation is emptied but the requested names are kept, so a saved state still
    // names what was asked for.
    auto failed = [&] {
        anim_.Clear();
        f_.file = name.substr(0, kImageNameMax);
        f_.extra = extra.substr(0, kImageNameMax);
        return false;
    };
    if (file.empty()) return failed();
    // When the extra name does not resolve, it is stored as given.
    const std::string storedExtra = extraFile.empty() ? extra : extraFile;
    // An unchanged pair, compared with SameText, is not reloaded unless the load is forced or
    // either name carries "$$$".
    if (!force && SameText(file, f_.file) && SameText(storedExtra, f_.extra) &&
        !HasVirtualMark(file) && !HasVirtualMark(storedExtra)) {
        return true;
    }
    // The layer is hidden before loading, so even a successful load needs Show or Enable before it
    // appears.
    Hide();
    std::unique_ptr<TMemoryStream> stream;
    try {
        stream = LoadGameFile(file);
    } catch (const EError&) {
        return failed();
    }
    // The main file loads before the extra one, because a ".b" extra takes over its pictures.
    if (!stream || !anim_.LoadAnimation(*stream, file)) return failed();
    if (!extraFile.empty() && !LoadSecondFile(extraFile)) return failed();
    // Effects, parameter and sound channel are applied to the newly loaded animation.
    if (!ImageDeferred()) anim_.ApplyEffects(effects_);
    anim_.SetParameter(f_.parameter);
    anim_.SetSoundChannel(f_.staticChannel);
    f_.file = file.substr(0, kImageNameMax);
    f_.extra = storedExtra.substr(0, kImageNameMax);
    f_.motion = anim_.CurrentMotion();
    return true;
}

bool TImageLib::LoadSecondFile(const std::string& file) {
    std::unique_ptr<TMemoryStream> stream;
    try {
        stream = LoadGameFile(file);
    } catch (const EError&) {
        return false;
    }
    if (!stream) return false;
    // Any extension other than ".b" loads as extra image 0.
    if (!SameText(FileExtension(file), ".b")) return anim_.LoadExtraImage(0, *stream, file);
    // A ".b" file defines the motions; the pictures of the first file take the places of its
    // own, image by image.
    std::vector<std::unique_ptr<TARGB8888>> pictures;
    // Copies are taken before LoadAnimation replaces the data; an image with no picture leaves an
    // empty copy.
    for (size_t i = 0; i < anim_.Data().images.size(); ++i) {
        auto copy = std::make_unique<TARGB8888>();
        if (const TARGB8888* picture = anim_.Image(static_cast<int>(i))) copy->Assign(picture);
        pictures.push_back(std::move(copy));
    }
    if (!anim_.LoadAnimation(*stream, file)) return false;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Empty copies are skipped. If the first file had 3 images and the ".b" file has 5, images
        // 0–2 take the first file's pictures and images 3–4 keep the ".b" file's own.
        if (!pictures[i]->Empty()) anim_.ReplaceImage(static_cast<int>(i), *pictures[i]);
    }
    return true;
}

bool TImageLib::SetRect(int x1, int y1, int x2, int y2, uint32_t colour) {
    char name[96];
    // The colour is written as eight lowercase hex digits after "$", which ParseNumber reads back.
    // Forcing the load makes the same rectangle rebuild.
    std::snprintf(name, sizeof name, "rect,%d,%d,%d,%d,$%.8" PRIx32, x1, y1, x2, y2, colour);
    return LoadImage(name, {}, true);
}

// ---- tweening ----

void TImageLib::MoveTo(int x, int y, int z, int duration) {
    // A new move starts from the previous target, not the current position, so a move issued
    // mid-tween starts where the old move was heading.
    f_.startX = f_.targetX;
    f_.startY = f_.targetY;
    f_.startZ = f_.targetZ;
    f_.targetX = x;
    f_.targetY = y;
    f_.targetZ = z;
    // A negative duration counts as 0 and places the layer at once.
    f_.moveTotal = std::max(duration, 0);
    f_.moveRemaining = f_.moveTotal;
    if (duration <= 0) {
        f_.x = x;
        f_.y = y;
        f_.z = z;
    }
}

void TImageLib::FadeTo(int alpha, int duration) {
    // As in MoveTo, a fade starts from the previous target alpha.
    f_.startAlpha = f_.targetAlpha;
    f_.targetAlpha = alpha;
    f_.fadeTotal = std::max(duration, 0);
    f_.fadeRemaining = f_.fadeTotal;
    if (duration <= 0) f_.alpha = alpha;
}

namespace {

// Returns progress on 0…1024 and uses up `remaining`. With a total of 400 and 300 left after this
// call, the result is 1024 − 300·1024/400 = 256; a total of 0 counts as complete at once.
int Progress(int32_t& remaining, int32_t total, int elapsed) {
    remaining = std::max(0, remaining - std::max(elapsed, 0));
    if (total <= 0) return 1024;
    return 1024 - static_cast<int>(static_cast<int64_t>(remaining) * 1024 / total);
}

}  // namespace

void TImageLib::Tween(int elapsed) {
    const int p = Progress(f_.moveRemaining, f_.moveTotal, elapsed);
    f_.x = TweenValue(f_.easing, f_.startX, f_.targetX, p, AnimationRandom);
    f_.y = TweenValue(f_.easing, f_.startY, f_.targetY, p, AnimationRandom);
    // Depth and alpha always move linearly; only x and y use the layer's easing.
    f_.z = TweenValue(kInterpLinear, f_.startZ, f_.targetZ, p, AnimationRandom);
    const int pa = Progress(f_.fadeRemaining, f_.fadeTotal, elapsed);
    f_.alpha = TweenValue(kInterpLinear, f_.startAlpha, f_.targetAlpha, pa, AnimationRandom);
}

void TImageLib::Update(uint32_t /*mask*/, int elapsed) {
    // Tweens run even while the layer is hidden, so a hidden layer still arrives on time.
    Tween(elapsed);
    if (!Visible()) return;
    // A held layer's animation does not advance.
    anim_.Advance(f_.hold ? 0 : std::max(elapsed, 0));
    // The layer's hit rectangle is passed to the animation's AddHitArea on every update.
    anim_.AddHitArea(f_.hit[0], f_.hit[1], f_.hit[2], f_.hit[3], 0);
    // A motion can change by itself (a keyframe's motion action).
    f_.motion = anim_.CurrentMotion();
    // The motion-change hook fires once for each change, compared against the motion seen on the
    // previous update.
    if (f_.motion != f_.lastMotion && onMotionChange_) onMotionChange_(*this);
    f_.lastMotion = f_.motion;
}

// ---- settings ----

void TImageLib::SetAnchor(int horizontal, int vertical) {
    // Anchors outside 0…2 are clamped into that range.
    f_.anchorH = static_cast<uint8_t>(std::clamp(horizontal, 0, 2));
    f_.anchorV = static_cast<uint8_t>(std::clamp(vertical, 0, 2));
}

void TImageLib::SetMasks(int mouse, int draw) {
    // Each mask keeps only its low 8 bits.
    f_.mouseMask = static_cast<uint8_t>(mouse);
    f_.drawMask = static_cast<uint8_t>(draw);
}

void TImageLib::SetEffect(int index, std::string effect) {
    if (index < 0 || index >= kImageEffectCount) return;
    effects_[static_cast<size_t>(index)] = std::move(effect);
}

void TImageLib::ApplyEffects() {
    // Deferred mode skips this step; a later load or ApplyState applies the stored effects.
    if (!ImageDeferred()) anim_.ApplyEffects(effects_);
}

const std::string& TImageLib::Effect(int index) const {
    if (index < 0 || index >= kImageEffectCount) return kNoEffect;
    return effects_[static_cast<size_t>(index)];
}

void TImageLib::SetPointAnchor(int x, int y) {
    f_.pointX = x;
    f_.pointY = y;
}

void TImageLib::SetUserInt(int index, int value) {
    // Only indices 0…3 are stored; any other index is ignored.
    if (index >= 0 && index < 4) f_.userInts[static_cast<size_t>(index)] = value;
}

void TImageLib::SetUserText(int index, std::string text) {
    if (index < 0 || index >= 4) return;
    // Texts longer than kImageUserTextMax are cut to that length.
    if (text.size() > kImageUserTextMax) text.resize(kImageUserTextMax);
    f_.userTexts[static_cast<size_t>(index)] = std::move(text);
}

void TImageLib::SetSoundChannels(int staticChannel, int streamChannel) {
    // Both channel numbers are cut to 8 bits and pushed at once to the animation and to the level
    // bridge.
    f_.staticChannel = static_cast<uint8_t>(staticChannel);
    f_.streamChannel = static_cast<uint8_t>(streamChannel);
    anim_.SetSoundChannel(f_.staticChannel);
    soundBridge_->SetLevelChannel(f_.streamChannel);
}

void TImageLib::SetParameter(int value) {
    f_.parameter = static_cast<uint8_t>(value);
    anim_.SetParameter(f_.parameter);
}

void TImageLib::SetLayerTime(int index, int value) {
    // An out-of-range index is passed on as −1, and a negative time as 0.
    anim_.SetLayerTime(index >= 0 && index < kAnimMaxLayers ? index : -1, std::max(value, 0));
}

int TImageLib::LayerTime(int index) const {
    // An out-of-range index reads the nearest valid layer.
    return anim_.LayerTime(std::clamp(index, 0, kAnimMaxLayers - 1));
}

// ---- visibility and motions ----

void TImageLib::Show() {
    // In deferred mode only the wish to show is recorded.
    if (ImageDeferred()) {
        deferred_.visible = true;
        return;
    }
    f_.visible = 1;
    f_.enabled = 1;
}

void TImageLib::Hide() {
    // Even in deferred mode the live flags are cleared as well as recorded.
    if (ImageDeferred()) deferred_.visible = false;
    f_.visible = 0;
    f_.enabled = 0;
}

void TImageLib::Enable() {
    if (ImageDeferred()) {
        deferred_.visible = true;
        return;
    }
    const bool wasEnabled = Enabled();
    // Enabled first: a motion selected on a layer that is not enabled hides it.
    f_.visible = 1;
    f_.enabled = 1;
    // The *Enable motion plays only when the layer was not already enabled.
    if (!wasEnabled) SelectMotionByName("*Enable", true);
}

void TImageLib::Disable() {
    if (ImageDeferred()) {
        Hide();
        return;
    }
    if (Enabled()) {
        const int disable = MotionIndex("*Disable");
        // An enabled, visible layer with a *Disable motion plays that motion and stays visible but
        // not enabled; otherwise it is hidden outright.
        if (Visible() && disable >= 0) {
            SelectMotion(disable, true);
            f_.enabled = 0;
        } else {
            Hide();
        }
    } else if (!Visible()) {
        // A layer that is neither enabled nor visible is hidden again. One that is visible but not
        // enabled, such as one playing *Disable, is left as it is.
        Hide();
    }
}

void TImageLib::SelectMotion(int index, bool restart) {
    if (ImageDeferred()) {
        // Deferred mode stores the index as text for Restore.
        deferred_.motion = std::to_string(index);
        return;
    }
    if (index < 0 || index >= static_cast<int>(anim_.Data().motions.size())) return;
    // Reselecting the current motion is ignored unless restart is requested.
    if (index == f_.motion && !restart) return;
    // Selecting a motion on a layer that is not enabled hides the layer.
    if (!Enabled()) Hide();
    anim_.SelectMotion(index);
    f_.motion = index;
}

void TImageLib::SelectMotionByName(std::string_view name, bool restart) {
    const int index = MotionIndex(name);
    // An unknown name changes nothing.
    if (index >= 0) SelectMotion(index, restart);
}

// ---- pointer ----

bool TImageLib::NavigationPoint(uint32_t layerMask, int& x, int& y) const {
    // A point anchor of (0, 0) means the layer offers no navigation point.
    if (!f_.visible || (f_.mouseMask & layerMask) == 0 || (f_.pointX == 0 && f_.pointY == 0)) {
        return false;
    }
    x = f_.x + f_.pointX;
    y = f_.y + f_.pointY;
    return true;
}

int TImageLib::AnchorShiftX() const {
    return Shift(Width(), f_.anchorH);
}
int TImageLib::AnchorShiftY() const {
    return Shift(Height(), f_.anchorV);
}

bool TImageLib::HitTest(int x, int y) const {
    // The point is moved into the layer's own coordinates, measured from its anchored top-left. At
    // x 100, width 40 and anchor 1, screen x 85 becomes local 5.
    const int px = x - (f_.x - AnchorShiftX());
    const int py = y - (f_.y - AnchorShiftY());
    for (const TABMPHitArea& a : anim_.HitAreas()) {
        // Hit areas include x1 and y1 but exclude x2 and y2.
        if (px >= a.x1 && px < a.x2 && py >= a.y1 && py < a.y2) return true;
    }
    return false;
}

int TImageLib::Left(int which) const {
    return Edge(f_.x, Width(), f_.anchorH, which);
}
int TImageLib::Top(int which) const {
    return Edge(f_.y, Height(), f_.anchorV, which);
}
int TImageLib::TargetLeft(int which) const {
    return Edge(f_.targetX, Width(), f_.anchorH, which);
}
int TImageLib::TargetTop(int which) const {
    return Edge(f_.targetY, Height(), f_.anchorV, which);
}

void TImageLib::MouseMove(uint32_t mask, int x, int y) {
    // The pointer position is stored on every move, because Draw's hover rectangle reads it.
    f_.mouseX = x;
    f_.mouseY = y;
    if (!Enabled() || (mask & f_.mouseMask) == 0) return;
    const int onMouse = MotionIndex("*OnMouse");
    if (HitTest(x, y)) {
        // Entering the hit area selects *OnMouse and fires the over hook only when *OnMouse is not
        // already the current motion.
        if (onMouse < 0 || f_.motion != onMouse) {
            SelectMotion(onMouse, true);
            if (onMouseOver_) onMouseOver_(*this);
        }
    } else if (onMouse >= 0 && f_.motion == onMouse) {
        // Leaving the hit area plays *OffMouse and fires the out hook only when *OnMouse was the
        // current motion.
        SelectMotionByName("*OffMouse", true);
        if (onMouseOut_) onMouseOut_(*this);
    }
}

// ---- drawing ----

void TImageLib::Draw(TARGB8888CellDraw& cells, uint32_t mask, int offsetX, int offsetY) {
    // Nothing is drawn unless the mask meets the draw mask and the layer is visible, has a file
    // and has positive alpha.
    if ((mask & f_.drawMask) == 0 || !Visible() || f_.file.empty() || f_.alpha <= 0) return;
    const int dx = AnchorShiftX(), dy = AnchorShiftY();
    const auto& h = f_.hover;
    // A hover rectangle with nonzero width and height limits drawing to the times the pointer is
    // inside it, in layer coordinates; a zero-sized one is ignored.
    if (h[0] != h[2] && h[1] != h[3]) {
        const int mx = f_.mouseX - (f_.x - dx), my = f_.mouseY - (f_.y - dy);
        if (mx < h[0] || mx >= h[2] || my < h[1] || my >= h[3]) return;
    }
    // The passed offset and the anchor shift set the top-left corner, and alpha above 255 is
    // capped at 255.
    anim_.DrawAnimation(cells, offsetX + f_.x - dx, offsetY + f_.y - dy, f_.z,
                        std::min(f_.alpha, 255));
}

// ---- deferred mode ----

void TImageLib::Remember() {
    // Copies the live state into deferred_, so Restore can replay it once deferred mode ends.
    deferred_.file = f_.file;
    deferred_.extra = f_.extra;
    deferred_.visible = Visible();
    deferred_.motion = std::to_string(f_.motion);
}

void TImageLib::Restore() {
    // A copy is taken because LoadImage, Show and Hide may write deferred_ while deferred mode is
    // on.
    const Deferred d = deferred_;
    LoadImage(d.file, d.extra, false);
    if (d.visible) {
        Show();
    } else {
        Hide();
    }
    // Stored text that parses as a non-negative number selects a motion by index; any other text
    // is tried as a motion name.
    const std::optional<int64_t> number = ParseNumber(d.motion);
    if (number && *number >= 0 && *number <= INT32_MAX) {
        SelectMotion(static_cast<int>(*number), true);
    } else {
        SelectMotionByName(d.motion, true);
    }
}

// ---- state ----

void TImageLib::SaveState(TMemoryStream& s) {
    // The channel, motion and layer clocks are refreshed from the animation first, so the block
    // matches what is playing. A negative current motion keeps the stored one.
    f_.staticChannel = static_cast<uint8_t>(anim_.SoundChannel());
    f_.motion = anim_.CurrentMotion() >= 0 ? anim_.CurrentMotion() : f_.motion;
    for (int i = 0; i < kAnimMaxLayers; ++i) {
        f_.layerTimes[static_cast<size_t>(i)] = anim_.LayerTime(i);
        f_.layerDelays[static_cast<size_t>(i)] = anim_.LayerDelay(i);
    }
    TFieldSync writer = TFieldSync::Writer(s);
    SyncState(writer, f_, effects_);
}

void TImageLib::LoadState(TMemoryStream& s) {
    ApplyState(ReadState(s));
}

TImageLib::SavedState TImageLib::ReadState(TMemoryStream& s) {
    const size_t start = s.Position();
    SavedState state;
    const Fields& f = state.fields;
    try {
        TFieldSync reader = TFieldSync::Reader(s);
        SyncState(reader, state.fields, state.effects);
        // Flags must be 0 or 1, anchors 0…2, and remaining and total times non-negative. On any
        // failure the stream is rewound and the layer is left unchanged.
        if (f.visible > 1 || f.enabled > 1 || f.hold > 1 || f.anchorH > 2 || f.anchorV > 2 ||
            f.moveRemaining < 0 || f.fadeRemaining < 0 || f.moveTotal < 0 || f.fadeTotal < 0) {
            throw EError("image layer state: a field is out of range");
        }
    } catch (const EError&) {
        s.Seek(start);
        throw;
    }
    return state;
}

void TImageLib::ApplyState(SavedState state) {
    Fields& f = state.fields;
    f_.file.clear();  // reload whatever was there
    // The names come from the saved block; if loading fails, the names are still kept.
    LoadImage(f.file, f.extra, true);
    SetParameter(f.parameter);
    SetSoundChannels(f.staticChannel, f.streamChannel);
    f_.enabled = 1;  // a motion selected on a disabled layer would hide it
    SelectMotion(f.motion, true);
    SetHitRect(f.hit[0], f.hit[1], f.hit[2], f.hit[3]);
    for (int i = 0; i < kAnimMaxLayers; ++i) {
        // Layer clocks are restored after the motion is selected.
        anim_.RestoreLayerClock(i, f.layerTimes[static_cast<size_t>(i)],
                                f.layerDelays[static_cast<size_t>(i)]);
    }
    if (f.visible) Show();
    effects_ = std::move(state.effects);
    // Effects are applied here even in deferred mode.
    anim_.ApplyEffects(effects_);
    // The saved fields then replace f_ as a whole, overriding whatever the calls above left there.
    f_ = std::move(f);
}

}  // namespace suzuri
