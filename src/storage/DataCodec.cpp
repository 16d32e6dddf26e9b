#include "storage/DataCodec.h"

#include <array>
#include <cstring>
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
constexpr size_t kHashSize = 8192;
constexpr int kThreshold = 3;

class BlockEncoder {
  public:
    // Takes the next block from in[pos..]; returns the new position.
    size_t Read(std::span<const uint8_t> in, size_t pos) {
        count_.fill(0);
        slotOf_.fill(-1);
        for (int c = 0; c < 256; ++c) {
            leftCode_[c] = static_cast<uint8_t>(c);
            rightCode_[c] = 0;
        }
        size_ = 0;
        int used = 0;
        while (size_ < kBlockLimit && used < kMaxChars && pos < in.size()) {
            uint8_t c = in[pos++];
            if (size_ > 0) Bump(Lookup(buffer_[size_ - 1], c));
            buffer_[size_++] = c;
            if (!rightCode_[c]) {  // rightCode flags the byte values present until codes take it
                rightCode_[c] = 1;
                ++used;
            }
        }
        return pos;
    }

    void Compress() {
        int code = 256;
        for (;;) {
            for (--code; code >= 0; --code) {
                if (code == leftCode_[code] && !rightCode_[code]) break;
            }
            if (code < 0) break;
            // The most frequent pair: the first slot holding the greatest count (at least 3).
            const size_t bestSlot = BestSlot();
            if (bestSlot == kHashSize) break;
            const uint8_t leftCh = left_[bestSlot], rightCh = right_[bestSlot];

            // Replace every occurrence, compacting the block in place. Stretches without the
            // pair's first byte move in one piece.
            const size_t oldSize = size_ - 1;
            size_t w = 0, r = 0;
            while (r < oldSize) {
                const void* hit = std::memchr(&buffer_[r], leftCh, oldSize - r);
                const size_t next =
                    hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - buffer_.data())
                        : oldSize;
                if (w != r) std::memmove(&buffer_[w], &buffer_[r], next - r);
                w += next - r;
                r = next;
                if (!hit) break;
                if (buffer_[r + 1] != rightCh) {
                    buffer_[w++] = buffer_[r++];
                    continue;
                }
                if (r > 0) {
                    Drop(Lookup(buffer_[w - 1], leftCh));
                    Bump(Lookup(buffer_[w - 1], static_cast<uint8_t>(code)));
                }
                if (r < oldSize - 1) {
                    Drop(Lookup(rightCh, buffer_[r + 2]));
                    Bump(Lookup(static_cast<uint8_t>(code), buffer_[r + 2]));
                }
                buffer_[w++] = static_cast<uint8_t>(code);
                r += 2;
                --size_;
            }
            if (r == oldSize) buffer_[w] = buffer_[r];
            leftCode_[code] = leftCh;
            rightCode_[code] = rightCh;
            long index = Lookup(leftCh, rightCh);
            if (index >= 0) count_[static_cast<size_t>(index)] = 1;  // deleted, still occupied
        }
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
        out.Write(buffer_.data(), size_);
    }

  private:
    // The first slot whose count is the greatest, when that count reaches the threshold; else
    // kHashSize.
    size_t BestSlot() const {
        uint8_t best = 0;
#if defined(__SSE2__)
        __m128i m = _mm_setzero_si128();
        for (size_t i = 0; i < kHashSize; i += 16) {
            m = _mm_max_epu8(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&count_[i])));
        }
        alignas(16) uint8_t lanes[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), m);
        for (uint8_t v : lanes) best = v > best ? v : best;
#else
        for (uint8_t v : count_) best = v > best ? v : best;
#endif
        if (best < kThreshold) return kHashSize;
        const void* first = std::memchr(count_.data(), best, kHashSize);
        return static_cast<size_t>(static_cast<const uint8_t*>(first) - count_.data());
    }

    // The slot of a pair, claiming a free one when new; -1 when the table is full. Counts only
    // steer the choice of pairs, so a missing slot costs compression, never correctness.
    // A claimed slot's count never drops back to 0, so a pair once placed is always the first
    // match on its probe path: remembering its slot gives the same answer as probing.
    long Lookup(uint8_t a, uint8_t b) {
        int16_t& known = slotOf_[(a << 8) | b];
        if (known >= 0) return known;
        size_t index = (a ^ (static_cast<size_t>(b) << 5)) & (kHashSize - 1);
        for (size_t probes = 0; probes < kHashSize; ++probes) {
            if (count_[index] == 0) {
                left_[index] = a;
                right_[index] = b;
                known = static_cast<int16_t>(index);
                return static_cast<long>(index);
            }
            index = (index + 1) & (kHashSize - 1);
        }
        return -1;
    }
    void Bump(long index) {
        if (index >= 0 && count_[static_cast<size_t>(index)] < 255)
            ++count_[static_cast<size_t>(index)];
    }
    void Drop(long index) {
        if (index >= 0 && count_[static_cast<size_t>(index)] > 1)
            --count_[static_cast<size_t>(index)];
    }

    std::array<uint8_t, kBlockLimit> buffer_;
    std::array<uint8_t, 256> leftCode_;
    std::array<uint8_t, 256> rightCode_;
    std::array<uint8_t, kHashSize> left_;
    std::array<uint8_t, kHashSize> right_;
    std::array<uint8_t, kHashSize> count_;
    std::array<int16_t, 65536> slotOf_;  // pair (a << 8 | b) -> its slot, or -1
    size_t size_ = 0;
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
