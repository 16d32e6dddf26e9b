// A scripted input source for the input tests: keys, pointer and wheel are set by the test, and
// everything sent back (cursor, warps, synthetic input) is recorded.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/InputSource.h"

namespace suzuri::test {

class FakeInputSource : public InputSource {
  public:
    bool active = true;
    std::array<bool, 256> keys{};
    bool pointerKnown = true;
    int x = 0, y = 0;
    int wheel = 0;
    int width = 640, height = 480;
    bool cursorVisible = true;
    int cursorCalls = 0;
    std::vector<std::pair<int, int>> warps;
    std::vector<std::pair<int, int>> moves;
    std::vector<std::string> posted;  // "+vk", "-vk" or "w+1" / "w-1"

    bool Active() const override { return active; }
    bool KeyDown(int vk) const override { return vk >= 0 && vk < 256 && keys[vk]; }
    bool Pointer(int& px, int& py) const override {
        px = x;
        py = y;
        return pointerKnown;
    }
    int TakeWheelDelta() override {
        int w = wheel;
        wheel = 0;
        return w;
    }
    int ClientWidth() const override { return width; }
    int ClientHeight() const override { return height; }
    void SetCursorVisible(bool v) override {
        cursorVisible = v;
        ++cursorCalls;
    }
    void WarpPointer(int wx, int wy) override { warps.emplace_back(wx, wy); }
    void PostPointerMove(int dx, int dy) override { moves.emplace_back(dx, dy); }
    void PostKey(int vk, bool down) override {
        std::string key(1, down ? '+' : '-');
        key += std::to_string(vk);
        posted.push_back(std::move(key));
    }
    void PostWheel(int steps) override { posted.push_back(steps > 0 ? "w+1" : "w-1"); }
};

}  // namespace suzuri::test
