// Kinds whose objects exist without commands: declarations, scopes and saves work, and every
// command to them is unknown ("未定義の命令"). When a kind gets its commands, its row moves out of
// this table into a file of its own in this folder.
#include "script/ObjectManager.h"

namespace suzuri {

namespace {

const TObjectKind kPending[] = {
    {.name = "rep", .code = 15},
    {.name = "path", .code = 16},
    {.name = "show", .code = 17, .displayClass = kClassMovie},
    {.name = "file", .code = 20},
    {.name = "dlg", .code = 22},
    {.name = "list", .code = 27},
    {.name = "dlgs", .code = 33},
    {.name = "ext", .code = 35, .displayClass = kClassExtension},
};

const TObjectKindRegistration kRegistered{std::span<const TObjectKind>(kPending)};

}  // namespace

}  // namespace suzuri
