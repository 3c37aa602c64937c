/*
 * Text becomes bytes in two stages. assemble cuts the text into lines, and assembleLine packs each
 * into a 32-bit word in a Func while adding its constants to the same Func; chunk then writes the
 * header and walks the Func tree depth first. Nested functions are built first and handed to their
 * parent, because CLOSURE refers to them by position. The disassembler reads a Func, not chunk
 * bytes, and shares the operand tables with the assembler, so a change to an instruction's form
 * reaches both. base64 turns finished bytes into text.
 */
#pragma once

// Lua 5.0 chunks written by hand: a small assembler, the chunk writer and a disassembler for
// test messages. Debian has no Lua 5.0 compiler, so the sample scripts and the interpreter's
// tests are assembled here. Header-only: the unit tests include it too.
//
// Assembly text: one instruction a line (or between semicolons), its name then its operands.
// An operand is a number, or a constant: k"text", k12.5, knil, ktrue, kfalse. A constant is
// added to the function's list once; in an RK operand it becomes 250 + its index, in a Bx
// operand (LOADK, GETGLOBAL, SETGLOBAL) its index.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sample::lua {

// The position in this list is the opcode number stored in the low six bits of an instruction, so
// the order is part of the bytecode format.
enum Op : uint32_t {
    MOVE, LOADK, LOADBOOL, LOADNIL, GETUPVAL, GETGLOBAL, GETTABLE, SETGLOBAL, SETUPVAL, SETTABLE, NEWTABLE, SELF,
    ADD, SUB, MUL, DIV, POW, UNM, NOT, CONCAT, JMP, EQ, LT, LE, TEST, CALL, TAILCALL, RETURN, FORLOOP, TFORLOOP,
    TFORPREP, SETLIST, SETLISTO, CLOSE, CLOSURE
};

// Same order as Op: assembleLine takes the index of the matching name as the opcode, and the
// disassembler goes the other way.
inline constexpr const char* kOpNames[] = {
    "MOVE", "LOADK", "LOADBOOL", "LOADNIL", "GETUPVAL", "GETGLOBAL", "GETTABLE", "SETGLOBAL", "SETUPVAL",
    "SETTABLE", "NEWTABLE", "SELF", "ADD", "SUB", "MUL", "DIV", "POW", "UNM", "NOT", "CONCAT", "JMP", "EQ", "LT",
    "LE", "TEST", "CALL", "TAILCALL", "RETURN", "FORLOOP", "TFORLOOP", "TFORPREP", "SETLIST", "SETLISTO", "CLOSE",
    "CLOSURE"};

// RK operands below this are registers, the rest constants. B and C have nine bits, at most 511,
// so an RK operand reaches constant indices 0 to 261.
inline constexpr uint32_t kRK = 250;
// The bias that lets the unsigned 18-bit Bx field hold signed jumps: a jump of 0 is stored as
// 131071, a jump of -1 as 131070.
inline constexpr int32_t kMaxSBx = 131071;

using Const = std::variant<std::monostate, bool, double, std::string>;

// One function and, by value, the functions nested in it. maxstack is not worked out from the
// code: a body that uses registers past 7 needs it raised before the chunk is written.
struct Func {
    std::string source;
    uint8_t nups = 0, nparams = 0, vararg = 0, maxstack = 8;
    std::vector<uint32_t> code;
    std::vector<Const> consts;
    std::vector<Func> protos;

    uint32_t constant(const Const& k) {
        // Variants are equal only when they hold the same type, so 1, true and "1" get separate
        // entries. Entries are only appended here, which keeps the indices already packed into
        // instructions valid.
        for (size_t i = 0; i < consts.size(); ++i)
            if (consts[i] == k) return uint32_t(i);
        consts.push_back(k);
        return uint32_t(consts.size() - 1);
    }
};

