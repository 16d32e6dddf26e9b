/*
 * Runs the save and load file-selection screen: a layout file becomes button and image layers
 * whose action names ("dataN", "pageN", "open", "delete" and others) decide what each one shows
 * and does. Open reads the layout (only again when its path changes), tints a capture of the
 * game's picture and lays out the current page. Each Step counts down a mute time, feeds the
 * pointer to the layers and hands a click to Act. Act and its helpers change the selection, the
 * page or the save files and then call LayOut, which reads slot headers again and relabels every
 * layer. A choice or a cancel is stored by Finish and returned by Step only once the mute time has
 * run out.
 */
#include "screens/FileSelectScreen.h"
#include "screens/QuickLoadForm.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/HostPath.h"
#include "base/KeyValue.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "config/MessageTable.h"
#include "config/SettingsIndex.h"
#include "config/SystemData.h"
#include "graphics/CellDraw.h"
#include "input/InputLib.h"
#include "input/SystemKeyLib.h"
#include "layers/ButtonLib.h"
#include "layers/ImageLib.h"
#include "layers/ScriptGraphics.h"
#include "objects/ObjectServices.h"
#include "platform/Dialogs.h"
#include "script/KelScript.h"
#include "sound/Sound.h"
#include "storage/GameFiles.h"
#include "storage/SaveFolder.h"

