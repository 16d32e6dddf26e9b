// The two settings dialogs over the player's settings (config.txt): the start-up dialog
// `TStartupMenu` ("起動設定"), whose answer decides whether the game starts, and the in-game
// dialog `TKelConfig` ("コンフィグ設定"), which applies volumes and the message opacity while it is
// open and restores everything on cancel. Both are form descriptions (platform/Form.h) filled from
// the live record, with the mappings between settings and controls, the reset-to-default buttons
// and the system information report; the platform's dialogs draw them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/SystemData.h"
#include "platform/Form.h"

namespace suzuri {

class Dialogs;
class SystemInfo;

// The list settings and how a setting's value picks an entry.
enum class TChoiceSetting {
    FullScreen,
    ColorMode,
    FpsLimit,
    Interlace,
    StreamLength,
    UseGamePad,
    MovieDecoder,
    CrcCheck,
    SurfaceMemory,
    CacheSize,
    FontQuality,
    SockType,
};
// The entries (CP932).
std::vector<std::string> ChoiceItems(TChoiceSetting setting);
// The entry a value selects; -1 when it selects none.
int ChoiceIndex(TChoiceSetting setting, int32_t value);
// The value an entry stores; an index outside the list counts as the first entry.
int32_t ChoiceValue(TChoiceSetting setting, int index);

// The slider settings: every slider runs from 0 to 10.
enum class TSliderSetting {
    Volume,         // BGMVolume, VOICEVolume, SEVolume
    MessageSpeed,   // ms per character
    MessageAlpha,   //
    AutoPlayWait,   // ms per character
    AutoPlayClick,  // ms
    ActorVolume,    // ActorVolume[%d]
};
inline constexpr int kSliderPositions = 10;
int SliderPosition(TSliderSetting setting, int32_t value);
int32_t SliderValue(TSliderSetting setting, int position);
// "%d ％" (volumes and opacity, as a percentage of 255) or "%d ミリ秒" (times), CP932.
std::string SliderLabel(TSliderSetting setting, int32_t value);

// The message page's preview: moves the preview clock `t` on by 50 ms and gives the marks shown.
std::string MessagePreviewText(int& t, int32_t speed, int32_t wait, int32_t click);

// The system information report, one CP932 line each; `now` is the date line's text.
std::vector<std::string> SystemInfoReport(SystemInfo* info, const TSystemData& settings,
                                          std::string_view now, std::string_view programPath);

// A character voice panel of System\Voice\VoiceData.dat ("gui[%d]").
struct TVoicePanel {
    int slot = 0;
    uint32_t colour = 0;  // 0xRRGGBB
    std::string name, altName, image, altImage, condition;
};
struct TVoicePanels {
    std::vector<TVoicePanel> panels;  // used slots, in slot order
    bool groupShown = false;          // show=enable
};
TVoicePanels ReadVoicePanels(std::string_view text);

// What the dialogs use around them. Every member may be empty.
struct TSettingsDialogServices {
    Dialogs* dialogs = nullptr;
    SystemInfo* systemInfo = nullptr;
    std::string programPath;
    // The in-game apply step (display mode, volumes, fonts, caches, checksum test).
    std::function<void()> apply;
    // Called on every tick of the open dialog: keeps the game's sound going where the output is
    // pulled on the clock (headless, or without a sound card).
    std::function<void()> idle;
    // Whether a voice panel's condition variable is declared and holds the integer 1.
    std::function<bool(const std::string&)> conditionHolds;
};

// Pages of the in-game dialog, in order.
enum TConfigPage : int {
    kConfigSystem = 0,
    kConfigVolume = 1,
    kConfigVoice = 2,
    kConfigMessage = 3,
    kConfigFont = 4,
    kConfigHidden = 5,
    kConfigTcp = 6,
    kConfigInfo = 7,
};

// The start-up settings dialog. Shown once, before the game's window shows the game.
class TStartupMenu : public FormLogic {
  public:
    explicit TStartupMenu(TSettingsDialogServices services);
    ~TStartupMenu() override;

    // True when the player chose to start (the controls' values are now in the live record);
    // false to quit (the record is as it was). Without dialogs the game starts unchanged.
    bool Execute();

    Form& GetForm() { return form_; }
    void Changed(Form& form, FormControl& control) override;
    bool Pressed(Form& form, FormControl& button) override;
    void Tick(Form& form, int elapsedMs) override;

  private:
    void Build();
    void Fill(const TSystemData& from, const std::vector<std::string>& ids);
    void Store(TSystemData& to) const;
    void StepPreview(int elapsedMs);

    TSettingsDialogServices services_;
    Form form_;
    struct Preview;
    std::unique_ptr<Preview> preview_;
};

// The in-game configuration dialog: made once with the game system, shown on the "config"
// actions; it keeps its last page between showings.
class TKelConfig : public FormLogic {
  public:
    explicit TKelConfig(TSettingsDialogServices services);
    ~TKelConfig() override;

    // Shows the dialog on `page` (an existing page whose tab is shown; otherwise the last page
    // shown) until it closes. Every close ends with the apply step and writes config.txt.
    void Execute(int page);
    // The page last shown.
    int Page() const { return form_.page; }

    Form& GetForm() { return form_; }
    void Changed(Form& form, FormControl& control) override;
    bool Pressed(Form& form, FormControl& button) override;
    void Tick(Form& form, int elapsedMs) override;
    void PageShown(Form& form) override;

    // Builds the pages from the live record and the game's files, as Execute does on showing.
    void Prepare();
    // The result of the last Execute: true when closed with "設定".
    bool Confirmed() const { return confirmed_; }

  private:
    void Build();
    void FillAll();
    void FillFont();
    void Apply();
    void DrawFontPreview();
    void UpdateTcpEnabled();
    void Reset(std::string_view page);

    TSettingsDialogServices services_;
    Form form_;
    TSystemData snapshot_;
    TVoicePanels voices_;
    int previewTime_ = 0;
    bool confirmed_ = false;
    bool built_ = false;
};

}  // namespace suzuri
