// TCache: a process-wide store of decoded resources (images, sounds) shared by name and kept alive
// for a while after their last user lets go. Subclasses say how a resource is decoded and how many
// bytes it occupies; the cache does the sharing, aging and budget.
//
// Every Acquire that finds or decodes its resource, every ReleaseResource and every SetBudget ends
// with a trim: each unused entry ages by one, an unused entry whose age reaches 0 is freed, and
// while the unused entries together occupy at least the budget the one with the smallest
// hit count × 48 + age goes (the earliest on a tie). Entries in use are never aged, counted or
// evicted. All operations are serialised by one lock per cache, decoding included, so a cache may
// be used from several threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Sjis.h"
#include "base/Stream.h"

namespace suzuri {

// The age an entry gets when it is touched; unused entries live this many trims at most.
inline constexpr int kCacheMaxAge = 48;

// One cached resource.
template <class T>
struct TCacheListObject {
    std::string key;          // the name, ASCII letters lower-cased
    size_t sourceLength = 0;  // stream bytes the resource occupied
    std::unique_ptr<T> object;
    size_t size = 0;  // bytes, computed once when the entry is made
    int64_t referenceCount = 0;
    int64_t hitCount = 0;  // requests served, the first included
    int age = kCacheMaxAge;
};

// A copy of an entry's bookkeeping, for inspection.
struct TCacheEntryInfo {
    std::string key;
    size_t sourceLength = 0;
    size_t size = 0;
    int64_t referenceCount = 0;
    int64_t hitCount = 0;
    int age = 0;
};

// The bytes of one resource as a stream of their own: `length` bytes from the stream's position
// (fewer when the stream ends first), positioned at 0. Decoders that read from position 0 or scan
// for markers then never see a neighbouring resource.
inline TMemoryStream ResourceBytes(const TMemoryStream& stream, size_t length) {
    size_t n = std::min(length, stream.Remaining());
    const uint8_t* begin = stream.Data() + stream.Position();
    return TMemoryStream(std::vector<uint8_t>(begin, begin + n));
}

template <class T>
class TCache;

// Holds one use of a cached object and gives it back when it goes out of scope.
template <class T>
class TCacheRef {
  public:
    TCacheRef() = default;
    TCacheRef(TCache<T>* cache, T* object) : cache_(cache), object_(object) {}
    ~TCacheRef() { Reset(); }
    TCacheRef(const TCacheRef&) = delete;
    TCacheRef& operator=(const TCacheRef&) = delete;
    TCacheRef(TCacheRef&& other) noexcept
        : cache_(std::exchange(other.cache_, nullptr)),
          object_(std::exchange(other.object_, nullptr)) {}
    TCacheRef& operator=(TCacheRef&& other) noexcept {
        if (this != &other) {
            Reset();
            cache_ = std::exchange(other.cache_, nullptr);
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    T* Get() const { return object_; }
    T& operator*() const { return *object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Gives the use back now.
    void Reset() {
        if (object_ && cache_) cache_->ReleaseResource(object_);
        object_ = nullptr;
        cache_ = nullptr;
    }
    // Lets go without giving the use back: the caller must call ReleaseResource itself.
    T* Detach() {
        cache_ = nullptr;
        return std::exchange(object_, nullptr);
    }

  private:
    TCache<T>* cache_ = nullptr;
    T* object_ = nullptr;
};

template <class T>
class TCache {
  public:
    TCache() = default;
    // Frees every object, including those still held: the cache must outlive its users.
    virtual ~TCache() = default;
    TCache(const TCache&) = delete;
    TCache& operator=(const TCache&) = delete;

    // The object for `name` (compared without regard to ASCII case), decoding it from the stream
    // when it is not cached yet; null when it cannot be decoded (nothing is cached then). The
    // object stays the cache's: the caller gives it back with ReleaseResource and never deletes
    // it. When length is non-zero the stream is left `length` bytes after where it was (at its
    // end if it is shorter), on a hit, a new load and a failure alike.
    T* Acquire(TMemoryStream& stream, size_t length, std::string_view name) {
        std::string key = LowerAscii(name);
        const size_t start = stream.Position();
        Guard guard(lock_);
        ++requests_;
        for (auto& entry : entries_) {
            if (entry.key != key) continue;
            ++entry.referenceCount;
            ++entry.hitCount;
            entry.age = kCacheMaxAge;
            SkipResource(stream, start, length);
            T* object = entry.object.get();
            Trim();
            return object;
        }
        std::unique_ptr<T> object;
        try {
            object = Load(stream, length, key);
        } catch (const std::exception&) {
            object.reset();  // a decoder that raises counts as a failed load
        }
        SkipResource(stream, start, length);
        if (!object) return nullptr;
        TCacheListObject<T> entry;
        entry.key = std::move(key);
        entry.sourceLength = length;
        entry.size = Size(*object);
        entry.object = std::move(object);
        entry.referenceCount = 1;
        entry.hitCount = 1;
        entry.age = kCacheMaxAge;
        T* result = entry.object.get();
        entries_.push_back(std::move(entry));
        Trim();
        return result;
    }

    // Acquire with the use held by a handle.
    TCacheRef<T> AcquireRef(TMemoryStream& stream, size_t length, std::string_view name) {
        return TCacheRef<T>(this, Acquire(stream, length, name));
    }

    // Ends one use of an object. Ownership of an object the cache does not hold passes to the
    // cache, which deletes it at once; null is ignored.
    void ReleaseResource(T* object) {
        if (!object) return;
        std::unique_ptr<T> doomed;  // deleted after the lock is dropped
        {
            Guard guard(lock_);
            auto held = FindEntry(entries_, object);
            if (held != entries_.end()) {
                if (held->referenceCount > 0) --held->referenceCount;
                held->age = kCacheMaxAge;
            } else {
                auto detached = FindEntry(detached_, object);
                if (detached == detached_.end()) {
                    doomed.reset(object);
                } else if (--detached->referenceCount <= 0) {
                    doomed = std::move(detached->object);
                    detached_.erase(detached);
                }
            }
            Trim();
        }
    }

    // Stores the budget in bytes (below 0 counts as 0) and trims.
    void SetBudget(int64_t bytes) {
        Guard guard(lock_);
        budget_ = std::max<int64_t>(bytes, 0);
        Trim();
    }
    int64_t Budget() const {
        Guard guard(lock_);
        return budget_;
    }

    // Frees every entry nobody holds. Entries still in use leave the cache but keep their objects
    // until their last ReleaseResource, so no holder is left with a freed object.
    void ClearCache() {
        Guard guard(lock_);
        for (auto& entry : entries_) {
            if (entry.referenceCount > 0) detached_.push_back(std::move(entry));
        }
        entries_.clear();
    }

    // Requests made through Acquire since the cache was created.
    uint64_t Requests() const {
        Guard guard(lock_);
        return requests_;
    }
    // The entries in list order.
    std::vector<TCacheEntryInfo> Entries() const {
        Guard guard(lock_);
        std::vector<TCacheEntryInfo> out;
        out.reserve(entries_.size());
        for (const auto& e : entries_) {
            out.push_back({e.key, e.sourceLength, e.size, e.referenceCount, e.hitCount, e.age});
        }
        return out;
    }
    // The entry holding the object, if the cache holds it.
    std::optional<TCacheEntryInfo> Find(const T* object) const {
        Guard guard(lock_);
        for (const auto& e : entries_) {
            if (e.object.get() == object) {
                return TCacheEntryInfo{e.key,      e.sourceLength, e.size, e.referenceCount,
                                       e.hitCount, e.age};
            }
        }
        return std::nullopt;
    }
    // Objects cleared out of the cache while in use, not yet given back.
    size_t DetachedCount() const {
        Guard guard(lock_);
        return detached_.size();
    }

  protected:
    // Decodes the resource at the stream's position; null when it cannot. `key` is the
    // lower-cased name. The cache moves the stream on afterwards, whatever was read.
    virtual std::unique_ptr<T> Load(TMemoryStream& stream, size_t length,
                                    const std::string& key) = 0;
    // Bytes the object occupies, for the budget.
    virtual size_t Size(const T& object) const = 0;

  private:
    using List = std::vector<TCacheListObject<T>>;
    using Guard = std::lock_guard<std::recursive_mutex>;

    static typename List::iterator FindEntry(List& list, const T* object) {
        return std::find_if(list.begin(), list.end(),
                            [object](const auto& e) { return e.object.get() == object; });
    }

    // Never beyond the end, however long the resource claimed to be.
    static void SkipResource(TMemoryStream& stream, size_t start, size_t length) {
        if (length == 0) return;
        size_t end =
            start < stream.Size() ? start + std::min(length, stream.Size() - start) : stream.Size();
        stream.Seek(end);
    }

    void Trim() {
        for (auto& e : entries_) {
            if (e.referenceCount == 0 && e.age > 0) --e.age;
        }
        std::erase_if(entries_, [](const auto& e) { return e.referenceCount == 0 && e.age == 0; });
        for (;;) {
            uint64_t unused = 0;
            auto victim = entries_.end();
            int64_t best = 0;
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->referenceCount != 0) continue;
                unused += it->size;
                int64_t score = it->hitCount * kCacheMaxAge + it->age;
                if (victim == entries_.end() || score < best) victim = it, best = score;
            }
            if (unused == 0 || unused < static_cast<uint64_t>(budget_)) break;
            entries_.erase(victim);
        }
    }

    // Recursive: a decoder may report a damaged file through a notice whose handler runs code
    // that uses this cache again on the same thread. Nothing keeps an iterator across Load.
    mutable std::recursive_mutex lock_;
    int64_t budget_ = 0;
    List entries_;
    List detached_;  // cleared while in use; freed on their last release
    uint64_t requests_ = 0;
};

}  // namespace suzuri
