/*
 * Converts calendar dates to and from a day-count double with the time of day as its fraction,
 * counted from 30 December 1899. It encodes and decodes the fixed-size save header through one
 * shared field routine, and encodes a 16-bit BMP thumbnail. TKelSaveData builds and parses a save
 * file: the header, a u32 thumbnail length and bytes, a u32 data length and bytes, all wrapped in
 * a checksummed block. Parse and LoadHeaderFromFile replace the loaded header, thumbnail and data
 * only after every check passes; any failure goes through Fail. LoadHeaderFromFile reads just the
 * head, header and thumbnail from disk.
 */
#include "storage/SaveData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "base/Error.h"
#include "base/FieldSync.h"
#include "base/HostPath.h"
#include "base/Sjis.h"
#include "base/Stream.h"
#include "storage/DataCodec.h"

namespace suzuri {

// ---- Dates -------------------------------------------------------------------------------------

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// 30 December 1899 counted from 1 January 1970.
constexpr int64_t kEpochOffsetDays = -25569;
// Day numbers outside 1 January 100 … 31 December 9999 are not dates.
constexpr double kMinDays = -657434.0;
constexpr double kMaxDays = 2958466.0;

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as months of the previous year, so a leap day falls at the end of
    // the counted year.
    y -= m <= 2;
    // Subtracting 399 makes the division round toward minus infinity for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Counts the day of the year from 1 March: 1 March gives 0, and 1 January gives (153 * 10 + 2)
    // / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Tracing 1 January 1970 gives era 4, doe 135080 and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: 0 traces to era 4, doe 135080, yoe 369, doy 306 and mp 10, hence month
// 1, day 1, year 369 + 1600 + 1 = 1970.
void CivilFromDays(int64_t z, TDateParts& p) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    p.year = static_cast<int>(yoe + era * 400 + (m <= 2));
    p.month = static_cast<int>(m);
    p.day = static_cast<int>(d);
}

}  // namespace

// Days before the epoch keep the time of day as a positive fraction away from zero
// (-1.25 is 29 December 1899, 06:00), as the date type of the format has it.
double EncodeDateTime(const TDateParts& parts) {
    // Day 0 is 30 December 1899; 1 January 1970 gives 0 - (-25569) = 25569.
    const int64_t day = DaysFromCivil(parts.year, parts.month, parts.day) - kEpochOffsetDays;
    const double time =
        static_cast<double>(parts.hour * 3600 + parts.minute * 60 + parts.second) / kSecondsPerDay;
    // Day 0 counts as non-negative, so its time of day is added.
    return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}

TDateParts DecodeDateTime(double days) {
    TDateParts parts;
    // NaN, infinite or out-of-range input returns the default-constructed parts untouched.
    if (!std::isfinite(days) || days < kMinDays || days > kMaxDays) return parts;
    // trunc moves toward zero, so for negative values the whole part is the date and the
    // remainder's magnitude is the time. For example, -1.25 gives day -1 and 0.25 * 86400 = 21600
    // s, which is 06:00.
    double whole = std::trunc(days);
    int64_t day = static_cast<int64_t>(whole);
    // Whole seconds, the fraction of a second dropped; the small margin takes a time stored as
    // 11:59:59.9999999 for the noon it was written as.
    int64_t seconds =
        static_cast<int64_t>(std::floor(std::fabs(days - whole) * kSecondsPerDay + 1e-4));
    // For example, 25569.9999999999 reaches 86400 s with the margin and becomes 25570 at 00:00:00.
    if (seconds >= kSecondsPerDay) {  // rounded up to the next midnight
        seconds -= kSecondsPerDay;
        ++day;
    }
    // Converts back to the 1970-based count CivilFromDays expects.
    CivilFromDays(day + kEpochOffsetDays, parts);
    parts.hour = static_cast<int>(seconds / 3600);
    parts.minute = static_cast<int>(seconds / 60 % 60);
    parts.second = static_cast<int>(seconds % 60);
    return parts;
}

double LocalDateTimeNow() {
    // Milliseconds are kept too, so that saves made within one second still tell which is newer
    // (the quick-save ring replaces the oldest).
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const std::time_t now = clock.tv_sec;
    std::tm local{};
    // A failed local-time conversion yields 0, the encoding of 30 December 1899 at midnight.
    if (!::localtime_r(&now, &local)) return 0;
    TDateParts p;
    p.year = local.tm_year + 1900;
    p.month = local.tm_mon + 1;
    p.day = local.tm_mday;
    p.hour = local.tm_hour;
    p.minute = local.tm_min;
    p.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second stays in its minute
    // Integer division drops everything under a millisecond; the fraction then goes in the same
    // direction as EncodeDateTime's time part.
    const double ms = static_cast<double>(clock.tv_nsec / 1000000) / 1000.0 / kSecondsPerDay;
    const double days = EncodeDateTime(p);
    return days >= 0 ? days + ms : days - ms;
}

