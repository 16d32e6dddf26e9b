// What the "dlg" and "dlgs" objects ask of the game system's dialogs. The dialogs are forms drawn
// above this folder (screens/ScriptDialogForms.h); the game system plugs them in through
// TGameObjectServices::scriptDialogs, and a command that finds none plugged in is unknown.
// All texts are CP932.
#pragma once

#include <cstdint>
#include <string>

namespace suzuri {

struct TTextDialogRecord;
class TTextLines;

struct TColourAnswer {
    bool confirmed = false;
    uint32_t colour = 0;  // 0x00BBGGRR: red in the low byte
};

struct TFontDialogRequest {
    int font = 0;  // 0–7
    std::string title, okText, cancelText, sample;
    int glyphWidth = 32, glyphHeight = 32;
};

struct TFileDialogRequest {
    bool save = false;
    std::string file, title, folder, extension, filter;
};
struct TFileDialogAnswer {
    bool confirmed = false;
    std::string file;  // game-relative, "\" separators
};

struct TTextEntryRequest {
    std::string text, title, group, button1, button2;
};
struct TTextEntryAnswer {
    bool button1 = false;
    std::string text;
};

struct TListEditRequest {
    TTextLines* lines = nullptr;  // the list shown, and written back when editable; may be null
    std::string title, group, copyText, okText, cancelText;
    bool editable = false;
    int minWidth = 0, minHeight = 0;
};

class IScriptDialogs {
  public:
    virtual ~IScriptDialogs() = default;
    // The name-entry dialog over the record: true when closed with OK. The record's text takes
    // the field's content either way.
    virtual bool NameEntry(TTextDialogRecord& record) = 0;
    virtual TColourAnswer ChooseColour(uint32_t preset) = 0;
    // True when confirmed; changes go to the live settings at once, cancel puts them back.
    virtual bool FontSettings(const TFontDialogRequest& request) = 0;
    virtual TFileDialogAnswer ChooseFile(const TFileDialogRequest& request) = 0;
    virtual TTextEntryAnswer EnterText(const TTextEntryRequest& request) = 0;
    // True when closed with OK.
    virtual bool EditLines(const TListEditRequest& request) = 0;
};

}  // namespace suzuri
