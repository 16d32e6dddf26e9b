#include "platform/SpecialFolders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ScopedEnv.h"
#include "TestUtil.h"

namespace suzuri {
namespace {

TEST(PlatformSpecialFolders, FolderNumbersMapOntoXdgDirectories) {
    test::TempDir home;
    std::string config = home / "cfg";
    std::filesystem::create_directories(config);
    test::WriteFile(config + "/user-dirs.dirs",
                    "# written by xdg-user-dirs-update\n"
                    "XDG_DOCUMENTS_DIR=\"$HOME/Docs/\"\n"
                    "XDG_MUSIC_DIR=\"/srv/music\"\n"
                    "XDG_PICTURES_DIR=\"relative/is/ignored\"\n"
                    "XDG_VIDEOS_DIR=\"$HOMEVideos\"\n"
                    "XDG_DESKTOP_DIR=\"$HOME\"\n");
    test::ScopedEnv env;
    env.Set("HOME", home.Path())
        .Set("XDG_CONFIG_HOME", config)
        .Set("XDG_DATA_HOME", std::nullopt)
        .Set("XDG_CACHE_HOME", "not/absolute");
    const std::string h = home.Path();
    struct Case {
        int number;
        std::string expected;
    } cases[] = {
        {0x05, h + "/Docs"},            // $HOME form, trailing slash dropped
        {0x8005, h + "/Docs"},          // the "create" flag is ignored
        {0x0D, "/srv/music"},           // absolute form
        {0x27, h},                      // relative value ignored: home, as the tools answer
        {0x0E, h},                      // "$HOMEVideos" is not a $HOME path
        {0x00, h},                      // desktop set to home itself
        {0x10, h},                      // desktop folder, same place
        {0x15, h},                      // unset
        {0x28, h},                      // profile
        {0x1A, config},                 // roaming application data
        {0x07, config + "/autostart"},  // start-up
        {0x1C, h + "/.local/share"},    // XDG_DATA_HOME unset
        {0x02, h + "/.local/share/applications"},
        {0x20, h + "/.cache"},  // relative XDG_CACHE_HOME ignored
        {0x24, ""},             // the Windows folder has no counterpart
        {-1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SpecialFolderPath(c.number), c.expected) << c.number;
}

TEST(PlatformSpecialFolders, WithoutUserDirsFileDesktopIsUnderHome) {
    test::TempDir home;
    test::ScopedEnv env;
    env.Set("HOME", home.Path()).Set("XDG_CONFIG_HOME", home / "nothing-here");
    EXPECT_EQ(SpecialFolderPath(0x10), home / "Desktop");
    EXPECT_EQ(SpecialFolderPath(0x05), home.Path());
}

}  // namespace
}  // namespace suzuri
