// The items of a split command as the interpreter's command files read them.
#pragma once

#include <string>
#include <string_view>

#include "script/KelReaderLib.h"
#include "script/KelScript.h"

namespace suzuri::script_detail {

// An item without blanks at both ends.
inline std::string Trimmed(const std::string& s) {
    return std::string(TrimScriptText(s));
}

// Item i, or an empty text past the last one.
inline const std::string& Item(const TKelScript::Items& items, size_t i) {
    static const std::string kEmpty;
    return i < items.size() ? items[i] : kEmpty;
}

// A label written as such ("@@name"), which is not evaluated.
inline bool IsLabelText(std::string_view s) {
    return s.size() > 2 && s[0] == '@' && s[1] == '@';
}

}  // namespace suzuri::script_detail
