// The pack codecs against the libraries that do similar work: byte-pair decoding against zlib's
// inflate on the same data, the block scrambler and checksum against memcpy.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "storage/DataCodec.h"

namespace {

using namespace suzuri;

// Script-like text: commands, labels, Shift-JIS message text and line breaks.
std::vector<uint8_t> ScriptText(size_t n) {
    // The pieces are drawn in a fixed order from a generator seeded with 42, so every run
    // compresses the same bytes.
    static const char* words[] = {"\\mes,\"",
                                  "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD",
                                  "\x81\x42",
                                  "\x8E\x84\x82\xCD",
                                  "\"\r\n",
                                  "\\clk\r\n",
                                  "@@scene",
                                  "\\if,count==",
                                  "\\end\r\n",
                                  "\\var,int,",
                                  "flag",
                                  "\\lay,\"bg\\\\room.bmp\",0,0\r\n",
                                  "\\snd,1,\"voice\\\\v0012.ogg\"\r\n",
                                  " ",
                                  "1",
                                  "0",
                                  "\\go,\"@@next\"\r\n",
                                  "// comment\r\n"};
    std::mt19937 rng(42);
    std::string s;
    while (s.size() < n) s += words[rng() % (sizeof words / sizeof *words)];
    s.resize(n);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// An uncompressed 24-bit BMP-like picture: a soft gradient background with flat shapes and a
// little noise, as game backgrounds and sprites are.
std::vector<uint8_t> BitmapBytes(int width, int height) {
    // A 54-byte header with only the two magic bytes set, followed by three bytes per pixel in
    // blue, green, red order. At 400 x 450 that comes to 54 + 540000 = 540054 bytes.
    std::vector<uint8_t> out(54, 0);
    out[0] = 'B';
    out[1] = 'M';
    std::mt19937 rng(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int r = 40 + y * 120 / height, g = 60 + x * 100 / width, b = 150;
            // A pixel lies in a flat panel when (x/64 + y/48) % 5 == 0, giving long runs of equal
            // bytes.
            if ((x / 64 + y / 48) % 5 == 0) r = g = b = 230;  // flat panels
            // About one pixel in 16 has its red value shifted by -2 to +2. The largest value, 232,
            // still fits a byte.
            if (rng() % 16 == 0) r += static_cast<int>(rng() % 5) - 2;
            out.push_back(static_cast<uint8_t>(b));
            out.push_back(static_cast<uint8_t>(g));
            out.push_back(static_cast<uint8_t>(r));
        }
    }
    return out;
}

// The plain buffer is 512 KiB of text plus 540054 bitmap bytes, 1064342 bytes in all. Both
// compressed forms come from this same buffer, so each decoder rebuilds identical output.
struct CodecData {
    std::vector<uint8_t> plain, bytePair, deflated;
    CodecData() {
        plain = ScriptText(512 * 1024);
        auto bmp = BitmapBytes(400, 450);
        plain.insert(plain.end(), bmp.begin(), bmp.end());
        bytePair = BytePairEncode(plain);
        // compressBound gives the worst-case size; compress2 then writes the real length into len,
        // and the vector is shrunk to it.
        uLongf len = compressBound(plain.size());
        deflated.resize(len);
        compress2(deflated.data(), &len, plain.data(), plain.size(), Z_DEFAULT_COMPRESSION);
        deflated.resize(len);
    }
};

// The data is built on the first call, which each benchmark makes before its timing loop, so
// building it is never timed.
const CodecData& Data() {
    static CodecData data;
    return data;
}

void BM_BytePairDecode(benchmark::State& state) {
    const auto& d = Data();
    for (auto _ : state) {
        auto out = BytePairDecode(d.bytePair);
        benchmark::DoNotOptimize(out.data());
    }
    // The bytes counted are the decoded output size for both decoders, so their MB/s values
    // compare like with like.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
    // This is compressed size over plain size, so smaller means tighter packing.
    state.counters["compressed_ratio"] = static_cast<double>(d.bytePair.size()) / d.plain.size();
}
BENCHMARK(BM_BytePairDecode);

void BM_ZlibInflate(benchmark::State& state) {
    const auto& d = Data();
    std::vector<uint8_t> out(d.plain.size());
    for (auto _ : state) {
        // A fresh buffer per call, as a decoder handing out new files would need.
        std::vector<uint8_t> buf(d.plain.size());
        uLongf len = buf.size();
        // len goes in as the buffer's capacity and comes back as the inflated length.
        uncompress(buf.data(), &len, d.deflated.data(), d.deflated.size());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
    state.counters["compressed_ratio"] = static_cast<double>(d.deflated.size()) / d.plain.size();
}
BENCHMARK(BM_ZlibInflate);

void BM_BytePairEncode(benchmark::State& state) {
    const auto& d = Data();
    for (auto _ : state) benchmark::DoNotOptimize(BytePairEncode(d.plain).data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
}
BENCHMARK(BM_BytePairEncode)->Unit(benchmark::kMillisecond);

void BM_ZlibDeflate(benchmark::State& state) {
    const auto& d = Data();
    // The output buffer is allocated once; len is reset on every pass because compress2 overwrites
    // it with the last compressed size.
    std::vector<uint8_t> out(compressBound(d.plain.size()));
    for (auto _ : state) {
        uLongf len = out.size();
        compress2(out.data(), &len, d.plain.data(), d.plain.size(), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.plain.size()));
}
BENCHMARK(BM_ZlibDeflate)->Unit(benchmark::kMillisecond);

// An interpreter snapshot as a save writes it: variable records (length-prefixed names, types,
// mostly small numbers), layer records, back-log text in Shift-JIS, fixed-size name slots padded
// with zeros, floats and a little noise.
std::vector<uint8_t> SnapshotBytes(size_t n) {
    static const char* names[] = {"bg",         "chara01",          "msgwnd",
                                  "btn_save",   "voice\\v0012.ogg", "se\\click.wav",
                                  "ResultInt",  "flag_route_a",     "_QuickSaveFilename",
                                  "@@scene_03", "system\\menu.s",   "image\\bg\\room.png"};
    static const char* text[] = {"\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD",
                                 "\x81\x42",
                                 "\x8E\x84\x82\xCD",
                                 "\x82\xA0\x82\xA2",
                                 "\x8A\xBF\x8E\x9A",
                                 "\x81\x75",
                                 "\x81\x76"};
    constexpr size_t kNames = sizeof names / sizeof *names;
    std::mt19937 rng(1);
    std::vector<uint8_t> out;
    // Writes a little-endian 32-bit value, so 0x01020304 is pushed as 04 03 02 01.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Writes a two-byte length (low byte, then zero) followed by the bytes. Back-log text is at
    // most 24 pieces of up to 10 bytes, 240 in all, so the length fits the low byte.
    auto str = [&](const std::string& s) {
        out.push_back(static_cast<uint8_t>(s.size()));
        out.push_back(0);
        out.insert(out.end(), s.begin(), s.end());
    };
    while (out.size() < n) {
        // Cases 0 and 1 both write a variable, so variables make up about a quarter of the
        // records; case 7 falls to default.
        switch (rng() % 8) {
            case 0:
            case 1:  // a variable
                str(names[rng() % kNames]);
                u32(rng() % 4);
                // One value in three is a full 32-bit number; the rest are below 1000.
                u32(rng() % 3 == 0 ? rng() : rng() % 1000);
                break;
            case 2:  // a layer: position and size, then flags and opacities
                // Four words below 1024, then eight words that are each 255 with probability 1/4
                // and otherwise 0.
                for (int i = 0; i < 12; ++i) u32(i < 4 ? rng() % 1024 : (rng() % 4 == 0 ? 255 : 0));
                break;
            case 3: {  // back-log text
                std::string s;
                for (int i = 5 + static_cast<int>(rng() % 20); i > 0; --i) s += text[rng() % 7];
                str(s);
                break;
            }
            // One length byte, the name, then 63 - size zero bytes, always 64 bytes in total; the
            // longest name has 18 characters.
            case 4: {  // a fixed 64-byte name slot
                const std::string s = names[rng() % kNames];
                out.push_back(static_cast<uint8_t>(s.size()));
                out.insert(out.end(), s.begin(), s.end());
                out.insert(out.end(), 63 - s.size(), 0);
                break;
            }
            case 5:  // floats
                for (int i = 0; i < 4; ++i) {
                    // Values are multiples of 1/8 from 0 to 12.375, all exact in a float. memcpy
                    // copies the bit pattern so it can be written as a 32-bit word.
                    const float f = static_cast<float>(rng() % 100) / 8.0f;
                    uint32_t b;
                    std::memcpy(&b, &f, 4);
                    u32(b);
                }
                break;
            case 6:  // noise
                for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(rng()));
                break;
            default:
                // A fixed 16-byte pattern that repeats throughout the snapshot.
                u32(0);
                u32(0);
                u32(1);
                u32(0xFFFFFFFF);
                break;
        }
    }
    // The last record can run past n, so the result is cut back to exactly n bytes.
    out.resize(n);
    return out;
}

const std::vector<uint8_t>& Snapshot() {
    static const std::vector<uint8_t> snapshot = SnapshotBytes(1024 * 1024);
    return snapshot;
}

void BM_SnapshotBytePairEncode(benchmark::State& state) {
    const auto& in = Snapshot();
    size_t packed = 0;
    for (auto _ : state) {
        auto out = BytePairEncode(in);
        // Holds the size from the final pass, which the counters report after the loop.
        packed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["compressed_bytes"] = static_cast<double>(packed);
    state.counters["compressed_ratio"] = static_cast<double>(packed) / in.size();
}
BENCHMARK(BM_SnapshotBytePairEncode)->Unit(benchmark::kMillisecond);

// What a save does with the snapshot: compress, scramble, wrap in a checksummed block.
void BM_SnapshotSavePipeline(benchmark::State& state) {
    const auto& in = Snapshot();
    for (auto _ : state) {
        auto packed = BytePairEncode(in);
        // The scramble works in place on the compressed bytes, with false as in BM_BlockScramble.
        BlockScramble(packed.data(), packed.size(), false, kDefaultCodeKey);
        auto file = WrapChecksummed(packed);
        benchmark::DoNotOptimize(file.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_SnapshotSavePipeline)->Unit(benchmark::kMillisecond);

void BM_SnapshotZlibDeflate(benchmark::State& state) {
    const auto& in = Snapshot();
    std::vector<uint8_t> out(compressBound(in.size()));
    // Declared outside the loop so that the counters below can read the last compressed length.
    uLongf len = 0;
    for (auto _ : state) {
        len = out.size();
        compress2(out.data(), &len, in.data(), in.size(), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    state.counters["compressed_bytes"] = static_cast<double>(len);
    state.counters["compressed_ratio"] = static_cast<double>(len) / in.size();
}
BENCHMARK(BM_SnapshotZlibDeflate)->Unit(benchmark::kMillisecond);

constexpr size_t kBlockBytes = 4 * 1024 * 1024;

std::vector<uint8_t>& Block() {
    // Filled once with bytes from a generator seeded with 3. The same block is shared by all four
    // block benchmarks.
    static std::vector<uint8_t> block = [] {
        std::vector<uint8_t> b(kBlockBytes);
        std::mt19937 rng(3);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        return b;
    }();
    return block;
}

void BM_BlockScramble(benchmark::State& state) {
    auto& b = Block();
    // Each pass scrambles the previous pass's output in place, so the block keeps changing.
    // BM_BlockUnscramble and BM_BlockChecksum then start from whatever state this benchmark left.
    for (auto _ : state) {
        BlockScramble(b.data(), b.size(), false, kPackEntryKey);
        // ClobberMemory makes the in-place writes count as observable, so the loop cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_BlockScramble);

void BM_BlockUnscramble(benchmark::State& state) {
    auto& b = Block();
    for (auto _ : state) {
        BlockScramble(b.data(), b.size(), true, kPackEntryKey);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_BlockUnscramble);

void BM_BlockChecksum(benchmark::State& state) {
    auto& b = Block();
    // DoNotOptimize keeps the unused checksum result from being optimised away.
    for (auto _ : state) benchmark::DoNotOptimize(BlockChecksum(b.data(), b.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_BlockChecksum);

void BM_Memcpy(benchmark::State& state) {
    auto& b = Block();
    // The destination is allocated once, so only the copy itself is timed.
    std::vector<uint8_t> dst(b.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), b.data(), b.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_Memcpy);

// A goal of 1.0 asks byte-pair decoding to produce output at least as fast as zlib inflate does.
SUZURI_BENCH_RATIO("BM_BytePairDecode", "BM_ZlibInflate", kThroughput, 1.0,
                   "1 MiB of script text and 24-bit bitmap bytes; output MB/s");
SUZURI_BENCH_RATIO("BM_BytePairEncode", "BM_ZlibDeflate", kThroughput, 0, "");
SUZURI_BENCH_RATIO("BM_SnapshotBytePairEncode", "BM_SnapshotZlibDeflate", kThroughput, 1.0,
                   "1 MiB save snapshot; zlib level 6 on the same bytes");
SUZURI_BENCH_RATIO("BM_SnapshotSavePipeline", "BM_SnapshotZlibDeflate", kThroughput, 0,
                   "compress + scramble + checksum of 1 MiB; under 16 ms keeps a frame");
// Each of these three rows asks for at least half of memcpy's throughput on the same 4 MiB block.
SUZURI_BENCH_RATIO("BM_BlockScramble", "BM_Memcpy", kThroughput, 0.5, "4 MiB in place");
SUZURI_BENCH_RATIO("BM_BlockUnscramble", "BM_Memcpy", kThroughput, 0.5, "4 MiB in place");
SUZURI_BENCH_RATIO("BM_BlockChecksum", "BM_Memcpy", kThroughput, 0.5, "4 MiB");

}  // namespace
