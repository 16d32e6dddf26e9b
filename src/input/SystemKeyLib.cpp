/*
 * Keeps an ordered list of key-code bindings to named system actions, with at most one binding per
 * code, plus a disabled flag that silences Triggered. Triggered checks the list against a TInput
 * in binding order, so the earliest binding wins when several codes fire together. SaveBindings
 * and LoadBindings both go through SyncBinding with a TFieldSync writer or reader, so the saved
 * record and the read record share one field order.
 */
#include "input/SystemKeyLib.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/Error.h"
#include "base/FieldSync.h"
#include "base/Sjis.h"
#include "config/SystemActions.h"
#include "input/InputLib.h"

namespace suzuri {

namespace {

// One binding of the saved record: the code and four texts with 16-bit lengths.
void SyncBinding(TFieldSync& fs, TSystemKeyData& b) {
    fs.Values(b.code);
    fs.String16(b.action);
    fs.String16(b.paramText);
    fs.String16(b.paramNumber);
    fs.String16(b.extra);
}

}  // namespace

// An unknown action reads as 0; FindSystemAction decides how names match.
int SystemActionNumber(std::string_view action) {
    const TSystemAction* known = FindSystemAction(action);
    return known ? known->code : 0;
}

void TKelSystemKey::Bind(int32_t code, std::string_view action, std::string_view paramText,
                         std::string_view paramNumber) {
    // Checking Find here keeps one binding per code, so changing a code's action needs Unbind
    // first.
    if (Find(code)) return;
    bindings_.push_back(TSystemKeyData{code, std::string(action), std::string(paramText),
                                       std::string(paramNumber), std::string()});
}

void TKelSystemKey::Unbind(int32_t code) {
    // Removes every binding with this code; by the rule in Bind there is at most one.
    std::erase_if(bindings_, [code](const TSystemKeyData& b) { return b.code == code; });
}

void TKelSystemKey::ClearBindings() {
    bindings_.clear();
    // Clearing also turns the bindings back on, which Unbind does not.
    disabled_ = false;
}

const TSystemKeyData* TKelSystemKey::Find(int32_t code) const {
    for (const auto& b : bindings_) {
        if (b.code == code) return &b;
    }
    return nullptr;
}

const TSystemKeyData* TKelSystemKey::Triggered(const TInput& input) const {
    if (disabled_) return nullptr;
    for (const auto& b : bindings_) {
        // Binding order settles ties: when the codes of the first and third bindings both fire,
        // the first binding is returned.
        if (input.Query(b.code)) return &b;
    }
    return nullptr;
}

void TKelSystemKey::SaveBindings(TMemoryStream& stream) const {
    TFieldSync writer = TFieldSync::Writer(stream);
    uint8_t disabled = disabled_ ? 1 : 0;
    uint32_t count = static_cast<uint32_t>(bindings_.size());
    writer.Values(disabled, count);
    for (TSystemKeyData b : bindings_) SyncBinding(writer, b);  // a copy: syncing takes references
}

void TKelSystemKey::LoadBindings(TMemoryStream& stream) {
    TFieldSync reader = TFieldSync::Reader(stream);
    uint8_t disabled = 0;
    uint32_t count = 0;
    reader.Values(disabled, count);
    // Each binding takes at least 12 bytes; a larger count cannot be real.
    if (count > stream.Remaining() / 12) throw EReadError("system key record: bad binding count");
    // Bindings are gathered in a separate object, so a throw from a truncated binding leaves
    // bindings_ and disabled_ as they were.
    TKelSystemKey loaded;
    for (uint32_t i = 0; i < count; ++i) {
        TSystemKeyData b;
        SyncBinding(reader, b);
        if (loaded.Find(b.code)) continue;  // one binding per code, the first wins
        loaded.bindings_.push_back(std::move(b));
    }
    bindings_ = std::move(loaded.bindings_);
    // The flag is applied only after every binding has been read.
    disabled_ = disabled != 0;
}

}  // namespace suzuri
