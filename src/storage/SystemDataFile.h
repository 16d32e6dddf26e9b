// The system data file ("SystemData.dat" and its copy ".bak"): what survives every save and every
// game. One checksummed block whose payload is three parts, each a u32 length and its bytes: the
// shared variable table (byte-pair compressed, then block-scrambled with the code key), the file
// log and the read-text log (both label-log hash table streams).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace suzuri {

struct TSystemDataParts {
    std::vector<uint8_t> sharedTable;  // the table's own stream, uncompressed
    std::vector<uint8_t> fileLog;      // hash table streams
    std::vector<uint8_t> readLog;
};

std::vector<uint8_t> BuildSystemDataFile(const TSystemDataParts& parts, uint32_t codeKey);
// Raises EError (with the fault) on a damaged file.
TSystemDataParts ParseSystemDataFile(std::span<const uint8_t> file, uint32_t codeKey);

}  // namespace suzuri
