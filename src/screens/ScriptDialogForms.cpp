/*
 * Builds each script dialog as a `Form` paired with a `FormLogic` subclass: the constructor lays
 * out the controls, `Changed` and `Pressed` react while `Dialogs::ShowForm` runs the window, and
 * the `TScriptDialogs` methods read the answer back from the form's controls afterwards. The font
 * form writes each change straight into `SystemData()` and applies it, keeping a snapshot so
 * cancel can put the old settings back. The file form browses game-relative folders, always
 * resolved through `JoinDialogPath` and `ScriptDiskPath`. The free functions check names and join
 * dialog paths, and `TScriptDialogs::ChooseFile` puts its `currentFolder_` back after every
 * dialog.
 */
#include "screens/ScriptDialogForms.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/Sjis.h"
#include "base/TextConv.h"
#include "base/TextLines.h"
#include "config/FontSetup.h"
#include "config/MessageTable.h"
#include "config/SystemData.h"
#include "graphics/ARGB8888.h"
#include "graphics/PixelKernels.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "script/GameRecords.h"
#include "script/KelValueLib.h"
#include "storage/ScriptDiskPath.h"
#include "text/FontSystem.h"

namespace suzuri {

namespace {

namespace fs = std::filesystem;

// Fixed size of the name-entry window; its text field is made 60 narrower than this.
constexpr int kNameEntryWidth = 560;
constexpr int kNameEntryHeight = 300;
constexpr int kListEditWidth = 495;
constexpr int kListEditHeight = 449;
// Upper bound for any window side here, and the bound that limits how many sample characters the
// font preview may hold.
constexpr int kLargestWindow = 4096;
// Glyph width and height asked for by a script are clamped to 1 … this, which keeps the preview
// sizes positive and the division in `FontForm` nonzero.
constexpr int kLargestGlyph = 256;
// A folder listing stops after this many folders and files together.
constexpr size_t kMostFolderEntries = 10000;
// Preview sample used when the request gives none; it goes through `SysText` like the other
// built-in words.
constexpr char kDefaultSample[] = "０１あい亜永翳麒―「」";

// Every built-in word of these windows is written as a UTF-8 literal and passed through `SysText`.
const std::string& T(const char8_t* utf8) {
    return SysText(utf8);
}

FormControl Label(const char* id, const std::string& text) {
    FormControl c = MakeControl(id, FormControlKind::Label);
    c.text = text;
    return c;
}

FormControl Button(const char* id, const std::string& label) {
    return MakeControl(id, FormControlKind::Button, label);
}

// One page without tabs, closing with ok and cancel.
Form MakeForm(const char* id, const std::string& caption, int width, int height) {
    Form form;
    form.id = id;
    form.caption = caption;
    form.width = width;
    form.height = height;
    // The single page "main"; `Controls` relies on it being `pages[0]`.
    form.pages.push_back(FormPage{"main", {}, true, {}});
    // Enter presses "ok", while closing and the fallback name "cancel"; the `TScriptDialogs`
    // methods count only an outcome of "ok" as confirmed.
    form.defaultButton = "ok";
    form.closeButton = "cancel";
    form.fallbackButton = "cancel";
    return form;
}

// Valid only for forms from `MakeForm`, which always have exactly one page.
std::vector<FormControl>& Controls(Form& form) {
    return form.pages[0].controls;
}

// The script's text when it gave one, otherwise the built-in word.
std::string WordOr(const std::string& text, const char8_t* word) {
    return text.empty() ? T(word) : text;
}

// Control bytes below 0x20 and the five signs shown on the name-entry window; `NameEntryRefusal`
// applies this to single-byte characters only.
bool RefusedNameCharacter(unsigned char c) {
    return c < 0x20 || c == '"' || c == ',' || c == '\\' || c == '{' || c == '}';
}

// ---- name entry ----

class NameEntryForm : public FormLogic {
  public:
    NameEntryForm(const TTextDialogRecord& record, Dialogs& dialogs)
        : maxLength_(record.maxLength), dialogs_(dialogs) {
        // A record without a caption gets the built-in caption for the window, while the group box
        // still shows the record's (possibly empty) caption.
        form_ = MakeForm("nameentry", record.caption.empty() ? T(u8"テキスト入力") : record.caption,
                         kNameEntryWidth, kNameEntryHeight);
        auto& controls = Controls(form_);
        controls.push_back(MakeControl("group", FormControlKind::Group, record.caption));
        controls.push_back(Label("prompt", record.prompt));
        FormControl name = MakeControl("name", FormControlKind::Text);
        name.text = record.text;
        name.width = kNameEntryWidth - 60;
        name.focus = true;
        controls.push_back(std::move(name));
        // With no maximum (-1) this label is empty.
        controls.push_back(Label("limit", NameEntryLengthLabel(maxLength_)));
        controls.push_back(
            Label("notice", T(u8"[注意] 外字、制御文字、以下の文字は使用できません。")));
        controls.push_back(Label("signs", "\"  ,  \\  {  }"));
        form_.buttons = {Button("ok", "OK"), Button("cancel", T(u8"キャンセル"))};
    }
    Form& GetForm() { return form_; }
    std::string Text() const { return form_.Find("name")->text; }

