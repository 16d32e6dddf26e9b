/*
 * Keeps the label log as a 256-bucket THashTable whose values are 4-byte signed numbers, with -1
 * standing for an absent label.
 */
#include "storage/LabelLog.h"

#include "base/Error.h"

namespace suzuri {

int32_t TLabelLog::Get(std::string_view key) {
    int32_t value = -1;
    // A key whose value cannot be read also gives -1.
    if (!table_.Get(key, &value, sizeof value)) return -1;
    return value;
}

bool TLabelLog::Set(std::string_view key, int32_t value) {
    return table_.Put(key, &value, sizeof value);
}

std::vector<uint8_t> TLabelLog::Save() const {
    std::vector<uint8_t> out;
    table_.SaveToStream(out);
    return out;
}

void TLabelLog::Load(std::span<const uint8_t> bytes) {
    // Loading goes into a separate table and replaces the log only after every check passes, so a
    // damaged log leaves the current one untouched; empty bytes give an empty log.
    THashTable loaded(THashTable::kLabelLogBuckets);
    if (!bytes.empty()) {
        ByteReader in(bytes);
        loaded.LoadFromStream(in);
        if (in.Remaining() != 0) throw EError("label log has bytes after its table");
        // Every value is one 4-byte number, stored back to back.
        if (loaded.DataBlock().size() != uint64_t{loaded.Count()} * 4) {
            throw EError("label log values are not 4 bytes each");
        }
        for (const auto& bucket : loaded.Index()) {
            for (const THashTableIndexEntry& entry : bucket) {
                if (entry.valueOffset % 4 != 0 ||
                    entry.valueOffset + 4 > loaded.DataBlock().size()) {
                    throw EError("label log value lies outside its data");
                }
            }
        }
    }
    table_ = std::move(loaded);
}

}  // namespace suzuri
