// The generic resource cache with a fake resource: sharing by name, stream handling, aging, the
// budget, clearing while in use, the handle, and use from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/Error.h"
#include "base/Sjis.h"
#include "base/Stream.h"
#include "storage/ResourceCache.h"

namespace suzuri {
namespace {

// Counts the live instances so a test can see when the cache frees one.
struct FakeResource {
    explicit FakeResource(size_t b) : bytes(b) { ++live; }
    ~FakeResource() { --live; }
    FakeResource(const FakeResource&) = delete;
    FakeResource& operator=(const FakeResource&) = delete;
    size_t bytes;
    static inline std::atomic<int> live{0};
};

// A resource of the given size: a four-byte record and four bytes of padding.
TMemoryStream Record(uint32_t size) {
    TMemoryStream s;
    s.WriteU32(size);
    s.Bytes().resize(8);
    s.Seek(0);
    return s;
}

// A resource is a u32 size at the stream's position. ".bad" loads nothing without reading;
// ".raise" reads two bytes and raises; ".nest" first uses the cache itself for "inner.x", as a
// decoder's notice handler might.
class FakeCache : public TCache<FakeResource> {
  public:
    int loads = 0;

  protected:
    std::unique_ptr<FakeResource> Load(TMemoryStream& stream, size_t,
                                       const std::string& key) override {
        ++loads;
        std::string_view ext = FileExtension(key);
        if (ext == ".bad") return nullptr;
        if (ext == ".raise") {
            stream.ReadU16();
            throw EError("damaged");
        }
        if (ext == ".nest") {
            TMemoryStream inner = Record(3);
            FakeResource* r = Acquire(inner, 4, "inner.x");
            if (!r) return nullptr;
            ReleaseResource(r);
        }
        return std::make_unique<FakeResource>(stream.ReadU32());
    }
    size_t Size(const FakeResource& r) const override { return r.bytes; }
};

constexpr int64_t kLargeBudget = int64_t{1} << 40;

class ResourceCacheTest : public ::testing::Test {
  protected:
    void SetUp() override { base_ = FakeResource::live; }
    void TearDown() override {
        cache_.ClearCache();
        EXPECT_EQ(FakeResource::live, base_) << "objects left alive";
    }

    FakeResource* Get(std::string_view name, uint32_t size = 100) {
        TMemoryStream s = Record(size);
        return cache_.Acquire(s, 4, name);
    }
    bool Cached(const FakeResource* r) const { return cache_.Find(r).has_value(); }
    // The entry's bookkeeping; counts of -1 when the cache does not hold the object.
    TCacheEntryInfo Info(const FakeResource* r) const {
        return cache_.Find(r).value_or(TCacheEntryInfo{"(not cached)", 0, 0, -1, -1, -1});
    }
    int Live() const { return FakeResource::live - base_; }

