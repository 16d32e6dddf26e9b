// What the game interpreter keeps for the whole game beside its threads and variables: the
// back-log store, the read-text log, the file log and the text-input dialog's record, and the
// layout of the movie player's record that every save carries (written whole even while no player
// is plugged in, so the save layout never depends on what is). The system script uses the game
// interpreter's records.
#pragma once

#include <cstdint>
#include <string>

#include "base/TextConv.h"
#include "script/KelLogData.h"
#include "storage/LabelLog.h"

namespace suzuri {

class TFieldSync;

// The name-entry dialog's state: caption, prompt and text (16-bit length texts), then the
// maximum length in bytes (-1: none).
struct TTextDialogRecord {
    std::string caption = SysText(u8"テキスト入力ダイアログ");
    std::string prompt = SysText(u8"入力してください。");
    std::string text;
    int32_t maxLength = -1;
    void Sync(TFieldSync& sync);
};

// The movie player's state: the file (16-bit length text, empty when none), the play position in
// ms, the volume 0–255 and the state byte (bits 0–1: 0 stopped, 1 playing, 2 paused; bit 4: a
// click or key may skip it). The player's part of the game state (objects/MovieObject.h) writes
// it; without one an idle record is written and a read one is checked for length only.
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
};

}  // namespace suzuri
