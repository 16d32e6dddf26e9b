/*
 * Keeps text on the desktop clipboard through SDL, converting between CP932 and UTF-8, and keeps
 * pictures in an in-memory clipboard. Putting a picture empties the desktop text. HasPicture drops
 * the held picture as soon as any desktop text is present, so whichever of the two was put last
 * wins. Picture goes through HasPicture, so it obeys the same rule.
 */
#include "platform/sdl/SdlClipboard.h"

#include <SDL.h>

#include "base/TextConv.h"

namespace suzuri {

namespace {

class SdlClipboard : public Clipboard {
  public:
    bool SetText(std::string_view cp932) override {
        // Text replaces whatever the clipboard held, the in-engine picture included.
        pictures_.Clear();
        return SDL_SetClipboardText(Cp932ToUtf8(cp932).c_str()) == 0;
    }
    std::optional<std::string> Text() override {
        if (!SDL_HasClipboardText()) return std::nullopt;
        // SDL allocates this copy; it is freed only after it has been converted.
        char* utf8 = SDL_GetClipboardText();
        if (!utf8) return std::nullopt;
        std::string text = Utf8ToCp932(utf8);
        SDL_free(utf8);
        return text;
    }
    bool HasText() override { return SDL_HasClipboardText() == SDL_TRUE; }
    bool SetPicture(const ClipboardPicture& picture) override {
        if (!pictures_.SetPicture(picture)) return false;
        // Empty text counts as no text, so HasPicture keeps the picture until another copy of text
        // arrives.
        SDL_SetClipboardText("");
        return true;
    }
    bool HasPicture() override {
        // Desktop text that arrived after the picture replaces it.
        if (pictures_.HasPicture() && HasText()) pictures_.Clear();
        return pictures_.HasPicture();
    }
    std::optional<ClipboardPicture> Picture() override {
        if (!HasPicture()) return std::nullopt;
        return pictures_.Picture();
    }
    bool PicturesShared() const override { return false; }

  private:
    MemoryClipboard pictures_;
};

}  // namespace

std::unique_ptr<Clipboard> CreateSdlClipboard() {
    return std::make_unique<SdlClipboard>();
}

}  // namespace suzuri
