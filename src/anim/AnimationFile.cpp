// Reading and writing ".b" animation files: versions 11 and 10 (sections with 16-byte magics and a
// byte-pair compressed data section) and the older version 7 (fixed-size records). Everything is
// parsed from a checked cursor over the stream's bytes, so the stream only moves once the whole
// file has been read; every count and length is checked against the bytes that are left before it
// is used, and every failure names the section and the item that is wrong.
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "anim/AnimationData.h"
#include "base/Error.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "storage/DataCodec.h"

namespace suzuri {

// ---------------------------------------------------------------------------------------------
// The 57-byte keyframe.

void TABMPKeyframe::Write(uint8_t* out) const {
    // Every field goes out little-endian at the offset noted beside it in TABMPKeyframe. Signed
    // 16-bit fields are stored as their bit pattern, so -10 becomes 0xFFF6, and Read's int16_t
    // cast turns it back into -10.
    std::memset(out, 0, kKeyframeBytes);
    StoreLE32(out + 0, time);
    out[4] = type;
    out[5] = blend;
    out[6] = image;
    out[7] = secondIndex;
    for (int i = 0; i < 4; ++i) {
        // Each pass writes element i of all three arrays: source at 8+2i, sourceMotion at 16+2i
        // and dest at 24+2i. For i = 3 these are 14, 22 and 30, so the three arrays fill bytes
        // 8..31 with no gap before priority at 32.
        StoreLE16(out + 8 + 2 * i, static_cast<uint16_t>(source[i]));
        StoreLE16(out + 16 + 2 * i, static_cast<uint16_t>(sourceMotion[i]));
        StoreLE16(out + 24 + 2 * i, static_cast<uint16_t>(dest[i]));
    }
    StoreLE16(out + 32, static_cast<uint16_t>(priority));
    StoreLE16(out + 34, static_cast<uint16_t>(angle));
    StoreLE32(out + 36, addColour);
    StoreLE32(out + 40, modulateColour);
    out[44] = alpha;
    out[45] = sourceMode;
    // The reserved bytes are copied through rather than zeroed. A read-then-write round trip
    // therefore reproduces all 57 bytes, and the defaulted operator== compares them as well.
    out[46] = reserved46[0];
    out[47] = reserved46[1];
    out[48] = geometryMode;
    out[49] = reserved49[0];
    out[50] = reserved49[1];
    out[51] = colourMode;
    out[52] = action;
    out[53] = argA;
    out[54] = argB;
    out[55] = argC;
    out[56] = reserved56;
}

// Mirrors Write offset for offset; the caller must supply at least kKeyframeBytes readable bytes,
// which ReadLayer10 guarantees through Take.
TABMPKeyframe TABMPKeyframe::Read(const uint8_t* in) {
    TABMPKeyframe k;
    k.time = LoadLE32(in + 0);
    k.type = in[4];
    k.blend = in[5];
    k.image = in[6];
    k.secondIndex = in[7];
    for (int i = 0; i < 4; ++i) {
        k.source[i] = static_cast<int16_t>(LoadLE16(in + 8 + 2 * i));
        k.sourceMotion[i] = static_cast<int16_t>(LoadLE16(in + 16 + 2 * i));
        k.dest[i] = static_cast<int16_t>(LoadLE16(in + 24 + 2 * i));
    }
    k.priority = static_cast<int16_t>(LoadLE16(in + 32));
    k.angle = static_cast<int16_t>(LoadLE16(in + 34));
    k.addColour = LoadLE32(in + 36);
    k.modulateColour = LoadLE32(in + 40);
    k.alpha = in[44];
    k.sourceMode = in[45];
    k.reserved46 = {in[46], in[47]};
    k.geometryMode = in[48];
    k.reserved49 = {in[49], in[50]};
    k.colourMode = in[51];
    k.action = in[52];
    k.argA = in[53];
    k.argB = in[54];
    k.argC = in[55];
    k.reserved56 = in[56];
    return k;
}

namespace {

// Section and record magics are 16-byte zero-padded fields; the shortest string is its 2-byte
// length with no text.
constexpr size_t kMagicBytes = 16;
constexpr size_t kStringMinBytes = 2;

// Version 7 records.
constexpr size_t kV7HeaderBytes = 12;
constexpr size_t kV7MagicBytes = 8;
constexpr size_t kV7NameBytes = 32;
constexpr size_t kV7KeyframeBytes = 32;
// A version 7 layer record always holds all 32 keyframe slots: 32 name bytes plus 32 × 32 keyframe
// bytes.
constexpr size_t kV7LayerBytes = kV7NameBytes + kMaxKeyframes * kV7KeyframeBytes;  // 1056
// The 32-byte name field plus the 4-byte length; the sound bytes themselves may be empty.
constexpr size_t kV7SoundRecordBytes = kV7NameBytes + 4;

// The least a record can take, used to refuse counts that cannot fit before anything is built.
constexpr size_t kMotionMinBytes = kMagicBytes + kStringMinBytes + 1;
// Magic, empty name and keyframe-count byte. The stack-mode byte of ablayer11/12 is left out, so
// this stays a lower bound for all three layer magics.
constexpr size_t kLayerMinBytes = kMagicBytes + kStringMinBytes + 1;
// Magic, empty name, format byte and 4-byte file length, with no file bytes.
constexpr size_t kEmbeddedMinBytes = kMagicBytes + kStringMinBytes + 1 + 4;
// A version 7 motion is at least its 32-byte name field and its 4-byte layer count.
constexpr size_t kV7MotionMinBytes = kV7NameBytes + 4;

std::string Num(uint64_t n) {
    return std::to_string(n);
}

// Every read error becomes an EError with the same fixed prefix. Being [[noreturn]] lets
// Decompress, MagicOf and the Cursor checks end on a failure call without a return value.
[[noreturn]] void ReadFailure(const std::string& what) {
    throw EError(SysText(u8"アニメーションファイルを読み込めません：") + what);
}

[[noreturn]] void WriteFailure(const std::string& what) {
    throw EError(SysText(u8"アニメーションファイルを書き出せません：") + what);
}

// A zero-padded magic compares like a C string: the text, then a zero byte or the field's end.
bool MagicIs(const uint8_t* field, size_t fieldBytes, std::string_view text) {
    // strnlen stops at the first zero or at the field's end, so a magic filling all 16 bytes still
    // compares. For example, "abmp11" followed by zeros gives len 6: it matches "abmp11" but not
    // "abmp1" or "abmp110".
    const size_t len = strnlen(reinterpret_cast<const char*>(field), fieldBytes);
    return len == text.size() && std::memcmp(field, text.data(), len) == 0;
}

// A checked cursor that knows where in the file it is, for the error messages. `where` is CP932.
class Cursor {
  public:
    // Wraps a ByteReader over a fixed span. where_ is the location prefix of every failure message
    // and is moved on with SetWhere as parsing enters each section, motion and layer.
    Cursor(std::span<const uint8_t> bytes, std::string where)
        : reader_(bytes), where_(std::move(where)) {}

