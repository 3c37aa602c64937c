#include "script/LuaVM.h"

#include "sample-data/SampleLua.h"

#include <gtest/gtest.h>

using namespace sorvanne;
namespace lua = sample::lua;

namespace luamemory_test {

constexpr const char* kTooMuch = "guion con más de 128 MiB de datos vivos";

// Enough instructions that only the memory limit can stop these chunks.
constexpr int64_t kLargeBudget = 100000000;

// R0 := a text of 1 KiB doubled `doublings` times (R1 is spoiled).
std::string bigText(int doublings) {
    std::string code = "LOADK 0 k\"" + std::string(1024, 'x') + "\";";
    for (int i = 0; i < doublings; ++i) code += "MOVE 1 0; CONCAT 0 0 1;";
    return code;
}

// for i = 1, n do <body> end, with i in R2; the body's words counted by the caller. R3 and R4 are
// the loop's own.
std::string loop(int64_t n, int words, const std::string& body) {
    return "LOADK 2 k1; LOADK 3 k" + std::to_string(n) + "; LOADK 4 k1; SUB 2 2 4; JMP " + std::to_string(words) + ";" +
           body + "FORLOOP 2 " + std::to_string(-words - 1) + ";";
}

// R6 … R37 := 1 … 32, for list stores from R5.
std::string listValues() {
    std::string code;
    for (int i = 1; i <= 32; ++i) code += "LOADK " + std::to_string(5 + i) + " k" + std::to_string(i) + ";";
    return code;
}

std::string outcome(LuaVM& vm, const lua::Func& f, int64_t budget = kLargeBudget) {
    vm.budget = budget;
    try {
        vm.execute(LuaClosure{Lua50::load(lua::chunk(f)), {}}, {});
        return "fin";
    } catch (const LuaError& e) {
        return e.description();
    }
}

TEST(LuaMemory, ChunksThatHoardAreStoppedWithTheirMessage) {
    const struct {
        const char* name;
        std::string code;
        const char* message;
        std::vector<lua::Func> protos = {};
    } cases[] = {
        // t[i] = s .. i: a new text of half a megabyte each time, all kept.
        {"new texts kept", bigText(9) + "NEWTABLE 5 0 0;" + loop(2000, 4, "MOVE 6 0; MOVE 7 2; CONCAT 6 6 7; SETTABLE 5 2 6;"),
         kTooMuch},
        // t[i] = function() return s .. i end: closures whose cells hold what nothing else does.
        {"closures kept", bigText(9) + "NEWTABLE 5 0 0;" +
                              loop(2000, 6, "MOVE 6 0; MOVE 7 2; CONCAT 6 6 7; CLOSURE 8 0; MOVE 0 6; SETTABLE 5 2 8;"),
         kTooMuch, {lua::assemble("GETUPVAL 0 0; RETURN 0 2", {}, 0, 1)}},
        {"texts doubled", bigText(0) + "MOVE 1 0; CONCAT 0 0 1; JMP -3;", "texto de más de 1 MiB"},
        // t[i] = {1, …, 32}: thirty-two entries an instruction.
        {"tables filled by list stores",
         listValues() + "NEWTABLE 0 0 0;" + loop(3000000, 3, "NEWTABLE 5 0 0; SETLIST 5 31; SETTABLE 0 2 5;"), kTooMuch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LuaVM vm;
        EXPECT_EQ(outcome(vm, lua::assemble(c.code, c.protos)), c.message);
        // Stopped near the limit, not far past it.
        EXPECT_LE(vm.heap.bytes(), LuaHeap::kMaxBytes + LuaHeap::kMaxBytes / 8);
    }
}

TEST(LuaMemory, ChunksThatAllocateAndDropRunToTheirEnd) {
    const struct {
        const char* name;
        std::string code;
    } cases[] = {
        // One text of 1 MiB stored under a hundred thousand keys: the entries, not a hundred
        // thousand copies.
        {"one text, many entries", bigText(10) + "NEWTABLE 5 0 0;" + loop(100000, 1, "SETTABLE 5 2 0;")},
        // x = s .. i: a quarter of a gigabyte of texts over the run, one alive at a time.
        {"texts", bigText(9) + loop(500, 3, "MOVE 6 0; MOVE 7 2; CONCAT 6 6 7;")},
        // local t = {1, …, 32}; t.me = t; t.s = s: cycles only a collection frees.
        {"cycles", bigText(9) + listValues() +
                       loop(50000, 4, "NEWTABLE 5 0 0; SETLIST 5 31; SETTABLE 5 k\"me\" 5; SETTABLE 5 k\"s\" 0;")},
        // Keys far apart take one entry each, not the slots between them.
        {"huge indices", "NEWTABLE 0 0 0; SETTABLE 0 k1e9 k1; SETTABLE 0 k-1e300 k1; SETTABLE 0 k9007199254740992 k1;"
                         "RETURN 0 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LuaVM vm;
        EXPECT_EQ(outcome(vm, lua::assemble(c.code)), "fin");
        vm.heap.collect();
        EXPECT_LT(vm.heap.bytes(), 4 << 20);
    }
}

TEST(LuaMemory, WhatAStoppedChunkKeptStaysCountedUntilItIsDropped) {
    LuaVM vm;
    const lua::Func hoard = lua::assemble(bigText(9) + "NEWTABLE 5 0 0; SETGLOBAL 5 k\"t\";" +
                                          loop(2000, 4, "MOVE 6 0; MOVE 7 2; CONCAT 6 6 7; SETTABLE 5 2 6;"));
    ASSERT_EQ(outcome(vm, hoard), kTooMuch);
    EXPECT_GT(vm.heap.bytes(), LuaHeap::kMaxBytes - (1 << 20));
    // The next run that makes a long text is stopped; one that only reads is not.
    const lua::Func longText = lua::assemble(bigText(10));
    EXPECT_EQ(outcome(vm, longText), kTooMuch);
    EXPECT_EQ(outcome(vm, lua::assemble("GETGLOBAL 0 k\"t\"; GETTABLE 0 0 k1")), "fin");
    // Dropping the table gives the memory back.
    EXPECT_EQ(outcome(vm, lua::assemble("LOADNIL 0 0; SETGLOBAL 0 k\"t\"")), "fin");
    EXPECT_LT(vm.heap.bytes(), 1 << 20);
    EXPECT_EQ(outcome(vm, longText), "fin");
}

// Comparing a long text or looking it up costs one instruction, as with a short one: a loop of
// such instructions makes as many rounds either way before the budget ends it.
TEST(LuaMemory, LongTextsCostOneInstructionWhenComparedOrLookedUp) {
    for (const char* op : {"EQ 1 0 1; JMP 0;", "LT 1 0 1; JMP 0;", "GETTABLE 3 4 0; JMP 0;"}) {
        SCOPED_TRACE(op);
        // R0 and R1: equal texts of 1 MiB, two objects; or, at the same cost, two short ones.
        const std::string setup = bigText(10) + "MOVE 1 0; LOADK 2 k\"\"; CONCAT 1 1 2; NEWTABLE 4 0 0;";
        const std::string rounds = std::string("LOADK 2 k0;") + op + "ADD 2 2 k1; SETGLOBAL 2 k\"n\"; JMP -5";
        double made[2];
        for (const bool longTexts : {true, false}) {
            LuaVM vm;
            const std::string texts = longTexts ? "MOVE 0 0; MOVE 1 1;" : "LOADK 0 k\"ab\"; LOADK 1 k\"ab\";";
            EXPECT_EQ(outcome(vm, lua::assemble(setup + texts + rounds), LuaVM::kBudget),
                      "guion demasiado largo (¿bucle infinito?)");
            made[longTexts] = *vm.globals->get("n").num();
        }
        EXPECT_EQ(made[true], made[false]);
        EXPECT_GT(made[true], 20000);
    }
}

// Texts are shared, not copied: a long one in many places costs its bytes once.
TEST(LuaMemory, CopiesOfATextShareItsBytes) {
    LuaVM vm;
    const lua::Func f = lua::assemble(bigText(10) + "NEWTABLE 5 0 0;" + loop(1000, 2, "MOVE 6 0; SETTABLE 5 2 6;") +
                                      "RETURN 5 2");
    vm.budget = kLargeBudget;
    const std::vector<LuaValue> kept = vm.execute(LuaClosure{Lua50::load(lua::chunk(f)), {}}, {});
    const LuaTable& t = *kept.at(0).table();
    EXPECT_EQ(t.get(1.0).str(), t.get(1000.0).str());
    EXPECT_EQ(t.get(1.0).str()->size(), size_t(1) << 20);
    EXPECT_LT(vm.heap.bytes(), 2 << 20);
}

}  // namespace luamemory_test
