// The script reader on untrusted script text. The bytes are served as every script file (so
// includes, include cycles and include-once all read the same bytes), then every command is
// fetched and split, the position text is formatted, and the state goes through save and restore.
// A reader that fails to reach the end within a generous bound counts as a hang.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/Stream.h"
#include "script/KelReaderLib.h"
#include "storage/GameFiles.h"

namespace {

std::vector<uint8_t> gScript;

void SetUpOnce() {
    static bool done = [] {
        // The error log is written to the working folder: keep it out of the way.
        std::string dir = "/tmp/suzuri-fuzz-reader-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        suzuri::SetGameFileHooks(
            [](const std::string&) { return true; },
            [](const std::string&) { return std::make_unique<suzuri::TMemoryStream>(gScript); });
        return true;
    }();
    (void)done;
}

size_t CommandBound(const suzuri::TKelReader& reader) {
    // Each fetch consumes at least one byte or one line; replacement at most doubles a line and
    // the prefixes add up to 127 bytes.
    size_t bound = 64;
    for (const std::string& line : reader.Lines()) bound += 2 * line.size() + 130;
    return bound;
}

std::vector<std::string> ReadToEnd(suzuri::TKelReader& reader) {
    std::vector<std::string> commands;
    size_t bound = CommandBound(reader);
    for (size_t n = 0; !reader.AtEnd(); ++n) {
        if (n > bound) std::abort();
        commands.push_back(reader.NextCommand());
        suzuri::SplitCommand(commands.back());
        if (n % 64 == 0) reader.PositionText();
    }
    return commands;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUpOnce();
    gScript.assign(data, data + size);
    suzuri::ClearErrorLog();
    suzuri::ClearScriptErrorFlag();

    suzuri::TKelReader reader;
    reader.SetTextLinePrefix("\\mes,");
    reader.SetEmptyLinePrefix("\\wait");
    reader.AddReplace("a", "bb", 0);
    reader.AddReplace("s/x/y/g", "", 2);
    reader.SetLabelEntryNotify([](const std::string&, int) {});
    reader.Load("main.s", true);
    ReadToEnd(reader);

    if (!reader.Labels().empty()) {
        // Read from the first label twice: the second time the reader hands out the commands it
        // kept from the first, which must be the very same texts.
        const std::string first = reader.Labels().front().name;
        reader.Jump("self", first);
        std::vector<std::string> once = ReadToEnd(reader);
        reader.Jump("self", first);
        if (ReadToEnd(reader) != once) std::abort();
        reader.Jump("self", first);
        reader.NextCommand();
        suzuri::TMemoryStream saved;
        reader.SaveToStream(saved);
        saved.Seek(0);
        suzuri::TKelReader restored;
        restored.LoadFromStream(saved);
        ReadToEnd(restored);
    }

    // The same bytes taken as save data. Its replacement table is arbitrary and may grow lines
    // without limit, so only a few commands are fetched.
    try {
        suzuri::TMemoryStream stream(gScript);
        suzuri::TKelReader fromSave;
        fromSave.LoadFromStream(stream);
        for (int n = 0; n < 16 && !fromSave.AtEnd(); ++n) fromSave.NextCommand();
        fromSave.PositionText();
    } catch (const suzuri::EError&) {
    }
    return 0;
}
