// The save file container `TKelSaveData`: a 1 024-byte header (magic, flags, save time, four
// captions and a text excerpt), an optional thumbnail stored as a 15-bit BMP, and the interpreter's
// snapshot (byte-pair compressed, then block-scrambled with the game's code key), all inside one
// checksummed block. docs/formats.md gives every byte.
//
// A container is used for one write or one read. Header-only reads (what a save or load screen
// needs for a page of slots) read the front of the file and never the data part.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace suzuri {

inline constexpr char kSaveMagic[] = "KELSAVEDATA1";
inline constexpr size_t kSaveHeaderSize = 1024;
inline constexpr size_t kSaveCaptionSlot = 128;  // length byte + up to 127 bytes
inline constexpr size_t kSaveExcerptChars = 30;  // a two-byte character counts once

// Local date and time as days since 30 December 1899 (the fraction is the time of day).
struct TDateParts {
    int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
};
double EncodeDateTime(const TDateParts& parts);
TDateParts DecodeDateTime(double days);
double LocalDateTimeNow();

struct TSaveHeader {
    bool scrambled = false;
    bool compressed = false;
    double saveTime = 0;  // days since 30 December 1899, local time
    std::array<std::string, 4> captions;
    std::string excerpt;

    // The 1 024-byte block.
    std::vector<uint8_t> Encode() const;
    // Raises EError when the magic differs or a text is longer than its slot.
    static TSaveHeader Decode(std::span<const uint8_t> block);
};

// A picture of width × height pixels (0xAARRGGBB, rows top-down, `stride` pixels apart) as a BMP
// file image with 15-bit (5-5-5) pixels, bottom-up rows padded to 4 bytes. Empty for an empty
// picture.
std::vector<uint8_t> EncodeBmp15(const uint32_t* pixels, int width, int height, size_t stride);

class TKelSaveData {
  public:
    explicit TKelSaveData(uint32_t codeKey) : codeKey_(codeKey) {}

    // Clears the header, sets zero flags, the current local time, the four captions (each cut to
    // 127 bytes without splitting a character) and the first 30 characters of `text`. The
    // argument order is the engine's own: caption 1, caption 2, text, caption 4, caption 3.
    void SetHeader(const std::string& caption1, const std::string& caption2,
                   const std::string& text, const std::string& caption4,
                   const std::string& caption3);
    TSaveHeader& Header() { return header_; }
    const TSaveHeader& Header() const { return header_; }

    void SetData(std::vector<uint8_t> snapshot) { data_ = std::move(snapshot); }
    const std::vector<uint8_t>& Data() const { return data_; }
    void SetThumbnail(const uint32_t* pixels, int width, int height, size_t stride) {
        thumbnail_ = EncodeBmp15(pixels, width, height, stride);
    }
    void SetThumbnailBmp(std::vector<uint8_t> bmp) { thumbnail_ = std::move(bmp); }
    // The thumbnail's BMP file image; empty when the save has none.
    const std::vector<uint8_t>& ThumbnailBmp() const { return thumbnail_; }

    // The whole file: header with both flags as given, thumbnail, data part, wrapped as one
    // checksummed block. Empty when there is no data.
    std::vector<uint8_t> Build(bool scramble, bool compress);
    // Reads a whole file image (as LoadFromFile does after reading). False with LastError set on
    // any damage; the container then holds nothing of the file.
    bool Parse(std::span<const uint8_t> file, bool checkHeader, bool wantData, bool wantThumbnail);

    // False when there is no data or the file cannot be written; the previous file of that name is
    // then untouched (the new one is written beside it and renamed over it).
    bool SaveToFile(const std::string& hostPath, bool scramble, bool compress);
    // False when the file does not exist, cannot be read or is damaged.
    bool LoadFromFile(const std::string& hostPath, bool checkHeader, bool wantData,
                      bool wantThumbnail);
    // Reads only the front of the file: the header and, when asked, the thumbnail. The block
    // checksum (which needs the whole file) is not checked; sizes and magics are.
    bool LoadHeaderFromFile(const std::string& hostPath, bool wantThumbnail);

    const std::string& LastError() const { return error_; }

  private:
    bool Fail(std::string why);

    uint32_t codeKey_;
    TSaveHeader header_;
    std::vector<uint8_t> thumbnail_;
    std::vector<uint8_t> data_;
    std::string error_;
};

}  // namespace suzuri