    size_t Position() const { return reader_.Position(); }
    void SetWhere(std::string where) { where_ = std::move(where); }

    [[noreturn]] void Fail(const std::string& what) const {
        ReadFailure(where_ + SysText(u8"：") + what);
    }

    // `item` names what is being read (CP932).
    void Need(size_t n, const std::string& item) const {
        // Only checks and never moves; the message reports both the bytes needed and the bytes
        // left.
        if (n > reader_.Remaining()) {
            Fail(item + SysText(u8"の途中でデータが終わっています（") + Num(n) +
                 SysText(u8" バイト必要なところ残りは ") + Num(reader_.Remaining()) +
                 SysText(u8" バイトです）"));
        }
    }
    // Every typed read below goes through Take, so ReadSpan is never asked for more than remains.
    std::span<const uint8_t> Take(size_t n, const std::string& item) {
        Need(n, item);
        return reader_.ReadSpan(n);
    }
    uint8_t U8(const std::string& item) { return Take(1, item)[0]; }
    uint32_t U32(const std::string& item) { return LoadLE32(Take(4, item).data()); }

    // The whole 16-byte field is consumed before comparing, so the cursor has moved past it even
    // when the check fails.
    void Magic(std::string_view text) {
        const std::string item = SysText(u8"見出し");
        std::span<const uint8_t> field = Take(kMagicBytes, item);
        if (!MagicIs(field.data(), field.size(), text)) {
            Fail(SysText(u8"見出し「") + std::string(text) + SysText(u8"」がありません"));
        }
    }
    // One of several magics; returns its index.
    size_t MagicOf(std::initializer_list<std::string_view> texts, std::string_view shown) {
        // Returns the position in `texts` of the magic found; ReadLayer10 uses it as the layer
        // kind. `shown` is only the text put into the failure message.
        std::span<const uint8_t> field = Take(kMagicBytes, SysText(u8"見出し"));
        size_t i = 0;
        for (std::string_view t : texts) {
            if (MagicIs(field.data(), field.size(), t)) return i;
            ++i;
        }
        Fail(SysText(u8"見出し「") + std::string(shown) + SysText(u8"」がありません"));
    }

