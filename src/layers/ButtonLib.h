// TButtonLib: a message layer that is clicked. Its skin animation shows the states through named
// motions ("*OnMouse"/"*OffMouse", "*OnClick"/"*OffClick", "*OnCheck"/"*OffCheck",
// "*OnLock"/"*OffLock"); its text, when it has one, appears at once. Locked overrides checked in
// what is shown and refuses clicks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "layers/MessageLib.h"

namespace suzuri {

// The size of the button's own block in its saved state (after the message layer's state).
inline constexpr size_t kButtonStateBytes = 132;

class TButtonLib : public TMessageLib {
  public:
    using TButtonHook = std::function<void(TButtonLib&)>;

    explicit TButtonLib(TSound* sound = nullptr);

    void Update(uint32_t mask, int elapsed) override;
    void MouseMove(uint32_t mask, int x, int y) override;
    // A click at (x, y): false unless the button is enabled, the mask meets its pointer mask, it
    // is not locked and the point hits it. Selects "*OnClick" unless checked, raises the clicked
    // pulse and calls the click hook.
    bool ButtonClick(uint32_t mask, int x, int y);
    void SetChecked(bool on);
    void SetLocked(bool on);
    bool Checked() const { return checked_ != 0; }
    bool Locked() const { return locked_ != 0; }
    // 1 during the one update after a click.
    bool Clicked() const { return clicked_ != 0; }

    void SetClickHook(TButtonHook hook) { onClick_ = std::move(hook); }
    void SetCheckHook(TButtonHook hook) { onCheck_ = std::move(hook); }
    void SetUncheckHook(TButtonHook hook) { onUncheck_ = std::move(hook); }

    // The message layer's state, then the button's block.
    void SaveState(TMemoryStream& stream);
    // EError on a damaged or truncated block (the button unchanged, the stream where it was).
    void LoadState(TMemoryStream& stream);

  protected:
    void ClearOwner() override;

  private:
    // Selects the first motion named `name` (ignoring case), else `fallback`; nothing when
    // neither exists.
    void SelectEither(std::string_view name, std::string_view fallback);
    bool HasMotion(std::string_view name) const { return MotionIndex(name) >= 0; }

    uint8_t checked_ = 0, locked_ = 0, clicked_ = 0, previousClicked_ = 0;
    // The rest of the saved block, kept as read.
    std::array<uint8_t, kButtonStateBytes - 4> reserved_{};
    TButtonHook onClick_, onCheck_, onUncheck_;
};

}  // namespace suzuri
