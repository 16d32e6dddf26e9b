/*
 * Tests the text description of an animation model and the command-line tool built on it.
 * ParseAnimationDescription reads the text and takes the bytes of each named image or sound from a
 * FileLoader. DescribeAnimation writes the model back out, given the path under which each
 * embedded file will be saved. Most tests check that parsing what was written gives back an equal
 * model and the same text. Errors must name the file and the line they came from. The tool tests
 * run animtool::Run with reading and writing of ".b" files kept in memory, so build and dump can
 * be checked without the binary format.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "TestUtil.h"
#include "anim/AnimDescription.h"
#include "anim/AnimTool.h"
#include "base/Error.h"
#include "base/TextConv.h"

namespace suzuri::animtool {
namespace {

// A loader over a fixed set of files.
FileLoader MapLoader(std::map<std::string, std::vector<uint8_t>> files) {
    // The lambda owns the map by move, so the loader stays valid after the caller's map is gone. A
    // name not in the map gives std::nullopt, which the parser reports as "cannot read image file"
    // or "cannot read sound file".
    return
        [files = std::move(files)](const std::string& name) -> std::optional<std::vector<uint8_t>> {
            auto it = files.find(name);
            if (it == files.end()) return std::nullopt;
            return it->second;
        };
}

// Every name can be read, and its bytes are the name's own characters. This lets a test check
// which path a file was loaded from, for example that images[1].bytes equals the bytes of
// "a.files/image0.png".
const FileLoader kAnyFile = [](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    return std::vector<uint8_t>(name.begin(), name.end());
};

// Builds the path each embedded file gets under the "x.files/" folder, by index and format, in the
// form EmbeddedFileName gives. Describe passes these paths so that written texts do not depend on
// where real files would go.
std::vector<std::string> FileNames(const std::vector<TABMPFile>& files, bool sound) {
    std::vector<std::string> names;
    for (size_t i = 0; i < files.size(); ++i) {
        names.push_back(EmbeddedFileName("x.files/", sound, i, files[i].format));
    }
    return names;
}

std::string Describe(const TABMPFileData& data) {
    return DescribeAnimation(data, FileNames(data.images, false), FileNames(data.sounds, true));
}

// Every statement, field, enumerated name and escape in canonical form.
const char kFullDescription[] =
    "version 10\n"
    "name \"テスト データ\"\n"
    "frame 640 -480\n"
    "image zero \"z0.png\" png\n"
    "image face \"a.files/image0.png\" png\n"
    "image \"顔 2\" \"a.files/image1.jpg\" jpeg\n"
    "image dup \"x.bmp\" bmp\n"
    "image dup \"y.bin\" 9\n"
    "image \"\" \"z.png\" png3\n"
    "sound blink \"s/blink.ogg\" ogg\n"
    "sound \"voice \\\"1\\\"\" \"s/v.wav\" wav\n"
    "sound \"a,b\" \"s/x.bin\" 7\n"
    "\n"
    "motion \"idle\"\n"
    "layer \"body\" stack=use\n"
    "key t=0 type=none\n"
    "key t=100 type=fill blend=screen dst=-10,20,300,-32768 prio=-5 angle=359 add=#102030 "
    "mul=#80FF00FF alpha=0 modes=col:linear action=jump:0\n"
    "key t=200 type=image blend=multiply img=face second=3 src=0,0,64,64 srcmove=1,2,3,4 "
    "dst=10,20,74,84 modes=src:bspline,geo:ease-out action=start\n"
    "key t=300 type=stretch blend=difference img=\"顔 2\" modes=geo:ease-in action=random-delay:5\n"
    "key t=400 type=rotzoom blend=lighten img=3 dst=32,32,4096,8192 angle=-90 modes=geo:hermite "
    "action=voice-jump:1,0\n"
    "key t=500 type=fade blend=darken img=5 modes=geo:shake action=motion:1\n"
    "key t=600 type=hit blend=17 img=200 modes=src:move,geo:9 action=delay:2\n"
    "layer \"\\x95\\\\\\x81\" stack=push\n"
    "key t=0 type=9 action=end\n"
    "key t=1 type=image action=sound:blink,200,1\n"
    "key t=2 type=image action=sound:\"voice \\\"1\\\"\",0,0\n"
    "key t=3 type=image action=sound:2,0,0\n"
    "key t=4 type=image action=random-delay-short:50\n"
    "key t=5 type=image action=delay-short:10\n"
    "key t=6 type=image action=stop-sound\n"
    "key t=7 type=image action=set-time:3,0,9\n"
    "key t=8 type=image action=13:1,2,3\n"
    "key t=9 type=image action=none:0,5\n"
    "key t=4294967295 type=none raw46=1,2 raw49=0,255 raw56=9\n"
    "layer \"tab\\x09\" stack=pop\n"
    "layer \"\" stack=7\n"
    "\n"
    "motion \"\"\n";

// kAnyFile lets every file statement load. The describe call passes exactly the paths written in
// the text, so matching the input checks that both field order and spelling are canonical.
TEST(AnimDescription, FullDescriptionIsCanonical) {
    TABMPFileData data = ParseAnimationDescription(kFullDescription, "full.txt", kAnyFile);
    EXPECT_EQ(
        DescribeAnimation(
            data, {"z0.png", "a.files/image0.png", "a.files/image1.jpg", "x.bmp", "y.bin", "z.png"},
            {"s/blink.ogg", "s/v.wav", "s/x.bin"}),
        kFullDescription);

    // What some of it means in the model.
    EXPECT_EQ(data.version, 10);
    // Names are held as CP932 bytes, so the UTF-8 source text is converted before comparing.
    EXPECT_EQ(data.name, Utf8ToCp932("テスト データ"));
    // The frame height keeps its sign, so -480 is stored as written.
    EXPECT_EQ(data.frameHeight, -480);
    ASSERT_EQ(data.images.size(), 6u);
    EXPECT_EQ(data.images[2].name, Utf8ToCp932("顔 2"));
    // The named format "jpeg" is stored as 1. A bare number such as the 9 on "y.bin" is stored
    // unchanged.
    EXPECT_EQ(data.images[2].format, 1);
    EXPECT_EQ(data.images[4].format, 9);
    EXPECT_EQ(data.images[1].bytes, test::Bytes("a.files/image0.png"));
    // Escapes are decoded in the model, so the quoted name arrives with plain double quotes.
    EXPECT_EQ(data.sounds[1].name, "voice \"1\"");
    ASSERT_EQ(data.motions.size(), 2u);
    const TABMPLayer& push = data.motions[0].layers[1];
    // The \x escapes give raw bytes that need not form valid CP932, here 0x95, a backslash and
    // 0x81.
    EXPECT_EQ(push.name, "\x95\\\x81");
    EXPECT_EQ(push.stackMode, 1);
    // A sound action's first argument is the sound's index: "blink" is 0, the escaped name is 1,
    // and a bare number such as 2 is taken as the index itself.
    EXPECT_EQ(push.keyframes[1].argA, 0);  // blink
    EXPECT_EQ(push.keyframes[2].argA, 1);  // voice "1"
    EXPECT_EQ(push.keyframes[3].argA, 2);  // "a,b" by index
    // The largest 32-bit time, 4294967295, passes through. The ErrorsNameTheLine cases show that
    // 4294967296 is rejected as out of range.
    EXPECT_EQ(push.keyframes[10].time, 0xFFFFFFFFu);
    EXPECT_EQ(push.keyframes[10].reserved49, (std::array<uint8_t, 2>{0, 255}));
    EXPECT_EQ(data.motions[0].layers[3].stackMode, 7);
    const TABMPKeyframe& fill = data.motions[0].layers[0].keyframes[1];
    EXPECT_EQ(fill.dest, (std::array<int16_t, 4>{-10, 20, 300, -32768}));
    // mul keeps all four bytes as written, including its top byte 0x80. add=#102030 gives six hex
    // digits, so its top byte stays 0.
    EXPECT_EQ(fill.modulateColour, 0x80FF00FFu);
    EXPECT_EQ(fill.addColour, 0x102030u);
}

// Each field of a key line against the keyframe it makes: names of types, blends, modes and
// actions by their numbers.
TEST(AnimDescription, KeyFieldsSetTheirBytes) {
    using K = TABMPKeyframe;
    // Each case gives one key line's fields and a lambda that applies the expected changes to a
    // default keyframe. Any field the lambda leaves alone must keep its default.
    const struct {
        const char* fields;
        std::function<void(K&)> expect;
    } cases[] = {
        {"t=1234", [](K& k) { k.time = 1234; }},
        {"type=none", [](K&) {}},
        {"type=fill", [](K& k) { k.type = 1; }},
        {"type=image", [](K& k) { k.type = 2; }},
        {"type=stretch", [](K& k) { k.type = 3; }},
        {"type=rotzoom", [](K& k) { k.type = 4; }},
        {"type=fade", [](K& k) { k.type = 5; }},
        {"type=hit", [](K& k) { k.type = 6; }},
        {"type=255", [](K& k) { k.type = 255; }},
        {"blend=screen", [](K& k) { k.blend = 1; }},
        {"blend=multiply", [](K& k) { k.blend = 2; }},
        {"blend=difference", [](K& k) { k.blend = 3; }},
        {"blend=lighten", [](K& k) { k.blend = 4; }},
        {"blend=darken", [](K& k) { k.blend = 5; }},
        {"img=second", [](K& k) { k.image = 1; }},
        {"img=\"third one\"", [](K& k) { k.image = 2; }},
        {"img=7", [](K& k) { k.image = 7; }},
        {"second=255", [](K& k) { k.secondIndex = 255; }},
        {"src=1,-2,3,-4",
         [](K& k) {
             // src, srcmove and dst each take four signed 16-bit numbers, and the full range from
             // -32768 to 32767 is accepted.
             k.source = {1, -2, 3, -4};
         }},
        {"srcmove=-32768,0,0,32767",
         [](K& k) {
             k.sourceMotion = {-32768, 0, 0, 32767};
         }},
        {"dst=5,6,7,8",
         [](K& k) {
             k.dest = {5, 6, 7, 8};
         }},
        {"prio=-300", [](K& k) { k.priority = -300; }},
        {"angle=720", [](K& k) { k.angle = 720; }},
        {"add=#0a0B0c", [](K& k) { k.addColour = 0x0A0B0C; }},
        {"mul=#FF000000", [](K& k) { k.modulateColour = 0xFF000000; }},
        {"alpha=17", [](K& k) { k.alpha = 17; }},
        {"modes=src:value,geo:linear,col:bspline",
         [](K& k) { k.sourceMode = 0, k.geometryMode = 1, k.colourMode = 2; }},
        {"modes=col:ease-out,src:ease-in", [](K& k) { k.colourMode = 3, k.sourceMode = 4; }},
        {"modes=geo:hermite,src:shake,col:move",
         [](K& k) { k.geometryMode = 5, k.sourceMode = 6, k.colourMode = 7; }},
        {"action=jump:3", [](K& k) { k.action = 1, k.argA = 3; }},
        {"action=start", [](K& k) { k.action = 2; }},
        {"action=random-delay:4", [](K& k) { k.action = 3, k.argA = 4; }},
        {"action=voice-jump:2,100", [](K& k) { k.action = 4, k.argA = 2, k.argB = 100; }},
        {"action=motion:1", [](K& k) { k.action = 5, k.argA = 1; }},
        {"action=delay:2", [](K& k) { k.action = 6, k.argA = 2; }},
        {"action=end", [](K& k) { k.action = 7; }},
        {"action=sound:beep,128,1",
         [](K& k) { k.action = 8, k.argA = 1, k.argB = 128, k.argC = 1; }},
        {"action=sound:0", [](K& k) { k.action = 8; }},
        {"action=random-delay-short:30", [](K& k) { k.action = 9, k.argA = 30; }},
        {"action=delay-short:40", [](K& k) { k.action = 10, k.argA = 40; }},
        {"action=stop-sound", [](K& k) { k.action = 11; }},
        {"action=set-time:6", [](K& k) { k.action = 12, k.argA = 6; }},
        {"action=200:1", [](K& k) { k.action = 200, k.argA = 1; }},
        {"raw46=3,4 raw49=5,6 raw56=7",
         [](K& k) {
             // The raw fields are written as numbers only: raw46 and raw49 take two bytes each,
             // and raw56 takes one.
             k.reserved46 = {3, 4}, k.reserved49 = {5, 6}, k.reserved56 = 7;
         }},
    };
    // The head declares the images first (0), second (1) and "third one" (2), and the sounds boop
    // (0) and beep (1). So img=second gives 1, and sound:beep gives argA 1. The head ends with
    // "key " so each case's fields complete that line.
    const std::string head =
        "image first \"a.png\"\nimage second \"b.png\"\nimage \"third one\" \"c.png\"\n"
        "sound boop \"a.ogg\"\nsound beep \"b.ogg\"\nmotion \"m\"\nlayer \"l\"\nkey ";
    // Modes map value 0, linear 1, bspline 2, ease-out 3, ease-in 4, hermite 5, shake 6 and move
    // 7. Actions run from jump (1) through set-time (12). Unknown numbers such as action=200 are
    // stored as given.
    for (const auto& c : cases) {
        TABMPFileData data =
            ParseAnimationDescription(test::Cat({head, c.fields}), "k.txt", kAnyFile);
        K expected;
        c.expect(expected);
        // at(0) throws if the line gave no keyframe, so the case fails instead of reading past the
        // end.
        EXPECT_EQ(data.motions[0].layers[0].keyframes.at(0), expected) << c.fields;
    }
}

// A description with only a motion, a layer and an empty key line shows the defaults: version 11,
// an empty name, a zero frame, stack mode 0, and a keyframe equal to TABMPKeyframe{}.
TEST(AnimDescription, DefaultsForWhatIsLeftOut) {
    TABMPFileData data = ParseAnimationDescription("motion m\nlayer l\nkey\n", "d.txt", kAnyFile);
    EXPECT_EQ(data.version, 11);
    EXPECT_EQ(data.name, "");
    EXPECT_EQ(data.frameWidth, 0);
    EXPECT_EQ(data.frameHeight, 0);
    ASSERT_EQ(data.motions.size(), 1u);
    EXPECT_EQ(data.motions[0].name, "m");
    const TABMPLayer& layer = data.motions[0].layers.at(0);
    EXPECT_EQ(layer.stackMode, 0);
    ASSERT_EQ(layer.keyframes.size(), 1u);
    EXPECT_EQ(layer.keyframes[0], TABMPKeyframe{});
    // The default keyframe is not all zeros. Its modulate colour is 0xFFFFFF and its alpha is 255,
    // so writing only the fields that differ from TABMPKeyframe{} keeps these values.
    EXPECT_EQ(layer.keyframes[0].modulateColour, 0xFFFFFFu);
    EXPECT_EQ(layer.keyframes[0].alpha, 255);

    // And the defaults are what the description leaves out.
    EXPECT_EQ(Describe(data),
              "name \"\"\nframe 0 0\n\nmotion \"m\"\nlayer \"l\" stack=use\nkey t=0 type=none\n");
}

// The format comes from the file's extension in any letter case: bmp 0, jpg or jpeg 1, png 2 for
// images, and wav 0, ogg 1 for sounds. The "dir.x" case shows that a dot in a folder name is not
// taken as the extension.
TEST(AnimDescription, FileFormatFromTheExtension) {
    const struct {
        const char* line;
        bool sound;
        uint8_t format;
    } cases[] = {
        {"image a \"dir.x/a.BMP\"", false, 0}, {"image a a.jpg", false, 1},
        {"image a \"a.JPEG\"", false, 1},      {"image a \"a.png\"", false, 2},
        {"sound a \"a.Wav\"", true, 0},        {"sound a \"a.ogg\"", true, 1},
    };
    for (const auto& c : cases) {
        TABMPFileData data = ParseAnimationDescription(c.line, "f.txt", kAnyFile);
        const auto& list = c.sound ? data.sounds : data.images;
        ASSERT_EQ(list.size(), 1u) << c.line;
        EXPECT_EQ(list[0].format, c.format) << c.line;
    }
}

TEST(AnimDescription, CommentsBlankLinesLineEndsAndMark) {
    // The text covers a UTF-8 byte order mark, CRLF line ends, "#" and "//" comments on their own
    // lines and after statements, leading blanks and tabs, comment signs inside quotes, the "#"
    // that starts a colour value, and a last line with no line end.
    const char text[] =
        "\xEF\xBB\xBF# a comment\r\n"
        "\r\n"
        "// another\r\n"
        "  motion \"a # b // c\" // trailing\r\n"
        "\tlayer \"l\"\t# trailing\r\n"
        "key t=5 add=#000001 # a colour is not a comment\r\n"
        "key t=6";
    TABMPFileData data = ParseAnimationDescription(text, "c.txt", kAnyFile);
    ASSERT_EQ(data.motions.size(), 1u);
    EXPECT_EQ(data.motions[0].name, "a # b // c");
    const auto& keys = data.motions[0].layers.at(0).keyframes;
    ASSERT_EQ(keys.size(), 2u);
    // The "#000001" is read as the colour 1, and the "# a colour..." after it is dropped as a
    // comment.
    EXPECT_EQ(keys[0].addColour, 1u);
    EXPECT_EQ(keys[1].time, 6u);
}

// How names are written and read back: UTF-8 when the CP932 text converts both ways, else bytes.
TEST(AnimDescription, NamesQuotedAndEscaped) {
    // Each case gives a CP932 name and how it must appear after "motion " in the written text.
    // Parsing that text must give back the same model.
    const struct {
        std::string cp932;
        const char* written;
    } cases[] = {
        {"Idle", "\"Idle\""},
        {Utf8ToCp932("表示①"), "\"表示①\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\there\x7F", "\"tab\\x09here\\x7F\""},
        {std::string("nul\0", 4), "\"nul\\x00\""},
        {"\x81", "\"\\x81\""},
        {"ok\x95\\\xFF", "\"ok\\x95\\\\\\xFF\""},
    };
    for (const auto& c : cases) {
        TABMPFileData data;
        // A motion with no layers is enough to have its name written.
        data.motions.push_back({c.cp932, {}});
        std::string text = Describe(data);
        EXPECT_NE(text.find(test::Cat({"motion ", c.written, "\n"})), std::string::npos) << text;
        EXPECT_EQ(ParseAnimationDescription(text, "n.txt", kAnyFile), data) << text;
    }
}

// Each field is set only half the time, so both default and changed values are written. Enumerated
// fields are mostly drawn from their named range, and sometimes take any byte, so both names and
// numeric spellings are exercised.
TABMPKeyframe RandomKeyframe(std::mt19937& rng) {
    auto pick = [&rng]() { return rng() % 2 == 0; };
    auto byte = [&rng]() { return static_cast<uint8_t>(rng()); };
    auto s16 = [&rng]() { return static_cast<int16_t>(rng()); };
    TABMPKeyframe k;
    if (pick()) k.time = static_cast<uint32_t>(rng());
    // The check rng() % 3 and the value each call rng(), so the range test and the value use
    // different draws.
    if (pick()) k.type = rng() % 3 ? rng() % 7 : byte();
    if (pick()) k.blend = rng() % 3 ? rng() % 6 : byte();
    if (pick()) k.image = rng() % 3 ? rng() % 6 : byte();
    if (pick()) k.secondIndex = byte();
    for (auto* rect : {&k.source, &k.sourceMotion, &k.dest}) {
        if (pick()) {
            for (auto& v : *rect) v = s16();
        }
    }
    if (pick()) k.priority = s16();
    if (pick()) k.angle = s16();
    // Half the colours have a zero top byte, like the add default, and half use all 32 bits.
    if (pick()) k.addColour = rng() % 2 ? rng() & 0xFFFFFF : rng();
    if (pick()) k.modulateColour = rng() % 2 ? rng() & 0xFFFFFF : rng();
    if (pick()) k.alpha = byte();
    for (auto* mode : {&k.sourceMode, &k.geometryMode, &k.colourMode}) {
        if (pick()) *mode = rng() % 3 ? rng() % 8 : byte();
    }
    if (pick()) k.action = rng() % 3 ? rng() % 13 : byte();
    for (auto* arg : {&k.argA, &k.argB, &k.argC}) {
        if (pick()) *arg = rng() % 2 ? rng() % 5 : byte();
    }
    // Each reserved field is set with a one in four chance.
    if (rng() % 4 == 0) k.reserved46 = {byte(), byte()};
    if (rng() % 4 == 0) k.reserved49 = {byte(), byte()};
    if (rng() % 4 == 0) k.reserved56 = byte();
    return k;
}

// Picks one of four kinds of name: a pool of awkward names (empty, with a space, a comma or a
// quote, or starting with a digit), a fixed CP932 text with a backslash, readable bytes, or up to
// 11 random bytes that may have no CP932 form.
std::string RandomName(std::mt19937& rng) {
    static const char* const kPool[] = {"", "face", "ImgDat0", "a b", "a,b", "x\"y", "1st"};
    switch (rng() % 4) {
        case 0:
            return kPool[rng() % std::size(kPool)];
        case 1:
            return Utf8ToCp932("顔・表ソ\\①");
        case 2: {
            std::vector<uint8_t> b = test::TextBytes(rng() % 12, static_cast<uint32_t>(rng()));
            return std::string(b.begin(), b.end());
        }
        default: {
            std::vector<uint8_t> b = test::RandomBytes(rng() % 12, static_cast<uint32_t>(rng()));
            return std::string(b.begin(), b.end());
        }
    }
}

TABMPFileData RandomData(uint32_t seed) {
    std::mt19937 rng(seed);
    TABMPFileData data;
    // In three of four models the version stays at the default, so leaving out the version line is
    // tested as well as writing it.
    if (rng() % 4 == 0) data.version = static_cast<int>(rng());
    data.name = RandomName(rng);
    data.frameWidth = static_cast<int32_t>(rng());
    // frameWidth takes any 32-bit value including negatives, while frameHeight stays between 0 and
    // 999.
    data.frameHeight = static_cast<int32_t>(rng() % 1000);
    for (auto* files : {&data.images, &data.sounds}) {
        // Zero to four images and zero to four sounds. Formats are mostly 0 to 3 and sometimes any
        // byte. Each file holds up to 39 random bytes.
        for (int i = rng() % 5; i > 0; --i) {
            files->push_back({RandomName(rng), static_cast<uint8_t>(rng() % 3 ? rng() % 4 : rng()),
                              test::RandomBytes(rng() % 40, static_cast<uint32_t>(rng()))});
        }
    }
    for (int m = rng() % 4; m > 0; --m) {
        TABMPMotion motion{RandomName(rng), {}};
        for (int l = rng() % 4; l > 0; --l) {
            TABMPLayer layer{
                RandomName(rng), static_cast<uint8_t>(rng() % 4 ? rng() % 3 : rng()), {}};
            // A layer gets from zero up to exactly kMaxKeyframes keyframes, so the limit itself is
            // covered. One more keyframe is an error, as the tooMany case checks.
            for (int k = rng() % (kMaxKeyframes + 1); k > 0; --k) {
                layer.keyframes.push_back(RandomKeyframe(rng));
            }
            motion.layers.push_back(std::move(layer));
        }
        data.motions.push_back(std::move(motion));
    }
    return data;
}

// Runs 300 seeds. Each model's files are put in a MapLoader under the paths the description will
// name, so parsing loads the same bytes back.
TEST(AnimDescription, RandomModelsRoundTrip) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        TABMPFileData data = RandomData(seed);
        std::map<std::string, std::vector<uint8_t>> files;
        auto images = FileNames(data.images, false), sounds = FileNames(data.sounds, true);
        for (size_t i = 0; i < images.size(); ++i) files[images[i]] = data.images[i].bytes;
        for (size_t i = 0; i < sounds.size(); ++i) files[sounds[i]] = data.sounds[i].bytes;
        std::string text = DescribeAnimation(data, images, sounds);
        TABMPFileData back;
        ASSERT_NO_THROW(back = ParseAnimationDescription(text, "r.txt", MapLoader(files)))
            << "seed " << seed << "\n"
            << text;
        // The parsed model must equal the original, and writing it again must give the same text,
        // so the written form is stable.
        ASSERT_EQ(back, data) << "seed " << seed << "\n" << text;
        EXPECT_EQ(DescribeAnimation(back, images, sounds), text) << "seed " << seed;
    }
}

TEST(AnimDescription, ErrorsNameTheLine) {
    const std::string head =
        "image face \"face.png\"\nsound blink \"blink.ogg\"\nmotion \"m\"\nlayer \"l\"\n";
    std::string tooMany = head;
    for (int i = 0; i <= kMaxKeyframes; ++i)
        tooMany += std::string("key t=") + std::to_string(i) + "\n";
    const struct {
        std::string text;
        int line;
        const char* message;
    } cases[] = {
        {head + "key t=0 colour=1", 5, "unknown keyframe field 'colour'"},
        {head + "key t=abc", 5, "bad number for t"},
        {head + "key t=12x", 5, "bad number for t"},
        {head + "key t=", 5, "bad number for t"},
        {head + "key t=4294967296", 5, "t out of range"},
        {head + "key t=-1", 5, "t out of range"},
        {head + "key t=99999999999999999999999", 5, "t out of range"},
        {head + "key src=0,0,32768,0", 5, "src out of range"},
        {head + "key prio=-32769", 5, "prio out of range"},
        {head + "key angle=40000", 5, "angle out of range"},
        {head + "key alpha=256", 5, "alpha out of range"},
        {head + "key second=-1", 5, "second out of range"},
        {head + "key raw46=1,256", 5, "raw46 out of range"},
        {head + "key raw49=1", 5, "raw49 needs two numbers"},
        {head + "key src=1,2,3", 5, "src needs four numbers"},
        {head + "key dst=1,2,3,4,5", 5, "dst needs four numbers"},
        {head + "key type=sprite", 5, "unknown type 'sprite'"},
        {head + "key type=256", 5, "type out of range"},
        {head + "key blend=overlay", 5, "unknown blend"},
        {head + "key img=nose", 5, "unknown image nose"},
        {head + "key img=256", 5, "image index out of range"},
        {head + "key action=sound:horn", 5, "unknown sound horn"},
        {head + "key action=fly", 5, "unknown action 'fly'"},
        {head + "key action=jump:1,2,3,4", 5, "at most three arguments"},
        {head + "key action=jump:256", 5, "action argument out of range"},
        {head + "key modes=pos:linear", 5, "unknown group 'pos'"},
        {head + "key modes=src:linear,src:value", 5, "group 'src' given twice"},
        {head + "key modes=linear", 5, "expected GROUP:MODE"},
        {head + "key modes=geo:wobble", 5, "unknown interpolation mode 'wobble'"},
        {head + "key add=#12345", 5, "bad colour for add"},
        {head + "key mul=#GG0000", 5, "bad colour for mul"},
        {head + "key add=123456", 5, "bad colour for add"},
        {head + "key t=1 t=2", 5, "field 't' given twice"},
        {head + "key t", 5, "expected name=value"},
        {head + "layer \"x\" stack=sideways", 5, "unknown stack mode 'sideways'"},
        {head + "layer \"x\" depth=1", 5, "unknown layer field 'depth'"},
        {head + "bogus 1", 5, "unknown statement 'bogus'"},
        {head + "motion \"unterminated", 5, "unterminated quoted text"},
        {head + "motion \"a\\q\"", 5, "bad escape"},
        {head + "motion \"a\\x4\"", 5, "bad escape in \"a\\x4\""},
        {head + "motion \"a\"b", 5, "bad quoted text"},
        {head + "motion \"a\"\"b\"", 5, "must stand alone"},
        {head + "motion \"\xFF\"", 5, "no Shift-JIS form"},
        {head + "motion \"😀\"", 5, "no Shift-JIS form"},
        {head + "motion a b", 5, "expected: motion NAME"},
        {head + "frame 1", 5, "expected: frame WIDTH HEIGHT"},
        {head + "frame 1 2147483648", 5, "frame height out of range"},
        {head + "frame 1 2\nframe 3 4", 6, "'frame' given twice"},
        {head + "\n\nname a\nname b", 8, "'name' given twice"},
        {head + "image nose \"missing.png\"", 5, "cannot read image file 'missing.png'"},
        {head + "sound nose \"missing.ogg\"", 5, "cannot read sound file 'missing.ogg'"},
        {head + "image nose \"nose.gif\"", 5, "cannot tell the image format"},
        {head + "image nose \"face.png\" gif", 5, "unknown image format 'gif'"},
        {head + "image 9lives \"face.png\"", 5, "a name must be a word or a quoted text"},
        {head + "image dup face.png\nimage dup face.png\nkey img=dup", 7,
         "declared more than once"},
        {tooMany, 4 + kMaxKeyframes + 1, "more than 32 keyframes"},
        {"motion \"m\"\nkey t=0", 2, "'key' before any 'layer'"},
        {"\nlayer \"l\"", 2, "'layer' before any 'motion'"},
    };
    // Only face.png and blink.ogg can be read, so other file names give the "cannot read" errors.
    const FileLoader load = MapLoader({{"face.png", {1, 2}}, {"blink.ogg", {3}}});
    for (const auto& c : cases) {
        // Each case must throw EError. ADD_FAILURE reports a text that parses without error.
        try {
            ParseAnimationDescription(c.text, "dir/anim.txt", load);
            ADD_FAILURE() << "no error for:\n" << c.text;
        } catch (const EError& e) {
            std::string message = e.what();
            std::string where = std::string("dir/anim.txt:") + std::to_string(c.line) + ": ";
            // rfind(where, 0) == 0 checks that the message starts with "path:line: ". The message
            // text only needs to appear somewhere after that.
            EXPECT_EQ(message.rfind(where, 0), 0u) << message << "\nexpected " << where;
            EXPECT_NE(message.find(c.message), std::string::npos)
                << message << "\nexpected " << c.message;
        }
    }
}

// ---- The commands, with a stand-in for the ".b" reader and writer -------------------------------

// Keeps each written animation in memory; the "file" holds its number.
class AnimToolTest : public ::testing::Test {
  protected:
    // The reader takes a one-byte stream holding an index into stored_, and any other size throws
    // "not an animation file". The writer refuses a model with no motions, appends the model to
    // stored_, and writes its index as the file's only byte.
    AnimFileIo Io() {
        return {[this](TMemoryStream& s) {
                    if (s.Size() != 1) throw EError("not an animation file");
                    uint8_t id = 0;
                    s.Read(&id, 1);
                    return stored_.at(id);
                },
                [this](const TABMPFileData& data) {
                    if (data.motions.empty()) throw EError("no motion");
                    stored_.push_back(data);
                    return std::vector<uint8_t>{static_cast<uint8_t>(stored_.size() - 1)};
                }};
    }
    // Both streams are cleared first, so each call's output and errors can be checked on their
    // own.
    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        return animtool::Run(args, out_, err_, Io());
    }
    std::vector<TABMPFileData> stored_;
    std::ostringstream out_, err_;
    test::TempDir dir_;
};

TEST_F(AnimToolTest, BuildThenDumpGivesTheSameAnimation) {
    // The description names files relative to its own folder, so "pics/face.png" is read from
    // src/pics.
    test::WriteFile(dir_ / "src/pics/face.png", std::string("PNGDATA"));
    test::WriteFile(dir_ / "src/blink.ogg", std::string("OGGDATA"));
    test::WriteFile(
        dir_ / "src/anim.txt",
        "name \"顔\"\nframe 64 64\nimage face \"pics/face.png\"\nsound blink blink.ogg\n"
        "motion \"idle\"\nlayer \"body\"\nkey t=0 type=image img=face action=sound:blink\n"
        "key t=1000 action=jump:0\n");
    ASSERT_EQ(Run({"build", dir_ / "src/anim.txt", dir_ / "anim.b"}), 0) << err_.str();
    EXPECT_NE(out_.str().find("1 motions, 1 layers, 1 images, 1 sounds"), std::string::npos)
        << out_.str();
    ASSERT_EQ(stored_.size(), 1u);
    // The first model written gets index 0, so anim.b holds the single byte 0.
    EXPECT_EQ(test::ReadFile(dir_ / "anim.b"), std::vector<uint8_t>{0});
    EXPECT_EQ(stored_[0].images.at(0).bytes, test::Bytes("PNGDATA"));
    EXPECT_EQ(stored_[0].images[0].format, 2);

    // Into a file: the embedded files go to a folder beside it.
    std::filesystem::create_directories(dir_ / "out");
    // When dumping to dumped.txt, the embedded files go to a dumped.files folder beside it, named
    // image0.png, sound0.ogg and so on by index and format, and the text refers to them by those
    // paths.
    ASSERT_EQ(Run({"dump", dir_ / "anim.b", dir_ / "out/dumped.txt"}), 0) << err_.str();
    EXPECT_EQ(test::ReadFile(dir_ / "out/dumped.files/image0.png"), test::Bytes("PNGDATA"));
    EXPECT_EQ(test::ReadFile(dir_ / "out/dumped.files/sound0.ogg"), test::Bytes("OGGDATA"));
    std::vector<uint8_t> text = test::ReadFile(dir_ / "out/dumped.txt");
    EXPECT_NE(
        std::string(text.begin(), text.end()).find("image face \"dumped.files/image0.png\" png"),
        std::string::npos);
    // Building again from the dumped text must give a model equal to the first build.
    ASSERT_EQ(Run({"build", dir_ / "out/dumped.txt", dir_ / "again.b"}), 0) << err_.str();
    ASSERT_EQ(stored_.size(), 2u);
    EXPECT_EQ(stored_[1], stored_[0]);

    // To standard output: the files go beside the ".b" file.
    ASSERT_EQ(Run({"dump", dir_ / "anim.b"}), 0) << err_.str();
    std::string expected(text.begin(), text.end());
    // With no output file, the files go to anim.files beside anim.b. Replacing the 6 characters
    // "dumped" with "anim" turns each "dumped.files/" into "anim.files/", giving the text expected
    // on standard output.
    for (size_t p; (p = expected.find("dumped.files/")) != std::string::npos;) {
        expected.replace(p, 6, "anim");
    }
    EXPECT_EQ(out_.str(), expected);
    EXPECT_NE(out_.str().find("\"anim.files/image0.png\""), std::string::npos) << out_.str();
    EXPECT_EQ(test::ReadFile(dir_ / "anim.files/sound0.ogg"), test::Bytes("OGGDATA"));
}

// Every case checks the exit status, the error text and that "out" was not created. Failures in
// reading, parsing or writing give status 1, and bad arguments give status 2.
TEST_F(AnimToolTest, FailuresWriteNothing) {
    test::WriteFile(dir_ / "bad.txt", "motion \"m\"\nlayer \"l\"\nkey t=x\n");
    test::WriteFile(dir_ / "empty.txt", "# nothing\n");
    test::WriteFile(dir_ / "junk.b", "junk");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"build", dir_ / "bad.txt", dir_ / "out"}, 1, "bad.txt:3: bad number for t"},
        {{"build", dir_ / "missing.txt", dir_ / "out"}, 1, "missing.txt: cannot read the file"},
        {{"build", dir_ / "empty.txt", dir_ / "out"}, 1, "out: no motion"},
        {{"dump", dir_ / "junk.b", dir_ / "out"}, 1, "junk.b: not an animation file"},
        {{"build", dir_ / "bad.txt"}, 2, "build takes DESC.txt OUT.b"},
        {{"dump"}, 2, "dump takes FILE.b [OUT.txt]"},
        {{"frobnicate"}, 2, "unknown command frobnicate"},
        {{}, 2, "usage:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), c.status) << err_.str();
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        EXPECT_FALSE(std::filesystem::exists(dir_ / "out")) << err_.str();
    }
    // --help exits with 0 and prints the usage on standard output, not on the error stream.
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out_.str().find("suzuri-anim build DESC.txt OUT.b"), std::string::npos);
}

}  // namespace
}  // namespace suzuri::animtool
