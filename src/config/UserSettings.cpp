/*
 * Reads and writes the user-settings keys of a TSystemData as key=value text. Tables of member
 * pointers (kUserInts, kUserIntsAfterFonts, kUserTexts) drive both directions, with the per-font
 * and per-actor indexed keys handled in loops. SetUserKeys writes into a TKeyValueText built from
 * the existing file text, and ReadUserKeys reads from a TSettingsIndex, using each table's absent
 * value for any missing key. A file read fills a copy of the record, so a failure leaves the
 * record as it was; a write backs up the old file and replaces it through WriteHostFileAtomic.
 * CopyUserSettings reuses the write-then-read round trip, so only what the text carries is copied.
 */
#include "config/UserSettings.h"

#include <filesystem>
#include <system_error>

#include <cinttypes>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/HostPath.h"
#include "base/KeyValue.h"
#include "config/SettingsIndex.h"
#include "storage/SaveFolder.h"

namespace suzuri {

namespace {

// Texts the writer spells "none" when empty.
std::string TextOrNone(const TSettingsIndex& kv, std::string_view key) {
    // The writer stores an empty text as "none", so reading "none" gives an empty string; a value
    // that really is "none" also comes back empty.
    std::string v = kv.Get(key);
    return v == "none" ? std::string() : v;
}

// The member pointer lets one table entry both write a field into the text and read it back.
struct IntKey {
    const char* key;
    int32_t TSystemData::*field;
    int32_t absent;  // the value when a file that is read lacks the key
};

// In the order new keys are appended to a settings file.
constexpr IntKey kUserInts[] = {
    {"FullScreen", &TSystemData::fullScreen, 0},
    {"SurfaceMemory", &TSystemData::surfaceMemory, 0},
    {"ColorMode", &TSystemData::colorMode, 1},
    {"UseGamePad", &TSystemData::useGamePad, 0},
    {"FPSLimit", &TSystemData::fpsLimit, 40},
    {"StreamLength", &TSystemData::streamLength, 131072},
    {"Interlace", &TSystemData::interlace, 0},
    {"CacheSize", &TSystemData::cacheSize, 0},
    {"MovieDecoder", &TSystemData::movieDecoder, 1},
    {"CRCCheck", &TSystemData::crcCheck, 1},
    {"TaskTrayMode", &TSystemData::taskTrayMode, 0},
    {"ForceDirectSoundMode", &TSystemData::forceDirectSoundMode, 0},
};

// Written after the Font[i] keys. The absent values are used only when reading, and some differ
// from TSystemData's initialisers (MessageSpeed 20 here against 10, AutoPlayClickTime 3000 against
// 2000), so reading a file that lacks a key does not give a fresh record's value.
constexpr IntKey kUserIntsAfterFonts[] = {
    {"BGMVolume", &TSystemData::bgmVolume, 255},
    {"VOICEVolume", &TSystemData::voiceVolume, 255},
    {"SEVolume", &TSystemData::seVolume, 255},
    {"BGMMute", &TSystemData::bgmMute, 0},
    {"VOICEMute", &TSystemData::voiceMute, 0},
    {"SEMute", &TSystemData::seMute, 0},
    {"MessageSpeed", &TSystemData::messageSpeed, 20},
    {"MessageAlpha", &TSystemData::messageAlpha, 255},
    {"AutoPlayWaitTime", &TSystemData::autoPlayWaitTime, 100},
    {"AutoPlayClickTime", &TSystemData::autoPlayClickTime, 3000},
    {"TCPSockType", &TSystemData::tcpSockType, 0},
};

struct TextKey {
    const char* key;
    std::string TSystemData::*field;
};
// SetUserKeys writes these by index, with TCPProxyPort between the host and the user name, so it
// relies on this order.
constexpr TextKey kUserTexts[] = {
    {"TCPProxyHost", &TSystemData::tcpProxyHost},
    {"TCPUserName", &TSystemData::tcpUserName},
    {"TCPPassWord", &TSystemData::tcpPassWord},
};
constexpr char kProxyPortKey[] = "TCPProxyPort";
// Equal to TSystemData's initial actor volume, so an unchanged actor writes no line.
constexpr int32_t kActorVolumeDefault = 255;

// A value never holds a line break: it would split the line and corrupt the file.
std::string OneLine(std::string_view text) {
    // Only CR and LF are removed: "a\r\nb" becomes "ab"; other control bytes pass through.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') out += c;
    }
    return out;
}

// Empty after the line breaks are stripped becomes "none", which TextOrNone turns back into an
// empty text when reading.
std::string NoneIfEmpty(std::string_view text) {
    std::string v = OneLine(text);
    return v.empty() ? std::string("none") : v;
}

std::string StyleColorText(int32_t color) {
    char buf[16];
    // Casts to unsigned and prints at least six uppercase hex digits after "$": 0xFF8000 gives
    // "$FF8000", and -1 gives "$FFFFFFFF".
    std::snprintf(buf, sizeof buf, "$%06" PRIX32, static_cast<uint32_t>(color));
    return buf;
}

void SetUserKeys(const TSystemData& r, TKeyValueText& kv) {
    for (const IntKey& k : kUserInts) kv.Set(k.key, std::to_string(r.*k.field));
    for (int i = 0; i < kFontCount; ++i) {
        kv.Set(IndexedKey("Font[%d].Name", i), NoneIfEmpty(r.fontName[i]));
        kv.Set(IndexedKey("Font[%d].Style", i), std::to_string(r.fontStyle[i]));
        kv.Set(IndexedKey("Font[%d].AA", i), std::to_string(r.fontAA[i]));
        kv.Set(IndexedKey("Font[%d].StyleColor", i), StyleColorText(r.fontStyleColor[i]));
    }
    for (const IntKey& k : kUserIntsAfterFonts) kv.Set(k.key, std::to_string(r.*k.field));
    kv.Set(kUserTexts[0].key, NoneIfEmpty(r.*kUserTexts[0].field));
    kv.Set(kProxyPortKey, std::to_string(r.tcpProxyPort));
    kv.Set(kUserTexts[1].key, NoneIfEmpty(r.*kUserTexts[1].field));
    kv.Set(kUserTexts[2].key, NoneIfEmpty(r.*kUserTexts[2].field));
    // Actors at their defaults leave no line, which keeps the file short.
    for (int i = 0; i < kActorCount; ++i) {
        std::string key = IndexedKey("ActorVolume[%d]", i);
        // A default volume removes any earlier line, so setting an actor back to 255 also clears a
        // stale entry left in the existing file.
        if (r.actorVolume[i] == kActorVolumeDefault) {
            kv.Remove(key);
        } else {
            kv.Set(key, std::to_string(r.actorVolume[i]));
        }
    }
    for (int i = 0; i < kActorCount; ++i) {
        std::string key = IndexedKey("ActorMute[%d]", i);
        // The same rule for mute: 0 removes the key, and any other value is written.
        if (r.actorMute[i] == 0) {
            kv.Remove(key);
        } else {
            kv.Set(key, std::to_string(r.actorMute[i]));
        }
    }
}

// Every field is assigned whether or not its key is present, so a missing key resets that field to
// its absent value and does not keep the record's current value.
void ReadUserKeys(TSystemData& r, const TSettingsIndex& kv) {
    for (const IntKey& k : kUserInts) r.*k.field = kv.Int(k.key, k.absent);
    for (const IntKey& k : kUserIntsAfterFonts) r.*k.field = kv.Int(k.key, k.absent);
    for (int i = 0; i < kFontCount; ++i) {
        r.fontName[i] = TextOrNone(kv, IndexedKey("Font[%d].Name", i));
        r.fontStyle[i] = kv.Int(IndexedKey("Font[%d].Style", i), 0);
        // A missing AA key reads as 1, whereas a fresh record starts with fontAA at 0.
        r.fontAA[i] = kv.Int(IndexedKey("Font[%d].AA", i), 1);
        r.fontStyleColor[i] = kv.Int(IndexedKey("Font[%d].StyleColor", i), 0);
    }
    for (const TextKey& k : kUserTexts) r.*k.field = TextOrNone(kv, k.key);
    r.tcpProxyPort = kv.Int(kProxyPortKey, 0);
    for (int i = 0; i < kActorCount; ++i) {
        r.actorVolume[i] = kv.Int(IndexedKey("ActorVolume[%d]", i), kActorVolumeDefault);
        r.actorMute[i] = kv.Int(IndexedKey("ActorMute[%d]", i), 0);
    }
}

}  // namespace

