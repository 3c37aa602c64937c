// The mission-script interpreter on a handler-like loop: register moves, arithmetic, a table read
// and write and a host-function call each pass. Goal: 30 million instructions a second, so a
// runaway handler (its whole budget) costs under 7 ms of a frame.
#include "script/LuaVM.h"

#include "../tools/sample-data/SampleLua.h"

#include <benchmark/benchmark.h>

using namespace sorvanne;

static void BM_ScriptVMHandlerLoop(benchmark::State& state) {
    namespace lua = sample::lua;
    // t = {x = 1}; for i = 1, 20000 do local v = i; t.x = v + 1 + t.x * 0; host(v) end
    const lua::Func loop = lua::assemble(
        "NEWTABLE 0 0 0; SETTABLE 0 k\"x\" k1; GETGLOBAL 1 k\"host\"; LOADK 2 k1; LOADK 3 k20000; LOADK 4 k1;"
        "SUB 2 2 4; JMP 7; MOVE 5 2; ADD 6 5 k1; GETTABLE 7 0 k\"x\"; SETTABLE 0 k\"x\" 6; MOVE 8 1; MOVE 9 5;"
        "CALL 8 2 1; FORLOOP 2 -8; RETURN 0 1");
    const LuaClosure closure{Lua50::load(lua::chunk(loop)), {}};
    LuaVM vm;
    int64_t calls = 0;
    vm.globals->set("host", newLuaNative("host", [&](const std::vector<LuaValue>&) {
        ++calls;
        return std::vector<LuaValue>{};
    }));
    int64_t instructions = 0;
    for (auto _ : state) {
        vm.budget = LuaVM::kBudget;
        vm.execute(closure, {});
        instructions += LuaVM::kBudget - vm.budget;
    }
    state.SetItemsProcessed(instructions);
    state.counters["llamadas"] = double(calls);
}
BENCHMARK(BM_ScriptVMHandlerLoop)->Unit(benchmark::kMillisecond);

// A script function calling another script function in a loop: what a handler pays per call of
// its own helpers, and what a runaway one spends of its budget.
static void BM_ScriptVMScriptCalls(benchmark::State& state) {
    namespace lua = sample::lua;
    // local function add(a, b) return a + b end; local s = 0; for i = 1, 20000 do s = add(s, i) end
    const lua::Func add = lua::assemble("ADD 2 0 1; RETURN 2 2", {}, 2);
    const lua::Func loop = lua::assemble(
        "CLOSURE 0 0; LOADK 1 k0; LOADK 2 k1; LOADK 3 k20000; LOADK 4 k1; SUB 2 2 4; JMP 5;"
        "MOVE 5 0; MOVE 6 1; MOVE 7 2; CALL 5 3 2; MOVE 1 5; FORLOOP 2 -6; RETURN 1 2",
        {add});
    const LuaClosure closure{Lua50::load(lua::chunk(loop)), {}};
    LuaVM vm;
    int64_t calls = 0;
    for (auto _ : state) {
        vm.budget = LuaVM::kBudget;
        const std::vector<LuaValue> out = vm.execute(closure, {});
        if (out.size() != 1 || !out[0].num() || *out[0].num() != 200010000.0) state.SkipWithError("suma equivocada");
        calls += 20000;
    }
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_ScriptVMScriptCalls)->Unit(benchmark::kMillisecond);
