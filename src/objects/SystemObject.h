// The texts the "sys" object keeps, shaped as the settings record stores them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace suzuri {

// Longest texts the settings record keeps: save names 63 bytes, files and the label 127.
inline constexpr size_t kSaveNameBytes = 63;
inline constexpr size_t kSettingFileBytes = 127;

// A save name as the save screens show it: every part in square brackets (nested brackets
// counted) removed together with its brackets, cut to 63 bytes; an unclosed bracket drops the
// rest.
std::string SaveNameOf(std::string_view text);

}  // namespace suzuri