void LoadUserSettings(TSystemData& record, const TMemoryStream* stream) {
    // With no stream the record keeps every field; with an empty stream every field takes its
    // absent value.
    if (!stream) return;
    ReadUserKeys(record, TSettingsIndex(stream->Text()));
}

void LoadUserSettingsText(TSystemData& record, std::string_view text) {
    ReadUserKeys(record, TSettingsIndex(text));
}

bool ReadUserSettingsFile(TSystemData& record, std::string_view path) {
    try {
        // The game path is mapped to a host path and read as a loose file; nullopt means the file
        // is missing or could not be read.
        std::optional<std::vector<uint8_t>> bytes = ReadHostFile(PlayerFilePath(path));
        if (!bytes) return false;
        TSystemData read = record;  // nothing changes unless the whole file was taken
        LoadUserSettingsText(
            read, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        record = std::move(read);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string UserSettingsText(const TSystemData& record, std::string_view existing) {
    // Seeded with the existing text so that lines other than the user keys survive the rewrite.
    TKeyValueText kv(existing);
    SetUserKeys(record, kv);
    return kv.ToText();
}

bool WriteUserSettingsFile(const TSystemData& record, std::string_view path) {
    try {
        const std::string host = PlayerFilePath(path);
        std::string existing;
        std::error_code ec;
        // The error_code overload returns false when the check itself fails, so the file is then
        // written from empty text and no backup is made.
        if (std::filesystem::exists(host, ec)) {
            // A file that is there but cannot be read is left alone rather than replaced by one
            // without its other lines and with no backup.
            std::optional<std::vector<uint8_t>> bytes = ReadHostFile(host);
            if (!bytes) return false;
            existing.assign(bytes->begin(), bytes->end());
            std::string bak = PlayerFilePath(std::string(path) + ".bak");
            // The backup's result is not checked: a failed backup does not stop the main write.
            WriteHostFileAtomic(bak, existing.data(), existing.size());
        }
        std::string text = UserSettingsText(record, existing);
        // Through a temporary file and a rename, so a crash or a full disk keeps the old file.
        return WriteHostFileAtomic(host, text.data(), text.size());
    } catch (const std::exception&) {
        return false;
    }
}

void CopyUserSettings(const TSystemData& from, TSystemData& to) {
    // Empty existing text gives only the user keys. Line breaks in names are lost and "none" reads
    // back as empty, and fields outside the user keys in `to` keep their values.
    LoadUserSettingsText(to, UserSettingsText(from, {}));
}

}  // namespace suzuri
