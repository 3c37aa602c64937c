#include "script/Lua50.h"

#include "sample-data/SampleLua.h"

#include <gtest/gtest.h>

#include <optional>

using namespace sorvanne;
namespace lua = sample::lua;

namespace lua50_test {

std::string loadError(const std::vector<uint8_t>& bytes) {
    try {
        Lua50::load(bytes);
    } catch (const LuaError& e) {
        return e.description();
    }
    return "(cargado)";
}

// The truncation text, which names where the read that did not fit was asked.
bool truncated(const std::string& error) { return error.starts_with("bytecode truncado: byte "); }

void putI32(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// Where the counts of a function record without a source begin, after the header.
constexpr size_t kRecordCounts = 4 + 4 + 4;


TEST(Lua50Load, ReadsTheFunctionTreeWithItsConstantsAndCode) {
    lua::Func inner = lua::assemble("LOADK 0 k\"dentro\"; RETURN 0 2", {}, 2, 1);
    inner.maxstack = 5;
    inner.vararg = 1;
    lua::Func top = lua::assemble("CLOSURE 0 0; LOADK 1 k1.5; LOADK 1 knil; LOADK 1 ktrue; LOADK 1 k\"ñandú\"; RETURN 0 1",
                                  {inner});
    top.source = "@mision.lua";
    for (const int numberSize : {4, 8}) {
        const auto proto = Lua50::load(lua::chunk(top, numberSize));
        SCOPED_TRACE(lua::disassemble(top));
        EXPECT_EQ(proto->source, "@mision.lua");
        EXPECT_EQ(proto->code, top.code);
        ASSERT_EQ(proto->consts.size(), 4u);
        EXPECT_EQ(*proto->consts[0].num(), 1.5);
        EXPECT_TRUE(proto->consts[1].isNil());
        EXPECT_TRUE(proto->consts[2].truth());
        EXPECT_EQ(*proto->consts[3].str(), "ñandú");
        ASSERT_EQ(proto->protos.size(), 1u);
        const LuaProto& p = *proto->protos[0];
        EXPECT_EQ(p.source, "@mision.lua");  // an empty nested source inherits
        EXPECT_EQ(p.nups, 1);
        EXPECT_EQ(p.nparams, 2);
        EXPECT_TRUE(p.vararg);
        EXPECT_EQ(p.maxstack, 5);
        EXPECT_EQ(*p.consts[0].str(), "dentro");
    }
    EXPECT_EQ(Lua50::load(lua::chunk(lua::assemble("RETURN 0 1")))->source, "?");
}

TEST(Lua50Load, RefusesAHeaderWrittenForAnotherMachineByItsReason) {
    const std::vector<uint8_t> good = lua::chunk(lua::assemble("RETURN 0 1"));
    for (const int numberSize : {4, 8}) EXPECT_EQ(Lua50::load(lua::chunk(lua::assemble("RETURN 0 1"), numberSize))->code.size(), 1u);

    const struct {
        size_t at;
        uint8_t value;
        std::string refused;
    } cases[] = {
        {5, 0, "bytecode big-endian (solo little-endian)"},
        {6, 8, "bytecode con int de 8 bytes (solo 4)"},
        {7, 8, "bytecode con size_t de 8 bytes (solo 4)"},
        {8, 8, "bytecode con instrucciones de 8 bytes (solo 4)"},
        {11, 8, "bytecode con campos de instrucción de 6/8/8/9 bits (solo 6/8/9/9)"},
        {14, 0xB7, "bytecode con un formato de número desconocido"},  // the test number changed
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = good;
        bytes[c.at] = c.value;
        EXPECT_EQ(loadError(bytes), c.refused) << "byte " << c.at;
    }
    // Integral numbers write the test number as the integer 31415926.
    for (const int numberSize : {4, 8}) {
        std::vector<uint8_t> integral = lua::chunk(lua::assemble("RETURN 0 1"), numberSize);
        for (int i = 0; i < numberSize; ++i) integral[14 + size_t(i)] = i < 4 ? uint8_t(31415926u >> (8 * i)) : 0;
        EXPECT_EQ(loadError(integral), "bytecode con números enteros (solo de coma flotante)") << numberSize;
    }
    // 19 bytes that say 8-byte numbers cannot hold the test number.
    EXPECT_EQ(loadError(std::vector<uint8_t>(good.begin(), good.begin() + 19)), "bytecode truncado: byte 14 pide 8 bytes y quedan 5");

    std::vector<uint8_t> notLua = good, version = good, size = good;
    notLua[1] = 'l';
    version[4] = 0x51;
    size[13] = 2;
    EXPECT_EQ(loadError(notLua), "no es bytecode de Lua 5.0");
    EXPECT_EQ(loadError(version), "no es bytecode de Lua 5.0");
    EXPECT_EQ(loadError(std::vector<uint8_t>(good.begin(), good.begin() + 18)), "no es bytecode de Lua 5.0");
    EXPECT_EQ(loadError(size), "bytecode con números de 2 bytes (solo 4 u 8)");

    // 19 bytes with N = 4: the header is whole, the record is missing.
    const std::vector<uint8_t> header = lua::header(4);
    ASSERT_EQ(header.size(), 18u);
    std::vector<uint8_t> nineteen = header;
    nineteen.push_back(0);
    EXPECT_EQ(loadError(nineteen), "bytecode truncado: byte 18 pide 4 bytes y quedan 1");
}

TEST(Lua50Load, StringsAndConstantsReadAsTheFormatSays) {
    // A source of size 1 is empty, consumes its byte and so inherits "?".
    std::vector<uint8_t> bytes = lua::header();
    const std::vector<uint8_t> record = {1, 0, 0, 0, 0, /*line*/ 0, 0, 0, 0, /*nups..maxstack*/ 0, 0, 0, 2,
                                         /*lines*/ 0, 0, 0, 0, /*locals*/ 0, 0, 0, 0, /*upvalue names*/ 0, 0, 0, 0,
                                         /*constants*/ 3, 0, 0, 0, 1, 2, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,
                                         /*protos*/ 0, 0, 0, 0, /*code*/ 0, 0, 0, 0};
    bytes.insert(bytes.end(), record.begin(), record.end());
    const auto proto = Lua50::load(bytes);
    EXPECT_EQ(proto->source, "?");
    ASSERT_EQ(proto->consts.size(), 3u);
    EXPECT_TRUE(proto->consts[0].truth());   // boolean byte 2
    EXPECT_FALSE(proto->consts[1].truth());  // boolean byte 0
    EXPECT_EQ(*proto->consts[2].num(), 1.0);

    // With N = 4 the bytes 00 00 80 3F are 1.0 too.
    std::vector<uint8_t> small = lua::header(4);
    const std::vector<uint8_t> record4 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          1, 0, 0, 0, 3, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0};
    small.insert(small.end(), record4.begin(), record4.end());
    EXPECT_EQ(*Lua50::load(small)->consts[0].num(), 1.0);

    // Invalid UTF-8 becomes U+FFFD.
    lua::Func f = lua::assemble("LOADK 0 k\"a\xff\"");
    EXPECT_EQ(*Lua50::load(lua::chunk(f))->consts[0].str(), "a\xEF\xBF\xBD");

    std::vector<uint8_t> typed = bytes;
    typed[lua::header().size() + 1 + 24 + 4] = 2;  // the first constant's type
    EXPECT_EQ(loadError(typed), "constante de tipo 2");
}

TEST(Lua50Load, RefusesCountsTheBytesCannotHoldBeforeReservingAnything) {
    const std::vector<uint8_t> good = lua::chunk(lua::assemble("RETURN 0 1"));
    const size_t counts = lua::header().size() + kRecordCounts;
    // line info, locals, upvalue names, constants, prototypes, code: each count in turn.
    const size_t at[] = {counts, counts + 8, counts + 12, counts + 16, counts + 20, counts + 24};
    for (const size_t where : at) {
        for (const int32_t n : {-1, int32_t(0x7FFFFFFF), int32_t(0x40000000)}) {
            std::vector<uint8_t> bytes = good;
            putI32(bytes, where, n);
            const std::string error = loadError(bytes);
            EXPECT_TRUE(n < 0 ? error == "bytecode con una cuenta negativa" : truncated(error))
                << "cuenta en " << where << " = " << n;
        }
    }
    // More constants than LOADK can reach, each a one-byte nil.
    lua::Func nils = lua::assemble("RETURN 0 1");
    nils.consts.assign(size_t(Lua50::kMaxIndexed), std::monostate{});
    EXPECT_EQ(Lua50::load(lua::chunk(nils))->consts.size(), size_t(Lua50::kMaxIndexed));
    nils.consts.emplace_back();
    EXPECT_EQ(loadError(lua::chunk(nils)), "bytecode con más de 262144 constantes");

    // Every cut of a valid chunk is refused with the truncation text.
    const std::vector<uint8_t> whole = lua::chunk(lua::handlerChunk("Prueba", lua::assemble("LOADK 0 k\"x\"; RETURN 0 2", {}, 3)));
    for (size_t n = 19; n < whole.size(); ++n)
        EXPECT_TRUE(truncated(loadError(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n))))) << n;
}