// From the low bits up: six of opcode, nine of C, nine of B, eight of A. ADD 0 1 with constant 0
// as C gives 12 + 250 * 64 + 32768 = 48780. Nothing is masked, so each operand must already fit
// its field.
inline uint32_t abc(uint32_t op, uint32_t a, uint32_t b, uint32_t c) { return op | c << 6 | b << 15 | a << 24; }
inline uint32_t abx(uint32_t op, uint32_t a, uint32_t bx) { return op | bx << 6 | a << 24; }
inline uint32_t asbx(uint32_t op, uint32_t a, int32_t sbx) { return abx(op, a, uint32_t(sbx + kMaxSBx)); }

namespace detail {

// How the operands share the word: three fields, A with an unsigned Bx, or A with a signed, biased
// Bx.
enum class Shape { abc, abx, asbx };

inline Shape shape(uint32_t op) {
    if (op == LOADK || op == GETGLOBAL || op == SETGLOBAL || op == SETLIST || op == SETLISTO || op == CLOSURE)
        return Shape::abx;
    if (op == JMP || op == FORLOOP) return Shape::asbx;
    return Shape::abc;
}

// Which of B (1) and C (2) are RK operands.
inline int rkOperands(uint32_t op) {
    switch (op) {
        // The result is a bit mask: 2 marks C alone, 3 marks both B and C.
        case GETTABLE: case SELF: return 2;
        case SETTABLE: case ADD: case SUB: case MUL: case DIV: case POW: case EQ: case LT: case LE: return 3;
        default: return 0;
    }
}

inline std::vector<std::string> tokens(std::string_view line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        size_t end = i;
        // A text constant runs to its closing quote, so its spaces stay in one token. There are no
        // escapes, so the text cannot hold a quote itself.
        if (line.substr(i, 2) == "k\"") {
            end = line.find('"', i + 2);
            if (end == std::string_view::npos) throw std::runtime_error("texto sin cerrar: " + std::string(line));
            ++end;
        } else {
            while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        }
        out.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

inline Const constantOf(const std::string& token) {
    // The leading k is dropped first. The quotes remain in the body, which is how k"nil" stays a
    // string while knil is the nil value.
    const std::string body = token.substr(1);
    if (body == "nil") return std::monostate{};
    if (body == "true") return true;
    if (body == "false") return false;
    if (!body.empty() && body.front() == '"') return body.substr(1, body.size() - 2);
    return std::stod(body);
}

}  // namespace detail

// One instruction of assembly text added to f.
inline void assembleLine(Func& f, std::string_view line) {
    const std::vector<std::string> t = detail::tokens(line);
    // Blank lines and the empty piece after a trailing semicolon add no instruction, so they do
    // not shift jump distances.
    if (t.empty()) return;
    uint32_t op = 0;
    while (op < std::size(kOpNames) && t[0] != kOpNames[op]) ++op;
    if (op == std::size(kOpNames)) throw std::runtime_error("instrucción desconocida: " + t[0]);
    const detail::Shape shape = detail::shape(op);
    const int rk = detail::rkOperands(op);
    // Slots for A, B or Bx, and C, in text order. Operands left out count as 0.
    int64_t v[3] = {0, 0, 0};
    for (size_t i = 1; i < t.size() && i <= 3; ++i) {
        if (t[i][0] == 'k') {
            const uint32_t index = f.constant(detail::constantOf(t[i]));
            // Token 2 is B and token 3 is C, matching bits 1 and 2 of the mask. In ADD 0 1 k2,
            // with 2 as the first constant, C becomes 250; in LOADK 0 k2 the plain index 0 is
            // stored.
            const bool isRK = shape == detail::Shape::abc && ((i == 2 && (rk & 1)) || (i == 3 && (rk & 2)));
            if (shape == detail::Shape::abc && !isRK) throw std::runtime_error("constante fuera de un operando RK: " + std::string(line));
            v[i - 1] = isRK ? kRK + index : index;
        } else {
            v[i - 1] = std::stoll(t[i]);
        }
    }
    // "JMP n" names only the jump.
    if (op == JMP && t.size() == 2) v[1] = v[0], v[0] = 0;
    switch (shape) {
        case detail::Shape::abc: f.code.push_back(abc(op, uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]))); break;
        case detail::Shape::abx: f.code.push_back(abx(op, uint32_t(v[0]), uint32_t(v[1]))); break;
        case detail::Shape::asbx: f.code.push_back(asbx(op, uint32_t(v[0]), int32_t(v[1]))); break;
    }
}

