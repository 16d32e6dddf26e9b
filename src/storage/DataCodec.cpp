#include "storage/DataCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>

#include "base/Error.h"
#include "base/Stream.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace suzuri {

void BlockScramble(uint8_t* data, size_t size, bool decode, uint32_t key) {
    const uint32_t seed = (static_cast<uint32_t>(size) + key) ^ kBlockScrambleW;
    const size_t blocks = size / 8;
    uint8_t* p = data;
#if defined(__SSE2__)
    // Both 32-bit lanes in the low half of one register. Each block's state depends on the
    // previous plain block, so the loop is a chain of one add and one xor per block.
    __m128i s = _mm_set1_epi32(static_cast<int>(kBlockScrambleV));
    __m128i m = _mm_set1_epi32(static_cast<int>(seed));
    const __m128i t = _mm_set1_epi32(static_cast<int>(kBlockScrambleT));
    if (decode) {
        for (size_t i = 0; i < blocks; ++i, p += 8) {
            s = _mm_xor_si128(_mm_add_epi32(s, t), m);
            m = _mm_xor_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), s);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), m);
        }
    } else {
        for (size_t i = 0; i < blocks; ++i, p += 8) {
            s = _mm_xor_si128(_mm_add_epi32(s, t), m);
            m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_xor_si128(m, s));
        }
    }
#else
    uint32_t s0 = kBlockScrambleV, s1 = kBlockScrambleV;
    uint32_t m0 = seed, m1 = seed;
    for (size_t i = 0; i < blocks; ++i, p += 8) {
        s0 = (s0 + kBlockScrambleT) ^ m0;
        s1 = (s1 + kBlockScrambleT) ^ m1;
        const uint32_t x0 = LoadLE32(p), x1 = LoadLE32(p + 4);
        StoreLE32(p, x0 ^ s0);
        StoreLE32(p + 4, x1 ^ s1);
        m0 = decode ? x0 ^ s0 : x0;
        m1 = decode ? x1 ^ s1 : x1;
    }
#endif
}

void NameScramble(uint8_t* data, size_t size, uint32_t key) {
    const uint32_t m = (static_cast<uint32_t>(size) + (key ^ kNameScrambleC)) & 0xFF;
    for (size_t i = 1; i <= size; ++i) {
        const uint32_t pos = static_cast<uint32_t>(i);
        data[i - 1] ^= static_cast<uint8_t>(((pos ^ m) + pos) & 0xFF);
    }
}

void NameScramble(std::string& text, uint32_t key) {
    NameScramble(reinterpret_cast<uint8_t*>(text.data()), text.size(), key);
}

uint32_t BlockChecksum(const uint8_t* data, size_t size) {
    const size_t blocks = size / 8;
    size_t i = 0;
    uint16_t a[4] = {0, 0, 0, 0};
#if defined(__SSE2__)
    // Block k (from 1) uses step lanes k * 0x0307, so blocks are independent and can be summed two
    // at a time in each register, with two registers in flight.
    __m128i accA = _mm_setzero_si128(), accB = _mm_setzero_si128();
    __m128i pA = _mm_set_epi16(2 * 0x0307, 2 * 0x0307, 2 * 0x0307, 2 * 0x0307, 0x0307, 0x0307,
                               0x0307, 0x0307);
    __m128i pB = _mm_add_epi16(pA, _mm_set1_epi16(2 * 0x0307));
    const __m128i step = _mm_set1_epi16(4 * 0x0307);
    for (; i + 4 <= blocks; i += 4) {
        __m128i xA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i * 8));
        __m128i xB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i * 8 + 16));
        accA = _mm_add_epi16(accA, _mm_xor_si128(xA, pA));
        accB = _mm_add_epi16(accB, _mm_xor_si128(xB, pB));
        pA = _mm_add_epi16(pA, step);
        pB = _mm_add_epi16(pB, step);
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_add_epi16(accA, accB));
    for (int k = 0; k < 4; ++k) a[k] = static_cast<uint16_t>(lanes[k] + lanes[k + 4]);
