// How other kinds reach the whole text of a string-list object (kind 27, "list") without knowing
// its class: the list kind plugs its two functions in here. The clipboard object's "cl" and "pl"
// use them; while no list kind has plugged in, no object counts as a list.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace suzuri {

class TKelObjectDataCustom;

struct TStringListTextAccess {
    // The list's whole text, each line followed by CR LF; nullopt when the object is no list.
    std::function<std::optional<std::string>(TKelObjectDataCustom& object)> text;
    // Replaces the list's lines by the lines of the text (CR LF, LF or CR); false when the object
    // is no list or the text does not fit.
    std::function<bool(TKelObjectDataCustom& object, std::string_view text)> setText;
};

// Registers the list kind's access (from a static initialiser, as kinds register).
struct TStringListTextRegistration {
    explicit TStringListTextRegistration(TStringListTextAccess access);
};

// The access in force (tests put their own in and the previous one back).
TStringListTextAccess& StringListTextAccess();

std::optional<std::string> StringListText(TKelObjectDataCustom& object);
bool SetStringListText(TKelObjectDataCustom& object, std::string_view text);

}  // namespace suzuri
