// System key bindings: key codes bound to the system actions the game system runs ("menu",
// "save", "skip" ...), with the record they keep in save data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"

namespace suzuri {

class TInput;

struct TSystemKeyData {
    int32_t code = 0;
    std::string action;
    std::string paramText;
    std::string paramNumber;  // kept as text, as the script gave it
    std::string extra;        // stored but unused
};

// The system action number for an action name (ASCII case ignored); 0 for an unknown name.
int SystemActionNumber(std::string_view action);

class TKelSystemKey {
  public:
    // Ignored when the code is already bound: the first binding of a code stays.
    void Bind(int32_t code, std::string_view action, std::string_view paramText,
              std::string_view paramNumber);
    void Unbind(int32_t code);
    // Removes every binding and turns the bindings back on.
    void ClearBindings();
    void SetDisabled(bool disabled) { disabled_ = disabled; }
    bool Disabled() const { return disabled_; }

    // The first binding, in binding order, whose code the input answers true for this frame;
    // nullptr while disabled or when none fires.
    const TSystemKeyData* Triggered(const TInput& input) const;
    const TSystemKeyData* Find(int32_t code) const;
    const std::vector<TSystemKeyData>& Bindings() const { return bindings_; }

    // u8 disabled flag, u32 count, then per binding the u32 code and four 16-bit-length texts.
    void SaveBindings(TMemoryStream& stream) const;
    // Replaces the bindings with the stored ones. A damaged record throws EReadError and leaves
    // the current bindings untouched.
    void LoadBindings(TMemoryStream& stream);

  private:
    std::vector<TSystemKeyData> bindings_;
    bool disabled_ = false;
};

}  // namespace suzuri
