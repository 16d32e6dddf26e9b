// The sound cache's decoding by extension, and the split of the cache size between the image and
// sound caches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/ImageCache.h"
#include "sound/WaveCache.h"

namespace suzuri {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) {
    b.push_back(v & 0xFF), b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF), Put16(b, v >> 16);
}
void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

// A RIFF wave in the engine's format (2 channels, 44 100 Hz, 16 bits) holding `pcm`.
Bytes MakeWave(const Bytes& pcm) {
    Bytes b;
    PutId(b, "RIFF");
    Put32(b, static_cast<uint32_t>(4 + 24 + 8 + pcm.size()));
    PutId(b, "WAVE");
    PutId(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);  // PCM
    Put16(b, 2);
    Put32(b, 44100);
    Put32(b, 176400);
    Put16(b, 4);
    Put16(b, 16);
    PutId(b, "data");
    Put32(b, static_cast<uint32_t>(pcm.size()));
    b.insert(b.end(), pcm.begin(), pcm.end());
    return b;
}

// The resource after a 3-byte prefix and before a 6-byte tail, positioned at the resource.
TMemoryStream Embedded(const Bytes& resource) {
    Bytes all = {'p', 'r', 'e'};
    all.insert(all.end(), resource.begin(), resource.end());
    all.insert(all.end(), {'t', 'r', 'a', 'i', 'l', 's'});
    TMemoryStream s(std::move(all));
    s.Seek(3);
    return s;
}

TEST(WaveCacheTest, DecodesWavesFromTheirOwnBytes) {
    const Bytes pcm = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes wave = MakeWave(pcm);
    TWaveDataManager cache;
    cache.SetBudget(1 << 20);
    // The wave sits inside a larger stream: the reader sees only its bytes.
    TMemoryStream s = Embedded(wave);
    TPcmBlock* block = cache.Acquire(s, wave.size(), "Voice\\A.WAV");
    ASSERT_TRUE(block);
    EXPECT_EQ(*block, pcm);
    EXPECT_EQ(s.Position(), 3 + wave.size());
    ASSERT_TRUE(cache.Find(block));
    EXPECT_EQ(cache.Find(block)->size, pcm.size());
    EXPECT_EQ(cache.Find(block)->key, "voice\\a.wav");
    cache.ReleaseResource(block);
}

TEST(WaveCacheTest, OtherExtensionsAndDamagedSoundsGiveNothing) {
    const Bytes wave = MakeWave({1, 2, 3, 4});
    struct Case {
        const char* what;
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"a wave under another extension", "a.mp3", wave},
        {"no extension", "wav", wave},
        {"a wave cut short", "a.wav", Bytes(wave.begin(), wave.end() - 6)},
        {"not a wave", "a.wav", {'R', 'I', 'F', 'F', 0, 0}},
        {"not an Ogg stream", "a.ogg", {'O', 'g', 'g', 'S', 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        TWaveDataManager cache;
        cache.SetBudget(1 << 20);
        TMemoryStream s = Embedded(c.file);
        EXPECT_EQ(cache.Acquire(s, c.file.size(), c.name), nullptr) << c.what;
        EXPECT_EQ(s.Position(), 3 + c.file.size()) << c.what;
        EXPECT_TRUE(cache.Entries().empty()) << c.what;
    }
}

// Leaves both process-wide caches empty with budget 0, as they start.
struct GlobalCachesReset {
    ~GlobalCachesReset() {
        ApplyCacheBudget(0);
        ImageCache().ClearCache();
        WaveCache().ClearCache();
    }
};

TEST(WaveCacheTest, CacheSizeIsSplitThreeQuartersToImages) {
    GlobalCachesReset reset;
    struct Case {
        int cacheSize;
        int64_t images, sounds;
    };
    const Case cases[] = {
        {41943040, 31457280, 10485760},      {7, 5, 1},  {3, 2, 0},
        {2147483647, 1610612735, 536870911}, {-5, 0, 0}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        ApplyCacheBudget(c.cacheSize);
        EXPECT_EQ(ImageCache().Budget(), c.images) << c.cacheSize;
        EXPECT_EQ(WaveCache().Budget(), c.sounds) << c.cacheSize;
    }
}

TEST(WaveCacheTest, ApplyingAnUnchangedBudgetDoesNotAgeTheCache) {
    GlobalCachesReset reset;
    ApplyCacheBudget(4000);
    const Bytes wave = MakeWave({1, 2, 3, 4});
    TMemoryStream s(wave);
    TPcmBlock* block = WaveCache().Acquire(s, wave.size(), "a.wav");
    ASSERT_TRUE(block);
    WaveCache().ReleaseResource(block);
    auto age = [block] { return WaveCache().Find(block).value_or(TCacheEntryInfo{}).age; };
    ASSERT_EQ(age(), 47);
    ApplyCacheBudget(4000);  // nothing changes
    ApplyCacheBudget(4003);  // only the image budget changes (3002 against 3000)
    EXPECT_EQ(age(), 47);
    ApplyCacheBudget(4004);  // the sound budget becomes 1001: one trim
    EXPECT_EQ(age(), 46);
}

}  // namespace
}  // namespace suzuri
