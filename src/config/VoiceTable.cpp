#include "config/VoiceTable.h"

#include "base/KeyValue.h"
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

}  // namespace suzuri
