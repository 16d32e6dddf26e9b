// TMessageSelect: a message layer that lays out several entries one below another (the back-log's
// list) and remembers where each went, so that it can draw a band behind an entry, show which
// entry is under the pointer and let the player pick entries by clicking them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layers/MessageLib.h"

namespace suzuri {

inline constexpr int kSelectEntryMax = 128;
inline constexpr uint32_t kSelectDefaultColour = 0x88FFFFFFu;

struct TSelectEntry {
    int top = 0;          // within the text area
    int bottom = 0;       // one past the entry's last row (its next line's top)
    uint32_t colour = 0;  // the band behind it; 0: none
    std::string voice;
    int age = -1;  // the back-log age it shows; -1 for a text that is no entry
    bool clicked = false;
};

// The text without its cursor moves ("p" and "pp" tags). A message page's text begins with one
// (the page's style tags put the cursor on the window's first line), and texts laid out one below
// another must not jump back to the top of the list.
std::string WithoutCursorMoves(std::string_view text);

class TMessageSelect : public TMessageLib {
  public:
    // The list plays nothing itself: no sound object, so clearing a page fades no voice.
    TMessageSelect();

    void Draw(TARGB8888CellDraw& cells, uint32_t mask, int offsetX, int offsetY) override;

    // Forgets every entry and empties the page (the style of the page is kept).
    void ClearEntries();
    // Puts the style tags into effect at once, whatever the tag masks say (the list's own colour,
    // size and font, which the masks keep the entries' tags from changing).
    void ApplyStyle(std::string_view tags);
    // Types the text (without its cursor moves) at once below the previous entry and records it;
    // then the next entry starts `space` pixels lower. False (nothing added) when the list is full
    // or has no room left.
    bool AddEntry(std::string_view text, uint32_t colour, std::string voice, int age, int space);
    // Whether the next entry would start inside the text area.
    bool HasRoom() const;

    void SetSelectColour(uint32_t colour) { selectColour_ = colour; }
    uint32_t SelectColour() const { return selectColour_; }

    // The entry under a screen point (the point must be inside the hit area), or -1.
    int EntryAt(int x, int y) const;
    // A click through the mouse mask inside the hit area toggles the entry under it; its index,
    // or -1 when no entry was toggled.
    int SelectClick(uint32_t mask, int x, int y);
    void ClearClicked();

    const std::vector<TSelectEntry>& Entries() const { return entries_; }
    // The text area's top-left corner on the screen.
    int AreaLeft() const;
    int AreaTop() const;
    int AreaRight() const;

  protected:
    void ClearOwner() override;

  private:
    bool InHitArea(int x, int y) const;
    void FillBand(TARGB8888CellDraw& cells, const TSelectEntry& e, int offsetX, int offsetY,
                  int priority, uint32_t colour) const;

    std::vector<TSelectEntry> entries_;
    uint32_t selectColour_ = kSelectDefaultColour;
};

}  // namespace suzuri
