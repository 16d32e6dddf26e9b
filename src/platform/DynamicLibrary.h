// Run-time loading of shared libraries (dlopen/dlsym).
#pragma once

#include <memory>
#include <string>

namespace suzuri {

class DynamicLibrary {
  public:
    // Loads a library by host path. Only an existing file is loaded (never a search of the system
    // library path), so a game cannot pick up an unrelated system library by accident. nullptr on
    // failure, with the reason (UTF-8) in `error` when given.
    static std::unique_ptr<DynamicLibrary> Load(const std::string& hostPath,
                                                std::string* error = nullptr);
    // Whether the library at `hostPath` is mapped in this process now (never loads it).
    static bool IsLoaded(const std::string& hostPath);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The address of an exported symbol, or nullptr.
    void* Symbol(const char* name) const;
    template <typename F>
    F Function(const char* name) const {
        return reinterpret_cast<F>(Symbol(name));
    }

  private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace suzuri