    void Changed(Form&, FormControl&) override {}
    // Only OK is checked: a refused name shows the notice, and returning false keeps the window
    // open so the player can edit it; cancel always closes.
    bool Pressed(Form& form, FormControl& button) override {
        if (button.id != "ok") return true;
        const std::string refusal = NameEntryRefusal(form.Find("name")->text, maxLength_);
        if (refusal.empty()) return true;
        dialogs_.Notice(ApplicationTitle(), refusal, "");
        return false;
    }

  private:
    // -1 means no length limit.
    int32_t maxLength_;
    Dialogs& dialogs_;
    Form form_;
};

// ---- colour ----

class ColourForm : public FormLogic {
  public:
    explicit ColourForm(uint32_t preset) {
        form_ = MakeForm("colour", T(u8"色の設定"), 360, 180);
        FormControl colour = MakeControl("colour", FormControlKind::Colour, T(u8"色"));
        // Scripts hold 0x00BBGGRR; the value is converted with `SwapRedBlue` for the colour
        // control and masked to 24 bits, so a top byte such as 0xFF never reaches the control.
        colour.value = static_cast<int>(SwapRedBlue(preset) & 0xFFFFFFu);
        Controls(form_).push_back(std::move(colour));
        form_.buttons = {Button("ok", "OK"), Button("cancel", T(u8"キャンセル"))};
    }
    Form& GetForm() { return form_; }
    // 0x00BBGGRR, as the scripts hold colours of the platform.
    uint32_t Colour() const {
        // The reverse of the constructor's conversion, masked again so the script gets 24 bits.
        return SwapRedBlue(static_cast<uint32_t>(form_.Find("colour")->value)) & 0xFFFFFFu;
    }
    void Changed(Form&, FormControl&) override {}
    bool Pressed(Form&, FormControl&) override { return true; }

