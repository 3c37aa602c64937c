#include "script/LuaVM.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sorvanne {
namespace {

enum Op : uint32_t {
    MOVE, LOADK, LOADBOOL, LOADNIL, GETUPVAL, GETGLOBAL, GETTABLE, SETGLOBAL, SETUPVAL, SETTABLE, NEWTABLE, SELF,
    ADD, SUB, MUL, DIV, POW, UNM, NOT, CONCAT, JMP, EQ, LT, LE, TEST, CALL, TAILCALL, RETURN, FORLOOP, TFORLOOP,
    TFORPREP, SETLIST, SETLISTO, CLOSE, CLOSURE
};

constexpr uint32_t kRK = 250;  // an RK operand from here on names a constant

[[noreturn]] void unsupportedOp(uint32_t op) { throw LuaError("instrucción " + std::to_string(op) + " no soportada"); }
[[noreturn]] void badRegister(int64_t r) { throw LuaError("registro " + std::to_string(r) + " fuera de rango"); }

struct LuaDepthGuard {
    int& depth;
    explicit LuaDepthGuard(int& d) : depth(d) { ++depth; }
    ~LuaDepthGuard() { --depth; }
};

double luaArith(uint32_t op, double x, double y) {
    switch (op) {
        case ADD: return x + y;
        case SUB: return x - y;
        case MUL: return x * y;
        case DIV: return x / y;
        default: return std::pow(x, y);
    }
}

// LT and LE: numbers by value, texts by character order, anything else an error.
bool luaLess(const LuaValue& x, const LuaValue& y, bool orEqual) {
    if (const double* a = x.num())
        if (const double* b = y.num()) return orEqual ? *a <= *b : *a < *b;
    if (const std::string* a = x.str())
        if (const std::string* b = y.str()) return orEqual ? !(*b < *a) : *a < *b;
    throw LuaError("comparación de " + x.debug() + " con " + y.debug());
}

}  // namespace

std::vector<LuaValue> LuaVM::call(const LuaValue& fn, std::vector<LuaValue> args) {
    if (const auto* c = fn.closure()) {
        const std::shared_ptr<LuaClosure> keep = *c;
        return execute(*keep, std::move(args));
    }
    if (const auto* n = fn.native()) {
        const std::shared_ptr<LuaNativeBox> keep = *n;
        return keep->fn(args);
    }
    throw LuaError("llamada a un valor que no es función (" + fn.debug() + ")");
}

