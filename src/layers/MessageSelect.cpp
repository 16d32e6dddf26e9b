/*
 * Lays out a list of entries in one message layer. Each AddEntry types its text at once, records
 * the rows it took in the text area and moves the cursor below it. Hover and clicks map the
 * pointer's row to those ranges. Draw puts entry bands at z + 8 and the hover band at z + 9, under
 * the text at z + 10. Page check stays off, so text past the area is cut off.
 */
#include "layers/MessageSelect.h"

#include <algorithm>

#include "graphics/PixelKernels.h"

namespace suzuri {

TMessageSelect::TMessageSelect() : TMessageLib(nullptr) {
    // Entries are typed at once and the list never waits for a click: text past the bottom of
    // the area is simply not shown.
    Text().SetPageCheck(false);
}

void TMessageSelect::ClearOwner() {
    TMessageLib::ClearOwner();
    // TMessageLib::ClearOwner resets the text engine, so page check is turned off again here, as
    // in the constructor.
    Text().SetPageCheck(false);
    entries_.clear();
    selectColour_ = kSelectDefaultColour;
}

void TMessageSelect::ClearEntries() {
    // The engine's ClearPage types the current style tags again, which is why the list's style
    // survives.
    Text().ClearPage();
    entries_.clear();
}

void TMessageSelect::ApplyStyle(std::string_view tags) {
    TMessageText& t = Text();
    const auto masks = t.Get().masks;
    // Masks are zeroed so every tag runs, then restored; the tags also enter the log text.
    t.SetTagMasks(0, 0, 0);
    t.AppendText(tags);
    t.Complete();
    t.SetTagMasks(masks[0], masks[1], masks[2]);
}

bool TMessageSelect::HasRoom() const {
    // Only the cursor's y is compared, so an empty area or a cursor at or below the bottom means
    // no room.
    return !Text().AreaEmpty() && Text().Get().y < Text().AreaHeight();
}

std::string WithoutCursorMoves(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // The floor of 1 keeps the loop moving. For example, "[p,0,0]abc" becomes "abc"; other
        // tags stay.
        const size_t n = std::max<size_t>(MessageTokenLength(text, i), 1);
        const std::string_view token = text.substr(i, n);
        bool move = false;
        if (token.size() >= 2 && token.front() == '[') {
            const std::string keyword = ParseMessageTag(token).keyword;
            move = keyword == "p" || keyword == "pp";
        }
        if (!move) kept.append(token);
        i += n;
    }
    return kept;
}

bool TMessageSelect::AddEntry(std::string_view text, uint32_t colour, std::string voice, int age,
                              int space) {
    if (entries_.size() >= static_cast<size_t>(kSelectEntryMax) || !HasRoom()) return false;
    TMessageText& t = Text();
    TSelectEntry e;
    e.top = t.Get().y;
    t.AppendText(WithoutCursorMoves(text));
    t.Complete();
    // The next entry starts on a line of its own; the line return belongs to this entry.
    ApplyStyle("[n]");
    // max keeps the range from being inverted if the text moved the cursor up.
    e.bottom = std::max(t.Get().y, e.top);
    if (space != 0) {
        // For example, bottom 40 and space 8 give "[p,<lineStart>,48]". The gap lies outside every
        // entry's range, so a click there hits nothing.
        const int next = std::max(0, e.bottom + space);
        ApplyStyle("[p," + std::to_string(t.Get().lineStart) + "," + std::to_string(next) + "]");
    }
    e.colour = colour;
    e.voice = std::move(voice);
    e.age = age;
    entries_.push_back(std::move(e));
    return true;
}

int TMessageSelect::AreaLeft() const {
    const auto& a = Text().Get().area;
    return State().x + std::min(a[0], a[2]);
}

int TMessageSelect::AreaTop() const {
    const auto& a = Text().Get().area;
    return State().y + std::min(a[1], a[3]);
}

int TMessageSelect::AreaRight() const {
    const auto& a = Text().Get().area;
    return State().x + std::max(a[0], a[2]);
}

bool TMessageSelect::InHitArea(int x, int y) const {
    const auto& h = State().hit;
    const int px = x - State().x, py = y - State().y;
    return px >= std::min(h[0], h[2]) && px < std::max(h[0], h[2]) && py >= std::min(h[1], h[3]) &&
           py < std::max(h[1], h[3]);
}

int TMessageSelect::EntryAt(int x, int y) const {
    if (!InHitArea(x, y)) return -1;
    // Rows count from the area's top, x is checked only against the hit area, and the first range
    // holding the row wins.
    const int row = y - AreaTop();
    if (row < 0 || row >= Text().AreaHeight()) return -1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (row >= entries_[i].top && row < entries_[i].bottom) return static_cast<int>(i);
    }
    return -1;
}

int TMessageSelect::SelectClick(uint32_t mask, int x, int y) {
    if ((mask & State().mouseMask) == 0) return -1;
    const int index = EntryAt(x, y);
    if (index >= 0) {
        TSelectEntry& e = entries_[static_cast<size_t>(index)];
        e.clicked = !e.clicked;
    }
    return index;
}

void TMessageSelect::ClearClicked() {
    for (TSelectEntry& e : entries_) e.clicked = false;
}

void TMessageSelect::FillBand(TARGB8888CellDraw& cells, const TSelectEntry& e, int offsetX,
                              int offsetY, int priority, uint32_t colour) const {
    // Rows are clamped to the area, so an entry below it gets no band; a band spans the full area
    // width.
    const int height = Text().AreaHeight();
    const int top = std::clamp(e.top, 0, height);
    const int bottom = std::clamp(e.bottom, 0, height);
    if (bottom <= top) return;
    cells.FillCommand(offsetX + AreaLeft(), offsetY + AreaTop() + top, offsetX + AreaRight(),
                      offsetY + AreaTop() + bottom, priority, 0, colour, kBlendBlend);
}

void TMessageSelect::Draw(TARGB8888CellDraw& cells, uint32_t mask, int offsetX, int offsetY) {
    if ((mask & State().drawMask) != 0 && Visible()) {
        for (const TSelectEntry& e : entries_) {
            if (e.colour != 0) FillBand(cells, e, offsetX, offsetY, State().z + 8, e.colour);
        }
        // Hover uses the pointer position recorded in the layer's state.
        const int under = EntryAt(State().mouseX, State().mouseY);
        if (under >= 0) {
            FillBand(cells, entries_[static_cast<size_t>(under)], offsetX, offsetY, State().z + 9,
                     selectColour_);
        }
    }
    // The base draw runs even when the bands were skipped; it does its own mask check.
    TMessageLib::Draw(cells, mask, offsetX, offsetY);
}

}  // namespace suzuri
