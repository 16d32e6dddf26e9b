// Where a movie's bytes come from: a file beside the packs, read piece by piece as the decoder
// asks (movies are too large to read whole), or bytes in memory (tests, the fuzz target). The
// decoder reaches either through the same read and seek calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace suzuri {

class TMovieSource {
  public:
    virtual ~TMovieSource() = default;
    // Up to `size` bytes at the current position; 0 at the end or on a read error.
    virtual size_t Read(uint8_t* buffer, size_t size) = 0;
    // Moves to `position` (0…Size()); false, leaving the position, when outside.
    virtual bool Seek(int64_t position) = 0;
    virtual int64_t Position() const = 0;
    virtual int64_t Size() const = 0;
};

class TMemoryMovieSource : public TMovieSource {
  public:
    explicit TMemoryMovieSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    TMemoryMovieSource(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
    size_t Read(uint8_t* buffer, size_t size) override;
    bool Seek(int64_t position) override;
    int64_t Position() const override { return position_; }
    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }

  private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
};

class TFileMovieSource : public TMovieSource {
  public:
    // Null when the host file cannot be opened or is not a regular file.
    static std::unique_ptr<TFileMovieSource> Open(const std::string& hostPath);
    ~TFileMovieSource() override;
    size_t Read(uint8_t* buffer, size_t size) override;
    bool Seek(int64_t position) override;
    int64_t Position() const override { return position_; }
    int64_t Size() const override { return size_; }

  private:
    TFileMovieSource(std::FILE* file, int64_t size) : file_(file), size_(size) {}
    std::FILE* file_;
    int64_t size_;
    int64_t position_ = 0;
};

}  // namespace suzuri