// ---- Header ------------------------------------------------------------------------------------

namespace {

constexpr size_t kMagicField = 16;
constexpr size_t kThumbnailAt = kSaveHeaderSize;  // u32 T, then T bytes, then u32 D and D bytes
// Smallest BMP file image a picture decoder can read: file header and the shortest info header.
constexpr size_t kMinBmp = 14 + 12;

// The fields after the magic, in file order; one function for both directions.
void SyncHeaderFields(TFieldSync& f, TSaveHeader& h) {
    // Encode and Decode both use this one routine, so the field order cannot differ between them.
    // Every caption and the excerpt take kSaveCaptionSlot.
    f.Byte(h.scrambled);
    f.Byte(h.compressed);
    f.F64(h.saveTime);
    for (std::string& caption : h.captions) f.SlotText(caption, kSaveCaptionSlot);
    f.SlotText(h.excerpt, kSaveCaptionSlot);
}

}  // namespace

std::vector<uint8_t> TSaveHeader::Encode() const {
    TMemoryStream stream;
    TFieldSync f = TFieldSync::Writer(stream);
    uint8_t magic[kMagicField] = {};
    std::memcpy(magic, kSaveMagic, sizeof kSaveMagic - 1);
    f.Bytes(magic, sizeof magic);
    // The field routine takes a mutable header, so Encode syncs a copy.
    TSaveHeader copy = *this;
    SyncHeaderFields(f, copy);
    // Padding to kSaveHeaderSize puts the thumbnail length always at kThumbnailAt.
    f.Pad(kSaveHeaderSize - stream.Size());
    return std::move(stream.Bytes());
}

TSaveHeader TSaveHeader::Decode(std::span<const uint8_t> block) {
    if (block.size() < kSaveHeaderSize) throw EError("save header is truncated");
    size_t len = 0;
    while (len < kMagicField && block[len] != 0) ++len;
    // The magic is compared up to its first zero byte within the 16-byte field.
    if (std::string_view(reinterpret_cast<const char*>(block.data()), len) != kSaveMagic) {
        throw EError("not a save file (wrong header magic)");
    }
    TMemoryStream stream(std::vector<uint8_t>(block.begin(), block.begin() + kSaveHeaderSize));
    stream.Seek(kMagicField);
    TFieldSync f = TFieldSync::Reader(stream);
    TSaveHeader h;
    // The two flags are read ahead and must be 0 or 1. The seek back then lets the shared routine
    // read them again into h.
    uint8_t scrambled = 0, compressed = 0;
    f.U8(scrambled);
    f.U8(compressed);
    if (scrambled > 1 || compressed > 1) throw EError("save header has an unknown flag value");
    stream.Seek(kMagicField);
    try {
        SyncHeaderFields(f, h);
    } catch (const EReadError&) {
        throw EError("save header holds a caption longer than its slot");
    }
    return h;
}

// ---- Thumbnail ---------------------------------------------------------------------------------

std::vector<uint8_t> EncodeBmp15(const uint32_t* pixels, int width, int height, size_t stride) {
    if (!pixels || width <= 0 || height <= 0) return {};
    // Rows are padded to 4 bytes: width 3 needs 6 bytes and takes 8.
    const size_t rowBytes = (static_cast<size_t>(width) * 2 + 3) & ~size_t{3};
    const size_t imageBytes = rowBytes * static_cast<size_t>(height);
    const size_t fileBytes = 14 + 40 + imageBytes;
    // The total must fit the header's 32-bit file-size field.
    if (fileBytes > 0xFFFFFFFFu) return {};
    std::vector<uint8_t> out;
    out.reserve(fileBytes);
    ByteWriter w(out);
    w.WriteU8('B');
    w.WriteU8('M');
    w.WriteU32(static_cast<uint32_t>(fileBytes));
    w.WriteU32(0);        // reserved
    w.WriteU32(14 + 40);  // pixel data offset
    w.WriteU32(40);       // BITMAPINFOHEADER
    w.WriteI32(width);    //
    w.WriteI32(height);   // positive: rows bottom-up
    w.WriteU16(1);        // planes
    w.WriteU16(16);       // bits per pixel: x1r5g5b5
    w.WriteU32(0);        // BI_RGB
    w.WriteU32(static_cast<uint32_t>(imageBytes));
    w.WriteU32(2835);  // 72 dpi
    w.WriteU32(2835);
    w.WriteU32(0);  // colours used
    w.WriteU32(0);  // colours important
    // Zero-filling sets the row padding; the pixel loop overwrites the rest.
    out.resize(fileBytes, 0);
    uint8_t* row = out.data() + 54;
    // Rows go bottom-up, so the last source row is written first. stride counts uint32_t pixels,
    // not bytes.
    for (int y = height - 1; y >= 0; --y, row += rowBytes) {
        const uint32_t* src = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint32_t c = src[x];
            // Keeps the top five bits of each 8-bit channel and drops the high byte. For example,
            // 0x00FF8040 gives r 31, g 16, b 8, which packs to 0x7E08.
            const uint16_t v = static_cast<uint16_t>(((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) |
                                                     ((c >> 3) & 0x001F));
            StoreLE16(row + 2 * x, v);
        }
    }
    return out;
}

