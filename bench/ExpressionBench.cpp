// The expression evaluator against Lua 5.4 doing the same work: each iteration evaluates one
// typical script expression (a loop condition, an array update, a string concatenation); Lua runs
// the same statement as a precompiled chunk over globals. Variable lookup is timed with 10, 1000
// and 10 000 variables declared.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "BenchRatio.h"
#include "base/ErrorLog.h"
#include "script/KelCalculationLib.h"

namespace {

using namespace suzuri;

// The variables mirror the Lua globals: i is 42, b is 5, s is "name", and a is the declared array
// that the Lua side fills with zeros at keys 0 to 99.
struct Script {
    TKelCalculation calc;
    Script() {
        calc.ResetVariables();
        calc.DeclareTyped(TTableKind::Interpreter, "int", "i", 0);
        calc.DeclareTyped(TTableKind::Interpreter, "int", "b", 0);
        calc.DeclareTyped(TTableKind::Interpreter, "int", "a(100)", 0);
        calc.DeclareTyped(TTableKind::Interpreter, "str", "s", 0);
        calc.SetInt("i", 0, 42);
        calc.SetInt("b", 0, 5);
        calc.SetStr("s", 0, "name");
    }
};

// Each run gets a new Script, so values written by the array update do not carry over from an
// earlier run. One evaluation after the loop marks the run as failed when it gives no value, so a
// broken expression does not pass as a fast one.
void RunOurs(benchmark::State& state, const char* expression) {
    Script script;
    for (auto _ : state) {
        TReturnValue v = script.calc.Evaluate(expression, 0);
        benchmark::DoNotOptimize(v);
    }
    if (script.calc.Evaluate(expression, 0).IsNone()) state.SkipWithError("evaluation failed");
}

struct Lua {
    lua_State* L = luaL_newstate();
    int chunk = LUA_NOREF;
    explicit Lua(const char* code) {
        luaL_openlibs(L);
        luaL_dostring(L, "i = 42; b = 5; s = 'name'; a = {}; for k = 0, 99 do a[k] = 0 end");
        // luaL_ref pops the compiled function into the registry. If compilation fails, chunk stays
        // LUA_NOREF and RunLua skips the run.
        if (luaL_loadstring(L, code) == LUA_OK) chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~Lua() { lua_close(L); }
};

void RunLua(benchmark::State& state, const char* code) {
    Lua lua(code);
    if (lua.chunk == LUA_NOREF) {
        state.SkipWithError("chunk did not compile");
        return;
    }
    for (auto _ : state) {
        // lua_call consumes the function, so it is pushed again on each iteration; popping the one
        // result keeps the stack depth constant.
        lua_rawgeti(lua.L, LUA_REGISTRYINDEX, lua.chunk);
        lua_call(lua.L, 0, 1);
        benchmark::DoNotOptimize(lua_toboolean(lua.L, -1));
        lua_pop(lua.L, 1);
    }
}

void BM_EvalCondition(benchmark::State& s) {
    RunOurs(s, "i < 100");
}
void BM_LuaCondition(benchmark::State& s) {
    RunLua(s, "return i < 100");
}
void BM_EvalArrayUpdate(benchmark::State& s) {
    // With i = 42 and b = 5, a[42] = a[41] + 15 = 15, the same value on every iteration since
    // a[41] is never written.
    RunOurs(s, "a[i] = a[i-1] + 3 * b");
}
void BM_LuaArrayUpdate(benchmark::State& s) {
    RunLua(s, "a[i] = a[i-1] + 3 * b return true");
}
void BM_EvalConcat(benchmark::State& s) {
    // Gives "name_42" on both sides.
    RunOurs(s, "s + \"_\" + i");
}
void BM_LuaConcat(benchmark::State& s) {
    RunLua(s, "return s .. '_' .. i");
}
BENCHMARK(BM_EvalCondition);
BENCHMARK(BM_LuaCondition);
BENCHMARK(BM_EvalArrayUpdate);
BENCHMARK(BM_LuaArrayUpdate);
BENCHMARK(BM_EvalConcat);
BENCHMARK(BM_LuaConcat);

SUZURI_BENCH_RATIO("BM_EvalCondition", "BM_LuaCondition", kTime, 5.0, "");
SUZURI_BENCH_RATIO("BM_EvalArrayUpdate", "BM_LuaArrayUpdate", kTime, 5.0, "");
SUZURI_BENCH_RATIO("BM_EvalConcat", "BM_LuaConcat", kTime, 5.0, "");

// Lookup of 64 different names spread over a table of n variables, per lookup; and an expression
// reading one of them (its lookup is kept between evaluations while the tables do not change).
void BM_VariableLookup(benchmark::State& state) {
    TKelCalculation calc;
    int n = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int k = 0; k < n; ++k) {
        std::string name = "Var" + std::to_string(k);
        calc.DeclareTyped(TTableKind::Interpreter, "int", name, 0);
        // Every max(1, n / 64)-th name is kept, up to 64 names. For n = 10 all 10 are kept; for n
        // = 1000 every 15th is kept (Var0, Var15, …) until 64 are held.
        if (k % std::max(1, n / 64) == 0 && names.size() < 64) names.push_back(name);
    }
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calc.Lookup(names[k], 0));
        // k cycles over the kept names, so each lookup asks for a different name than the one
        // before.
        if (++k == names.size()) k = 0;
    }
}
BENCHMARK(BM_VariableLookup)->Arg(10)->Arg(1000)->Arg(10000);

void BM_EvalReadAmong(benchmark::State& state) {
    TKelCalculation calc;
    int n = static_cast<int>(state.range(0));
    for (int k = 0; k < n; ++k)
        calc.DeclareTyped(TTableKind::Interpreter, "int", "Var" + std::to_string(k), 0);
    // For n = 1000 this is "Var500 + 1", a name from the middle of the table.
    std::string expr = "Var" + std::to_string(n / 2) + " + 1";
    for (auto _ : state) benchmark::DoNotOptimize(calc.Evaluate(expr, 0));
}
BENCHMARK(BM_EvalReadAmong)->Arg(10)->Arg(1000)->Arg(10000);

SUZURI_BENCH_RATIO("BM_VariableLookup/10000", "BM_VariableLookup/10", kTime, 2.0,
                   "lookup stays flat as the table grows");

}  // namespace
