/*
 * Answers system-information queries from the host at the moment of each query, reading /proc,
 * /sys, /etc/os-release, uname and statvfs and caching nothing. Get lower-cases the query and
 * passes it to Answer, which routes by prefix to the file-version, CPU, memory, display and drive
 * helpers. Each helper returns UTF-8 text or nullopt. Get then converts the text to CP932 and
 * shortens it to kMaxAnswer bytes. Only display facts and the program's own path and version come
 * from the SystemInfoSource held by the object.
 */
#include "platform/SystemInfo.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "base/Sjis.h"
#include "base/TextConv.h"

namespace suzuri {

namespace {

// Query keys answered (compared lower-cased):
//   file,fileversion,<path>  the program's own version when <path> names the program
//   os,name / os,build / os,csdversion            distribution name, kernel release, kernel build
//   cpu,name / cpu,famiry / cpu,model / cpu,stepping / cpu,vender / cpu,clock (MHz)
//   cpu,l1cache / cpu,l2cache (KB, first core's level-1 data and level-2 caches)
//   cpu,mmx / cpu,sse / cpu,sse2 / cpu,3dnow / cpu,htt / cpu,x8664   "Yes" or "No"
//   mem,availmemory / mem,totalmemory / mem,availpage / mem,totalpage   bytes (page = swap)
//   display,name,0 / display,width / display,height / display,color / display,refresh
//   sound,name,0
//   drive,drives ("C") and drive,name|type|avail|total|filesystem,c   (avail/total in bytes)
// Anything else has no answer ("N/A" for the caller), as have the Windows-only keys (DirectX
// version, versions of its system files).

std::string Trim(std::string s) {
    // An all-blank string gives empty because find_first_not_of returns npos; for example " 32K\n"
    // becomes "32K".
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A missing or unreadable file gives empty, since getline fails and leaves the line empty; CacheKb
// relies on this to end its scan.
std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return Trim(line);
}

// "key : value" lines of the first block of /proc/cpuinfo.
std::map<std::string, std::string> CpuFields() {
    std::map<std::string, std::string> fields;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    // Blank lines before the first field are skipped, and the first blank line after any field
    // ends the first processor's block.
    while (std::getline(in, line)) {
        if (Trim(line).empty()) {
            if (!fields.empty()) break;
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Lines without a colon are skipped; emplace keeps the first value of a repeated key, so
        // "model name\t: X" gives key "model name" and value "X".
        fields.emplace(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return fields;
}

// A /proc/meminfo entry in bytes.
std::optional<uint64_t> MemInfoBytes(const std::string& key) {
    std::ifstream in("/proc/meminfo");
    std::string name;
    uint64_t kb = 0;
    std::string unit;
    std::string line;
    // Lines whose second word is not a number are skipped; the name read keeps its colon, hence
    // the comparison with key + ":".
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (!(fields >> name >> kb)) continue;
        // The values are in kB: "MemTotal: 16384 kB" gives 16777216 bytes.
        if (name == key + ":") return kb * 1024;
    }
    return std::nullopt;
}

// Size in KB of the first core's cache of that level (and type, for level 1), from sysfs.
std::optional<std::string> CacheKb(int level, const std::string& type) {
    // The scan stops at the first index whose level file is missing or empty, so at most 16
    // entries are looked at.
    for (int i = 0; i < 16; ++i) {
        std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/";
        std::string lv = ReadFirstLine(dir + "level");
        if (lv.empty()) break;
        // The type is checked only when one is asked for: level 1 needs "Data", so the instruction
        // cache is passed over, while level 2 takes the first entry of that level.
        if (lv != std::to_string(level) || (!type.empty() && ReadFirstLine(dir + "type") != type))
            continue;
        std::string size = ReadFirstLine(dir + "size");
        char* end = nullptr;
        // "32K" parses as 32 and keeps it; "1M" gives 1024; a size with no leading digits gives
        // nullopt.
        unsigned long long n = std::strtoull(size.c_str(), &end, 10);
        if (end == size.c_str()) return std::nullopt;
        if (*end == 'M') n *= 1024;
        return std::to_string(n);
    }
    return std::nullopt;
}

std::string OsName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        // "PRETTY_NAME=" is 12 characters, and a value in matching quotes loses them: "\"Example
        // Linux\"" gives Example Linux.
        std::string value = Trim(line.substr(12));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (!value.empty()) return value;
    }
    // With no non-empty PRETTY_NAME line, the kernel's sysname is the answer.
    utsname u{};
    return ::uname(&u) == 0 ? u.sysname : "";
}

// Mount points in /proc/self/mounts escape blanks and backslashes as octal.
std::string UnescapeMountField(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        auto octal = [&](size_t k) { return s[k] >= '0' && s[k] <= '7'; };
        // The first digit is limited to 0–3 so the value fits a byte; "/mnt/a\040b" becomes
        // "/mnt/a b". A backslash without three such digits is kept as it is.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            octal(i + 2) && octal(i + 3)) {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct MountFacts {
    std::string mountPoint;
    std::string fileSystem;
};

// The mount holding the current folder: the longest mount point that prefixes its real path.
std::optional<MountFacts> CurrentMount() {
    char buffer[PATH_MAX];
    // realpath resolves links, so the prefix test below compares real paths.
    if (!::realpath(".", buffer)) return std::nullopt;
    std::string here = buffer;
    std::ifstream in("/proc/self/mounts");
    std::string line;
    std::optional<MountFacts> best;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, point, type;
        if (!(fields >> device >> point >> type)) continue;
        point = UnescapeMountField(point);
        // The test needs a '/' boundary, so "/mnt/a" does not cover "/mnt/ab", while "/" covers
        // every path.
        bool covers =
            point == "/" || here == point ||
            (here.rfind(point, 0) == 0 && here.size() > point.size() && here[point.size()] == '/');
        // The comparison is >=, so a later line for the same or an equally long point replaces an
        // earlier one.
        if (covers && (!best || point.size() >= best->mountPoint.size()))
            best = MountFacts{point, type};
    }
    return best;
}

std::string DriveType(const std::string& fileSystem) {
    static const char* const kRemote[] = {"nfs",   "nfs4",       "cifs", "smb3", "smbfs",
                                          "sshfs", "fuse.sshfs", "9p",   "afs",  "ceph"};
    for (const char* r : kRemote)
        if (fileSystem == r) return "Remote";
    if (fileSystem == "tmpfs" || fileSystem == "ramfs") return "RAM Disk";
    if (fileSystem == "iso9660" || fileSystem == "udf") return "CD-ROM";
    // Every type not listed, including FUSE types other than sshfs, is "Fixed".
    return "Fixed";
}

class BuiltInSystemInfo : public SystemInfo {
  public:
    explicit BuiltInSystemInfo(SystemInfoSource source) : source_(std::move(source)) {}