  private:
    Form form_;
};

// ---- font settings ----

class FontForm : public FormLogic {
  public:
    // `k_` is the request's font number and indexes every font array of `SystemData()` used below.
    explicit FontForm(const TFontDialogRequest& request) : request_(request), k_(request.font) {
        // Example: a script width of 0 becomes 1, so the division on the character limit stays
        // defined.
        request_.glyphWidth = std::clamp(request_.glyphWidth, 1, kLargestGlyph);
        request_.glyphHeight = std::clamp(request_.glyphHeight, 1, kLargestGlyph);
        const std::string sample =
            request_.sample.empty() ? SysText(kDefaultSample) : request_.sample;
        // Walks the sample by characters and keeps only two-byte ones; single-byte characters
        // advance `i` but are never drawn.
        for (size_t i = 0; i < sample.size();) {
            const size_t n = CharLength(sample, i);
            if (n == 2) {
                size_t pos = i;
                characters_.push_back(NextCharacter(sample, pos));
            }
            i += n;
        }
        // The preview may be at most `kLargestWindow` minus a 20-pixel margin wide: with glyphs 32
        // wide that is (4096 − 20) / 32 = 127 characters.
        const size_t most = static_cast<size_t>((kLargestWindow - 20) / request_.glyphWidth);
        if (characters_.size() > most) characters_.resize(most);
        // Snapshot of the settings as they were before the window opened; `Restore` writes these
        // back on cancel.
        const TSystemData& s = SystemData();
        name_ = s.fontName[k_];
        quality_ = s.fontAA[k_];
        style_ = s.fontStyle[k_];
        colour_ = s.fontStyleColor[k_];
        // Example: 11 characters 24 wide need 20 + 264 = 284, so the preview is widened to 340.
        const int previewWidth =
            std::max(340, 20 + static_cast<int>(characters_.size()) * request_.glyphWidth);
        // The window is the preview plus 40, at least 480 wide, and 330 plus the glyph height
        // tall, each capped at `kLargestWindow`.
        form_ = MakeForm("font", request_.title.empty() ? T(u8"フォント設定") : request_.title,
                         std::min(kLargestWindow, std::max(480, previewWidth + 40)),
                         std::min(kLargestWindow, 330 + request_.glyphHeight));
        auto& controls = Controls(form_);
        FormControl name = MakeControl("fontname", FormControlKind::Choice, T(u8"フォント"));
        name.items = s.fontNameList[k_];
        // Stays -1, with no entry chosen, when the current font name is not in the list (compared
        // with `SameText`).
        name.value = -1;
        for (size_t i = 0; i < name.items.size(); ++i) {
            if (SameText(name.items[i], name_)) {
                name.value = static_cast<int>(i);
                break;
            }
        }
        controls.push_back(std::move(name));
        FormControl quality = MakeControl("fontquality", FormControlKind::Choice, T(u8"品質"));
        quality.items = {T(u8"速度優先"), T(u8"標準"), T(u8"画質優先")};
        // Clamped to the three quality items, 0 … 2.
        quality.value = std::clamp(quality_, 0, 2);
        controls.push_back(std::move(quality));
        const char* checks[] = {"bold", "shadow", "outline"};
        const char8_t* words[] = {u8"太字", u8"影をつける", u8"縁をつける"};
        // Style bits: bit 0 bold, bit 1 shadow, bit 2 outline; a style of 5 checks bold and
        // outline. The second and third boxes sit on the line of the first.
        for (int b = 0; b < 3; ++b) {
            FormControl check = MakeControl(checks[b], FormControlKind::Check, T(words[b]));
            check.value = (style_ >> b) & 1;
            check.sameLine = b > 0;
            controls.push_back(std::move(check));
        }
        FormControl colour = MakeControl("fontcolor", FormControlKind::Colour, T(u8"色変更"));
        colour.value = static_cast<int>(SwapRedBlue(static_cast<uint32_t>(colour_)) & 0xFFFFFFu);
        controls.push_back(std::move(colour));
        FormControl preview = MakeControl("preview", FormControlKind::Picture);
        preview.width = previewWidth;
        preview.height = request_.glyphHeight + 16;
        controls.push_back(std::move(preview));
        form_.buttons = {Button("ok", WordOr(request_.okText, u8"設定")),
                         Button("cancel", WordOr(request_.cancelText, u8"キャンセル"))};
        // Draws the preview once before the window shows; `Changed` redraws it afterwards.
        DrawPreview();
    }
    Form& GetForm() { return form_; }

    // Each change goes straight into `SystemData()` and is applied before the preview is redrawn,
    // so the preview shows the real settings; the cancel button undoes them through `Restore`.
    void Changed(Form& form, FormControl& c) override {
        TSystemData& s = SystemData();
        if (c.id == "fontname") {
            // An out-of-range choice is forced to 0; with an empty list the stored font name stays
            // as it was.
            if (c.value < 0 || static_cast<size_t>(c.value) >= c.items.size()) c.value = 0;
            if (!c.items.empty()) s.fontName[k_] = c.items[static_cast<size_t>(c.value)];
        } else if (c.id == "fontquality") {
            s.fontAA[k_] = std::clamp(c.value, 0, 2);
        } else if (c.id == "fontcolor") {
            s.fontStyleColor[k_] =
                static_cast<int32_t>(SwapRedBlue(static_cast<uint32_t>(c.value)) & 0xFFFFFFu);
        } else {
            // Any other control rebuilds the whole style from the three boxes: bold and outline on
            // give 1 + 4 = 5.
            auto on = [&](const char* id) {
                const FormControl* b = form.Find(id);
                return b && b->value != 0 ? 1 : 0;
            };
            s.fontStyle[k_] = on("bold") + 2 * on("shadow") + 4 * on("outline");
        }
        ApplyFontSettings();
        DrawPreview();
    }
    bool Pressed(Form&, FormControl& button) override {
        // OK keeps what `Changed` has already written; only cancel puts the snapshot back.
        if (button.id == "cancel") Restore();
        return true;
    }

