// The save and load screens, `TKelFileselect`: numbered save slots ("SaveData" + n + ".svd")
// spread over pages, each shown by a button with a caption built from the save's header and an
// image with its thumbnail. One class serves both purposes; the look comes from a layout file per
// purpose in "System\FileSelect\". Only save headers are read here (a page of slots never touches
// a data part); the game system performs the save or load that the screen's result names.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/ARGB8888.h"
#include "screens/SystemScreen.h"
#include "storage/SaveData.h"

namespace suzuri {

// Where the save and load screens' layout files and their pictures live.
inline constexpr std::string_view kFileSelectFolder = "System\\FileSelect\\";

class Dialogs;
class TButtonLib;
class TImageLib;

inline constexpr int kFileSelectPages = 16;        // actions "page0" … "page15"
inline constexpr int kFileSelectPositions = 16;    // actions "data0" … "data15"
inline constexpr int kFileSelectMaxEntries = 256;  // buttons or images a layout may ask for

// One `btn[%d]` or `img[%d]` entry of a layout.
struct TFileSelectLayoutEntry {
    std::string action;  // lower-cased, at most 63 bytes
    std::string file, extra;
    int32_t x = 0, y = 0, z = 0;
    std::array<int32_t, 4> hit{};
    std::array<int32_t, 4> text{};
};

// A layout file as read, with every value checked and the defaults filled in.
struct TFileSelectLayout {
    int32_t mode = 0;
    int32_t pageDataCount = 0;  // 0 … kFileSelectPositions
    uint32_t blendColor = 0;
    int32_t beginMuteTime = 0, clickMuteTime = 0, endMuteTime = 0;
    std::string fileExistsText, fileSelectText, fileEmptyExistsText, fileEmptySelectText;
    std::string noData;
    std::string newFile, newExtra;
    std::vector<TFileSelectLayoutEntry> buttons, images;
};

// Reads a layout text (CP932 key=value lines). Values out of range are clamped and each such
// fault adds a line to `problems` (when given); nothing in the text can make it fail.
TFileSelectLayout ReadFileSelectLayout(std::string_view text,
                                       std::vector<std::string>* problems = nullptr);

// A caption template with its placeholders replaced, ignoring case and in this order: "%%%no"
// (slot + 1), "%%%yy", "%%%4y", "%%%mm", "%%%dd", "%%%hh", "%%%nn", "%%%ss" (the save time),
// "%%%name0" … "%%%name3" (the four captions) and "%%%text" (the excerpt). Without a header (an
// empty slot) only "%%%no" is replaced.
std::string ExpandFileCaption(std::string_view pattern, int slot, const TSaveHeader* header);

// The save file of a slot: "SaveData" + slot + ".svd" (inside the save folder).
std::string SlotFileName(int slot);

enum class TFileSelectPurpose { Save, Load };

// Whether a finished screen's result asks the game system to save ("*OnSave", "*OnQuickSave")
// rather than load ("*OnLoad", "*OnQuickLoad"): the motion decides, since either screen may offer
// both quick actions.
bool FileSelectResultSaves(const TScreenResult& result);

class TKelFileselect : public TSystemScreen {
  public:
    // `dialogs` asks the player's confirmations and shows the notices (texts from the message
    // table); null: notices go to the error log and every question is answered yes, as the game
    // system does before its platform exists.
    TKelFileselect(TScreenContext context, TFileSelectPurpose purpose, Dialogs* dialogs = nullptr);
    ~TKelFileselect() override;
    TKelFileselect(const TKelFileselect&) = delete;
    TKelFileselect& operator=(const TKelFileselect&) = delete;

