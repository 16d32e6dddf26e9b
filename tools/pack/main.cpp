/*
 * Passes the arguments after the program name to Run and exits with its status.
 */
#include <iostream>

#include "pack/PackTool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return suzuri::packtool::Run(args, std::cout, std::cerr);
}