  private:
    void Restore() {
        TSystemData& s = SystemData();
        s.fontName[k_] = name_;
        s.fontAA[k_] = quality_;
        s.fontStyle[k_] = style_;
        s.fontStyleColor[k_] = colour_;
        ApplyFontSettings();
    }
    // Fills a grey background and draws the glyphs from x = 10, one glyph width apart, centred
    // vertically, shading from black on the first to white on the last.
    void DrawPreview() {
        FormControl* c = form_.Find("preview");
        TARGB8888 image;
        image.SetSize(c->width, c->height);
        image.FillRect(0, 0, c->width, c->height, 0xFF888888u, kBlendCopy);
        const int y = (c->height - request_.glyphHeight) / 2;
        const size_t n = characters_.size();
        for (size_t g = 0; g < n; ++g) {
            // Example with three characters: g × 255 / 2 gives greys 0, 127 and 255; a single
            // character is black.
            const uint32_t grey = n > 1 ? static_cast<uint32_t>(g * 255 / (n - 1)) : 0;
            DrawGlyph(k_, image, 10 + static_cast<int>(g) * request_.glyphWidth, y, false,
                      0xFF000000u | grey << 16 | grey << 8 | grey, request_.glyphWidth,
                      request_.glyphHeight, characters_[g]);
        }
        // Copies the image row by row into the control's pixel buffer, which is `width` ×
        // `height`, then raises `revision` to mark the picture as changed.
        c->pixels.assign(static_cast<size_t>(c->width) * static_cast<size_t>(c->height), 0);
        for (int row = 0; row < c->height; ++row) {
            std::copy(image.Row(row), image.Row(row) + c->width,
                      c->pixels.begin() + static_cast<ptrdiff_t>(row) * c->width);
        }
        ++c->revision;
    }

    TFontDialogRequest request_;
    size_t k_;
    std::vector<uint32_t> characters_;
    std::string name_;
    int32_t quality_, style_, colour_;
    Form form_;
};

// ---- file open and save ----

// "*" and "?" against a name, ASCII letters in either case.
bool Matches(std::string_view pattern, std::string_view name) {
    // `star` remembers the last '*' seen and `mark` the name position it currently stops at; on a
    // mismatch the '*' takes one more character and matching resumes after it. Comparison is byte
    // by byte.
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing '*'s have been skipped, so a match needs the whole pattern used: "*.txt" matches
    // "A.TXT" but not "a.txt1".
    return p == pattern.size();
}

// A separator counts only as a single-byte character, so a second byte of a two-byte character is
// never split on. The loop runs to `size()` to close the last part: "a||b" gives "a", "", "b", and
// "" gives one empty part.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size();) {
        if (i == text.size() || (text[i] == separator && CharLength(text, i) == 1)) {
            parts.emplace_back(text.substr(start, i - start));
            start = i + 1;
            ++i;
            continue;
        }
        i += CharLength(text, i);
    }
    return parts;
}

struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;
};

// "Texts|*.txt;*.log|All|*.*": names and patterns in turn; none means every file.
std::vector<FileFilter> ParseFilter(std::string_view filter) {
    std::vector<FileFilter> filters;
    if (filter.empty()) return filters;
    const std::vector<std::string> parts = Split(filter, '|');
    // Taken in pairs; a trailing name without patterns is dropped, so "Texts|*.txt|All" gives one
    // filter.
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        filters.push_back({parts[i], Split(parts[i + 1], ';')});
    return filters;
}

// The game folder ("") maps to "."; a path that `ScriptDiskPath` refuses gives "", which
// `IsFolder` and `List` treat as no folder.
std::string HostFolder(const std::string& folder) {
    if (folder.empty()) return ".";
    return ScriptDiskPath(folder, TDiskAccess::Read).value_or(std::string());
}

// Filesystem errors are swallowed and read as not a folder.
bool IsFolder(const std::string& gamePath) {
    const std::string host = HostFolder(gamePath);
    std::error_code ec;
    return !host.empty() && fs::is_directory(host, ec);
}

