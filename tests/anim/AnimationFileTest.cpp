/*
 * These tests check the animation file reader and writer. Files of versions 7, 10 and 11 are built
 * byte by byte with small little-endian builders, read back with ReadAnimationFile from a
 * TMemoryStream, and compared with the TABMPFileData expected. Version 11 files come from
 * WriteAnimationFile round trips. Version 10 files come from File10, which compresses a hand-made
 * data section with BytePairEncode and then appends uncompressed image and sound sections. Version
 * 7 files come from File7, which uses 32-byte name fields and fixed 32-slot layers. The failure
 * tests expect an EError whose CP932 message holds a given fragment, and they expect the stream
 * position to be left where reading began.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "anim/AnimationData.h"
#include "base/Error.h"
#include "base/Stream.h"
#include "base/TextConv.h"
#include "storage/DataCodec.h"

namespace suzuri {
namespace {

// A little-endian byte builder for hand-made files.
class Bytes {
  public:
    // Every other writer ends here, so v_ holds the bytes in exactly the order the calls were
    // chained.
    Bytes& U8(uint8_t v) {
        v_.push_back(v);
        return *this;
    }
    // Low byte first: 0x1234 is appended as 34 12.
    Bytes& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
    // Two 16-bit halves, low half first, so 0x11223344 becomes 44 33 22 11.
    Bytes& U32(uint32_t v) {
        return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16));
    }
    Bytes& Raw(const std::vector<uint8_t>& b) {
        v_.insert(v_.end(), b.begin(), b.end());
        return *this;
    }
    Bytes& Raw(std::string_view s) {
        v_.insert(v_.end(), s.begin(), s.end());
        return *this;
    }
    // A 16-bit length prefix followed by the raw bytes, with no terminator; the cast keeps only
    // the low 16 bits of a longer length.
    Bytes& Str(std::string_view s) { return U16(static_cast<uint16_t>(s.size())).Raw(s); }
    // Writes a fixed-width field: "abmp10" with the default width becomes its 6 characters plus 10
    // zero bytes, and a longer string is cut to width.
    Bytes& Magic(std::string_view s, size_t width = 16) {
        std::string field(s);
        field.resize(width, '\0');
        return Raw(field);
    }
    // Goes through TABMPKeyframe::Write, so the bytes follow the same layout the reader parses and
    // BytesSitAtTheirOffsets checks.
    Bytes& Key(const TABMPKeyframe& k) {
        uint8_t b[kKeyframeBytes];
        k.Write(b);
        v_.insert(v_.end(), b, b + kKeyframeBytes);
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return v_; }

  private:
    std::vector<uint8_t> v_;
};

// Every other field keeps its default, so tests can isolate the effect of the type.
TABMPKeyframe KeyOfType(uint8_t type, uint32_t time) {
    TABMPKeyframe k;
    k.type = type;
    k.time = time;
    return k;
}

// ---------------------------------------------------------------------------------------------
// Versions 10 and 11, built by hand.

std::vector<uint8_t> Layer10(std::string_view magic, std::string_view name,
                             const std::vector<TABMPKeyframe>& keys, uint8_t stackMode = 0,
                             int declared = -1) {
    // A non-negative declared replaces the one-byte keyframe count, so the count can disagree with
    // the keyframes actually written.
    Bytes b;
    b.Magic(magic).Str(name).U8(static_cast<uint8_t>(declared < 0 ? keys.size() : declared));
    // Only the ablayer10 form has no stack-mode byte; every other magic, valid or not, gets one
    // after the count.
    if (magic != "ablayer10") b.U8(stackMode);
    for (const TABMPKeyframe& k : keys) b.Key(k);
    return b.Get();
}

// Layout: 16-byte magic, name, a one-byte layer count, then the already built layers back to back.
std::vector<uint8_t> Motion10(std::string_view name,
                              const std::vector<std::vector<uint8_t>>& layers,
                              std::string_view magic = "abmotion10") {
    Bytes b;
    b.Magic(magic).Str(name).U8(static_cast<uint8_t>(layers.size()));
    for (const auto& l : layers) b.Raw(l);
    return b.Get();
}

std::vector<uint8_t> Data10(const std::vector<std::vector<uint8_t>>& motions, int declared = -1) {
    Bytes b;
    // Data section header: name "dat", frame size 640 by 480 (checked in
    // Version10LayersRemapTheirOldTypes), then a one-byte motion count that declared can override.
    b.Str("dat").U32(640).U32(480).U8(
        static_cast<uint8_t>(declared < 0 ? motions.size() : declared));
    for (const auto& m : motions) b.Raw(m);
    return b.Get();
}

// Each field can be changed on its own before Build to damage one part of an otherwise valid
// version 10 file.
struct File10 {
    std::string fileMagic = "abmp10";
    std::string dataMagic = "abdata10";
    std::vector<uint8_t> plain;
    std::vector<uint8_t> packedOverride;  // used as the data section when not empty
    // Added to the real packed length before it is written, so the declared data length can point
    // past the end of the file.
    int64_t dataLengthDelta = 0;
    // imageCount and imageLength change only the declared values; the entries and bytes written
    // stay the real ones.
    int imageCount = -1;       // declared; -1: the real count
    int64_t imageLength = -1;  // declared for every image; -1: the real length
    std::string soundMagic = "absound10";
    std::vector<TABMPFile> images{{"face", 2, {0x89, 'P', 'N', 'G'}}};
    std::vector<TABMPFile> sounds{{"bell", 1, {'O', 'g', 'g', 'S', 0}}};

    std::vector<uint8_t> Build() const {
        const std::vector<uint8_t> packed =
            packedOverride.empty() ? BytePairEncode(plain) : packedOverride;
        Bytes b;
        b.Magic(fileMagic).Magic(dataMagic);
        // The sum is taken in 64 bits and only then cut to 32, so a negative delta shortens the
        // declared length.
        b.U32(static_cast<uint32_t>(static_cast<int64_t>(packed.size()) + dataLengthDelta));
        b.Raw(packed);
        b.Magic("abimage10").U8(static_cast<uint8_t>(imageCount < 0 ? images.size() : imageCount));
        for (const TABMPFile& f : images) {
            b.Magic("abimgdat10").Str(f.name).U8(f.format);
            // The same declared length is applied to every image, while the bytes that follow keep
            // their real size.
            b.U32(static_cast<uint32_t>(imageLength < 0 ? f.bytes.size() : imageLength));
            b.Raw(f.bytes);
        }
        // The sound count is always the real one; only the section magic can be changed here.
        b.Magic(soundMagic).U8(static_cast<uint8_t>(sounds.size()));
        for (const TABMPFile& f : sounds) {
            b.Magic("absnddat10")
                .Str(f.name)
                .U8(f.format)
                .U32(static_cast<uint32_t>(f.bytes.size()));
            b.Raw(f.bytes);
        }
        return b.Get();
    }
};

// One motion, one layer of two keyframes: the smallest sound file.
File10 SmallFile10() {
    File10 f;
    // The layer holds a type 2 keyframe at time 0 and a type 0 keyframe at time 500.
    f.plain =
        Data10({Motion10("m", {Layer10("ablayer10", "l", {KeyOfType(2, 0), KeyOfType(0, 500)})})});
    return f;
}

// ---------------------------------------------------------------------------------------------
// Version 7, built by hand.

struct OldKey {
    // Fields in the order Layer7 writes them: 4 + 8 + 8 + 2 + 4 + 6 bytes, so each old keyframe
    // slot is 32 bytes.
    uint32_t time = 0;
    std::array<int16_t, 4> source{};
    std::array<int16_t, 4> dest{};
    int16_t priority = 0;
    uint32_t colour = 0;
    uint8_t type = 0, sourceMode = 0, geometryMode = 0, colourMode = 0, action = 0, argA = 0;
};

// A 32-byte field with the length in byte 0 and up to 31 name bytes after it, zero-padded;
// lengthByte writes a false length while the name bytes stay real.
std::vector<uint8_t> NameField(std::string_view name, int lengthByte = -1) {
    EXPECT_LE(name.size(), 31u);
    std::vector<uint8_t> f(32, 0);
    // A name over 31 bytes is flagged by the expectation above but still cut, so the field never
    // overflows its 32 bytes.
    name = name.substr(0, 31);
    f[0] = static_cast<uint8_t>(lengthByte < 0 ? name.size() : lengthByte);
    std::memcpy(f.data() + 1, name.data(), name.size());
    return f;
}

std::vector<uint8_t> Layer7(std::string_view name, const std::vector<OldKey>& keys,
                            int nameLength = -1) {
    Bytes b;
    b.Raw(NameField(name, nameLength));
    // Every version 7 layer has exactly 32 slots, and slots past the given keys are written as
    // all-zero OldKey values.
    for (size_t i = 0; i < 32; ++i) {
        const OldKey k = i < keys.size() ? keys[i] : OldKey{};
        b.U32(k.time);
        for (int16_t v : k.source) b.U16(static_cast<uint16_t>(v));
        for (int16_t v : k.dest) b.U16(static_cast<uint16_t>(v));
        b.U16(static_cast<uint16_t>(k.priority)).U32(k.colour);
        b.U8(k.type).U8(k.sourceMode).U8(k.geometryMode).U8(k.colourMode).U8(k.action).U8(k.argA);
    }
    // 32 name bytes plus 32 slots of 32 bytes each.
    EXPECT_EQ(b.Get().size(), 1056u);
    return b.Get();
}

// Unlike version 10, the layer count is 32 bits, so declared can be as large as 0xFFFFFFFF.
std::vector<uint8_t> Motion7(std::string_view name, const std::vector<std::vector<uint8_t>>& layers,
                             int64_t declared = -1) {
    Bytes b;
    b.Raw(NameField(name)).U32(static_cast<uint32_t>(declared < 0 ? layers.size() : declared));
    for (const auto& l : layers) b.Raw(l);
    return b.Get();
}

// motionCount is stored apart from motions and is not derived from it, so a test that changes the
// motion list must also set the count.
struct File7 {
    std::string magic = "ABMP7";
    int motionCount = 1;
    uint8_t imageFormat = 1;
    std::vector<std::vector<uint8_t>> motions{Motion7("idle", {Layer7("body", {})})};
    std::vector<uint8_t> image{0xFF, 0xD8, 0xFF};
    int64_t imageLength = -1;
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> sounds{
        {NameField("step"), {'O', 'g', 'g', 'S'}}};
    int soundCount = -1;

    std::vector<uint8_t> Build() const {
        Bytes plain;
        for (const auto& m : motions) plain.Raw(m);
        // Only the motions are compressed; the image and the sounds follow uncompressed.
        const std::vector<uint8_t> packed = BytePairEncode(plain.Get());
        Bytes b;
        // Header: 8-byte magic, motion count, a byte that is always zero, image format, and sound
        // count.
        b.Magic(magic, 8).U8(static_cast<uint8_t>(motionCount)).U8(0).U8(imageFormat);
        b.U8(static_cast<uint8_t>(soundCount < 0 ? sounds.size() : soundCount));
        b.U32(static_cast<uint32_t>(packed.size())).Raw(packed);
        // Exactly one image slot; an empty image is written as length 0 followed by no bytes.
        b.U32(static_cast<uint32_t>(imageLength < 0 ? image.size() : imageLength)).Raw(image);
        for (const auto& [name, bytes] : sounds) {
            // An old sound entry has no format byte, only its 32-byte name field, a 32-bit length
            // and the bytes.
            b.Raw(name).U32(static_cast<uint32_t>(bytes.size())).Raw(bytes);
        }
        return b.Get();
    }
};

TABMPFileData ReadBytes(const std::vector<uint8_t>& bytes) {
    // The stream starts at position 0, which the failure tests later expect to see again.
    TMemoryStream s(bytes);
    return ReadAnimationFile(s);
}

// A file with every kind of content: Japanese names, several motions and layers, every keyframe
// field set to a value of its own, embedded files of several sizes.
TABMPFileData RichData() {
    TABMPFileData d;
    d.name = Utf8ToCp932("歩き");
    d.frameWidth = 800;
    // A negative height shows the frame size is carried as a signed value.
    d.frameHeight = -600;
    for (int m = 0; m < 3; ++m) {
        TABMPMotion motion;
        // Motion 1 has an empty name, so a zero-length name is covered.
        motion.name = m == 1 ? std::string() : Utf8ToCp932(m == 0 ? "待機" : "走る");
        // Motion m gets m + 1 layers, giving 1, 2 and 3 layers.
        for (int l = 0; l < m + 1; ++l) {
            TABMPLayer layer;
            layer.name = std::to_string(l);
            // Layer names become "*message0", "*message1" and so on.
            layer.name.insert(0, "*message");
            layer.stackMode = static_cast<uint8_t>(l % 3);
            // Layer 0 of each motion is filled to kMaxKeyframes; the others hold 3 * l keyframes,
            // so 3 or 6.
            const int count = l == 0 ? kMaxKeyframes : 3 * l;
            for (int i = 0; i < count; ++i) {
                const int s = 100 * m + 10 * l + i;  // a seed of its own for every keyframe
                TABMPKeyframe k;
                // At most 32 * 0x01020304 = 0x20406080, which still fits in 32 bits.
                k.time = 0x01020304u * static_cast<uint32_t>(i + 1);
                k.type = static_cast<uint8_t>(s % 7);
                k.blend = static_cast<uint8_t>(s % 6);
                k.image = static_cast<uint8_t>(s + 1);
                k.secondIndex = static_cast<uint8_t>(s + 2);
                for (int j = 0; j < 4; ++j) {
                    k.source[j] = static_cast<int16_t>(-s * 7 - j);
                    k.sourceMotion[j] = static_cast<int16_t>(s * 11 + j);
                    // With s at most 231, dest stays near -32768 and priority near 32767, so both
                    // ends of int16 are exercised.
                    k.dest[j] = static_cast<int16_t>(-32768 + s + j);
                }
                k.priority = static_cast<int16_t>(32767 - s);
                k.angle = static_cast<int16_t>(-360 + s);
                k.addColour = 0x00A0B0C0u + static_cast<uint32_t>(s);
                k.modulateColour = 0xFF000000u | static_cast<uint32_t>(s);
                k.alpha = static_cast<uint8_t>(255 - s);
                k.sourceMode = static_cast<uint8_t>(s % 8);
                k.reserved46 = {static_cast<uint8_t>(s + 3), static_cast<uint8_t>(s + 4)};
                k.geometryMode = static_cast<uint8_t>((s + 1) % 8);
                k.reserved49 = {static_cast<uint8_t>(s + 5), static_cast<uint8_t>(s + 6)};
                k.colourMode = static_cast<uint8_t>(s % 2);
                k.action = static_cast<uint8_t>(s % 13);
                k.argA = static_cast<uint8_t>(s + 7);
                k.argB = static_cast<uint8_t>(s + 8);
                k.argC = static_cast<uint8_t>(s + 9);
                k.reserved56 = static_cast<uint8_t>(s + 10);
                layer.keyframes.push_back(k);
            }
            motion.layers.push_back(std::move(layer));
        }
        d.motions.push_back(std::move(motion));
    }
    std::vector<uint8_t> big(70000);
    // 70000 bytes is more than a 16-bit length can hold, and the shifted term keeps the pattern
    // from repeating every 256 bytes.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    // The list includes an image with no bytes and a non-ASCII name.
    d.images = {{Utf8ToCp932("顔"), 0, big}, {"empty", 3, {}}, {"x.jpg", 1, {1, 2, 3}}};
    d.sounds = {{"voice", 0, {'R', 'I', 'F', 'F'}}, {"bgm", 1, std::vector<uint8_t>(300, 0x4F)}};
    return d;
}

// ---------------------------------------------------------------------------------------------

TEST(AnimKeyframe, BytesSitAtTheirOffsets) {
    // Every field gets a distinct value so a byte written at the wrong offset shows up, for
    // example angle -360 as 98 FE at offset 34.
    TABMPKeyframe k;
    k.time = 0x11223344;
    k.type = 0x05;
    k.blend = 0x06;
    k.image = 0x07;
    k.secondIndex = 0x08;
    k.source = {-2, 0x0A0B, 3, 4};
    k.sourceMotion = {0x1112, 5, 6, 7};
    k.dest = {0x1920, 8, 9, -1};
    k.priority = 0x2122;
    k.angle = -360;
    k.addColour = 0x00252627;
    k.modulateColour = 0x28292A2B;
    k.alpha = 0x2C;
    k.sourceMode = 0x2D;
    k.reserved46 = {0x2E, 0x2F};
    k.geometryMode = 0x30;
    k.reserved49 = {0x31, 0x32};
    k.colourMode = 0x33;
    k.action = 0x34;
    k.argA = 0x35;
    k.argB = 0x36;
    k.argC = 0x37;
    k.reserved56 = 0x38;
    uint8_t b[kKeyframeBytes];
    k.Write(b);
    const struct {
        size_t offset;
        std::vector<uint8_t> bytes;
    } expected[] = {
        {0, {0x44, 0x33, 0x22, 0x11}},
        {4, {0x05, 0x06, 0x07, 0x08}},
        {8, {0xFE, 0xFF, 0x0B, 0x0A, 3, 0, 4, 0}},
        {16, {0x12, 0x11, 5, 0, 6, 0, 7, 0}},
        {24, {0x20, 0x19, 8, 0, 9, 0, 0xFF, 0xFF}},
        {32, {0x22, 0x21, 0x98, 0xFE}},
        {36, {0x27, 0x26, 0x25, 0x00, 0x2B, 0x2A, 0x29, 0x28}},
        {44, {0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33}},
        {52, {0x34, 0x35, 0x36, 0x37, 0x38}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.offset);
        EXPECT_EQ(std::vector<uint8_t>(b + e.offset, b + e.offset + e.bytes.size()), e.bytes);
    }
    // Read must undo Write exactly, including the reserved bytes.
    EXPECT_EQ(TABMPKeyframe::Read(b), k);
}

TEST(AnimFile, RoundTripKeepsEverything) {
    const TABMPFileData empty;
    const TABMPFileData rich = RichData();
    // The empty default data and the rich data both have to come back unchanged.
    for (const TABMPFileData* d : {&empty, &rich}) {
        const std::vector<uint8_t> bytes = WriteAnimationFile(*d);
        // Version 11 with a compressed data section.
        ASSERT_GE(bytes.size(), 36u);
        // File magic occupies bytes 0-15, the data magic 16-31 and the data length 32-35, so the
        // compressed data starts at 36.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16),
                  std::string("abmp11\0\0\0\0\0\0\0\0\0\0", 16));
        EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 24), "abdata10");
        EXPECT_EQ(LoadLE32(&bytes[36]), kBytePairMagic);
        EXPECT_EQ(ReadBytes(bytes), *d);
    }
}

// The smallest file, as the format notes for tool writers spell it out byte by byte.
TEST(AnimFile, ReadsTheDocumentedSmallestFile) {
    // 16 + 16 + 4 + 28 + 17 + 17 bytes make the 98 checked below, with the 28 declared bytes being
    // the 17 listed plus 11 zeros.
    Bytes b;
    b.Magic("abmp11").Magic("abdata10").U32(28);
    b.Raw({0x31, 0x50, 0x43, 0xFF, 1, 0, 0, 0, 11, 0, 0, 0, 0xFF, 0x80, 0xFE, 11, 0});
    b.Raw(std::vector<uint8_t>(11, 0));
    b.Magic("abimage10").U8(0).Magic("absound10").U8(0);
    ASSERT_EQ(b.Get().size(), 98u);
    TABMPFileData want;
    want.version = 11;
    // Everything in the result is a default except the version taken from the magic.
    EXPECT_EQ(ReadBytes(b.Get()), want);
}

TEST(AnimFile, WriterRefusesWhatTheFormatCannotHold) {
    // Each case goes one past what its field can hold: 256 for one-byte counts, 33 for the
    // 32-keyframe limit, 65536 for a 16-bit name length.
    const struct {
        const char* name;
        std::function<void(TABMPFileData&)> change;
        const char* fragment;
    } cases[] = {
        {"256 motions", [](TABMPFileData& d) { d.motions.resize(256); }, "モーションの数 256"},
        {"256 layers",
         [](TABMPFileData& d) {
             d.motions.resize(1);
             d.motions[0].layers.resize(256);
         },
         "レイヤーの数 256"},
        {"33 keyframes",
         [](TABMPFileData& d) {
             d.motions.resize(1);
             d.motions[0].layers.resize(1);
             d.motions[0].layers[0].keyframes.resize(33);
         },
         "キーフレームの数 33"},
        {"long layer name",
         [](TABMPFileData& d) {
             d.motions.resize(1);
             d.motions[0].layers.resize(1);
             d.motions[0].layers[0].name.assign(65536, 'a');
         },
         "65536 バイト"},
        {"256 images", [](TABMPFileData& d) { d.images.resize(256); }, "画像の数 256"},
        {"256 sounds", [](TABMPFileData& d) { d.sounds.resize(256); }, "サウンドの数 256"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TABMPFileData d;
        c.change(d);
        try {
            WriteAnimationFile(d);
            ADD_FAILURE() << "written";
        } catch (const EError& e) {
            // Messages are in CP932, so the fragment is converted before the search and the
            // message is converted back to UTF-8 for display.
            EXPECT_NE(std::string(e.what()).find(Utf8ToCp932(c.fragment)), std::string::npos)
                << Cp932ToUtf8(e.what());
        }
    }
}

TEST(AnimFile, Version10LayersRemapTheirOldTypes) {
    std::vector<TABMPKeyframe> keys;
    // Types 0 to 6 at times 0, 100, ... 600, so each type's mapping can be seen in the same layer.
    for (uint8_t t = 0; t <= 6; ++t) keys.push_back(KeyOfType(t, t * 100u));
    keys[3].alpha = 7;  // the other fields are kept as they are
    File10 f;
    f.plain = Data10(
        {Motion10("walk", {Layer10("ablayer10", "a", keys), Layer10("ablayer11", "b", keys, 1),
                           Layer10("ablayer12", "c", keys, 2)})});
    const TABMPFileData d = ReadBytes(f.Build());
    EXPECT_EQ(d.version, 10);
    EXPECT_EQ(d.name, "dat");
    EXPECT_EQ(d.frameWidth, 640);
    EXPECT_EQ(d.frameHeight, 480);
    ASSERT_EQ(d.motions.size(), 1u);
    EXPECT_EQ(d.motions[0].name, "walk");
    const auto& layers = d.motions[0].layers;
    ASSERT_EQ(layers.size(), 3u);
    const struct {
        std::string name;
        uint8_t stackMode;
        std::vector<uint8_t> types;
    } expected[] = {
        {"a", 0, {0, 1, 2, 3, 5, 6, 6}},
        {"b", 1, {0, 1, 2, 3, 5, 6, 6}},
        {"c", 2, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (size_t l = 0; l < 3; ++l) {
        SCOPED_TRACE(l);
        EXPECT_EQ(layers[l].name, expected[l].name);
        // ablayer10 stores no stack mode and reads as 0; the other two keep the byte they were
        // given.
        EXPECT_EQ(layers[l].stackMode, expected[l].stackMode);
        ASSERT_EQ(layers[l].keyframes.size(), keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            TABMPKeyframe want = keys[i];
            want.type = expected[l].types[i];
            EXPECT_EQ(layers[l].keyframes[i], want) << i;
        }
    }
    EXPECT_EQ(d.images, f.images);
    EXPECT_EQ(d.sounds, f.sounds);

    // With only the file magic changed, the same bytes are read as version 11, so the rest of the
    // layout is shared.
    f.fileMagic = "abmp11";
    EXPECT_EQ(ReadBytes(f.Build()).version, 11);
}

// Tools may store the data section in the codec's older form: no container header, 32-bit sizes.
TEST(AnimFile, DataSectionInTheOlderBytePairForm) {
    File10 f = SmallFile10();
    const uint32_t size = static_cast<uint32_t>(f.plain.size());
    Bytes packed;
    // No container header: a 32-bit size, three bytes, the size again, and then the plain data
    // stored as is.
    packed.U32(size).Raw({0xFF, 0x80, 0xFE}).U32(size).Raw(f.plain);
    f.packedOverride = packed.Get();
    const TABMPFileData d = ReadBytes(f.Build());
    ASSERT_EQ(d.motions.size(), 1u);
    ASSERT_EQ(d.motions[0].layers.size(), 1u);
    EXPECT_EQ(d.motions[0].layers[0].keyframes.size(), 2u);
}

TEST(AnimFile, Version7KeyframesConvertByTheOldTypeTable) {
    // Old keyframe i has type i; the colour rule follows each keyframe's own type (no colour mode).
    std::vector<OldKey> keys;
    // The old colour 0x80123456 puts 0x80 into alpha, and its low 24 bits 0x123456 go to the add
    // or modulate colour as the type table decides; white modulate with zero add otherwise.
    for (uint8_t t = 0; t <= 21; ++t) {
        OldKey k;
        k.type = t;
        k.time = 40u * t;
        k.colour = 0x80123456;
        keys.push_back(k);
    }
    keys[9].source = {1, -2, 3, 4};
    keys[9].dest = {-5, 6, 7, 8};
    keys[9].priority = -9;
    keys[9].sourceMode = 2;
    keys[9].geometryMode = 7;
    keys[9].action = 1;
    keys[9].argA = 3;
    File7 f;
    // A second layer with a CP932 name and no keys checks that name fields are read as stored.
    f.motions = {Motion7("walk", {Layer7("body", keys), Layer7(Utf8ToCp932("影"), {})})};
    const TABMPFileData d = ReadBytes(f.Build());
    EXPECT_EQ(d.version, 7);
    ASSERT_EQ(d.motions.size(), 1u);
    EXPECT_EQ(d.motions[0].name, "walk");
    ASSERT_EQ(d.motions[0].layers.size(), 2u);
    EXPECT_EQ(d.motions[0].layers[1].name, Utf8ToCp932("影"));
    const TABMPLayer& layer = d.motions[0].layers[0];
    EXPECT_EQ(layer.name, "body");
    EXPECT_EQ(layer.stackMode, 0);
    ASSERT_EQ(layer.keyframes.size(), 32u);

    constexpr uint32_t kWhite = 0xFFFFFF, kRgb = 0x123456;
    const struct {
        uint8_t type, blend;
        uint32_t add, modulate;
    } table[22] = {
        {0, 0, 0, kWhite}, {2, 0, 0, kWhite},    {2, 1, 0, kWhite}, {2, 2, 0, kWhite},
        {2, 3, 0, kWhite}, {2, 0, kRgb, kWhite}, {2, 0, 0, kRgb},   {2, 0, 0, kWhite},
        {1, 0, 0, kRgb},   {3, 0, 0, kWhite},    {3, 1, 0, kWhite}, {3, 2, 0, kWhite},
        {3, 3, 0, kWhite}, {3, 0, 0, kWhite},    {1, 0, 0, kRgb},   {1, 1, 0, kRgb},
        {1, 2, 0, kRgb},   {1, 3, 0, kRgb},      {5, 0, 0, kWhite}, {6, 0, 0, kWhite},
        {0, 0, 0, kWhite}, {0, 0, 0, kWhite},  // 21 is past the table: nothing is drawn
    };
    for (size_t t = 0; t < 22; ++t) {
        SCOPED_TRACE(t);
        // Keyframe times are kept as they are, and alpha always comes from the top byte of the old
        // colour.
        const TABMPKeyframe& k = layer.keyframes[t];
        EXPECT_EQ(k.time, 40u * t);
        EXPECT_EQ(k.type, table[t].type);
        EXPECT_EQ(k.blend, table[t].blend);
        EXPECT_EQ(k.addColour, table[t].add);
        EXPECT_EQ(k.modulateColour, table[t].modulate);
        EXPECT_EQ(k.alpha, 0x80);
    }
    // Keyframe 9 is also checked field by field, so the geometry and action fields of the old key
    // carry over.
    TABMPKeyframe want;
    want.time = 360;
    want.type = kElementStretch;
    want.source = {1, -2, 3, 4};
    want.dest = {-5, 6, 7, 8};
    want.priority = -9;
    want.sourceMode = 2;
    want.geometryMode = 7;
    want.action = 1;
    want.argA = 3;
    want.alpha = 0x80;
    EXPECT_EQ(layer.keyframes[9], want);

    // The rest of the layer's 32 slots are empty keyframes.
    TABMPKeyframe blank;
    // An empty slot has colour 0, so its alpha is 0 as well.
    blank.alpha = 0;
    EXPECT_EQ(layer.keyframes[31], blank);

    ASSERT_EQ(d.images.size(), 1u);
    // The image format comes from the header byte; a sound has no format byte in version 7 and
    // reads as 1.
    EXPECT_EQ(d.images[0].format, 1);
    EXPECT_EQ(d.images[0].bytes, f.image);
    ASSERT_EQ(d.sounds.size(), 1u);
    EXPECT_EQ(d.sounds[0].name, "step");
    EXPECT_EQ(d.sounds[0].format, 1);
    EXPECT_EQ(d.sounds[0].bytes, f.sounds[0].second);
}

TEST(AnimFile, Version7ColourFollowsAnInterpolatingPreviousKeyframe) {
    // Pairs of (previous, current): the current keyframe's colour is read by the previous
    // keyframe's type when the previous one interpolates colour and the current type uses none.
    const struct {
        const char* name;
        uint8_t prevType, prevColourMode, type;
        uint32_t add, modulate;
    } cases[] = {
        {"fill fades to an end keyframe", 8, 1, 0, 0, 0x123456},
        {"add colour fades to an end keyframe", 5, 1, 20, 0x123456, 0xFFFFFF},
        {"coloured fill fades to an image", 16, 1, 1, 0, 0x123456},
        {"no colour mode: own rule", 8, 0, 0, 0, 0xFFFFFF},
        {"previous uses no colour", 1, 1, 0, 0, 0xFFFFFF},
        {"own colour type keeps its rule", 5, 1, 8, 0, 0x123456},
        {"own add type keeps its rule", 8, 1, 5, 0x123456, 0xFFFFFF},
    };
    // Each pair gets its own layer, so the cases cannot affect one another.
    std::vector<std::vector<uint8_t>> layers;
    for (const auto& c : cases) {
        OldKey prev, cur;
        prev.type = c.prevType;
        prev.colourMode = c.prevColourMode;
        // The previous keyframe's colour has zero RGB, so any 0x123456 in a result comes from the
        // current keyframe.
        prev.colour = 0xFF000000;
        cur.type = c.type;
        cur.time = 1000;
        cur.colour = 0x40123456;
        layers.push_back(Layer7(std::to_string(layers.size()), {prev, cur}));
    }
    File7 f;
    f.motions = {Motion7("m", layers)};
    const TABMPFileData d = ReadBytes(f.Build());
    ASSERT_EQ(d.motions.at(0).layers.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const TABMPKeyframe& k = d.motions[0].layers[i].keyframes.at(1);
        EXPECT_EQ(k.addColour, cases[i].add);
        EXPECT_EQ(k.modulateColour, cases[i].modulate);
        EXPECT_EQ(k.alpha, 0x40);
    }
}

TEST(AnimFile, Version7WithoutImageOrSounds) {
    File7 f;
    f.image.clear();
    f.sounds.clear();
    // File7 does not derive the motion count, so it has to match the two motions set below.
    f.motionCount = 2;
    // Motion "a" has no layers at all, so a zero layer count is covered.
    f.motions = {Motion7("a", {}), Motion7("b", {Layer7("x", {}), Layer7("y", {})})};
    const TABMPFileData d = ReadBytes(f.Build());
    EXPECT_TRUE(d.images.empty());
    EXPECT_TRUE(d.sounds.empty());
    ASSERT_EQ(d.motions.size(), 2u);
    EXPECT_TRUE(d.motions[0].layers.empty());
    EXPECT_EQ(d.motions[1].layers.size(), 2u);
}

// Every prefix of a good file is refused, and the stream stays where it was.
TEST(AnimFile, TruncatedFilesAreRefusedAtEveryOffset) {
    TABMPFileData rich = RichData();
    // Cutting the 70000-byte image to 100 bytes keeps the file small, which also keeps down the
    // number of prefixes tried.
    rich.images[0].bytes.resize(100);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"version 11", WriteAnimationFile(rich)},
        {"version 10", SmallFile10().Build()},
        {"version 7", File7().Build()},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
            // Two junk bytes before the file and a seek past them check that the position is
            // restored to a nonzero start, not to 0.
            std::vector<uint8_t> bytes = {'x', 'y'};
            bytes.insert(bytes.end(), f.bytes.begin(), f.bytes.begin() + cut);
            TMemoryStream s(bytes);
            s.Seek(2);
            EXPECT_THROW(ReadAnimationFile(s), EError) << cut;
            EXPECT_EQ(s.Position(), 2u) << cut;
        }
    }
}

TEST(AnimFile, DamagedFilesNameWhatIsWrong) {
    // Each helper returns a function that builds a default file, applies one change and serialises
    // it, so every case starts from a valid file.
    const auto v10 = [](const std::function<void(File10&)>& change) {
        return [change] {
            File10 f = SmallFile10();
            change(f);
            return f.Build();
        };
    };
    const auto v7 = [](const std::function<void(File7&)>& change) {
        return [change] {
            File7 f;
            change(f);
            return f.Build();
        };
    };
    // Default keyframes, one more than the limit of 32.
    const std::vector<TABMPKeyframe> key33(33);
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
        const char* fragment;
    } cases[] = {
        {"unknown magic", v10([](File10& f) { f.fileMagic = "abmp12"; }), "形式が分かりません"},
        {"no magic at all",
         [] {
             // Two bytes, shorter than any magic.
             return std::vector<uint8_t>{'A', 'B'};
         },
         "形式が分かりません"},
        {"data magic", v10([](File10& f) { f.dataMagic = "abdata11"; }),
         "データ部：見出し「abdata10」がありません"},
        {"data length", v10([](File10& f) { f.dataLengthDelta = 100000; }), "データ部の長さ"},
        {"data not compressed", v10([](File10& f) { f.packedOverride = {1, 2, 3, 4, 5, 6, 7, 8}; }),
         "圧縮データが壊れています"},
        {"motion count", v10([](File10& f) { f.plain = Data10({Motion10("m", {})}, 200); }),
         "モーションの数 200"},
        {"motion magic",
         v10([](File10& f) { f.plain = Data10({Motion10("m", {}, "abmotion11")}); }),
         "モーション 0：見出し「abmotion10」"},
        {"layer magic",
         v10([](File10& f) { f.plain = Data10({Motion10("m", {Layer10("ablayer13", "l", {})})}); }),
         "モーション 0 レイヤー 0：見出し「ablayer10/11/12」"},
        {"name length", v10([](File10& f) {
             // The name claims 60000 bytes, but only one follows before the data ends.
             Bytes b;
             b.Magic("abmotion10").U16(60000).Raw("m");
             f.plain = Data10({b.Get()});
         }),
         "名前の長さ 60000 バイト"},
        {"33 keyframes", v10([&](File10& f) {
             f.plain = Data10({Motion10("m", {Layer10("ablayer12", "l", key33)})});
         }),
         "キーフレームの数 33 が上限の 32"},
        {"keyframe count past the end", v10([](File10& f) {
             // The count says 2, but after the stack-mode byte only the single written keyframe's
             // 57 bytes remain.
             f.plain =
                 Data10({Motion10("m", {Layer10("ablayer11", "l", {KeyOfType(1, 0)}, 0, 2)})});
         }),
         "キーフレームの数 2 が残りの 57 バイト"},
        {"image count", v10([](File10& f) { f.imageCount = 9; }), "画像部：画像の数 9"},
        {"image length", v10([](File10& f) { f.imageLength = 0x7FFFFFFF; }),
         "画像部 画像 0：ファイルの長さ 2147483647"},
        {"sound magic", v10([](File10& f) { f.soundMagic = "absound11"; }), "サウンド部：見出し"},
        {"old motion count", v7([](File7& f) { f.motionCount = 100; }), "モーションの数 100"},
        {"old layer count",
         v7([](File7& f) { f.motions = {Motion7("m", {Layer7("l", {})}, 0xFFFFFFFF)}; }),
         "レイヤーの数 4294967295"},
        {"old name length", v7([](File7& f) { f.motions = {Motion7("m", {Layer7("l", {}, 40)})}; }),
         "名前の長さ 40 が上限の 31"},
        {"old image length", v7([](File7& f) { f.imageLength = 1000; }), "画像の長さ 1000"},
        {"old sound count", v7([](File7& f) { f.soundCount = 50; }), "サウンドの数 50"},
        {"old sound name", v7([](File7& f) { f.sounds[0].first[0] = 32; }),
         "サウンド 0：名前の長さ 32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream s(c.bytes());
        try {
            ReadAnimationFile(s);
            ADD_FAILURE() << "read";
        } catch (const EError& e) {
            const std::string message = e.what();
            // rfind at position 0 tests that the message starts with the fixed prefix.
            EXPECT_EQ(message.rfind(Utf8ToCp932("アニメーションファイルを読み込めません："), 0), 0u)
                << Cp932ToUtf8(message);
            EXPECT_NE(message.find(Utf8ToCp932(c.fragment)), std::string::npos)
                << Cp932ToUtf8(message);
        }
        // A failed read must leave the stream where reading began.
        EXPECT_EQ(s.Position(), 0u);
    }
}

TEST(AnimFile, ReadsFromTheStreamPositionAndStopsAtTheFileEnd) {
    // Five leading bytes and three trailing bytes surround the file, so the reader has to start at
    // the stream position and stop exactly at the file's end.
    const std::vector<uint8_t> file = WriteAnimationFile(RichData());
    std::vector<uint8_t> bytes(5, 0xEE);
    bytes.insert(bytes.end(), file.begin(), file.end());
    bytes.insert(bytes.end(), {1, 2, 3});
    TMemoryStream s(bytes);
    s.Seek(5);
    EXPECT_EQ(ReadAnimationFile(s), RichData());
    // The trailing three bytes are left unread.
    EXPECT_EQ(s.Position(), 5 + file.size());
}

// The magic fields compare up to their first zero byte; what follows it is not looked at.
TEST(AnimFile, MagicPaddingAfterTheZeroIsIgnored) {
    std::vector<uint8_t> bytes = SmallFile10().Build();
    bytes[10] = 'z';  // inside the file magic, after "abmp10" and its zero
    EXPECT_EQ(ReadBytes(bytes).version, 10);
    bytes[6] = 'z';  // now the magic reads "abmp10z"
    EXPECT_THROW(ReadBytes(bytes), EError);
}

}  // namespace
}  // namespace suzuri
