// The message table: the process-wide key=value list of user-visible system texts (CP932), and the
// placeholders that are filled in just before a text is shown.
#pragma once

#include <string>
#include <string_view>

namespace suzuri {

// Replaces the whole table with the lines of a key=value text.
void LoadMessageTable(std::string_view text);
void ClearMessageTable();
// The text of a key, or the empty text when the key is absent.
std::string MessageText(std::string_view key);

// The application title stands for "%%%app"; a fixed word until the game's settings name one.
inline constexpr std::string_view kDefaultApplicationTitle = "Suzuri";
const std::string& ApplicationTitle();
void SetApplicationTitle(std::string title);

// Replaces every "%%%app" with the application title and every "%%%n" with a line break, ignoring
// case. Replaced text is not scanned again, so a title holding a placeholder stays as it is.
std::string ExpandPlaceholders(std::string_view text);

}  // namespace suzuri
