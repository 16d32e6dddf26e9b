// The "math" object (kind 26) and the tables behind its commands: a sine table, an arctangent table
// and the process-wide random table that a game may replace with its own fixed numbers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace suzuri {

// 1024 numbers drawn in turn. Filled with fresh random numbers when the program starts; a game's
// own table makes every run draw the same sequence.
class TRandomTable {
  public:
    static constexpr size_t kSize = 1024;
    static constexpr size_t kFileSize = kSize * 4;

    TRandomTable();
    // Replaces the table with the first 4096 bytes (little-endian numbers) and restarts the
    // index. Raises EError, leaving the table unchanged, when fewer bytes are given.
    void Load(std::span<const uint8_t> bytes);
    // Advances the index and maps the entry into the limit: 0 gives 0, n > 0 gives 0..n-1, n < 0
    // gives a value centred on 0 (entry mod |n| - |n| / 2).
    int32_t Next(int32_t limit);
    size_t Index() const { return index_; }
    uint32_t Entry(size_t i) const { return table_[i % kSize]; }

  private:
    std::array<uint32_t, kSize> table_{};
    size_t index_ = 0;
};

// The one table of the process.
TRandomTable& RandomTable();

// The game's fixed random numbers, read at set-up when present.
inline constexpr char kRandomTableFile[] = "system\\etc\\RandomTable.dat";

// Angles are thousandths of a radian; results are thousandths (sin, cos, tan) or the angle in
// thousandths of a radian in -3142..3142 (atan).
int32_t MathSin(int32_t angle);
int32_t MathCos(int32_t angle);
int32_t MathTan(int32_t angle);
int32_t MathAtan(int32_t y, int32_t x);

}  // namespace suzuri
