// What the game interpreter keeps for the whole game beside its threads and variables: the
// back-log store, the read-text log, the file log, and the records of the text-input dialog and
// the movie player that every save carries (each written whole even while its feature is idle, so
// the save layout never depends on what is plugged in). The system script uses the game
// interpreter's records.
#pragma once

#include <cstdint>
#include <string>

#include "script/KelLogData.h"
#include "storage/LabelLog.h"

namespace suzuri {

class TFieldSync;

// The name-entry dialog's state: caption, prompt and text (16-bit length texts), then the
// maximum length in bytes (-1: none).
struct TTextDialogRecord {
    std::string caption;
    std::string prompt;
    std::string text;
    int32_t maxLength = -1;
    void Sync(TFieldSync& sync);
};

// The movie player's state: the file (16-bit length text, empty when none), the play position in
// ms, the volume 0–255 and the state (0 stopped, 1 playing, 2 paused).
struct TMovieRecord {
    std::string file;
    int32_t positionMs = 0;
    int32_t volume = 255;
    uint8_t state = 0;
    void Sync(TFieldSync& sync);
};

struct TGameRecords {
    TKelLogData backLog;
    TLabelLog readLog;  // script file + label → furthest line read
    TLabelLog fileLog;  // lower-cased file name → load count
    TTextDialogRecord textDialog;
    TMovieRecord movie;
};

}  // namespace suzuri
