// The "tcp" object (kind 21): network access is not offered, but scripts written for it must run,
// so it takes every command and query and does nothing.
#include "script/ObjectManager.h"

namespace suzuri {

namespace {

TObjectCommandResult AcceptAll(const TObjectCall&) {
    return TObjectCommandResult::Handled;
}

const TObjectKindRegistration kNetwork{
    {.name = "tcp", .code = 21, .command = &AcceptAll, .query = &AcceptAll}};

}  // namespace

}  // namespace suzuri
