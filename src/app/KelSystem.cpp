#include "app/KelSystem.h"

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
    // Sound is paused and the screens, interpreters and devices are freed here as they join.
    if (hooksInstalled_) SetGameFileHooks(nullptr, nullptr);
}

bool TKelSystem::Setup(TDirectXPack& displayMode) {
    displayMode_ = &displayMode;
    SetGameFileHooks(&TKelSystem::VirtualResourceExists, &TKelSystem::LoadVirtualResource);
    hooksInstalled_ = true;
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
    SetMode(kModeIdle, 0);
    running_ = true;
    lastFrameTime_ = 0;
    busyAverage_ = 0;
    captionTime_ = 0;
    ready_ = true;
    return true;
}

void TKelSystem::Start() {
    ApplyConfiguration();
    Reset();
}

void TKelSystem::Reset() {
    Run(true);
    SetMode(kModeGameScript, 0);
    // A reset starts the game over: the error list and its display go with the old run.
    ClearErrorLog();
    ClearScriptErrorFlag();
    errorDisplay_ = 0;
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
