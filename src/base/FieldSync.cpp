/*
 * Implements the two text fields of TFieldSync; each writes or reads the same layout, depending on
 * the direction.
 */
#include "base/FieldSync.h"

#include "base/Sjis.h"

namespace suzuri {

void TFieldSync::SlotText(std::string& text, size_t slot) {
    if (loading_) {
        const uint8_t n = stream_.ReadU8();
        if (n > slot - 1) throw EReadError("record: a text is longer than its slot");
        // The whole slot is read whatever the length, so the stream stops at the next field; the
        // string is then cut to n bytes.
        std::string bytes(slot - 1, '\0');
        stream_.Read(bytes.data(), bytes.size());
        bytes.resize(n);
        text = std::move(bytes);
        return;
    }
    // The length is also capped at 255 because it is stored in one byte. Example: slot 33 and a
    // 40-byte text store 32 bytes, or 31 if the cut would split a two-byte character.
    const size_t n = SjisPrefix(text, std::min<size_t>(slot - 1, 255)).size();
    stream_.WriteU8(static_cast<uint8_t>(n));
    stream_.Write(text.data(), n);
    Pad(slot - 1 - n);
}

void TFieldSync::String16(std::string& text) {
    if (loading_) {
        text = stream_.ReadString16();
        return;
    }
    const size_t n = SjisPrefix(text, 0xFFFF).size();
    stream_.WriteU16(static_cast<uint16_t>(n));
    stream_.Write(text.data(), n);
}

}  // namespace suzuri
