/*
 * Implements the helpers the tests share. Temporary folders, a working-directory switch and the
 * font guards undo their effect in their destructors. File reading and writing throw
 * std::runtime_error on failure. Fixture, documentation and font paths are built from __FILE__, so
 * they find tests/data and docs in the source tree from any working directory. Byte generators
 * give seeded, repeatable input for damage and parsing tables.
 */
#include "TestUtil.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "base/Stream.h"
#include "text/BitmapFont.h"
#include "text/FontSystem.h"

namespace suzuri::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "suzuri-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX suffix in place, which is why the template is kept in a writable
    // string and path_ is read back from it afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails; whatever
    // could not be removed stays on disk.
    fs::remove_all(path_, ec);
}

// The previous directory is captured in the initialiser, before the change, so the destructor can
// go back to it.
ScopedChdir::ScopedChdir(const std::string& dir) : previous_(fs::current_path().string()) {
    fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
    fs::current_path(previous_);
}

void WriteFile(const std::string& path, std::string_view bytes) {
    fs::path p(path);
    // Missing parent folders are created first, so a test can write a nested path straight into a
    // TempDir.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open and a failed write both throw.
    if (!f) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    // Reads the whole file as bytes; the empty braces are the end-of-stream iterator.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string DocExample(const std::string& page, const std::string& heading, int index) {
    // A missing page leaves the stream failed and doc empty, so the heading is not found and the
    // result is empty.
    std::ifstream f(std::filesystem::path(__FILE__).parent_path() / "../docs" / page,
                    std::ios::binary);
    const std::string doc(std::istreambuf_iterator<char>(f), {});
    size_t from = doc.find(heading);
    if (from == std::string::npos) return {};
    for (int i = 0;; ++i) {
        // A block opens at the next three backticks followed by a newline; its text starts after
        // those four characters.
        const size_t open = doc.find("```\n", from);
        if (open == std::string::npos) return {};
        // The block ends at the next three backticks. from then moves past them, so index 1 skips
        // the first block after the heading and returns the second.
        const size_t close = doc.find("```", open + 4);
        if (close == std::string::npos) return {};
        if (i == index) return doc.substr(open + 4, close - open - 4);
        from = close + 3;
    }
}

std::vector<uint8_t> DataFile(const std::string& relative) {
    return ReadFile((std::filesystem::path(__FILE__).parent_path() / "data" / relative).string());
}

std::vector<uint8_t> Bytes(std::string_view s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

RunResult RunCommand(const std::string& command) {
    std::string full = command + " 2>&1";
    FILE* p = ::popen(full.c_str(), "r");
    // A failed popen gives status -1 and no output, the same status as a command that did not exit
    // normally.
    if (!p) return {-1, ""};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = ::pclose(p);
    // A command killed by a signal is not WIFEXITED and reports -1, so it never looks like an
    // ordinary exit code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::vector<uint8_t> Damaged(std::vector<uint8_t> bytes, const ByteDamage& damage) {
    // With kCutBytes, value is the new length; a value past the end makes resize pad with zero
    // bytes.
    if (damage.at == kCutBytes) {
        bytes.resize(damage.value);
    } else {
        // at() throws std::out_of_range for an offset past the end, so a bad table entry fails the
        // test instead of writing outside the vector.
        bytes.at(damage.at) = static_cast<uint8_t>(damage.value);
    }
    return bytes;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    // mt19937 gives the same sequence for a seed on every platform, so failures reproduce; each
    // byte is the low 8 bits of one 32-bit draw.
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

std::vector<uint8_t> TextBytes(size_t n, uint32_t seed) {
    static const char* words[] = {"\\mes,",   "\"",      "\x82\xA0", "\x82\xA2", "\x8A\xBF",
                                  "\x8E\x9A", "@@label", "\\if,",    "count",    " ",
                                  "\r\n",     "=",       "100",      ",",        "\x95\x5C",
                                  "\\end",    "\\clk",   "ResultInt"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) s += words[rng() % (sizeof words / sizeof *words)];
    s.resize(n);
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string Cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) out.append(part);
    return out;
}

std::string TestFontPath(bool vertical) {
    const fs::path folder = fs::path(__FILE__).parent_path() / "data" / "fonts";
    // The vertical set has the same file name with a leading "@".
    return (folder / (vertical ? "@testfont.of" : "testfont.of")).string();
}

ScopedTestFont::ScopedTestFont(int slot) {
    TMemoryStream horizontal(ReadFile(TestFontPath(false)));
    TMemoryStream vertical(ReadFile(TestFontPath(true)));
    // Both sets come from the committed files, and ReadFile throws if either is missing.
    SetBitmapFont(slot, "testfont", &horizontal, &vertical);
}

ScopedTestFont::~ScopedTestFont() {
    // Resets the whole table, not only the slot that was loaded, so every slot goes back to its
    // start face.
    ResetFontTable();
}

ScopedBoxFont::ScopedBoxFont() {
    // One 256 × 256 page of 16-pixel cells: cell 1 solid, cell 2 solid on its left half. Every
    // two-byte code draws cell 1 and advances a whole cell, every one-byte code cell 2 and half
    // a cell; down the page every code advances a whole cell.
    TBitmapGlyphSet set;
    constexpr int kCell = 16;
    set.cellWidth = set.cellHeight = kCell;
    set.pageCount = 1;
    // The page is a square of kCellsPerSide cells on each side, and every pixel starts at palette
    // index 0.
    set.pageWidth = set.pageHeight = kCell * offile::kCellsPerSide;
    set.pages.assign(static_cast<size_t>(set.pageWidth) * set.pageHeight, 0);
    for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell; ++x) {
            set.pages[static_cast<size_t>(y) * set.pageWidth + kCell + x] = 1;
            // Every pixel of cell 1 in the first row of cells is set; cell 2 gets only its columns
            // below kCell / 2, its left half.
            if (x < kCell / 2)
                set.pages[static_cast<size_t>(y) * set.pageWidth + 2 * kCell + x] = 1;
        }
    }
    // Palette entry 1 is opaque white; entry 0 keeps the set's default.
    set.palette[1] = 0xFFFFFFFFu;
    set.map.assign(offile::kGlyphCount, 0);
    set.advanceWidth.assign(offile::kGlyphCount, 0);
    // Every code advances 128 down the page. Across, one-byte codes get 64 and two-byte codes 128,
    // the half and whole cell the header describes.
    set.advanceHeight.assign(offile::kGlyphCount, 128);
    // Code 0 keeps map 0 and advance 0 across; indices below 256 are the one-byte codes.
    for (size_t i = 1; i < offile::kGlyphCount; ++i) {
        const bool oneByte = i < 256;
        set.map[i] = oneByte ? 2 : 1;
        set.advanceWidth[i] = oneByte ? 64 : 128;
    }
    // Spaces only advance.
    set.map[0x20] = 0;
    const std::vector<uint8_t> file = set.Serialise();
    // The same serialised bytes go into every slot as both the horizontal and the vertical set; a
    // fresh stream for each slot starts reading at the first byte.
    for (int slot = 0; slot < kFontSlotCount; ++slot) {
        TMemoryStream bytes(file);
        SetBitmapFont(slot, "box", &bytes, &bytes);
    }
}

ScopedBoxFont::~ScopedBoxFont() {
    ResetFontTable();
}

}  // namespace suzuri::test
