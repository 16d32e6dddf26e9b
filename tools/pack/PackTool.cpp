/*
 * Implements suzuri-pack. create walks a source folder, sorts the files and adds each one to a
 * TPackWriter, optionally converting text files to Shift-JIS. list and extract open the archive as
 * a TFilePack and refuse one that has no trailer. verify opens it together with its .hash index
 * and checks each entry's checksum, decoding and index slot. Run dispatches on the command word;
 * an exception that escapes gives status 1, and a bad command line gives status 2 with the usage.
 */
#include "pack/PackTool.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>

#include "base/Error.h"
#include "base/HostPath.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "storage/DataCodec.h"
#include "storage/FilePackLib.h"
#include "storage/PackWriter.h"
#include "storage/SourceFolder.h"

namespace suzuri::packtool {

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage:\n"
    "  suzuri-pack create OUT.pack SRC_DIR [--utf8-to-sjis] [--no-compress] [--no-scramble]\n"
    "  suzuri-pack list PACK\n"
    "  suzuri-pack extract PACK DIR\n"
    "  suzuri-pack verify PACK\n";

// Engine texts (CP932) as the terminal shows them.
std::string Show(std::string_view cp932) {
    return Cp932ToUtf8(cp932);
}

// A failed read raises EError, which Run reports with status 1.
std::vector<uint8_t> ReadFileOrThrow(const fs::path& p) {
    auto bytes = ReadHostFile(p.string());
    if (!bytes) throw EError("cannot read " + p.string());
    return std::move(*bytes);
}

// Checks its own argument count and options and returns 2 with the usage, because Run passes
// create through at any argument count.
int Create(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 3) {
        err << kUsage;
        return 2;
    }
    const std::string outPack = args[1];
    const fs::path src = args[2];
    bool toSjis = false;
    TPackWriter::Options options;
    for (size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--utf8-to-sjis") {
            toSjis = true;
        } else if (args[i] == "--no-compress") {
            options.compress = false;
        } else if (args[i] == "--no-scramble") {
            options.scramble = false;
        } else {
            err << "suzuri-pack: unknown option " << args[i] << "\n" << kUsage;
            return 2;
        }
    }
    if (!fs::is_directory(src)) {
        err << "suzuri-pack: " << src.string() << " is not a folder\n";
        return 1;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Sorting the paths gives the same entry order in the pack on every run, whatever order the
    // folder walk yields.
    std::sort(files.begin(), files.end());

    TPackWriter writer(outPack);
    for (const fs::path& file : files) {
        // The name starts from the path relative to the source folder, with forward slashes (e.g.
        // img/bg.png), and then goes through SourceEntryName.
        const std::string rel = fs::relative(file, src).generic_string();
        const std::string name = SourceEntryName(rel);
        std::vector<uint8_t> bytes = ReadFileOrThrow(file);
        std::string where;
        // Only with --utf8-to-sjis, and only for files IsPackTextFile accepts. A character with no
        // Shift-JIS form stops the build with status 1, and where gives its position for the
        // message.
        if (toSjis && IsPackTextFile(rel) && !ConvertSourceText(bytes, where)) {
            err << "suzuri-pack: " << rel << ": no Shift-JIS form for the character at " << where
                << "\n";
            return 1;
        }
        writer.Add(name, bytes, options);
    }
    writer.Finish();
    out << "packed " << files.size() << " files into " << outPack << "\n";
    return 0;
}

// A pack without its trailer reads as empty in the engine; to a tool that is damage, not
// "0 entries".
constexpr char kNoTrailer[] = "no pack trailer at the end: the file is cut short or is not a pack";

// Returns true after printing the message, so callers can return 1 straight away.
bool ReportMissingTrailer(const TFilePack& pack, std::ostream& err) {
    if (pack.HasTrailer()) return false;
    err << "suzuri-pack: " << pack.FileName() << ": " << kNoTrailer << "\n";
    return true;
}

int List(const std::string& packPath, std::ostream& out, std::ostream& err) {
    TFilePack pack(packPath, false);
    if (ReportMissingTrailer(pack, err)) return 1;
    const auto& entries = pack.Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const PackEntry& e = entries[i];
        // Columns are index, stored size, decoded size, C for compressed, S for scrambled, then
        // the name.
        out << std::setw(5) << i << "  " << std::setw(10) << e.storedSize << "  " << std::setw(10)
            << e.decodedSize << "  " << (e.compressed ? 'C' : '-') << (e.scrambled ? 'S' : '-')
            << "  " << Show(pack.Names()[i]) << "\n";
    }
    out << entries.size() << " entries\n";
    return 0;
}

// The host path under dir for an entry name, or "" for a name that would leave dir.
std::string ExtractPath(const std::string& dir, const std::string& name) {
    // Builds the path one name part at a time. An empty, "." or ".." part rejects the whole name,
    // so leading, doubled or trailing separators and any climb out of dir give "". For example,
    // dir out with name bg\sky.png gives out/bg/sky.png.
    std::string path = dir;
    std::string part;
    auto flush = [&]() -> bool {
        if (part.empty() || part == "." || part == "..") return false;
        path += '/';
        // A part that converts from CP932 is written as UTF-8; otherwise its bytes are kept as
        // they are.
        path += TryCp932ToUtf8(part).value_or(part);
        part.clear();
        return true;
    };
    for (size_t i = 0; i < name.size();) {
        size_t n = CharLength(name, i);
        if (n == 1 && (name[i] == '\\' || name[i] == '/')) {
            if (!flush()) return "";
        } else {
            part.append(name, i, n);
        }
        i += n;
    }
    return flush() ? path : "";
}