#endif
    for (; i < blocks; ++i) {
        const uint16_t p = static_cast<uint16_t>((i + 1) * 0x0307);
        for (int k = 0; k < 4; ++k) {
            a[k] = static_cast<uint16_t>(a[k] + (LoadLE16(data + i * 8 + k * 2) ^ p));
        }
    }
    const uint32_t low = a[0] | (static_cast<uint32_t>(a[1]) << 16);
    const uint32_t high = a[2] | (static_cast<uint32_t>(a[3]) << 16);
    return low ^ high;
}

// ---- Byte-pair decoding ----------------------------------------------------------------------

namespace {

[[noreturn]] void Damaged(const char* what) {
    throw EError(std::string("damaged byte-pair stream: ") + what);
}

// Codes whose expansion is at most this long are expanded from a table with fixed-size copies.
constexpr size_t kShortExpansion = 32;
// The output buffer carries this much slack so that short expansions can always copy in full.
constexpr size_t kOutputSlack = kShortExpansion;

struct PairTable {
    std::array<uint8_t, 256> left;
    std::array<uint8_t, 256> right;
    std::array<uint64_t, 256> length;  // expansion length, capped; 0 marks a cyclic code
    alignas(16) uint8_t expansion[256][kShortExpansion];
};

// Reads the pair table at p, returning the position after it.
const uint8_t* ReadPairTable(const uint8_t* p, const uint8_t* end, PairTable& t) {
    for (int c = 0; c < 256; ++c) t.left[c] = static_cast<uint8_t>(c);
    unsigned c = 0;
    while (c < 256) {
        if (p >= end) Damaged("truncated pair table");
        unsigned count = *p++;
        if (count > 127) {
            c += count - 127;  // a run of literal codes
            count = 0;
            if (c == 256) break;
            if (c > 256) Damaged("pair table runs past code 255");
        }
        for (unsigned k = 0; k <= count; ++k, ++c) {
            if (c >= 256) Damaged("pair table runs past code 255");
            if (p >= end) Damaged("truncated pair table");
            uint8_t l = *p++;
            t.left[c] = l;
            if (l != c) {
                if (p >= end) Damaged("truncated pair table");
                t.right[c] = *p++;
            }
        }
    }
    return p;
}

// Computes every code's expansion length (capped at cap + 1) and, for short codes, the expansion
// itself. Codes that reach themselves get length 0: they would expand forever.
void PrepareExpansions(PairTable& t, uint64_t cap) {
    enum : uint8_t { kTodo, kBusy, kDone };
    std::array<uint8_t, 256> state{};
    // An explicit stack keeps the depth bounded whatever the table holds.
    std::array<uint16_t, 512> stack;
    for (int root = 0; root < 256; ++root) {
        if (state[root] == kDone) continue;
        size_t sp = 0;
        stack[sp++] = static_cast<uint16_t>(root);
        while (sp > 0) {
            const unsigned c = stack[sp - 1];
            if (state[c] == kDone) {
                --sp;
                continue;
            }
            const unsigned l = t.left[c];
            if (l == c) {  // literal
                t.length[c] = 1;
                t.expansion[c][0] = static_cast<uint8_t>(c);
                state[c] = kDone;
                --sp;
                continue;
            }
            const unsigned r = t.right[c];
            if (state[c] == kTodo) {
                state[c] = kBusy;
                // A child still busy is an ancestor: a cycle. It is resolved below as length 0.
                if (state[l] == kTodo) stack[sp++] = static_cast<uint16_t>(l);
                if (state[r] == kTodo) stack[sp++] = static_cast<uint16_t>(r);
                continue;
            }
            // Busy and both children visited (done, or busy on the path: a cycle).
            const uint64_t ll = state[l] == kDone ? t.length[l] : 0;
            const uint64_t rl = state[r] == kDone ? t.length[r] : 0;
            if (ll == 0 || rl == 0) {
                t.length[c] = 0;
            } else {
                t.length[c] = ll + rl > cap + 1 ? cap + 1 : ll + rl;
                if (t.length[c] <= kShortExpansion) {
                    std::memcpy(t.expansion[c], t.expansion[l], ll);
                    std::memcpy(t.expansion[c] + ll, t.expansion[r], rl);
                }
            }
            state[c] = kDone;
            --sp;
        }
    }
}

// Expands one block's data into out[pos..cap); returns the new position.
size_t ExpandBlock(const PairTable& t, const uint8_t* data, size_t size, uint8_t* out, size_t pos,
                   size_t cap) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t code = data[i];
        const uint64_t len = t.length[code];
        if (len == 0) Damaged("code refers to itself");
        if (len > cap - pos) Damaged("expands past its declared size");
        if (len <= kShortExpansion) {
            // The output has kOutputSlack spare bytes, so the full-width copy is always in bounds.
            std::memcpy(out + pos, t.expansion[code], kShortExpansion);
            pos += len;
            continue;
        }
        // Long expansion: walk the pair tree, taking short subtrees from the table. The depth is
        // bounded by the number of codes since the tree has no cycles.
        uint8_t stack[512];
        size_t sp = 0;
        stack[sp++] = code;
        while (sp > 0) {
            const uint8_t c = stack[--sp];
            const uint64_t cl = t.length[c];
            if (cl <= kShortExpansion) {
                std::memcpy(out + pos, t.expansion[c], kShortExpansion);
                pos += cl;
            } else {
                stack[sp++] = t.right[c];
                stack[sp++] = t.left[c];
            }
        }
    }
    return pos;
}