    std::optional<std::string> Get(std::string_view query) override {
        std::optional<std::string> utf8 = Answer(LowerAscii(query), query);
        if (!utf8) return std::nullopt;
        std::string text = Utf8ToCp932(*utf8);
        if (text.size() > kMaxAnswer) {
            // Cut on a character boundary so no lone lead byte ends the answer.
            size_t end = 0;
            // The loop moves by whole characters and stops before one that would pass the limit:
            // with 1022 bytes of whole characters followed by a two-byte character, the answer
            // keeps 1022 bytes.
            while (end < text.size()) {
                size_t next = end + CharLength(text, end);
                if (next > kMaxAnswer) break;
                end = next;
            }
            text.resize(end);
        }
        return text;
    }

  private:
    std::optional<std::string> Answer(const std::string& key, std::string_view original) {
        static const std::string kFileVersion = "file,fileversion,";
        // The path is cut from the original query at the same offset as the lower-cased prefix, so
        // its case is kept.
        if (key.rfind(kFileVersion, 0) == 0)
            return FileVersion(original.substr(kFileVersion.size()));
        if (key == "os,name") return NonEmpty(OsName());
        if (key == "os,build" || key == "os,csdversion") {
            utsname u{};
            if (::uname(&u) != 0) return std::nullopt;
            // "os,build" answers the kernel release and "os,csdversion" answers its version
            // string.
            return NonEmpty(key == "os,build" ? u.release : u.version);
        }
        if (key.rfind("cpu,", 0) == 0) return Cpu(key.substr(4));
        if (key == "mem,availmemory") return Bytes(MemInfoBytes("MemAvailable"));
        if (key == "mem,totalmemory") return Bytes(MemInfoBytes("MemTotal"));
        if (key == "mem,availpage") return Bytes(MemInfoBytes("SwapFree"));
        if (key == "mem,totalpage") return Bytes(MemInfoBytes("SwapTotal"));
        if (key.rfind("display,", 0) == 0 || key == "sound,name,0") return Display(key);
        // The 6-character prefix is removed: "drive,avail,c" becomes "avail,c".
        if (key.rfind("drive,", 0) == 0) return Drive(key.substr(6));
        return std::nullopt;
    }

    static std::optional<std::string> NonEmpty(std::string s) {
        if (s.empty()) return std::nullopt;
        return s;
    }
    static std::optional<std::string> Bytes(std::optional<uint64_t> n) {
        if (!n) return std::nullopt;
        return std::to_string(*n);
    }

    std::optional<std::string> FileVersion(std::string_view fileCp932) {
        // Without both a path and a version from the source, no file has a version.
        if (source_.programPath.empty() || source_.programVersion.empty()) return std::nullopt;
        std::string file = Cp932ToUtf8(fileCp932);
        auto base = [](const std::string& p) {
            size_t cut = p.find_last_of("/\\");
            return cut == std::string::npos ? p : p.substr(cut + 1);
        };
        // A bare name matches the program's file name; a path must be the program's own path.
        bool bare = file.find_first_of("/\\") == std::string::npos;
        // With programPath "/opt/g/suzuri", "suzuri" is compared through SameText with the last
        // component "suzuri", while "./suzuri" must equal "/opt/g/suzuri" exactly and so fails.
        bool same = bare ? SameText(file, base(source_.programPath)) : file == source_.programPath;
        if (!same) return std::nullopt;
        return source_.programVersion;
    }

