// suzuri-pack: builds, lists, extracts and verifies pack archives.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace suzuri::packtool {

// Runs one command line (without the program name); returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace suzuri::packtool
