// The script objects "inp" (input queries and the pointer) and "skey" (system key bindings): the
// way a script learns what the player pressed and where, and decides which keys click, open the
// menu and so on.
#pragma once

#include <string>
#include <vector>

#include "script/ScriptHost.h"

namespace suzuri {

class TInput;
class TKelScript;
class TKelSystemKey;

// "k" code (ResultInt(0) = 1 when the query for the code is true), "kl" kind (ResultInt(0..) =
// the codes matching the query kind), "sc" (1 when a click reached the script this frame), "mp"
// (pointer x, y), "mw" (wheel this frame: 1 up, -1 down, 0), "smp" x, y (moves the pointer). The
// query commands may also be written with a leading "?". Other commands are unknown.
TObjectCommandResult InputObjectCommand(TKelScript& script, TInput& input,
                                        const std::vector<std::string>& items);

// "a" code, action, argument, lock bits (bind; a code already bound stays as it is), "d" code
// (unbind), "i" (remove every binding), "lk" v (all bindings off when v is 1, else on), "?lk"
// (ResultInt(0) = 1 while off). Other commands are unknown.
TObjectCommandResult SystemKeyObjectCommand(TKelScript& script, TKelSystemKey& keys,
                                            const std::vector<std::string>& items);

}  // namespace suzuri