    std::optional<std::string> Cpu(const std::string& item) {
        // /proc/cpuinfo is read again on every CPU query; a missing or empty field gives no
        // answer.
        std::map<std::string, std::string> cpu = CpuFields();
        auto field = [&](const char* name) -> std::optional<std::string> {
            auto it = cpu.find(name);
            if (it == cpu.end() || it->second.empty()) return std::nullopt;
            return it->second;
        };
        if (item == "name") return field("model name");
        if (item == "famiry") return field("cpu family");
        if (item == "model") return field("model");
        if (item == "stepping") return field("stepping");
        if (item == "vender") return field("vendor_id");
        if (item == "clock") {
            std::string khz =
                ReadFirstLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
            // cpuinfo_max_freq is in kHz and the division truncates: 3600000 gives 3600.
            if (!khz.empty() && std::atoll(khz.c_str()) > 0)
                return std::to_string(std::atoll(khz.c_str()) / 1000);
            auto mhz = field("cpu MHz");
            if (!mhz) return std::nullopt;
            // The fallback rounds half up: "2893.204" gives 2893 and "2893.6" gives 2894.
            return std::to_string(static_cast<long long>(std::atof(mhz->c_str()) + 0.5));
        }
        if (item == "l1cache") return CacheKb(1, "Data");
        if (item == "l2cache") return CacheKb(2, "");
        // Maps the query item to the cpuinfo flag word; htt is "ht" and x8664 is "lm".
        static const std::map<std::string, std::string> kFlags = {
            {"mmx", "mmx"},     {"sse", "sse"}, {"sse2", "sse2"},
            {"3dnow", "3dnow"}, {"htt", "ht"},  {"x8664", "lm"}};
        auto flag = kFlags.find(item);
        if (flag == kFlags.end()) return std::nullopt;
        auto flags = field("flags");
        if (!flags) return std::nullopt;
        std::istringstream words(" " + *flags + " ");
        std::string word;
        // Flags are matched as whole words, so "sse" does not match "sse2". An unknown item or a
        // missing flags line gives nullopt, and otherwise an absent flag gives "No".
        while (words >> word)
            if (word == flag->second) return std::string("Yes");
        return std::string("No");
    }

    std::optional<std::string> Display(const std::string& key) {
        if (!source_.displayFacts) return std::nullopt;
        // The facts are asked for again on each display or sound query.
        std::optional<DisplayFacts> facts = source_.displayFacts();
        if (!facts) return std::nullopt;
        auto positive = [](int n) -> std::optional<std::string> {
            // Zero or a negative number counts as unknown.
            if (n <= 0) return std::nullopt;
            return std::to_string(n);
        };
        if (key == "display,name,0") return NonEmpty(facts->displayName);
        if (key == "display,width") return positive(facts->width);
        if (key == "display,height") return positive(facts->height);
        if (key == "display,color") return positive(facts->bitsPerPixel);
        if (key == "display,refresh") return positive(facts->refreshHz);
        if (key == "sound,name,0") return NonEmpty(facts->soundDeviceName);
        return std::nullopt;
    }

    std::optional<std::string> Drive(const std::string& item) {
        if (item == "drives") return std::string("C");
        size_t comma = item.find(',');
        // Get has lower-cased the query, so "DRIVE,Name,C" arrives here ending in "c"; any other
        // letter has no answer.
        if (comma == std::string::npos || item.substr(comma + 1) != "c") return std::nullopt;
        std::string what = item.substr(0, comma);
        if (what == "avail" || what == "total") {
            struct statvfs st {};
            if (::statvfs(".", &st) != 0) return std::nullopt;
            // f_bavail counts the blocks open to unprivileged users; for example, 1000 blocks with
            // f_frsize 4096 give 4096000 bytes.
            uint64_t blocks = what == "avail" ? st.f_bavail : st.f_blocks;
            return std::to_string(blocks * static_cast<uint64_t>(st.f_frsize));
        }
        // Name, file system and type come from the mount that holds the current folder, the same
        // folder statvfs measures.
        std::optional<MountFacts> mount = CurrentMount();
        if (!mount) return std::nullopt;
        if (what == "name") return NonEmpty(mount->mountPoint);
        if (what == "filesystem") return NonEmpty(mount->fileSystem);
        if (what == "type") return DriveType(mount->fileSystem);
        return std::nullopt;
    }

    SystemInfoSource source_;
};

}  // namespace

std::unique_ptr<SystemInfo> CreateSystemInfo(SystemInfoSource source) {
    return std::make_unique<BuiltInSystemInfo>(std::move(source));
}

}  // namespace suzuri
