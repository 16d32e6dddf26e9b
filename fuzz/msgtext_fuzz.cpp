// The message text engine: any text with tags, ruby and line breaks, in any area and writing
// direction, must type to the end in a bounded number of steps, keep its dirty rectangle inside
// the area, and save and load back to the same state.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/Error.h"
#include "base/Stream.h"
#include "layers/MessageText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    if (size < 6) return 0;
    // Six bytes of settings, then the text.
    const int width = data[0] * 2, height = data[1] * 2;
    const bool vertical = (data[2] & 1) != 0;
    const int lineStart = data[2] >> 1;
    const std::string text(reinterpret_cast<const char*>(data + 6), size - 6);

    TMessageText t;
    t.SetArea(0, 0, width, height);
    t.SetVertical(vertical);
    t.SetLineStart(lineStart);
    t.SetTagMasks(data[3], data[4], data[5]);
    t.AppendText(text);
    for (int frame = 0; frame < 64 && t.State() != kMessageIdle; ++frame) {
        if (t.State() == kMessagePageFull) t.Scroll();
        t.Advance(500);
        if (frame % 8 == 7) t.Complete();
    }
    TMemoryStream saved;
    t.SaveState(saved);
    TMessageText loaded;
    saved.Seek(0);
    loaded.LoadState(saved);
    if (!(loaded.Get() == t.Get()) || loaded.MainText() != t.MainText()) std::abort();

    for (int frame = 0; frame < 64 && t.State() != kMessageIdle; ++frame) {
        if (t.State() == kMessagePageFull) t.Scroll();
        t.Complete();
    }
    if (t.State() != kMessageIdle || t.HasUnread()) std::abort();
    const auto& d = t.Get().dirty;
    if (!t.DirtyEmpty() &&
        (d[0] < 0 || d[1] < 0 || d[2] > t.AreaWidth() || d[3] > t.AreaHeight())) {
        std::abort();
    }
    return 0;
}
