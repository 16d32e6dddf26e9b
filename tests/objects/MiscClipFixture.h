// A fixture for the kinds that reach the machine (misc, clip): the object fixture with a headless
// platform plugged into the services (its dialog and opener lines go to `echo_`), and Game() to
// pack files into GameData/data0.pack and mount it.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "ObjectScriptTest.h"
#include "platform/Platform.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"

namespace suzuri::test {

class MiscClipFixture : public ObjectScriptTest {
  protected:
    void SetUp() override {
        PlatformOptions options;
        options.headless = true;
        options.dialogEcho = &echo_;
        platform_ = CreatePlatform(options);
        services_.platform = platform_.get();
        StartScript();
    }
    void TearDown() override {
        CloseGamePacks();
        ObjectScriptTest::TearDown();
    }
    void Game(const std::map<std::string, std::vector<uint8_t>>& files) {
        CloseGamePacks();
        std::filesystem::create_directories(dir_ / "GameData");
        TPackWriter w(dir_ / "GameData/data0.pack");
        for (const auto& [name, content] : files) w.Add(name, content, {});
        w.Finish();
        ASSERT_TRUE(OpenGamePacks("GameData\\"));
    }
    // Runs a line that must stop with a script error.
    void RunFailing(const std::string& line) {
        ClearScriptErrorFlag();
        EXPECT_FALSE(script_.ExecuteText(line)) << line;
        EXPECT_TRUE(ScriptErrorFlag()) << line;
        ClearScriptErrorFlag();
    }

    std::ostringstream echo_;
    std::unique_ptr<Platform> platform_;
};

}  // namespace suzuri::test