size_t DecodeBlocksInto(const uint8_t* p, const uint8_t* end, bool u16Sizes, uint8_t* out,
                        size_t cap) {
    PairTable table;
    size_t pos = 0;
    while (p < end) {
        p = ReadPairTable(p, end, table);
        size_t size;
        if (u16Sizes) {
            if (end - p < 2) Damaged("truncated block size");
            size = LoadLE16(p);
            p += 2;
        } else {
            if (end - p < 4) Damaged("truncated block size");
            size = LoadLE32(p);
            p += 4;
        }
        if (size > static_cast<size_t>(end - p)) Damaged("block data runs past the end");
        PrepareExpansions(table, cap);
        pos = ExpandBlock(table, p, size, out, pos, cap);
        p += size;
    }
    return pos;
}

}  // namespace

std::vector<uint8_t> BytePairDecodeBlocks(std::span<const uint8_t> in, bool u16Sizes,
                                          size_t outSize) {
    if (outSize > kBytePairMaxDecoded) throw EError("byte-pair data declares more than 64 MiB");
    std::vector<uint8_t> out(outSize + kOutputSlack);
    size_t got = DecodeBlocksInto(in.data(), in.data() + in.size(), u16Sizes, out.data(), outSize);
    if (got != outSize) Damaged("shorter than its declared size");
    out.resize(outSize);
    return out;
}

std::vector<uint8_t> BytePairDecode(std::span<const uint8_t> in) {
    if (in.size() < 4) Damaged("too short for a header");
    uint32_t flags = 0;
    uint32_t decoded = LoadLE32(in.data());
    size_t header = 4;
    if (decoded == kBytePairMagic) {
        if (in.size() < 12) Damaged("too short for a header");
        flags = LoadLE32(in.data() + 4);
        decoded = LoadLE32(in.data() + 8);
        header = 12;
    }
    return BytePairDecodeBlocks(in.subspan(header), (flags & kBytePairFlagU16Sizes) != 0, decoded);
}

// ---- Byte-pair encoding ------------------------------------------------------------------------

