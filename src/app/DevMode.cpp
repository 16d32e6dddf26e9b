/*
 * Drives the development mode: the source folder is scanned and mounted at construction,
 * BeginFrame polls it at most once per interval (or at once after F5 from Keys) and hands the
 * changed entries to Reload. Reload clears the caches, reloads the affected layers and sound
 * slots, restarts the game script and records a notice. DrawOver paints that notice and the
 * optional position overlay onto the back buffer after each frame. ScriptError and OverlayLines
 * map the reader's label and line back to the file in the source folder.
 */
#include "app/DevMode.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/KelSystem.h"
#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "graphics/ImageCache.h"
#include "input/InputLib.h"
#include "objects/LayerObject.h"
#include "platform/Display.h"
#include "script/KelScript.h"
#include "sound/Sound.h"
#include "sound/WaveCache.h"
#include "storage/GameFiles.h"
#include "storage/SourceFolder.h"
#include "text/ErrorText.h"

namespace suzuri {

namespace {

enum class TFileKind { kScript, kPicture, kAnimation, kSound, kOther };

// By the extension of an entry name (lower case already).
TFileKind KindOf(std::string_view entry) {
    // Only the extension counts: "a.s" is a script, "a.jpeg" a picture, and anything unlisted
    // falls to kOther.
    const std::string_view ext = FileExtension(entry);
    if (ext == ".s") return TFileKind::kScript;
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp") {
        return TFileKind::kPicture;
    }
    if (ext == ".b") return TFileKind::kAnimation;
    if (ext == ".wav" || ext == ".ogg") return TFileKind::kSound;
    return TFileKind::kOther;
}

std::string EntryKey(std::string_view gamePath) {
    // Layer and sound names are brought to this lower-case normalised form before they are looked
    // up in the set of changed entries.
    return LowerAscii(NormaliseGamePath(gamePath));
}

// A UTF-8 name in an engine text.
std::string Engine(std::string_view utf8) {
    // When the name cannot be converted, its UTF-8 bytes are used unchanged.
    return TryUtf8ToCp932(utf8).value_or(std::string(utf8));
}

const char8_t* WaitName(uint8_t wait) {
    static constexpr const char8_t* kNames[] = {
        u8"なし",     u8"再生終了",       u8"停止",
        u8"時間",     u8"クリック",       u8"時刻",
        u8"音の時間", u8"メッセージ表示", u8"メッセージクリック",
        u8"ボタン",   u8"音の終了",
    };
    // Wait states past kLastWaitState show as "?" instead of indexing past the 11 names.
    return wait <= kLastWaitState ? kNames[wait] : u8"?";
}

// The number of Shift-JIS characters in the first `bytes` bytes of a line.
int CharactersBefore(std::string_view line, size_t bytes) {
    bytes = std::min(bytes, line.size());
    int count = 0;
    // Steps by whole characters, so a two-byte character that starts before `bytes` counts in full
    // even if it ends after it.
    for (size_t i = 0; i < bytes; i += CharLength(line, i)) ++count;
    return count;
}

// The layers of one interpreter that show a changed picture or animation (as their file or as
// the second file) are loaded again where they are. An animation carries its pictures inside, so
// a changed picture file leaves the animations alone.
int ReloadLayers(TKelScript& script, const std::set<std::string>& changed) {
    int reloaded = 0;
    TKelObjectManager& objects = script.Objects();
    for (size_t i = 0; i < objects.Count(); ++i) {
        auto* object = dynamic_cast<TLayerObject*>(&objects.At(i));
        if (!object) continue;
        TImageLib& layer = object->Layer();
        // Copied before LoadImage so that the motion, visibility and enabled flag can be put back
        // after it.
        const TImageLib::Fields state = layer.State();
        if (state.file.empty()) continue;
        if (!changed.contains(EntryKey(state.file)) &&
            (state.extra.empty() || !changed.contains(EntryKey(state.extra)))) {
            continue;
        }
        if (!layer.LoadImage(state.file, state.extra, true)) {
            WriteErrorLog(SysText(u8"[開発]:読み直せませんでした：") + state.file);
            continue;
        }
        layer.SelectMotion(state.motion, false);
        if (state.visible) layer.Show();
        if (!state.enabled) layer.Disable();
        ++reloaded;
    }
    return reloaded;
}

// Channels and stream slots that hold a changed sound load it again; a playing one starts again.
int ReloadSounds(TSound& sound, const std::set<std::string>& changed) {
    int reloaded = 0;
    for (int n = 0; n < 15; ++n) {
        const std::string name = sound.SoundName(n);
        if (name.empty() || !changed.contains(EntryKey(name))) continue;
        // Status and volume are read before LoadSound so that a slot that was playing (status 2 or
        // more) plays again at its old volume; status 3 is passed on as Play's flag.
        const int status = sound.SoundStatus(n);
        const int volume = sound.SoundVolume(n);
        if (!sound.LoadSound(n, name, 0, true, sound.SoundGroup(n))) {
            WriteErrorLog(SysText(u8"[開発]:読み直せませんでした：") + name);
            continue;
        }
        sound.SetSoundVolume(n, volume);
        if (status >= 2) sound.Play(n, status == 3);
        ++reloaded;
    }
    // The 16 stream slots are handled the same way as the 15 channels above.
    for (int s = 0; s < 16; ++s) {
        const std::string name = sound.StreamName(s);
        if (name.empty() || !changed.contains(EntryKey(name))) continue;
        const int status = sound.StreamStatus(s);
        const int volume = sound.StreamVolume(s);
        if (!sound.LoadStream(s, name, 0, true, sound.StreamGroup(s))) {
            WriteErrorLog(SysText(u8"[開発]:読み直せませんでした：") + name);
            continue;
        }
        sound.SetStreamVolume(s, volume, 0);
        if (status >= 2) sound.PlayStream(s, status == 3);
        ++reloaded;
    }
    return reloaded;
}

}  // namespace