std::vector<LuaValue> LuaVM::execute(const LuaClosure& closure, std::vector<LuaValue> args) {
    if (depth_ >= kMaxDepth)
        throw LuaError("llamadas anidadas a más de " + std::to_string(kMaxDepth) + " niveles");
    const LuaDepthGuard guard(depth_);
    const LuaProto& p = *closure.proto;
    std::vector<LuaValue> R(size_t(std::max(p.maxstack, 2) + 260));
    const int64_t nregs = int64_t(R.size());
    const size_t given = std::min(args.size(), size_t(p.nparams));
    for (size_t i = 0; i < given; ++i) R[i] = std::move(args[i]);
    int64_t top = p.nparams;
    int64_t pc = 0;
    const int64_t ncode = int64_t(p.code.size());

    auto reg = [&](int64_t i) -> LuaValue& {
        if (i >= nregs) badRegister(i);
        return R[size_t(i)];
    };
    auto K = [&](uint32_t i) -> const LuaValue& {
        if (i >= p.consts.size()) throw LuaError("constante " + std::to_string(i) + " fuera de rango");
        return p.consts[i];
    };
    // Registers below kRK always exist: there are at least 262.
    auto RK = [&](uint32_t x) -> const LuaValue& { return x < kRK ? R[x] : K(x - kRK); };
    auto range = [&](int64_t from, int64_t count) {
        if (from + count > nregs) badRegister(from + count - 1);
    };

    for (;;) {
        if (--budget < 0) throw LuaError("guion demasiado largo (¿bucle infinito?)");
        if (pc >= ncode) return {};
        if (pc < 0) throw LuaError("salto fuera del código");
        const uint32_t w = p.code[size_t(pc++)];
        const uint32_t op = w & 0x3F, c = (w >> 6) & 0x1FF, b = (w >> 15) & 0x1FF, a = w >> 24;
        const uint32_t bx = (w >> 6) & 0x3FFFF;
        const int64_t sbx = int64_t(bx) - 131071;
        LuaValue& RA = R[a];  // A has 8 bits: always a register
        switch (op) {
            case MOVE: RA = reg(b); break;
            case LOADK: RA = K(bx); break;
            case LOADBOOL:
                RA = LuaValue(b != 0);
                if (c != 0) ++pc;
                break;
            case LOADNIL:
                for (int64_t i = a; i <= std::max<int64_t>(a, b); ++i) reg(i) = LuaValue();
                break;
            case GETUPVAL: RA = b < closure.upvals.size() ? closure.upvals[b]->v : LuaValue(); break;
            case GETGLOBAL: RA = globals->get(K(bx)); break;
            case GETTABLE: {
                const LuaValue& t = reg(b);
                const LuaTable* table = t.table();
                if (!table) throw LuaError("índice " + RK(c).debug() + " sobre " + t.debug());
                RA = table->get(RK(c));
                break;
            }
            case SETGLOBAL: globals->set(K(bx), RA); break;
            case SETUPVAL:
                if (b < closure.upvals.size()) closure.upvals[b]->v = RA;
                break;
            case SETTABLE: {
                LuaTable* table = RA.table();
                if (!table) throw LuaError("asignación en " + RA.debug());
                table->set(RK(b), RK(c));
                break;
            }
            case NEWTABLE: RA = newLuaTable(); break;
            case SELF: {
                const LuaValue object = reg(b);
                R[a + 1] = object;
                const LuaTable* table = object.table();
                if (!table) throw LuaError("método " + RK(c).debug() + " sobre " + object.debug());
                RA = table->get(RK(c));
                break;
            }
            case ADD: case SUB: case MUL: case DIV: case POW: {
                const LuaValue& x = RK(b);
                const LuaValue& y = RK(c);
                const double* nx = x.num();
                const double* ny = y.num();
                if (nx && ny) {
                    RA = luaArith(op, *nx, *ny);
                    break;
                }
                const std::optional<double> cx = x.toNumber(), cy = y.toNumber();
                if (!cx || !cy) throw LuaError("aritmética con " + x.debug() + " y " + y.debug());
                RA = luaArith(op, *cx, *cy);
                break;
            }
            case UNM: {
                const std::optional<double> n = reg(b).toNumber();
                if (!n) throw LuaError("UNM");
                RA = -*n;
                break;
            }
            case NOT: RA = !reg(b).truth(); break;
            case CONCAT: {
                if (c < b) throw LuaError("CONCAT de " + std::to_string(b) + " a " + std::to_string(c));
                range(b, int64_t(c) - b + 1);
                std::string text;
                for (uint32_t i = b; i <= c; ++i) {
                    if (const double* n = R[i].num()) text += LuaValue::format(*n);
                    else if (const std::string* s = R[i].str()) text += *s;
                    else throw LuaError("concatenar " + R[i].debug());
                    if (text.size() > kMaxText) throw LuaError("texto de más de 1 MiB");
                }
                // Copying text is work too: without this a run could fill memory with texts
                // just under the limit long before its instructions run out.
                budget -= int64_t(text.size() / kTextBytesPerInstruction);
                RA = std::move(text);
                break;
            }
            case JMP: pc += sbx; break;
            case EQ:
                if (LuaValue::rawEqual(RK(b), RK(c)) != (a != 0)) ++pc;
                break;
            case LT: case LE:
                if (luaLess(RK(b), RK(c), op == LE) != (a != 0)) ++pc;
                break;
            case TEST: {
                const LuaValue& v = reg(b);
                if (v.truth() != (c != 0)) ++pc;
                else RA = LuaValue(v);
                break;
            }
            case CALL: case TAILCALL: {
                const int64_t count = b != 0 ? int64_t(b) - 1 : std::max<int64_t>(top - a - 1, 0);
                range(a + 1, count);
                std::vector<LuaValue> callArgs(R.begin() + a + 1, R.begin() + a + 1 + count);
                std::vector<LuaValue> results = call(RA, std::move(callArgs));
                if (op == TAILCALL) return results;
                if (c == 0) {
                    if (int64_t(a + results.size()) > nregs) throw LuaError("demasiados resultados para los registros");
                    std::move(results.begin(), results.end(), R.begin() + a);
                    top = a + int64_t(results.size());
                } else {
                    range(a, int64_t(c) - 1);
                    for (uint32_t i = 0; i + 1 < c; ++i)
                        R[a + i] = i < results.size() ? std::move(results[i]) : LuaValue();
                }
                break;
            }
            case RETURN: {
                const int64_t end = b == 0 ? top : int64_t(a) + b - 1;
                if (end <= a) return {};
                range(a, end - a);
                return std::vector<LuaValue>(R.begin() + a, R.begin() + end);
            }
            case FORLOOP: {
                const std::optional<double> index = RA.toNumber(), limit = R[a + 1].toNumber(), step = R[a + 2].toNumber();
                if (!index || !limit || !step) throw LuaError("for sin números");
                const double next = *index + *step;
                RA = next;
                if ((*step > 0 && next <= *limit) || (*step <= 0 && next >= *limit)) pc += sbx;
                break;
            }
            case SETLIST: case SETLISTO: {
                LuaTable* table = RA.table();
                if (!table) throw LuaError("SETLIST");
                const int64_t count = op == SETLIST ? int64_t(bx % 32) + 1 : top - a - 1;
                if (count <= 0) break;
                range(a + 1, count);
                const double base = double(bx - bx % 32);
                for (int64_t i = 1; i <= count; ++i) table->set(base + double(i), R[size_t(a + i)]);
                break;
            }
            case CLOSE: break;  // captured locals are copies: nothing to close
            case CLOSURE: {
                if (bx >= p.protos.size()) throw LuaError("prototipo " + std::to_string(bx) + " fuera de rango");
                auto made = std::make_shared<LuaClosure>();
                made->proto = p.protos[bx];
                for (int i = 0; i < made->proto->nups; ++i) {
                    if (pc >= ncode) throw LuaError("CLOSURE sin sus " + std::to_string(made->proto->nups) + " capturas");
                    const uint32_t capture = p.code[size_t(pc++)];
                    const uint32_t from = (capture >> 15) & 0x1FF;
                    if ((capture & 0x3F) == GETUPVAL)
                        made->upvals.push_back(from < closure.upvals.size() ? closure.upvals[from] : std::make_shared<LuaBox>());
                    else
                        made->upvals.push_back(std::make_shared<LuaBox>(LuaBox{reg(from)}));
                }
                RA = std::move(made);
                break;
            }
            default: unsupportedOp(op);  // TFORLOOP, TFORPREP and 35 on
        }
    }
}

}  // namespace sorvanne
