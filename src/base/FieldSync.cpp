#include "base/FieldSync.h"

#include "base/Sjis.h"

namespace suzuri {

size_t SjisCut(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i + CharLength(text, i);
        if (next > limit) break;
        i = next;
    }
    return i;
}

void TFieldSync::SlotText(std::string& text, size_t slot) {
    if (loading_) {
        const uint8_t n = stream_.ReadU8();
        if (n > slot - 1) throw EReadError("record: a text is longer than its slot");
        std::string bytes(slot - 1, '\0');
        stream_.Read(bytes.data(), bytes.size());
        bytes.resize(n);
        text = std::move(bytes);
        return;
    }
    const size_t n = SjisCut(text, std::min<size_t>(slot - 1, 255));
    stream_.WriteU8(static_cast<uint8_t>(n));
    stream_.Write(text.data(), n);
    Pad(slot - 1 - n);
}

void TFieldSync::String16(std::string& text) {
    if (loading_) {
        text = stream_.ReadString16();
        return;
    }
    const size_t n = SjisCut(text, 0xFFFF);
    stream_.WriteU16(static_cast<uint16_t>(n));
    stream_.Write(text.data(), n);
}

}  // namespace suzuri
