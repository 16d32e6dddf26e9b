// The SDL backend's game pads with SDL's virtual joysticks: a pad plugged in after start-up joins
// the list once the platform hears of it, is read like any pad, and leaves when pulled out.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/PadSource.h"
#include "platform/sdl/SdlPads.h"

namespace suzuri {
namespace {

TEST(SdlPadsTest, APadPluggedInLaterJoinsAndLeavesWhenPulledOut) {
    std::unique_ptr<PadSource> pads = CreateSdlPadSource();
    ASSERT_TRUE(pads->Open());
    const int before = pads->PadCount();

    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 6, 4, 1);
    ASSERT_GE(device, 0) << SDL_GetError();
    EXPECT_EQ(pads->PadCount(), before) << "not before the platform hears of it";
    pads->DevicesChanged();
    ASSERT_EQ(pads->PadCount(), before + 1);

    // The stick and a button, set through a handle of our own.
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    SDL_JoystickSetVirtualAxis(joystick, 0, 20000);
    SDL_JoystickSetVirtualButton(joystick, 2, SDL_PRESSED);
    SDL_JoystickUpdate();
    TPadState state;
    ASSERT_TRUE(pads->ReadPad(before, state));
    EXPECT_EQ(state.axes[0], 20000);
    EXPECT_EQ(state.buttons[2], 0x80);
    EXPECT_EQ(state.buttons[1], 0);
    SDL_JoystickClose(joystick);

    // Told twice, it is still one pad.
    pads->DevicesChanged();
    EXPECT_EQ(pads->PadCount(), before + 1);

    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
    pads->DevicesChanged();
    EXPECT_EQ(pads->PadCount(), before);
    EXPECT_FALSE(pads->ReadPad(before, state));
}

}  // namespace
}  // namespace suzuri
