// The script check's look at object commands: what it can tell without running the game of the
// commands sent to objects, through the kinds' own command words.
#pragma once

#include <vector>

#include "script/KelScriptTools.h"

namespace suzuri {

// Walks every ".s" file of the mounted packs and reports, for each command sent to objects whose
// kind it can tell (the object named literally in \scp and declared with \var, \gvar or \svar, or
// one of the interpreter's own objects):
// - a word the kind does not know ("未定義の命令：" as at run time);
// - more items than the command reads, where the kind fixes the number;
// - a literal file name the command loads that the game files do not hold, looked up as the
//   engine does (the path table, with every directory any script adds to it literally), and an
//   animation (".b") that does not read;
// - two traps: a message voice played on the stream channel the music plays on, and ruby on a
//   page's first line with no room above it.
// Commands whose object or file is an expression are left alone. The game's packs must be
// mounted.
std::vector<TScriptFinding> CheckObjectCommands();

}  // namespace suzuri
