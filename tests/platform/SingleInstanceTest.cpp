/*
 * Checks the one-instance guard. Acquire hands back a guard whose lifetime holds a lock for an
 * executable name compared without case, and reports Acquired, AlreadyRunning or Failed through
 * its second argument, with an error text through the optional third. Most tests pass a temporary
 * folder as the last argument. Without it, LockFilePath puts the lock under XDG_RUNTIME_DIR, or
 * under /tmp when that variable is unset.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ScopedEnv.h"
#include "TestUtil.h"

namespace suzuri {
namespace {

using Result = SingleInstance::Result;

// The first guard stays alive through the second and third calls. Only resetting it at the end
// frees the name.
TEST(PlatformSingleInstance, SecondAcquireFailsUntilTheFirstIsReleased) {
    test::TempDir dir;
    Result first, second, third;
    auto guard = SingleInstance::Acquire("Game.bin", first, nullptr, dir.Path());
    ASSERT_TRUE(guard);
    EXPECT_EQ(first, Result::Acquired);

    EXPECT_FALSE(SingleInstance::Acquire("Game.bin", second, nullptr, dir.Path()));
    EXPECT_EQ(second, Result::AlreadyRunning);
    // The name is lower-cased, so a differently spelt executable name meets the same guard.
    EXPECT_FALSE(SingleInstance::Acquire("GAME.BIN", second, nullptr, dir.Path()));
    EXPECT_EQ(second, Result::AlreadyRunning);
    // Another executable has its own guard.
    Result other;
    EXPECT_TRUE(SingleInstance::Acquire("other", other, nullptr, dir.Path()));
    EXPECT_EQ(other, Result::Acquired);

    // Dropping the guard releases the lock, and the same name can then be acquired again.
    guard.reset();
    EXPECT_TRUE(SingleInstance::Acquire("Game.bin", third, nullptr, dir.Path()));
    EXPECT_EQ(third, Result::Acquired);
}

TEST(PlatformSingleInstance, LockFileLivesInTheRuntimeFolderElseTmp) {
    test::TempDir dir;
    {
        test::ScopedEnv env;
        env.Set("XDG_RUNTIME_DIR", dir.Path());
        // The path is the folder, then "/application_", then the lower-cased name, so "MyGame"
        // gives ".../application_mygame".
        EXPECT_EQ(SingleInstance::LockFilePath("MyGame"), dir.Path() + "/application_mygame");
        Result r;
        auto guard = SingleInstance::Acquire("MyGame", r);
        ASSERT_EQ(r, Result::Acquired);
        struct stat st {};
        // The guard is still in scope here, so the lock file must exist on disk.
        EXPECT_EQ(::stat((dir / "application_mygame").c_str(), &st), 0);
    }
    test::ScopedEnv env;
    // With the variable removed, the folder falls back to /tmp.
    env.Set("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(SingleInstance::LockFilePath("MyGame"), "/tmp/application_mygame");
}

TEST(PlatformSingleInstance, UnusableFolderIsReportedNotTakenForAnotherInstance) {
    test::TempDir dir;
    Result r;
    std::string error;
    // A folder that does not exist gives Failed rather than AlreadyRunning, and the error text
    // names the path.
    EXPECT_FALSE(SingleInstance::Acquire("game", r, &error, dir / "missing"));
    EXPECT_EQ(r, Result::Failed);
    EXPECT_NE(error.find("missing"), std::string::npos);
}

TEST(PlatformSingleInstance, ExecutableNameIsTheFileNameOfThisProgram) {
    std::string path = ExecutablePath();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Prefixing "/" to ExecutableName must equal the path's tail from its last slash, so the name
    // is exactly the last path component.
    EXPECT_EQ(test::Cat({"/", ExecutableName()}), path.substr(path.find_last_of('/')));
}

}  // namespace
}  // namespace suzuri
