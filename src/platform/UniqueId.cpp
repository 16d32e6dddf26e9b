#include "platform/UniqueId.h"

#include <sys/random.h>

#include <random>

namespace suzuri {

std::array<uint8_t, 16> NewUniqueId() {
    std::array<uint8_t, 16> id{};
    size_t got = 0;
    while (got < id.size()) {
        const ssize_t n = ::getrandom(id.data() + got, id.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < id.size()) {
        std::random_device device;
        for (uint8_t& b : id) b = static_cast<uint8_t>(device());
    }
    // Version 4 and the RFC 4122 variant, as the GUIDs of other platforms are made.
    id[6] = static_cast<uint8_t>((id[6] & 0x0F) | 0x40);
    id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);
    return id;
}

}  // namespace suzuri