TDevMode::TDevMode(const std::string& sourceRoot) {
    std::error_code ec;
    // The error_code overloads keep filesystem failures from throwing; a path that is not a folder
    // becomes the EError here.
    if (!std::filesystem::is_directory(sourceRoot, ec)) {
        throw EError(sourceRoot + ": no such folder");
    }
    folder_ = std::make_shared<TSourceFolder>(std::filesystem::absolute(sourceRoot, ec).string());
    // The first Rescan fills the folder's listing before it is mounted, and any problems it found
    // go to the error log.
    folder_->Rescan();
    for (const std::string& problem : folder_->Problems()) {
        WriteErrorLog(SysText(u8"[開発]:") + Engine(problem));
    }
    MountSourceFolder(folder_);
}

TDevMode::~TDevMode() {
    // Unmounts only when this folder is still the mounted one, so a folder mounted later is left
    // in place.
    if (MountedSourceFolder() == folder_.get()) MountSourceFolder(nullptr);
}

void TDevMode::BeginFrame(TKelSystem& system, uint32_t now) {
    // Unsigned subtraction keeps the interval right across clock wraparound, and the first call
    // always polls: with lastPoll_ 5000, now 5999 gives 999 and is not due, while 6000 is.
    const bool due = !polled_ || now - lastPoll_ >= kDevPollInterval;
    if (!due && !reloadRequested_) return;
    polled_ = true;
    lastPoll_ = now;
    const bool byHand = reloadRequested_;
    reloadRequested_ = false;
    // The folder is rescanned on an F5 as well, so files changed since the last poll are reloaded
    // with it.
    std::vector<std::string> changed = folder_->Rescan();
    // Without changes and without F5 nothing is reloaded and the notice time is left alone.
    if (changed.empty() && !byHand) return;
    Reload(system, changed, byHand);
    noticeUntil_ = now + kDevNoticeTime;
}

