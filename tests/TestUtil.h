// Helpers shared by the tests: temporary folders, files, and running programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace suzuri::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  private:
    std::string path_;
};

// Makes the folder the working directory for the life of the object.
class ScopedChdir {
  public:
    explicit ScopedChdir(const std::string& dir);
    ~ScopedChdir();

  private:
    std::string previous_;
};

void WriteFile(const std::string& path, std::string_view bytes);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
// The first fenced code block after the heading in a page of docs/ (as written, UTF-8), or the
// block `index` blocks further on; empty when the page, the heading or the block is missing.
std::string DocExample(const std::string& page, const std::string& heading, int index = 0);
// A committed fixture under tests/data, by its path there ("sound/mono44100_05s.ogg").
std::vector<uint8_t> DataFile(const std::string& relative);
std::vector<uint8_t> Bytes(std::string_view s);
// The parts joined. Tests build texts with this rather than `"x" + std::string`, for which GCC 12
// gives a false -Wrestrict at -O3.
std::string Cat(std::initializer_list<std::string_view> parts);

// Runs a shell command, returning its exit status and what it printed (stdout and stderr).
struct RunResult {
    int status;
    std::string output;
};
RunResult RunCommand(const std::string& command);

// A fault put into saved bytes for a damage table: the byte at `at` set to `value`, or, with `at`
// kCutBytes, the bytes cut to `value` bytes.
inline constexpr size_t kCutBytes = SIZE_MAX;
struct ByteDamage {
    const char* what;
    size_t at;
    size_t value;
};
std::vector<uint8_t> Damaged(std::vector<uint8_t> bytes, const ByteDamage& damage);

// Deterministic pseudo-random bytes.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);
// Text-like bytes: words of a small alphabet with Shift-JIS pairs and line breaks.
std::vector<uint8_t> TextBytes(size_t n, uint32_t seed);

// The committed bitmap font: tests/data/fonts/testfont.of and its vertical set @testfont.of,
// 16 × 16 cells, printable ASCII and the Japanese characters the text tests need (「」、。ー,
// あ–こ, 漢字, 振仮名, the brackets and the characters that may not start a line). Pictures
// drawn with it do not depend on the machine's fonts.
inline constexpr int kTestFontCell = 16;
std::string TestFontPath(bool vertical = false);
// Loads the test font into a font slot (slot 0: the fallback of every other slot) for the life of
// the object; every slot goes back to the start faces afterwards.
class ScopedTestFont {
  public:
    explicit ScopedTestFont(int slot = 0);
    ~ScopedTestFont();
    ScopedTestFont(const ScopedTestFont&) = delete;
    ScopedTestFont& operator=(const ScopedTestFont&) = delete;
};

// A font of solid boxes in every slot for the life of the object: a two-byte character fills its
// whole cell and advances by it, a one-byte character fills and advances by half a cell (a
// space only advances). Tests that place text by the advances see exactly where each character
// went. Every slot goes back to the start faces afterwards.
class ScopedBoxFont {
  public:
    ScopedBoxFont();
    ~ScopedBoxFont();
    ScopedBoxFont(const ScopedBoxFont&) = delete;
    ScopedBoxFont& operator=(const ScopedBoxFont&) = delete;
};

}  // namespace suzuri::test
