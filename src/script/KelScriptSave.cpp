// Save files and system data of the game interpreter, the read-text log and the file log.
#include <algorithm>

#include "base/ErrorLog.h"
#include "base/HostPath.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "config/SystemData.h"
#include "script/KelScript.h"
#include "storage/SaveData.h"
#include "storage/SaveFolder.h"
#include "storage/SystemDataFile.h"

namespace suzuri {

namespace {

// Upper bound for a per-file load count in the file log; once a count reaches it, CountFileLoad
// keeps storing this value instead of adding one.
constexpr int32_t kMaxFileCount = 0xFFFFFF;

// Builds one error-log line from the system-text prefix and the name, and adds the reason in
// parentheses only when it is non-empty; for example, reason "x" gives the prefix, the name, then
// " (x)".
void LogSaveFault(const char8_t* what, const std::string& name, const std::string& why) {
    std::string line = SysText(what) + name;
    if (!why.empty()) line += " (" + why + ")";
    WriteErrorLog(line);
}

}  // namespace

// Only the low 24 bits of the configured key are kept, so 0x12345678 becomes 0x345678; save files
// and both system-data files are built and read with this same key.
uint32_t TKelScript::CodeKey() {
    return static_cast<uint32_t>(SystemData().codeKey) & 0xFFFFFFu;
}

// A child interpreter hands the call to its parent, so only the root writes saves. The order of
// steps is fixed: check the path, write system data, take the state snapshot, add the thumbnail
// and header, then write the file. Each failure is logged and returns false.
bool TKelScript::SaveGame(const std::string& name, bool compress) {
    if (parent_) return parent_->SaveGame(name, compress);
    const std::optional<std::string> path = SaveFilePath(name);
    if (!path) {
        LogSaveFault(u8"セーブできないファイル名です：", name, {});
        return false;
    }
    // Read-text progress and shared variables are kept whatever happens to the save.
    SaveSystemData(kSystemDataFile);
    // Both the main file and the backup are written; StartSystemData falls back to the backup when
    // the main file cannot be loaded.
    SaveSystemData(kSystemDataBackup);

    TKelSaveData save(CodeKey());
    try {
        TMemoryStream snapshot;
        SaveGameState(snapshot);
        save.SetData(std::move(snapshot.Bytes()));
    } catch (const EError& e) {
        LogSaveFault(u8"セーブに失敗しました：", name, e.what());
        return false;
    }
    const TSystemData& settings = SystemData();
    // Each thumbnail side is clamped to 0..1024, and a zero side skips the capture. A capture
    // whose pixel count is not w*h is dropped, and the save is still written without a thumbnail.
    const int w = std::clamp<int>(settings.thumWidth, 0, 1024);
    const int h = std::clamp<int>(settings.thumHeight, 0, 1024);
    if (w > 0 && h > 0) {
        const std::vector<uint32_t> pixels = Host().CaptureThumbnail(w, h);
        if (pixels.size() == static_cast<size_t>(w) * static_cast<size_t>(h)) {
            save.SetThumbnail(pixels.data(), w, h, static_cast<size_t>(w));
        }
    }
    const auto& names = settings_.saveNames;
    // The header takes saveNames slots 0 and 1, the back log's plain text from entry 0, then slot
    // 3 before slot 2.
    save.SetHeader(names[0], names[1], Records().backLog.GetPlainText(0), names[3], names[2]);
    if (!save.SaveToFile(*path, true, compress)) {
        LogSaveFault(u8"セーブに失敗しました：", name, save.LastError());
        return false;
    }
    return true;
}

// Returns false without logging when the name has no path or the file is absent. System data is
// written first, so read progress reached before the load is kept. The frame timer restarts only
// after a successful load; a false result from LoadGameState means the previous state was put
// back.
bool TKelScript::LoadGame(const std::string& name) {
    if (parent_) return parent_->LoadGame(name);
    const std::optional<std::string> path = SaveFilePath(name);
    if (!path || !SaveFileExists(name)) return false;
    SaveSystemData(kSystemDataFile);
    TKelSaveData save(CodeKey());
    if (!save.LoadFromFile(*path, true, true, false)) {
        LogSaveFault(u8"セーブデータを読み込めません：", name, save.LastError());
        return false;
    }
    TMemoryStream snapshot(save.Data());
    if (!LoadGameState(snapshot, false)) return false;
    RestartFrameTimer();
    return true;
}

bool TKelScript::SaveSystemData(const std::string& file) {
    if (parent_) return parent_->SaveSystemData(file);
    // Until StartSystemData has run, this does nothing and reports success, so the empty tables
    // present before loading never overwrite the stored data.
    if (!systemDataStarted_) return true;
    const std::optional<std::string> path = SaveFilePath(file);
    if (!path) return false;
    TSystemDataParts parts;
    try {
        TMemoryStream shared;
        calc_.SaveTable(TTableKind::Shared, shared);
        parts.sharedTable = std::move(shared.Bytes());
        parts.fileLog = records_->fileLog.Save();
        parts.readLog = records_->readLog.Save();
    } catch (const EError& e) {
        LogSaveFault(u8"システムデータを保存できません：", file, e.what());
        return false;
    }
    const std::vector<uint8_t> bytes = BuildSystemDataFile(parts, CodeKey());
    if (!WriteHostFileAtomic(*path, bytes.data(), bytes.size())) {
        LogSaveFault(u8"システムデータを保存できません：", file, {});
        return false;
    }
    return true;
}

bool TKelScript::LoadSystemData(const std::string& file) {
    if (parent_) return parent_->LoadSystemData(file);
    const std::optional<std::string> path = SaveFilePath(file);
    if (!path) return false;
    const std::optional<std::vector<uint8_t>> bytes = ReadHostFile(*path);
    if (!bytes) return false;
    // Everything is read into new tables first: a damaged file changes nothing.
    try {
        TSystemDataParts parts = ParseSystemDataFile(*bytes, CodeKey());
        TLabelLog fileLog;
        fileLog.Load(parts.fileLog);
        TLabelLog readLog;
        readLog.Load(parts.readLog);
        TMemoryStream shared(std::move(parts.sharedTable));
        calc_.LoadTable(TTableKind::Shared, shared);
        records_->fileLog = std::move(fileLog);
        records_->readLog = std::move(readLog);
        // The cached read positions mirror the old read log; clearing them makes
        // RecordReadPosition read the new log values again.
        ForgetReadPositions();
    } catch (const EError& e) {
        LogSaveFault(u8"システムデータが壊れています：", file, e.what());
        return false;
    }
    return true;
}

bool TKelScript::StartSystemData() {
    if (parent_) return parent_->StartSystemData();
    // The backup is tried only when the main file fails. The started flag is set either way, so
    // later saves write system data even when neither file loaded.
    const bool loaded = LoadSystemData(kSystemDataFile) || LoadSystemData(kSystemDataBackup);
    systemDataStarted_ = true;
    return loaded;
}

// ---- read-text log and file log ----

bool TKelScript::RecordReadPosition(const std::string& key, int line) {
    // While the read-text switch is nonzero, nothing is recorded and the result is false.
    if (readTextSwitch_ != 0) return false;
    ReadPosition* known = nullptr;
    for (ReadPosition& p : readPositions_) {
        if (p.line >= 0 && p.key == key) {
            // A line at or before the furthest recorded line for this key changes nothing.
            if (line <= p.line) return false;
            known = &p;
            break;
        }
    }
    TLabelLog& log = records_->readLog;
    if (!known) {
        known = &readPositions_[nextReadPosition_];
        nextReadPosition_ = (nextReadPosition_ + 1) % readPositions_.size();
        known->key = key;
        known->line = log.Get(key);
        if (line <= known->line) return false;
    }
    log.Set(key, line);
    known->line = line;
    return true;
}

void TKelScript::ForgetReadPositions() {
    for (ReadPosition& p : readPositions_) p = ReadPosition();
    nextReadPosition_ = 0;
    reader_.ForgetReportedLines();
}

// A line counts as read when its offset is below the furthest line stored for its label key; a
// position with no label key is never read.
bool TKelScript::CurrentLineRead() {
    const std::string key = reader_.CurrentLabelKey();
    if (key.empty()) return false;
    return reader_.LineOffset() < Records().readLog.Get(key);
}

void TKelScript::CountFileLoad(const std::string& name) {
    if (parent_) {
        parent_->CountFileLoad(name);
        return;
    }
    // Counting is skipped while watching is suspended, for names under "system\" (after
    // lowercasing), and for names that match no watch pattern.
    if (fileWatch_.suspended) return;
    const std::string lower = LowerAscii(name);
    if (lower.starts_with("system\\")) return;
    if (!fileWatch_.Match(lower)) return;
    TLabelLog& log = records_->fileLog;
    const int32_t count = log.Get(lower);
    // A missing entry (negative result) starts at 1; otherwise the count goes up by one until it
    // reaches kMaxFileCount, so 5 becomes 6.
    log.Set(lower, count < 0 ? 1 : std::min(count + 1, kMaxFileCount));
}

}  // namespace suzuri
