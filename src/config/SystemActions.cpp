/*
 * Holds the action table as one constant array and looks actions up by a linear scan, either by
 * name with ASCII case ignored or by number; the first matching entry wins. The entries run in
 * number order, and numbers 22 and 23 have no entry, so looking them up gives null. Fields left
 * unset keep the struct's zero defaults, meaning no lock, no mode, no request and no menu code.
 */
#include "config/SystemActions.h"

#include "base/Sjis.h"

namespace suzuri {

namespace {

// Designated initializers must follow the member order of TSystemAction. No entry both starts a
// run mode and raises a request. One lock bit can forbid several actions: "exit" shares the reset
// lock, "logskip" the skip lock, and "quicksave" the save lock. The click and select actions carry
// no lock at all.
constexpr TSystemAction kActions[] = {
    {.name = "click", .code = 1},
    {.name = "keyclick", .code = 2},
    {.name = "skipclick", .code = 3},
    {.name = "menu", .code = 4, .lock = kLockMenu, .request = kRequestMenu},
    {.name = "log", .code = 5, .lock = kLockLog, .request = kRequestLog, .menuCode = kMenuBackLog},
    {.name = "screen",
     .code = 6,
     .lock = kLockScreen,
     .request = kRequestScreen,
     .menuCode = kMenuScreenMode},
    {.name = "reset",
     .code = 7,
     .lock = kLockReset,
     .request = kRequestReset,
     .menuCode = kMenuReset},
    {.name = "exit",
     .code = 8,
     .lock = kLockReset,
     .request = kRequestExitConfirm,
     .menuCode = kMenuExit},
    {.name = "load",
     .code = 9,
     .lock = kLockLoad,
     .request = kRequestLoad,
     .menuCode = kMenuLoadScreen},
    {.name = "save",
     .code = 10,
     .lock = kLockSave,
     .request = kRequestSave,
     .menuCode = kMenuSaveScreen},
    {.name = "view", .code = 11, .lock = kLockView, .mode = kSkipView, .menuCode = kMenuView},
    {.name = "config",
     .code = 12,
     .lock = kLockConfig,
     .request = kRequestConfig,
     .menuCode = kMenuConfig},
    {.name = "minimize", .code = 13, .lock = kLockMinimize, .request = kRequestMinimize},
    {.name = "auto", .code = 14, .lock = kLockAuto, .mode = kSkipAuto, .menuCode = kMenuAuto},
    {.name = "skip", .code = 15, .lock = kLockSkip, .mode = kSkipAll, .menuCode = kMenuSkip},
    {.name = "logskip",
     .code = 16,
     .lock = kLockSkip,
     .mode = kSkipRead,
     .menuCode = kMenuReadSkip},
    {.name = "sceneskipload",
     .code = 17,
     .lock = kLockJump,
     .mode = kSkipSceneLoad,
     .menuCode = kMenuSceneSkipLoad},
    {.name = "sceneskipnoload",
     .code = 18,
     .lock = kLockJump,
     .mode = kSkipSceneNoLoad,
     .menuCode = kMenuSceneSkipNoLoad},
    {.name = "quicksave",
     .code = 19,
     .lock = kLockSave,
     .request = kRequestQuickSave,
     .menuCode = kMenuQuickSave},
    {.name = "quickload",
     .code = 20,
     .lock = kLockLoad,
     .request = kRequestQuickLoad,
     .menuCode = kMenuQuickLoad},
    {.name = "selectload",
     .code = 21,
     .lock = kLockLoad,
     .request = kRequestSelectLoad,
     .menuCode = kMenuSelectLoad},
    {.name = "scenereturn",
     .code = 24,
     .lock = kLockJump,
     .request = kRequestSceneReturn,
     .menuCode = kMenuSceneReturn},
    {.name = "selectleft", .code = 25},
    {.name = "selectright", .code = 26},
    {.name = "selectup", .code = 27},
    {.name = "selectdown", .code = 28},
    // Its lock bits are the key's or the button's own.
    {.name = "custom", .code = 29, .request = kRequestCustom},
};

}  // namespace

std::span<const TSystemAction> SystemActions() {
    // The span's size follows the array, so it always covers every entry.
    return kActions;
}

const TSystemAction* FindSystemAction(std::string_view name) {
    for (const TSystemAction& a : kActions) {
        if (SameText(name, a.name)) return &a;
    }
    return nullptr;
}

const TSystemAction* SystemActionByCode(int code) {
    // Number 0 finds nothing, because every entry has a nonzero code.
    for (const TSystemAction& a : kActions) {
        if (a.code == code) return &a;
    }
    return nullptr;
}

}  // namespace suzuri
