/*
 * Passes the arguments after the program name to the font tool's Run and returns its status.
 */
#include <iostream>

#include "font/FontTool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return suzuri::fonttool::Run(args, std::cout, std::cerr);
}
