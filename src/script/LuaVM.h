#pragma once

// A register interpreter for the Lua 5.0 instruction set as the game's mission scripts use it:
// no metatables, coroutines, standard library, variable argument lists or generic for. Every run
// draws on one instruction budget, so a runaway script ends in an error instead of stalling the
// frame; every failure is a LuaError with a Spanish text.

#include "script/Lua50.h"
#include "script/LuaHeap.h"
#include "script/LuaValue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace sorvanne {

class LuaVM {
public:
    static constexpr int64_t kBudget = 200000;
    // The budget bounds work, not depth or memory: calls nest no deeper than this, no text a
    // script builds grows past kMaxText bytes, and the heap caps the objects and bytes alive.
    static constexpr int kMaxDepth = 200;
    static constexpr size_t kMaxText = size_t(1) << 20;
    // Every other instruction costs one unit of the budget; a concatenation also spends one for
    // every this many bytes it builds, so one run copies at most about 13 MB of text and a loop
    // of long concatenations cannot stall the frame.
    static constexpr size_t kTextBytesPerInstruction = 64;

    // Registers a frame may name past its prototype's stack size; they read as nil.
    static constexpr int kSpareRegisters = 260;

    LuaVM() = default;
    // Frees what the scripts left, cycles included, unless something outside still holds it.
    ~LuaVM();
    LuaVM(const LuaVM&) = delete;
    LuaVM& operator=(const LuaVM&) = delete;

    // Every table and closure the scripts make; the host makes its tables here too.
    LuaHeap heap;
    std::shared_ptr<LuaTable> globals = heap.table();
    // Instructions left, shared by nested calls; the host refills it before each handler.
    int64_t budget = kBudget;

    // A closure runs on this VM, a host function directly; anything else is an error.
    std::vector<LuaValue> call(const LuaValue& fn, std::vector<LuaValue> args);
    // Runs the closure to its RETURN, a TAILCALL or the end of its code.
    std::vector<LuaValue> execute(const LuaClosure& closure, std::vector<LuaValue> args);

private:
    int depth_ = 0;
};

}  // namespace sorvanne
