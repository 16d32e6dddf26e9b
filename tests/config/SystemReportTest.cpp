// The system information report and the "info" answer rule, over a stand-in information module.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/TextConv.h"
#include "config/SystemReport.h"
#include "platform/FakeSystemInfo.h"

namespace suzuri {
namespace {

using test::FakeSystemInfo;

// Splits at every CRLF and passes each piece through Cp932ToUtf8, so tests compare against UTF-8
// literals. The text after the last CRLF becomes the final element, even when it is empty.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // end + 2 skips the two-byte separator.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(Cp932ToUtf8(text.substr(start, end - start)));
    }
    lines.push_back(Cp932ToUtf8(text.substr(start)));
    return lines;
}

// Only a whole, exact line counts as a match.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SystemReport, MegabyteKeysAreDividedTwice) {
    FakeSystemInfo info;
    info.answers = {{"MEM,TotalMemory", "8589934592"},
                    {"Drive,Avail,C", "1048575"},
                    {"MEM,AvailPage", "4194304"},
                    {"CPU,clock", "2400"},
                    {"mem,availmemory", "lots"}};
    // 8589934592 / 1024 / 1024 = 8192.
    EXPECT_EQ(SystemInfoAnswer(&info, "MEM,TotalMemory"), "8192");
    // 1048575 is one below 1024 * 1024, so dividing twice truncates to 0.
    EXPECT_EQ(SystemInfoAnswer(&info, "Drive,Avail,C"), "0");
    // The rule goes by the key's text: "MEM,AvailPage" holds "mem,avail".
    EXPECT_EQ(SystemInfoAnswer(&info, "MEM,AvailPage"), "4");
    EXPECT_EQ(SystemInfoAnswer(&info, "CPU,clock"), "2400");
    // Text that is not a number is returned unchanged, even for a key the rule covers.
    EXPECT_EQ(SystemInfoAnswer(&info, "mem,availmemory"), "lots");
    // A key the module does not answer, or no module at all, gives nullopt rather than an empty
    // string.
    EXPECT_EQ(SystemInfoAnswer(&info, "OS,Name"), std::nullopt);
    EXPECT_EQ(SystemInfoAnswer(nullptr, "OS,Name"), std::nullopt);
}

TEST(SystemReport, LinesFromTheSettingsAndTheModule) {
    TSystemData settings;
    settings.fpsLimit = 60;
    settings.cacheSize = 20971520;
    FakeSystemInfo info;
    info.answers = {{"OS,Name", "Linux"},
                    {"OS,Build", "6.1"},
                    {"MEM,AvailMemory", "1073741824"},
                    {"MEM,TotalMemory", "4294967296"},
                    {"MEM,AvailPage", "4096"},
                    {"MEM,TotalPage", "8192"},
                    {"DRIVE,drives", "C"},
                    {"DRIVE,Avail,C", "2097152"},
                    {"DRIVE,Total,C", "10485760"},
                    {"DRIVE,FileSystem,C", "ext4"}};
    // The third argument carries the date, the name already in CP932, and the path. The name must
    // come back as UTF-8 through Lines.
    const auto lines = Lines(BuildSystemReport(
        settings, &info, {"2026/12/13 20:00:00", Utf8ToCp932("ゲーム"), "/games/suzuri"}));
    EXPECT_EQ(lines.front(), "■APPLICATION");
    // Memory shows 1073741824 and 4294967296 divided twice by 1024, giving 1024/4096. The drive
    // line likewise gives 2097152 → 2 and 10485760 → 10. The Page line shows the module's values
    // as they are.
    for (const char* line :
         {"Date   :2026/12/13 20:00:00", "Name   :ゲーム", "Path   :/games/suzuri", "Version:N/A",
          "Type   :Relese", "FPSLim :60", "Cache  :20971520", "Screen :0",
          "Version:Build 6.1 (N/A)", "Version:N/A 以上", "Memory :1024/4096MB", "Page   :4096/8192",
          "State  :N/AxN/A N/Abit N/AHz", "C:\\    :N/A [N/A]", "       :2/10MB ext4", "■FONT"}) {
        EXPECT_TRUE(Has(lines, line)) << line;
    }
    // Without a module every asked value is N/A and no drive is listed.
    const auto bare = Lines(BuildSystemReport(settings, nullptr, {}));
    EXPECT_TRUE(Has(bare, "Name   :N/A (famiryN/A/modelN/A/steppingN/A)"));
    EXPECT_TRUE(Has(bare, "Memory :N/A/N/AMB"));
    // No drive line starting with "C:\" appears, because without a module there is no drive list.
    EXPECT_EQ(std::count_if(bare.begin(), bare.end(),
                            [](const std::string& l) { return l.starts_with("C:\\"); }),
              0);
}

}  // namespace
}  // namespace suzuri
