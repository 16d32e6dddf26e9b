// Settings and table files from untrusted bytes: the first byte picks what the rest is taken as.
//   0: Game.dat; 1: config.txt (read, rewritten over itself, and read back); 2: the voice table;
//   3: the font table, then the fonts applied.
// A rewritten config.txt must read back as the record it was written from.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/FontSetup.h"
#include "config/FontTable.h"
#include "config/GameSettings.h"
#include "config/SystemData.h"
#include "config/UserSettings.h"
#include "config/VoiceTable.h"

namespace {

const std::vector<suzuri::TFontFace>& FakeFaces() {
    static const std::vector<suzuri::TFontFace> faces = {
        {"Gothic", true}, {"PGothic", false}, {"@Gothic", true}, {"System", true}};
    return faces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    TMemoryStream stream(std::vector<uint8_t>(text.begin(), text.end()));
    TSystemData record;
    switch (mode) {
        case 0:
            LoadGameSettings(record, &stream);
            if (record.codeKey < 0 || record.codeKey > 0xFFFFFF) std::abort();
            break;
        case 1: {
            LoadUserSettings(record, &stream);
            const std::string rewritten = UserSettingsText(record, text);
            TSystemData back;
            LoadUserSettingsText(back, rewritten);
            if (UserSettingsText(back, {}) != UserSettingsText(record, {})) std::abort();
            break;
        }
        case 2:
            LoadVoiceTable(record, &stream);
            break;
        case 3:
            LoadFontTable(record, &stream, FakeFaces());
            for (int i = 0; i < kFontCount; ++i) {
                if (record.fontNameList[i].size() != record.fontKindList[i].size()) std::abort();
            }
            record.fontName[0] = text.substr(0, 16);
            ApplyFontSettings(record);
            break;
    }
    return 0;
}
