/*
 * Checks the SDL backend's key tables: scancodes to virtual-key numbers, the reverse lookup, side
 * modifier codes folded into their shared code, and mouse buttons to key codes. Codes with no
 * entry and out-of-range codes map to 0 in each of these checks.
 */
#include "platform/sdl/KeyMap.h"

#include <gtest/gtest.h>

namespace suzuri {
namespace {

// Scancodes are the USB keyboard usage numbers, which SDL uses unchanged.
TEST(KeyMapTest, ScancodesToVirtualKeys) {
    // Return (40) and keypad Enter (88) both give 13, and 49 and 137 both give 220, so the forward
    // map is not one-to-one. Beyond-range values such as -1 and 100000, and the unmapped 116, give
    // 0.
    const std::pair<int, int> cases[] = {
        {4, 'A'},   {29, 'Z'},  {30, '1'},  {38, '9'},  {39, '0'}, {40, 13},    {41, 27},
        {42, 8},    {43, 9},    {44, 32},   {58, 112},  {69, 123}, {104, 124},  {115, 135},
        {73, 45},   {74, 36},   {75, 33},   {76, 46},   {77, 35},  {78, 34},    {79, 39},
        {80, 37},   {81, 40},   {82, 38},   {89, 97},   {97, 105}, {98, 96},    {99, 110},
        {84, 111},  {85, 106},  {86, 109},  {87, 107},  {88, 13},  {225, 160},  {229, 161},
        {224, 162}, {228, 163}, {226, 164}, {230, 165}, {51, 186}, {46, 187},   {54, 188},
        {45, 189},  {55, 190},  {56, 191},  {53, 192},  {47, 219}, {49, 220},   {48, 221},
        {52, 222},  {137, 220}, {135, 226}, {0, 0},     {-1, 0},   {100000, 0}, {116, 0},
    };
    for (const auto& [scancode, vk] : cases) {
        EXPECT_EQ(VirtualKeyFromScancode(scancode), vk) << scancode;
    }
}

TEST(KeyMapTest, ReverseMapAndModifiers) {
    // The round trip holds for these codes because the reverse map picks a single scancode for
    // each, for example 40 for 13.
    for (int vk : {int('A'), int('Q'), int('0'), 13, 27, 37, 96, 112, 135, 160, 165, 222}) {
        EXPECT_EQ(VirtualKeyFromScancode(ScancodeFromVirtualKey(vk)), vk) << vk;
    }
    EXPECT_EQ(ScancodeFromVirtualKey(13), 40);  // Return, not the keypad Enter
    EXPECT_EQ(ScancodeFromVirtualKey(16), 0);   // only the side codes have keys
    EXPECT_EQ(ScancodeFromVirtualKey(1000), 0);

    // Only the six side codes 160–165 fold into a shared code. The shared codes themselves and the
    // neighbours 159 and 166 give 0.
    const std::pair<int, int> generic[] = {{160, 16}, {161, 16}, {162, 17}, {163, 17}, {164, 18},
                                           {165, 18}, {16, 0},   {159, 0},  {166, 0}};
    for (const auto& [side, shared] : generic) EXPECT_EQ(GenericModifierKey(side), shared);

    // SDL numbers the middle button 2 and the right button 3, so these map to 4 and 2. Button 6
    // has no key.
    const std::pair<int, int> buttons[] = {{1, 1}, {2, 4}, {3, 2}, {4, 5}, {5, 6}, {6, 0}};
    for (const auto& [button, vk] : buttons) EXPECT_EQ(VirtualKeyFromMouseButton(button), vk);
}

}  // namespace
}  // namespace suzuri
