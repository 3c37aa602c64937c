#pragma once

// The game's compiled Lua 5.0 chunks: little-endian, 32-bit integers, size fields and
// instructions, numbers of 4 or 8 bytes. Debug information is read past and dropped.

#include "script/LuaValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sorvanne {

// One function prototype; shared by every closure made from it.
struct LuaProto {
    std::string source;
    int nups = 0;
    int nparams = 0;
    bool vararg = false;
    int maxstack = 0;
    // Registers a call makes at once: the stack size the compiler gave, raised to cover every
    // register an instruction names without a bounds check (its A to A + 2 and its register B
    // and C operands). 0 until computed, which the interpreter takes as its largest frame.
    int frame = 0;
    std::vector<uint32_t> code;
    std::vector<LuaValue> consts;  // nil, boolean, number or text
    std::vector<std::shared_ptr<const LuaProto>> protos;
};

namespace Lua50 {

// Prototypes nest no deeper than this: the game's scripts nest a few levels, and a chunk nested
// thousands deep would exhaust the stack of the recursive reader.
inline constexpr int kMaxNesting = 100;

// The most constants and nested prototypes a function can use: LOADK and CLOSURE address them
// with an 18-bit field.
inline constexpr int64_t kMaxIndexed = int64_t(1) << 18;

// The frame a prototype's code needs, as LuaProto::frame describes it.
int frameSize(const LuaProto& proto);

// The top-level prototype of one chunk; throws LuaError "no es bytecode de Lua 5.0", "bytecode
// truncado", "constante de tipo N", a refusal of a header written for another machine (byte order,
// sizes of int, size_t, instruction and number, instruction fields, integral numbers), or of a
// count or size no chunk of the game has.
std::shared_ptr<const LuaProto> load(std::span<const uint8_t> bytes);

// The first jump of a chunk that lands past the end of its function's code, described with its
// place; none when there is none. Such a jump ends the function as its last instruction would,
// so the chunk still loads; the compiler never writes one.
std::optional<std::string> jumpPastTheEnd(const LuaProto& proto);

}  // namespace Lua50

}  // namespace sorvanne