class FileForm : public FormLogic {
  public:
    FileForm(const TFileDialogRequest& request, const std::string& current, Dialogs& dialogs)
        : request_(request), dialogs_(dialogs), filters_(ParseFilter(request.filter)) {
        // Opens in the engine's current folder unless the request names a folder that joins and
        // exists; a start folder that no longer exists falls back to the game folder.
        folder_ = current;
        if (!request.folder.empty()) {
            if (auto start = JoinDialogPath("", request.folder); start && IsFolder(*start))
                folder_ = *start;
        }
        if (!folder_.empty() && !IsFolder(folder_)) folder_.clear();
        const std::string caption = !request.title.empty() ? request.title
                                    : request.save         ? T(u8"名前を付けて保存")
                                                           : T(u8"ファイルを開く");
        form_ = MakeForm(request.save ? "filesave" : "fileopen", caption, 520, 440);
        auto& controls = Controls(form_);
        // Filled by `List` with the folder being shown.
        controls.push_back(Label("folder", {}));
        FormControl entries = MakeControl("entries", FormControlKind::List);
        entries.height = 220;
        entries.value = -1;
        controls.push_back(std::move(entries));
        FormControl name = MakeControl("name", FormControlKind::Text, T(u8"ファイル名"));
        name.text = request.file;
        name.focus = true;
        controls.push_back(std::move(name));
        // The type choice exists only when the filter parsed to at least one pair; without it
        // `List` shows every file.
        if (!filters_.empty()) {
            FormControl type = MakeControl("type", FormControlKind::Choice, T(u8"ファイルの種類"));
            for (const FileFilter& f : filters_) type.items.push_back(f.name);
            controls.push_back(std::move(type));
        }
        form_.buttons = {Button("ok", request.save ? T(u8"保存") : T(u8"開く")),
                         Button("cancel", T(u8"キャンセル"))};
        List();
    }
    Form& GetForm() { return form_; }
    const std::string& Chosen() const { return chosen_; }

    void Changed(Form& form, FormControl& c) override {
        if (c.id == "type") {
            List();
            return;
        }
        // Only a valid selection in the entry list matters beyond the type choice.
        if (c.id != "entries" || c.value < 0 || static_cast<size_t>(c.value) >= entries_.size())
            return;
        const Entry& e = entries_[static_cast<size_t>(c.value)];
        if (e.folder) {
            if (c.activated) {
                c.activated = false;  // a folder opens; the default button is not pressed
                Enter(e.name);
            }
            return;
        }
        form.Find("name")->text = e.name;
    }

    // In order: an empty name opens a selected folder; the name is joined and resolved; a folder
    // name is entered; the default extension is added; open needs an existing file, save an
    // existing parent and consent to overwrite. Every refusal returns false and keeps the window
    // open.
    bool Pressed(Form& form, FormControl& button) override {
        if (button.id != "ok") return true;
        FormControl* nameField = form.Find("name");
        std::string name = nameField->text;
        if (name.empty()) {
            const FormControl* list = form.Find("entries");
            if (list->value >= 0 && static_cast<size_t>(list->value) < entries_.size() &&
                entries_[static_cast<size_t>(list->value)].folder)
                Enter(entries_[static_cast<size_t>(list->value)].name);
            return false;
        }
        // `JoinDialogPath` refuses absolute paths, drives and ".."; a save resolves the path for
        // writing, an open for reading.
        std::optional<std::string> path = JoinDialogPath(folder_, name);
        const TDiskAccess access = request_.save ? TDiskAccess::Write : TDiskAccess::Read;
        std::optional<std::string> host;
        if (path && !path->empty()) host = ScriptDiskPath(*path, access);
        if (!path || !host) {
            dialogs_.Notice(form.caption, T(u8"ゲームのフォルダとセーブフォルダの外は選べません。"),
                            "");
            return false;
        }
        std::error_code ec;
        // A typed folder name navigates into it instead of choosing it, clearing the name field.
        if (path->empty() || fs::is_directory(*host, ec)) {
            folder_ = *path;
            nameField->text.clear();
            List();
            return false;
        }
        // Only a name without an extension gets one; a leading dot on the request's extension is
        // dropped, so ".sav" and "data" give "data.sav". The longer path is resolved again, and a
        // refusal just keeps the window open.
        if (!request_.extension.empty() && FileExtension(*path).empty()) {
            std::string ext = request_.extension;
            if (ext[0] == '.') ext.erase(0, 1);
            *path += "." + ext;
            host = ScriptDiskPath(*path, access);
            if (!host) return false;
        }
        const bool exists = fs::is_regular_file(*host, ec);
        if (!request_.save && !exists) {
            dialogs_.Notice(form.caption, *path + T(u8"\r\nファイルが見つかりません。"), "");
            return false;
        }
        if (request_.save) {
            // The parent is everything before the last '\'; "save\a.sav" gives "save" and a bare
            // name the game folder "".
            const size_t cut = FindLastChar(*path, '\\');
            const std::string parent = cut == std::string::npos ? "" : path->substr(0, cut);
            if (!IsFolder(parent)) {
                dialogs_.Notice(form.caption, *path + T(u8"\r\nフォルダが見つかりません。"), "");
                return false;
            }
            // Any answer other than 1 keeps the window open without saving.
            if (exists && dialogs_.Question(form.caption,
                                            *path + T(u8"は既に存在します。\r\n上書きしますか？"),
                                            "", "") != 1)
                return false;
        }
        // Game-relative, CP932; `ChooseFile` returns this.
        chosen_ = *path;
        return true;
    }

