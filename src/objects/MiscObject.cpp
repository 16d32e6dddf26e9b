// The "misc" object (kind 29): system queries ("id", "tgt", "gcd", "gsf", "glpk", "info"), file
// names ("cfe", "efe", "efn", "exp", "gfe"), text functions ("crc", "code"), copying a game file
// to disk ("ptof") and opening a document or web address with the desktop ("exct"). A disk path
// a script names stays inside the game folder and the save folder; "exct" never starts a program.
#include "objects/MiscObject.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/Error.h"
#include "base/ErrorLog.h"
#include "base/HostPath.h"
#include "base/Sjis.h"
#include "base/TextConv.h"
#include "config/SystemReport.h"
#include "objects/ObjectServices.h"
#include "platform/Platform.h"
#include "platform/SpecialFolders.h"
#include "platform/UniqueId.h"
#include "script/KelCalculationLib.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"
#include "storage/DataCodec.h"
#include "storage/GameFiles.h"
#include "storage/ScriptDiskPath.h"

namespace suzuri {

namespace {

// The name scrambler's key for "code"; texts encoded with another key do not decode here.
constexpr uint32_t kCodeTextKey = 0x5A;
constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string Hex8(uint32_t w) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", w);
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

bool IsDelimiter(char c, bool dotToo) {
    return c == '\\' || c == '/' || c == ':' || (dotToo && c == '.');
}

// Position of the last delimiter that is a whole character, or npos.
size_t LastDelimiter(std::string_view s, bool dotToo) {
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < s.size();) {
        const size_t n = CharLength(s, i);
        if (n == 1 && IsDelimiter(s[i], dotToo)) found = i;
        i += n;
    }
    return found;
}

// A host path in the engine's form: CP932, "\" separators.
std::string EnginePath(const std::string& hostUtf8) {
    std::string text = Utf8ToCp932(hostUtf8);
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    return text;
}

Platform* PlatformOf(const TObjectCall& call) {
    return GameService(call.script, &TGameObjectServices::platform);
}

// "ptof": a game file (through the path table and the packs) to a disk file.
void CopyGameFile(const TObjectArgs& args) {
    const std::string gameFile = args.Resolve(args.Text(1));
    const std::string diskFile = args.Text(2);
    const auto host = ScriptDiskPath(diskFile, TDiskAccess::Write);
    if (!host) {
        ReportError(SysText(u8"\\ptof：ゲームフォルダとセーブフォルダの外には書き込めません：") +
                    diskFile);
        return;
    }
    std::unique_ptr<TMemoryStream> data;
    try {
        data = LoadGameFile(gameFile);
    } catch (const EError& e) {
        WriteErrorLog(e.what());
    }
    if (!data) {
        ReportError(SysText(u8"\\fout:指定されたファイルが見つかりません"));
        return;
    }
    const auto& bytes = data->Bytes();
    if (!WriteHostFileAtomic(*host, bytes.data(), bytes.size())) {
        // The game goes on (the copy is the game's own business), but the failure is not hidden.
        WriteErrorLog(SysText(u8"\\ptof：ファイルに書き込めませんでした：") + diskFile);
    }
}

// "exct": a web address, or a document inside the game or save folder, to the desktop's opener.
void OpenWithDesktop(const TObjectArgs& args, DesktopOpener& opener) {
    const std::string file = args.Text(1);
    const std::string parameters = Cp932ToUtf8(args.Text(2));
    std::string target = Cp932ToUtf8(file);
    if (!IsWebAddress(target)) {
        const auto host = ScriptDiskPath(file, TDiskAccess::Read);
        if (!host) {
            ReportError(
                SysText(u8"\\exct：ゲームフォルダとセーブフォルダの外のファイルは開けません：") +
                file);
            return;
        }
        std::error_code ec;
        target = std::filesystem::absolute(*host, ec).lexically_normal().string();
    }
    std::string why;
    if (!opener.Open(target, parameters, why)) {
        ReportError(SysText(u8"\\exct：開けませんでした：") + file + " (" + Utf8ToCp932(why) + ")");
    }
}

TObjectCommandResult MiscCommand(const TObjectCall& call) {
    const TObjectArgs args(call);
    Platform* platform = PlatformOf(call);
    switch (call.code) {
        case CommandCodeOf("id\0\0"):
            args.AnswerText(UniqueIdText(NewUniqueId()));
            break;
        case CommandCodeOf("crc\0"): {
            char text[5];
            std::snprintf(text, sizeof text, "%04X", TextChecksum16(args.Text(1)));
            args.AnswerText(text);
            break;
        }
        case CommandCodeOf("gcd\0"): {
            std::error_code ec;
            const std::filesystem::path here = std::filesystem::current_path(ec);
            args.AnswerText((ec ? std::string() : EnginePath(here.string())) + "\\");
            break;
        }
        case CommandCodeOf("cfe\0"):
            args.AnswerText(ReplaceFileExtension(args.Text(1), args.Text(2)));
            break;
        case CommandCodeOf("efe\0"):
            args.AnswerText(FileExtensionPart(args.Text(1)));
            break;
        case CommandCodeOf("efn\0"):
            args.AnswerText(FileNamePart(args.Text(1)));
            break;
        case CommandCodeOf("exp\0"):
            args.AnswerText(FileFolderPart(args.Text(1)));
            break;
        case CommandCodeOf("gfe\0"): {
            const std::string file = args.Text(1);
            const auto host = ScriptDiskPath(file, TDiskAccess::Read);
            if (!host) {
                ReportError(
                    SysText(u8"\\gfe：ゲームフォルダとセーブフォルダの外は調べられません：") +
                    file);
                break;
            }
            std::error_code ec;
            args.Answer(std::filesystem::is_regular_file(*host, ec) ? 1 : 0);
            break;
        }
        case CommandCodeOf("gsf\0"): {
            const std::string folder = SpecialFolderPath(args.Int(1));
            args.AnswerText((folder.empty() ? std::string() : EnginePath(folder)) + "\\");
            break;
        }
        case CommandCodeOf("tgt\0"):
            if (!platform) return TObjectCommandResult::UnknownCommand;
            args.Answer(static_cast<int32_t>(platform->GetClock().Milliseconds()));
            break;
        case CommandCodeOf("code"): {
            const std::string text = args.Text(1);
            args.AnswerText(args.Int(2) != 0 ? DecodeText(text) : EncodeText(text));
            break;
        }
        case CommandCodeOf("ptof"):
            CopyGameFile(args);
            break;
        case CommandCodeOf("glpk"): {
            const int32_t n = args.Int(1);
            args.Answer(n >= 0 && n < kPackSlots && IsPackLoaded(n) ? 1 : 0);
            break;
        }
        case CommandCodeOf("info"): {
            if (!platform) return TObjectCommandResult::UnknownCommand;
            const auto answer = SystemInfoAnswer(&platform->GetSystemInfo(), args.Text(1));
            args.AnswerText(answer.value_or(std::string()));
            break;
        }
        case CommandCodeOf("exct"):
            if (!platform) return TObjectCommandResult::UnknownCommand;
            OpenWithDesktop(args, platform->GetOpener());
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

constexpr TObjectCommandInfo kWords[] = {{"id"},   {"crc"},  {"gcd"},  {"cfe"},
                                         {"efe"},  {"efn"},  {"exp"},  {"gfe"},
                                         {"gsf"},  {"tgt"},  {"code"}, {"ptof", -1, 0b10},
                                         {"glpk"}, {"info"}, {"exct"}};
const TObjectCommandSet kMiscWords{kWords};

const TObjectKindRegistration kMisc{
    {.name = "misc", .code = 29, .command = &MiscCommand, .commandWords = &kMiscWords}};

}  // namespace

std::string UniqueIdText(const std::array<uint8_t, 16>& b) {
    auto word = [](uint8_t a, uint8_t c, uint8_t d, uint8_t e) {
        return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(c) << 16 |
               static_cast<uint32_t>(d) << 8 | e;
    };
    uint32_t words[4] = {word(b[8], b[11], b[15], b[14]), word(b[9], b[12], b[10], b[13]),
                         word(b[7], b[6], b[5], b[4]), word(b[3], b[2], b[1], b[0])};
    std::string text;
    for (uint32_t w : words) {
        // Each step must lose nothing: as "(w xor 4) shl 28 or ((w shr 5) xor $117AAFEB)" it
        // drops bits until every identifier comes out the same after 19 steps. A rotation by 5
        // keeps them all, so distinct identifiers stay distinct.
        for (int i = 0; i < 31; ++i) {
            const uint32_t x = w ^ 4u;
            w = ((x << 27) | (x >> 5)) ^ 0x117AAFEBu;
        }
        text += Hex8(w);
    }
    return text;
}

uint16_t TextChecksum16(std::string_view text) {
    // Bit i of `r` is stage i.
    uint32_t r = 0;
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            const uint32_t f = (r >> 15) & 1u;
            const uint32_t in = (byte >> bit) & 1u;
            r = ((r << 1) & 0xFFFFu) | in;
            if (f) r ^= 0x1021u;
        }
    }
    // Stage 0 is the top bit of the value.
    uint16_t value = 0;
    for (int i = 0; i < 16; ++i) {
        if (r & (1u << i)) value = static_cast<uint16_t>(value | (1u << (15 - i)));
    }
    return value;
}

std::string EncodeText(std::string_view text) {
    std::string bytes(text);
    NameScramble(bytes, kCodeTextKey);
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto u = static_cast<uint8_t>(c);
        hex += kHexDigits[u & 0x0F];
        hex += kHexDigits[u >> 4];
    }
    return hex;
}

std::string DecodeText(std::string_view hex) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(HexValue(hex[i]) | HexValue(hex[i + 1]) << 4);
    }
    NameScramble(bytes, kCodeTextKey);
    return bytes;
}

std::string FileFolderPart(std::string_view path) {
    const size_t i = LastDelimiter(path, false);
    return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

std::string FileNamePart(std::string_view path) {
    const size_t i = LastDelimiter(path, false);
    return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string FileExtensionPart(std::string_view path) {
    const size_t i = LastDelimiter(path, true);
    if (i == std::string_view::npos || path[i] != '.') return {};
    return std::string(path.substr(i));
}

std::string ReplaceFileExtension(std::string_view path, std::string_view ext) {
    size_t i = LastDelimiter(path, true);
    if (i == std::string_view::npos || path[i] != '.') i = path.size();
    std::string out(path.substr(0, i));
    out += ext;
    return out;
}

}  // namespace suzuri
