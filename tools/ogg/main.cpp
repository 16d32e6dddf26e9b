#include <iostream>

#include "ogg/OggTool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return suzuri::oggtool::Run(args, std::cout, std::cerr);
}
