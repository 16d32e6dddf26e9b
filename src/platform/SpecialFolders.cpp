#include "platform/SpecialFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace suzuri {

namespace {

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* pw = ::getpwuid(::getuid());
    return (pw && pw->pw_dir) ? pw->pw_dir : "";
}

// An XDG base folder: the variable when it holds an absolute path, else the default under home.
std::string BaseFolder(const char* variable, const char* fallbackUnderHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return value;
    std::string home = HomeFolder();
    return home.empty() ? "" : home + "/" + fallbackUnderHome;
}

std::string TrimSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A user directory ("DESKTOP", "DOCUMENTS", ...) from user-dirs.dirs. Values there are either
// "$HOME/..." or absolute; anything else is ignored. Unset, the desktop is ~/Desktop and every
// other directory is home itself, as the user-dirs tools answer.
std::string UserDirectory(const std::string& name) {
    std::string home = HomeFolder();
    std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
    std::string key = "XDG_" + name + "_DIR=";
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line, found;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string value = line.substr(start + key.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty()) continue;
            found = home + value.substr(5);
        } else if (!value.empty() && value[0] == '/') {
            found = value;
        }
    }
    if (!found.empty()) return TrimSlash(found);
    if (home.empty()) return "";
    return name == "DESKTOP" ? home + "/Desktop" : home;
}

}  // namespace

// Shell folder numbers and where they live here. Numbers not listed (the Windows and system
// folders, program files, favourites, cookies, history, the shared "all users" folders other than
// the public one, ...) have no counterpart and answer empty.
//   0x00 desktop, 0x10 desktop folder -> XDG desktop dir
//   0x02 programs (start menu)        -> $XDG_DATA_HOME/applications
//   0x05 my documents                 -> XDG documents dir
//   0x07 start-up                     -> $XDG_CONFIG_HOME/autostart
//   0x0D my music                     -> XDG music dir
//   0x0E my videos                    -> XDG videos dir
//   0x14 fonts                        -> $XDG_DATA_HOME/fonts
//   0x15 templates                    -> XDG templates dir
//   0x1A application data (roaming)   -> $XDG_CONFIG_HOME
//   0x1C local application data       -> $XDG_DATA_HOME
//   0x20 internet cache               -> $XDG_CACHE_HOME
//   0x27 my pictures                  -> XDG pictures dir
//   0x28 user profile                 -> $HOME
//   0x2E common documents             -> XDG public share dir
std::string SpecialFolderPath(int folderNumber) {
    if (folderNumber < 0) return "";
    switch (folderNumber & 0xFF) {
        case 0x00:
        case 0x10:
            return UserDirectory("DESKTOP");
        case 0x02: {
            std::string data = BaseFolder("XDG_DATA_HOME", ".local/share");
            return data.empty() ? "" : TrimSlash(data) + "/applications";
        }
        case 0x05:
            return UserDirectory("DOCUMENTS");
        case 0x07: {
            std::string config = BaseFolder("XDG_CONFIG_HOME", ".config");
            return config.empty() ? "" : TrimSlash(config) + "/autostart";
        }
        case 0x0D:
            return UserDirectory("MUSIC");
        case 0x0E:
            return UserDirectory("VIDEOS");
        case 0x14: {
            std::string data = BaseFolder("XDG_DATA_HOME", ".local/share");
            return data.empty() ? "" : TrimSlash(data) + "/fonts";
        }
        case 0x15:
            return UserDirectory("TEMPLATES");
        case 0x1A:
            return TrimSlash(BaseFolder("XDG_CONFIG_HOME", ".config"));
        case 0x1C:
            return TrimSlash(BaseFolder("XDG_DATA_HOME", ".local/share"));
        case 0x20:
            return TrimSlash(BaseFolder("XDG_CACHE_HOME", ".cache"));
        case 0x27:
            return UserDirectory("PICTURES");
        case 0x28:
            return TrimSlash(HomeFolder());
        case 0x2E:
            return UserDirectory("PUBLICSHARE");
        default:
            return "";
    }
}

}  // namespace suzuri
