// A stand-in system information module: it answers the queries it was given, and no others.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SystemInfo.h"

namespace suzuri::test {

class FakeSystemInfo : public SystemInfo {
  public:
    std::map<std::string, std::string> answers;
    std::optional<std::string> Get(std::string_view query) override {
        auto it = answers.find(std::string(query));
        if (it == answers.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace suzuri::test
