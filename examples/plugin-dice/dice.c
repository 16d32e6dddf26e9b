/* A dice object for Suzuri scripts: each object is a die with its own counter.
 *
 *   \seed,n        the die's next rolls start from n                      (handled)
 *   \roll,sides    ResultInt(0) = a roll 1..sides (6 when omitted),
 *                  ResultStr(0) = "d<sides>"                              (results)
 *   \add,n         adds n to the object's counter                         (handled)
 *   \get           ResultInt(0) = the counter                             (results)
 *   \echo,...      hands the arguments back as the results                (results)
 *   \word          ResultStr(0) = the command word the engine passed      (results)
 *   \none          answers nothing: the results are cleared               (results)
 *   \scribble      writes into the block but answers "handled"            (handled)
 *   \long          ResultStr(0) from a slot left without its zero byte    (results)
 *   \bad           an answer the engine does not know                     (7)
 *
 * Built with -DDICE_WITHOUT_OP it lacks ObjectOP, which the engine refuses to load. */
#include <stdio.h>
#include <string.h>

#include <suzuri/plugin.h>

#define DICE_MAX 64

#if defined(__GNUC__)
#define DICE_EXPORT __attribute__((visibility("default")))
#else
#define DICE_EXPORT
#endif

typedef struct Die {
    int used;
    uint32_t state;
    int32_t counter;
} Die;

static Die dice[DICE_MAX];
static int32_t initialized;
static int32_t finalized;
static int32_t live;

/* The handle of a die: its index + 1, so that 0 is never a valid handle. */
static Die* Find(int32_t handle) {
    if (handle < 1 || handle > DICE_MAX || !dice[handle - 1].used) return NULL;
    return &dice[handle - 1];
}

DICE_EXPORT void _DLLInitialize(void) {
    ++initialized;
}
DICE_EXPORT void _DLLFinalize(void) {
    ++finalized;
}

DICE_EXPORT int32_t ObjectCreate(void) {
    for (int i = 0; i < DICE_MAX; ++i) {
        if (!dice[i].used) {
            memset(&dice[i], 0, sizeof dice[i]);
            dice[i].used = 1;
            dice[i].state = 1;
            ++live;
            return i + 1;
        }
    }
    return 0;
}

DICE_EXPORT void ObjectDestroy(int32_t handle) {
    Die* die = Find(handle);
    if (!die) return;
    die->used = 0;
    --live;
}

DICE_EXPORT int32_t ObjectInit(int32_t handle) {
    Die* die = Find(handle);
    if (!die) return 0;
    die->state = 1;
    die->counter = 0;
    return 1;
}

DICE_EXPORT void ObjectTimeMove(void) {}

#ifndef DICE_WITHOUT_OP
static int32_t Roll(Die* die, int32_t sides) {
    die->state = die->state * 1103515245u + 12345u;
    return (int32_t)((die->state >> 16) % (uint32_t)sides) + 1;
}

DICE_EXPORT int32_t ObjectOP(int32_t handle, const char* command, SuzuriPluginArgs* args) {
    Die* die = Find(handle);
    if (!die) return SUZURI_PLUGIN_UNKNOWN;
    /* The word as written: skip the backslash and a query's "?". */
    const char* word = command[0] == '\\' ? command + 1 : command;
    if (word[0] == '?') ++word;
    if (strcmp(word, "seed") == 0) {
        die->state = (uint32_t)args->ints[0];
        return SUZURI_PLUGIN_HANDLED;
    }
    if (strcmp(word, "roll") == 0) {
        int32_t sides = args->ints[0] > 0 ? args->ints[0] : 6;
        int32_t value = Roll(die, sides);
        memset(args, 0, sizeof *args);
        args->ints[0] = value;
        snprintf(args->strings[0], SUZURI_PLUGIN_STRING_SIZE, "d%d", (int)sides);
        return SUZURI_PLUGIN_RESULTS;
    }
    if (strcmp(word, "add") == 0) {
        die->counter += args->ints[0];
        return SUZURI_PLUGIN_HANDLED;
    }
    if (strcmp(word, "get") == 0) {
        memset(args, 0, sizeof *args);
        args->ints[0] = die->counter;
        return SUZURI_PLUGIN_RESULTS;
    }
    if (strcmp(word, "echo") == 0) return SUZURI_PLUGIN_RESULTS;
    if (strcmp(word, "word") == 0) {
        memset(args, 0, sizeof *args);
        memcpy(args->strings[0], command, SUZURI_PLUGIN_STRING_SIZE);
        return SUZURI_PLUGIN_RESULTS;
    }
    if (strcmp(word, "none") == 0) {
        memset(args, 0, sizeof *args);
        return SUZURI_PLUGIN_RESULTS;
    }
    if (strcmp(word, "scribble") == 0) {
        args->ints[0] = 99;
        strcpy(args->strings[0], "scribbled");
        return SUZURI_PLUGIN_HANDLED;
    }
    if (strcmp(word, "long") == 0) {
        memset(args, 0, sizeof *args);
        memset(args->strings[0], 'x', SUZURI_PLUGIN_STRING_SIZE);
        return SUZURI_PLUGIN_RESULTS;
    }
    if (strcmp(word, "bad") == 0) {
        args->ints[0] = 5;
        return 7;
    }
    return SUZURI_PLUGIN_UNKNOWN;
}
#endif

/* Not part of the interface: counters a test reads through its own handle on the library. */
DICE_EXPORT int32_t DiceInitialized(void) {
    return initialized;
}
DICE_EXPORT int32_t DiceFinalized(void) {
    return finalized;
}
DICE_EXPORT int32_t DiceLive(void) {
    return live;
}
