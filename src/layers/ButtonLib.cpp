/*
 * A message layer that acts as a clickable button. Pointer moves and clicks pick named skin
 * motions from its checked and locked flags, a clicked flag pulses after each click, and hooks
 * fire on click, check and uncheck. Its saved block comes after the message layer's state and
 * holds the four flags, followed by reserved bytes that are read and written back unchanged.
 */
#include "layers/ButtonLib.h"

#include "base/Error.h"
#include "base/FieldSync.h"
#include "base/Sjis.h"

namespace suzuri {

namespace {

// The button's block after the message layer's: checked, locked, clicked and the previous
// click, then reserved bytes carried along as they were.
struct ButtonRecord {
    std::array<uint8_t, 4> flags{};
    // Sized so the block totals kButtonStateBytes: 4 flag bytes plus 128 reserved bytes.
    std::array<uint8_t, kButtonStateBytes - 4> reserved{};

    void Sync(TFieldSync& fs) {
        fs.Values(flags);
        fs.Bytes(reserved.data(), reserved.size());
    }
};

}  // namespace

TButtonLib::TButtonLib(TSound* sound) : TMessageLib(sound) {
    // A ClearOwner reached from a base-class constructor runs the base version, so the button's
    // own settings are applied here.
    ClearOwner();
}

void TButtonLib::ClearOwner() {
    // The message layer's reset runs first, so it cannot undo the label settings below.
    TMessageLib::ClearOwner();
    // A button's text is a label: no page check, no waits, shown at once, and the button is not
    // enabled by setting it.
    Text().SetPageCheck(false);
    Text().SetInstant(true);
    SetAutoEnable(false);
    checked_ = locked_ = clicked_ = previousClicked_ = 0;
    reserved_.fill(0);
}

void TButtonLib::SelectEither(std::string_view name, std::string_view fallback) {
    SelectMotionByName(HasMotion(name) ? name : fallback, false);
}

void TButtonLib::Update(uint32_t mask, int elapsed) {
    // Any text still in progress is completed on each update, so a button's label never types out.
    if (Text().State() != 0) Text().Complete();
    TMessageLib::Update(mask, elapsed);
    // The clicked flag reads 1 for exactly one update after the click.
    if (clicked_ == previousClicked_) clicked_ = 0;
    previousClicked_ = clicked_;
}

void TButtonLib::MouseMove(uint32_t mask, int x, int y) {
    // With no pointer interest only the position is stored, because a mask of 0 stops the image
    // layer's hover handling.
    if (!Enabled() || (mask & State().mouseMask) == 0) {
        TImageLib::MouseMove(0, x, y);  // keeps the position only
        return;
    }
    // Locked, then checked, each pin their own motion whether or not the pointer hits; locked is
    // tested first.
    if (locked_) {
        TImageLib::MouseMove(0, x, y);
        SelectMotionByName("*OnLock", false);
        return;
    }
    if (checked_) {
        TImageLib::MouseMove(0, x, y);
        SelectMotionByName("*OnCheck", false);
        return;
    }
    // Leaving a lock, check or click motion switches to its off motion, or to *OffMouse when the
    // skin lacks one, before the hover handling below can choose *OnMouse.
    const std::string current = LowerAscii(MotionName(CurrentMotion()));
    if (current == "*onlock") {
        SelectEither("*OffLock", "*OffMouse");
    } else if (current == "*oncheck") {
        SelectEither("*OffCheck", "*OffMouse");
    } else if (current == "*onclick") {
        SelectEither("*OffClick", "*OffMouse");
    }
    TImageLib::MouseMove(mask, x, y);
}

bool TButtonLib::ButtonClick(uint32_t mask, int x, int y) {
    // The position is recorded even when the click is refused.
    TImageLib::MouseMove(0, x, y);
    if (!Enabled() || (mask & State().mouseMask) == 0 || locked_ || !HitTest(x, y)) return false;
    // A checked button keeps showing *OnCheck; restart replays *OnClick on every click.
    if (!checked_) SelectMotionByName("*OnClick", true);
    clicked_ = 1;
    if (onClick_) onClick_(*this);
    return true;
}

void TButtonLib::SetLocked(bool on) {
    // Setting the same value does nothing, so no motion is replayed.
    if ((locked_ != 0) == on) return;
    locked_ = on ? 1 : 0;
    if (locked_) {
        SelectMotionByName("*OnLock", false);
    } else if (checked_) {
        // Unlocking shows *OnCheck when the button was checked while locked.
        SelectMotionByName("*OnCheck", false);
    } else {
        SelectEither("*OffLock", "*OffMouse");
    }
}

void TButtonLib::SetChecked(bool on) {
    if ((checked_ != 0) == on) return;
    checked_ = on ? 1 : 0;
    // While locked only the flag changes, with no motion and no hook. Unlocking later shows the
    // check state but fires no check or uncheck hook.
    if (locked_) return;
    if (checked_) {
        SelectMotionByName("*OnCheck", false);
        if (onCheck_) onCheck_(*this);
    } else {
        SelectEither("*OffCheck", "*OffMouse");
        if (onUncheck_) onUncheck_(*this);
    }
}

void TButtonLib::SaveState(TMemoryStream& s) {
    TMessageLib::SaveState(s);
    // The flags are written in the order LoadState assigns them back.
    ButtonRecord r{{checked_, locked_, clicked_, previousClicked_}, reserved_};
    TFieldSync writer = TFieldSync::Writer(s);
    r.Sync(writer);
}

void TButtonLib::LoadState(TMemoryStream& s) {
    const size_t start = s.Position();
    SavedMessage message;
    ButtonRecord r;
    try {
        // The message state and the button block are both read before anything is applied, so a
        // failure leaves the button unchanged and the stream rewound.
        message = ReadMessageState(s);
        TFieldSync reader = TFieldSync::Reader(s);
        r.Sync(reader);
        for (uint8_t v : r.flags) {
            // Each flag must be 0 or 1; any other value marks a damaged block.
            if (v > 1) throw EError("button state: a flag is out of range");
        }
    } catch (const EError&) {
        s.Seek(start);
        throw;
    }
    ApplyMessageState(std::move(message));
    checked_ = r.flags[0];
    locked_ = r.flags[1];
    clicked_ = r.flags[2];
    previousClicked_ = r.flags[3];
    reserved_ = r.reserved;
}

}  // namespace suzuri
