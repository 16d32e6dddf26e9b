// Kinds whose objects exist without commands: declarations, scopes and saves work, and every
// command to them is unknown ("未定義の命令"). When a kind gets its commands, its row moves out of
// this table into a file of its own in this folder.
#include "script/ObjectManager.h"

namespace suzuri {

namespace {

// One row a line, so that a kind leaving the table changes one line.
// clang-format off
const TObjectKind kPending[] = {
    {.name = "dlg", .code = 22},
    {.name = "dlgs", .code = 33},
};
// clang-format on

const TObjectKindRegistration kRegistered{std::span<const TObjectKind>(kPending)};

}  // namespace

}  // namespace suzuri
