/*
 * Implements the build and dump commands of suzuri-anim around the text description and an
 * injected AnimFileIo that reads and writes the binary form. Build reads the description, parses
 * it with a loader that resolves embedded file names against the description's folder, serialises
 * the result through io.write and writes it atomically. Dump reads the binary through io.read,
 * names every image and sound, writes them under a STEM.files/ folder and then emits the
 * description. Errors from the binary reader and writer carry CP932 text and are converted to
 * UTF-8 with the file name in front; parse errors are passed on as they are.
 */
#include "anim/AnimTool.h"

#include <filesystem>
#include <system_error>

#include "ToolCommand.h"
#include "anim/AnimDescription.h"
#include "base/Error.h"
#include "base/HostPath.h"
#include "base/TextConv.h"

namespace suzuri::animtool {

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage:\n"
    "  suzuri-anim build DESC.txt OUT.b     build an animation file from its description\n"
    "  suzuri-anim dump FILE.b [OUT.txt]    write the description (to standard output without\n"
    "                                       OUT.txt) and the embedded files beside it\n"
    "  suzuri-anim --help\n";

using tools::BadUsage;
using tools::Failure;

// Returns the whole file or throws Failure naming the path, so the commands never go on with
// missing input.
std::vector<uint8_t> ReadOrFail(const std::string& path) {
    auto bytes = ReadHostFile(path);
    if (!bytes) throw Failure(path + ": cannot read the file");
    return std::move(*bytes);
}

void WriteOrFail(const std::string& path, const void* data, size_t size) {
    if (!WriteHostFileAtomic(path, data, size)) throw Failure(path + ": cannot write the file");
}

// args[0] is the command word itself, so build needs exactly three entries: "build", the
// description and the output path.
int BuildCommand(const std::vector<std::string>& args, std::ostream& out, const AnimFileIo& io) {
    if (args.size() != 3) throw BadUsage("build takes DESC.txt OUT.b");
    const std::string& descPath = args[1];
    const std::string& outPath = args[2];
    std::vector<uint8_t> text = ReadOrFail(descPath);
    const fs::path folder = fs::path(descPath).parent_path();
    // The loader holds `folder` by reference; it is only called during the parse below, while
    // `folder` is still alive.
    FileLoader load = [&folder](const std::string& name) {
        return ReadHostFile((folder / fs::path(name)).string());
    };
    // Parse errors are UTF-8 and already name the description and the line.
    TABMPFileData data;
    try {
        data = ParseAnimationDescription(
            std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), descPath,
            load);
    } catch (const EError& e) {
        throw Failure(e.what());
    }
    std::vector<uint8_t> bytes;
    try {
        bytes = io.write(data);
    } catch (const EError& e) {
        // The writer's messages are CP932 and do not name the output, so both are fixed here.
        throw Failure(outPath + ": " + Cp932ToUtf8(e.what()));
    }
    // Nothing is written until serialisation has succeeded, so a bad description never leaves a
    // new output file.
    WriteOrFail(outPath, bytes.data(), bytes.size());
    size_t layers = 0;
    // The summary reports layers summed over every motion, not a per-motion count.
    for (const TABMPMotion& m : data.motions) layers += m.layers.size();
    out << "wrote " << outPath << ": " << data.motions.size() << " motions, " << layers
        << " layers, " << data.images.size() << " images, " << data.sounds.size() << " sounds, "
        << bytes.size() << " bytes\n";
    return 0;
}

int DumpCommand(const std::vector<std::string>& args, std::ostream& out, const AnimFileIo& io) {
    if (args.size() != 2 && args.size() != 3) throw BadUsage("dump takes FILE.b [OUT.txt]");
    const std::string& inPath = args[1];
    TMemoryStream stream(ReadOrFail(inPath));
    TABMPFileData data;
    try {
        data = io.read(stream);
    } catch (const EError& e) {
        throw Failure(inPath + ": " + Cp932ToUtf8(e.what()));
    }
    // The embedded files go to STEM.files/ beside the description (beside the ".b" file when the
    // description goes to standard output), and the description names them relative to its folder.
    const fs::path base(args.size() == 3 ? args[2] : inPath);
    const std::string prefix = base.stem().string() + ".files/";
    const fs::path folder = base.parent_path();
    std::vector<std::string> imageFiles, soundFiles;
    for (size_t i = 0; i < data.images.size(); ++i) {
        imageFiles.push_back(EmbeddedFileName(prefix, false, i, data.images[i].format));
    }
    for (size_t i = 0; i < data.sounds.size(); ++i) {
        soundFiles.push_back(EmbeddedFileName(prefix, true, i, data.sounds[i].format));
    }
    // The description is built before any file is written, from the same names that writeFiles
    // uses below.
    const std::string text = DescribeAnimation(data, imageFiles, soundFiles);
    // The folder is only made when there is at least one embedded file to put in it.
    if (!data.images.empty() || !data.sounds.empty()) {
        std::error_code ec;
        fs::create_directories(folder / prefix, ec);
        if (ec) throw Failure((folder / prefix).string() + ": cannot make the folder");
    }
    auto writeFiles = [&folder](const std::vector<TABMPFile>& files,
                                const std::vector<std::string>& names) {
        for (size_t i = 0; i < files.size(); ++i) {
            // names[i] already carries the prefix; the name lists were built from the same data,
            // so their lengths match.
            WriteOrFail((folder / names[i]).string(), files[i].bytes.data(), files[i].bytes.size());
        }
    };
    writeFiles(data.images, imageFiles);
    writeFiles(data.sounds, soundFiles);
    // The description is written last, after every embedded file it names exists.
    if (args.size() == 3) {
        WriteOrFail(args[2], text.data(), text.size());
    } else {
        out << text;
    }
    return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const AnimFileIo& io) {
    return tools::RunToolCommand("suzuri-anim", kUsage, args, out, err, [&] {
        const std::string& cmd = args[0];
        if (cmd == "build") return BuildCommand(args, out, io);
        if (cmd == "dump") return DumpCommand(args, out, io);
        throw BadUsage(std::string("unknown command ") + cmd);
    });
}

}  // namespace suzuri::animtool