  private:
    struct Entry {
        std::string name;  // CP932
        bool folder = false;
    };

    // ".." drops the last component and stops at the game folder ""; any other name is entered
    // only if it joins to an existing folder. The list is rebuilt either way.
    void Enter(const std::string& name) {
        if (name == "..") {
            const size_t cut = FindLastChar(folder_, '\\');
            folder_ = cut == std::string::npos ? "" : folder_.substr(0, cut);
        } else if (auto path = JoinDialogPath(folder_, name); path && IsFolder(*path)) {
            folder_ = *path;
        }
        List();
    }

    // Rebuilds the entries from the shown folder with the chosen filter; folders are listed
    // whatever the filter.
    void List() {
        entries_.clear();
        std::vector<std::string> patterns;
        if (const FormControl* type = form_.Find("type");
            type && type->value >= 0 && static_cast<size_t>(type->value) < filters_.size())
            patterns = filters_[static_cast<size_t>(type->value)].patterns;
        std::vector<Entry> folders, files;
        std::error_code ec;
        const std::string host = HostFolder(folder_);
        if (!host.empty()) {
            // Error codes end the walk quietly, so an unreadable folder lists only "..".
            for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
                if (folders.size() + files.size() >= kMostFolderEntries) break;
                const std::optional<std::string> name =
                    TryUtf8ToCp932(it->path().filename().string());
                // Names that do not convert to CP932, are empty or start with '.' are left out.
                if (!name || name->empty() || (*name)[0] == '.') continue;
                // A failed type check counts the entry as a file.
                std::error_code typeError;
                if (it->is_directory(typeError)) {
                    folders.push_back({*name, true});
                } else if (patterns.empty() ||
                           std::any_of(patterns.begin(), patterns.end(),
                                       [&](const std::string& p) { return Matches(p, *name); })) {
                    files.push_back({*name, false});
                }
            }
        }
        // Folders and files are sorted apart with `CompareText`, folders first, with ".." on top
        // except in the game folder; folders show in brackets.
        auto byName = [](const Entry& a, const Entry& b) {
            return CompareText(a.name, b.name) < 0;
        };
        std::sort(folders.begin(), folders.end(), byName);
        std::sort(files.begin(), files.end(), byName);
        if (!folder_.empty()) entries_.push_back({"..", true});
        entries_.insert(entries_.end(), folders.begin(), folders.end());
        entries_.insert(entries_.end(), files.begin(), files.end());
        FormControl* list = form_.Find("entries");
        list->items.clear();
        for (const Entry& e : entries_)
            list->items.push_back(e.folder ? "[" + e.name + "]" : e.name);
        // Each rebuild clears the selection, and the folder label reads "\" plus the folder, e.g.
        // "\save".
        list->value = -1;
        form_.Find("folder")->text = "\\" + folder_;
    }

    TFileDialogRequest request_;
    Dialogs& dialogs_;
    std::vector<FileFilter> filters_;
    std::string folder_;
    std::vector<Entry> entries_;
    std::string chosen_;
    Form form_;
};

// ---- free text ----

