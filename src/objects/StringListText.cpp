/*
 * Keeps one access record in a function-local static; registration overwrites it and both wrappers
 * read it. An empty function makes reads give nullopt and writes give false.
 */
#include "objects/StringListText.h"

#include <utility>

namespace suzuri {

TStringListTextAccess& StringListTextAccess() {
    // Built on first use, so registrations made from other files' static initialisers never find
    // it unconstructed.
    static TStringListTextAccess access;
    return access;
}

TStringListTextRegistration::TStringListTextRegistration(TStringListTextAccess access) {
    StringListTextAccess() = std::move(access);
}

std::optional<std::string> StringListText(TKelObjectDataCustom& object) {
    const auto& text = StringListTextAccess().text;
    return text ? text(object) : std::nullopt;
}

bool SetStringListText(TKelObjectDataCustom& object, std::string_view text) {
    const auto& setText = StringListTextAccess().setText;
    return setText && setText(object, text);
}

}  // namespace suzuri
