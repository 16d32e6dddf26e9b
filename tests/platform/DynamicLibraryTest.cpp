/*
 * Checks DynamicLibrary loading against the C library this process already maps, found through
 * /proc/self/maps. Loaded by absolute path, it yields a working strlen, and an unknown symbol
 * gives null. Bare names, missing files, non-library files and directories all fail with a
 * non-empty error.
 */
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TestUtil.h"

namespace suzuri {
namespace {

// The C library this process already maps, found by its path in the memory map.
std::string LibcPath() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // A mapped line carries the file path from its first slash on; the first libc.so.6 line
        // gives the full path.
        size_t slash = line.find('/');
        if (slash != std::string::npos && line.find("/libc.so.6") != std::string::npos)
            return line.substr(slash);
    }
    return "";
}

TEST(PlatformDynamicLibrary, LoadsAnExistingLibraryAndFindsItsFunctions) {
    std::string libc = LibcPath();
    ASSERT_FALSE(libc.empty());
    std::string error;
    auto lib = DynamicLibrary::Load(libc, &error);
    ASSERT_TRUE(lib) << error;
    auto length = lib->Function<size_t (*)(const char*)>("strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("suzuri"), 6u);
    EXPECT_EQ(lib->Symbol("no_such_entry_point"), nullptr);
}

TEST(PlatformDynamicLibrary, MissingOrBrokenFilesAreRefusedWithAReason) {
    test::TempDir dir;
    // The working directory is the temporary folder, so the bare name "broken.so" names the
    // written non-library file.
    test::ScopedChdir here(dir.Path());
    test::WriteFile(dir / "broken.so", "not a library");
    for (const std::string& path : {std::string("libc.so.6"),  // no system search for bare names
                                    dir / "missing.so", std::string("broken.so"), dir.Path()}) {
        std::string error;
        EXPECT_FALSE(DynamicLibrary::Load(path, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

}  // namespace
}  // namespace suzuri
