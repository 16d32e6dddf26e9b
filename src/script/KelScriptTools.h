// Tools over an interpreter for game makers: the variables as JSON, and a check of a game's
// scripts for load, include and label problems without running them.
#pragma once

#include <string>
#include <vector>

namespace suzuri {

class TKelScript;

// Every variable of the shared, interpreter and local tables with its type, dimensions and
// elements, and the result variables, as a JSON document (texts converted to UTF-8).
std::string VariablesToJson(TKelScript& script);

// One problem found by CheckGameScripts, in UTF-8: the file or the place in it, and what is wrong.
struct TScriptFinding {
    std::string where;
    std::string message;
};

// Loads every ".s" file the mounted packs hold and reports load and include errors, labels
// defined twice, and \go, \jmp and \sub commands whose label (written literally) does not exist
// in the file they name (written literally, or the file itself). scriptCount receives the number
// of scripts checked.
std::vector<TScriptFinding> CheckGameScripts(size_t& scriptCount);

}  // namespace suzuri