    // A string with a 2-byte length.
    std::string String16(const std::string& item) {
        // The length is read through Take and checked by CheckLength before ReadSpan. A length of
        // 0 gives an empty string, and the bytes are kept as they are with no text conversion.
        const uint16_t n = LoadLE16(Take(2, item + SysText(u8"の長さ")).data());
        CheckLength(n, item);
        std::span<const uint8_t> s = reader_.ReadSpan(n);
        return std::string(s.begin(), s.end());
    }
    // A 4-byte length followed by that many bytes.
    std::span<const uint8_t> Block32(const std::string& item) {
        // Returns a span into the cursor's underlying bytes, so the caller copies or decodes it
        // while those bytes are still alive.
        const uint32_t n = U32(item + SysText(u8"の長さ"));
        CheckLength(n, item);
        return reader_.ReadSpan(n);
    }
    // Taking uint64_t lets a 32-bit length from the file be compared without narrowing.
    void CheckLength(uint64_t n, const std::string& item) const {
        if (n > reader_.Remaining()) {
            Fail(item + SysText(u8"の長さ ") + Num(n) + SysText(u8" バイトが残りの ") +
                 Num(reader_.Remaining()) + SysText(u8" バイトを超えています"));
        }
    }
    // A count of records that take at least minEach bytes each.
    void CheckCount(uint64_t count, size_t minEach, const std::string& item) const {
        // Refuses a count whose minimum total cannot fit before anything is reserved, so a corrupt
        // count cannot make reserve allocate a huge block. For example, 200 layers × 19 bytes =
        // 3800 with 1000 bytes left fails. Counts are at most 32-bit and minEach is at most 1056,
        // so the product fits in 64 bits.
        if (count * minEach > reader_.Remaining()) {
            Fail(item + SysText(u8"の数 ") + Num(count) + SysText(u8" が残りの ") +
                 Num(reader_.Remaining()) + SysText(u8" バイトに収まりません"));
        }
    }