namespace {

constexpr size_t kBlockLimit = 8192;
constexpr int kMaxChars = 200;
// A pair must occur this often to earn a code: it saves that many bytes and costs two in the table.
constexpr uint16_t kThreshold = 3;

// Blocks are cut and written as the classic encoder does (at most 8 192 bytes and 200 distinct
// byte values; free codes taken from 255 down; always the most frequent pair next), but the pairs
// are kept as the recursive pairing algorithm keeps them: the block is a linked list of symbols,
// every pair has a count and a list of the places where it occurs, and per-count stacks yield the
// most frequent pair. Replacing a pair then costs time for its occurrences only, instead of a sweep
// over the block and the count table for every code.
class BlockEncoder {
  public:
    BlockEncoder() { entries_.reserve(4 * kBlockLimit); }

    // Takes the next block from in[pos..]; returns the new position.
    size_t Read(std::span<const uint8_t> in, size_t pos) {
        std::array<bool, 256> present{};
        int used = 0;
        size_ = 0;
        const size_t end = std::min(in.size(), pos + kBlockLimit);
        while (pos < end) {
            const uint8_t c = in[pos];
            if (!present[c]) {
                if (used == kMaxChars) break;
                present[c] = true;
                ++used;
            }
            symbol_[size_++] = c;
            ++pos;
        }
        for (int c = 0; c < 256; ++c) {
            leftCode_[c] = static_cast<uint8_t>(c);
            rightCode_[c] = 0;
        }
        freeCodes_ = 0;
        for (int c = 255; c >= 0; --c) {
            if (!present[c]) free_[freeCodes_++] = static_cast<uint8_t>(c);
        }
        return pos;
    }

    void Compress() {
        const int n = static_cast<int>(size_);
        touched_ = 0;
        nodes_ = 0;
        entries_.clear();
        for (int i = 0; i < n; ++i) {
            next_[i] = static_cast<int16_t>(i + 1);
            prev_[i] = static_cast<int16_t>(i - 1);
            state_[i] = 0;
        }
        if (n > 0) next_[n - 1] = kNone;
        // In a run of one byte value the pairs overlap and only every second one can be replaced:
        // a pair equal to the one just counted at the previous position is not counted.
        bool lastSame = false;
        for (int i = 0; i + 1 < n; ++i) {
            if (symbol_[i] == symbol_[i + 1]) {
                lastSame = !lastSame;
                if (!lastSame) continue;
            } else {
                lastSame = false;
            }
            const uint16_t pair = static_cast<uint16_t>(symbol_[i] << 8 | symbol_[i + 1]);
            if (pairs_[pair].count++ == 0) touchedPairs_[touched_++] = pair;
            state_[i] = kCounted | pair;
        }
        // Only pairs that can earn a code need their places: a count never grows once counted.
        for (int i = 0; i + 1 < n; ++i) {
            const uint32_t state = state_[i];
            if (state && pairs_[state & 0xFFFF].count >= kThreshold) {
                AddNode(i, static_cast<uint16_t>(state));
            }
        }
        int level = 0;
        for (int t = 0; t < touched_; ++t) {
            level = std::max<int>(level, pairs_[touchedPairs_[t]].count);
        }
        std::fill(stackTop_.begin(), stackTop_.begin() + level + 1, kEmpty);
        for (int t = 0; t < touched_; ++t) {
            if (pairs_[touchedPairs_[t]].count >= kThreshold) Push(touchedPairs_[t]);
        }

        // Every pair's current count has an entry at that count or above it (a count that dropped
        // leaves its entry behind), and no count ever rises above the pair just replaced: scanning
        // the stacks downwards finds the most frequent pair.
        int nextFree = 0;
        while (nextFree < freeCodes_ && level >= kThreshold) {
            const int32_t e = stackTop_[level];
            if (e == kEmpty) {
                --level;
                continue;
            }
            stackTop_[level] = entries_[e].below;
            const uint16_t pair = entries_[e].pair;
            const int listed = pairs_[pair].count;
            if (listed != level) {
                // Stale: a dropped count moves down to where it now belongs.
                if (listed < level && listed >= kThreshold) Push(pair);
                continue;
            }
            const uint8_t code = free_[nextFree++];
            leftCode_[code] = static_cast<uint8_t>(pair >> 8);
            rightCode_[code] = static_cast<uint8_t>(pair);
            Replace(pair, code);
        }

        // Compact the surviving symbols; position 0 never goes (only right halves of pairs do).
        size_t w = 0;
        for (int i = n > 0 ? 0 : kNone; i != kNone; i = next_[i]) symbol_[w++] = symbol_[i];
        size_ = w;
        for (int t = 0; t < touched_; ++t) pairs_[touchedPairs_[t]] = PairInfo{};
    }