// ---- Container ---------------------------------------------------------------------------------

void TKelSaveData::SetHeader(const std::string& caption1, const std::string& caption2,
                             const std::string& text, const std::string& caption4,
                             const std::string& caption3) {
    header_ = TSaveHeader{};
    header_.saveTime = LocalDateTimeNow();
    // Slots are filled in order, taking the fifth parameter for the third caption and the fourth
    // parameter for the fourth.
    const std::string* captions[4] = {&caption1, &caption2, &caption3, &caption4};
    for (int i = 0; i < 4; ++i) {
        header_.captions[i] = std::string(SjisPrefix(*captions[i], kSaveCaptionSlot - 1));
    }
    size_t end = 0;
    // Counts at most kSaveExcerptChars characters, each double-byte character once, before the
    // byte limit below applies too.
    for (size_t chars = 0; chars < kSaveExcerptChars && end < text.size(); ++chars) {
        end += CharLength(text, end);
    }
    header_.excerpt =
        std::string(SjisPrefix(std::string_view(text).substr(0, end), kSaveCaptionSlot - 1));
}

// Clears all loaded state so a failed load never leaves old and new parts mixed. It returns false
// so callers can return it directly.
bool TKelSaveData::Fail(std::string why) {
    header_ = TSaveHeader{};
    thumbnail_.clear();
    data_.clear();
    error_ = std::move(why);
    return false;
}

std::vector<uint8_t> TKelSaveData::Build(bool scramble, bool compress) {
    if (data_.empty()) return {};
    // The flags are set before header_.Encode so that the file records them.
    header_.scrambled = scramble;
    header_.compressed = compress;
    std::vector<uint8_t> part = compress ? BytePairEncode(data_) : data_;
    // Compression runs before scrambling; Parse undoes them in reverse order with the same
    // codeKey_.
    if (scramble) BlockScramble(part.data(), part.size(), false, codeKey_);
    // Both lengths are written as u32.
    if (thumbnail_.size() > 0xFFFFFFFFu || part.size() > 0xFFFFFFFFu) {
        throw EError("save data too large");
    }

    std::vector<uint8_t> payload = header_.Encode();
    payload.reserve(kSaveHeaderSize + 8 + thumbnail_.size() + part.size());
    ByteWriter w(payload);
    w.WriteU32(static_cast<uint32_t>(thumbnail_.size()));
    w.Write(thumbnail_.data(), thumbnail_.size());
    w.WriteU32(static_cast<uint32_t>(part.size()));
    w.Write(part.data(), part.size());
    return WrapChecksummed(payload);
}

bool TKelSaveData::Parse(std::span<const uint8_t> file, bool checkHeader, bool wantData,
                         bool wantThumbnail) {
    try {
        std::span<const uint8_t> payload = UnwrapChecksummed(file);
        // The minimum is the header plus the two u32 lengths.
        if (payload.size() < kThumbnailAt + 8) throw EError("save file is truncated");
        TSaveHeader header;
        // The flags are needed to restore the data, so wanting the data forces a decode. Otherwise
        // a default header is kept.
        if (checkHeader || wantData) header = TSaveHeader::Decode(payload.first(kSaveHeaderSize));

        // Every size is checked against what is left before it is used.
        ByteReader r(payload);
        r.Seek(kThumbnailAt);
        const uint32_t t = r.ReadU32();
        // t is compared with what remains before subtracting, so no wrap can occur; 4 more bytes
        // must hold d.
        if (t > r.Remaining() || r.Remaining() - t < 4) {
            throw EError("save file thumbnail runs past the end");
        }
        std::span<const uint8_t> bmp = r.ReadSpan(t);
        const uint32_t d = r.ReadU32();
        // The data part must run exactly to the end; trailing bytes are rejected.
        if (d != r.Remaining()) throw EError("save file data part does not end the file");
        std::span<const uint8_t> part = r.ReadSpan(d);

        std::vector<uint8_t> thumbnail;
        if (wantThumbnail && t > 0) {
            // A requested thumbnail must be long enough for the shortest BMP header and start with
            // "BM".
            if (t < kMinBmp || bmp[0] != 'B' || bmp[1] != 'M') {
                throw EError("save file thumbnail is not a bitmap");
            }
            thumbnail.assign(bmp.begin(), bmp.end());
        }
        std::vector<uint8_t> data;
        if (wantData) {
            data.assign(part.begin(), part.end());
            if (header.scrambled) BlockScramble(data.data(), data.size(), true, codeKey_);
            if (header.compressed) data = BytePairDecode(data);
        }
        header_ = std::move(header);
        thumbnail_ = std::move(thumbnail);
        data_ = std::move(data);
        error_.clear();
        return true;
    } catch (const EError& e) {
        return Fail(e.what());
    } catch (const std::bad_alloc&) {
        // A declared size too large to allocate fails like any other damage.
        return Fail("save file too large to read");
    }
}

