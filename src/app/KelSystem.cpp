#include "app/KelSystem.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/DirectXPack.h"
#include "app/SystemDataLib.h"
#include "app/SystemDialogs.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/HostPath.h"
#include "base/KeyValue.h"
#include "base/Sjis.h"
#include "script/KelMath.h"
#include "script/KelScript.h"
#include "storage/GameFiles.h"

namespace suzuri {

namespace {

constexpr std::string_view kVirtualPrefix = "$$$";
constexpr std::string_view kFileImport = "$$$fileimport";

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

bool EnsureSaveFolder() {
    std::error_code ec;
    std::string host = HostPathFor(kSaveFolder);
    while (!host.empty() && host.back() == '/') host.pop_back();
    if (std::filesystem::is_directory(host, ec)) return true;
    return std::filesystem::create_directories(host, ec) && !ec;
}

}  // namespace

TKelSystem::~TKelSystem() {
    // Sound is paused and the screens and devices are freed here as they join. The system
    // script goes first: it uses the game script's shared variables.
    systemScript_.reset();
    gameScript_.reset();
    if (hooksInstalled_) SetGameFileHooks(nullptr, nullptr);
}

bool TKelSystem::Setup(TDirectXPack& displayMode) {
    displayMode_ = &displayMode;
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
    if (!EnsureSaveFolder()) {
        ShowNoticeByKey("SaveDirectoryERROR");
        return false;
    }
    // Sound, input, label logs and the movie player are created before the interpreters as they
    // join; the system script shares the game script's variables of the whole game.
    gameScript_ = std::make_unique<TKelScript>();
    gameScript_->SetTrace(trace_);
    systemScript_ = std::make_unique<TKelScript>(nullptr, gameScript_.get());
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
    frameCount_ = 0;
    clockStarted_ = false;
    if (gameScript_) gameScript_->Execute("\\go,\"@@top\",\"StartUp.s\"");
}

void TKelSystem::Reset() {
    ResetScripts();
    if (gameScript_) gameScript_->Execute("\\go,\"@@reset\",\"StartUp.s\"");
    errorDisplay_ = 0;
}

void TKelSystem::ResetScripts() {
    Run(true);
    // A reset starts the game over: the error list and its display go with the old run.
    ClearErrorLog();
    ClearScriptErrorFlag();
    if (systemScript_) systemScript_->Reset();
    if (gameScript_) gameScript_->Reset();
    SetMode(kModeGameScript, 0);
    errorDisplay_ = 0;
}

void TKelSystem::Frame(uint32_t nowMs) {
    if (!clockStarted_) {
        // The first frame measures from itself.
        lastFrameTime_ = nowMs - 1;
        clockStarted_ = true;
    }
    const int elapsed = static_cast<int>(std::clamp<int64_t>(
        static_cast<int64_t>(static_cast<uint32_t>(nowMs - lastFrameTime_)), 1, 500));
    lastFrameTime_ = nowMs;
    lastElapsed_ = elapsed;
    if (ScriptErrorFlag()) errorDisplay_ = 3;
    ++frameCount_;
    ++framesInMode_;
    if (!running_ || errorDisplay_ != 0) return;
    switch (mode_) {
        case kModeExitConfirm:
            SetMode(AskQuestionByKeys("EXIT_Text", "EXIT_Yes", "EXIT_no") == 1 ? kModeExit
                                                                               : kModeGameScript,
                    0);
            break;
        case kModeExit:
            if (gameScript_) gameScript_->StopSkip();
            SetMode(kModeIdle, 0);
            break;
        case kModeResetConfirm:
            if (AskQuestionByKeys("RESET_Text", "RESET_Yes", "RESET_no") == 1) Reset();
            SetMode(kModeGameScript, 0);
            break;
        case kModeGameScript:
            if (gameScript_) ScriptFrame(*gameScript_, elapsed);
            break;
        case kModeSystemScript:
            if (systemScript_) ScriptFrame(*systemScript_, elapsed);
            break;
        default:
            break;
    }
    if (ScriptErrorFlag()) errorDisplay_ = 3;
}

void TKelSystem::StartSystemScript(TKelScript& from) {
    from.StopSkip();
    std::string label = from.RequestLabel();
    SetMode(kModeSystemScript, 0);
    systemScript_->Reset();
    systemScript_->Execute("\\go,\"" + label + "\",\"SysStartUp.s\"");
}

void TKelSystem::ScriptFrame(TKelScript& script, int elapsed) {
    script.Step(elapsed, true);
    const int request = script.SystemRequest();
    if (request == kRequestNone) return;
    // The system screens answer a request through the system script when it names a label.
    const bool hooked =
        !script.RequestLabel().empty() && request != kRequestCustom && request != kRequestThreadEnd;
    if (hooked) {
        StartSystemScript(script);
    } else {
        switch (request) {
            case kRequestExit:
                SetMode(kModeExit, 0);
                break;
            case kRequestExitConfirm:
                SetMode(kModeExitConfirm, 0);
                break;
            case kRequestReset:
                SetMode(kModeResetConfirm, 0);
                break;
            case kRequestResetNow:
                Reset();
                break;
            case kRequestCustom:
                StartSystemScript(script);
                break;
            case kRequestThreadEnd:
                systemScript_->Reset();
                script.StopSkip();
                SetMode(kModeGameScript, 0);
                break;
            case kRequestStopDisplay:
                errorDisplay_ = 1;
                break;
            default:
                // The menu, back-log, save, load and settings screens join later; dropping the
                // request keeps the script running instead of waiting for ever.
                break;
        }
    }
    script.SetSystemRequest(kRequestNone);
}

void TKelSystem::SetMode(int mode, int argument) {
    mode_ = mode;
    modeArgument_ = argument;
    framesInMode_ = 0;
}

void TKelSystem::Run(bool running) {
    if (running == running_) return;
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
    ApplyFontSettings();
    SetPackChecksumCheck(settings.crcCheck == 1);
}

bool TKelSystem::VirtualResourceExists(const std::string& name) {
    std::string lower = LowerAscii(name);
    if (FindText(lower, kVirtualPrefix) == std::string::npos) return false;
    // The screen pictures ("$$$gamethreadimage,N.bmp", "$$$systemthreadimage,N.bmp") and the
    // save thumbnails ("$$$saveimage,FILE.bmp") have no producer yet and read as absent.
    return ImportedFile(lower).has_value();
}

std::unique_ptr<TMemoryStream> TKelSystem::LoadVirtualResource(const std::string& name) {
    std::string lower = LowerAscii(name);
    if (FindText(lower, kVirtualPrefix) == std::string::npos) return nullptr;
    auto host = ImportedFile(lower);
    if (!host) return nullptr;
    auto bytes = ReadHostFile(*host);
    if (!bytes) return nullptr;
    return std::make_unique<TMemoryStream>(std::move(*bytes));
}

}  // namespace suzuri
