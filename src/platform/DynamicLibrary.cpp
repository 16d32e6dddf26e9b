/*
 * Wraps dlopen and dlsym. Load accepts only an existing regular file and binds all of its symbols
 * at load time. The returned object owns the handle and closes it when destroyed.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace suzuri {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& hostPath,
                                                     std::string* error) {
    struct stat st {};
    // A failed stat or a non-regular file, such as a directory, is refused before dlopen sees it.
    if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = hostPath + ": no such file";
        return nullptr;
    }
    // A bare name would make dlopen search the system paths; "./" keeps it to this file.
    std::string path = hostPath.find('/') == std::string::npos ? "./" + hostPath : hostPath;
    // RTLD_NOW makes unresolved symbols fail here rather than at the first call; RTLD_LOCAL keeps
    // this library's symbols out of later lookups.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error) {
            const char* why = ::dlerror();
            *error = why ? why : hostPath + ": cannot be loaded";
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

bool DynamicLibrary::IsLoaded(const std::string& hostPath) {
    // RTLD_NOLOAD returns a handle only for an already mapped library, and that handle adds a
    // reference that dlclose drops again.
    void* handle = ::dlopen(hostPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    ::dlclose(handle);
    return true;
}

DynamicLibrary::~DynamicLibrary() {
    ::dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

}  // namespace suzuri
