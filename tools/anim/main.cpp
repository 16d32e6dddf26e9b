/*
 * Runs suzuri-anim with the engine's animation reader and writer, returning Run's exit status.
 */
#include <iostream>

#include "anim/AnimTool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    suzuri::animtool::AnimFileIo io{suzuri::ReadAnimationFile, suzuri::WriteAnimationFile};
    return suzuri::animtool::Run(args, std::cout, std::cerr, io);
}