  private:
    ByteReader reader_;
    std::string where_;
};

// Turns the codec's EError into a Cursor failure, so the message names the section being read as
// well as the codec's own reason.
std::vector<uint8_t> Decompress(const Cursor& at, std::span<const uint8_t> packed) {
    try {
        return BytePairDecode(packed);
    } catch (const EError& e) {
        at.Fail(SysText(u8"圧縮データが壊れています（") + e.what() + SysText(u8"）"));
    }
}

// Location prefixes for messages: the section, then the motion index and layer index, both counted
// from 0.
std::string MotionWhere(const std::string& section, size_t m) {
    return section + SysText(u8" モーション ") + Num(m);
}
std::string LayerWhere(const std::string& section, size_t m, size_t l) {
    return MotionWhere(section, m) + SysText(u8" レイヤー ") + Num(l);
}

// ---------------------------------------------------------------------------------------------
// Versions 10 and 11.

TABMPLayer ReadLayer10(Cursor& c) {
    TABMPLayer layer;
    // The kind is 0, 1 or 2 for ablayer10, ablayer11 and ablayer12, and it decides both the
    // stack-mode byte and the type conversion below.
    const size_t kind = c.MagicOf({"ablayer10", "ablayer11", "ablayer12"}, "ablayer10/11/12");
    layer.name = c.String16(SysText(u8"名前"));
    const std::string keyframesItem = SysText(u8"キーフレーム");
    const uint8_t count = c.U8(keyframesItem + SysText(u8"の数"));
    // Only ablayer11 and ablayer12 carry this byte, and it sits between the count and the
    // keyframes. ablayer10 layers keep stackMode 0 (use).
    if (kind >= 1) layer.stackMode = c.U8(SysText(u8"スタックモード"));
    if (count > kMaxKeyframes) {
        c.Fail(SysText(u8"キーフレームの数 ") + Num(count) + SysText(u8" が上限の ") +
               Num(kMaxKeyframes) + SysText(u8" を超えています"));
    }
    // Checked before reserve and before the loop, so a truncated layer fails with its count rather
    // than partway through a keyframe.
    c.CheckCount(count, kKeyframeBytes, keyframesItem);
    layer.keyframes.reserve(count);
    for (uint8_t i = 0; i < count; ++i) {
        TABMPKeyframe k = TABMPKeyframe::Read(c.Take(kKeyframeBytes, keyframesItem).data());
        // These layers were written before the rotated type existed: 4 was the fade request and 5
        // the hit area.
        if (kind <= 1) {
            // ablayer12 keyframes are taken unchanged; in older layers only types 4 and 5 move,
            // and 6 or above stays as written.
            if (k.type == 4) {
                k.type = kElementFade;
            } else if (k.type == 5) {
                k.type = kElementHit;
            }
        }
        layer.keyframes.push_back(k);
    }
    return layer;
}

// The whole data section is one byte-pair compressed block. The file cursor moves only past that
// packed block, and a second cursor parses the decoded bytes, so failure positions inside refer to
// the decoded data.
void ReadDataSection10(Cursor& file, TABMPFileData& data) {
    file.SetWhere(SysText(u8"データ部"));
    file.Magic("abdata10");
    std::vector<uint8_t> plain = Decompress(file, file.Block32(SysText(u8"データ部")));

    const std::string section = SysText(u8"データ部");
    // `plain` must outlive `c`; both are locals of this function, and the strings copied out of it
    // do not point into it.
    Cursor c(plain, section);
    data.name = c.String16(SysText(u8"名前"));
    // Read as unsigned and cast, so a stored value of 2^31 or more comes back negative; the
    // writer's WriteI32 stores the same four bytes.
    data.frameWidth = static_cast<int32_t>(c.U32(SysText(u8"フレームの幅")));
    data.frameHeight = static_cast<int32_t>(c.U32(SysText(u8"フレームの高さ")));
    const std::string motionsItem = SysText(u8"モーション");
    const uint8_t motions = c.U8(motionsItem + SysText(u8"の数"));
    // The motion count is a single byte, so a file holds at most 255 motions; bytes after the last
    // motion in `plain` are not examined.
    c.CheckCount(motions, kMotionMinBytes, motionsItem);
    data.motions.reserve(motions);
    for (size_t m = 0; m < motions; ++m) {
        c.SetWhere(MotionWhere(section, m));
        TABMPMotion motion;
        c.Magic("abmotion10");
        motion.name = c.String16(SysText(u8"名前"));
        const std::string layersItem = SysText(u8"レイヤー");
        const uint8_t layers = c.U8(layersItem + SysText(u8"の数"));
        c.CheckCount(layers, kLayerMinBytes, layersItem);
        motion.layers.reserve(layers);
        for (size_t l = 0; l < layers; ++l) {
            c.SetWhere(LayerWhere(section, m, l));
            motion.layers.push_back(ReadLayer10(c));
        }
        data.motions.push_back(std::move(motion));
    }
}

// Image and sound sections share one layout; the flag picks the magics and the wording of the
// messages.
void ReadEmbedded10(Cursor& file, std::vector<TABMPFile>& out, bool images) {
    const std::string section = images ? SysText(u8"画像部") : SysText(u8"サウンド部");
    const std::string item = images ? SysText(u8"画像") : SysText(u8"サウンド");
    file.SetWhere(section);
    file.Magic(images ? "abimage10" : "absound10");
    const uint8_t count = file.U8(item + SysText(u8"の数"));
    file.CheckCount(count, kEmbeddedMinBytes, item);
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        file.SetWhere(section + " " + item + " " + Num(i));
        TABMPFile f;
        file.Magic(images ? "abimgdat10" : "absnddat10");
        f.name = file.String16(SysText(u8"名前"));
        f.format = file.U8(SysText(u8"形式"));
        // Copied out because the span points into the stream's buffer, which TABMPFile must not
        // depend on.
        std::span<const uint8_t> bytes = file.Block32(SysText(u8"ファイル"));
        f.bytes.assign(bytes.begin(), bytes.end());
        out.push_back(std::move(f));
    }
}

// ---------------------------------------------------------------------------------------------
// Version 7.

// A 32-byte name field: a length byte and up to 31 characters.
std::string ReadNameField(const Cursor& c, std::span<const uint8_t> field,
                          const std::string& item) {
    // The first byte is the length and must be at most 31, so the name ends inside the field;
    // bytes after the name are ignored.
    const uint8_t n = field[0];
    if (n > kV7NameBytes - 1) {
        c.Fail(item + SysText(u8"の長さ ") + Num(n) + SysText(u8" が上限の ") +
               Num(kV7NameBytes - 1) + SysText(u8" を超えています"));
    }
    return std::string(field.begin() + 1, field.begin() + 1 + n);
}

// The 32-byte version 7 keyframe, carrying a single ARGB colour instead of separate add, modulate
// and alpha values.
struct OldKeyframe {
    uint32_t time;
    std::array<int16_t, 4> source;
    std::array<int16_t, 4> dest;
    int16_t priority;
    uint32_t colour;  // ARGB
    uint8_t type, sourceMode, geometryMode, colourMode, action, argA;
};

// Offsets: time 0, source 4..11, dest 12..19, priority 20, colour 22..25, then six single bytes at
// 26..31, which fills exactly kV7KeyframeBytes.
OldKeyframe ParseOldKeyframe(const uint8_t* p) {
    OldKeyframe k{};
    k.time = LoadLE32(p);
    for (int i = 0; i < 4; ++i) {
        k.source[i] = static_cast<int16_t>(LoadLE16(p + 4 + 2 * i));
        k.dest[i] = static_cast<int16_t>(LoadLE16(p + 12 + 2 * i));
    }
    k.priority = static_cast<int16_t>(LoadLE16(p + 20));
    k.colour = LoadLE32(p + 22);
    k.type = p[26];
    k.sourceMode = p[27];
    k.geometryMode = p[28];
    k.colourMode = p[29];
    k.action = p[30];
    k.argA = p[31];
    return k;
}

// Old element type -> new element type and blend mode. Types above 20 never existed; they draw
// nothing.
std::pair<uint8_t, uint8_t> ConvertOldType(uint8_t t) {
    // The second value is the blend number as listed on TABMPKeyframe::blend, so 1 Screen, 2
    // Multiply and 3 Difference.
    switch (t) {
        case 0:
        case 20:
            return {kElementNone, 0};
        case 2:
            return {kElementImage, 1};
        case 3:
            return {kElementImage, 2};
        case 4:
            return {kElementImage, 3};
        case 8:
        case 14:
            return {kElementFill, 0};
        case 9:
        case 13:
            return {kElementStretch, 0};
        case 10:
            return {kElementStretch, 1};
        case 11:
            return {kElementStretch, 2};
        case 12:
            return {kElementStretch, 3};
        case 15:
            return {kElementFill, 1};
        case 16:
            return {kElementFill, 2};
        case 17:
            return {kElementFill, 3};
        case 18:
            return {kElementFade, 0};
        case 19:
            return {kElementHit, 0};
        default:
            // Covers 1, 5, 6 and 7 as well as any other unlisted type below 20; these become a
            // plain image with blend 0.
            return t < 20 ? std::pair<uint8_t, uint8_t>{kElementImage, 0}
                          : std::pair<uint8_t, uint8_t>{kElementNone, 0};
    }
}

// How an old type used its one colour: as the add colour, as the modulate colour, or not at all.
enum class ColourUse { kNone, kAdd, kModulate };

// The only types with a colour: 5 adds it, while 6, 8 and 14..17 multiply by it.
ColourUse OldColourUse(uint8_t t) {
    if (t == 5) return ColourUse::kAdd;
    if (t == 6 || t == 8 || (t >= 14 && t <= 17)) return ColourUse::kModulate;
    return ColourUse::kNone;
}

TABMPKeyframe ConvertOldKeyframe(const OldKeyframe& k, const OldKeyframe* previous) {
    TABMPKeyframe out;
    out.time = k.time;
    const auto [type, blend] = ConvertOldType(k.type);
    out.type = type;
    out.blend = blend;
    out.source = k.source;
    out.dest = k.dest;
    out.priority = k.priority;
    out.sourceMode = k.sourceMode;
    out.geometryMode = k.geometryMode;
    out.colourMode = k.colourMode;
    // argB, argC, angle, sourceMotion and secondIndex are not in the old record and keep their
    // defaults.
    out.action = k.action;
    out.argA = k.argA;
    // A keyframe whose own type uses no colour is the end point of the previous keyframe's colour
    // interpolation when that one has its colour mode set: its colour then means what the previous
    // keyframe's type makes of it, so the interpolation runs between like values.
    ColourUse use = OldColourUse(k.type);
    // For example, keyframe 0 of type 5 with colour mode 1, followed by keyframe 1 of type 0 with
    // colour 0xFF405060. Keyframe 1 takes kAdd from its predecessor, so its add colour becomes
    // 0x405060 instead of 0.
    if (use == ColourUse::kNone && previous && previous->colourMode != 0) {
        use = OldColourUse(previous->type);
    }
    // Alpha always comes from the top byte, whatever the type. The RGB goes into one slot, and the
    // unused slot keeps its neutral value: 0 for add, 0xFFFFFF for modulate.
    out.alpha = static_cast<uint8_t>(k.colour >> 24);
    const uint32_t rgb = k.colour & 0xFFFFFF;
    out.addColour = use == ColourUse::kAdd ? rgb : 0;
    out.modulateColour = use == ColourUse::kModulate ? rgb : 0xFFFFFF;
    return out;
}

// The motion count comes from the file header rather than from this compressed section.
void ReadMotions7(Cursor& file, TABMPFileData& data, uint8_t motionCount) {
    file.SetWhere(SysText(u8"モーション部"));
    std::vector<uint8_t> plain = Decompress(file, file.Block32(SysText(u8"モーション部")));

    const std::string section = SysText(u8"モーション部");
    Cursor c(plain, section);
    const std::string motionsItem = SysText(u8"モーション");
    // Every version 7 motion takes at least its 36-byte name and layer count.
    c.CheckCount(motionCount, kV7MotionMinBytes, motionsItem);
    data.motions.reserve(motionCount);
    for (size_t m = 0; m < motionCount; ++m) {
        c.SetWhere(MotionWhere(section, m));
        TABMPMotion motion;
        const std::string nameItem = SysText(u8"名前");
        motion.name = ReadNameField(c, c.Take(kV7NameBytes, nameItem), nameItem);
        const std::string layersItem = SysText(u8"レイヤー");
        // The layer count is 32-bit here; CheckCount against 1056 bytes per layer bounds it by the
        // decoded size.
        const uint32_t layers = c.U32(layersItem + SysText(u8"の数"));
        c.CheckCount(layers, kV7LayerBytes, layersItem);
        motion.layers.reserve(layers);
        for (size_t l = 0; l < layers; ++l) {
            c.SetWhere(LayerWhere(section, m, l));
            // The whole record is taken and checked at once, so the name and keyframe parsing
            // below read inside a known 1056-byte span.
            std::span<const uint8_t> record = c.Take(kV7LayerBytes, layersItem);
            TABMPLayer layer;
            layer.name = ReadNameField(c, record.first(kV7NameBytes), nameItem);
            layer.keyframes.reserve(kMaxKeyframes);
            // The first keyframe is passed nullptr, so its colour is never reinterpreted through
            // the zeroed `previous`.
            OldKeyframe previous{};
            // All 32 slots are kept, unused ones included, so each version 7 layer comes out with
            // exactly 32 keyframes.
            for (size_t i = 0; i < kMaxKeyframes; ++i) {
                const OldKeyframe k =
                    ParseOldKeyframe(record.data() + kV7NameBytes + i * kV7KeyframeBytes);
                layer.keyframes.push_back(ConvertOldKeyframe(k, i ? &previous : nullptr));
                previous = k;
            }
            motion.layers.push_back(std::move(layer));
        }
        data.motions.push_back(std::move(motion));
    }
}

// The file has no data-section name, so the fixed name "Data" stands in for one.
TABMPFileData ReadVersion7(Cursor& file) {
    TABMPFileData data;
    data.version = 7;
    data.name = "Data";
    file.SetWhere(SysText(u8"ファイル見出し"));
    // Of the 12 header bytes only 8 (motion count), 10 (image format) and 11 (sound count) are
    // used here; the magic occupies the first 8.
    std::span<const uint8_t> header = file.Take(kV7HeaderBytes, SysText(u8"見出し"));
    const uint8_t motionCount = header[8];
    const uint8_t imageFormat = header[10];
    const uint8_t soundCount = header[11];
    ReadMotions7(file, data, motionCount);

    file.SetWhere(SysText(u8"画像部"));
    // There is at most one image block; a zero length leaves data.images empty.
    std::span<const uint8_t> image = file.Block32(SysText(u8"画像"));
    if (!image.empty()) {
        TABMPFile f;
        f.name = "ImgDat0";
        f.format = imageFormat;
        f.bytes.assign(image.begin(), image.end());
        data.images.push_back(std::move(f));
    }

    const std::string section = SysText(u8"サウンド部");
    const std::string item = SysText(u8"サウンド");
    file.SetWhere(section);
    // Each sound record takes at least its 32-byte name and 4-byte length.
    file.CheckCount(soundCount, kV7SoundRecordBytes, item);
    data.sounds.reserve(soundCount);
    for (size_t i = 0; i < soundCount; ++i) {
        file.SetWhere(section + " " + item + " " + Num(i));
        const std::string nameItem = SysText(u8"名前");
        TABMPFile f;
        f.name = ReadNameField(file, file.Take(kV7NameBytes, nameItem), nameItem);
        f.format = 1;  // always Ogg in this version
        std::span<const uint8_t> bytes = file.Block32(SysText(u8"ファイル"));
        f.bytes.assign(bytes.begin(), bytes.end());
        data.sounds.push_back(std::move(f));
    }
    return data;
}

// ---------------------------------------------------------------------------------------------
// Writing.

void WriteMagic(ByteWriter& w, std::string_view text) {
    // Zero-filled, so shorter text is padded with zeros that MagicIs stops at when reading back.
    uint8_t field[kMagicBytes] = {};
    std::memcpy(field, text.data(), text.size());
    w.Write(field, kMagicBytes);
}

void WriteName(ByteWriter& w, const std::string& name, const std::string& what) {
    // The length goes out in two bytes, so the limit is 65 535; what names the item in the failure
    // message.
    if (name.size() > 0xFFFF) {
        WriteFailure(what + SysText(u8"の名前が ") + Num(name.size()) +
                     SysText(u8" バイトあり、上限の 65535 バイトを超えています"));
    }
    w.WriteString16(name);
}

// Counts are stored in one byte, matching the reader's U8 counts.
uint8_t CheckedCount(size_t n, const std::string& what) {
    if (n > 255) {
        WriteFailure(what + SysText(u8"の数 ") + Num(n) +
                     SysText(u8" が上限の 255 を超えています"));
    }
    return static_cast<uint8_t>(n);
}

void WriteEmbedded(ByteWriter& w, const std::vector<TABMPFile>& files, bool images) {
    const std::string item = images ? SysText(u8"画像") : SysText(u8"サウンド");
    WriteMagic(w, images ? "abimage10" : "absound10");
    w.WriteU8(CheckedCount(files.size(), item));
    for (size_t i = 0; i < files.size(); ++i) {
        const TABMPFile& f = files[i];
        const std::string what = item + " " + Num(i);
        WriteMagic(w, images ? "abimgdat10" : "absnddat10");
        WriteName(w, f.name, what);
        w.WriteU8(f.format);
        // The length field is 32 bits; a larger file could not be described.
        if (f.bytes.size() > 0xFFFFFFFFu) {
            WriteFailure(what + SysText(u8"のファイルが 4 GiB を超えています"));
        }
        w.WriteU32(static_cast<uint32_t>(f.bytes.size()));
        w.Write(f.bytes.data(), f.bytes.size());
    }
}

}  // namespace