    void Write(ByteWriter& out) const {
        int c = 0;
        while (c < 256) {
            int len;
            if (c == leftCode_[c]) {
                len = 1;
                ++c;
                while (len < 127 && c < 256 && c == leftCode_[c]) {
                    ++len;
                    ++c;
                }
                out.WriteU8(static_cast<uint8_t>(len + 127));
                len = 0;
                if (c == 256) break;
            } else {
                len = 0;
                ++c;
                while ((len < 127 && c < 256 && c != leftCode_[c]) ||
                       (len < 125 && c < 254 && c + 1 != leftCode_[c + 1])) {
                    ++len;
                    ++c;
                }
                out.WriteU8(static_cast<uint8_t>(len));
                c -= len + 1;
            }
            for (int i = 0; i <= len; ++i) {
                out.WriteU8(leftCode_[c]);
                if (c != leftCode_[c]) out.WriteU8(rightCode_[c]);
                ++c;
            }
        }
        out.WriteU16(static_cast<uint16_t>(size_));
        out.Write(symbol_.data(), size_);
    }

  private:
    static constexpr int16_t kNone = -1;
    static constexpr int16_t kEmpty = -1;

    void Push(uint16_t pair) {
        const int level = pairs_[pair].count;
        entries_.push_back({pair, stackTop_[level]});
        stackTop_[level] = static_cast<int32_t>(entries_.size() - 1);
    }

    // Adds place i to the pair's list. A place stays in the lists of the pairs it held before (it
    // is never unlinked); its state tells a current place from a stale one, since a place never
    // holds the same pair twice (new symbols are new codes).
    void AddNode(int i, uint16_t pair) {
        PairInfo& info = pairs_[pair];
        nodePos_[nodes_] = static_cast<int16_t>(i);
        nodeNext_[nodes_] = info.head;
        info.head = static_cast<int16_t>(nodes_++);
    }
    // Uncounts the pair at position i, if it is counted.
    void Drop(int i) {
        if (state_[i] == 0) return;
        --pairs_[state_[i] & 0xFFFF].count;
        state_[i] = 0;
    }

    // Replaces every counted occurrence of the pair by the code, counting and listing the
    // neighbours' new pairs; those are offered for later rounds with their final counts.
    void Replace(uint16_t pair, uint8_t code) {
        made_ = 0;
        const uint32_t current = kCounted | pair;
        for (int node = pairs_[pair].head; node != kEmpty; node = nodeNext_[node]) {
            const int i = nodePos_[node];
            if (state_[i] != current) continue;
            state_[i] = 0;
            const int j = next_[i];  // the pair's right half, which goes
            const int p = prev_[i];
            const int k = next_[j];
            if (p != kNone) Drop(p);
            if (k != kNone) Drop(j);
            symbol_[i] = code;
            next_[i] = static_cast<int16_t>(k);
            if (k != kNone) prev_[k] = static_cast<int16_t>(i);
            if (p != kNone) CountNew(p, static_cast<uint16_t>(symbol_[p] << 8 | code));
            if (k != kNone) CountNew(i, static_cast<uint16_t>(code << 8 | symbol_[k]));
        }
        pairs_[pair].count = 0;
        for (int m = 0; m < made_; ++m) {
            if (pairs_[madePairs_[m]].count >= kThreshold) Push(madePairs_[m]);
        }
    }
    void CountNew(int i, uint16_t pair) {
        PairInfo& info = pairs_[pair];
        if (info.count++ == 0) {
            touchedPairs_[touched_++] = pair;
            madePairs_[made_++] = pair;
        }
        state_[i] = kCounted | pair;
        AddNode(i, pair);
    }