namespace suzuri {

namespace {

// The length that SjisPrefix cuts a layer's action name to.
constexpr size_t kActionMax = 63;
// Far beyond any screen; keeps sums such as z + 100 inside 32 bits.
constexpr int64_t kCoordinateLimit = 0xFFFFFF;
constexpr uint32_t kAllMasks = 0xFFFFFFFFu;
constexpr int kKeyBackspace = 8;
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;

// A missing or unreadable number reads as 0, and any other is clamped to ±kCoordinateLimit; for
// example "20000000" gives 16777215.
int32_t LayoutNumber(const std::string& item) {
    const int64_t v = ParseSettingInt(item).value_or(0);
    return static_cast<int32_t>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}

// Reads one layer's keys. The key names come from the format prefix + "[%d]." + field and the
// index, so prefix "btn" with index 2 reads the Action, Filename, Position, HitSize and TextSize
// of button 2. Filename holds the picture and an optional second file; Position holds x, y and z;
// the two size keys hold four numbers each.
TFileSelectLayoutEntry ReadEntry(const TSettingsIndex& kv, const char* prefix, int i) {
    auto key = [&](const char* field) {
        return IndexedKey((std::string(prefix) + "[%d]." + field).c_str(), i);
    };
    TFileSelectLayoutEntry e;
    e.action = std::string(SjisPrefix(SplitLayoutValue(kv.Get(key("Action")))[0], kActionMax));
    const std::vector<std::string> files = SplitLayoutValue(kv.Get(key("Filename")));
    e.file = files[0];
    e.extra = files[1];
    const std::vector<std::string> pos = SplitLayoutValue(kv.Get(key("Position")));
    e.x = LayoutNumber(pos[0]);
    e.y = LayoutNumber(pos[1]);
    e.z = LayoutNumber(pos[2]);
    const std::vector<std::string> hit = SplitLayoutValue(kv.Get(key("HitSize")));
    const std::vector<std::string> text = SplitLayoutValue(kv.Get(key("TextSize")));
    for (size_t k = 0; k < 4; ++k) {
        e.hit[k] = LayoutNumber(hit[k]);
        e.text[k] = LayoutNumber(text[k]);
    }
    return e;
}

// An integer key kept within [low, high]; a value outside is a fault worth a line.
int32_t BoundedKey(const TSettingsIndex& kv, std::string_view key, int32_t low, int32_t high,
                   std::vector<std::string>* problems) {
    // A missing key reads as 0. For example, with the range 0..10 a value of -3 is noted as
    // "Key=-3 (0..10)" and 0 is returned.
    const int32_t v = kv.Int(key, 0);
    if (v >= low && v <= high) return v;
    if (problems) {
        problems->push_back(std::string(key) + "=" + std::to_string(v) + " (" +
                            std::to_string(low) + ".." + std::to_string(high) + ")");
    }
    return std::clamp(v, low, high);
}

// Every occurrence of `pattern` (ASCII, matched ignoring case) replaced; replaced text is not
// scanned again.
std::string ReplaceAllIgnoringCase(std::string_view text, std::string_view pattern,
                                   std::string_view value) {
    std::string out;
    out.reserve(text.size());
    // The text is walked one character at a time (CharLength), so a match can only begin on a
    // character's first byte and never inside a two-byte character. For example, "No.%%%NO" with
    // pattern "%%%no" and value "3" gives "No.3".
    for (size_t i = 0; i < text.size();) {
        if (i + pattern.size() <= text.size() &&
            SameText(text.substr(i, pattern.size()), pattern)) {
            out.append(value);
            i += pattern.size();
        } else {
            // The min keeps a character length that runs past the end from reading beyond the
            // text.
            const size_t n = std::min(CharLength(text, i), text.size() - i);
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Zero-pads to at least `width` digits, so (7, 2) gives "07"; a longer number is kept whole, so
// (2024, 2) gives "2024".
std::string Digits(int value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    return buffer;
}

// "page12" → 12 for prefix "page"; nullopt unless a number below `limit` follows the prefix.
std::optional<int> IndexedAction(std::string_view action, std::string_view prefix, int limit) {
    // The prefix must match exactly, including case, and at least one character must follow it, so
    // a bare "page" is rejected.
    if (action.size() <= prefix.size() || action.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    const std::string_view digits = action.substr(prefix.size());
    int n = 0;
    // The whole rest must parse as a number. "page01" gives 1, "page1a" is rejected, and "page-1"
    // parses to -1 but is then rejected by n < 0.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size() || n < 0 || n >= limit) {
        return std::nullopt;
    }
    return n;
}

void LayoutError(const std::string& text) {
    WriteErrorLog("[ERROR]:" + text);
}

}  // namespace

// Reads every key with its default. The mute times are kept non-negative, PageDataCount stays
// within 0..kFileSelectPositions, and the button and image counts stay within
// 0..kFileSelectMaxEntries. Buttons and images are then read for indexes 0 up to those counts. An
// empty text yields a layout with no layers at all.
TFileSelectLayout ReadFileSelectLayout(std::string_view text, std::vector<std::string>* problems) {
    const TSettingsIndex kv(text);
    TFileSelectLayout layout;
    // mode is read without bounds. A non-zero mode makes a click on another slot move the
    // selection instead of swapping, and makes a page change drop the selection.
    layout.mode = kv.Int("mode", 0);
    layout.pageDataCount = BoundedKey(kv, "PageDataCount", 0, kFileSelectPositions, problems);
    layout.blendColor = static_cast<uint32_t>(kv.Int("BlendColor", 0));
    layout.beginMuteTime = BoundedKey(kv, "BeginMuteTime", 0, INT32_MAX, problems);
    layout.clickMuteTime = BoundedKey(kv, "ClickMuteTime", 0, INT32_MAX, problems);
    layout.endMuteTime = BoundedKey(kv, "EndMuteTime", 0, INT32_MAX, problems);
    layout.fileExistsText = kv.Get("FileExistsText");
    layout.fileSelectText = kv.Get("FileSelectText");
    layout.fileEmptyExistsText = kv.Get("FileEmptyExistsText");
    layout.fileEmptySelectText = kv.Get("FileEmptySelectText");
    layout.noData = SplitLayoutValue(kv.Get("NoData"))[0];
    const std::vector<std::string> marker = SplitLayoutValue(kv.Get("newimg.filename"));
    layout.newFile = marker[0];
    layout.newExtra = marker[1];
    const int32_t buttons = BoundedKey(kv, "ButtonCount", 0, kFileSelectMaxEntries, problems);
    const int32_t images = BoundedKey(kv, "ImageCount", 0, kFileSelectMaxEntries, problems);
    for (int i = 0; i < buttons; ++i) layout.buttons.push_back(ReadEntry(kv, "btn", i));
    for (int i = 0; i < images; ++i) layout.images.push_back(ReadEntry(kv, "img", i));
    return layout;
}

// "%%%no" is replaced by slot + 1, so slot 0 shows as 1, even for an empty slot. The date, the
// captions and the excerpt are filled in only when a header is given.
std::string ExpandFileCaption(std::string_view pattern, int slot, const TSaveHeader* header) {
    std::string text = ReplaceAllIgnoringCase(pattern, "%%%no", std::to_string(slot + 1));
    if (!header) return text;
    const TDateParts d = DecodeDateTime(header->saveTime);
    const std::pair<std::string_view, std::string> fields[] = {
        {"%%%yy", Digits(((d.year % 100) + 100) % 100, 2)},
        {"%%%4y", Digits(d.year, 4)},
        {"%%%mm", Digits(d.month, 2)},
        {"%%%dd", Digits(d.day, 2)},
        {"%%%hh", Digits(d.hour, 2)},
        {"%%%nn", Digits(d.minute, 2)},
        {"%%%ss", Digits(d.second, 2)},
        {"%%%name0", header->captions[0]},
        {"%%%name1", header->captions[1]},
        {"%%%name2", header->captions[2]},
        {"%%%name3", header->captions[3]},
        {"%%%text", header->excerpt},
    };
    for (const auto& [placeholder, value] : fields) {
        text = ReplaceAllIgnoringCase(text, placeholder, value);
    }
    return text;
}

// Slot numbers start at 0 here, so slot 0 is "SaveData0.svd" while its caption shows 1.
std::string SlotFileName(int slot) {
    return "SaveData" + std::to_string(slot) + ".svd";
}

bool FileSelectResultSaves(const TScreenResult& result) {
    // Compares the motion names ignoring case; only the two save motions count, and the load
    // motions do not.
    return SameText(result.motion, "*OnSave") || SameText(result.motion, "*OnQuickSave");
}

// ---- the screen ----

TKelFileselect::TKelFileselect(TScreenContext context, TFileSelectPurpose purpose, Dialogs* dialogs)
    : context_(context),
      purpose_(purpose),
      dialogs_(dialogs),
      marker_(std::make_unique<TImageLib>(context.sound)) {}

TKelFileselect::~TKelFileselect() = default;

// The file named in the script settings is used only when it resolves to an existing game path.
// Otherwise the default for the purpose is used, for example "LoadLayout.dat" when loading.
std::string TKelFileselect::ChooseLayoutPath() const {
    const TScriptSettings& settings = context_.game.Settings();
    const bool load = purpose_ == TFileSelectPurpose::Load;
    const std::string& chosen = load ? settings.loadScreenFile : settings.saveScreenFile;
    std::string path(kFileSelectFolder);
    if (!chosen.empty()) {
        const std::string candidate = path + chosen;
        if (!ResolveGamePath(candidate).empty()) return candidate;
    }
    return path + (load ? "LoadLayout.dat" : "SaveLayout.dat");
}

void TKelFileselect::FreeLayers() {
    buttons_.clear();
    images_.clear();
    // marker_ is replaced with a fresh empty layer instead of being reset, because LayOut,
    // AdvanceLayers and Draw dereference it without checking.
    marker_ = std::make_unique<TImageLib>(context_.sound);
    noData_.reset();
    // views_ caches slot headers; dropping it makes the next LayOut read them again.
    views_.clear();
}

void TKelFileselect::LoadLayout(const std::string& path) {
    FreeLayers();
    // The path is recorded before reading, so a layout that fails to load is not tried again on
    // every Open with the same path.
    layoutPath_ = path;
    layoutLoaded_ = true;
    std::string text;
    try {
        if (std::unique_ptr<TMemoryStream> stream = LoadGameFile(path)) {
            text = std::string(stream->Text());
        } else {
            LayoutError(SysText(u8"ファイル選択画面のレイアウトが見つかりません：") + path);
        }
    } catch (const EError& e) {
        LayoutError(e.what());
    }
    // When the file is missing or cannot be read, the text stays empty and every key takes its
    // default.
    std::vector<std::string> problems;
    layout_ = ReadFileSelectLayout(text, &problems);
    for (const std::string& p : problems) {
        LayoutError(path + SysText(u8"：範囲外の値を直しました：") + p);
    }

    const std::string folder(kFileSelectFolder);
    // Loads one layer of the layout; a picture that is missing leaves the layer empty.
    auto place = [&](TImageLib& layer, const TFileSelectLayoutEntry& e) {
        if (!e.file.empty()) {
            bool loaded = false;
            try {
                // The second file is passed only when the layout names one, and it is looked up in
                // the same folder.
                loaded = layer.LoadImage(folder + e.file,
                                         e.extra.empty() ? std::string() : folder + e.extra, false);
            } catch (const EError&) {
                loaded = false;
            }
            if (!loaded) {
                LayoutError(path + SysText(u8"：画像を読み込めません：") + e.file +
                            (e.extra.empty() ? "" : "," + e.extra));
            }
        }
        // Their sounds all go to the last static channel, at full volume.
        layer.SetSoundChannels(kStaticChannels - 1, layer.State().streamChannel);
        layer.SetParameter(255);
        layer.MoveTo(e.x, e.y, e.z, 0);
        layer.SetHitRect(e.hit[0], e.hit[1], e.hit[2], e.hit[3]);
        layer.SetUserText(0, e.action);
        // Every layer starts hidden; LayOut decides what is shown.
        layer.Hide();
    };
    for (const TFileSelectLayoutEntry& e : layout_.buttons) {
        ButtonEntry b{std::make_unique<TButtonLib>(context_.sound), e.action, {}};
        place(*b.layer, e);
        b.layer->SetArea(e.text[0], e.text[1], e.text[2], e.text[3]);
        // The "select" button shows the selection; it is never clicked.
        if (e.action == "select") b.layer->SetMasks(0, 255);
        buttons_.push_back(std::move(b));
    }
    for (const TFileSelectLayoutEntry& e : layout_.images) {
        ImageEntry image{std::make_unique<TImageLib>(context_.sound), e.action, nullptr};
        place(*image.layer, e);
        if (e.action == "select") image.layer->SetMasks(0, 255);
        // A copy of the first frame is kept, because ShowThumbnail overwrites frame 0 and needs
        // this copy for slots with no thumbnail when there is no NoData picture.
        if (const TARGB8888* first = image.layer->Animation().Image(0)) {
            image.original = std::make_unique<TARGB8888>();
            image.original->Assign(first);
        }
        images_.push_back(std::move(image));
    }
    if (!layout_.newFile.empty()) {
        // The marker's entry keeps the default position and hit size; LayOut moves it onto the
        // newest slot's button.
        TFileSelectLayoutEntry e;
        e.file = layout_.newFile;
        e.extra = layout_.newExtra;
        place(*marker_, e);
    }
    if (!layout_.noData.empty()) {
        auto picture = std::make_unique<TARGB8888>();
        bool loaded = false;
        try {
            std::unique_ptr<TMemoryStream> stream = LoadGameFile(folder + layout_.noData);
            loaded = stream && picture->LoadFromStream(stream.get(), layout_.noData);
        } catch (const EError&) {
            loaded = false;
        }
        // An empty or failed picture leaves noData_ null, since FreeLayers reset it.
        if (loaded && !picture->Empty()) {
            noData_ = std::move(picture);
        } else {
            LayoutError(path + SysText(u8"：画像を読み込めません：") + layout_.noData);
        }
    }
}

// The capture is made fully opaque, so the layers drawn over it never let an older picture show
// through.
void TKelFileselect::CaptureBackground() {
    background_.Assign(&context_.graphics.ImageForCapture());
    if (background_.Empty()) return;
    const int w = background_.Width(), h = background_.Height();
    background_.SetAlphaRect(0, 0, w, h, 255);
    if (layout_.blendColor == 0) return;
    background_.FillRect(0, 0, w, h, layout_.blendColor, kBlendBlend);
    // The blend mixes alpha too: the tinted picture must still cover the whole screen.
    background_.SetAlphaRect(0, 0, w, h, 255);
}

void TKelFileselect::Open() {
    // The draw cells are reset before the layers are built and shown.
    context_.graphics.Graphic().Cells().Reset();
    const std::string path = ChooseLayoutPath();
    // The layout is cached: it is loaded again only after Clear or when the chosen file changes.
    // page_ is not reset here, so the screen reopens on the page last shown.
    if (!layoutLoaded_ || path != layoutPath_) LoadLayout(path);
    CaptureBackground();
    result_ = {};
    ClearSelection();
    // Saves made elsewhere (quick saves, the script) count too: look again on every opening.
    newestKnown_ = false;
    open_ = true;
    LayOut("*Enable");
    // Updating with 0 ms puts every layer at its first position before the first click is tested.
    AdvanceLayers(0);  // hit areas are where the layers' first update puts them
    // Input is ignored and no result is returned until this time has counted down in Step.
    mute_ = layout_.beginMuteTime;
}

// Drops the layers, the layout and all cached state, so the next Open loads everything again.
void TKelFileselect::Clear() {
    FreeLayers();
    layoutLoaded_ = false;
    layoutPath_.clear();
    layout_ = {};
    background_.Clear();
    result_ = {};
    open_ = false;
    newestKnown_ = false;
    newest_.clear();
    ClearSelection();
}

// ---- slots ----

int TKelFileselect::SlotOf(int position) const {
    // For example, position 3 on page 2 with six slots per page is slot 3 + 2 * 6 = 15.
    return position + page_ * layout_.pageDataCount;
}

// Caches one slot's header and thumbnail until the next LayOut. A slot whose header cannot be read
// is cached as empty, so it shows the empty-slot captions.
const TKelFileselect::SlotView& TKelFileselect::View(int slot) {
    if (auto known = views_.find(slot); known != views_.end()) return known->second;
    SlotView view;
    // Header and thumbnail only: a page of slots never reads a data part.
    if (std::optional<TKelSaveData> save =
            ReadSaveHeader(SlotFileName(slot), true, TKelScript::CodeKey())) {
        view.header = save->Header();
        if (!save->ThumbnailBmp().empty()) {
            auto picture = std::make_shared<TARGB8888>();
            TMemoryStream stream(save->ThumbnailBmp());
            try {
                if (picture->LoadFromStream(&stream, "thumbnail.bmp") && !picture->Empty()) {
                    view.thumbnail = std::move(picture);
                }
            } catch (const EError&) {
                // A damaged thumbnail shows as a slot without one.
            }
        }
    }
    // The reference stays valid until LayOut clears views_, and callers use it only within one
    // layout pass.
    return views_.emplace(slot, std::move(view)).first->second;
}

// Scans every slot of every page and remembers the file name with the greatest save time. The
// newest_.empty() test lets the first readable save win even when its time is 0 or below.
void TKelFileselect::FindNewest() {
    newest_.clear();
    double newestTime = 0;
    const int slots = kFileSelectPages * layout_.pageDataCount;
    for (int slot = 0; slot < slots; ++slot) {
        const std::string name = SlotFileName(slot);
        if (!SaveFileExists(name)) continue;
        std::optional<TKelSaveData> save = ReadSaveHeader(name, false, TKelScript::CodeKey());
        if (!save) continue;
        // A later slot wins on equal times.
        if (newest_.empty() || save->Header().saveTime >= newestTime) {
            newest_ = name;
            newestTime = save->Header().saveTime;
        }
    }
    newestKnown_ = true;
}

// ---- layout of a page ----

namespace {

void GiveMotion(TImageLib& layer, std::string_view motion) {
    // Passes true only for "*Enable", the motion that Open gives.
    layer.SelectMotionByName(motion, motion == "*Enable");
}

}  // namespace

void TKelFileselect::ShowCaption(ButtonEntry& entry, std::string_view motion, bool select,
                                 int slot) {
    TButtonLib& button = *entry.layer;
    const SlotView& view = View(slot);
    // Chooses one of four patterns: a filled or an empty slot, each in a list form and a "select"
    // form.
    const std::string& pattern =
        view.header ? (select ? layout_.fileSelectText : layout_.fileExistsText)
                    : (select ? layout_.fileEmptySelectText : layout_.fileEmptyExistsText);
    button.Show();
    // The page is cleared before the new caption is set.
    button.ClearPage();
    entry.caption = ExpandFileCaption(pattern, slot, view.header ? &*view.header : nullptr);
    button.SetMessage(entry.caption);
    // A checked button gets no motion, so the selected slot keeps its checked look.
    if (!button.Checked()) GiveMotion(button, motion);
}

void TKelFileselect::ShowThumbnail(ImageEntry& image, std::string_view motion, int slot) {
    const SlotView& view = View(slot);
    // The slot's own thumbnail comes first, then the layout's NoData picture, then the layer's
    // original first frame. If none exists, frame 0 is left as it is.
    const TARGB8888* picture = view.thumbnail ? view.thumbnail.get()
                               : noData_      ? noData_.get()
                                              : image.original.get();
    if (picture) image.layer->Animation().ReplaceImage(0, *picture);
    image.layer->Show();
    GiveMotion(*image.layer, motion);
}

void TKelFileselect::LayOut(std::string_view motion) {
    // Headers are read again on every layout, because Swap, Delete and saves made elsewhere change
    // the files.
    views_.clear();
    if (!newestKnown_) FindNewest();
    marker_->Hide();
    // Whether the selected file exists decides the locks of "open" (only when loading) and
    // "delete".
    const bool selected = selectedSlot_ >= 0;
    const bool selectedExists = selected && SaveFileExists(selectedFile_);
    for (ButtonEntry& b : buttons_) {
        TButtonLib& layer = *b.layer;
        const std::string& action = b.action;
        layer.Show();
        auto lockOr = [&](bool locked) {
            layer.SetLocked(locked);
            if (!locked) GiveMotion(layer, motion);
        };
        if (std::optional<int> p = IndexedAction(action, "page", kFileSelectPages)) {
            // The button of the page already shown is locked, and every other page button gets the
            // motion.
            lockOr(*p == page_);
        } else if (std::optional<int> i = IndexedAction(action, "data", kFileSelectPositions)) {
            const int slot = SlotOf(*i);
            // Checked first, so that the selected slot keeps showing its check.
            layer.SetChecked(selected && slot == selectedSlot_);
            ShowCaption(b, motion, false, slot);
            if (!newest_.empty() && SlotFileName(slot) == newest_) {
                const TImageLib::Fields& f = layer.State();
                // The marker sits 100 above the button's target depth, so it draws over the newest
                // slot's button.
                marker_->MoveTo(f.targetX, f.targetY, f.targetZ + 100, 0);
                marker_->Show();
                GiveMotion(*marker_, motion);
            }
        } else if (action == "open") {
            // For example, when loading with an empty slot selected, "open" is locked; when
            // saving, any selected slot unlocks it.
            lockOr(!selected || (purpose_ == TFileSelectPurpose::Load && !selectedExists));
        } else if (action == "delete") {
            lockOr(!selectedExists);
        } else if (action == "selectcancel") {
            lockOr(!selected);
        } else if (action == "cancel" || action == "quickload" || action == "quicksave") {
            layer.SetChecked(false);
            GiveMotion(layer, motion);
        } else if (action == "select") {
            // The "select" button and image mirror the selected slot, which may be on another
            // page, and are hidden when nothing is selected.
            if (selected) {
                ShowCaption(b, motion, true, selectedSlot_);
            } else {
                layer.Hide();
            }
        } else {
            GiveMotion(layer, motion);
        }
    }
    for (ImageEntry& image : images_) {
        if (std::optional<int> i = IndexedAction(image.action, "data", kFileSelectPositions)) {
            ShowThumbnail(image, motion, SlotOf(*i));
        } else if (image.action == "select") {
            if (selected) {
                ShowThumbnail(image, motion, selectedSlot_);
            } else {
                image.layer->Hide();
            }
        } else {
            image.layer->Show();
            GiveMotion(*image.layer, motion);
        }
    }
}

// ---- frames ----

TScreenResult TKelFileselect::Step(int elapsedMs) {
    if (!open_) return {};
    // A negative step counts as 0 ms.
    elapsedMs = std::max(elapsedMs, 0);
    mute_ = std::max(mute_ - elapsedMs, 0);
    // Once Finish has stored a result, it is returned on every step after the mute time runs out,
    // and the layers stop advancing.
    if (mute_ == 0 && result_.code != 0) return result_;
    // No input is taken while muted or once a result is waiting.
    if (mute_ == 0 && result_.code == 0 && context_.input) TakeInput();
    AdvanceLayers(elapsedMs);
    return {};
}

void TKelFileselect::AdvanceLayers(int elapsedMs) {
    for (ButtonEntry& b : buttons_) b.layer->Update(kAllMasks, elapsedMs);
    for (ImageEntry& image : images_) image.layer->Update(kAllMasks, elapsedMs);
    marker_->Update(kAllMasks, elapsedMs);
}

void TKelFileselect::Draw(TARGB8888CellDraw& cells) {
    if (!open_) return;
    if (!background_.Empty()) {
        // Depth -1000 puts the tinted background below every layer.
        cells.DrawImageCommand(0, 0, 0, 0, background_.Width(), background_.Height(), -1000, 0,
                               &background_, 255, 0, 0xFFFFFF, kBlendBlend);
    }
    for (ButtonEntry& b : buttons_) b.layer->Draw(cells, kAllMasks, 0, 0);
    for (ImageEntry& image : images_) image.layer->Draw(cells, kAllMasks, 0, 0);
    marker_->Draw(cells, kAllMasks, 0, 0);
}

void TKelFileselect::TakeInput() {
    TInput& input = *context_.input;
    const int x = input.PointerX(), y = input.PointerY();
    // Only the buttons and images follow the pointer; the marker is not moved.
    for (ButtonEntry& b : buttons_) b.layer->MouseMove(kAllMasks, x, y);
    for (ImageEntry& image : images_) image.layer->MouseMove(kAllMasks, x, y);
    // The wheel is read with the rest of the input but moves nothing here.
    if (input.Pressed(kKeyMouseLeft)) {
        // The first button, in layout order, that takes the click wins. Returning at once keeps a
        // cancel key from acting in the same frame.
        for (size_t i = 0; i < buttons_.size(); ++i) {
            if (!buttons_[i].layer->ButtonClick(kAllMasks, x, y)) continue;
            // The click motion gets under way before a dialog may hold the frame.
            for (ButtonEntry& b : buttons_) b.layer->Update(kAllMasks, 10);
            Act(i);
            return;
        }
    }
    if (CancelPressed()) Cancel();
}

bool TKelFileselect::CancelPressed() const {
    const TInput& input = *context_.input;
    // The right mouse button, Escape, Backspace and Enter all cancel. These are checked before the
    // system keys, so they work even when the system keys are disabled.
    for (int key : {kKeyMouseRight, kKeyEscape, kKeyBackspace, kKeyEnter}) {
        if (input.Pressed(key)) return true;
    }
    // The keys that open these screens close them as well.
    if (TKelSystemKey* keys = GameService(context_.game, &TGameObjectServices::systemKeys)) {
        if (keys->Disabled()) return false;
        for (const TSystemKeyData& binding : keys->Bindings()) {
            if ((SameText(binding.action, "save") || SameText(binding.action, "load")) &&
                input.Query(binding.code)) {
                return true;
            }
        }
    }
    return false;
}

void TKelFileselect::Cancel() {
    // Cancelling works in two stages: with a slot selected, it only drops the selection; with
    // nothing selected, it closes the screen.
    if (selectedSlot_ >= 0) {
        ClearSelection();
        LayOut("*Continue");
        return;
    }
    for (ButtonEntry& b : buttons_) b.layer->Hide();
    for (ImageEntry& image : images_) image.layer->Hide();
    marker_->Hide();
    // The code -1 is returned with no file and no motion, after the layout's end mute time.
    Finish(-1, {}, {}, layout_.endMuteTime);
}

void TKelFileselect::Finish(int code, std::string file, std::string motion, int mute) {
    result_ = TScreenResult{code, std::move(file), std::move(motion)};
    // A negative mute counts as 0, so the result is returned on the next step.
    mute_ = std::max(mute, 0);
}

void TKelFileselect::ClearSelection() {
    selectedSlot_ = -1;
    selectedFile_.clear();
}

void TKelFileselect::Select(int slot) {
    selectedSlot_ = slot;
    selectedFile_ = SlotFileName(slot);
}

void TKelFileselect::Act(size_t button) {
    const std::string action = buttons_[button].action;
    const uint32_t codeKey = TKelScript::CodeKey();
    // The action is matched by exact name, so an unknown action does nothing when clicked.
    if (std::optional<int> i = IndexedAction(action, "data", kFileSelectPositions)) {
        ClickData(*i);
    } else if (std::optional<int> p = IndexedAction(action, "page", kFileSelectPages)) {
        page_ = *p;
        // In mode 0 the selection survives a page change, so a slot can be swapped with one on
        // another page.
        if (layout_.mode != 0) ClearSelection();
        LayOut("*Continue");
    } else if (action == "open") {
        Confirm();
    } else if (action == "cancel") {
        Finish(-1, {}, {}, layout_.clickMuteTime);
    } else if (action == "selectcancel") {
        ClearSelection();
        LayOut("*Continue");
    } else if (action == "quicksave") {
        const std::string name = NextQuickSaveName(SystemData().quickSaveCount, codeKey);
        // NextQuickSaveName gives an empty name when no quick save can be written over; the screen
        // then only lays itself out again.
        if (name.empty()) {
            LayOut("*Continue");  // every quick save unreadable: nothing to write over
        } else {
            Finish(1, name, "*OnQuickSave", layout_.clickMuteTime);
        }
    } else if (action == "quickload") {
        // Lists the quick saves in a dialog; an empty name means the player chose none, and the
        // screen stays open.
        TQuickLoadForm list(SystemData().quickSaveCount, codeKey);
        const std::string name = list.Execute(dialogs_);
        if (name.empty()) {
            ClearSelection();
            LayOut("*Continue");
        } else {
            Finish(1, name, "*OnQuickLoad", layout_.clickMuteTime);
        }
    } else if (action == "delete") {
        Delete();
    }
}

// The first click selects a slot and a second click on the same slot confirms it. A click on
// another slot moves the selection in a non-zero mode; in mode 0 it swaps the two files, for
// example SaveData2.svd with SaveData5.svd, and drops the selection.
void TKelFileselect::ClickData(int position) {
    const int slot = SlotOf(position);
    if (selectedSlot_ < 0) {
        Select(slot);
    } else if (slot == selectedSlot_) {
        Confirm();
        return;
    } else if (layout_.mode != 0) {
        Select(slot);
    } else {
        Swap(selectedFile_, SlotFileName(slot));
        ClearSelection();
    }
    LayOut("*Continue");
}

void TKelFileselect::Confirm() {
    if (selectedSlot_ < 0) {
        Notice("NOSELECT_Text");
        ClearSelection();
        LayOut("*Continue");
        return;
    }
    const bool exists = SaveFileExists(selectedFile_);
    // When saving, a filled slot needs a yes to be overwritten. Without dialogs, Ask answers yes.
    if (purpose_ == TFileSelectPurpose::Save) {
        if (exists && !Ask("OVERSAVE_Text", "OVERSAVE_Yes", "OVERSAVE_No")) {
            ClearSelection();
            LayOut("*Continue");
            return;
        }
        // The chosen file is marked as newest at once, so the marker moves to it without a scan.
        newest_ = selectedFile_;
        newestKnown_ = true;
        Finish(1, selectedFile_, "*OnSave", layout_.clickMuteTime);
        return;
    }
    // Loading an empty slot only shows a notice and drops the selection.
    if (!exists) {
        Notice("NOFILEOPEN_Text");
        ClearSelection();
        LayOut("*Continue");
        return;
    }
    Finish(1, selectedFile_, "*OnLoad", layout_.clickMuteTime);
}

// Every branch ends by dropping the selection and laying the page out again, whether the file was
// deleted or not.
void TKelFileselect::Delete() {
    if (selectedSlot_ < 0) {
        Notice("NOSELECT_Text");
    } else if (!SaveFileExists(selectedFile_)) {
        Notice("NOFILEDELETE_Text");
    } else if (Ask("DELETE_Text", "DELETE_Yes", "DELETE_No")) {
        if (!DeleteSaveFile(selectedFile_)) {
            Notice("DeleteSaveFileError");
        } else if (selectedFile_ == newest_) {
            // Only deleting the newest save forces a new scan.
            newestKnown_ = false;  // the next newest takes the marker
        }
    }
    ClearSelection();
    LayOut("*Continue");
}

void TKelFileselect::Swap(const std::string& a, const std::string& b) {
    // Nothing happens when both names are the same, or when either name gives no save path.
    if (a == b) return;
    const std::optional<std::string> pathA = SaveFilePath(a), pathB = SaveFilePath(b);
    if (!pathA || !pathB) return;
    auto failed = [&](std::string_view key) {
        Notice(key);
        Notice("SwapSaveFileError");
    };
    std::optional<std::vector<uint8_t>> bytesA, bytesB;
    // Both contents are read before anything is deleted; an empty slot has no bytes and takes part
    // only as a target.
    if (SaveFileExists(a) && !(bytesA = ReadHostFile(*pathA))) return failed("SwapSaveFileError");
    if (SaveFileExists(b) && !(bytesB = ReadHostFile(*pathB))) return failed("SwapSaveFileError");
    if (bytesA && !DeleteSaveFile(a)) return failed("DeleteSaveFileError");
    if (bytesB && !DeleteSaveFile(b)) {
        // When the second delete fails, the first file is written back, so the two slots are left
        // as they were.
        if (bytesA) WriteHostFileAtomic(*pathA, bytesA->data(), bytesA->size());
        return failed("DeleteSaveFileError");
    }
    bool written = true;
    // The contents cross over. For example, when only a holds a save, its bytes are written under
    // b's name and a stays deleted.
    if (bytesA) written = WriteHostFileAtomic(*pathB, bytesA->data(), bytesA->size()) && written;
    if (bytesB) written = WriteHostFileAtomic(*pathA, bytesB->data(), bytesB->size()) && written;
    if (!written) {
        // Nothing of the player's may be lost: each content goes back under its own name.
        if (bytesA) WriteHostFileAtomic(*pathA, bytesA->data(), bytesA->size());
        if (bytesB) WriteHostFileAtomic(*pathB, bytesB->data(), bytesB->size());
        // A slot that was empty is deleted again, so a failed swap leaves both names as they were
        // before.
        if (!bytesA) DeleteSaveFile(a);
        if (!bytesB) DeleteSaveFile(b);
        failed("WriteSaveFileError");
    }
    // The newest save moved with its content: look again.
    if (newest_ == a || newest_ == b) newestKnown_ = false;
}

// ---- dialogs ----

void TKelFileselect::Notice(std::string_view textKey) {
    NoticeText(MessageText(textKey));
}

void TKelFileselect::NoticeText(const std::string& text) {
    // An empty message, such as a key with no text, shows nothing.
    if (text.empty()) return;
    if (!dialogs_) {
        // Without dialogs, the notice goes to the error log instead.
        WriteErrorLog(ExpandPlaceholders(text));
        return;
    }
    dialogs_->Notice(ExpandPlaceholders("%%%app"), ExpandPlaceholders(text),
                     ExpandPlaceholders(MessageText("OK")));
}

bool TKelFileselect::Ask(std::string_view textKey, std::string_view yesKey,
                         std::string_view noKey) {
    // Without dialogs every question is taken as yes, so overwrites and deletes go ahead unasked.
    if (!dialogs_) return true;
    // A yes is the answer 1; any other answer counts as no.
    return dialogs_->Question(ExpandPlaceholders("%%%app"),
                              ExpandPlaceholders(MessageText(textKey)),
                              ExpandPlaceholders(MessageText(yesKey)),
                              ExpandPlaceholders(MessageText(noKey))) == 1;
}

}  // namespace suzuri
