#include "app/KelSystem.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/DevMode.h"
#include "app/DisplayModeSwitcher.h"
#include "app/GameHost.h"
#include "app/SystemDialogs.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/HostPath.h"
#include "base/KeyValue.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "config/FontSetup.h"
#include "config/FontTable.h"
#include "config/SystemData.h"
#include "config/VoiceTable.h"
#include "graphics/ARGB8888.h"
#include "input/InputLib.h"
#include "movie/MoviePlayer.h"
#include "objects/MathObject.h"
#include "objects/PluginObjects.h"
#include "platform/Platform.h"
#include "platform/SingleInstance.h"
#include "screens/BackLogScreen.h"
#include "screens/FileSelectScreen.h"
#include "screens/MenuScreen.h"
#include "screens/QuickLoadForm.h"
#include "screens/ScriptDialogForms.h"
#include "screens/SettingsDialogs.h"
#include "screens/SystemScreen.h"
#include "script/KelScript.h"
#include "sound/Sound.h"
#include "sound/WaveCache.h"
#include "storage/GameFiles.h"
#include "text/ErrorText.h"

namespace suzuri {

namespace {

constexpr std::string_view kVirtualPrefix = "$$$";
constexpr std::string_view kFileImport = "$$$fileimport";
constexpr std::string_view kSaveImage = "$$$saveimage";
// The keys that skip a movie (virtual-key numbers) beside the left click.
constexpr int kMovieSkipKeys[] = {13, 27, 32};

// The file named by the second comma-separated item of a virtual name.
std::string SecondItem(std::string_view name) {
    auto items = SplitList(name, ",", SplitOptions{.dropBlanks = false, .stopAtComment = false});
    return items.size() >= 2 ? items[1] : std::string();
}

std::optional<std::string> ImportedFile(const std::string& lowerName) {
    if (FindText(lowerName, kFileImport) == std::string::npos) return std::nullopt;
    std::string file = SecondItem(lowerName);
    if (file.empty() || !LooseFileExists(file)) return std::nullopt;
    return FindHostPath(file);
}

// The save thumbnail behind "$$$saveimage,FILE.bmp": the extension goes, the second field names
// the save file.
std::optional<std::vector<uint8_t>> SaveImage(const std::string& name) {
    const std::string lower = LowerAscii(name);
    if (FindText(lower, kSaveImage) == std::string::npos) return std::nullopt;
    std::string_view rest(name);
    const std::string_view ext = FileExtension(rest);
    rest.remove_suffix(ext.size());
    std::string file = SecondItem(rest);
    if (file.empty()) return std::nullopt;
    auto save = ReadSaveHeader(file, true, TKelScript::CodeKey());
    if (!save || save->ThumbnailBmp().empty()) return std::nullopt;
    return save->ThumbnailBmp();
}

}  // namespace

TKelSystem::TKelSystem() = default;

TKelSystem::~TKelSystem() {
    // The system script goes first: it uses the game script's shared variables. The hosts
    // outlive their interpreters, which call them until the end, and the sound object outlives
    // both; it leaves the device before the device goes.
    // The screens use the game script and its host.
    openScreen_ = nullptr;
    for (auto& screen : screens_) screen.reset();
    config_.reset();
    systemScript_.reset();
    gameScript_.reset();
    systemHost_.reset();
    gameHost_.reset();
    movie_.reset();
    sound_.reset();
    ownSoundDevice_.reset();
    input_.reset();
    // After every object of a plug-in kind is gone.
    plugins_.reset();
    if (hooksInstalled_) SetGameFileHooks(nullptr, nullptr);
}

bool TKelSystem::Setup(TDisplayModeSwitcher& displayMode, Platform& platform, TDDSD7* soundDevice) {
    displayMode_ = &displayMode;
    platform_ = &platform;
    SetGameFileHooks(&TKelSystem::VirtualResourceExists, &TKelSystem::LoadVirtualResource);
    hooksInstalled_ = true;
    // A game's own random table makes every run draw the same numbers; a damaged one is logged
    // and the table drawn at program start stays.
    try {
        if (!ResolveGamePath(kRandomTableFile).empty()) {
            if (auto table = LoadGameFile(kRandomTableFile)) RandomTable().Load(table->Bytes());
        }
    } catch (const EError& e) {
        WriteErrorLog(e.what());
    }
    try {
        LoadVoiceTable(LoadGameFile(kVoiceTableFile).get());
        LoadFontTable(LoadGameFile(kFontTableFile).get());
    } catch (const EError& e) {
        WriteErrorLog(e.what());
        return false;
    }
    // The game script keeps its saves here; without the folder no game can be saved.
    std::string saveFolder;
    if (!ChooseSaveRoot(saveFolder)) {
        ShowNoticeByKey("SaveDirectoryERROR");
        return false;
    }
    // The game's object plug-ins come first: the interpreters build their objects from them.
    plugins_ = std::make_unique<TKelDLLCustomObject>();
    try {
        plugins_->Load(SystemData().dllObjectFile, SystemData().dllObjectKind);
    } catch (const EError& e) {
        WriteErrorLog(e.what());
        plugins_.reset();  // the slots loaded before the refused one go again
        return false;
    }
    // Label logs and the movie player are created before the interpreters as they join; the
    // system script shares the game script's variables of the whole game.
    input_ = std::make_unique<TInput>(platform.GetInputSource());
    const TSystemData& settings = SystemData();
    if (!soundDevice) {
        ownSoundDevice_ = std::make_unique<TDDSD7>(kDeviceChannelCount);
        soundDevice = ownSoundDevice_.get();
    }
    sound_ = std::make_unique<TSound>(*soundDevice, platform.GetClock(), settings.streamLength);
    const int width = TDisplayModeSwitcher::ScreenSide(settings.screenWidth);
    const int height = TDisplayModeSwitcher::ScreenSide(settings.screenHeight);
    movie_ = std::make_unique<TMoviePlayer>(width, height, sound_.get());
    gameHost_ = std::make_unique<TGameHost>(input_.get(), width, height, sound_.get());
    systemHost_ = std::make_unique<TGameHost>(input_.get(), width, height, sound_.get());
    gameHost_->SetMoviePlayer(movie_.get());
    systemHost_->SetMoviePlayer(movie_.get());
    gameHost_->SetPlatform(&platform);
    systemHost_->SetPlatform(&platform);
    scriptDialogs_ = std::make_unique<TScriptDialogs>(&platform.GetDialogs());
    gameHost_->SetScriptDialogs(scriptDialogs_.get());
    systemHost_->SetScriptDialogs(scriptDialogs_.get());
    // A load command's time does not count as elapsed frame time.
    for (TGameHost* host : {gameHost_.get(), systemHost_.get()}) {
        host->SetFrameTimerRestart(
            [this] { lastFrameTime_ = platform_->GetClock().Milliseconds(); });
    }
    gameScript_ = std::make_unique<TKelScript>(gameHost_.get());
    gameScript_->SetKindSource(plugins_.get());
    gameScript_->SetTrace(trace_);
    gameHost_->Attach(*gameScript_);
    systemScript_ = std::make_unique<TKelScript>(systemHost_.get(), gameScript_.get());
    systemScript_->SetKindSource(plugins_.get());
    systemHost_->SharePointersOf(*gameHost_);
    systemHost_->Attach(*systemScript_);
    // The system screens serve the game script and draw on its screen.
    const TScreenContext screens{*gameScript_, gameHost_->Graphics(), input_.get(), sound_.get()};
    SetScreen(kModeMenu, std::make_unique<TKelMenu>(screens));
    SetScreen(kModeBackLog, std::make_unique<TKelLog>(screens));
    Dialogs* dialogs = &platform.GetDialogs();
    SetScreen(kModeSaveScreen,
              std::make_unique<TKelFileselect>(screens, TFileSelectPurpose::Save, dialogs));
    SetScreen(kModeLoadScreen,
              std::make_unique<TKelFileselect>(screens, TFileSelectPurpose::Load, dialogs));
    TSettingsDialogServices services;
    services.dialogs = dialogs;
    services.systemInfo = &platform.GetSystemInfo();
    services.programPath = ExecutablePath();
    services.apply = [this] { ApplyConfiguration(); };
    services.idle = [this] {
        if (sound_) sound_->Device().Pump(platform_->GetClock().Milliseconds());
    };
    services.conditionHolds = [this](const std::string& name) {
        TKelCalculation& calc = gameScript_->Calculation();
        const TTableKind table = calc.Lookup(name, 0);
        if (table == TTableKind::None) return false;
        const TReturnValue value = calc.Read(table, name, {}, true, 0);
        return value.type == kValueInteger && value.integer == 1;
    };
    config_ = std::make_unique<TKelConfig>(std::move(services));
    SetMode(kModeIdle, 0);
    running_ = true;
    lastFrameTime_ = 0;
    busyAverage_ = 0;
    captionTime_ = 0;
    ready_ = true;
    return true;
}

void TKelSystem::SetCommandTrace(TCommandTrace* trace) {
    trace_ = trace;
    if (gameScript_) gameScript_->SetTrace(trace);
}

void TKelSystem::Start() {
    ApplyConfiguration();
    // At start the reset's jump to @@reset is left out: the jump to @@top follows at once, so it
    // would change nothing but report an error for a game without a reset entry.
    ResetScripts();
    ClearInput();
    frameCount_ = 0;
    clockStarted_ = false;
    // The shared variables and the logs of earlier plays, before the first line runs.
    if (gameScript_) gameScript_->StartSystemData();
    if (gameScript_) gameScript_->Execute("\\go,\"" + startLabel_ + "\",\"" + startFile_ + "\"");
}

void TKelSystem::SetStartPosition(std::string label, std::string file) {
    startLabel_ = std::move(label);
    startFile_ = std::move(file);
}

void TKelSystem::Reset() {
    // A new game reads the screens' layouts again.
    for (auto& screen : screens_) {
        if (screen) screen->Clear();
    }
    ResetScripts();
    if (gameScript_) gameScript_->Execute("\\go,\"@@reset\",\"StartUp.s\"");
    errorDisplay_ = kErrorDisplayNone;
    forcePresent_ = true;
}

void TKelSystem::ResetScripts() {
    Run(true);
    if (sound_) {
        for (int s = 0; s < kStreamSlots; ++s) sound_->StopStream(s);
        for (int n = 0; n < kStaticChannels; ++n) sound_->StopSound(n);
    }
    if (movie_) movie_->Stop();
    // A reset starts the game over: the error list and its display go with the old run.
    ClearErrorLog();
    ClearScriptErrorFlag();
    if (systemScript_) systemScript_->Reset();
    if (gameScript_) gameScript_->Reset();
    SetMode(kModeGameScript, 0);
    errorDisplay_ = 0;
}

int FrameInterval(int32_t fpsLimit, bool fastMode) {
    if (fastMode) return 0;
    return 1000 / std::max<int32_t>(fpsLimit, 10);
}

void CaptionFigures(int32_t limit, int elapsed, uint32_t busyAverage, int& fps, int& cpu) {
    fps = static_cast<int>(std::min<int64_t>(limit, 1000 / std::max(elapsed, 1)));
    int64_t budget = limit > 0 ? 1000 / limit : 0;
    if (budget < 1) budget = FrameInterval(limit, false);
    if (budget < 1) budget = 1;
    cpu = static_cast<int>(std::min<int64_t>(int64_t{busyAverage} * 100 / budget, 100));
}

std::string FormatCaption(std::string_view captionTemplate, int fps, int limit, int cpu) {
    const struct {
        std::string_view name;
        int value;
    } kFields[] = {{"%%%fps", fps}, {"%%%limit", limit}, {"%%%cpu", cpu}};
    std::string out;
    out.reserve(captionTemplate.size());
    for (size_t i = 0; i < captionTemplate.size();) {
        bool replaced = false;
        for (const auto& field : kFields) {
            if (captionTemplate.size() - i >= field.name.size() &&
                SameText(captionTemplate.substr(i, field.name.size()), field.name)) {
                out += std::to_string(field.value);
                i += field.name.size();
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        const size_t n = CharLength(captionTemplate, i);
        out.append(captionTemplate.substr(i, n));
        i += n;
    }
    return out;
}

TKelScript* TKelSystem::CurrentScript() const {
    return mode_ == kModeSystemScript ? systemScript_.get() : gameScript_.get();
}

TGameHost& TKelSystem::HostOf(const TKelScript& script) const {
    return &script == systemScript_.get() ? *systemHost_ : *gameHost_;
}

int TKelSystem::Tick() {
    if (!platform_ || !ready_) return mode_;
    Clock& clock = platform_->GetClock();
    uint32_t now = clock.Milliseconds();
    const TKelScript* current = CurrentScript();
    const int interval = FrameInterval(SystemData().fpsLimit, current && current->FastMode());
    if (clockStarted_) {
        const uint32_t since = now - lastFrameTime_;
        if (since < static_cast<uint32_t>(interval)) {
            // One wait to the frame's start (at most 100 ms): a sleep wakes within a fraction
            // of a millisecond, so waking early to spin or nap towards the start would only add
            // wake-ups, which are most of what a still screen costs. The window may end the wait
            // when input arrives; the loop then reads it and waits out the rest.
            platform_->GetWindow().WaitForInput(
                clock, std::min<uint32_t>(static_cast<uint32_t>(interval) - since, 100));
            return 0;
        }
        if (since == 0) {
            // A virtual clock only moves when the loop sleeps or lets time pass.
            clock.Pass(1);
            now = clock.Milliseconds();
        }
    }
    const int elapsed =
        clockStarted_ ? static_cast<int>(std::clamp<uint32_t>(now - lastFrameTime_, 1, 500)) : 1;
    clockStarted_ = true;
    lastFrameTime_ = now;
    frameStart_ = now;
    // Headless (or without a sound card) sound is mixed on the clock up to this frame's time, so
    // that a sound the frame starts begins at the frame's sample. A real device pulls by itself.
    if (sound_) sound_->Device().Pump(now);
    lastElapsed_ = elapsed;
    if (frameLog_) frameLog_->push_back(now);

    if (ScriptErrorFlag()) errorDisplay_ = kErrorDisplayScriptError;
    const bool work =
        running_ && (windowActive_ || (mode_ != kModeConfig && errorDisplay_ == kErrorDisplayNone));
    if (work) {
        if (dev_) dev_->BeginFrame(*this, now);
        FlipHalfLineParity();
        MovieFrame(elapsed);
        ModeWork(elapsed, now);
        ErrorDisplayWork(elapsed, now);
    }

    ++frameCount_;
    ++framesInMode_;
    const uint32_t busy = clock.Milliseconds() - frameStart_;
    busyAverage_ = (busyAverage_ + busy) / 2;
    captionTime_ += static_cast<uint32_t>(elapsed);
    if (captionTime_ > 1000) {
        UpdateCaption(elapsed);
        captionTime_ = 0;
        busyAverage_ = busy;
    }
    return mode_;
}

void TKelSystem::UpdateCaption(int elapsed) {
    const TSystemData& settings = SystemData();
    // An empty template would leave the window without a title: the application title stays.
    if (settings.formCaption.empty()) return;
    int fps = 0, cpu = 0;
    CaptionFigures(settings.fpsLimit, elapsed, busyAverage_, fps, cpu);
    // Setting the same title again would still cost a round to the window system every second.
    std::string caption = FormatCaption(settings.formCaption, fps, settings.fpsLimit, cpu);
    Window& window = platform_->GetWindow();
    if (caption != window.Caption()) window.SetCaption(caption);
}

void TKelSystem::ClearInput() {
    if (input_) input_->Reset();
}

void TKelSystem::MovieFrame(int elapsed) {
    if (!movie_ || !movie_->Showing()) return;
    movie_->Update(elapsed);
    // Back from the movie the game's picture is shown whole.
    if (!movie_->Showing()) forcePresent_ = true;
}

void TKelSystem::MovieSkip() {
    if (!movie_ || !movie_->Showing() || !movie_->Skippable() || !input_) return;
    bool skip = input_->Clicked(kKeyMouseLeft);
    for (int key : kMovieSkipKeys) skip = skip || input_->Pressed(key);
    if (!skip) return;
    movie_->Skip();
    // The click or key that skipped goes no further.
    ClearInput();
    forcePresent_ = true;
}

void TKelSystem::ModeWork(int elapsed, uint32_t now) {
    switch (mode_) {
        case kModeExitConfirm:
            ClearInput();
            Present(false);
            SetMode(AskQuestionByKeys("EXIT_Text", "EXIT_Yes", "EXIT_no") == 1 ? kModeExit
                                                                               : kModeGameScript,
                    0);
            break;
        case kModeExit:
            ClearInput();
            if (gameScript_) gameScript_->StopSkip();
            SetMode(kModeIdle, 0);
            break;
        case kModeResetConfirm:
            ClearInput();
            Present(false);
            if (AskQuestionByKeys("RESET_Text", "RESET_Yes", "RESET_no") == 1) Reset();
            SetMode(kModeGameScript, 0);
            break;
        case kModeGameScript:
        case kModeSystemScript:
            if (errorDisplay_ == kErrorDisplayNone) {
                if (TKelScript* script = CurrentScript()) {
                    HostOf(*script).BeginFrame(now, elapsed);
                    InterpreterFrame(*script, elapsed);
                }
            }
            break;
        case kModeMenu:
        case kModeBackLog:
        case kModeSaveScreen:
        case kModeLoadScreen: {
            if (ScreenOf(mode_)) {
                ScreenFrame(elapsed, now);
                break;
            }
            ClearInput();
            if (gameScript_) gameScript_->StopSkip();
            static constexpr const char8_t* kScreens[] = {u8"システムメニュー", u8"バックログ",
                                                          u8"セーブ画面", u8"ロード画面"};
            MissingScreen(SysText(kScreens[mode_ - kModeMenu]));
            BackToGame(true);
            break;
        }
        case kModeConfig:
            ClearInput();
            Present(false);
            if (gameScript_) gameScript_->StopSkip();
            // Modal: the game waits while the dialog is open; the click that closed it stays
            // with the dialog.
            if (config_) config_->Execute(modeArgument_);
            ClearInput();
            BackToGame(false);
            Present(true);
            break;
        default:
            break;
    }
}

int TKelSystem::InterpreterFrame(TKelScript& script, int elapsed) {
    TGameHost& host = HostOf(script);
    host.PollInput();
    if (dev_ && input_) dev_->Keys(*input_);
    MovieSkip();
    const bool errorBefore = ScriptErrorFlag();
    script.Step(elapsed, true);
    if (dev_ && !errorBefore && ScriptErrorFlag()) dev_->ScriptError(script);
    host.Graphics().Compose(SystemData().interlace == 1);
    const int request = script.SystemRequest();
    if (request == kRequestNone) {
        Present(false);
    } else {
        SystemRequest(script, request);
        script.SetSystemRequest(kRequestNone);
    }
    return request;
}

void TKelSystem::SystemRequest(TKelScript& script, int request) {
    // The system screens answer a request through the system script when it names a label.
    const bool hooked = !script.RequestLabel().empty();
    auto screen = [&](int mode, int argument) {
        if (hooked) {
            StartSystemScript(script);
        } else {
            SetMode(mode, argument);
        }
    };
    auto action = [&](auto&& builtIn) {
        if (hooked) {
            StartSystemScript(script);
        } else {
            builtIn();
        }
    };
    switch (request) {
        case kRequestExit:
            screen(kModeExit, 0);
            break;
        case kRequestExitConfirm:
            screen(kModeExitConfirm, 0);
            break;
        case kRequestMenu:
            screen(kModeMenu, 0);
            break;
        case kRequestLog:
            screen(kModeBackLog, 0);
            break;
        case kRequestScreen:
            action([&] { SwitchScreenMode(); });
            break;
        case kRequestApplyConfig:
            action([&] { ApplyConfiguration(); });
            break;
        case kRequestReset:
            screen(kModeResetConfirm, 0);
            break;
        case kRequestResetNow:
            Reset();
            break;
        case kRequestSave:
            screen(kModeSaveScreen, 0);
            break;
        case kRequestLoad:
            screen(kModeLoadScreen, 0);
            break;
        case kRequestConfig:
            screen(kModeConfig, -1);
            break;
        case kRequestQuickSave:
            action([&] { QuickSave(); });
            break;
        case kRequestQuickLoad:
            action([&] { QuickLoad(); });
            break;
        case kRequestSelectLoad:
            action([&] { SelectLoad(); });
            break;
        case kRequestConfigPage1:
            screen(kModeConfig, 1);
            break;
        case kRequestConfigPage2:
            screen(kModeConfig, 2);
            break;
        case kRequestSceneReturn:
            action([&] { SceneReturn(); });
            break;
        case kRequestCustom:
            StartSystemScript(script);
            break;
        case kRequestThreadEnd:
            if (systemScript_) systemScript_->Reset();
            script.StopSkip();
            SetMode(kModeGameScript, 0);
            if (gameScript_) gameScript_->DrawPicture();
            forcePresent_ = true;
            break;
        case kRequestMinimize:
            action([&] { Minimise(); });
            break;
        case kRequestStopDisplay:
            ShowStopped();
            break;
        default:
            break;
    }
}

void TKelSystem::QuickSave() {
    const std::string name = NextQuickSaveName(SystemData().quickSaveCount, TKelScript::CodeKey());
    if (gameScript_ && !name.empty() && gameScript_->SaveGame(name)) {
        gameScript_->SetPendingEventLabel("*OnQuickSave");
    }
    BackToGame(true);
}

void TKelSystem::QuickLoad() {
    TQuickLoadForm list(SystemData().quickSaveCount, TKelScript::CodeKey());
    const std::string name = list.Execute(platform_ ? &platform_->GetDialogs() : nullptr);
    ClearInput();
    if (gameScript_ && !name.empty() && gameScript_->LoadGame(name)) {
        gameScript_->SetPendingEventLabel("*OnQuickLoad");
    }
    BackToGame(true);
}

void TKelSystem::SelectLoad() {
    if (!SaveFileExists(kSelectSaveFile)) return;
    if (AskQuestionByKeys("SelectLoad_Text", "SelectLoad_Yes", "SelectLoad_no") != 1) return;
    if (gameScript_ && gameScript_->LoadGame(kSelectSaveFile)) {
        gameScript_->SetPendingEventLabel("*OnSelectLoad");
    }
    BackToGame(true);
}

void TKelSystem::SaveSystemDataAtExit() {
    if (!gameScript_) return;
    gameScript_->SaveSystemData(kSystemDataFile);
    gameScript_->SaveSystemData(kSystemDataBackup);
}

void TKelSystem::MenuResult(int result) {
    TKelScript* game = gameScript_.get();
    // A mode starts only when the game script says it may.
    auto skipTo = [&](bool available, uint8_t skipMode) {
        if (available) game->SetSkipMode(skipMode);
    };
    switch (result & 0x7F) {
        case kMenuStay:
            return;
        case kMenuBack:
            BackToGame(true);
            break;
        case kMenuLoadScreen:
            SetMode(kModeLoadScreen, 0);
            break;
        case kMenuSaveScreen:
            SetMode(kModeSaveScreen, 0);
            break;
        case kMenuBackLog:
            SetMode(kModeBackLog, 0);
            break;
        case kMenuSkip:
            skipTo(game && game->SkipAvailable(), kSkipAll);
            BackToGame(true);
            break;
        case kMenuAuto:
            skipTo(game && game->AutoAvailable(), kSkipAuto);
            BackToGame(true);
            break;
        case kMenuReadSkip:
            skipTo(game && game->ReadSkipAvailable(), kSkipRead);
            BackToGame(true);
            break;
        case kMenuScreenMode:
            SwitchScreenMode();
            BackToGame(true);
            break;
        case kMenuConfig:
            SetMode(kModeConfig, -1);
            break;
        case kMenuExit:
            SetMode(kModeExitConfirm, 0);
            break;
        case kMenuReset:
            SetMode(kModeResetConfirm, 0);
            break;
        case kMenuQuickSave:
            QuickSave();
            break;
        case kMenuQuickLoad:
            QuickLoad();
            break;
        case kMenuSelectLoad:
            SelectLoad();
            BackToGame(true);
            break;
        case kMenuSceneReturn:
            SceneReturn();
            break;
        case kMenuSceneSkipLoad:
        case kMenuSceneSkipNoLoad:
            skipTo(game && game->SceneSkipAvailable(),
                   (result & 0x7F) == kMenuSceneSkipLoad ? kSkipSceneLoad : kSkipSceneNoLoad);
            BackToGame(true);
            break;
        default:
            BackToGame(true);
            break;
    }
}

void TKelSystem::SceneReturn() {
    // The game script goes back to its scene-return label, when it can; the system pointer then
    // plays "*OnSceneReturn".
    if (gameScript_ && gameScript_->ReturnToScene()) {
        gameScript_->SetPendingEventLabel("*OnSceneReturn");
    }
    BackToGame(true);
}

void TKelSystem::MissingScreen(std::string_view what) {
    WriteErrorLog(SysText(u8"[ERROR]:この機能はまだありません：") + std::string(what));
}

void TKelSystem::BackToGame(bool freeze) {
    SetMode(kModeGameScript, 0);
    if (freeze && gameScript_) gameScript_->FreezeTime();
    forcePresent_ = true;
}

void TKelSystem::SwitchScreenMode() {
    if (displayMode_) displayMode_->Switch(SystemData());
    forcePresent_ = true;
}

void TKelSystem::Minimise() {
    // A full screen is left first, so that the window comes back as a window.
    if (SystemData().fullScreen != 0) SwitchScreenMode();
    if (platform_) platform_->GetWindow().Minimise();
}

void TKelSystem::RunOneFrame() {
    if (errorDisplay_ == kErrorDisplayStopped) errorDisplay_ = kErrorDisplayOneFrame;
}

void TKelSystem::ErrorDisplayWork(int elapsed, uint32_t now) {
    TKelScript* script = CurrentScript();
    if (!script) return;
    if (errorDisplay_ == kErrorDisplayStopped || errorDisplay_ == kErrorDisplayScriptError) {
        if (errorDisplay_ == kErrorDisplayScriptError) ClearScriptErrorFlag();
        if (dev_ && input_) {
            // The development mode's keys work on the error display too: F5 after a fix.
            HostOf(*script).BeginFrame(now, elapsed);
            HostOf(*script).PollInput();
            dev_->Keys(*input_);
        }
        // The display is drawn when what it says changes, or when something else was presented
        // over it; otherwise the screen already shows it (a repaint goes through PresentFull).
        // The development mode draws its notice and overlay over it every frame.
        std::string shown = ErrorDisplayKey(*script);
        if (dev_ || shown != errorShown_ || !forcePresent_) {
            HostOf(*script).Graphics().Compose(false);
            Present(true);
            WriteErrorText();
            errorShown_ = std::move(shown);
            // The next picture must cover the text again.
            forcePresent_ = true;
        }
        lastFrameTime_ = platform_->GetClock().Milliseconds();
        return;
    }
    errorShown_.clear();
    if (errorDisplay_ == kErrorDisplayOneFrame) {
        ClearScriptErrorFlag();
        HostOf(*script).BeginFrame(now, elapsed);
        if (InterpreterFrame(*script, elapsed) == kRequestNone) {
            errorDisplay_ = kErrorDisplayStopped;
        }
    }
}

std::string TKelSystem::ErrorDisplayKey(TKelScript& script) const {
    std::string key = std::to_string(errorDisplay_) + '\n';
    if (errorDisplay_ == kErrorDisplayStopped) return key + script.Reader().PositionText();
    const std::vector<std::string>& lines = ErrorLogLines();
    key += std::to_string(lines.size());
    if (!lines.empty()) key += '\n' + lines.back();
    return key;
}

void TKelSystem::Present(bool force) {
    if (!platform_) return;
    Display& display = platform_->GetDisplay();
    TKelScript* script = CurrentScript();
    if (!display.Initialised() || !script) return;
    if (movie_ && movie_->Showing()) {
        // The movie's picture stands in for the game's; the game's comes back whole after it.
        movie_->Present(display, force || shownScript_ != nullptr);
        shownScript_ = nullptr;
        return;
    }
    if (script != shownScript_ || forcePresent_) force = true;
    TScriptGraphics& graphics = HostOf(*script).Graphics();
    graphics.Present(display, force, SystemData().interlace == 1);
    if (graphics.DisplayLost()) {
        // The presenter already tried to re-create the display once. Without the focus the
        // next frame tries again; with it the game cannot go on.
        if (windowActive_) FatalStop("BackBufferResetERROR");
        return;
    }
    shownScript_ = script;
    forcePresent_ = false;
    // What the development mode draws over the picture must be covered by the next one.
    if (dev_ && dev_->DrawOver(display, *this, platform_->GetClock().Milliseconds())) {
        forcePresent_ = true;
    }
}

void TKelSystem::SetDevMode(TDevMode* dev) {
    dev_ = dev;
    std::vector<int32_t> keys;
    if (dev) keys = {kDevReloadKey, kDevOverlayKey};
    for (TGameHost* host : {gameHost_.get(), systemHost_.get()}) {
        if (host) host->SetReservedKeys(keys);
    }
}

void TKelSystem::RestartGameScript(const std::string& label, const std::string& file) {
    if (!gameScript_) return;
    if (mode_ != kModeGameScript) SetMode(kModeGameScript, 0);
    errorDisplay_ = kErrorDisplayNone;
    ClearScriptErrorFlag();
    gameScript_->StopSkip();
    gameScript_->Thread().Restart();
    // Emptied, the reader reads the file again instead of keeping the lines it has.
    gameScript_->Reader().Clear();
    gameScript_->Execute("\\go,\"" + label + "\",\"" + file + "\"");
    forcePresent_ = true;
}

void TKelSystem::PresentFull() {
    forcePresent_ = true;
    Present(true);
    if (errorDisplay_ == kErrorDisplayStopped || errorDisplay_ == kErrorDisplayScriptError) {
        WriteErrorText();
        forcePresent_ = true;
    }
}

void TKelSystem::WriteErrorText() {
    if (!platform_) return;
    Display& display = platform_->GetDisplay();
    TKelScript* script = CurrentScript();
    if (!display.Initialised() || !script) return;
    auto surface = display.LockBackBuffer();
    if (!surface) return;
    if (surface->bitsPerPixel == 32 && surface->pixels && surface->pitch >= surface->width * 4) {
        if (!errorText_) {
            errorText_ = std::make_unique<TErrorText>("ＭＳ ゴシック", kErrorLineHeight);
            if (!errorText_->HasFace()) {
                WriteErrorLog(SysText(u8"[ERROR]:エラー表示のフォントが見つかりません"));
            }
        }
        const TPixelView view{static_cast<uint32_t*>(surface->pixels), surface->width,
                              surface->height, surface->pitch / 4};
        auto write = [&](int y, std::string_view text) {
            errorText_->Draw(view, kErrorTextX, y, text, kErrorTextColour, kErrorTextBackground);
        };
        if (errorDisplay_ == kErrorDisplayStopped) {
            write(kErrorTitleY, SysText(u8"■停止中"));
            write(kErrorLinesY, SysText(u8"[位置]") + script->Reader().PositionText());
        } else {
            write(kErrorTitleY, SysText(u8"■スクリプトエラー"));
            const std::vector<std::string>& lines = ErrorLogLines();
            const size_t shown = std::min<size_t>(lines.size(), kErrorLinesShown);
            for (size_t i = 0; i < shown; ++i) {
                write(kErrorLinesY + kErrorLineHeight * static_cast<int>(i), lines[i]);
            }
        }
    }
    display.UnlockBackBuffer();
    display.Present(true);
}

void TKelSystem::StartSystemScript(TKelScript& from) {
    from.StopSkip();
    const std::string label = from.RequestLabel();
    SetMode(kModeSystemScript, 0);
    systemScript_->Reset();
    systemScript_->Execute("\\go,\"" + label + "\",\"SysStartUp.s\"");
    systemScript_->DrawPicture();
    forcePresent_ = true;
}

void TKelSystem::SetMode(int mode, int argument) {
    mode_ = mode;
    modeArgument_ = argument;
    framesInMode_ = 0;
    // The screen of a screen mode opens over the game's picture as of now; any other mode
    // closes the open one.
    TSystemScreen* screen = ScreenOf(mode);
    if (screen == openScreen_) return;
    openScreen_ = screen;
    if (gameHost_) gameHost_->SetScreenDraw(nullptr);
    if (!screen) {
        forcePresent_ = true;
        return;
    }
    ClearInput();
    if (gameScript_) gameScript_->StopSkip();
    // A screen opened from another (the save screen from the menu) freezes the game, not the
    // screen before it.
    gameHost_->Redraw();
    screen->Open();
    gameHost_->SetScreenDraw([screen](TARGB8888CellDraw& cells) { screen->Draw(cells); });
}

TSystemScreen* TKelSystem::ScreenOf(int mode) const {
    if (mode < kModeMenu || mode > kModeLoadScreen) return nullptr;
    return screens_[static_cast<size_t>(mode - kModeMenu)].get();
}

void TKelSystem::SetScreen(int mode, std::unique_ptr<TSystemScreen> screen) {
    if (mode < kModeMenu || mode > kModeLoadScreen) return;
    screens_[static_cast<size_t>(mode - kModeMenu)] = std::move(screen);
}

void TKelSystem::ScreenFrame(int elapsed, uint32_t now) {
    TSystemScreen* screen = openScreen_;
    if (!screen || !gameHost_) return;
    const int mode = mode_;
    gameHost_->BeginFrame(now, elapsed);
    gameHost_->PollInput();
    const TScreenResult result = screen->Step(elapsed);
    gameHost_->Graphics().Compose(SystemData().interlace == 1);
    Present(false);
    if (result.code != 0) ScreenResult(mode, result);
}

void TKelSystem::ScreenResult(int mode, const TScreenResult& result) {
    switch (mode) {
        case kModeMenu:
            MenuResult(result.code);
            break;
        case kModeSaveScreen:
        case kModeLoadScreen: {
            BackToGame(true);
            if (result.code != 1 || result.file.empty() || !gameScript_) break;
            // Either screen may offer quick save and quick load: the motion says which.
            const bool done = FileSelectResultSaves(result) ? gameScript_->SaveGame(result.file)
                                                            : gameScript_->LoadGame(result.file);
            if (done && !result.motion.empty()) gameScript_->SetPendingEventLabel(result.motion);
            break;
        }
        default:
            BackToGame(true);
            break;
    }
}

void TKelSystem::Run(bool running) {
    if (running == running_) return;
    if (sound_) sound_->Run(running);
    running_ = running;
}

void TKelSystem::ApplyConfiguration() {
    TSystemData& settings = SystemData();
    if (displayMode_) {
        bool changed =
            !displayMode_->ModeSet() ||
            (settings.fullScreen != 0) != displayMode_->FullScreenSet() ||
            (settings.fullScreen != 0 && settings.colorMode != displayMode_->ColorModeSet());
        if (changed) displayMode_->Apply(settings);
    }
    if (sound_) {
        // The three volume groups: 0 when muted, else volume × multiplier / 256.
        const int volumes[3] = {
            settings.bgmMute == 1 ? 0 : settings.bgmVolume * settings.mulBGMVolume / 256,
            settings.voiceMute == 1 ? 0 : settings.voiceVolume * settings.mulVOICEVolume / 256,
            settings.seMute == 1 ? 0 : settings.seVolume * settings.mulSEVolume / 256};
        bool changed = false;
        for (int g = 0; g < 3; ++g) changed = changed || sound_->GroupVolume(g) != volumes[g];
        if (changed) {
            for (int g = 0; g < 3; ++g) sound_->SetGroupVolume(g, volumes[g]);
            sound_->ApplyGroupVolumes();
        }
    }
    ApplyFontSettings();
    ApplyCacheBudget(settings.cacheSize);
    SetPackChecksumCheck(settings.crcCheck == 1);
}

bool TKelSystem::VirtualResourceExists(const std::string& name) {
    std::string lower = LowerAscii(name);
    if (FindText(lower, kVirtualPrefix) == std::string::npos) return false;
    // Imported files and save thumbnails ("$$$saveimage,FILE.bmp") answer; the screen pictures
    // ("$$$gamethreadimage,N.bmp", "$$$systemthreadimage,N.bmp") read as absent.
    return ImportedFile(lower).has_value() || SaveImage(name).has_value();
}

std::unique_ptr<TMemoryStream> TKelSystem::LoadVirtualResource(const std::string& name) {
    std::string lower = LowerAscii(name);
    if (FindText(lower, kVirtualPrefix) == std::string::npos) return nullptr;
    if (auto thumbnail = SaveImage(name)) {
        return std::make_unique<TMemoryStream>(std::move(*thumbnail));
    }
    auto host = ImportedFile(lower);
    if (!host) return nullptr;
    auto bytes = ReadHostFile(*host);
    if (!bytes) return nullptr;
    return std::make_unique<TMemoryStream>(std::move(*bytes));
}

}  // namespace suzuri
