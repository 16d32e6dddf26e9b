// What the game host asks of an interpreter's message objects for the waits on messages: whether
// any is typing or waits on a full page, and the click that completes or scrolls them.
#pragma once

#include <cstdint>

#include "script/ObjectManager.h"
#include "script/ScriptHost.h"

namespace suzuri {

class TKelScript;

// Printing while any message object of the interpreter types, else WaitingClick while any waits
// on a full page, else Idle.
TMessageState MessageObjectsState(TKelScript& script);
// A click through `mask` on every message object of the interpreter, in creation order.
void ClickMessageObjects(TKelScript& script, uint32_t mask);

// The message commands and queries for any layer object whose layer is a message layer (msg,
// btn); what they do not know goes on to the layer commands.
TObjectCommandResult MessageCommand(const TObjectCall& call);
// Their words (with the layer's they fall through to), for the script check.
extern const TObjectCommandSet kMessageWords;
extern const TObjectCommandSet kMessageQueryWords;
TObjectCommandResult MessageQuery(const TObjectCall& call);

}  // namespace suzuri
