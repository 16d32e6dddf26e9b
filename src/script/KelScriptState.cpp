// The game state stream of an interpreter: the settings record, the file-watch block and the
// sections of the whole state in stream order.
#include <algorithm>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/FieldSync.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "script/KelScript.h"

namespace suzuri {

// ---- settings record and file-watch block ----

void TScriptSettings::Sync(TFieldSync& sync) {
    // The same function reads and writes, so the order and width of these calls are the record's
    // stream layout; reordering them breaks existing saves. Pad(3) after the one-byte skip mode
    // fills the record to the next four-byte field.
    sync.U32(clock);
    sync.U32(lockMask);
    sync.U8(skipMode);
    sync.Pad(3);
    sync.I32(linesPerFrame);
    // Each save name takes a fixed 64-byte slot, and each of the five file and label texts below
    // takes a fixed 128-byte slot.
    for (std::string& name : saveNames) sync.SlotText(name, 64);
    sync.U32(inputLayerMask);
    sync.U32(outputLayerMask);
    for (std::string* t :
         {&loadScreenFile, &saveScreenFile, &menuFile, &backLogFile, &sceneReturnLabel}) {
        sync.SlotText(*t, 128);
    }
    sync.U8(sceneSkipEnabled);
    sync.U8(inputOption);
    sync.Pad(2);
    sync.I32(inputOptionValue);
    sync.I32(navAlongWeight);
    sync.I32(navCrossWeight);
    sync.I32(systemLink);
}

void TScriptSettings::Save(TMemoryStream& stream) const {
    TFieldSync sync = TFieldSync::Writer(stream);
    const_cast<TScriptSettings*>(this)->Sync(sync);  // the writer only reads the fields
}

void TScriptSettings::Load(TMemoryStream& stream) {
    // Fields are read into a temporary and assigned only after every check passes, so a throw
    // leaves this record unchanged.
    TScriptSettings s;
    TFieldSync sync = TFieldSync::Reader(stream);
    s.Sync(sync);
    // The clock is capped at kClockCap, and an unknown run mode rejects the whole save. A
    // lines-per-frame value below 1 falls back to the default, so RunCommands never gets a budget
    // of zero or less.
    s.clock = std::min(s.clock, kClockCap);
    if (s.skipMode > kSkipSceneNoLoad) throw EReadError("script settings: unknown run mode");
    if (s.linesPerFrame < 1) s.linesPerFrame = kDefaultLinesPerFrame;
    *this = std::move(s);
}

void TFileWatchBlock::Sync(TFieldSync& sync) {
    // The suspended flag comes first, then each pattern in a fixed kPatternSize slot; Load uses
    // the same temporary-then-assign order as the settings record.
    sync.U8(suspended);
    for (std::string& p : patterns) sync.SlotText(p, kPatternSize);
}

void TFileWatchBlock::Save(TMemoryStream& stream) const {
    TFieldSync sync = TFieldSync::Writer(stream);
    const_cast<TFileWatchBlock*>(this)->Sync(sync);
}

void TFileWatchBlock::Load(TMemoryStream& stream) {
    TFileWatchBlock b;
    TFieldSync sync = TFieldSync::Reader(stream);
    b.Sync(sync);
    *this = std::move(b);
}

// Stores the pattern in the first empty slot, lowercased and cut by SjisPrefix to at most
// kPatternSize - 1 bytes. It returns false when every slot is taken. No duplicate check is made,
// so a pattern that is already present is stored again.
bool TFileWatchBlock::Add(std::string_view pattern) {
    for (std::string& p : patterns) {
        if (!p.empty()) continue;
        p = LowerAscii(SjisPrefix(pattern, kPatternSize - 1));
        return true;
    }
    return false;
}

// Clears every slot whose text equals the pattern exactly. Since Add stores lowercase text, a
// pattern with uppercase letters matches nothing.
void TFileWatchBlock::Remove(std::string_view pattern) {
    for (std::string& p : patterns) {
        if (!p.empty() && p == pattern) p.clear();
    }
}

// Returns the first non-empty pattern found anywhere inside the name, or null; the caller passes a
// lowercase name. For example, pattern "bgm" matches "data\bgm01.ogg".
const std::string* TFileWatchBlock::Match(std::string_view lowerName) const {
    for (const std::string& p : patterns) {
        if (!p.empty() && FindText(lowerName, p) != std::string::npos) return &p;
    }
    return nullptr;
}

// ---- the records every save carries ----

namespace {

// Deletes the objects that the owning object arrays of a table hold.
void ReleaseTableObjects(TValue& table, TKelObjectManager& objects) {
    // Only array values that own their elements are handled; each element's object name is deleted
    // from the manager.
    for (size_t i = 0; i < table.Count(); ++i) {
        const auto* array = dynamic_cast<const TValueArrayObject*>(table.At(i).array.get());
        if (!array || !array->Owning()) continue;
        for (int32_t e = 0; e < array->count; ++e) objects.Delete(array->ElementObjectName(e));
    }
}

}  // namespace

// Field order is the stream layout of the text dialog record.
void TTextDialogRecord::Sync(TFieldSync& sync) {
    sync.String16(caption);
    sync.String16(prompt);
    sync.String16(text);
    sync.I32(maxLength);
}

// Field order is the stream layout of the movie record; a default-built record is written in its
// place when no movie part is registered.
void TMovieRecord::Sync(TFieldSync& sync) {
    sync.String16(file);
    sync.I32(positionMs);
    sync.I32(volume);
    sync.U8(state);
}

// ---- game state ----

void TKelScript::SetStatePart(TStateSection section, TGameStatePart* part) {
    // Only the pointer is kept. A null part makes SaveGameState and LoadGameState skip its
    // section, except the movie section, which then carries an idle record.
    parts_[static_cast<size_t>(section)] = part;
}

void TKelScript::SetSaveHook(SaveHook save, LoadHook load) {
    saveHook_ = std::move(save);
    loadHook_ = std::move(load);
}

// The order of writes is the save format, and LoadGameState reads in the same order. An absent
// part in the loop writes nothing, so a save loads correctly only with the same set of parts
// registered.
void TKelScript::SaveGameState(TMemoryStream& stream) {
    TGameRecords& records = Records();
    auto part = [&](TStateSection section) {
        if (TGameStatePart* p = parts_[static_cast<size_t>(section)]) p->Save(stream);
    };
    thread_.SaveToStream(stream);
    reader_.SaveToStream(stream);
    path_.SaveToStream(stream);
    records.backLog.SaveToStream(stream);
    for (TStateSection s :
         {TStateSection::Sound, TStateSection::GamePointer, TStateSection::SystemPointer,
          TStateSection::Graphic, TStateSection::SystemKeys, TStateSection::Camera}) {
        part(s);
    }
    TFieldSync sync = TFieldSync::Writer(stream);
    if (TGameStatePart* movie = parts_[static_cast<size_t>(TStateSection::Movie)]) {
        movie->Save(stream);
    } else {
        TMovieRecord idle;
        idle.Sync(sync);
    }
    // The dialog record is copied because Sync takes a non-const object.
    TTextDialogRecord dialog = records.textDialog;
    dialog.Sync(sync);
    calc_.SaveTable(TTableKind::Interpreter, stream);
    calc_.SaveTable(TTableKind::Local, stream);
    // The save hook's data sits between the local table and the settings record; loadHook_ must
    // read exactly what it wrote.
    if (saveHook_) saveHook_(stream);
    settings_.Save(stream);
    stream.WriteU8(readTextSwitch_);
    fileWatch_.Save(stream);
}

bool TKelScript::LoadGameState(TMemoryStream& stream, bool reportErrors) {
    // A damaged save must not leave a half-loaded game behind: keep the current state to put
    // back.
    TMemoryStream backup;
    SaveGameState(backup);
    // Thread, settings, read-text switch, file watch and dialog are read into locals and committed
    // only after every read succeeds. The reader, path, back log, parts and tables load in place,
    // which is why the backup is needed.
    auto loadAll = [this](TMemoryStream& s) {
        TGameRecords& records = Records();
        TScriptThread thread;
        thread.LoadFromStream(s);
        // A reader that cannot restore its position is turned into an exception, so the rollback
        // below runs.
        if (!reader_.LoadFromStream(s)) throw EError("script position could not be restored");
        path_.LoadFromStream(s);
        records.backLog.LoadFromStream(s);
        for (TStateSection sec :
             {TStateSection::Sound, TStateSection::GamePointer, TStateSection::SystemPointer,
              TStateSection::Graphic, TStateSection::SystemKeys, TStateSection::Camera}) {
            if (TGameStatePart* part = parts_[static_cast<size_t>(sec)]) part->Load(s);
        }
        TFieldSync sync = TFieldSync::Reader(s);
        if (TGameStatePart* movie = parts_[static_cast<size_t>(TStateSection::Movie)]) {
            movie->Load(s);
        } else {
            TMovieRecord idle;
            idle.Sync(sync);
        }
        TTextDialogRecord dialog;
        dialog.Sync(sync);
        // The tables bring their objects back from the save: the objects there now go first.
        ReleaseTableObjects(calc_.Table(TTableKind::Interpreter), objects_);
        ReleaseTableObjects(calc_.Table(TTableKind::Local), objects_);
        calc_.LoadTable(TTableKind::Interpreter, s);
        calc_.LoadTable(TTableKind::Local, s);
        if (loadHook_) loadHook_(s);
        TScriptSettings settings;
        settings.Load(s);
        uint8_t readText = s.ReadU8();
        TFileWatchBlock watch;
        watch.Load(s);
        thread_ = std::move(thread);
        settings_ = std::move(settings);
        // Changing the read-text switch discards the cached read positions.
        if (readTextSwitch_ != readText) ForgetReadPositions();
        readTextSwitch_ = readText;
        fileWatch_ = std::move(watch);
        records.textDialog = std::move(dialog);
    };
    // Objects a failed table load built under names the tables in place do not hold would
    // outlive the rollback: remember which objects there were.
    std::vector<std::string> before;
    before.reserve(objects_.Count());
    for (size_t i = 0; i < objects_.Count(); ++i)
        before.push_back(LowerAscii(objects_.At(i).Name()));
    // The names are kept lowercase and sorted so the rollback can use binary_search on them.
    std::sort(before.begin(), before.end());
    bool ok = true;
    try {
        loadAll(stream);
    } catch (const EError& e) {
        ok = false;
        // Walks down from the last index, so deleting an object cannot move an entry that has not
        // been visited yet.
        for (size_t i = objects_.Count(); i-- > 0;) {
            const std::string name = objects_.At(i).Name();
            if (!std::binary_search(before.begin(), before.end(), LowerAscii(name))) {
                objects_.Delete(name);
            }
        }
        const std::string message = SysText(u8"セーブデータの読み込みに失敗しました：") + e.what();
        // reportErrors chooses between a reported error and a silent log line.
        if (reportErrors) {
            ReportError(message);
        } else {
            WriteErrorLog(message);
        }
        // SaveGameState left the backup positioned at its end, so it must be rewound before it is
        // read again.
        backup.Seek(0);
        try {
            loadAll(backup);
        } catch (const EError&) {
            // The backup was written just now by this interpreter; nothing more can be done.
        }
    }
    // Whether the load succeeded or was rolled back, held frames and carried time are cleared, the
    // screen is redrawn and skipping stops; the return value tells the two cases apart.
    holdFrames_ = 0;
    extraTime_ = 0;
    Host().Redraw();
    StopSkip();
    return ok;
}

}  // namespace suzuri
