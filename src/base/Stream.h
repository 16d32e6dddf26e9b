// Little-endian readers and writers that check every bound, and the in-memory stream through which
// game files travel. A read past the end raises EReadError; nothing is ever read out of bounds.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Error.h"

namespace suzuri {

inline uint16_t LoadLE16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadLE64(const uint8_t* p) {
    return static_cast<uint64_t>(LoadLE32(p)) | (static_cast<uint64_t>(LoadLE32(p + 4)) << 32);
}
inline void StoreLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
    StoreLE32(p, static_cast<uint32_t>(v));
    StoreLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Typed reads on top of a class that provides Read(void*, size_t).
template <class Derived>
class LEReadOps {
  public:
    uint8_t ReadU8() {
        uint8_t b;
        Self().Read(&b, 1);
        return b;
    }
    uint16_t ReadU16() {
        uint8_t b[2];
        Self().Read(b, 2);
        return LoadLE16(b);
    }
    uint32_t ReadU32() {
        uint8_t b[4];
        Self().Read(b, 4);
        return LoadLE32(b);
    }
    uint64_t ReadU64() {
        uint8_t b[8];
        Self().Read(b, 8);
        return LoadLE64(b);
    }
    int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
    // Length-prefixed string: u16 byte count, then the bytes.
    std::string ReadString16() {
        uint16_t n = ReadU16();
        std::string s(n, '\0');
        Self().Read(s.data(), n);
        return s;
    }

  private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

// Typed writes on top of a class that provides Write(const void*, size_t).
template <class Derived>
class LEWriteOps {
  public:
    void WriteU8(uint8_t v) { Self().Write(&v, 1); }
    void WriteU16(uint16_t v) {
        uint8_t b[2];
        StoreLE16(b, v);
        Self().Write(b, 2);
    }
    void WriteU32(uint32_t v) {
        uint8_t b[4];
        StoreLE32(b, v);
        Self().Write(b, 4);
    }
    void WriteU64(uint64_t v) {
        uint8_t b[8];
        StoreLE64(b, v);
        Self().Write(b, 8);
    }
    void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
    // Raises EError for a text longer than 65 535 bytes rather than writing a wrong length.
    void WriteString16(std::string_view s) {
        if (s.size() > 0xFFFF) throw EError("string too long for a 16-bit length prefix");
        WriteU16(static_cast<uint16_t>(s.size()));
        Self().Write(s.data(), s.size());
    }

  private:
    Derived& Self() { return static_cast<Derived&>(*this); }
};

// A checked cursor over bytes owned by someone else.
class ByteReader : public LEReadOps<ByteReader> {
  public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit ByteReader(std::span<const uint8_t> s) : data_(s.data()), size_(s.size()) {}

    size_t Size() const { return size_; }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    void Seek(size_t pos) {
        if (pos > size_) throw EReadError("seek past the end of the data");
        pos_ = pos;
    }
    void Skip(size_t n) {
        if (n > Remaining()) throw EReadError("read past the end of the data");
        pos_ += n;
    }
    void Read(void* dst, size_t n) {
        if (n > Remaining()) throw EReadError("read past the end of the data");
        if (n) std::memcpy(dst, data_ + pos_, n);
        pos_ += n;
    }
    // The next n bytes in place.
    std::span<const uint8_t> ReadSpan(size_t n) {
        if (n > Remaining()) throw EReadError("read past the end of the data");
        std::span<const uint8_t> r(data_ + pos_, n);
        pos_ += n;
        return r;
    }
    const uint8_t* Current() const { return data_ + pos_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Appends to a byte vector.
class ByteWriter : public LEWriteOps<ByteWriter> {
  public:
    explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}
    void Write(const void* src, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(src);
        out_.insert(out_.end(), p, p + n);
    }
    size_t Size() const { return out_.size(); }

  private:
    std::vector<uint8_t>& out_;
};

// A growable in-memory stream with a position; game files are handed around as these.
class TMemoryStream : public LEReadOps<TMemoryStream>, public LEWriteOps<TMemoryStream> {
  public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    size_t Size() const { return bytes_.size(); }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return bytes_.size() - pos_; }
    void Seek(size_t pos) {
        if (pos > bytes_.size()) throw EReadError("seek past the end of the stream");
        pos_ = pos;
    }
    void Read(void* dst, size_t n) {
        if (n > Remaining()) throw EReadError("read past the end of the stream");
        if (n) std::memcpy(dst, bytes_.data() + pos_, n);
        pos_ += n;
    }
    // Writes at the position, growing the stream as needed.
    void Write(const void* src, size_t n) {
        if (pos_ + n > bytes_.size()) bytes_.resize(pos_ + n);
        if (n) std::memcpy(bytes_.data() + pos_, src, n);
        pos_ += n;
    }
    void Clear() {
        bytes_.clear();
        pos_ = 0;
    }

    const uint8_t* Data() const { return bytes_.data(); }
    uint8_t* Data() { return bytes_.data(); }
    std::vector<uint8_t>& Bytes() { return bytes_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::span<const uint8_t> Span() const { return bytes_; }
    std::string_view Text() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }

  private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

}  // namespace suzuri
