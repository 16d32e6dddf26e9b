// The clipboard as the engine sees it: text (CP932 inside the engine, UTF-8 on the desktop) and
// pictures (32-bit ARGB). The SDL backend puts text on the desktop's clipboard; SDL2 has no
// picture clipboard, so pictures stay inside the engine there (see `MemoryClipboard`). The
// headless backend keeps both in memory, so tests can read back what a game put there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suzuri {

struct ClipboardPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // width × height pixels, rows top-down
};

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Puts the text on the clipboard in place of what it held; false when the platform refused it.
    virtual bool SetText(std::string_view cp932) = 0;
    // The clipboard's text, or nullopt when it holds none. Characters CP932 cannot hold become
    // '?'.
    virtual std::optional<std::string> Text() = 0;
    virtual bool HasText() = 0;
    // Puts a picture on the clipboard in place of what it held; false (nothing changed) for an
    // empty or malformed one.
    virtual bool SetPicture(const ClipboardPicture& picture) = 0;
    virtual bool HasPicture() = 0;
    virtual std::optional<ClipboardPicture> Picture() = 0;
    // Whether pictures reach other programs (false: they stay inside the engine).
    virtual bool PicturesShared() const = 0;
};

// Text and picture kept in memory: the headless backend's whole clipboard, and the picture half
// of the SDL backend's.
class MemoryClipboard : public Clipboard {
  public:
    bool SetText(std::string_view cp932) override;
    std::optional<std::string> Text() override { return text_; }
    bool HasText() override { return text_.has_value(); }
    bool SetPicture(const ClipboardPicture& picture) override;
    bool HasPicture() override { return picture_.has_value(); }
    std::optional<ClipboardPicture> Picture() override { return picture_; }
    bool PicturesShared() const override { return false; }
    // Empties the clipboard.
    void Clear();
    // Text and picture at once, as a program that copies a picture with a text form leaves them.
    void Offer(std::optional<std::string> text, std::optional<ClipboardPicture> picture);

  private:
    std::optional<std::string> text_;
    std::optional<ClipboardPicture> picture_;
};

// Whether the picture's size and pixel count agree (and are not absurd).
bool ValidClipboardPicture(const ClipboardPicture& picture);

}  // namespace suzuri
