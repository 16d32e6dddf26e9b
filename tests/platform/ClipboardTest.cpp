// The clipboard on both backends (SDL's on its dummy video driver, which keeps text inside SDL):
// Shift-JIS text round trips through UTF-8, and a put replaces what the clipboard held.
#include <gtest/gtest.h>

#include "ScopedEnv.h"
#include "base/TextConv.h"
#include "platform/Platform.h"

namespace suzuri {
namespace {

// The parameter picks the backend: true builds the headless platform, false SDL's. The dummy video
// driver is set before CreatePlatform.
class PlatformClipboard : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        env_.Set("SDL_VIDEODRIVER", "dummy");
        PlatformOptions options;
        options.headless = GetParam();
        platform_ = CreatePlatform(options);
    }
    test::ScopedEnv env_;
    std::unique_ptr<Platform> platform_;
};

// Text and picture exclude each other: setting one clears the other. Shift-JIS text with a circled
// digit and a CR LF pair must come back byte for byte.
TEST_P(PlatformClipboard, TextAndPicturesReplaceEachOther) {
    Clipboard& clipboard = platform_->GetClipboard();
    const std::string text = Utf8ToCp932("クリップボード①\r\nline 2");
    ASSERT_TRUE(clipboard.SetText(text));
    EXPECT_TRUE(clipboard.HasText());
    EXPECT_EQ(clipboard.Text(), text);
    EXPECT_FALSE(clipboard.HasPicture());

    // A 2×1 picture holding two ARGB pixels.
    ClipboardPicture picture{2, 1, {0xFF102030, 0x80FFFFFF}};
    ASSERT_TRUE(clipboard.SetPicture(picture));
    EXPECT_TRUE(clipboard.HasPicture());
    EXPECT_FALSE(clipboard.HasText());
    EXPECT_EQ(clipboard.Picture()->argb, picture.argb);
    EXPECT_FALSE(clipboard.PicturesShared());

    ASSERT_TRUE(clipboard.SetText("after"));
    EXPECT_FALSE(clipboard.HasPicture());
    EXPECT_EQ(clipboard.Text(), "after");
}

// Each malformed picture is refused, and a refusal changes nothing, so the text put first is still
// there.
TEST_P(PlatformClipboard, MalformedPicturesAreRefused) {
    Clipboard& clipboard = platform_->GetClipboard();
    ASSERT_TRUE(clipboard.SetText("kept"));
    for (const ClipboardPicture& bad :
         {ClipboardPicture{0, 0, {}}, ClipboardPicture{2, 2, {1}}, ClipboardPicture{-1, -1, {1}},
          ClipboardPicture{65536, 65536, {}}}) {
        EXPECT_FALSE(clipboard.SetPicture(bad));
    }
    EXPECT_EQ(clipboard.Text(), "kept");
}

// Names the instances Headless and Sdl by their parameter.
INSTANTIATE_TEST_SUITE_P(Backends, PlatformClipboard, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Headless" : "Sdl";
                         });

}  // namespace
}  // namespace suzuri
