// A small game folder for the start-up tests: game files packed into GameData/data0.pack.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "base/TextConv.h"
#include "storage/PackWriter.h"

namespace suzuri::test {

// Messages of the fixture game (UTF-8 here, CP932 in the pack).
inline const char kFixtureMessages[] =
    "OK=ＯＫ\r\n"
    "APPCLOSE_Text=%%%appを終了しますか？\r\n"
    "APPCLOSE_Exit=終了\r\n"
    "APPCLOSE_Cancel=取消\r\n"
    "APPCLOSE_Reset=タイトルへ\r\n"
    "SaveDirectoryERROR=セーブフォルダを作れません\r\n"
    "EngineSetupERROR=初期化に失敗しました%%%n%%%appを終了します\r\n";

struct IconEntry {
    int width;
    int height;
    int bits;
    std::vector<uint8_t> bytes;
};

inline void PutLE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A bitmap picture as an icon stores it; the colour and mask rows are given as stored (bottom row
// first, each padded to four bytes).
inline std::vector<uint8_t> BitmapEntry(int width, int height, int bits,
                                        const std::vector<uint32_t>& palette,
                                        const std::vector<uint8_t>& colourRows,
                                        const std::vector<uint8_t>& maskRows) {
    std::vector<uint8_t> image;
    PutLE(image, 40, 4);
    PutLE(image, static_cast<uint32_t>(width), 4);
    PutLE(image, static_cast<uint32_t>(height * 2), 4);
    PutLE(image, 1, 2);
    PutLE(image, static_cast<uint32_t>(bits), 2);
    for (int i = 0; i < 4; ++i) PutLE(image, 0, 4);  // compression, image size, resolution
    PutLE(image, static_cast<uint32_t>(palette.size()), 4);
    PutLE(image, 0, 4);
    for (uint32_t c : palette) PutLE(image, c, 4);
    image.insert(image.end(), colourRows.begin(), colourRows.end());
    image.insert(image.end(), maskRows.begin(), maskRows.end());
    return image;
}

// An icon file: the directory, then the entries' data in order.
inline std::vector<uint8_t> IconFile(const std::vector<IconEntry>& entries) {
    std::vector<uint8_t> file;
    PutLE(file, 0, 2);
    PutLE(file, 1, 2);
    PutLE(file, static_cast<uint32_t>(entries.size()), 2);
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
    for (const IconEntry& e : entries) {
        PutLE(file, static_cast<uint32_t>(e.width & 0xFF), 1);
        PutLE(file, static_cast<uint32_t>(e.height & 0xFF), 1);
        PutLE(file, 0, 2);
        PutLE(file, 1, 2);
        PutLE(file, static_cast<uint32_t>(e.bits), 2);
        PutLE(file, static_cast<uint32_t>(e.bytes.size()), 4);
        PutLE(file, offset, 4);
        offset += static_cast<uint32_t>(e.bytes.size());
    }
    for (const IconEntry& e : entries) file.insert(file.end(), e.bytes.begin(), e.bytes.end());
    return file;
}

inline std::vector<uint8_t> BitmapIcon(int width, int height, int bits,
                                       const std::vector<uint32_t>& palette,
                                       const std::vector<uint8_t>& colourRows,
                                       const std::vector<uint8_t>& maskRows) {
    return IconFile(
        {{width, height, bits, BitmapEntry(width, height, bits, palette, colourRows, maskRows)}});
}

class StartupGame {
  public:
    StartupGame() {
        SetText("System\\etc\\Game.dat", "GameTitle=試験ゲーム\r\nConfigStartupSkip=TRUE\r\n");
        SetText("System\\etc\\Message.Dat", kFixtureMessages);
        SetText("StartUp.s", "@@top\r\n\\wait,100000\r\n@@reset\r\n");
    }

    // A text file given as UTF-8, packed as CP932; `raw` stores it neither compressed nor
    // scrambled, so that a test can find its bytes in the pack.
    void SetText(const std::string& name, const std::string& utf8, bool raw = false) {
        files_[name] = Bytes(Utf8ToCp932(utf8));
        if (raw) raw_.insert(name);
    }
    void SetBytes(const std::string& name, std::vector<uint8_t> bytes) {
        files_[name] = std::move(bytes);
    }
    void Remove(const std::string& name) { files_.erase(name); }

    // Writes the pack (and the folders the engine expects).
    void Build() {
        std::filesystem::create_directories(dir_ / "GameData");
        TPackWriter writer(dir_ / "GameData/data0.pack");
        for (const auto& [name, bytes] : files_) {
            writer.Add(name, bytes, {.compress = !raw_.count(name), .scramble = !raw_.count(name)});
        }
        writer.Finish();
    }

    const std::string& Path() const { return dir_.Path(); }
    std::string operator/(std::string_view rel) const { return dir_ / rel; }

  private:
    TempDir dir_;
    std::map<std::string, std::vector<uint8_t>> files_;
    std::set<std::string> raw_;
};

}  // namespace suzuri::test
