// One function per fixed-layout record, used in both directions: a record's Sync(TFieldSync&) names
// each field once, in stream order, and the same code writes it to a save or reads it back. Reads
// check every length: short data, a length byte beyond its slot or a 16-bit text past the end all
// raise EReadError the same way, so every record fails alike on damaged data.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/Error.h"
#include "base/Stream.h"

namespace suzuri {

class TFieldSync {
  public:
    static TFieldSync Writer(TMemoryStream& stream) { return TFieldSync(stream, false); }
    static TFieldSync Reader(TMemoryStream& stream) { return TFieldSync(stream, true); }

    bool Loading() const { return loading_; }
    TMemoryStream& Stream() { return stream_; }

    void U8(uint8_t& v) { Bytes(&v, 1); }
    void U16(uint16_t& v) {
        if (loading_) {
            v = stream_.ReadU16();
        } else {
            stream_.WriteU16(v);
        }
    }
    void U32(uint32_t& v) {
        if (loading_) {
            v = stream_.ReadU32();
        } else {
            stream_.WriteU32(v);
        }
    }
    void I32(int32_t& v) {
        uint32_t u = static_cast<uint32_t>(v);
        U32(u);
        v = static_cast<int32_t>(u);
    }
    void F32(float& v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
        std::memcpy(&v, &u, 4);
    }
    void F64(double& v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        if (loading_) {
            u = stream_.ReadU64();
        } else {
            stream_.WriteU64(u);
        }
        std::memcpy(&v, &u, 8);
    }
    // A one-byte flag or small number kept in a wider variable (bool, an enum, an int).
    template <typename T>
    void Byte(T& v) {
        uint8_t b = static_cast<uint8_t>(v);
        U8(b);
        v = static_cast<T>(b);
    }
    // Plain fields in stream order: uint8_t, uint32_t, int32_t, float, and std::arrays of them.
    // Only these exact types bind, so a field never changes width by accident.
    template <typename... T>
    void Values(T&... v) {
        (Value(v), ...);
    }
    void Value(uint8_t& v) { U8(v); }
    void Value(uint32_t& v) { U32(v); }
    void Value(int32_t& v) { I32(v); }
    void Value(float& v) { F32(v); }
    template <typename T, size_t N>
    void Value(std::array<T, N>& values) {
        for (T& v : values) Value(v);
    }
    template <typename T, size_t N>
    void I32s(std::array<T, N>& values) {
        for (T& v : values) {
            int32_t i = static_cast<int32_t>(v);
            I32(i);
            v = static_cast<T>(i);
        }
    }

    // Raw bytes (a fixed block, a magic).
    void Bytes(void* data, size_t size) {
        if (loading_) {
            stream_.Read(data, size);
        } else {
            stream_.Write(data, size);
        }
    }
    // The tag that opens a block: written as given; on reading any other value is damage and
    // raises EReadError with `what`.
    void Tag(uint32_t tag, const char* what) {
        uint32_t v = tag;
        U32(v);
        if (v != tag) throw EReadError(what);
    }
    // Unused bytes: zeros when writing, skipped (whatever they hold) when reading.
    void Pad(size_t size) {
        if (loading_) {
            if (size > stream_.Remaining()) throw EReadError("record: read past the end");
            stream_.Seek(stream_.Position() + size);
        } else {
            static constexpr uint8_t kZeros[64] = {};
            while (size > 0) {
                size_t n = std::min(size, sizeof kZeros);
                stream_.Write(kZeros, n);
                size -= n;
            }
        }
    }

    // A text in a slot of `slot` bytes: a length byte and up to slot - 1 bytes, zero-padded. A
    // longer text is cut when written (never in the middle of a two-byte character); a length byte
    // beyond the slot is damage.
    void SlotText(std::string& text, size_t slot);
    // A text with a 16-bit length prefix; a text over 65 535 bytes is cut when written.
    void String16(std::string& text);

  private:
    TFieldSync(TMemoryStream& stream, bool loading) : stream_(stream), loading_(loading) {}

    TMemoryStream& stream_;
    bool loading_;
};

}  // namespace suzuri