int Extract(const std::string& packPath, const std::string& dir, std::ostream& out,
            std::ostream& err) {
    TFilePack pack(packPath, false);
    if (ReportMissingTrailer(pack, err)) return 1;
    // A failed entry is reported and counted, and the other entries carry on; any failure gives
    // status 1.
    int failures = 0;
    for (size_t i = 0; i < pack.Count(); ++i) {
        const std::string& name = pack.Names()[i];
        std::string target = ExtractPath(dir, name);
        if (target.empty()) {
            err << "suzuri-pack: skipped entry with an unsafe name: " << Show(name) << "\n";
            ++failures;
            continue;
        }
        try {
            auto stream = pack.LoadEntry(static_cast<long>(i));
            // Parent folders are created for each entry, since names may contain subfolders.
            fs::create_directories(fs::path(target).parent_path());
            if (!WriteHostFileAtomic(target, stream->Data(), stream->Size())) {
                throw EError("cannot write " + target);
            }
        } catch (const std::exception& e) {
            err << "suzuri-pack: " << Show(name) << ": " << Show(e.what()) << "\n";
            ++failures;
        }
    }
    out << "extracted " << pack.Count() - static_cast<size_t>(failures) << " of " << pack.Count()
        << " entries into " << dir << "\n";
    return failures ? 1 : 0;
}

int Verify(const std::string& packPath, std::ostream& out, std::ostream& err) {
    struct stat st;
    // Checked first, so a missing file gets a plain message instead of whatever THashFilePack
    // would throw.
    if (::stat(packPath.c_str(), &st) != 0) {
        err << "suzuri-pack: " << packPath << " does not exist\n";
        return 1;
    }
    int problems = 0;
    auto report = [&](const std::string& what) {
        err << "suzuri-pack: " << packPath << ": " << what << "\n";
        ++problems;
    };
    std::unique_ptr<THashFilePack> archive;
    try {
        archive = std::make_unique<THashFilePack>(packPath, false);
    } catch (const std::exception& e) {
        report(Show(e.what()));
        return 1;
    }
    TFilePack* pack = archive->Pack();
    if (!pack) {
        report("no .pack file");
        return 1;
    }
    // A missing trailer counts as a problem, but checking goes on over whatever entries the pack
    // exposes.
    if (!pack->HasTrailer()) report(kNoTrailer);
    for (size_t i = 0; i < pack->Count(); ++i) {
        const std::string& name = pack->Names()[i];
        try {
            // The checksum covers the stored bytes before decoding. Only when it matches is the
            // entry also decoded by LoadEntry, and any exception from that counts as a problem.
            std::vector<uint8_t> stored = pack->ReadStored(i);
            if (BlockChecksum(stored) != pack->Entries()[i].checksum) {
                report(Show(name) + ": checksum mismatch");
                continue;
            }
            pack->LoadEntry(static_cast<long>(i));
        } catch (const std::exception& e) {
            report(Show(name) + ": " + Show(e.what()));
            continue;
        }
        if (THashTable* table = archive->Table()) {
            uint8_t number[2];
            // Only the entry that IndexOf returns for a name is checked against the .hash. That
            // entry must be found under its name there with a two-byte number equal to its index.
            if (pack->IndexOf(name) == static_cast<long>(i) &&
                (!table->Get(name, number, 2) || LoadLE16(number) != i)) {
                report(Show(name) + ": the .hash index does not point at this entry");
            }
        }
    }
    // Without the trailer there is no index to hold the .hash against.
    if (THashTable* table = archive->Table();
        table && pack->HasTrailer() && table->Count() != pack->Count()) {
        report("the .hash index holds " + std::to_string(table->Count()) + " names for " +
               std::to_string(pack->Count()) + " entries");
    }
    // Any problem gives status 1 with a count; status 0 only when none was found.
    if (problems) {
        err << "suzuri-pack: " << packPath << " is damaged (" << problems << " problems)\n";
        return 1;
    }
    out << packPath << ": " << pack->Count() << " entries OK\n";
    return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string& cmd = args[0];
    try {
        if (cmd == "create") return Create(args, out, err);
        // list, extract and verify need exactly 2, 3 and 2 arguments; any other count falls
        // through to the usage and status 2.
        if (cmd == "list" && args.size() == 2) return List(args[1], out, err);
        if (cmd == "extract" && args.size() == 3) return Extract(args[1], args[2], out, err);
        if (cmd == "verify" && args.size() == 2) return Verify(args[1], out, err);
    } catch (const std::exception& e) {
        err << "suzuri-pack: " << Show(e.what()) << "\n";
        return 1;
    }
    err << kUsage;
    return 2;
}

}  // namespace suzuri::packtool