bool TKelSaveData::SaveToFile(const std::string& hostPath, bool scramble, bool compress) {
    // Errors here set error_ without Fail, so the loaded contents are kept.
    if (data_.empty()) {
        error_ = "no data to save";
        return false;
    }
    std::vector<uint8_t> file;
    try {
        file = Build(scramble, compress);
    } catch (const EError& e) {
        error_ = e.what();
        return false;
    }
    if (!WriteHostFileAtomic(hostPath, file.data(), file.size())) {
        error_ = hostPath + ": cannot write: " + std::strerror(errno);
        return false;
    }
    error_.clear();
    return true;
}

bool TKelSaveData::LoadFromFile(const std::string& hostPath, bool checkHeader, bool wantData,
                                bool wantThumbnail) {
    std::optional<std::vector<uint8_t>> file = ReadHostFile(hostPath);
    if (!file) return Fail(hostPath + ": cannot read the file");
    if (!Parse(*file, checkHeader, wantData, wantThumbnail)) {
        // Parse already reset the state; only the path is prefixed to its message.
        error_ = hostPath + ": " + error_;
        return false;
    }
    return true;
}

namespace {

// Reads exactly n bytes at offset; false on a short read.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        // Retries on EINTR; 0 means end of file, so the short read fails.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// Closes the descriptor on every return and throw out of LoadHeaderFromFile.
class FileCloser {
  public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

  private:
    int fd_;
};

}  // namespace

// Reads the head, header, thumbnail length, thumbnail and data length from disk, never the data
// part. The checksum is not verified, and data_ ends empty.
bool TKelSaveData::LoadHeaderFromFile(const std::string& hostPath, bool wantThumbnail) {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(hostPath + ": cannot read the file");
    FileCloser closer(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Fail(hostPath + ": not a file");
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    try {
        // The checksummed block's head: magic, checksum (not checked here), payload size.
        uint8_t head[12];
        if (fileSize < sizeof head || !ReadAt(fd, 0, head, sizeof head) ||
            LoadLE32(head) != kChecksummedMagic) {
            throw EError("not a checksummed block");
        }
        const uint64_t payloadSize = LoadLE32(head + 8);
        // fileSize is at least 12 here, so the subtraction cannot wrap.
        if (payloadSize > fileSize - 12) throw EError("checksummed block is truncated");
        if (payloadSize < kThumbnailAt + 8) throw EError("save file is truncated");

        // Takes the header plus the u32 thumbnail length that follows it.
        std::vector<uint8_t> front(kThumbnailAt + 4);
        if (!ReadAt(fd, 12, front.data(), front.size())) throw EError("save file is truncated");
        // The header is always decoded here, unlike in Parse.
        TSaveHeader header = TSaveHeader::Decode(front);
        const uint64_t t = LoadLE32(front.data() + kThumbnailAt);
        // t is 64-bit, so the sum cannot wrap.
        if (t + kThumbnailAt + 8 > payloadSize) {
            throw EError("save file thumbnail runs past the end");
        }
        uint8_t dBytes[4];
        // The data length follows the thumbnail at 12 + kThumbnailAt + 4 + t.
        if (!ReadAt(fd, 12 + kThumbnailAt + 4 + t, dBytes, 4)) {
            throw EError("save file is truncated");
        }
        // This is the same end-of-file rule Parse applies.
        if (LoadLE32(dBytes) != payloadSize - (kThumbnailAt + 8 + t)) {
            throw EError("save file data part does not end the file");
        }
        std::vector<uint8_t> thumbnail;
        if (wantThumbnail && t > 0) {
            thumbnail.resize(t);
            if (!ReadAt(fd, 12 + kThumbnailAt + 4, thumbnail.data(), thumbnail.size())) {
                throw EError("save file is truncated");
            }
            if (t < kMinBmp || thumbnail[0] != 'B' || thumbnail[1] != 'M') {
                throw EError("save file thumbnail is not a bitmap");
            }
        }
        header_ = std::move(header);
        thumbnail_ = std::move(thumbnail);
        data_.clear();
        error_.clear();
        return true;
    } catch (const EError& e) {
        return Fail(hostPath + ": " + e.what());
    }
}

}  // namespace suzuri
