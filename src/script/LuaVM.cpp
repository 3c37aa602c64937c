/*
 * Runs the compiled functions that Lua50 loads. call sends a value to execute if it is a closure
 * or to the host's function if it is native; execute decodes one instruction word at a time over
 * its own register vector. A script's CALL goes back through call, so nested script calls nest
 * natively and depth_ bounds them. The budget, the globals and the heap are shared by those nested
 * calls, while registers belong to one. Instructions that store or build data ask the heap
 * afterwards whether it still fits, and failures leave as LuaError.
 */
#include "script/LuaVM.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sorvanne {
namespace {

// The order is the encoding: a name's position is the number in an instruction's low six bits.
// Lua50.cpp writes the same numbers as literals (JMP 20, FORLOOP 28, CLOSURE 34), so the two must
// change together.
enum Op : uint32_t {
    MOVE, LOADK, LOADBOOL, LOADNIL, GETUPVAL, GETGLOBAL, GETTABLE, SETGLOBAL, SETUPVAL, SETTABLE, NEWTABLE, SELF,
    ADD, SUB, MUL, DIV, POW, UNM, NOT, CONCAT, JMP, EQ, LT, LE, TEST, CALL, TAILCALL, RETURN, FORLOOP, TFORLOOP,
    TFORPREP, SETLIST, SETLISTO, CLOSE, CLOSURE
};

// Must equal kFirstConstant in frameSize: below it RK indexes registers with no check, trusting
// the frame to cover them.
constexpr uint32_t kRK = 250;  // an RK operand from here on names a constant

[[noreturn]] void unsupportedOp(uint32_t op) { throw LuaError("instrucción " + std::to_string(op) + " no soportada"); }
const char* const kTooLong = "guion demasiado largo (¿bucle infinito?)";

[[noreturn]] void tooManyObjects() {
    throw LuaError("guion con más de " + std::to_string(LuaHeap::kMaxObjects) + " tablas y funciones vivas");
}
[[noreturn]] void outOfMemory() {
    throw LuaError("guion con más de " + std::to_string(LuaHeap::kMaxBytes >> 20) + " MiB de datos vivos");
}
[[noreturn]] void badRegister(int64_t r) { throw LuaError("registro " + std::to_string(r) + " fuera de rango"); }

// The destructor also runs when an error unwinds the call, so a failed script leaves the depth as
// it found it.
struct LuaDepthGuard {
    int& depth;
    explicit LuaDepthGuard(int& d) : depth(d) { ++depth; }
    ~LuaDepthGuard() { --depth; }
};

// Takes its operands by value, so the result may overwrite the register of either one.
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
    // Uses <= itself and not a negated <, because with NaN both orders must be false. A number
    // against a text passes both pairs of tests and reaches the throw.
    if (const double* a = x.num())
        if (const double* b = y.num()) return orEqual ? *a <= *b : *a < *b;
    if (const std::string* a = x.str())
        if (const std::string* b = y.str()) return orEqual ? !(*b < *a) : *a < *b;
    throw LuaError("comparación de " + x.debug() + " con " + y.debug());
}

}  // namespace

std::vector<LuaValue> LuaVM::call(const LuaValue& fn, std::vector<LuaValue> args) {
    if (const auto* c = fn.closure()) {
        // fn refers to a value of the caller's that the run may reassign, such as a global; this
        // reference keeps the closure and its prototype alive until it returns.
        const std::shared_ptr<LuaClosure> keep = *c;
        return execute(*keep, std::move(args));
    }
    if (const auto* n = fn.native()) {
        const std::shared_ptr<LuaNativeBox> keep = *n;
        return keep->fn(args);
    }
    throw LuaError("llamada a un valor que no es función (" + fn.debug() + ")");
}

LuaVM::~LuaVM() {
    // Dropped before the collection so that cycles held only through the globals count as
    // unreachable and are emptied. What the host still holds survives.
    globals.reset();
    heap.collect();
}

