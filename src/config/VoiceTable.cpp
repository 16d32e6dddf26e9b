/*
 * Fills each actor's voice-name list from the act[i] keys and finds which actor a voice name
 * belongs to; the one-argument overloads work on the live record from SystemData(). The lookup
 * scans actors 0…31 in order, so the first matching list wins.
 */
#include "config/VoiceTable.h"

#include "base/KeyValue.h"
#include "base/Sjis.h"
#include "config/SettingsIndex.h"

namespace suzuri {

void LoadVoiceTable(const TMemoryStream* stream) {
    LoadVoiceTable(SystemData(), stream);
}

void LoadVoiceTable(TSystemData& record, const TMemoryStream* stream) {
    if (!stream) return;
    const TSettingsIndex kv(stream->Text());
    for (int i = 0; i < kActorCount; ++i) {
        record.actorVoiceList[i] = SplitValueList(kv.Get(IndexedKey("act[%d]", i)));
    }
}

int FindVoiceActor(std::string_view name) {
    return FindVoiceActor(SystemData(), name);
}

int FindVoiceActor(const TSystemData& record, std::string_view name) {
    for (int i = 0; i < kActorCount; ++i) {
        for (const std::string& entry : record.actorVoiceList[i]) {
            // "*" matches any name, so an actor with that entry takes every name that no
            // lower-numbered actor claims.
            if (entry == "*" || SameText(entry, name)) return i;
        }
    }
    return -1;
}

}  // namespace suzuri
