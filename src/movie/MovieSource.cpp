/*
 * Two byte sources for the decoder: one copies out of a vector held in memory, the other reads a
 * host file through stdio, its size taken once by fstat when it opens. Each keeps its own position
 * and refuses seeks outside 0 to its size.
 */
#include "movie/MovieSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace suzuri {

size_t TMemoryMovieSource::Read(uint8_t* buffer, size_t size) {
    // At the end `left` is 0, so Read returns 0 and copies nothing.
    const auto left = static_cast<size_t>(Size() - position_);
    const size_t n = std::min(size, left);
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += static_cast<int64_t>(n);
    return n;
}

bool TMemoryMovieSource::Seek(int64_t position) {
    if (position < 0 || position > Size()) return false;
    position_ = position;
    return true;
}

std::unique_ptr<TFileMovieSource> TFileMovieSource::Open(const std::string& hostPath) {
    std::FILE* file = std::fopen(hostPath.c_str(), "rb");
    if (!file) return nullptr;
    struct stat info {};
    // Directories and other non-regular files are refused, and the handle is closed before
    // returning null.
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    return std::unique_ptr<TFileMovieSource>(
        new TFileMovieSource(file, static_cast<int64_t>(info.st_size)));
}

TFileMovieSource::~TFileMovieSource() {
    std::fclose(file_);
}

size_t TFileMovieSource::Read(uint8_t* buffer, size_t size) {
    const size_t n = std::fread(buffer, 1, size, file_);
    // The position moves only by the bytes actually read, so a short read keeps it matching the
    // file.
    position_ += static_cast<int64_t>(n);
    return n;
}

bool TFileMovieSource::Seek(int64_t position) {
    if (position < 0 || position > size_) return false;
    // The range check comes first, so a failed check or failed fseeko leaves position_ as it was.
    if (::fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) return false;
    position_ = position;
    return true;
}

}  // namespace suzuri