void TDevMode::Keys(const TInput& input) {
    if (input.Pressed(kDevReloadKey)) reloadRequested_ = true;
    if (input.Pressed(kDevOverlayKey)) overlay_ = !overlay_;
}

TDevReload TDevMode::Reload(TKelSystem& system, const std::vector<std::string>& changed,
                            bool byHand) {
    TDevReload result;
    const std::set<std::string> changedSet(changed.begin(), changed.end());
    // By hand, the scene runs again even when no script changed.
    bool media = false, pictures = false, scripts = byHand, others = false;
    for (const std::string& entry : changed) {
        const std::string onDisk = folder_->SourceName(entry);
        // A removed file is named as the pack would name it.
        result.files.push_back(onDisk.empty() ? TryCp932ToUtf8(entry).value_or(entry) : onDisk);
        switch (KindOf(entry)) {
            case TFileKind::kScript:
                scripts = true;
                break;
            case TFileKind::kPicture:
            case TFileKind::kAnimation:
                pictures = true;
                media = true;
                break;
            case TFileKind::kSound:
                media = true;
                break;
            case TFileKind::kOther:
                others = true;
                break;
        }
    }
    if (media) {
        // Whatever nobody holds goes now; what a layer still holds goes when it lets go.
        ImageCache().ClearCache();
        WaveCache().ClearCache();
    }
    if (pictures) {
        // Both the game and the system script are searched; either may be absent.
        for (TKelScript* script : {system.GameScript(), system.SystemScript()}) {
            if (script) result.layers += ReloadLayers(*script, changedSet);
        }
    }
    // Sounds are reloaded on picture changes too, since media covers both; a slot whose sound did
    // not change is skipped inside ReloadSounds.
    if (TSound* sound = system.Sound(); sound && media) {
        result.sounds = ReloadSounds(*sound, changedSet);
    }
    if (scripts && system.GameScript()) {
        const TKelReader& reader = system.GameScript()->Reader();
        // The restart point is taken only when the reader has both a label and a file; otherwise
        // the one kept last (at first "@@top" in "StartUp.s") is used.
        if (!reader.CurrentLabelName().empty() && !reader.FileName().empty()) {
            restartLabel_ = reader.CurrentLabelName();
            restartFile_ = reader.FileName();
        }
        // A fresh error display for what the new script does.
        ClearErrorLog();
        system.RestartGameScript(restartLabel_, restartFile_);
        result.scriptRestarted = true;
        result.label = restartLabel_;
    }

    std::string notice = SysText(byHand ? u8"[F5 再読込]" : u8"[再読込]");
    // At most four names are listed: six changed files show four names, then " ほか2".
    for (size_t i = 0; i < result.files.size() && i < 4; ++i) {
        notice += (i ? ", " : " ") + Engine(result.files[i]);
    }
    if (result.files.size() > 4) {
        notice += SysText(u8" ほか") + std::to_string(result.files.size() - 4);
    }
    if (result.scriptRestarted) notice += SysText(u8"　→ ") + result.label;
    // Settings, tables and fonts are read at the start only.
    if (others) notice += SysText(u8"（設定などは次の起動から）");
    result.notice = notice;
    last_ = result;
    return result;
}

