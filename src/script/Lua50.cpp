/*
 * Turns the bytes of a Lua 5.0 chunk into a tree of LuaProto. load checks the signature and
 * header, then puts a ChunkReader just after the header's test number; its one cursor moves
 * through the function records in file order, recursing for nested prototypes. Reads check the
 * bytes left before the cursor moves, and bad input ends in a LuaError. When a function's code is
 * in, frameSize works out how many registers it names, so the interpreter can size a call's
 * registers. jumpPastTheEnd is a separate pass over a finished tree that describes a bad jump
 * instead of throwing.
 */
#include "script/Lua50.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace sorvanne::Lua50 {
namespace {

// The smallest function record: an absent source, line, four bytes and five counts.
constexpr int64_t kMinRecordBytes = 4 + 4 + 4 + 5 * 4;

// Holds a view of the caller's bytes, not a copy, so they must outlive the reader. The format has
// no field tags: one field read with the wrong width shifts everything after it.
class ChunkReader {
public:
    ChunkReader(std::span<const uint8_t> bytes, int numberSize) : bytes_(bytes), numberSize_(numberSize) {}

    void seek(int64_t pos) { pos_ = pos; }

    // The statements follow the record's layout, so dropped fields must still be read, and in this
    // order.
    std::shared_ptr<const LuaProto> function(const std::string& inherited, int depth) {
        // The main function is depth 0, so depth 100 still loads and 101 throws, before any of
        // that record is read.
        if (depth > kMaxNesting) throw LuaError("bytecode con funciones anidadas a más de " + std::to_string(kMaxNesting) + " niveles");
        auto proto = std::make_shared<LuaProto>();
        proto->source = string();
        // The resolved name is what nested functions inherit, so it carries down through several
        // levels without a source.
        if (proto->source.empty()) proto->source = inherited;
        i32();  // line defined
        proto->nups = byte();
        proto->nparams = byte();
        proto->vararg = byte() != 0;
        proto->maxstack = byte();
        skip(count(4) * 4);  // line info
        // An entry takes at least the 4 bytes of its name's size field, which is enough for
        // count's bound; the reads inside check the rest.
        for (int64_t n = count(4); n > 0; --n) {  // locals: name, start and end pc
            string();
            skip(8);
        }
        for (int64_t n = count(4); n > 0; --n) string();  // upvalue names
        // A nil constant is a lone type byte, hence count(1). A LuaValue can take more memory than
        // that, so indexed also caps what is reserved.
        const int64_t consts = indexed(count(1), "constantes");
        proto->consts.reserve(size_t(consts));
        for (int64_t n = 0; n < consts; ++n) proto->consts.push_back(constant());
        const int64_t protos = indexed(count(kMinRecordBytes), "funciones anidadas");
        proto->protos.reserve(size_t(protos));
        for (int64_t n = 0; n < protos; ++n) proto->protos.push_back(function(proto->source, depth + 1));
        const int64_t words = count(4);
        proto->code.reserve(size_t(words));
        for (int64_t n = 0; n < words; ++n) proto->code.push_back(u32());
        // Must come after the code is read, since frameSize scans it.
        proto->frame = frameSize(*proto);
        return proto;
    }

private:
    void need(int64_t n) const {
        // Compares with the bytes left instead of adding n to the position, so a huge n cannot
        // overflow the sum.
        if (pos_ < 0 || pos_ > int64_t(bytes_.size()) || n > int64_t(bytes_.size()) - pos_)
            throw LuaError("bytecode truncado: byte " + std::to_string(pos_) + " pide " + std::to_string(n) + " bytes y quedan " +
                           std::to_string(std::max<int64_t>(0, int64_t(bytes_.size()) - pos_)));
    }
    void skip(int64_t n) {
        need(n);
        pos_ += n;
    }
    uint8_t byte() {
        need(1);
        return bytes_[size_t(pos_++)];
    }
    uint32_t u32() {
        need(4);
        uint32_t v = 0;
        // Builds the value from the last byte down, whatever the host's byte order: bytes 01 02 00
        // 00 give 0x0201, or 513.
        for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[size_t(pos_ + i)];
        pos_ += 4;
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    // A count of entries of at least `each` bytes, refused when negative or when the bytes left
    // cannot hold that many, so nothing is reserved for entries the data does not have.
    int64_t count(int64_t each) {
        // The product is taken in 64 bits: the largest count times the 32 bytes of a function
        // record is still far from overflowing.
        const int32_t n = i32();
        if (n < 0) throw LuaError("bytecode con una cuenta negativa");
        need(int64_t(n) * each);
        return n;
    }
    static int64_t indexed(int64_t n, const char* what) {
        if (n > kMaxIndexed) throw LuaError("bytecode con más de " + std::to_string(kMaxIndexed) + " " + what);
        return n;
    }
    // The stored size includes a closing byte, which is dropped: "hola" has size 5. Size 0 is an
    // absent text and size 1 an empty one; both come back empty.
    std::string string() {
        const uint32_t size = u32();
        if (size == 0) return {};
        need(size);
        const std::string_view text(reinterpret_cast<const char*>(bytes_.data() + pos_), size - 1);
        pos_ += size;
        return platform::decodeUTF8(text);
    }
    LuaValue constant() {
        const uint8_t type = byte();
        switch (type) {
            case 0: return {};
            case 1: return LuaValue(byte() != 0);
            case 3: return LuaValue(number());
            case 4: return LuaValue(string());
            default: throw LuaError("constante de tipo " + std::to_string(type));
        }
    }
    // Copies with memcpy because the cursor can stand at any alignment. A 4-byte number is widened
    // to double.
    double number() {
        need(numberSize_);
        const uint8_t* at = bytes_.data() + pos_;
        pos_ += numberSize_;
        if (numberSize_ == 4) {
            float f;
            std::memcpy(&f, at, 4);
            return f;
        }
        double d;
        std::memcpy(&d, at, 8);
        return d;
    }

    std::span<const uint8_t> bytes_;
    // 4 or 8, as checkHeader made sure; number() takes anything but 4 as 8.
    int numberSize_;
    int64_t pos_ = 0;
};

}  // namespace

namespace {

// The first jump of `proto` or of a function inside it (depth first) landing past its code's end.
std::optional<std::string> firstJumpPastTheEnd(const LuaProto& proto, const std::string& function) {
    // JMP and FORLOOP move the program counter by their signed Bx operand.
    constexpr uint32_t kJump = 20, kForLoop = 28;
    const int64_t ncode = int64_t(proto.code.size());
    for (int64_t i = 0; i < ncode; ++i) {
        const uint32_t w = proto.code[size_t(i)], op = w & 0x3F;
        if (op != kJump && op != kForLoop) continue;
        // Counts from the next instruction, as the interpreter does. Bx is stored with 131071
        // added: at i = 10, Bx 131076 means +5 and target 16, which is reported if the code has 16
        // instructions. Targets below 0 are not reported here; execute throws on reaching one.
        const int64_t target = i + 1 + int64_t((w >> 6) & 0x3FFFF) - 131071;
        if (target >= ncode)
            return "la instrucción " + std::to_string(i) + " de " + function + " salta a la " + std::to_string(target) +
                   ", pasado el final de sus " + std::to_string(ncode) + "; allí la función termina sin valores";
    }
    // Each level puts its index in front of the path, as in "la función 2 de la función 0 de la
    // función principal".
    for (size_t p = 0; p < proto.protos.size(); ++p)
        if (proto.protos[p])
            if (auto found = firstJumpPastTheEnd(*proto.protos[p], "la función " + std::to_string(p) + " de " + function))
                return found;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> jumpPastTheEnd(const LuaProto& proto) { return firstJumpPastTheEnd(proto, "la función principal"); }

// The result is one more than the highest register found. With A = 4 and B = 9 it is at least 10:
// A asks for 7, B for 10.
int frameSize(const LuaProto& proto) {
    // The operations whose B and C fields are one 18-bit Bx operand, not registers: LOADK,
    // GETGLOBAL, SETGLOBAL, JMP, FORLOOP, TFORPREP, SETLIST, SETLISTO, CLOSURE.
    constexpr uint64_t kBx = 1ull << 1 | 1ull << 5 | 1ull << 7 | 1ull << 20 | 1ull << 28 | 1ull << 30 | 1ull << 31 |
                             1ull << 32 | 1ull << 34;
    constexpr uint32_t kFirstConstant = 250;
    uint32_t top = uint32_t(std::max({proto.maxstack, proto.nparams, 2}));
    for (const uint32_t w : proto.code) {
        const uint32_t op = w & 0x3F, c = (w >> 6) & 0x1FF, b = (w >> 15) & 0x1FF, a = w >> 24;
        // Counted for every instruction, even one that uses only A, because the interpreter
        // indexes A to A + 2 unchecked.
        top = std::max(top, a + 3);
        if (op < 64 && (kBx >> op & 1)) continue;
        // Operands from 250 on can name constants, so they do not widen the frame; where one is a
        // plain register, the interpreter's reg checks it.
        if (b < kFirstConstant) top = std::max(top, b + 1);
        if (c < kFirstConstant) top = std::max(top, c + 1);
    }
    return int(top);
}

namespace {

// What the header says of the machine that wrote the chunk, refused where this reader would read
// it otherwise: a chunk from another machine reads as garbage, not as an error.
void checkHeader(std::span<const uint8_t> bytes) {
    // Indexes up to byte 13 without a check, relying on load to have refused anything under 19
    // bytes.
    if (bytes[5] != 1) throw LuaError("bytecode big-endian (solo little-endian)");
    const struct {
        size_t at;
        const char* what;
    } sizes[] = {{6, "int"}, {7, "size_t"}, {8, "instrucciones"}};
    for (const auto& size : sizes)
        if (bytes[size.at] != 4)
            throw LuaError("bytecode con " + std::string(size.what) + " de " + std::to_string(bytes[size.at]) +
                           " bytes (solo 4)");
    if (bytes[9] != 6 || bytes[10] != 8 || bytes[11] != 9 || bytes[12] != 9)
        throw LuaError("bytecode con campos de instrucción de " + std::to_string(bytes[9]) + "/" + std::to_string(bytes[10]) +
                       "/" + std::to_string(bytes[11]) + "/" + std::to_string(bytes[12]) + " bits (solo 6/8/9/9)");
    const int numberSize = bytes[13];
    if (numberSize != 4 && numberSize != 8)
        throw LuaError("bytecode con números de " + std::to_string(numberSize) + " bytes (solo 4 u 8)");
    // The minimum length in load covers a 4-byte number (18 bytes) but not an 8-byte one, which
    // needs 22.
    if (bytes.size() < size_t(14 + numberSize))
        throw LuaError("bytecode truncado: byte 14 pide " + std::to_string(numberSize) + " bytes y quedan " +
                       std::to_string(bytes.size() - 14));

    // The writer's test number tells floating numbers from integral ones and from other formats.
    constexpr double kTestNumber = 3.14159265358979323846e7;
    constexpr int64_t kIntegralTest = 31415926;
    const uint8_t* at = bytes.data() + 14;
    bool floating, integral;
    if (numberSize == 4) {
        float f;
        int32_t i;
        std::memcpy(&f, at, 4);
        std::memcpy(&i, at, 4);
        // A 4-byte writer rounded the number, so it is compared with the float nearest to it.
        floating = f == float(kTestNumber);
        integral = i == kIntegralTest;
    } else {
        double d;
        int64_t i;
        std::memcpy(&d, at, 8);
        std::memcpy(&i, at, 8);
        floating = d == kTestNumber;
        integral = i == kIntegralTest;
    }
    // Tested first, since integral numbers would also fail the floating test and get the vaguer
    // message.
    if (integral) throw LuaError("bytecode con números enteros (solo de coma flotante)");
    if (!floating) throw LuaError("bytecode con un formato de número desconocido");
}

}  // namespace

std::shared_ptr<const LuaProto> load(std::span<const uint8_t> bytes) {
    static const uint8_t kSignature[5] = {0x1B, 0x4C, 0x75, 0x61, 0x50};
    if (bytes.size() < 19 || std::memcmp(bytes.data(), kSignature, 5) != 0) throw LuaError("no es bytecode de Lua 5.0");
    checkHeader(bytes);
    const int numberSize = bytes[13];
    ChunkReader reader(bytes, numberSize);
    // The first record starts at byte 18 or 22, depending on the number size.
    reader.seek(14 + numberSize);
    // "?" is the name when the main function has no source. Bytes after its record are not looked
    // at.
    return reader.function("?", 0);
}

}  // namespace sorvanne::Lua50
