// The game state stream of an interpreter: the settings record, the file-watch block and the
// sections of the whole state in stream order.
#include <algorithm>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/TextConv.h"
#include "script/KelScript.h"

namespace suzuri {

namespace {

// A length byte and up to slot - 1 bytes of text, padded to the slot.
void WriteSlotText(TMemoryStream& stream, const std::string& text, size_t slot) {
    size_t n = std::min(text.size(), slot - 1);
    stream.WriteU8(static_cast<uint8_t>(n));
    std::string padded(slot - 1, '\0');
    std::copy_n(text.begin(), n, padded.begin());
    stream.Write(padded.data(), padded.size());
}

std::string ReadSlotText(TMemoryStream& stream, size_t slot) {
    uint8_t n = stream.ReadU8();
    if (n > slot - 1) throw EReadError("script settings: text longer than its slot");
    std::string text(slot - 1, '\0');
    stream.Read(text.data(), text.size());
    text.resize(n);
    return text;
}

}  // namespace

// ---- settings record and file-watch block ----

void TScriptSettings::Save(TMemoryStream& stream) const {
    stream.WriteU32(clock);
    stream.WriteU32(lockMask);
    stream.WriteU8(skipMode);
    for (int i = 0; i < 3; ++i) stream.WriteU8(0);
    stream.WriteI32(linesPerFrame);
    for (const std::string& name : saveNames) WriteSlotText(stream, name, 64);
    stream.WriteU32(inputLayerMask);
    stream.WriteU32(outputLayerMask);
    for (const std::string* s :
         {&loadScreenFile, &saveScreenFile, &menuFile, &backLogFile, &sceneReturnLabel}) {
        WriteSlotText(stream, *s, 128);
    }
    stream.WriteU8(sceneSkipEnabled);
    stream.WriteU8(inputOption);
    stream.WriteU16(0);
    stream.WriteI32(inputOptionValue);
    stream.WriteI32(navAlongWeight);
    stream.WriteI32(navCrossWeight);
    stream.WriteI32(systemLink);
}

void TScriptSettings::Load(TMemoryStream& stream) {
    TScriptSettings s;
    s.clock = std::min(stream.ReadU32(), kClockCap);
    s.lockMask = stream.ReadU32();
    s.skipMode = stream.ReadU8();
    if (s.skipMode > kSkipSceneNoLoad) throw EReadError("script settings: unknown run mode");
    for (int i = 0; i < 3; ++i) stream.ReadU8();
    s.linesPerFrame = stream.ReadI32();
    if (s.linesPerFrame < 1) s.linesPerFrame = kDefaultLinesPerFrame;
    for (std::string& name : s.saveNames) name = ReadSlotText(stream, 64);
    s.inputLayerMask = stream.ReadU32();
    s.outputLayerMask = stream.ReadU32();
    for (std::string* t :
         {&s.loadScreenFile, &s.saveScreenFile, &s.menuFile, &s.backLogFile, &s.sceneReturnLabel}) {
        *t = ReadSlotText(stream, 128);
    }
    s.sceneSkipEnabled = stream.ReadU8();
    s.inputOption = stream.ReadU8();
    stream.ReadU16();
    s.inputOptionValue = stream.ReadI32();
    s.navAlongWeight = stream.ReadI32();
    s.navCrossWeight = stream.ReadI32();
    s.systemLink = stream.ReadI32();
    *this = std::move(s);
}

void TFileWatchBlock::Save(TMemoryStream& stream) const {
    stream.WriteU8(suspended);
    for (const std::string& p : patterns) WriteSlotText(stream, p, kPatternSize);
}

void TFileWatchBlock::Load(TMemoryStream& stream) {
    TFileWatchBlock b;
    b.suspended = stream.ReadU8();
    for (std::string& p : b.patterns) p = ReadSlotText(stream, kPatternSize);
    *this = std::move(b);
}

// ---- game state ----

void TKelScript::SetStatePart(TStateSection section, TGameStatePart* part) {
    parts_[static_cast<size_t>(section)] = part;
}

void TKelScript::SetSaveHook(SaveHook save, LoadHook load) {
    saveHook_ = std::move(save);
    loadHook_ = std::move(load);
}

void TKelScript::SaveGameState(TMemoryStream& stream) {
    thread_.SaveToStream(stream);
    reader_.SaveToStream(stream);
    path_.SaveToStream(stream);
    for (TStateSection s :
         {TStateSection::BackLog, TStateSection::Sound, TStateSection::GamePointer,
          TStateSection::SystemPointer, TStateSection::Graphic, TStateSection::SystemKeys,
          TStateSection::Camera, TStateSection::Movie, TStateSection::TextDialog}) {
        if (TGameStatePart* part = parts_[static_cast<size_t>(s)]) part->Save(stream);
    }
    calc_.SaveTable(TTableKind::Interpreter, stream);
    calc_.SaveTable(TTableKind::Local, stream);
    if (saveHook_) saveHook_(stream);
    settings_.Save(stream);
    stream.WriteU8(readTextSwitch_);
    fileWatch_.Save(stream);
}

bool TKelScript::LoadGameState(TMemoryStream& stream) {
    // A damaged save must not leave a half-loaded game behind: keep the current state to put
    // back.
    TMemoryStream backup;
    SaveGameState(backup);
    auto loadAll = [this](TMemoryStream& s) {
        TScriptThread thread;
        thread.LoadFromStream(s);
        if (!reader_.LoadFromStream(s)) throw EError("script position could not be restored");
        path_.LoadFromStream(s);
        for (TStateSection sec :
             {TStateSection::BackLog, TStateSection::Sound, TStateSection::GamePointer,
              TStateSection::SystemPointer, TStateSection::Graphic, TStateSection::SystemKeys,
              TStateSection::Camera, TStateSection::Movie, TStateSection::TextDialog}) {
            if (TGameStatePart* part = parts_[static_cast<size_t>(sec)]) part->Load(s);
        }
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
        readTextSwitch_ = readText;
        fileWatch_ = std::move(watch);
    };
    bool ok = true;
    try {
        loadAll(stream);
    } catch (const EError& e) {
        ok = false;
        ReportError(SysText(u8"セーブデータの読み込みに失敗しました：") + e.what());
        backup.Seek(0);
        try {
            loadAll(backup);
        } catch (const EError&) {
            // The backup was written just now by this interpreter; nothing more can be done.
        }
    }
    holdFrames_ = 0;
    extraTime_ = 0;
    Host().Redraw();
    StopSkip();
    return ok;
}

}  // namespace suzuri