// `rest` is a view from the stream's position, and cursor positions are relative to it. Any
// failure throws before the Seek below, which is what leaves the stream where it was.
TABMPFileData ReadAnimationFile(TMemoryStream& stream) {
    const std::span<const uint8_t> rest = stream.Span().subspan(stream.Position());
    Cursor file(rest, SysText(u8"ファイル見出し"));
    TABMPFileData data;
    // Versions 11 and 10 share one layout and differ only in the recorded version. The 10-series
    // test needs 16 bytes, while the version 7 test looks at 8.
    if (rest.size() >= kMagicBytes && (MagicIs(rest.data(), kMagicBytes, "abmp11") ||
                                       MagicIs(rest.data(), kMagicBytes, "abmp10"))) {
        data.version = MagicIs(rest.data(), kMagicBytes, "abmp11") ? 11 : 10;
        file.Take(kMagicBytes, SysText(u8"見出し"));
        ReadDataSection10(file, data);
        ReadEmbedded10(file, data.images, true);
        ReadEmbedded10(file, data.sounds, false);
    } else if (rest.size() >= kV7MagicBytes && MagicIs(rest.data(), kV7MagicBytes, "ABMP7")) {
        data = ReadVersion7(file);
    } else {
        ReadFailure(
            SysText(u8"形式が分かりません（見出しが abmp11、abmp10、ABMP7 のどれでもありません）"));
    }
    // Moves the stream past exactly the bytes consumed, leaving anything after the file unread.
    stream.Seek(stream.Position() + file.Position());
    return data;
}

