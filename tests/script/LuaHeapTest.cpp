#include "script/LuaVM.h"

#include "sample-data/SampleLua.h"

#include <gtest/gtest.h>

using namespace sorvanne;
namespace lua = sample::lua;

namespace luaheap_test {

LuaClosure closureOf(const lua::Func& f) { return LuaClosure{Lua50::load(lua::chunk(f)), {}}; }

// local t = {}; t.me = t; t[t] = 1
// local function f() return f end
// local u = {}; u.g = function() return u end
// return u
const lua::Func& cycles() {
    static const lua::Func f = lua::assemble(
        "NEWTABLE 0 0 0; SETTABLE 0 k\"me\" 0; SETTABLE 0 0 k1;"
        "CLOSURE 1 0; MOVE 0 1;"
        "NEWTABLE 2 0 0; CLOSURE 3 1; MOVE 0 2; SETTABLE 2 k\"g\" 3; RETURN 2 2",
        {lua::assemble("GETUPVAL 0 0; RETURN 0 2", {}, 0, 1), lua::assemble("GETUPVAL 0 0; RETURN 0 2", {}, 0, 1)});
    return f;
}

// local prev; for i = 1, n do local f = function() return prev end; prev = f end; return prev
lua::Func chain(int n) {
    return lua::assemble("LOADNIL 0 0; LOADK 1 k1; LOADK 2 k" + std::to_string(n) +
                             "; LOADK 3 k1; SUB 1 1 3; JMP 3; CLOSURE 5 0; MOVE 0 0; MOVE 0 5; FORLOOP 1 -4; RETURN 0 2",
                         {lua::assemble("GETUPVAL 0 0; RETURN 0 2", {}, 0, 1)});
}

TEST(LuaHeapCycles, ChunksThatMakeCyclesLeaveNothingBehindOverTenThousandRuns) {
    const std::vector<uint8_t> bytes = lua::chunk(cycles());
    const int64_t before = luaLiveObjects();
    for (int i = 0; i < 10000; ++i) {
        LuaVM vm;
        vm.execute(LuaClosure{Lua50::load(bytes), {}}, {});
    }
    EXPECT_EQ(luaLiveObjects(), before);

    // One interpreter that lives on: what its runs drop is collected as it grows.
    const std::shared_ptr<const LuaProto> proto = Lua50::load(bytes);
    LuaVM vm;
    for (int i = 0; i < 10000; ++i) vm.execute(LuaClosure{proto, {}}, {});
    EXPECT_LT(luaLiveObjects() - before, 3 * 4096);

    // What a caller still holds survives, cycles included.
    const std::vector<LuaValue> kept = vm.execute(LuaClosure{proto, {}}, {});
    vm.heap.collect();
    const LuaValue g = (*kept.at(0).table())["g"];
    EXPECT_TRUE(LuaValue::rawEqual(vm.call(g, {}).at(0), kept[0]));
}

TEST(LuaHeapChains, AChainOfTwoHundredThousandClosuresIsFreedWithoutRecursion) {
    const int64_t before = luaLiveObjects();
    {
        LuaVM vm;
        vm.budget = 10000000;
        const std::vector<LuaValue> head = vm.execute(closureOf(chain(200000)), {});
        EXPECT_EQ(luaLiveObjects() - before, 400001);  // closures, their cells and the globals
    }
    EXPECT_EQ(luaLiveObjects(), before);

    // t = nil; for i = 1, 200000 do t = {next = t} end: the same for tables.
    {
        LuaVM vm;
        vm.budget = 10000000;
        vm.execute(closureOf(lua::assemble("LOADNIL 0 0; LOADK 1 k1; LOADK 2 k200000; LOADK 3 k1; SUB 1 1 3; JMP 3;"
                                           "NEWTABLE 5 0 0; SETTABLE 5 k\"next\" 0; MOVE 0 5; FORLOOP 1 -4; RETURN 0 2")),
                   {});
    }
    EXPECT_EQ(luaLiveObjects(), before);
}

TEST(LuaHeapChains, AnInterpreterKeepsNoMoreThanItsCapOfObjectsAlive) {
    const int64_t before = luaLiveObjects();
    {
        LuaVM vm;
        vm.budget = 10000000;
        try {
            vm.execute(closureOf(chain(400000)), {});
            FAIL() << "sin error";
        } catch (const LuaError& e) {
            EXPECT_EQ(e.description(), "guion con más de 500000 tablas y funciones vivas");
        }
    }
    EXPECT_EQ(luaLiveObjects(), before);
}

}  // namespace luaheap_test