    // Reads the layout when its path changed, freezes the game's picture (tinted by BlendColor),
    // clears the selection and the result and lays out the current page with "*Enable".
    void Open() override;
    // Code 0 while open; 1 with `file` (a name inside the save folder) and `motion` when the
    // player chose: "*OnSave" or "*OnQuickSave" (save under `file`), "*OnLoad" or "*OnQuickLoad"
    // (load `file`); -1 when cancelled. A result is answered once its mute time has run out, and
    // again on every later step until the screen is opened again.
    TScreenResult Step(int elapsedMs) override;
    // The frozen picture (z -1000), the buttons, the images and the newest-save marker.
    void Draw(TARGB8888CellDraw& cells) override;
    // Frees the layout's layers and forgets its path and the newest save.
    void Clear() override;

    TFileSelectPurpose Purpose() const { return purpose_; }
    bool IsOpen() const { return open_; }
    const std::string& LayoutPath() const { return layoutPath_; }
    const TFileSelectLayout& Layout() const { return layout_; }
    // Kept between openings.
    int Page() const { return page_; }
    // -1 when nothing is selected.
    int SelectedSlot() const { return selectedSlot_; }
    const std::string& SelectedFile() const { return selectedFile_; }
    // The newest save of the slots ("" when none).
    const std::string& NewestFile() const { return newest_; }
    size_t ButtonCount() const { return buttons_.size(); }
    size_t ImageCount() const { return images_.size(); }
    TButtonLib& Button(size_t i) { return *buttons_[i].layer; }
    TImageLib& Image(size_t i) { return *images_[i].layer; }
    const std::string& ButtonAction(size_t i) const { return buttons_[i].action; }
    // The caption a data or "select" button shows now.
    const std::string& ButtonCaption(size_t i) const { return buttons_[i].caption; }
    const std::string& ImageAction(size_t i) const { return images_[i].action; }
    TImageLib& Marker() { return *marker_; }

  private:
    struct ButtonEntry {
        std::unique_ptr<TButtonLib> layer;
        std::string action;
        std::string caption;  // the text last given to the layer
    };
    struct ImageEntry {
        std::unique_ptr<TImageLib> layer;
        std::string action;
        std::unique_ptr<TARGB8888> original;  // image 0 as loaded, for a slot without thumbnail
    };
    // What a slot shows: its header (when it reads) and its thumbnail picture (when it has one).
    struct SlotView {
        std::optional<TSaveHeader> header;
        std::shared_ptr<TARGB8888> thumbnail;
    };

    std::string ChooseLayoutPath() const;
    void LoadLayout(const std::string& path);
    void FreeLayers();
    void CaptureBackground();

    int SlotOf(int position) const;
    const SlotView& View(int slot);
    void FindNewest();
    void LayOut(std::string_view motion);
    void ShowCaption(ButtonEntry& button, std::string_view motion, bool select, int slot);
    void ShowThumbnail(ImageEntry& image, std::string_view motion, int slot);

    void TakeInput();
    bool CancelPressed() const;
    void Cancel();
    void Act(size_t button);
    void ClickData(int position);
    void Confirm();
    void Delete();
    void Swap(const std::string& a, const std::string& b);
    void Finish(int code, std::string file, std::string motion, int mute);
    void ClearSelection();
    void Select(int slot);
    void AdvanceLayers(int elapsedMs);

    void Notice(std::string_view textKey);
    void NoticeText(const std::string& text);
    bool Ask(std::string_view textKey, std::string_view yesKey, std::string_view noKey);

    TScreenContext context_;
    TFileSelectPurpose purpose_;
    Dialogs* dialogs_;

    std::string layoutPath_;
    bool layoutLoaded_ = false;
    TFileSelectLayout layout_;
    std::vector<ButtonEntry> buttons_;
    std::vector<ImageEntry> images_;
    std::unique_ptr<TImageLib> marker_;
    std::unique_ptr<TARGB8888> noData_;
    TARGB8888 background_;

    int page_ = 0;
    int selectedSlot_ = -1;
    std::string selectedFile_;
    bool newestKnown_ = false;
    std::string newest_;
    // Headers and thumbnails read for the current layout pass only.
    std::map<int, SlotView> views_;

    bool open_ = false;
    TScreenResult result_;
    int mute_ = 0;
};

}  // namespace suzuri
