// The windows behind the "dlg" and "dlgs" objects, as forms (platform/Form.h): name entry with its
// length and character checks, colour choice, font settings with a live preview, file open and
// save inside the game and save folders, free text, and the list viewer/editor. `TScriptDialogs`
// is what the game system plugs into its interpreters (objects/ScriptDialogs.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "objects/ScriptDialogs.h"

namespace suzuri {

class Dialogs;

// The notice that refuses a name (CP932), or empty when the name may be taken: with a maximum
// (not -1) a text longer in bytes gets the length message; then a text with a control character,
// '"', ',', '\', '{' or '}' (walked by characters: two-byte characters are never refused) gets
// the refused-character message.
std::string NameEntryRefusal(std::string_view text, int32_t maxLength);
// The length label of the name-entry dialog: empty without a maximum.
std::string NameEntryLengthLabel(int32_t maxLength);

// A file dialog's name joined to its folder (both game-relative, CP932, "\" or "/"), with "."
// components dropped and "\" separators; nullopt for an absolute path, a drive, or a ".."
// component: the dialogs never leave the game folder and the save folder.
std::optional<std::string> JoinDialogPath(std::string_view folder, std::string_view name);

class TScriptDialogs : public IScriptDialogs {
  public:
    // Without dialogs (a game system not on a platform) every window closes as cancelled.
    explicit TScriptDialogs(Dialogs* dialogs) : dialogs_(dialogs) {}

    bool NameEntry(TTextDialogRecord& record) override;
    TColourAnswer ChooseColour(uint32_t preset) override;
    bool FontSettings(const TFontDialogRequest& request) override;
    TFileDialogAnswer ChooseFile(const TFileDialogRequest& request) override;
    TTextEntryAnswer EnterText(const TTextEntryRequest& request) override;
    bool EditLines(const TListEditRequest& request) override;

    // The engine's current folder for the file dialogs (game-relative, "" for the game folder):
    // where a dialog without an initial folder opens. Browsing in a dialog never moves it, and the
    // process's own working folder is never changed.
    const std::string& CurrentFolder() const { return currentFolder_; }

  private:
    Dialogs* dialogs_;
    std::string currentFolder_;
};

}  // namespace suzuri