    FakeCache cache_;
    int base_ = 0;
};

TEST_F(ResourceCacheTest, NamesShareWithoutRegardToAsciiCase) {
    struct Case {
        const char* first;
        const char* second;
        bool shared;
    };
    // 0x83 0x41 and 0x83 0x61 are two different double-byte characters: their trail bytes must
    // not be folded like ASCII letters.
    const Case cases[] = {
        {"A.BMP", "a.bmp", true},
        {"Dir\\\x83\x41X.PNG", "dir\\\x83\x41x.png", true},
        {"\x83\x41.bmp", "\x83\x61.bmp", false},
        {"\x82\x60.bmp", "\x82\x81.bmp", false},
        {"a.bmp", "a.bmp ", false},
    };
    for (const Case& c : cases) {
        FakeCache cache;
        cache.SetBudget(kLargeBudget);
        auto get = [&cache](const char* name) {
            TMemoryStream s = Record(100);
            return cache.Acquire(s, 4, name);
        };
        FakeResource* one = get(c.first);
        FakeResource* two = get(c.second);
        ASSERT_TRUE(one && two) << c.first;
        EXPECT_EQ(one == two, c.shared) << c.first << " / " << c.second;
        EXPECT_EQ(cache.loads, c.shared ? 1 : 2) << c.first;
        EXPECT_EQ(cache.Requests(), 2u);
        if (c.shared) {
            ASSERT_TRUE(cache.Find(one)) << c.first;
            EXPECT_EQ(cache.Find(one)->referenceCount, 2) << c.first;
            EXPECT_EQ(cache.Find(one)->hitCount, 2) << c.first;
            EXPECT_EQ(cache.Find(one)->key, LowerAscii(c.first));
        }
        cache.ReleaseResource(one);
        cache.ReleaseResource(two);
    }
}

TEST_F(ResourceCacheTest, ReferenceCountsNeverGoBelowZero) {
    cache_.SetBudget(kLargeBudget);
    FakeResource* a = Get("a.x", 10);
    cache_.ReleaseResource(a);
    cache_.ReleaseResource(a);  // one release too many: still cached, count stays 0
    ASSERT_TRUE(Cached(a));
    EXPECT_EQ(Info(a).referenceCount, 0);
    EXPECT_EQ(Get("A.X"), a);
    EXPECT_EQ(Info(a).referenceCount, 1);
    cache_.ReleaseResource(a);
    cache_.ReleaseResource(nullptr);  // ignored
}

TEST_F(ResourceCacheTest, StreamMovesByTheLengthOnHitMissAndFailure) {
    struct Case {
        const char* what;
        const char* name;
        bool cachedBefore;
        size_t length;
        size_t expected;  // position after Acquire, starting at 2 in a 16-byte stream
        bool found;
    };
    const Case cases[] = {
        {"miss", "a.x", false, 10, 12, true},
        {"hit", "a.x", true, 10, 12, true},
        {"load gives nothing", "a.bad", false, 10, 12, false},
        {"loader raises", "a.raise", false, 10, 12, false},
        {"length past the end", "a.x", false, 100, 16, true},
        {"hit past the end", "a.x", true, 100, 16, true},
        {"no length, miss: where the loader stopped", "a.x", false, 0, 6, true},
        {"no length, hit: not moved", "a.x", true, 0, 2, true},
        {"no length, loader raises", "a.raise", false, 0, 4, false},
    };
    for (const Case& c : cases) {
        FakeCache cache;
        cache.SetBudget(kLargeBudget);
        if (c.cachedBefore) {
            TMemoryStream first = Record(7);
            cache.ReleaseResource(cache.Acquire(first, 4, c.name));
        }
        TMemoryStream s(std::vector<uint8_t>(16, 0));
        s.Seek(2);
        s.WriteU32(7);
        s.Seek(2);
        FakeResource* r = cache.Acquire(s, c.length, c.name);
        EXPECT_EQ(s.Position(), c.expected) << c.what;
        EXPECT_EQ(r != nullptr, c.found) << c.what;
        EXPECT_EQ(cache.Entries().size(), c.found ? 1u : 0u) << c.what;
        if (r) {
            EXPECT_EQ(r->bytes, 7u) << c.what;
            cache.ReleaseResource(r);
        }
    }
}

TEST_F(ResourceCacheTest, ReleasedObjectIsFreedOnTheFortyEighthOperation) {
    cache_.SetBudget(kLargeBudget);
    FakeResource* a = Get("a.x");
    FakeResource* held = Get("held.x");
    cache_.ReleaseResource(a);  // age 48, and this operation's trim takes it to 47
    EXPECT_EQ(Info(a).age, 47);
    for (int i = 0; i < 46; ++i) cache_.SetBudget(kLargeBudget);
    ASSERT_TRUE(Cached(a));
    EXPECT_EQ(Info(a).age, 1);
    EXPECT_EQ(Live(), 2);
    cache_.SetBudget(kLargeBudget);  // 48 operations counting the release
    EXPECT_FALSE(Cached(a));
    EXPECT_EQ(Live(), 1);
    // An object in use does not age, however many operations pass.
    EXPECT_EQ(Info(held).age, 48);
    cache_.ReleaseResource(held);
}

TEST_F(ResourceCacheTest, TouchRenewsTheAgeAndFailedRequestsDoNotAge) {
    cache_.SetBudget(kLargeBudget);
    FakeResource* a = Get("a.x");
    cache_.ReleaseResource(a);
    for (int i = 0; i < 20; ++i) cache_.SetBudget(kLargeBudget);
    EXPECT_EQ(Info(a).age, 27);
    EXPECT_EQ(Get("a.x"), a);  // a hit: in use again at age 48
    EXPECT_EQ(Info(a).age, 48);
    cache_.ReleaseResource(a);
    EXPECT_EQ(Info(a).age, 47);
    EXPECT_EQ(Info(a).hitCount, 2);
    // A request that decodes nothing counts as a request but does not trim.
    uint64_t requests = cache_.Requests();
    EXPECT_EQ(Get("b.bad"), nullptr);
    EXPECT_EQ(cache_.Requests(), requests + 1);
    EXPECT_EQ(Info(a).age, 47);
}

TEST_F(ResourceCacheTest, BudgetEvictsTheLowerHitCountTimes48PlusAge) {
    // Two unused 640 000-byte objects against 1 000 000 bytes: one must go. "a" is released
    // first, so it has aged by the number of releases of "b" when the eviction happens.
    struct Case {
        int hitsA, hitsB;
        const char* survivor;
    };
    const Case cases[] = {
        {1, 1, "b"},  // a: 48 + 46 = 94, b: 48 + 47 = 95
        {2, 1, "a"},  // a: 96 + 46 = 142, b: 95
        {1, 2, "b"},  // a: 48 + 45 = 93, b: 96 + 47 = 143
    };
    for (const Case& c : cases) {
        FakeCache cache;
        cache.SetBudget(1000000);
        auto get = [&cache](const char* name) {
            TMemoryStream s = Record(640000);
            return cache.Acquire(s, 4, name);
        };
        FakeResource *a = nullptr, *b = nullptr;
        for (int i = 0; i < c.hitsA; ++i) a = get("a.x");
        for (int i = 0; i < c.hitsB; ++i) b = get("b.x");
        for (int i = 0; i < c.hitsA; ++i) cache.ReleaseResource(a);
        ASSERT_EQ(cache.Entries().size(), 2u);  // 640 000 unused bytes are below the budget
        for (int i = 0; i < c.hitsB; ++i) cache.ReleaseResource(b);
        auto entries = cache.Entries();
        ASSERT_EQ(entries.size(), 1u) << c.hitsA << "/" << c.hitsB;
        EXPECT_EQ(entries[0].key, std::string(c.survivor) + ".x") << c.hitsA << "/" << c.hitsB;
    }
}

TEST_F(ResourceCacheTest, BudgetCountsOnlyUnusedEntries) {
    struct Case {
        const char* what;
        int64_t budget;
        uint32_t size;
        bool kept;
    };
    const Case cases[] = {
        {"below the budget", 640000, 639999, true},  {"exactly the budget", 640000, 640000, false},
        {"above the budget", 640000, 640001, false}, {"budget 0", 0, 1, false},
        {"budget 0, nothing to count", 0, 0, true},  {"negative budget counts as 0", -5, 1, false},
    };
    for (const Case& c : cases) {
        FakeCache cache;
        cache.SetBudget(c.budget);
        TMemoryStream s = Record(c.size);
        FakeResource* r = cache.Acquire(s, 4, "a.x");
        EXPECT_EQ(cache.Entries().size(), 1u) << c.what << ": evicted while in use";
        cache.ReleaseResource(r);
        EXPECT_EQ(cache.Entries().size(), c.kept ? 1u : 0u) << c.what;
    }

    // 900 000 bytes in use and 200 000 unused fit a 1 000 000 budget; once both are unused the
    // older one goes.
    cache_.SetBudget(1000000);
    FakeResource* big = Get("big.x", 900000);
    FakeResource* small = Get("small.x", 200000);
    cache_.ReleaseResource(small);
    EXPECT_TRUE(Cached(small));
    cache_.ReleaseResource(big);
    EXPECT_FALSE(Cached(small));
    EXPECT_TRUE(Cached(big));
    // Lowering the budget trims at once.
    cache_.SetBudget(0);
    EXPECT_TRUE(cache_.Entries().empty());
    EXPECT_EQ(Live(), 0);
}

TEST_F(ResourceCacheTest, ReleasingAnObjectTheCacheDoesNotHoldFreesIt) {
    cache_.SetBudget(kLargeBudget);
    FakeResource* mine = Get("a.x");
    cache_.ReleaseResource(new FakeResource(5));
    EXPECT_EQ(Live(), 1);
    EXPECT_EQ(Info(mine).referenceCount, 1);
    cache_.ReleaseResource(mine);
}

TEST_F(ResourceCacheTest, ClearingKeepsObjectsInUseUntilTheirLastRelease) {
    cache_.SetBudget(kLargeBudget);
    FakeResource* idle = Get("idle.x");
    FakeResource* held = Get("held.x", 77);
    EXPECT_EQ(Get("HELD.X"), held);  // two uses
    cache_.ReleaseResource(idle);
    cache_.ClearCache();
    EXPECT_TRUE(cache_.Entries().empty());
    EXPECT_EQ(cache_.DetachedCount(), 1u);
    EXPECT_EQ(Live(), 1);         // the idle one is gone
    EXPECT_EQ(held->bytes, 77u);  // the held one is intact
    FakeResource* fresh = Get("held.x", 78);
    EXPECT_NE(fresh, held);  // the name is decoded anew
    cache_.ReleaseResource(held);
    EXPECT_EQ(held->bytes, 77u);  // one use left
    cache_.ReleaseResource(held);
    EXPECT_EQ(cache_.DetachedCount(), 0u);
    EXPECT_EQ(Live(), 1);
    EXPECT_EQ(Info(fresh).referenceCount, 1);
    cache_.ReleaseResource(fresh);
}

TEST_F(ResourceCacheTest, DecoderMayUseTheCacheItself) {
    cache_.SetBudget(kLargeBudget);
    FakeResource* outer = Get("outer.nest", 9);
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->bytes, 9u);
    auto entries = cache_.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "inner.x");
    EXPECT_EQ(entries[0].referenceCount, 0);
    EXPECT_EQ(entries[1].key, "outer.nest");
    EXPECT_EQ(cache_.Requests(), 2u);
    cache_.ReleaseResource(outer);
}

