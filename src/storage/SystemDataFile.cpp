/*
 * Builds and reads the system data file. Build compresses the shared table, scrambles it, writes
 * the three parts as length-prefixed blocks and wraps them with a checksum. Parse undoes these
 * steps in reverse order and loads both logs as label logs before copying them out unchanged. Each
 * failure is raised as an EError naming the part where it happened.
 */
#include "storage/SystemDataFile.h"

#include "base/Error.h"
#include "base/Stream.h"
#include "storage/DataCodec.h"
#include "storage/LabelLog.h"

namespace suzuri {

std::vector<uint8_t> BuildSystemDataFile(const TSystemDataParts& parts, uint32_t codeKey) {
    std::vector<uint8_t> shared = BytePairEncode(parts.sharedTable);
    // Scrambling comes after compression, so Parse must unscramble with the same code key before
    // it decodes; Parse passes true where this passes false.
    BlockScramble(shared.data(), shared.size(), false, codeKey);
    std::vector<uint8_t> payload;
    // The 12 bytes are the three u32 length fields.
    payload.reserve(12 + shared.size() + parts.fileLog.size() + parts.readLog.size());
    ByteWriter w(payload);
    const std::vector<uint8_t>* all[] = {&shared, &parts.fileLog, &parts.readLog};
    for (const std::vector<uint8_t>* part : all) {
        // Each length field is 32 bits, so a part of 4 GiB or more cannot be described.
        if (part->size() > 0xFFFFFFFFu) throw EError("system data part too large");
        w.WriteU32(static_cast<uint32_t>(part->size()));
        w.Write(part->data(), part->size());
    }
    return WrapChecksummed(payload);
}

namespace {

std::span<const uint8_t> ReadPart(ByteReader& r, const char* name) {
    if (r.Remaining() < 4)
        throw EError(std::string("system data file is truncated before the ") + name);
    const uint32_t size = r.ReadU32();
    // The length is compared with the bytes that remain instead of being added to an offset, so a
    // huge value cannot overflow before it is rejected.
    if (size > r.Remaining())
        throw EError(std::string("system data file: the ") + name + " runs past the end");
    return r.ReadSpan(size);
}

// A log part must be a label log stream; an empty part is an empty log.
void CheckLog(std::span<const uint8_t> part, const char* name) {
    if (part.empty()) return;
    try {
        TLabelLog log;
        // The loaded log is thrown away: only whether it loads matters, and the caller gets the
        // original bytes.
        log.Load(part);
    } catch (const EError& e) {
        throw EError(std::string("system data file: damaged ") + name + ": " + e.what());
    }
}

}  // namespace

TSystemDataParts ParseSystemDataFile(std::span<const uint8_t> file, uint32_t codeKey) {
    std::span<const uint8_t> payload;
    try {
        payload = UnwrapChecksummed(file);
    } catch (const EError& e) {
        throw EError(std::string("system data file: ") + e.what());
    }
    ByteReader r(payload);
    std::span<const uint8_t> shared = ReadPart(r, "shared variable table");
    std::span<const uint8_t> fileLog = ReadPart(r, "file log");
    std::span<const uint8_t> readLog = ReadPart(r, "read-text log");
    // Trailing bytes count as damage even when all three parts read correctly.
    if (r.Remaining() != 0) throw EError("system data file has bytes after its three parts");

    TSystemDataParts parts;
    // Copied, because the scramble works in place and the span points into the caller's file.
    std::vector<uint8_t> table(shared.begin(), shared.end());
    BlockScramble(table.data(), table.size(), true, codeKey);
    try {
        parts.sharedTable = BytePairDecode(table);
    } catch (const EError& e) {
        throw EError(std::string("system data file: shared variable table: ") + e.what());
    }
    CheckLog(fileLog, "file log");
    CheckLog(readLog, "read-text log");
    parts.fileLog.assign(fileLog.begin(), fileLog.end());
    parts.readLog.assign(readLog.begin(), readLog.end());
    return parts;
}

}  // namespace suzuri