TEST(Lua50Load, RefusesPrototypesNestedDeeperThanTheLimit) {
    lua::Func f = lua::assemble("RETURN 0 1");
    for (int i = 0; i < Lua50::kMaxNesting; ++i) f = lua::assemble("RETURN 0 1", {f});
    EXPECT_NO_THROW(Lua50::load(lua::chunk(f)));
    f = lua::assemble("RETURN 0 1", {f});
    EXPECT_EQ(loadError(lua::chunk(f)), "bytecode con funciones anidadas a más de 100 niveles");
}

// A jump that lands past its function's end ends the function there, as the VM reads it; the chunk
// still loads, and the jump is described with its place.
TEST(Lua50Load, AJumpPastTheEndOfItsFunctionIsFoundWithItsPlace) {
    const struct {
        const char* what;
        lua::Func top;
        std::optional<std::string> says;
    } cases[] = {
        {"jumps inside", lua::assemble("JMP 1; LOADK 0 k1; FORLOOP 0 -3; RETURN 0 1"), std::nullopt},
        {"onto the end", lua::assemble("JMP 1; RETURN 0 1"),
         "la instrucción 0 de la función principal salta a la 2, pasado el final de sus 2; allí la función termina sin valores"},
        {"a loop far past it", lua::assemble("LOADK 0 k1; FORLOOP 0 100; RETURN 0 1"),
         "la instrucción 1 de la función principal salta a la 102, pasado el final de sus 3; allí la función termina sin valores"},
        {"inside a nested function",
         lua::assemble("CLOSURE 0 0; RETURN 0 1", {lua::assemble("RETURN 0 1"), lua::assemble("JMP 5; RETURN 0 1")}),
         "la instrucción 0 de la función 1 de la función principal salta a la 6, pasado el final de sus 2; allí la función "
         "termina sin valores"},
    };
    for (const auto& c : cases) {
        const auto proto = Lua50::load(lua::chunk(c.top));
        EXPECT_EQ(Lua50::jumpPastTheEnd(*proto), c.says) << c.what;
    }
}

}  // namespace lua50_test
