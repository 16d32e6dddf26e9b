/*
 * Checks pictures and keeps the in-memory clipboard, where text and picture replace each other:
 * setting one drops the other, while Offer can keep both at once.
 */
#include "platform/Clipboard.h"

#include <utility>

namespace suzuri {

namespace {
// A clipboard picture larger than this many pixels is refused (1 GiB of ARGB).
constexpr int64_t kMaxPicturePixels = int64_t{1} << 28;
}  // namespace

bool ValidClipboardPicture(const ClipboardPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    // Widened to 64 bits before multiplying, so 70000 × 70000 cannot overflow int and slip under
    // the limit.
    const int64_t pixels = int64_t{picture.width} * picture.height;
    return pixels <= kMaxPicturePixels && picture.argb.size() == static_cast<size_t>(pixels);
}

bool MemoryClipboard::SetText(std::string_view cp932) {
    text_ = std::string(cp932);
    picture_.reset();
    return true;
}

bool MemoryClipboard::SetPicture(const ClipboardPicture& picture) {
    if (!ValidClipboardPicture(picture)) return false;
    picture_ = picture;
    text_.reset();
    return true;
}

void MemoryClipboard::Offer(std::optional<std::string> text,
                            std::optional<ClipboardPicture> picture) {
    text_ = std::move(text);
    picture_.reset();
    // A malformed picture is dropped silently, leaving the clipboard with the offered text alone.
    if (picture && ValidClipboardPicture(*picture)) picture_ = std::move(picture);
}

void MemoryClipboard::Clear() {
    text_.reset();
    picture_.reset();
}

}  // namespace suzuri