// Builds the uncompressed data section first, in the layout ReadDataSection10 parses, then packs
// it.
std::vector<uint8_t> WriteAnimationFile(const TABMPFileData& data) {
    std::vector<uint8_t> plain;
    ByteWriter d(plain);
    WriteName(d, data.name, SysText(u8"データ部"));
    // Written as signed, while the reader loads unsigned and casts back, which gives the same four
    // bytes.
    d.WriteI32(data.frameWidth);
    d.WriteI32(data.frameHeight);
    d.WriteU8(CheckedCount(data.motions.size(), SysText(u8"モーション")));
    for (size_t m = 0; m < data.motions.size(); ++m) {
        const TABMPMotion& motion = data.motions[m];
        const std::string motionWhat = SysText(u8"モーション ") + Num(m);
        WriteMagic(d, "abmotion10");
        WriteName(d, motion.name, motionWhat);
        d.WriteU8(CheckedCount(motion.layers.size(), motionWhat + SysText(u8" のレイヤー")));
        for (size_t l = 0; l < motion.layers.size(); ++l) {
            const TABMPLayer& layer = motion.layers[l];
            const std::string layerWhat = motionWhat + SysText(u8" レイヤー ") + Num(l);
            if (layer.keyframes.size() > static_cast<size_t>(kMaxKeyframes)) {
                WriteFailure(layerWhat + SysText(u8"のキーフレームの数 ") +
                             Num(layer.keyframes.size()) + SysText(u8" が上限の ") +
                             Num(kMaxKeyframes) + SysText(u8" を超えています"));
            }
            // Always ablayer12, so the reader takes stackMode and the element types back
            // unchanged.
            WriteMagic(d, "ablayer12");
            WriteName(d, layer.name, layerWhat);
            // The cast cannot truncate because the count was checked against kMaxKeyframes above.
            d.WriteU8(static_cast<uint8_t>(layer.keyframes.size()));
            d.WriteU8(layer.stackMode);
            for (const TABMPKeyframe& k : layer.keyframes) {
                uint8_t bytes[kKeyframeBytes];
                k.Write(bytes);
                d.Write(bytes, kKeyframeBytes);
            }
        }
    }
    // The reader refuses to expand more than the codec's limit; never write what cannot be read.
    if (plain.size() > kBytePairMaxDecoded) {
        WriteFailure(SysText(u8"データ部が ") + Num(plain.size()) +
                     SysText(u8" バイトあり、上限の 64 MiB を超えています"));
    }
    const std::vector<uint8_t> packed = BytePairEncode(plain);

    std::vector<uint8_t> out;
    ByteWriter w(out);
    WriteMagic(w, "abmp11");
    WriteMagic(w, "abdata10");
    // The order matches ReadAnimationFile: file magic, data magic, the packed length, the packed
    // block, then images and sounds.
    w.WriteU32(static_cast<uint32_t>(packed.size()));
    w.Write(packed.data(), packed.size());
    WriteEmbedded(w, data.images, true);
    WriteEmbedded(w, data.sounds, false);
    return out;
}

}  // namespace suzuri
