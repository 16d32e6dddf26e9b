// suzuri-anim: builds ".b" animation files from their text description and dumps them back to a
// description with the embedded images and sounds beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "anim/AnimationData.h"

namespace suzuri::animtool {

// How the commands read and write the binary file; main() passes the engine's reader and writer.
struct AnimFileIo {
    std::function<TABMPFileData(TMemoryStream&)> read;
    std::function<std::vector<uint8_t>(const TABMPFileData&)> write;
};

// Runs one command line (without the program name); returns the exit status: 0 done, 1 bad input
// (nothing written), 2 a bad command line.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const AnimFileIo& io);

}  // namespace suzuri::animtool