TEST_F(ResourceCacheTest, HandleGivesItsUseBack) {
    cache_.SetBudget(kLargeBudget);
    TMemoryStream s = Record(9);
    {
        TCacheRef<FakeResource> ref = cache_.AcquireRef(s, 4, "a.x");
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->bytes, 9u);
        TCacheRef<FakeResource> moved = std::move(ref);
        EXPECT_FALSE(ref);
        EXPECT_EQ(Info(moved.Get()).referenceCount, 1);
        TCacheRef<FakeResource> other = cache_.AcquireRef(s, 0, "a.x");
        EXPECT_EQ(Info(other.Get()).referenceCount, 2);
        other = std::move(moved);  // gives back the use other held
        EXPECT_EQ(Info(other.Get()).referenceCount, 1);
    }
    ASSERT_EQ(cache_.Entries().size(), 1u);
    EXPECT_EQ(cache_.Entries()[0].referenceCount, 0);

    TCacheRef<FakeResource> failed = cache_.AcquireRef(s, 0, "a.bad");
    EXPECT_FALSE(failed);
    TCacheRef<FakeResource> kept = cache_.AcquireRef(s, 0, "a.x");
    FakeResource* raw = kept.Detach();
    EXPECT_FALSE(kept);
    EXPECT_EQ(Info(raw).referenceCount, 1);
    cache_.ReleaseResource(raw);
}

TEST_F(ResourceCacheTest, ThreadsShareOneCache) {
    cache_.SetBudget(1000);
    constexpr int kThreads = 4, kRounds = 300;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &wrong] {
            for (int i = 0; i < kRounds; ++i) {
                uint32_t n = static_cast<uint32_t>((i + t) % 6);
                std::string name = "r";
                name += std::to_string(n);
                name += ".x";
                TMemoryStream s = Record(100 + n);
                TCacheRef<FakeResource> ref = cache_.AcquireRef(s, 4, name);
                if (!ref || ref->bytes != 100 + n) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(cache_.Requests(), uint64_t{kThreads * kRounds});
    for (const auto& e : cache_.Entries()) EXPECT_EQ(e.referenceCount, 0) << e.key;
    EXPECT_EQ(Live(), static_cast<int>(cache_.Entries().size()));
}

}  // namespace
}  // namespace suzuri