// A function from assembly text, with its nested functions (CLOSURE's Bx indexes them).
inline Func assemble(std::string_view text, std::vector<Func> protos = {}, uint8_t nparams = 0, uint8_t nups = 0) {
    Func f;
    f.protos = std::move(protos);
    f.nparams = nparams;
    f.nups = nups;
    size_t start = 0;
    // The bound includes the text's size so that substr may take an empty last piece; start then
    // passes the size and the loop ends. The cut is made before quotes are looked at, so text
    // constants cannot contain a semicolon or a line break.
    while (start <= text.size()) {
        size_t end = text.find_first_of(";\n", start);
        if (end == std::string_view::npos) end = text.size();
        assembleLine(f, text.substr(start, end - start));
        start = end + 1;
    }
    return f;
}

namespace detail {

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    // Lowest byte first, whatever the host's order, as the header declares.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

inline void putString(std::vector<uint8_t>& out, const std::string& s) {
    if (s.empty()) return put32(out, 0);
    // The stored length counts the closing zero: "abc" is written as 4, the three letters and a 0.
    // An empty string is the length 0 alone.
    put32(out, uint32_t(s.size() + 1));
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

inline void putNumber(std::vector<uint8_t>& out, double d, int size) {
    uint8_t bytes[8];
    // The size must be 4 or 8. With 4 the value is rounded to a float; the bytes are copied in
    // host order, so the host has to be little-endian to match the header.
    if (size == 4) {
        const float f = float(d);
        std::memcpy(bytes, &f, 4);
    } else {
        std::memcpy(bytes, &d, 8);
    }
    out.insert(out.end(), bytes, bytes + size);
}

inline void putFunction(std::vector<uint8_t>& out, const Func& f, int numberSize) {
    // The loader reads these fields by position, with no tags between them, so the order of the
    // writes is fixed: nested functions come after the constants and before the code.
    putString(out, f.source);
    put32(out, 0);  // line defined
    out.insert(out.end(), {f.nups, f.nparams, f.vararg, f.maxstack});
    put32(out, uint32_t(f.code.size()));  // a line for every instruction, as the compiler writes
    for (size_t i = 0; i < f.code.size(); ++i) put32(out, uint32_t(i + 1));
    put32(out, 0);  // no local names
    put32(out, f.nups);
    // Upvalue names are made up from their index, and their count has to equal nups.
    for (int i = 0; i < f.nups; ++i) putString(out, "up" + std::to_string(i));
    put32(out, uint32_t(f.consts.size()));
    for (const Const& k : f.consts) {
        // The byte before each value is Lua's own type number: 0 nil, 1 boolean, 3 number, 4
        // string.
        if (std::holds_alternative<std::monostate>(k)) out.push_back(0);
        else if (const bool* b = std::get_if<bool>(&k)) out.insert(out.end(), {1, uint8_t(*b)});
        else if (const double* d = std::get_if<double>(&k)) out.push_back(3), putNumber(out, *d, numberSize);
        else out.push_back(4), putString(out, std::get<std::string>(k));
    }
    put32(out, uint32_t(f.protos.size()));
    for (const Func& p : f.protos) putFunction(out, p, numberSize);
    put32(out, uint32_t(f.code.size()));
    for (uint32_t w : f.code) put32(out, w);
}

}  // namespace detail

// The header Lua 5.0's dump writes, with the number size given: the bytes before the top-level
// function record.
inline std::vector<uint8_t> header(int numberSize = 8) {
    // After the signature and version come the little-endian flag, the sizes of int, size_t and
    // instruction, and the widths of the opcode, A, B and C. They must agree with put32 and abc.
    std::vector<uint8_t> out = {0x1B, 'L', 'u', 'a', 0x50, 1, 4, 4, 4, 6, 8, 9, 9, uint8_t(numberSize)};
    // Lua's test number, which the loader reads back to check that its number format matches.
    detail::putNumber(out, 3.14159265358979323846e7, numberSize);
    return out;
}

inline std::vector<uint8_t> chunk(const Func& top, int numberSize = 8) {
    // The header and the constants get the same number size; a mismatch would make the loader
    // misread what follows the first number.
    std::vector<uint8_t> out = header(numberSize);
    detail::putFunction(out, top, numberSize);
    return out;
}

inline std::string constantText(const Const& k) {
    if (std::holds_alternative<std::monostate>(k)) return "knil";
    if (const bool* b = std::get_if<bool>(&k)) return *b ? "ktrue" : "kfalse";
    if (const double* d = std::get_if<double>(&k)) {
        // to_string gives six decimals, so 12.5 shows as k12.500000.
        std::string s = std::to_string(*d);
        return "k" + s;
    }
    return "k\"" + std::get<std::string>(k) + "\"";
}

// The function's code as assembly text, nested functions after it.
inline std::string disassemble(const Func& f, const std::string& indent = "") {
    std::string out;
    for (size_t pc = 0; pc < f.code.size(); ++pc) {
        // The masks undo abc and abx: nine bits for B and C, 18 for Bx. Both readings are taken,
        // and the shape decides which one is printed.
        const uint32_t w = f.code[pc], op = w & 0x3F, a = w >> 24, b = (w >> 15) & 0x1FF, c = (w >> 6) & 0x1FF,
                       bx = (w >> 6) & 0x3FFFF;
        out += indent + std::to_string(pc) + "\t" + (op < std::size(kOpNames) ? kOpNames[op] : "?" + std::to_string(op));
        const detail::Shape shape = op < std::size(kOpNames) ? detail::shape(op) : detail::Shape::abc;
        auto rk = [&](uint32_t x, bool isRK) {
            // An index past the constant list prints as a plain number, so a damaged function can
            // still be shown.
            return isRK && x >= kRK && x - kRK < f.consts.size() ? constantText(f.consts[x - kRK]) : std::to_string(x);
        };
        if (shape == detail::Shape::abx) {
            const bool named = op == LOADK || op == GETGLOBAL || op == SETGLOBAL;
            out += " " + std::to_string(a) + " " + (named && bx < f.consts.size() ? constantText(f.consts[bx]) : std::to_string(bx));
        } else if (shape == detail::Shape::asbx) {
            out += " " + std::to_string(a) + " " + std::to_string(int32_t(bx) - kMaxSBx);
        } else {
            const int which = detail::rkOperands(op);
            out += " " + std::to_string(a) + " " + rk(b, which & 1) + " " + rk(c, which & 2);
        }
        out += "\n";
    }
    for (size_t i = 0; i < f.protos.size(); ++i)
        out += indent + "función " + std::to_string(i) + ":\n" + disassemble(f.protos[i], indent + "  ");
    return out;
}

inline std::string base64(const std::vector<uint8_t>& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes make 24 bits, read as four groups of six. Missing bytes count as 0 and their
        // places become '=': the single byte 0x41 gives "QQ==".
        const uint32_t n = uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

// A handler chunk: its top level defines the global `name` as the function `body`.
inline Func handlerChunk(const std::string& name, Func body) {
    // RETURN 0 1 returns no values, as B is the count plus one. No upvalue captures follow
    // CLOSURE, so the body must have nups 0. The name is pasted into assembly text and must hold
    // no quote, semicolon or line break.
    Func top = assemble("CLOSURE 0 0; SETGLOBAL 0 k\"" + name + "\"; RETURN 0 1", {std::move(body)});
    top.source = "@" + name + ".lua";
    return top;
}

}  // namespace sample::lua
