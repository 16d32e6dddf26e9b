/*
 * Checks the answers of CreateSystemInfo. Get takes a comma-separated key, matched without regard
 * to case, and returns a string or nothing. Memory and drive answers are decimal numbers that must
 * be mutually consistent. OS and CPU facts come from the running machine. File version, display
 * and sound answers come from the SystemInfoSource the test fills in, the display ones through its
 * displayFacts callback. Answers longer than the buffer are cut so that no CP932 character is
 * split.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>

#include "base/Sjis.h"
#include "base/TextConv.h"

namespace suzuri {
namespace {

// Turns a decimal answer into a number. A missing answer fails the check but still yields 0, so
// the comparisons that follow can run.
uint64_t Number(const std::optional<std::string>& s) {
    EXPECT_TRUE(s.has_value());
    return s ? std::strtoull(s->c_str(), nullptr, 10) : 0;
}

TEST(PlatformSystemInfo, MemoryAndDriveAnswersAreConsistentByteCounts) {
    auto info = CreateSystemInfo({});
    uint64_t total = Number(info->Get("MEM,TotalMemory"));
    uint64_t avail = Number(info->Get("mem,availmemory"));  // keys ignore case
    // 64ull << 20 is 64 × 2^20 bytes, which is the floor for total memory.
    EXPECT_GT(total, 64ull << 20);
    EXPECT_GT(avail, 0u);
    EXPECT_LE(avail, total);
    // Available pages may not exceed total pages, just as available memory may not exceed the
    // total.
    EXPECT_LE(Number(info->Get("MEM,AvailPage")), Number(info->Get("MEM,TotalPage")));

    // Only drive C is listed. Its name is a path starting with "/", and drive D has no answers at
    // all.
    EXPECT_EQ(info->Get("DRIVE,drives"), "C");
    uint64_t driveTotal = Number(info->Get("DRIVE,Total,C"));
    EXPECT_GT(driveTotal, 0u);
    EXPECT_LE(Number(info->Get("DRIVE,Avail,c")), driveTotal);
    EXPECT_TRUE(info->Get("DRIVE,FileSystem,C").has_value());
    EXPECT_EQ(info->Get("DRIVE,Name,C").value_or("").substr(0, 1), "/");
    EXPECT_FALSE(info->Get("DRIVE,Total,D").has_value());
}

TEST(PlatformSystemInfo, OsAndCpuKeys) {
    auto info = CreateSystemInfo({});
    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    // OS,Build must equal the kernel release that uname reports.
    EXPECT_EQ(info->Get("OS,Build"), std::string(u.release));
    EXPECT_TRUE(info->Get("OS,Name").has_value());
#if defined(__x86_64__)
    EXPECT_EQ(info->Get("CPU,X8664"), "Yes");
    EXPECT_EQ(info->Get("CPU,SSE2"), "Yes");
    EXPECT_EQ(info->Get("CPU,MMX"), "Yes");
    EXPECT_TRUE(info->Get("CPU,vender").has_value());
    EXPECT_GT(Number(info->Get("CPU,Famiry")), 0u);
#endif
    EXPECT_FALSE(info->Get("CPU,Unknown").has_value());
}

TEST(PlatformSystemInfo, UnknownAndWindowsOnlyKeysHaveNoAnswer) {
    auto info = CreateSystemInfo({});
    // The empty key, a bare category with no item, and Windows-only keys such as DirectX or DLL
    // versions all answer nothing.
    for (const char* key : {"", "DirectX,Version", "File,FileVersion,ddraw.dll", "OS", "nonsense",
                            "DISPLAY,Width", "SOUND,Name,0"})
        EXPECT_FALSE(info->Get(key).has_value()) << key;
}

TEST(PlatformSystemInfo, ProgramVersionAndDisplayFacts) {
    SystemInfoSource source;
    source.programPath = "/opt/games/suzuri";
    source.programVersion = "1.2.3";
    DisplayFacts facts;
    facts.displayName = "Main";
    facts.width = 1920;
    facts.height = 1080;
    facts.bitsPerPixel = 32;
    // A refresh rate of 0 makes DISPLAY,Refresh answer nothing, not "0".
    facts.refreshHz = 0;  // unknown
    facts.soundDeviceName = "Speakers";
    source.displayFacts = [&] { return std::optional<DisplayFacts>(facts); };
    auto info = CreateSystemInfo(source);
    EXPECT_EQ(info->Get("File,FileVersion,/opt/games/suzuri"), "1.2.3");
    // The file key matches the full program path, or the bare file name in any case. A different
    // folder holding the same file name does not match.
    EXPECT_EQ(info->Get("File,FileVersion,SUZURI"), "1.2.3");
    EXPECT_FALSE(info->Get("File,FileVersion,/usr/bin/suzuri").has_value());
    EXPECT_EQ(info->Get("DISPLAY,Name,0"), "Main");
    EXPECT_EQ(info->Get("display,width"), "1920");
    EXPECT_EQ(info->Get("DISPLAY,Height"), "1080");
    EXPECT_EQ(info->Get("DISPLAY,Color"), "32");
    EXPECT_FALSE(info->Get("DISPLAY,Refresh").has_value());
    EXPECT_EQ(info->Get("SOUND,Name,0"), "Speakers");
}

TEST(PlatformSystemInfo, LongAnswersAreCutToTheBufferOnACharacterBoundary) {
    SystemInfoSource source;
    DisplayFacts facts;
    // Each "あ" takes 3 bytes in UTF-8 and 2 in CP932.
    for (int i = 0; i < 600; ++i) facts.displayName += "あ";  // 1200 bytes in CP932
    source.displayFacts = [&] { return std::optional<DisplayFacts>(facts); };
    auto answer = CreateSystemInfo(source)->Get("DISPLAY,Name,0");
    ASSERT_TRUE(answer.has_value());
    // The buffer holds at most 1023 bytes. 511 characters use 1022 bytes, and a 512th would need
    // 1024, so the cut falls before it. Converted back, that is 511 × 3 UTF-8 bytes.
    EXPECT_EQ(answer->size(), 1022u);  // 1023 would split the last character
    EXPECT_EQ(Cp932ToUtf8(*answer), facts.displayName.substr(0, 511 * 3));
}

}  // namespace
}  // namespace suzuri
