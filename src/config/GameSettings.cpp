/*
 * Reads Game.dat's key=value text through a case-blind index and writes each setting into the
 * record. A fixed default is used wherever a key is absent or its value is malformed. Flags accept
 * only TRUE or FALSE, the code key is masked to 24 bits, and each plug-in slot takes the first two
 * items of its value list.
 */
#include "config/GameSettings.h"

#include <optional>
#include <string>
#include <vector>

#include "base/KeyValue.h"
#include "base/Sjis.h"
#include "config/SettingsIndex.h"
#include "storage/DataCodec.h"

namespace suzuri {

namespace {

// Flags are spelled TRUE or FALSE, in any case; anything else keeps the fallback.
uint8_t FlagOr(const TSettingsIndex& kv, std::string_view key, uint8_t fallback) {
    std::string v = kv.Get(key);
    if (SameText(v, "TRUE")) return 1;
    if (SameText(v, "FALSE")) return 0;
    return fallback;
}

}  // namespace

void LoadGameSettings(const TMemoryStream* stream) {
    LoadGameSettings(SystemData(), stream);
}

void LoadGameSettings(TSystemData& r, const TMemoryStream* stream) {
    if (!stream) return;
    const TSettingsIndex kv(stream->Text());
    r.screenWidth = kv.Int("ScreenWidth", 800);
    r.screenHeight = kv.Int("ScreenHeight", 600);
    r.gameTitle = kv.Get("GameTitle");
    r.formCaption = kv.Get("FormCaption");
    // This uses ParseSettingInt rather than Int, so values wider than 24 bits are masked instead
    // of rejected. For example, 0x1234ABCD keeps 0x34ABCD, and -1 becomes 0xFFFFFF.
    if (std::optional<int64_t> key = ParseSettingInt(kv.Get("CodeKey"))) {
        r.codeKey = static_cast<int32_t>(static_cast<uint64_t>(*key) & 0xFFFFFFu);
    } else {
        r.codeKey = static_cast<int32_t>(kDefaultCodeKey);
    }
    r.minimizeSystemStop = kv.Int("MinimizeSystemStop", 0);
    r.thumWidth = kv.Int("ThumWidth", 128);
    r.thumHeight = kv.Int("ThumHeight", 96);
    r.quickSaveCount = kv.Int("QuickSaveCount", 8);
    r.configStartupSkip = FlagOr(kv, "ConfigStartupSkip", 0);
    r.configSoundTab = FlagOr(kv, "ConfigSoundTab", 1);
    r.configGamePadTab = FlagOr(kv, "ConfigGamePadTab", 1);
    r.configSpecTab = FlagOr(kv, "ConfigSpecTab", 1);
    r.configOptionTab = FlagOr(kv, "ConfigOptionTab", 1);
    r.configMovie = FlagOr(kv, "ConfigMovie", 1);
    r.configCRC = FlagOr(kv, "ConfigCRC", 1);
    r.configSurfaceMemory = FlagOr(kv, "ConfigSurfaceMemory", 1);
    r.configForceWindowMode = FlagOr(kv, "ConfigForceWindowMode", 0);
    r.mulSEVolume = kv.Int("MulSEVolume", 256);
    r.mulBGMVolume = kv.Int("MulBGMVolume", 256);
    r.mulVOICEVolume = kv.Int("MulVOICEVolume", 256);
    for (int i = 0; i < kPluginSlots; ++i) {
        std::vector<std::string> items = SplitValueList(kv.Get(IndexedKey("DLLObject[%d]", i)));
        // Every slot is rewritten, so a slot missing from the file ends with both fields empty.
        // Items after the second are ignored.
        r.dllObjectFile[i] = items.size() > 0 ? items[0] : std::string();
        r.dllObjectKind[i] = items.size() > 1 ? items[1] : std::string();
    }
}

}  // namespace suzuri
