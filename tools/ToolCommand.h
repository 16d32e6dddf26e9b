// What the game makers' tools share: the two kinds of failure a command reports, and the run of
// one command line — usage on `--help`, "TOOL: message" on standard error, the exit status.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace suzuri::tools {

// A bad command line: the message, the usage, exit status 2.
struct BadUsage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A problem with the input or output files: the message (UTF-8, naming the file), exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs one command line (without the program name): no arguments print the usage with status 2,
// "--help" or "-h" print it with status 0; anything else goes to `command`, whose status is
// returned, or whose BadUsage or Failure is reported.
template <typename Command>
int RunToolCommand(std::string_view tool, const char* usage, const std::vector<std::string>& args,
                   std::ostream& out, std::ostream& err, Command command) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? err : out) << usage;
        return args.empty() ? 2 : 0;
    }
    try {
        return command();
    } catch (const BadUsage& e) {
        err << tool << ": " << e.what() << "\n" << usage;
        return 2;
    } catch (const Failure& e) {
        err << tool << ": " << e.what() << "\n";
        return 1;
    }
}

}  // namespace suzuri::tools
