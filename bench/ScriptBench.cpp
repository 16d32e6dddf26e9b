// The interpreter's commands per second against Lua 5.4 running the same loop: an arithmetic
// \for loop, string commands, and \sub/\ret calls. One iteration is one interpreter step of a
// fixed number of loop rounds (each command counted in items_per_second); Lua runs the same rounds
// over globals in a precompiled chunk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <lua.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchRatio.h"
#include "base/ErrorLog.h"
#include "script/KelScript.h"
#include "storage/GameFiles.h"
#include "storage/PackWriter.h"

namespace {

using namespace suzuri;

constexpr int kRounds = 1000;

// A game folder in a temporary directory holding one script, mounted for the benchmark's run.
class ScriptGame {
  public:
    explicit ScriptGame(const std::string& script) {
        char pattern[] = "/tmp/suzuri-bench-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        if (!dir) return;
        dir_ = dir;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        std::filesystem::create_directories("GameData");
        TPackWriter writer("GameData/data0.pack");
        writer.Add("bench.s", std::vector<uint8_t>(script.begin(), script.end()));
        writer.Finish();
        ok_ = OpenGamePacks("GameData\\");
    }
    ~ScriptGame() {
        CloseGamePacks();
        if (dir_.empty()) return;
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool Ok() const { return ok_; }

  private:
    std::string dir_;
    std::filesystem::path previous_;
    bool ok_ = false;
};

// Runs the script from @@top; each step executes kRounds rounds of commandsPerRound commands.
void RunOurs(benchmark::State& state, const std::string& script, int commandsPerRound) {
    ScriptGame game(script);
    if (!game.Ok()) {
        state.SkipWithError("game folder could not be made");
        return;
    }
    ClearErrorLog();
    ClearScriptErrorFlag();
    TKelScript interpreter;
    interpreter.SetLockMask(0);
    interpreter.SetLinesPerFrame(kRounds * commandsPerRound);
    interpreter.Execute("\\go,@@top,\"bench.s\"");
    // The declarations and the first \for run outside the timed steps.
    interpreter.Step(16, true);
    int64_t commands = 0;
    for (auto _ : state) {
        interpreter.Step(16, true);
        commands += interpreter.ExecutedInStep();
    }
    if (ScriptErrorFlag()) {
        state.SkipWithError(ErrorLogLines().empty() ? "script error" : ErrorLogLines()[0].c_str());
    }
    state.SetItemsProcessed(commands);
    state.counters["commands/s"] =
        benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
}

void RunLua(benchmark::State& state, const char* setup, const char* round, int commandsPerRound) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    std::string code =
        std::string("for _ = 1, ") + std::to_string(kRounds) + " do " + round + " end";
    if (luaL_dostring(L, setup) != LUA_OK || luaL_loadstring(L, code.c_str()) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_call(L, 0, 0);
    }
    // The same count as the script's commands, so that the two rates compare.
    int64_t commands = static_cast<int64_t>(state.iterations()) * kRounds * commandsPerRound;
    state.SetItemsProcessed(commands);
    state.counters["commands/s"] =
        benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kIsRate);
    lua_close(L);
}

// (a) Arithmetic: \cal and \next (which steps and tests the loop) per round.
const char kArithmetic[] =
    "@@top\n\\gvar,int,i,x\n@@loop\n\\for,i=0,i<1000000000,i++\n\\cal,x=x+i*3\n\\next\n"
    "\\jmp,@@loop\n";
void BM_ScriptArithmeticLoop(benchmark::State& s) {
    RunOurs(s, kArithmetic, 2);
}
void BM_LuaArithmeticLoop(benchmark::State& s) {
    RunLua(s, "i = 0 x = 0", "x = (x + i * 3) % 4294967296 i = i + 1", 2);
}

// (b) Texts: a part, a length and an upper-case copy per round, then \next.
const char kStrings[] =
    "@@top\n\\gvar,int,i\n\\gvar,str,s\n\\cal,s=\"suzuri engine text\"\n@@loop\n"
    "\\for,i=0,i<1000000000,i++\n\\cpy,s,3,6\n\\len,s\n\\upc,s\n\\next\n\\jmp,@@loop\n";
void BM_ScriptStringCommands(benchmark::State& s) {
    RunOurs(s, kStrings, 4);
}
void BM_LuaStringCommands(benchmark::State& s) {
    RunLua(s, "i = 0 s = 'suzuri engine text' r = '' n = 0",
           "r = string.sub(s, 3, 8) n = #s r = string.upper(s) i = i + 1", 4);
}

// (c) Calls: \sub with one argument, \cal in the routine, \ret, and \next.
const char kCalls[] =
    "@@top\n\\gvar,int,i,x\n@@loop\n\\for,i=0,i<1000000000,i++\n\\sub,@@add,,i\n\\next\n"
    "\\jmp,@@loop\n@@add\n\\cal,x=x+ParamInt(0)\n\\ret\n";
void BM_ScriptSubCalls(benchmark::State& s) {
    RunOurs(s, kCalls, 4);
}
void BM_LuaSubCalls(benchmark::State& s) {
    RunLua(s, "i = 0 x = 0 function add(p) x = (x + p) % 4294967296 end", "add(i) i = i + 1", 4);
}

BENCHMARK(BM_ScriptArithmeticLoop);
BENCHMARK(BM_LuaArithmeticLoop);
BENCHMARK(BM_ScriptStringCommands);
BENCHMARK(BM_LuaStringCommands);
BENCHMARK(BM_ScriptSubCalls);
BENCHMARK(BM_LuaSubCalls);

// Goal: at most twice Lua's time for the same rounds.
SUZURI_BENCH_RATIO("BM_ScriptArithmeticLoop", "BM_LuaArithmeticLoop", kTime, 2.0,
                   "1000 rounds of \\for/\\cal against the same Lua loop over globals");
SUZURI_BENCH_RATIO("BM_ScriptStringCommands", "BM_LuaStringCommands", kTime, 2.0,
                   "1000 rounds of \\cpy, \\len, \\upc against string.sub, #, string.upper");
SUZURI_BENCH_RATIO("BM_ScriptSubCalls", "BM_LuaSubCalls", kTime, 2.0,
                   "1000 rounds of \\sub/\\ret with one argument against a Lua function call");

}  // namespace
