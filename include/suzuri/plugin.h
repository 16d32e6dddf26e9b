/*
 * suzuri/plugin.h - the interface of an object plug-in library.
 *
 * A plug-in is a shared library (.so) that adds one object kind to the scripts of a game. The
 * game names it in Game.dat:
 *
 *     DLLObject[0]=plugins\dice.so,dice
 *
 * (library path inside the game folder, then the kind name scripts use). Scripts then declare
 * objects of that kind like any other (`\gvar,dice,d`, see docs/plugins.md) and
 * send them commands, which the engine hands to ObjectOP.
 *
 * Every function below must be exported with C linkage; a library that lacks one of them is
 * refused. All integers are 32-bit; strings are Shift-JIS (CP932), zero-terminated.
 *
 * The engine calls a plug-in from its one script thread only: no locking is needed, and no entry
 * may block. A plug-in that crashes takes the engine down with it: the engine loads only
 * libraries that lie inside the game folder, so a plug-in is trusted like the game itself.
 */
#ifndef SUZURI_PLUGIN_H
#define SUZURI_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of argument slots of each type, and the size of one string slot (255 bytes and the
   terminating zero). */
#define SUZURI_PLUGIN_SLOTS 8
#define SUZURI_PLUGIN_STRING_SIZE 256

/* The argument block handed to ObjectOP (2080 bytes). The engine zero-fills it, then stores
   argument n (1 to 8, counted after the command word) in slot n - 1: its integer value in
   ints[n - 1] and its text, cut to 255 bytes, in strings[n - 1]. Missing or empty arguments leave
   their slots zero. More than eight arguments: only the first eight are passed.

   When ObjectOP returns SUZURI_PLUGIN_RESULTS, the plug-in's answers are read back from the same
   block: the result variables ResultInt, ResultStr and ResultObj are cleared, then every non-zero
   ints[j] becomes ResultInt(j) and every non-empty strings[j] becomes ResultStr(j). A string slot
   is read up to its first zero byte, at most 255 bytes. */
typedef struct SuzuriPluginArgs {
    int32_t ints[SUZURI_PLUGIN_SLOTS];
    char strings[SUZURI_PLUGIN_SLOTS][SUZURI_PLUGIN_STRING_SIZE];
} SuzuriPluginArgs;

/* Results of ObjectOP. */
#define SUZURI_PLUGIN_UNKNOWN 0 /* not a command of this kind: the engine logs it as unknown */
#define SUZURI_PLUGIN_HANDLED 1 /* done; the result variables stay as they were */
#define SUZURI_PLUGIN_RESULTS 2 /* done; the answers in the argument block become the results */

/* Once, right after the library is loaded and all seven entries are found. */
void _DLLInitialize(void);
/* Once, when the game system releases the library (at its shutdown), before it is unloaded. */
void _DLLFinalize(void);
/* A script object of the kind is created: return a handle the plug-in will know it by. */
int32_t ObjectCreate(void);
/* That object is freed (a reset, the end of the game, the variable going away). */
void ObjectDestroy(int32_t handle);
/* The object is reset to its first state; the result is the reset's answer. */
int32_t ObjectInit(int32_t handle);
/* Must be exported; never called. */
void ObjectTimeMove(void);
/* A command to the object. `command` is a 256-byte zero-filled buffer holding the command word as
   the script wrote it (with its leading backslash, and "?" for a query), at most 255 bytes.
   Returns one of the SUZURI_PLUGIN_ results. */
int32_t ObjectOP(int32_t handle, const char* command, SuzuriPluginArgs* args);

#ifdef __cplusplus
}
#endif

#endif /* SUZURI_PLUGIN_H */