std::vector<LuaValue> LuaVM::execute(const LuaClosure& closure, std::vector<LuaValue> args) {
    // Checked before the guard counts this call, so a refused call changes nothing.
    if (depth_ >= kMaxDepth)
        throw LuaError("llamadas anidadas a más de " + std::to_string(kMaxDepth) + " niveles");
    const LuaDepthGuard guard(depth_);
    const LuaProto& p = *closure.proto;
    // Only the registers the code names without a check are made now; the rest of the frame,
    // up to `limit`, is made when a checked access first reaches it. A call then clears a few
    // values, not the whole frame.
    const int64_t limit = int64_t(std::max(p.maxstack, 2)) + kSpareRegisters;
    // A frame of 0 means it was not computed, so the whole limit is made at once.
    std::vector<LuaValue> R(size_t(p.frame > 0 ? std::min<int64_t>(p.frame, limit) : limit));
    // With 2 parameters, a third argument is dropped; with one argument, the second register stays
    // nil.
    const size_t given = std::min(args.size(), size_t(p.nparams));
    for (size_t i = 0; i < given; ++i) R[i] = std::move(args[i]);
    // One past the last value of an open list. A CALL with C = 0 sets it; CALL and RETURN with B =
    // 0 and SETLISTO read it.
    int64_t top = p.nparams;
    int64_t pc = 0;
    const int64_t ncode = int64_t(p.code.size());

    // These two may grow R: no reference into R is held across them.
    auto range = [&](int64_t from, int64_t count) {
        // A count of zero or less asks for nothing new when `from` is inside the frame. Growth can
        // move the registers, which invalidates references.
        if (from + count <= int64_t(R.size())) return;
        if (from + count > limit) badRegister(from + count - 1);
        R.resize(size_t(from + count));
    };
    auto reg = [&](int64_t i) -> LuaValue& {
        range(i, 1);
        return R[size_t(i)];
    };
    auto K = [&](uint32_t i) -> const LuaValue& {
        if (i >= p.consts.size()) throw LuaError("constante " + std::to_string(i) + " fuera de rango");
        return p.consts[i];
    };
    // A register operand below kRK is inside the frame (see LuaProto::frame).
    auto RK = [&](uint32_t x) -> const LuaValue& { return x < kRK ? R[x] : K(x - kRK); };
    // roomLeft collects before it answers no, so this throws for live data and not for garbage.
    auto mustFit = [&] {
        if (!heap.roomLeft()) outOfMemory();
    };

    for (;;) {
        // Counts across nested calls too, so neither a loop nor recursion gets a fresh allowance.
        if (--budget < 0) throw LuaError(kTooLong);
        // Running off the end is a return without values, which jumpPastTheEnd describes for
        // jumps.
        if (pc >= ncode) return {};
        if (pc < 0) throw LuaError("salto fuera del código");
        // pc moves on before the instruction runs, so jumps and skips count from the next one.
        const uint32_t w = p.code[size_t(pc++)];
        // From the low bit: 6 bits of operation, 9 of C, 9 of B, 8 of A. Bx covers B and C
        // together, so it equals B * 512 + C.
        const uint32_t op = w & 0x3F, c = (w >> 6) & 0x1FF, b = (w >> 15) & 0x1FF, a = w >> 24;
        const uint32_t bx = (w >> 6) & 0x3FFFF;
        // Bx 131071 is a jump of 0, and 131070 goes back one.
        const int64_t sbx = int64_t(bx) - 131071;
        // A, A + 1 and A + 2 are inside the frame; R[a] is named anew after any reg or range.
        switch (op) {
            case MOVE: {
                // The source is fetched first: reg may grow R, and a reference to R[a] taken
                // earlier would dangle.
                const LuaValue& from = reg(b);
                R[a] = from;
                break;
            }
            case LOADK: R[a] = K(bx); break;
            case LOADBOOL:
                R[a] = LuaValue(b != 0);
                // Skips one instruction, so a pair of LOADBOOLs can turn a comparison into true or
                // false.
                if (c != 0) ++pc;
                break;
            case LOADNIL:
                // The max clears register A even when B is below it.
                for (int64_t i = a; i <= std::max<int64_t>(a, b); ++i) reg(i) = LuaValue();
                break;
            // An upvalue index past the captured ones reads as nil here, and SETUPVAL ignores it.
            case GETUPVAL: R[a] = b < closure.upvals.size() ? closure.upvals[b]->v : LuaValue(); break;
            case GETGLOBAL:
                R[a] = globals->get(K(bx));
                break;
            case GETTABLE: {
                const LuaValue& t = reg(b);
                const LuaTable* table = t.table();
                if (!table) throw LuaError("índice " + RK(c).debug() + " sobre " + t.debug());
                R[a] = table->get(RK(c));
                break;
            }
            case SETGLOBAL:
                globals->set(K(bx), R[a]);
                mustFit();
                break;
            case SETUPVAL:
                if (b < closure.upvals.size()) closure.upvals[b]->v = R[a];
                break;
            case SETTABLE: {
                LuaTable* table = R[a].table();
                if (!table) throw LuaError("asignación en " + R[a].debug());
                table->set(RK(b), RK(c));
                mustFit();
                break;
            }
            case NEWTABLE:
                // Stored in its register before mustFit, which may collect: the register is the
                // outside reference that keeps the new table from being emptied.
                R[a] = heap.table();
                if (heap.full()) tooManyObjects();
                mustFit();
                break;
            case SELF: {
                // A copy, since A or A + 1 may be the same register as B; it keeps the table alive
                // while both are overwritten. The object lands in A + 1, where the following CALL
                // takes it as first argument.
                const LuaValue object = reg(b);
                R[a + 1] = object;
                const LuaTable* table = object.table();
                if (!table) throw LuaError("método " + RK(c).debug() + " sobre " + object.debug());
                R[a] = table->get(RK(c));
                break;
            }
            case ADD: case SUB: case MUL: case DIV: case POW: {
                const LuaValue& x = RK(b);
                const LuaValue& y = RK(c);
                const double* nx = x.num();
                const double* ny = y.num();
                // Two numbers take this short path; anything else goes through toNumber, and fails
                // only if either side gives no number.
                if (nx && ny) {
                    R[a] = luaArith(op, *nx, *ny);
                    break;
                }
                const std::optional<double> cx = x.toNumber(), cy = y.toNumber();
                if (!cx || !cy) throw LuaError("aritmética con " + x.debug() + " y " + y.debug());
                R[a] = luaArith(op, *cx, *cy);
                break;
            }
            case UNM: {
                const std::optional<double> n = reg(b).toNumber();
                if (!n) throw LuaError("UNM");
                R[a] = -*n;
                break;
            }
            case NOT: R[a] = !reg(b).truth(); break;
            case CONCAT: {
                // Makes the count for range at least 1. After that one call the loop can index R
                // directly.
                if (c < b) throw LuaError("CONCAT de " + std::to_string(b) + " a " + std::to_string(c));
                range(b, int64_t(c) - b + 1);
                std::string text;
                for (uint32_t i = b; i <= c; ++i) {
                    if (const double* n = R[i].num()) text += LuaValue::format(*n);
                    else if (const std::string* s = R[i].str()) text += *s;
                    else throw LuaError("concatenar " + R[i].debug());
                    // Checked after each piece, so the text never grows more than one piece past
                    // the limit.
                    if (text.size() > kMaxText) throw LuaError("texto de más de 1 MiB");
                }
                // Copying text is work too: without this a run could fill memory with texts
                // just under the limit long before its instructions run out.
                budget -= int64_t(text.size() / kTextBytesPerInstruction);
                R[a] = heap.text(std::move(text));
                mustFit();
                break;
            }
            case JMP: pc += sbx; break;
            case EQ:
                // Skips the next instruction, normally a JMP, when the result differs from A: with
                // A = 1, equal operands run the jump and unequal ones pass over it.
                if (LuaValue::rawEqual(RK(b), RK(c)) != (a != 0)) ++pc;
                break;
            case LT: case LE:
                if (luaLess(RK(b), RK(c), op == LE) != (a != 0)) ++pc;
                break;
            case TEST: {
                // Serves `and` and `or`: when the truth of B matches C, the value itself goes to A
                // and the next instruction runs; otherwise A is left alone and that instruction is
                // skipped.
                const LuaValue& v = reg(b);
                if (v.truth() != (c != 0)) ++pc;
                else R[a] = LuaValue(v);
                break;
            }
            case CALL: case TAILCALL: {
                // B = 3 means two arguments. B = 0 takes those up to top: with a = 4 and top = 8,
                // registers 5 to 7.
                const int64_t count = b != 0 ? int64_t(b) - 1 : std::max<int64_t>(top - a - 1, 0);
                range(a + 1, count);
                std::vector<LuaValue> callArgs(R.begin() + a + 1, R.begin() + a + 1 + count);
                std::vector<LuaValue> results = call(R[a], std::move(callArgs));
                // The callee has already run inside this call, so a tail call still uses a level
                // of depth_.
                if (op == TAILCALL) return results;
                // C = 0 keeps all the results: three of them at a = 4 fill registers 4 to 6 and
                // set top to 7.
                if (c == 0) {
                    if (int64_t(a + results.size()) > limit) throw LuaError("demasiados resultados para los registros");
                    if (a + results.size() > R.size()) R.resize(a + results.size());
                    std::move(results.begin(), results.end(), R.begin() + a);
                    top = a + int64_t(results.size());
                } else {
                    // C = 3 wants two results; missing ones become nil and extra ones are dropped.
                    // C = 1 keeps none.
                    range(a, int64_t(c) - 1);
                    for (uint32_t i = 0; i + 1 < c; ++i)
                        R[a + i] = i < results.size() ? std::move(results[i]) : LuaValue();
                }
                break;
            }
            case RETURN: {
                // B = 1 returns nothing and B = 3 returns registers A and A + 1. The values are
                // moved out because the frame ends here.
                const int64_t end = b == 0 ? top : int64_t(a) + b - 1;
                if (end <= a) return {};
                range(a, end - a);
                return std::vector<LuaValue>(std::make_move_iterator(R.begin() + a), std::make_move_iterator(R.begin() + end));
            }
            case FORLOOP: {
                // This `limit` is the loop's bound and hides the register limit of the same name.
                const std::optional<double> index = R[a].toNumber(), limit = R[a + 1].toNumber(), step = R[a + 2].toNumber();
                if (!index || !limit || !step) throw LuaError("for sin números");
                // The step is added before the test, so the index must start one step early. From
                // 0 with limit 3 and step 1, the body runs with 1, 2 and 3; the last pass stores 4
                // and falls through. A zero step is tested like a negative one.
                const double next = *index + *step;
                R[a] = next;
                if ((*step > 0 && next <= *limit) || (*step <= 0 && next >= *limit)) pc += sbx;
                break;
            }
            case SETLIST: case SETLISTO: {
                LuaTable* table = R[a].table();
                if (!table) throw LuaError("SETLIST");
                // Bx holds both the count and the starting key: Bx 34 gives count 3 and base 32,
                // so keys 33 to 35.
                const int64_t count = op == SETLIST ? int64_t(bx % 32) + 1 : top - a - 1;
                if (count <= 0) break;
                range(a + 1, count);
                const double base = double(bx - bx % 32);
                for (int64_t i = 1; i <= count; ++i) table->set(base + double(i), R[size_t(a + i)]);
                mustFit();
                break;
            }
            case CLOSE: break;  // captured locals are copies: nothing to close
            case CLOSURE: {
                if (bx >= p.protos.size()) throw LuaError("prototipo " + std::to_string(bx) + " fuera de rango");
                const std::shared_ptr<LuaClosure> made = heap.closure(p.protos[bx]);
                // One word per capture follows CLOSURE. Advancing pc here consumes them, or the
                // main loop would run them as instructions.
                for (int i = 0; i < made->proto->nups; ++i) {
                    if (pc >= ncode) throw LuaError("CLOSURE sin sus " + std::to_string(made->proto->nups) + " capturas");
                    const uint32_t capture = p.code[size_t(pc++)];
                    const uint32_t from = (capture >> 15) & 0x1FF;
                    // Captures an upvalue by sharing its box, so both closures see later writes.
                    // An index out of range gets a new nil box, which keeps the later captures at
                    // their own positions.
                    if ((capture & 0x3F) == GETUPVAL)
                        made->upvals.push_back(from < closure.upvals.size() ? closure.upvals[from] : heap.box({}));
                    else if (from == a)
                        // `local function f` captures f's own register before the closure is
                        // stored there: the capture is the closure itself, so f can call f.
                        made->upvals.push_back(heap.box(LuaValue(made)));
                    else
                        made->upvals.push_back(heap.box(reg(from)));
                }
                R[a] = made;
                if (heap.full()) tooManyObjects();
                mustFit();
                break;
            }
            default: unsupportedOp(op);  // TFORLOOP, TFORPREP and 35 on
        }
    }
}

}  // namespace sorvanne