bool TDevMode::DrawOver(Display& display, TKelSystem& system, uint32_t now) {
    // The notice shows only while now is before noticeUntil_, which BeginFrame sets after its
    // reloads; a Reload called directly does not extend it.
    const bool notice = !last_.notice.empty() && now < noticeUntil_;
    TKelScript* script = system.GameScript();
    const bool overlay = overlay_ && script;
    if (!notice && !overlay) return false;
    if (!display.Initialised()) return false;
    auto surface = display.LockBackBuffer();
    if (!surface) return false;
    // Text is drawn only on a 32-bit surface whose rows hold at least its width in pixels; other
    // surfaces are still unlocked and presented.
    if (surface->bitsPerPixel == 32 && surface->pixels && surface->pitch >= surface->width * 4) {
        // Made on first use and kept for later frames.
        if (!text_) text_ = std::make_unique<TErrorText>("ＭＳ ゴシック", kDevLineHeight);
        // The pitch in bytes becomes a row stride in 32-bit pixels.
        const TPixelView view{static_cast<uint32_t*>(surface->pixels), surface->width,
                              surface->height, surface->pitch / 4};
        int y = 0;
        if (overlay) {
            for (const std::string& line : OverlayLines(*script)) {
                text_->Draw(view, 0, y, line, kDevTextColour, kDevOverlayBackground);
                y += kDevLineHeight;
            }
        }
        if (notice) {
            // The notice sits on the bottom line, below any overlay lines drawn down from the top.
            text_->Draw(view, 0, surface->height - kDevLineHeight, last_.notice, kDevTextColour,
                        kDevNoticeBackground);
        }
    }
    display.UnlockBackBuffer();
    display.Present(true);
    return true;
}

void TDevMode::ScriptError(TKelScript& script) {
    const std::string where = SourcePosition(script);
    if (!where.empty()) WriteErrorLog(SysText(u8"[ソース]:") + Engine(where));
}

std::string TDevMode::SourcePosition(TKelScript& script) const {
    const TKelReader& reader = script.Reader();
    const int labelIndex = reader.CurrentLabelIndex();
    if (labelIndex < 0 || labelIndex >= static_cast<int>(reader.Labels().size())) return {};
    const TKelLabel& label = reader.Labels()[static_cast<size_t>(labelIndex)];
    const std::string source = folder_->SourceName(label.file);
    if (source.empty()) return {};
    const int line = label.lineInFile + reader.LineOffset() + 1;
    // The reader has moved past the command it is running: the command began where the previous
    // one ended on the same line, or at the start of the line.
    const int index = reader.CurrentLine();
    int column = 1;
    if (index >= 0 && index < static_cast<int>(reader.Lines().size())) {
        const std::string& text = reader.Lines()[static_cast<size_t>(index)];
        const std::string& shown = reader.CurrentLineText();
        int start = reader.PreviousLine() == index ? reader.PreviousPosition() : 0;
        // A line prefix put before the line moves every position by its length.
        if (shown.size() > text.size() && shown.ends_with(text)) {
            // A shown line of 10 bytes ending in an 8-byte text moves a start of 5 back to 3; a
            // negative result is clamped to 0 below.
            start -= static_cast<int>(shown.size() - text.size());
        }
        // Columns count characters, not bytes, and begin at 1.
        column = CharactersBefore(text, static_cast<size_t>(std::max(start, 0))) + 1;
    }
    return source + ":" + std::to_string(line) + ":" + std::to_string(column);
}

std::vector<std::string> TDevMode::OverlayLines(TKelScript& script) const {
    const TKelReader& reader = script.Reader();
    // The reader's file name is used when the label index is out of range; a label whose file is
    // not in the folder shows its packed name.
    std::string file = reader.FileName();
    std::string line = "-";
    const int labelIndex = reader.CurrentLabelIndex();
    if (labelIndex >= 0 && labelIndex < static_cast<int>(reader.Labels().size())) {
        const TKelLabel& label = reader.Labels()[static_cast<size_t>(labelIndex)];
        const std::string source = folder_->SourceName(label.file);
        file = source.empty() ? label.file : Engine(source);
        line = std::to_string(label.lineInFile + reader.LineOffset() + 1);
    }
    const uint8_t wait =
        script.Thread().Count() > 0 ? script.Thread().Current().waitState : uint8_t{kWaitNone};
    std::string label = reader.CurrentLabelName();
    return {
        SysText(u8"ファイル: ") + (file.empty() ? "-" : file),
        SysText(u8"ラベル: ") + (label.empty() ? "-" : label),
        SysText(u8"行: ") + line,
        SysText(u8"待ち: ") + SysText(WaitName(wait)),
    };
}

}  // namespace suzuri