class TextEntryForm : public FormLogic {
  public:
    explicit TextEntryForm(const TTextEntryRequest& request) {
        form_ = MakeForm("text", request.title, 460, 220);
        auto& controls = Controls(form_);
        controls.push_back(MakeControl("group", FormControlKind::Group,
                                       WordOr(request.group, u8"テキストを入力してください")));
        FormControl text = MakeControl("text", FormControlKind::Text);
        text.text = request.text;
        text.width = 400;
        text.focus = true;
        controls.push_back(std::move(text));
        // With no second button text, close and fallback are pointed at "ok" as well, so there is
        // no separate cancel button.
        if (request.button2.empty()) {
            // One button, which carries the first button's text.
            form_.buttons = {Button("ok", WordOr(request.button1, u8"OK"))};
            form_.closeButton = "ok";
            form_.fallbackButton = "ok";
        } else {
            // With two buttons both texts are used as given.
            form_.buttons = {Button("ok", request.button1), Button("cancel", request.button2)};
        }
    }
    Form& GetForm() { return form_; }
    void Changed(Form&, FormControl&) override {}
    bool Pressed(Form&, FormControl&) override { return true; }

  private:
    Form form_;
};

// ---- list viewer/editor ----

std::string JoinLines(const TTextLines& lines) {
    // Lines joined with CRLF, none after the last; no lines give "".
    std::string text;
    for (size_t i = 0; i < lines.Count(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

class ListEditForm : public FormLogic {
  public:
    explicit ListEditForm(const TListEditRequest& request) {
        // A script's size is raised to at least 495 × 449 and capped at `kLargestWindow`.
        const int width = std::clamp(request.minWidth, kListEditWidth, kLargestWindow);
        const int height = std::clamp(request.minHeight, kListEditHeight, kLargestWindow);
        form_ = MakeForm("lines", request.title, width, height);
        auto& controls = Controls(form_);
        controls.push_back(MakeControl("group", FormControlKind::Group, request.group));
        FormControl memo = MakeControl("memo", FormControlKind::Memo);
        // A request without lines opens an empty memo.
        if (request.lines) memo.text = JoinLines(*request.lines);
        memo.editable = request.editable;
        controls.push_back(std::move(memo));
        // Each button stays in the row but is hidden when its text is empty.
        FormControl copy = Button("copy", request.copyText);
        copy.visible = !request.copyText.empty();
        FormControl ok = Button("ok", request.okText);
        ok.visible = !request.okText.empty();
        FormControl cancel = Button("cancel", request.cancelText);
        cancel.visible = !request.cancelText.empty();
        form_.buttons = {copy, ok, cancel};
    }
    Form& GetForm() { return form_; }
    void Changed(Form&, FormControl&) override {}
    bool Pressed(Form& form, FormControl& button) override {
        // Copy puts the memo text into the form's clipboard field and keeps the window open.
        if (button.id == "copy") {
            form.clipboard = form.Find("memo")->text;
            return false;
        }
        return true;
    }

  private:
    Form form_;
};

}  // namespace

std::string NameEntryRefusal(std::string_view text, int32_t maxLength) {
    // Counted in bytes: with a maximum of 10, six two-byte characters (12 bytes) are refused, and
    // the message gives 10 and 10 / 2 = 5.
    if (maxLength != -1 && static_cast<int64_t>(text.size()) > maxLength) {
        char message[160];
        std::snprintf(message, sizeof message, "%s%d%s%d%s", T(u8"最大").c_str(), maxLength,
                      T(u8"文字(2バイト文字は").c_str(), maxLength / 2,
                      T(u8"文字)までです。").c_str());
        return message;
    }
    // Walking by characters means trail bytes of two-byte characters are never tested.
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharLength(text, i);
        if (n == 1 && RefusedNameCharacter(static_cast<unsigned char>(text[i])))
            return T(u8"使用禁止文字が含まれています。");
        i += n;
    }
    return {};
}

std::string NameEntryLengthLabel(int32_t maxLength) {
    if (maxLength == -1) return {};
    char message[160];
    std::snprintf(message, sizeof message, "%s%d%s%d%s", T(u8"最大").c_str(), maxLength,
                  T(u8"文字(２バイト文字は").c_str(), maxLength / 2,
                  T(u8"文字)までです。").c_str());
    return message;
}

std::optional<std::string> JoinDialogPath(std::string_view folder, std::string_view name) {
    std::vector<std::string> parts;
    // The folder and then the name are cut into one list of components, so either may carry
    // separators.
    for (int which = 0; which < 2; ++which) {
        const std::string_view text = which == 0 ? folder : name;
        if (text.empty()) continue;
        if (text[0] == '\\' || text[0] == '/') return std::nullopt;  // absolute
        std::string component;
        // Runs one past the end with a virtual '\' that closes the last component.
        for (size_t i = 0; i <= text.size();) {
            const bool end = i == text.size();
            const size_t n = end ? 1 : CharLength(text, i);
            const char c = end ? '\\' : text[i];
            // A single-byte ':' (a drive) or NUL refuses the path.
            if (n == 1 && (c == ':' || c == '\0')) return std::nullopt;
            if (n == 1 && (c == '\\' || c == '/')) {
                if (component == "..") return std::nullopt;
                // Empty components from doubled separators and "." are dropped: folder "save/" and
                // name ".\a.sav" give "save\a.sav"; both empty give "", the game folder.
                if (!component.empty() && component != ".") parts.push_back(component);
                component.clear();
            } else if (!end) {
                component.append(text.substr(i, n));
            }
            i += n;
        }
    }
    std::string path;
    for (const std::string& part : parts) {
        if (!path.empty()) path += '\\';
        path += part;
    }
    return path;
}

bool TScriptDialogs::NameEntry(TTextDialogRecord& record) {
    // Without dialogs the record is left as it was and the answer is false.
    if (!dialogs_) return false;
    NameEntryForm logic(record, *dialogs_);
    const FormOutcome outcome = dialogs_->ShowForm(logic.GetForm(), logic);
    // A script variable holds at most this much; a longer name would make its answer an error.
    record.text = std::string(SjisPrefix(logic.Text(), kMaxElementText));
    // True only for OK; the text is written back whichever button closed the window.
    return outcome.button == "ok";
}

TColourAnswer TScriptDialogs::ChooseColour(uint32_t preset) {
    // The preset is returned unchanged unless OK was pressed.
    TColourAnswer answer{false, preset};
    if (!dialogs_) return answer;
    ColourForm logic(preset);
    if (dialogs_->ShowForm(logic.GetForm(), logic).button == "ok") {
        answer.confirmed = true;
        answer.colour = logic.Colour();
    }
    return answer;
}

bool TScriptDialogs::FontSettings(const TFontDialogRequest& request) {
    if (!dialogs_) return false;
    FontForm logic(request);
    return dialogs_->ShowForm(logic.GetForm(), logic).button == "ok";
}

TFileDialogAnswer TScriptDialogs::ChooseFile(const TFileDialogRequest& request) {
    TFileDialogAnswer answer;
    if (!dialogs_) return answer;
    // The engine's current folder is what it was before, whatever the player browsed to.
    const std::string current = currentFolder_;
    FileForm logic(request, current, *dialogs_);
    // Confirmed only for OK with a chosen file.
    if (dialogs_->ShowForm(logic.GetForm(), logic).button == "ok" && !logic.Chosen().empty()) {
        answer.confirmed = true;
        answer.file = logic.Chosen();
    }
    currentFolder_ = current;
    return answer;
}

TTextEntryAnswer TScriptDialogs::EnterText(const TTextEntryRequest& request) {
    TTextEntryAnswer answer;
    // Without dialogs the answer keeps the script's text and `button1` false.
    answer.text = request.text;
    if (!dialogs_) return answer;
    TextEntryForm logic(request);
    answer.button1 = dialogs_->ShowForm(logic.GetForm(), logic).button == "ok";
    // Clipped to `kMaxElementText` bytes with `SjisPrefix`.
    answer.text = std::string(SjisPrefix(logic.GetForm().Find("text")->text, kMaxElementText));
    return answer;
}

bool TScriptDialogs::EditLines(const TListEditRequest& request) {
    if (!dialogs_) return false;
    ListEditForm logic(request);
    const bool ok = dialogs_->ShowForm(logic.GetForm(), logic).button == "ok";
    // The lines are replaced whenever the memo is editable and lines were given, whichever button
    // closed the window.
    if (request.editable && request.lines) {
        TTextLines lines;
        const std::string& text = logic.GetForm().Find("memo")->text;
        size_t start = 0;
        // Splits on '\n' and drops one '\r' before it, so "a\r\nb\r\n" gives "a" and "b", with no
        // empty last line; each line is clipped to `kMaxLineBytes`, and a refused `Append` keeps
        // the lines so far.
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            size_t cut = end;
            if (cut > start && text[cut - 1] == '\r') --cut;
            if (!lines.Append(
                    SjisPrefix(text.substr(start, cut - start), TTextLines::kMaxLineBytes)))
                break;
            start = end + 1;
        }
        request.lines->Swap(lines);
    }
    return ok;
}

}  // namespace suzuri
