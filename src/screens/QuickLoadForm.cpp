/*
 * Builds the quick load window. QuickLoadTexts takes its texts from a layout file, with built-in
 * texts for any key that is missing or empty; QuickLoadEntries reads each quick save slot's
 * header, orders the slots newest first and expands their captions. The constructor puts those
 * captions into a list and a load button that is enabled only while a readable entry is selected.
 * Execute shows the form and returns the chosen save file's name, or an empty string on cancel;
 * without dialogs it returns NewestQuickSaveName instead.
 */
#include "screens/QuickLoadForm.h"

#include <algorithm>
#include <optional>

#include "base/Error.h"
#include "base/TextConv.h"
#include "config/SettingsIndex.h"
#include "platform/Dialogs.h"
#include "screens/FileSelectScreen.h"
#include "storage/GameFiles.h"
#include "storage/SaveFolder.h"

namespace suzuri {

namespace {

constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 239;
constexpr int kListHeight = 140;

}  // namespace

TQuickLoadTexts ReadQuickLoadTexts(std::string_view layoutText) {
    TQuickLoadTexts texts{SysText(u8"クイックロード"), SysText(u8"ロードする"),
                          SysText(u8"キャンセル"),
                          SysText(u8"%%%no : %%%4y/%%%mm/%%%dd %%%hh:%%%nn:%%%ss %%%text"),
                          SysText(u8"%%%no : ----")};
    TSettingsIndex index(layoutText);
    // A key that is missing or empty keeps the built-in text, so an empty layoutText yields all
    // five defaults.
    auto take = [&](const char* key, std::string& text) {
        std::string value = index.Get(key);
        if (!value.empty()) text = std::move(value);
    };
    take("FormCaption", texts.caption);
    take("OkButton", texts.loadButton);
    take("CancelButton", texts.cancelButton);
    take("FileExistsText", texts.fileExistsText);
    take("FileEmptyText", texts.fileEmptyText);
    return texts;
}

TQuickLoadTexts QuickLoadTexts() {
    // A missing layout file or an EError while reading it gives the built-in texts; exceptions of
    // other types are not caught here.
    try {
        if (!ResolveGamePath(kQuickLoadLayoutFile).empty()) {
            if (auto stream = LoadGameFile(kQuickLoadLayoutFile))
                return ReadQuickLoadTexts(stream->Text());
        }
    } catch (const EError&) {
        // A layout that cannot be read leaves the built-in texts.
    }
    return ReadQuickLoadTexts({});
}

std::vector<TQuickLoadEntry> QuickLoadEntries(int count, uint32_t codeKey,
                                              const TQuickLoadTexts& texts) {
    struct Found {
        TQuickLoadEntry entry;
        std::optional<TSaveHeader> header;
        bool exists = false;
    };
    std::vector<Found> found;
    // Each slot 0..count-1 gets one entry, and a negative count gives none. A missing or
    // unreadable slot keeps an empty file name and the entry's default saveTime.
    for (int n = 0; n < std::max(count, 0); ++n) {
        Found f;
        const std::string name = QuickSaveFileName(n);
        f.exists = SaveFileExists(name);
        if (f.exists) {
            if (auto save = ReadSaveHeader(name, false, codeKey)) {
                f.header = save->Header();
                f.entry.file = name;
                f.entry.saveTime = f.header->saveTime;
            }
        }
        found.push_back(std::move(f));
    }
    // Newest first; equal times keep their order.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.entry.saveTime > b.entry.saveTime;
    });
    std::vector<TQuickLoadEntry> entries;
    const TSaveHeader empty;
    for (size_t i = 0; i < found.size(); ++i) {
        Found& f = found[i];
        const int position = static_cast<int>(i);
        if (f.header) {
            f.entry.caption = ExpandFileCaption(texts.fileExistsText, position, &*f.header);
        } else {
            // An unreadable header shows the empty text with an empty header's values.
            f.entry.caption =
                ExpandFileCaption(texts.fileEmptyText, position, f.exists ? &empty : nullptr);
        }
        entries.push_back(std::move(f.entry));
    }
    return entries;
}

TQuickLoadForm::TQuickLoadForm(int count, uint32_t codeKey) : count_(count), codeKey_(codeKey) {
    const TQuickLoadTexts texts = QuickLoadTexts();
    entries_ = QuickLoadEntries(count_, codeKey_, texts);
    form_.id = "quickload";
    form_.caption = texts.caption;
    form_.width = kWindowWidth;
    form_.height = kWindowHeight;
    form_.defaultButton = "load";
    form_.closeButton = "cancel";
    form_.fallbackButton = "cancel";
    FormPage page;
    page.id = "list";
    FormControl list;
    list.id = "entry";
    list.kind = FormControlKind::List;
    // -1 means no row selected, which is why the load button also starts disabled.
    list.value = -1;
    list.height = kListHeight;
    for (const TQuickLoadEntry& e : entries_) list.items.push_back(e.caption);
    page.controls.push_back(std::move(list));
    form_.pages.push_back(std::move(page));
    FormControl load;
    load.id = "load";
    load.kind = FormControlKind::Button;
    load.label = texts.loadButton;
    load.enabled = false;
    FormControl cancel;
    cancel.id = "cancel";
    cancel.kind = FormControlKind::Button;
    cancel.label = texts.cancelButton;
    form_.buttons = {load, cancel};
}

std::string TQuickLoadForm::Chosen() const {
    const FormControl* list = form_.Find("entry");
    // Empty when nothing is selected, the index is out of range, or the row's slot had no readable
    // header.
    if (!list || list->value < 0 || static_cast<size_t>(list->value) >= entries_.size()) return {};
    return entries_[static_cast<size_t>(list->value)].file;
}

void TQuickLoadForm::Changed(Form& form, FormControl& control) {
    if (control.id != "entry") return;
    // Rows for missing or unreadable slots select nothing loadable, so the load button stays
    // disabled on them.
    if (FormControl* load = form.Find("load")) load->enabled = !Chosen().empty();
}

bool TQuickLoadForm::Pressed(Form&, FormControl& button) {
    if (button.id == "cancel") return true;
    // True closes the window: always for cancel, and for load only when a readable entry is
    // chosen.
    return button.id == "load" && !Chosen().empty();
}

std::string TQuickLoadForm::Execute(Dialogs* dialogs) {
    if (!dialogs) return NewestQuickSaveName(count_, codeKey_);
    const FormOutcome outcome = dialogs->ShowForm(form_, *this);
    // Closing the window any other way maps to cancel through closeButton, which yields an empty
    // string here.
    return outcome.button == "load" ? Chosen() : std::string();
}

}  // namespace suzuri
