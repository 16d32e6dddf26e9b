// Save and load screen layouts from untrusted bytes: every value ends up inside its range, and the
// caption templates expand with and without a save header.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "screens/FileSelectScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace suzuri;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> problems;
    const TFileSelectLayout layout = ReadFileSelectLayout(text, &problems);
    if (layout.pageDataCount < 0 || layout.pageDataCount > kFileSelectPositions) std::abort();
    if (layout.buttons.size() > kFileSelectMaxEntries) std::abort();
    if (layout.images.size() > kFileSelectMaxEntries) std::abort();
    if (layout.beginMuteTime < 0 || layout.clickMuteTime < 0 || layout.endMuteTime < 0) {
        std::abort();
    }
    for (const auto* entries : {&layout.buttons, &layout.images}) {
        for (const TFileSelectLayoutEntry& e : *entries) {
            if (e.action.size() > 63) std::abort();
        }
    }
    TSaveHeader header;
    header.saveTime = size * 1000.5 - 700000.0;  // far outside real dates, both ways
    header.captions = {layout.fileSelectText, layout.noData, layout.newFile, layout.newExtra};
    header.excerpt = layout.fileEmptyExistsText;
    ExpandFileCaption(layout.fileExistsText, static_cast<int>(size), &header);
    ExpandFileCaption(layout.fileEmptySelectText, -1, nullptr);
    return 0;
}
