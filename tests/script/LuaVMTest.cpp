/*
 * Writes small chunks of Lua 5.0 instructions as text, runs them on the interpreter and compares
 * what comes back with an expected text. The assembled function goes through the chunk writer and
 * the loader before it becomes a closure, so those two are exercised along with the execution.
 * Results and script errors are both turned into one string, which lets a success and a failure be
 * checked in the same way. An interpreter used for several runs carries its budget and its globals
 * from one to the next, so tests that share one set the budget again where the count matters.
 */
#include "script/LuaVM.h"

#include "sample-data/SampleLua.h"

#include <gtest/gtest.h>

using namespace sorvanne;
namespace lua = sample::lua;

namespace luavm_test {

// The assembled function, through the chunk writer and the loader, as a closure.
LuaClosure closureOf(const lua::Func& f) { return LuaClosure{Lua50::load(lua::chunk(f)), {}}; }

// The results' debug texts joined by blanks, or "error: " and the error text.
std::string run(LuaVM& vm, const lua::Func& f, std::vector<LuaValue> args = {}) {
    // Only script errors become text; another kind of exception still leaves the function and
    // fails the test. After an error the interpreter can be used again, but with whatever budget
    // the failed run left.
    try {
        std::string out;
        for (const LuaValue& v : vm.execute(closureOf(f), std::move(args))) out += (out.empty() ? "" : " ") + v.debug();
        return out;
    } catch (const LuaError& e) {
        return "error: " + e.description();
    }
}

// Each call gets a new interpreter, so it starts with the full budget and sees no globals from
// earlier calls.
std::string run(const std::string& text, std::vector<lua::Func> protos = {}) {
    LuaVM vm;
    return run(vm, lua::assemble(text, std::move(protos)));
}


TEST(LuaVMBudget, AnEndlessJumpEndsAfterExactly200000InstructionsCountingNestedCalls) {
    LuaVM vm;
    // A jump counts from the instruction after it, so -1 lands on the jump itself.
    EXPECT_EQ(run(vm, lua::assemble("JMP -1")), "error: guion demasiado largo (¿bucle infinito?)");
    EXPECT_EQ(vm.budget, -1);  // 200000 ran, the next one was refused

    // Three instructions of the caller and two of the callee: five in all.
    const lua::Func nested = lua::assemble("CLOSURE 0 0; CALL 0 1 1; RETURN 0 1", {lua::assemble("LOADK 0 k1; RETURN 0 1")});
    // The order is CLOSURE, CALL, the callee's LOADK and RETURN, then the caller's RETURN. With 5
    // the last one just fits; with 4 it is the one refused. A run does not refill the budget, so
    // it has to be set before each.
    vm.budget = 5;
    EXPECT_EQ(run(vm, nested), "");
    vm.budget = 4;
    EXPECT_EQ(run(vm, nested), "error: guion demasiado largo (¿bucle infinito?)");
}

TEST(LuaVMOperators, CoerceTextToNumbersButNeverInComparisons) {
    const struct {
        const char* op;
        lua::Const x, y;
        const char* result;
    } cases[] = {
        {"ADD", "10", 1.0, "11"},
        {"MUL", "1e1", 2.0, "20"},
        {"SUB", 1.0, "0x10", "-15"},
        {"DIV", 1.0, 0.0, "inf"},
        {"POW", 2.0, 10.0, "1024"},
        {"ADD", "abc", 1.0, "error: aritmética con \"abc\" y 1"},
        {"ADD", std::monostate{}, 1.0, "error: aritmética con nil y 1"},
        {"CONCAT", 1.0, "x", "\"1x\""},
        {"CONCAT", 1.5, "", "\"1.5\""},
        {"CONCAT", std::monostate{}, "x", "error: concatenar nil"},
        {"CONCAT", "x", true, "error: concatenar true"},
        {"LT", 1.0, "2", "error: comparación de 1 con \"2\""},
        {"LT", 1.0, 2.0, "true"},
        {"LT", "b", "a", "false"},
        {"LE", "a", "a", "true"},
        {"LE", 3.0, 2.0, "false"},
        {"EQ", 1.0, "1", "false"},
        {"EQ", "x", "x", "true"},
        {"GETTABLE", "abc", "len", "error: índice \"len\" sobre \"abc\""},
        {"GETTABLE", 3.0, "x", "error: índice \"x\" sobre 3"},
        {"SETTABLE", std::monostate{}, 1.0, "error: asignación en nil"},
        {"SELF", 3.0, "f", "error: método \"f\" sobre 3"},
        {"UNM", "2", 0.0, "-2"},
        {"UNM", "x", 0.0, "error: UNM"},
    };
    // Each case puts x in R0 and y in R1 and leaves its result in R2. The constants are set by
    // hand first, so that x is constant 0 and y is constant 1 whatever the later lines add. For
    // UNM, y is loaded but not read.
    for (const auto& c : cases) {
        lua::Func f;
        f.consts = {c.x, c.y};
        f.code = {lua::abx(lua::LOADK, 0, 0), lua::abx(lua::LOADK, 1, 1)};
        const std::string op = c.op;
        if (op == "LT" || op == "LE" || op == "EQ") {
            // R2 := the comparison's truth: no skip when it holds, so the JMP picks true.
            lua::assembleLine(f, op + " 1 0 1");
            // When the comparison fails, the JMP is skipped instead: LOADBOOL 2 0 1 stores false
            // and its last operand jumps over the line that would store true.
            for (const char* line : {"JMP 1", "LOADBOOL 2 0 1", "LOADBOOL 2 1 0"}) lua::assembleLine(f, line);
        } else if (op == "CONCAT") {
            lua::assembleLine(f, "CONCAT 2 0 1");
        } else if (op == "SETTABLE") {
            lua::assembleLine(f, "SETTABLE 0 1 1");
        } else if (op == "UNM") {
            lua::assembleLine(f, "UNM 2 0");
        } else {
            // Operands from 250 up name constants, so 251 is constant 1, the key y itself. The
            // arithmetic cases use 1, which is register R1.
            lua::assembleLine(f, op + " 2 0 " + (op == "GETTABLE" || op == "SELF" ? "251" : "1"));
        }
        lua::assembleLine(f, "RETURN 2 2");
        LuaVM vm;
        EXPECT_EQ(run(vm, f), c.result) << c.op << "\n" << lua::disassemble(f);
    }
}

TEST(LuaVMCalls, ParametersResultsAndMissingFunctions) {
    EXPECT_EQ(run("GETGLOBAL 0 k\"nada\"; CALL 0 1 1; RETURN 0 1"), "error: llamada a un valor que no es función (nil)");

    LuaVM vm;
    // RETURN 0 3 gives back B - 1 = 2 values, R0 and R1. With two parameters, a third argument is
    // dropped and an absent second one reads as nil.
    const lua::Func two = lua::assemble("RETURN 0 3", {}, 2);
    EXPECT_EQ(run(vm, two, {1, 2, 3}), "1 2");
    EXPECT_EQ(run(vm, two, {1}), "1 nil");

    // A host function's results: all of them with C = 0, exactly C - 1 otherwise.
    vm.globals->set("tres", newLuaNative("tres", [](const std::vector<LuaValue>& args) {
        return std::vector<LuaValue>{LuaValue(double(args.size())), "b", true};
    }));
    // B = 2 passes one argument, hence the 1, and RETURN 0 0 returns everything up to where the
    // open call ended.
    EXPECT_EQ(run(vm, lua::assemble("GETGLOBAL 0 k\"tres\"; LOADK 1 k7; CALL 0 2 0; RETURN 0 0")), "1 \"b\" true");
    // C = 5 asks for four results and the function gives three, so the fourth register is filled
    // with nil.
    EXPECT_EQ(run(vm, lua::assemble("GETGLOBAL 0 k\"tres\"; CALL 0 1 5; RETURN 0 5")), "0 \"b\" true nil");
    // No RETURN follows: the tail call itself hands the results to the caller.
    EXPECT_EQ(run(vm, lua::assemble("GETGLOBAL 0 k\"tres\"; TAILCALL 0 1 0")), "0 \"b\" true");
    // B = 0 passes what the last call left.
    EXPECT_EQ(run(vm, lua::assemble("GETGLOBAL 0 k\"tres\"; GETGLOBAL 1 k\"tres\"; CALL 1 1 0; CALL 0 0 2; RETURN 0 2")),
              "3");
}

TEST(LuaVMClosures, EachLoopIterationCapturesItsOwnCopyOfTheIndex) {
    // for i = 1, 3 do t[i] = function() local v = i; i = i + 100; return v end; t[i]() end
    const lua::Func inner = lua::assemble("GETUPVAL 0 0; ADD 1 0 k100; SETUPVAL 1 0; RETURN 0 2", {}, 0, 1);
    // The index starts one step low, at 0, and the JMP goes straight to FORLOOP, which adds the
    // step and tests before the first round. The MOVE 0 1 after CLOSURE is not run as a move: it
    // tells which register the closure captures, here the index in R1.
    const lua::Func loop = lua::assemble(
        "NEWTABLE 0 0 0; LOADK 1 k1; LOADK 2 k3; LOADK 3 k1; SUB 1 1 3; JMP 5;"
        "CLOSURE 4 0; MOVE 0 1; SETTABLE 0 1 4; MOVE 5 4; CALL 5 1 1; FORLOOP 1 -6; RETURN 0 2",
        {inner});
    LuaVM vm;
    const std::vector<LuaValue> out = vm.execute(closureOf(loop), {});
    ASSERT_EQ(out.size(), 1u);
    const LuaTable& t = *out[0].table();
    EXPECT_EQ(t.hash.size(), 3u);  // the closures' writes did not move the loop
    for (int i = 1; i <= 3; ++i) {
        // Each closure already ran once inside the loop. The one made at i = 2 returned 2 then and
        // left 102 in its own cell, so it returns 102 now.
        const std::vector<LuaValue> again = vm.call(t.get(i), {});
        EXPECT_EQ(*again.at(0).num(), 100 + i) << i;
    }

    // A captured upvalue is shared: the inner closure's write reaches its creator's cell.
    const lua::Func setter = lua::assemble("LOADK 0 k5; SETUPVAL 0 0; RETURN 0 1", {}, 0, 1);
    // The first GETUPVAL belongs to the CLOSURE and passes on the cell of middle's own upvalue;
    // the second one really reads it, after the setter has run.
    const lua::Func middle = lua::assemble("CLOSURE 0 0; GETUPVAL 0 0; CALL 0 1 1; GETUPVAL 0 0; RETURN 0 2", {setter}, 0, 1);
    // The outer function is never run. It only carries middle through the loader, and the test
    // then closes that prototype over a cell it holds itself, so that the write can be seen from
    // outside too.
    LuaClosure outer{Lua50::load(lua::chunk(lua::assemble("RETURN 0 1", {middle}))), {}};
    auto cell = std::make_shared<LuaBox>();
    auto m = std::make_shared<LuaClosure>(LuaClosure{outer.proto->protos[0], {cell}});
    EXPECT_EQ(*vm.call(LuaValue(m), {}).at(0).num(), 5);
    EXPECT_EQ(*cell->v.num(), 5);
}

TEST(LuaVMClosures, ALocalFunctionCallsItselfWhateverItsRegisterHeldBefore) {
    // local function fact(n) if n == 0 then return 1 end return n * fact(n - 1) end
    const lua::Func fact = lua::assemble(
        "EQ 0 0 k0; JMP 2; LOADK 1 k1; RETURN 1 2; GETUPVAL 1 0; SUB 2 0 k1; CALL 1 2 2; MUL 1 0 1; RETURN 1 2", {}, 1, 1);
    // The register held a host function before: the capture must not be it.
    const lua::Func top = lua::assemble(
        "GETGLOBAL 0 k\"print\"; CLOSURE 0 0; MOVE 0 0; MOVE 1 0; LOADK 2 k5; CALL 1 2 2; RETURN 1 2", {fact});
    LuaVM vm;
    int printed = 0;
    vm.globals->set("print", newLuaNative("print", [&](const std::vector<LuaValue>&) {
        ++printed;
        return std::vector<LuaValue>{LuaValue(4)};
    }));
    // If the closure had captured the register's old value, the first call at n = 5 would reach
    // print, which returns 4: the result would be 5 * 4 = 20, with printed at 1.
    EXPECT_EQ(run(vm, top), "120");
    EXPECT_EQ(printed, 0);
}

TEST(LuaVMLoops, NumericForRunsItsBodyByStepIncludingStepZero) {
    // count = 0; for i = start, limit, step do count = count + 1 end; return count
    auto loop = [](double start, double limit, double step) {
        lua::Func f = lua::assemble("LOADK 3 k0; LOADK 0 k0; LOADK 1 k0; LOADK 2 k0; SUB 0 0 2; JMP 1; ADD 3 3 k1;"
                                    "FORLOOP 0 -2; RETURN 3 2");
        // The first two constants keep the places the assembled code already points at, 0 for the
        // count and 1 for its increase. The loop's three values come after them, and the LOADKs of
        // R0 to R2 are rewritten to read constants 2, 3 and 4.
        f.consts = {0.0, 1.0, start, limit, step};
        f.code[1] = lua::abx(lua::LOADK, 0, 2);
        f.code[2] = lua::abx(lua::LOADK, 1, 3);
        f.code[3] = lua::abx(lua::LOADK, 2, 4);
        LuaVM vm;
        return run(vm, f);
    };
    EXPECT_EQ(loop(1, 3, 1), "3");
    EXPECT_EQ(loop(3, 1, -1), "3");
    // A step of zero is tested as a negative one is, by index >= limit. So 1 >= 3 fails at once
    // and the body never runs, while 3 >= 3 and 5 >= 3 hold for ever and only the budget ends
    // them.
    EXPECT_EQ(loop(1, 3, 0), "0");
    EXPECT_EQ(loop(3, 3, 0), "error: guion demasiado largo (¿bucle infinito?)");
    EXPECT_EQ(loop(5, 3, 0), "error: guion demasiado largo (¿bucle infinito?)");
    EXPECT_EQ(run("LOADK 0 k\"a\"; LOADK 1 k1; LOADK 2 k1; FORLOOP 0 -1"), "error: for sin números");
}

TEST(LuaVMTables, FortyListItemsGoThroughTwoSetLists) {
    lua::Func f = lua::assemble("NEWTABLE 0 0 0");
    for (int i = 1; i <= 32; ++i) lua::assembleLine(f, "LOADK " + std::to_string(i) + " k" + std::to_string(i * 10));
    // The operand is the position of the last item less one: 31 stores R1 to R32 under the keys 1
    // to 32.
    lua::assembleLine(f, "SETLIST 0 31");
    for (int i = 1; i <= 8; ++i) lua::assembleLine(f, "LOADK " + std::to_string(i) + " k" + std::to_string((32 + i) * 10));
    // 39 is 32 + 7: a full block is already stored, so the eight values now in R1 to R8 go under
    // the keys 33 to 40.
    lua::assembleLine(f, "SETLIST 0 39");
    lua::assembleLine(f, "RETURN 0 2");
    LuaVM vm;
    const std::vector<LuaValue> out = vm.execute(closureOf(f), {});
    const LuaTable& t = *out.at(0).table();
    EXPECT_EQ(t.hash.size(), 40u);
    for (int i = 1; i <= 40; ++i) EXPECT_EQ(*t.get(i).num(), i * 10) << i;
    EXPECT_EQ(run("LOADK 0 k1; SETLIST 0 0"), "error: SETLIST");
}

TEST(LuaVMInstructions, UnsupportedOnesFailOnlyWhenReached) {
    EXPECT_EQ(run("JMP 1; TFORPREP 0 0; LOADK 0 k\"sigue\"; RETURN 0 2"), "\"sigue\"");
    EXPECT_EQ(run("TFORPREP 0 0"), "error: instrucción 30 no soportada");
    EXPECT_EQ(run("TFORLOOP 0 0 0"), "error: instrucción 29 no soportada");
    lua::Func f = lua::assemble("CLOSE 0; RETURN 0 1");
    // An instruction's low bits are its opcode, so the bare number 40 is one past the last opcode
    // of Lua 5.0. It is put first so that the run meets it before the RETURN.
    f.code.insert(f.code.begin(), 40);
    LuaVM vm;
    EXPECT_EQ(run(vm, f), "error: instrucción 40 no soportada");
    EXPECT_EQ(run(""), "");  // the end of the code returns nothing
}

TEST(LuaVMHardening, DepthLengthAndIndexFaultsEndTheRunWithAnError) {
    // f = function() f() end; f()
    const lua::Func recurse = lua::assemble("GETGLOBAL 0 k\"f\"; CALL 0 1 1; RETURN 0 1");
    const lua::Func top = lua::assemble("CLOSURE 0 0; SETGLOBAL 0 k\"f\"; GETGLOBAL 0 k\"f\"; CALL 0 1 1", {recurse});
    LuaVM vm;
    EXPECT_EQ(run(vm, top), "error: llamadas anidadas a más de 200 niveles");
    // The endless recursion spent part of the budget; a full one leaves the depth count as the
    // only thing that could still refuse this run.
    vm.budget = LuaVM::kBudget;
    EXPECT_EQ(run(vm, lua::assemble("LOADK 0 k2; RETURN 0 2")), "2");  // the depth count unwound

    // Twenty doublings of "x": 42 instructions, and the texts' bytes over 64.
    std::string doubling = "LOADK 0 k\"x\";";
    for (int i = 0; i < 20; ++i) doubling += "MOVE 1 0; CONCAT 0 0 1;";
    LuaVM texts;
    EXPECT_EQ(run(texts, lua::assemble(doubling + "RETURN 0 1")), "");
    // Texts of 2 to 32 bytes add nothing, 64 bytes add 1, 128 add 2, and so on up to 16384 for the
    // last, of 1 MiB exactly: 1 + 2 + … + 16384 = 32767. That last length is still allowed.
    EXPECT_EQ(LuaVM::kBudget - texts.budget, 42 + (1 << 15) - 1);
    // Only building texts costs more: keying, looking up and comparing a long one cost an
    // instruction each.
    LuaVM keyed;
    EXPECT_EQ(run(keyed, lua::assemble(doubling + "NEWTABLE 2 0 0; SETTABLE 2 0 0; GETTABLE 3 2 0; SETGLOBAL 0 k\"s\";"
                                                  "GETGLOBAL 3 k\"s\"; EQ 1 0 3; LE 1 0 3; RETURN 0 1")),
              "");
    // Both comparisons hold, so neither skips the instruction after it, and the seven added ones
    // are all counted.
    EXPECT_EQ(LuaVM::kBudget - keyed.budget, 42 + (1 << 15) - 1 + 7);

    // s = "x"; while true do s = s .. s end
    EXPECT_EQ(run("LOADK 0 k\"xx\"; MOVE 1 0; CONCAT 0 0 1; JMP -3"), "error: texto de más de 1 MiB");

    // LOADNIL fills upwards and is refused at 268, the first register past the end. Others name
    // the last register they need: SETLIST with 32 items from R250 needs 250 + 32 = 282, and
    // RETURN 0 400 returns 399 values, up to R398. In the ADD, 255 means constant 255 - 250 = 5.
    const struct {
        const char* code;
        const char* error;
    } cases[] = {
        {"MOVE 0 300", "registro 300 fuera de rango"},
        {"LOADNIL 0 400", "registro 268 fuera de rango"},
        {"LOADK 0 5", "constante 5 fuera de rango"},
        {"GETGLOBAL 0 9", "constante 9 fuera de rango"},
        {"ADD 0 1 255", "constante 5 fuera de rango"},
        {"CONCAT 0 3 2", "CONCAT de 3 a 2"},
        {"CONCAT 0 260 300", "registro 300 fuera de rango"},
        {"CLOSURE 0 3", "prototipo 3 fuera de rango"},
        {"NEWTABLE 250 0 0; SETLIST 250 31", "registro 282 fuera de rango"},
        {"RETURN 0 400", "registro 398 fuera de rango"},
        {"JMP -5", "salto fuera del código"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.code), std::string("error: ") + c.error) << c.code;

    LuaVM many;
    many.globals->set("muchos", newLuaNative("muchos", [](const std::vector<LuaValue>&) {
        return std::vector<LuaValue>(300, LuaValue(1));
    }));
    EXPECT_EQ(run(many, lua::assemble("GETGLOBAL 0 k\"muchos\"; CALL 0 1 0")), "error: demasiados resultados para los registros");
    // C = 30 asks for 29 results from R250, so the last would go to R278. The open call before it
    // fails on the 300 results themselves.
    EXPECT_EQ(run(many, lua::assemble("GETGLOBAL 0 k\"muchos\"; MOVE 250 0; CALL 250 1 30")), "error: registro 278 fuera de rango");
}

}  // namespace luavm_test
