#include "app/MainWindow.h"

#include <filesystem>
#include <system_error>

#include "app/DisplayModeSwitcher.h"
#include "app/IconFile.h"
#include "app/KelSystem.h"
#include "app/SystemDialogs.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/HostPath.h"
#include "base/TextConv.h"
#include "config/FontSetup.h"
#include "config/GameSettings.h"
#include "config/MessageTable.h"
#include "config/SystemData.h"
#include "config/UserSettings.h"
#include "graphics/ARGB8888.h"
#include "input/GamePad.h"
#include "platform/SingleInstance.h"
#include "platform/headless/HeadlessAudio.h"
#include "screens/SettingsDialogs.h"
#include "script/KelScript.h"
#include "script/RegExpLib.h"
#include "sound/OggProbe.h"
#include "sound/Sound.h"
#include "storage/GameFiles.h"
#include "text/FontSystem.h"

namespace suzuri {

namespace {

// The engine's own start-up texts, shown before (or instead of) the game's message table.
constexpr std::string_view kNeedsMmxText =
    "このアプリケーションを動かすためにはMMX機能が必要です。";
constexpr std::string_view kNoDataText = "起動に必要なデータがみつからないため起動できません。";
constexpr std::string_view kBadSettingsText =
    "設定に必要なデータがみつからないため起動できません。";
constexpr std::string_view kOkText = "ＯＫ";

[[noreturn]] void StopWith(std::string_view utf8Text) {
    FatalStopWithText(SysText(utf8Text), SysText(kOkText));
}

bool ProcessorSupported() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    // The pixel code has portable paths; only x86 processors are asked for their extensions.
    return true;
#endif
}

void LoadLooseMessageTable() {
    if (!LooseFileExists(kLooseMessageFile)) return;
    auto host = FindHostPath(kLooseMessageFile);
    auto bytes = host ? ReadHostFile(*host) : std::nullopt;
    if (bytes) LoadMessageTable({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
}

// The player's settings file lives in a folder a fresh game does not have yet.
void WriteUserSettings() {
    std::error_code ec;
    std::string file = PlayerFilePath(kUserSettingsFile);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
    WriteUserSettingsFile(SystemData(), kUserSettingsFile);
}

void DeleteBackUpSave() {
    DeleteSaveFile(kBackUpSaveFile);
}

}  // namespace

TMainWindow::TMainWindow(Platform& platform) : platform_(platform) {
    LoadLooseMessageTable();
    // Images report an unreadable JPEG with a notice (the picture just stays empty).
    SetImageNoticeHandler([](const std::string& text) { ShowNotice("", text, "OK"); });
    // Every applied font setting reaches the font slots; a new game starts from the start faces.
    ResetFontTable();
    InstallFontSetupHandler();
}

TMainWindow::~TMainWindow() {
    if (gameSystem_ && displayMode_) WriteUserSettings();
    if (gameSystem_) gameSystem_->SaveSystemDataAtExit();
    gameSystem_.reset();
    displayMode_.reset();
    StopGamePads();
    scriptReplace_.reset();
    SetPackChecksumFailureHandler(nullptr);
    SetImageNoticeHandler(nullptr);
    SetFontSetupHandler(nullptr);
    CloseGamePacks();
}

void TMainWindow::Idle() {
    if (inIdle_ || closed_) return;
    // The window stays hidden until start-up has finished; after that a hidden window idles.
    if (startState_ == 1 && !platform_.GetWindow().Visible()) return;
    inIdle_ = true;
    if (quit_) {
        CloseQuery();
    } else if (startState_ == 0) {
        StartupSequence();
    } else if (gameSystem_->Tick() == kModeExit) {
        quit_ = true;
        CloseQuery();
    }
    inIdle_ = false;
}

void TMainWindow::StartupSequence() {
    if (!ProcessorSupported()) StopWith(kNeedsMmxText);
    if (!OpenGamePacks(kGameDataFolder)) StopWith(kNoDataText);
    try {
        if (auto messages = LoadGameFile(kMessageFile)) LoadMessageTable(messages->Text());
    } catch (const EError& e) {
        // A damaged table leaves the loose one in place; the game can still start.
        WriteErrorLog(e.what());
    }
    LoadSettingsAndIcon();
    // Mount again so that the game runs on freshly opened packs.
    CloseGamePacks();
    if (!OpenGamePacks(kGameDataFolder)) StopWith(kNoDataText);

    // The system-information module is built in; it needs the kernel's facts to answer.
    if (!platform_.GetSystemInfo().Get("OS,Build")) FatalStop("SystemInfoDLLERROR");
    // Where the player's files live: beside the game, or in the data folder of the desktop when
    // the game folder is read-only (said in the error log, so a player can find them).
    // (Without one the game system's set-up stops the game with its message.)
    std::string saveFolder;
    ChooseSaveRoot(saveFolder);
    SetErrorLogPath(SaveRoot().empty() ? std::string() : SaveRoot() + "ERRORLOG.txt");
    if (!SaveRoot().empty()) WriteErrorLog(saveFolder);
    TSystemData& settings = SystemData();
    // A player without a settings file of their own starts from the game's defaults: otherwise
    // the game's Config.txt would never reach a first run, and the file written below would fix
    // the built-in values for good.
    std::error_code noFile;
    if (!std::filesystem::exists(PlayerFilePath(kUserSettingsFile), noFile)) {
        CopyUserSettings(DefaultSystemData(), settings);
    }
    ReadUserSettingsFile(settings, kUserSettingsFile);
    if (settings.configForceWindowMode) settings.fullScreen = 0;
    if (!settings.configStartupSkip) {
        TSettingsDialogServices services;
        services.dialogs = &platform_.GetDialogs();
        services.systemInfo = &platform_.GetSystemInfo();
        services.programPath = ExecutablePath();
        TStartupMenu startup(std::move(services));
        if (!startup.Execute()) {
            // Leaving without starting: the settings are written and the program ends normally.
            WriteUserSettings();
            CloseGamePacks();
            closed_ = true;
            return;
        }
    }
    WriteUserSettings();

    SetPackChecksumCheck(settings.crcCheck == 1);
    SetPackChecksumFailureHandler([](const std::string&) { FatalStop("CRCCHECKERROR"); });

    Window& window = platform_.GetWindow();
    Display& display = platform_.GetDisplay();
    const int width = TDisplayModeSwitcher::ScreenSide(settings.screenWidth);
    const int height = TDisplayModeSwitcher::ScreenSide(settings.screenHeight);
    display.SetWindowMode(width, height);
    window.SetClientSize(width, height);
    window.CentreOnScreen();
    Paint();
    // No pause for the window to paint: it stays hidden until the game system is ready (Show
    // below), so a wait here would only delay the first frame.

    CheckLibraries();
    // Surfaces always live in system memory here, so SurfaceMemory needs no placement choice.
    if (!display.InitDisplay()) FatalStop("DirectDrawERROR");
    InitSound();
    if (settings.useGamePad == 1) {
        StartGamePads(platform_.GetInputSource(), platform_.GetPadSource());
    }

    displayMode_ = std::make_unique<TDisplayModeSwitcher>(window, display);
    gameSystem_ = std::make_unique<TKelSystem>();
    gameSystem_->SetCommandTrace(trace_);
    if (!gameSystem_->Setup(*displayMode_, platform_, soundDevice_.get())) {
        FatalStop("EngineSetupERROR");
    }
    // No tray icon: the target desktops have none; minimising is reported by the window.

    gameSystem_->SetWindowActive(active_);
    window.Show();
    startState_ = 1;
    gameSystem_->SetDevMode(dev_);
    if (!startLabel_.empty()) gameSystem_->SetStartPosition(startLabel_, startFile_);
    gameSystem_->Start();
}

void TMainWindow::LoadSettingsAndIcon() {
    try {
        LoadGameSettings(LoadGameFile(kGameSettingsFile).get());
        LoadUserSettings(DefaultSystemData(), LoadGameFile(kDefaultSettingsFile).get());
        SetApplicationTitle(SystemData().gameTitle);
        platform_.GetWindow().SetCaption(ApplicationTitle());
        if (ResolveGamePath(kIconFile).empty()) return;
        auto iconFile = LoadGameFile(kIconFile);
        if (!iconFile) return;
        auto icon = DecodeIcon(iconFile->Bytes(), &DecodePngIconPicture);
        if (icon) platform_.GetWindow().SetIcon(icon->width, icon->height, icon->pixels.data());
    } catch (const EError& e) {
        WriteErrorLog(e.what());
        StopWith(kBadSettingsText);
    }
}

void TMainWindow::InitSound() {
    soundDevice_ = std::make_unique<TDDSD7>(kDeviceChannelCount);
    std::string reason;
    if (soundDevice_->Initialize(platform_.GetAudioOutput(), reason)) return;
    // No sound card (or an audio driver that gives nothing) is no reason not to play: the game
    // runs silent and says so once. The mixer still runs, pulled on the clock by the frame loop
    // and heard by no one, so that sounds end and the waits for them do too.
    WriteErrorLog(SysText(u8"サウンドデバイスを開けないため、音を出さずに続けます：") +
                  Utf8ToCp932(reason));
    silentOutput_ = std::make_unique<HeadlessAudio>(platform_.GetClock(), false);
    std::string never;
    soundDevice_->Initialize(*silentOutput_, never);
}

void TMainWindow::CheckLibraries() {
    // Ogg decoding is linked into the engine; the decoder must still start.
    if (!OggDecoderWorks()) FatalStop("OggVorbisDLLERROR");
    // The regular expressions must compile and match for the script reader's replacement table.
    RegExpResult probe = RegExpMatch("m/^a(b)/i", "ABc");
    if (!probe.ok || probe.parts.size() != 2 || probe.parts[1] != "B") {
        FatalStop("BREGEXPDLLERROR");
    }
    // The text replacement is optional: only a library the game ships is loaded.
    if (LooseFileExists(kScriptReplaceLibrary)) {
        if (auto host = FindHostPath(kScriptReplaceLibrary)) {
            std::error_code ec;
            scriptReplace_ = DynamicLibrary::Load(std::filesystem::absolute(*host, ec).string());
        }
    }
}

void TMainWindow::SetDevMode(TDevMode* dev) {
    dev_ = dev;
    if (gameSystem_) gameSystem_->SetDevMode(dev);
}

void TMainWindow::SetCommandTrace(TCommandTrace* trace) {
    trace_ = trace;
    if (gameSystem_) gameSystem_->SetCommandTrace(trace);
}

bool TMainWindow::CloseQuery() {
    if (closed_) return true;
    if (!quit_) {
        int answer = TExitDialog::Execute(
            "%%%app", MessageText("APPCLOSE_Text"), MessageText("APPCLOSE_Exit"),
            MessageText("APPCLOSE_Cancel"), MessageText("APPCLOSE_Reset"));
        if (answer == kExitDialogCancel) return false;
        if (answer == kExitDialogReturnToTitle) {
            if (gameSystem_) gameSystem_->Reset();
            return false;
        }
    }
    // A normal exit leaves no stale backup of the session behind.
    if (gameSystem_) DeleteBackUpSave();
    closed_ = true;
    return true;
}

void TMainWindow::ToggleFullScreen() {
    if (gameSystem_ && startState_ == 1) gameSystem_->SwitchScreenMode();
}

void TMainWindow::Paint() {
    Display& display = platform_.GetDisplay();
    if (!display.Initialised()) return;
    // Before the game system runs the window shows its (black) background.
    if (gameSystem_ && startState_ == 1) {
        gameSystem_->PresentFull();
    } else {
        display.Present(true);
    }
}

void TMainWindow::Focus(bool active) {
    active_ = active;
    if (gameSystem_) gameSystem_->SetWindowActive(active);
}

void TMainWindow::Minimised(bool minimised) {
    if (gameSystem_ && SystemData().minimizeSystemStop == 1) gameSystem_->Run(!minimised);
}

}  // namespace suzuri
