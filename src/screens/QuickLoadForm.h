// The quick-load window `TQuickLoadForm` ("クイックロード"): the quick-save files newest first,
// each captioned from its save header, and a load button that is enabled only on an occupied entry.
// Its texts come from System\QuickSaveLoad\Layout.dat when the game has one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Form.h"

namespace suzuri {

class Dialogs;

inline constexpr char kQuickLoadLayoutFile[] = "System\\QuickSaveLoad\\Layout.dat";

// The window's texts (CP932): built in, replaced by the layout's non-empty keys.
struct TQuickLoadTexts {
    std::string caption, loadButton, cancelButton, fileExistsText, fileEmptyText;
};
TQuickLoadTexts ReadQuickLoadTexts(std::string_view layoutText);
// The built-in texts, or the game's layout when it has one.
TQuickLoadTexts QuickLoadTexts();

struct TQuickLoadEntry {
    std::string file;     // the quick-save file; empty for an entry that cannot be loaded
    std::string caption;  // CP932
    double saveTime = 0;  // 0 when the header does not read
};
// The entries of quick-save files 0 … count − 1, newest first (equal times keep their order),
// captioned with "%%%no" as the position + 1.
std::vector<TQuickLoadEntry> QuickLoadEntries(int count, uint32_t codeKey,
                                              const TQuickLoadTexts& texts);

class TQuickLoadForm : public FormLogic {
  public:
    TQuickLoadForm(int count, uint32_t codeKey);

    // Shows the window; the chosen quick-save file, or empty when the player cancelled. Without
    // dialogs (a game system not yet on a platform) the newest quick save is taken.
    std::string Execute(Dialogs* dialogs);

    Form& GetForm() { return form_; }
    const std::vector<TQuickLoadEntry>& Entries() const { return entries_; }
    void Changed(Form& form, FormControl& control) override;
    bool Pressed(Form& form, FormControl& button) override;

  private:
    // The chosen entry's file, or empty.
    std::string Chosen() const;

    int count_;
    uint32_t codeKey_;
    std::vector<TQuickLoadEntry> entries_;
    Form form_;
};

}  // namespace suzuri
