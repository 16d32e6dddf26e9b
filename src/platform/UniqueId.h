// A new 128-bit globally unique identifier (a random, version 4 UUID), in memory order.
#pragma once

#include <array>
#include <cstdint>

namespace suzuri {

std::array<uint8_t, 16> NewUniqueId();

}  // namespace suzuri
