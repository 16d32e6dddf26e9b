// suzuri-ogg: encodes wave files to Ogg Vorbis with loop comments, writes test tones, and shows
// what the engine reads from an Ogg file (format, comments, loop table).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace suzuri::oggtool {

// Runs one command line (without the program name); returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace suzuri::oggtool