    std::array<uint8_t, kBlockLimit> symbol_;
    std::array<int16_t, kBlockLimit> next_, prev_;  // the block's surviving symbols
    // The pair at each place, with kCounted when it is counted; 0 when it is not.
    static constexpr uint32_t kCounted = 0x10000;
    std::array<uint32_t, kBlockLimit> state_;
    size_t size_ = 0;
    std::array<uint8_t, 256> leftCode_;
    std::array<uint8_t, 256> rightCode_;
    std::array<uint8_t, 256> free_;
    int freeCodes_ = 0;
    struct PairInfo {
        uint16_t count = 0;     // counted places
        int16_t head = kEmpty;  // newest node of its place list
    };
    std::array<PairInfo, 65536> pairs_;  // by pair (a << 8 | b)
    // Nodes of the pairs' place lists: one per listing, at most one per place at the start and two
    // per replacement.
    static constexpr size_t kMaxNodes = 3 * kBlockLimit;
    std::array<int16_t, kMaxNodes> nodePos_;
    std::array<int16_t, kMaxNodes> nodeNext_;  // the pair's next older node
    int nodes_ = 0;
    std::array<uint16_t, kMaxNodes> touchedPairs_;  // pairs listed in this block
    int touched_ = 0;
    std::array<uint16_t, 2 * kBlockLimit> madePairs_;  // pairs made by the current replacement
    int made_ = 0;
    struct Entry {
        uint16_t pair;
        int32_t below;  // the next entry down the same stack
    };
    std::vector<Entry> entries_;                     // stacks of pairs by count
    std::array<int32_t, kBlockLimit + 1> stackTop_;  // count -> its newest entry
};

}  // namespace

std::vector<uint8_t> BytePairEncode(std::span<const uint8_t> in) {
    if (in.size() > 0xFFFFFFFFu) throw EError("data too large for a byte-pair stream");
    std::vector<uint8_t> out;
    out.reserve(in.size() / 2 + 64);
    ByteWriter w(out);
    w.WriteU32(kBytePairMagic);
    w.WriteU32(kBytePairFlagU16Sizes);
    w.WriteU32(static_cast<uint32_t>(in.size()));
    auto encoder = std::make_unique<BlockEncoder>();
    size_t pos = 0;
    while (pos < in.size()) {
        pos = encoder->Read(in, pos);
        encoder->Compress();
        encoder->Write(w);
    }
    return out;
}

// ---- Checksummed block -------------------------------------------------------------------------

std::vector<uint8_t> WrapChecksummed(std::span<const uint8_t> payload) {
    if (payload.size() > 0xFFFFFFFFu) throw EError("payload too large for a checksummed block");
    std::vector<uint8_t> out;
    out.reserve(12 + payload.size());
    ByteWriter w(out);
    w.WriteU32(kChecksummedMagic);
    w.WriteU32(BlockChecksum(payload));
    w.WriteU32(static_cast<uint32_t>(payload.size()));
    w.Write(payload.data(), payload.size());
    return out;
}

std::span<const uint8_t> UnwrapChecksummed(std::span<const uint8_t> block) {
    if (block.size() < 12 || LoadLE32(block.data()) != kChecksummedMagic) {
        throw EError("not a checksummed block");
    }
    const uint32_t sum = LoadLE32(block.data() + 4);
    const uint32_t size = LoadLE32(block.data() + 8);
    if (size > block.size() - 12) throw EError("checksummed block is truncated");
    std::span<const uint8_t> payload = block.subspan(12, size);
    if (BlockChecksum(payload) != sum) throw EError("checksummed block fails its checksum");
    return payload;
}

}  // namespace suzuri
