// The settings record: one place for everything the settings files and the voice and font tables
// hold (GameSettings, UserSettings, VoiceTable, FontTable fill it), and the two process-wide
// records, the live one and the defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/DataCodec.h"

namespace suzuri {

inline constexpr int kPluginSlots = 16;  // DLLObject[0..15]
inline constexpr int kFontCount = 8;
inline constexpr int kActorCount = 32;

// The process-wide settings record. Member initialisers are the built-in values the live record
// holds before any file is read. Texts are CP932.
struct TSystemData {
    // Game.dat
    int32_t screenWidth = 800;
    int32_t screenHeight = 600;
    std::string gameTitle = "UnTitled";
    std::string formCaption;
    int32_t codeKey = static_cast<int32_t>(kDefaultCodeKey);  // low 24 bits used
    int32_t minimizeSystemStop = 0;
    int32_t thumWidth = 96;
    int32_t thumHeight = 72;
    std::array<std::string, kPluginSlots> dllObjectFile;  // DLLObject[%d], item 0
    std::array<std::string, kPluginSlots> dllObjectKind;  // DLLObject[%d], item 1
    int32_t quickSaveCount = 8;
    uint8_t configStartupSkip = 0;
    uint8_t configSoundTab = 1;
    uint8_t configGamePadTab = 1;
    uint8_t configSpecTab = 1;
    uint8_t configOptionTab = 1;
    uint8_t configMovie = 1;
    uint8_t configCRC = 1;
    uint8_t configSurfaceMemory = 1;
    uint8_t configForceWindowMode = 0;
    int32_t mulBGMVolume = 256;
    int32_t mulVOICEVolume = 256;
    int32_t mulSEVolume = 256;

    // fontdata.dat: per font, the selectable names and their kinds
    // (kFontKindInstalled/Bitmap in FontTable.h).
    std::array<std::vector<std::string>, kFontCount> fontNameList;
    std::array<std::vector<std::string>, kFontCount> fontKindList;

    // config.txt
    int32_t fullScreen = 0;
    int32_t colorMode = 1;
    int32_t fpsLimit = 40;
    int32_t interlace = 0;
    int32_t streamLength = 131072;
    int32_t cacheSize = 0;
    int32_t useGamePad = 0;
    int32_t movieDecoder = 1;
    int32_t crcCheck = 1;
    int32_t surfaceMemory = 0;
    int32_t taskTrayMode = 0;
    int32_t forceDirectSoundMode = 0;
    std::array<int32_t, kFontCount> fontAA{};
    std::array<int32_t, kFontCount> fontStyle{};
    std::array<int32_t, kFontCount> fontStyleColor{};  // 24-bit RGB
    std::array<std::string, kFontCount> fontName;
    int32_t bgmVolume = 255;
    int32_t voiceVolume = 255;
    int32_t seVolume = 255;
    int32_t bgmMute = 0;
    int32_t voiceMute = 0;
    int32_t seMute = 0;
    int32_t messageSpeed = 10;
    int32_t messageAlpha = 255;
    int32_t autoPlayWaitTime = 100;
    int32_t autoPlayClickTime = 2000;
    int32_t tcpSockType = 0;
    std::string tcpProxyHost;
    int32_t tcpProxyPort = 0;
    std::string tcpUserName;
    std::string tcpPassWord;
    std::array<int32_t, kActorCount> actorVolume = FilledActorVolumes();
    std::array<int32_t, kActorCount> actorMute{};

    // voicedata.dat: the names by which the sound channels recognise each actor's voices.
    std::array<std::vector<std::string>, kActorCount> actorVoiceList;

  private:
    static constexpr std::array<int32_t, kActorCount> FilledActorVolumes() {
        std::array<int32_t, kActorCount> a{};
        a.fill(255);
        return a;
    }
};

// The live record, and the defaults record the settings dialogs' reset buttons copy from.
TSystemData& SystemData();
TSystemData& DefaultSystemData();
// Puts both records back to their built-in values and forgets the applied fonts.
void ResetSystemData();

}  // namespace suzuri
