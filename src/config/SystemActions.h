// The vocabulary of the system actions, in one place for the keys, the system buttons, the menu,
// the interpreter and the frame loop: the run modes, the lock bits that forbid actions, the
// requests handed to the game system, the menu's result codes, and the table of actions that ties
// each action name to its number, lock bit, the mode it starts, the request it raises and its
// menu code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace suzuri {

enum TSkipMode : uint8_t {
    kSkipNone = 0,
    kSkipView = 1,
    kSkipAuto = 2,
    kSkipAll = 3,
    kSkipRead = 4,
    kSkipSceneLoad = 5,
    kSkipSceneNoLoad = 6,
};

enum : uint32_t {
    kLockScreen = 1,
    kLockSave = 2,
    kLockLoad = 4,
    kLockConfig = 8,
    kLockLog = 16,
    kLockView = 32,
    kLockAuto = 64,
    kLockSkip = 128,
    kLockJump = 256,
    kLockMenu = 512,
    kLockReset = 1024,
    kLockMinimize = 2048,
    kLockAll = 0x0FFFFFFF,
};

// Requests handed to the game system.
enum : int {
    kRequestNone = 0,
    kRequestExit = 1,
    kRequestExitConfirm = 2,
    kRequestMenu = 3,
    kRequestLog = 4,
    kRequestScreen = 5,
    kRequestApplyConfig = 6,
    kRequestReset = 7,
    kRequestResetNow = 8,
    kRequestSave = 9,
    kRequestLoad = 10,
    kRequestConfig = 11,
    kRequestQuickSave = 12,
    kRequestQuickLoad = 13,
    kRequestSelectLoad = 14,
    kRequestConfigPage1 = 15,
    kRequestConfigPage2 = 16,
    kRequestSceneReturn = 17,
    kRequestCustom = 18,
    kRequestThreadEnd = 19,
    kRequestMinimize = 20,
    kRequestStopDisplay = 21,
};

// What the system menu returns when the player chose (the low seven bits of its result).
enum : int {
    kMenuStay = 0,
    kMenuBack = 1,
    kMenuLoadScreen = 2,
    kMenuSaveScreen = 3,
    kMenuBackLog = 4,
    kMenuText = 5,
    kMenuView = 6,
    kMenuSkip = 7,
    kMenuAuto = 8,
    kMenuReadSkip = 9,
    kMenuScreenMode = 10,
    kMenuConfig = 11,
    kMenuExit = 12,
    kMenuReset = 13,
    kMenuQuickSave = 14,
    kMenuQuickLoad = 15,
    kMenuSelectLoad = 16,
    kMenuSceneReturn = 17,
    kMenuSceneSkipLoad = 18,
    kMenuSceneSkipNoLoad = 19,
};

// One system action. `code` is its number (what a key or a system button carries; 0 is none),
// `lock` the lock bit that forbids it (0: never locked), `mode` the run mode it starts (0: none),
// `request` the request it raises (0: none), `menuCode` the menu's result code for it (0: none).
struct TSystemAction {
    std::string_view name;
    int code = 0;
    uint32_t lock = 0;
    uint8_t mode = kSkipNone;
    int request = kRequestNone;
    int menuCode = kMenuStay;
};

// Every action, by number.
std::span<const TSystemAction> SystemActions();
// The action of a name (ASCII case ignored) or of a number; null when there is none.
const TSystemAction* FindSystemAction(std::string_view name);
const TSystemAction* SystemActionByCode(int code);

}  // namespace suzuri
