#pragma once

// The values of the mission-script interpreter: a dynamically typed value, the hash-only table,
// script closures, host functions, the upvalue cell and the error. No metatables, no userdata,
// no table iteration.

#include "core/Error.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace sorvanne {

struct LuaTable;
struct LuaClosure;
struct LuaNativeBox;
struct LuaProto;

// Thrown by the loader, the interpreter and host functions; its text is reported unchanged.
class LuaError : public Error {
public:
    explicit LuaError(const std::string& description) : Error(description) {}
    std::string description() const { return what(); }
};

class LuaValue {
public:
    // The cases in the order the scripts' value model lists them.
    using Variant = std::variant<bool, double, std::string, std::shared_ptr<LuaTable>, std::shared_ptr<LuaClosure>,
                                 std::shared_ptr<LuaNativeBox>, std::monostate>;
    enum class Type : uint8_t { boolean, num, str, table, closure, native, nil };

    LuaValue() : v(std::monostate{}) {}
    LuaValue(bool b) : v(b) {}
    LuaValue(double d) : v(d) {}
    LuaValue(int i) : v(double(i)) {}
    LuaValue(std::string s) : v(std::move(s)) {}
    LuaValue(const char* s) : v(std::string(s)) {}
    LuaValue(std::shared_ptr<LuaTable> t) : v(std::move(t)) {}
    LuaValue(std::shared_ptr<LuaClosure> c) : v(std::move(c)) {}
    LuaValue(std::shared_ptr<LuaNativeBox> n) : v(std::move(n)) {}

    Type type() const { return Type(v.index()); }
    bool isNil() const { return v.index() == size_t(Type::nil); }
    // Only nil and false are false.
    bool truth() const {
        if (const bool* b = std::get_if<bool>(&v)) return *b;
        return !isNil();
    }
    const double* num() const { return std::get_if<double>(&v); }
    const std::string* str() const { return std::get_if<std::string>(&v); }
    LuaTable* table() const {
        const auto* t = std::get_if<std::shared_ptr<LuaTable>>(&v);
        return t ? t->get() : nullptr;
    }
    const std::shared_ptr<LuaTable>* tableRef() const { return std::get_if<std::shared_ptr<LuaTable>>(&v); }
    const std::shared_ptr<LuaClosure>* closure() const { return std::get_if<std::shared_ptr<LuaClosure>>(&v); }
    const std::shared_ptr<LuaNativeBox>* native() const { return std::get_if<std::shared_ptr<LuaNativeBox>>(&v); }

    // The number-to-text rule shared by concatenation, messages and the host: integers below 10^15
    // as digits, anything else as the shortest text that reads back the same, inf, -inf, nan.
    static std::string format(double x);
    // Text of a value in messages and error texts.
    std::string debug() const;
    // The interpreter's only equality: no coercion, objects by identity, NaN never equal.
    static bool rawEqual(const LuaValue& a, const LuaValue& b);
    // The whole text as one C-locale floating-point literal (decimal, 0x hexadecimal, inf, nan),
    // whatever the process locale; none otherwise, blanks around included.
    static std::optional<double> numberFromText(std::string_view text);
    // A number, or a text that converts.
    std::optional<double> toNumber() const;

    Variant v;
};

// The key of a table entry: text, number, flag or the identity of an object.
struct LuaKey {
    std::variant<std::string, double, bool, std::shared_ptr<const void>> k;

    // None for nil and for NaN, which no key ever matches.
    static std::optional<LuaKey> of(const LuaValue& value);
    bool operator==(const LuaKey& other) const;
};

struct LuaKeyHash {
    size_t operator()(const LuaKey& key) const;
};

// Counts the live objects of one kind, so a test can see that released scripts leave nothing.
template <class T>
struct LuaLive {
    LuaLive() { count.fetch_add(1, std::memory_order_relaxed); }
    LuaLive(const LuaLive&) : LuaLive() {}
    LuaLive& operator=(const LuaLive&) { return *this; }
    ~LuaLive() { count.fetch_sub(1, std::memory_order_relaxed); }
    static inline std::atomic<int64_t> count{0};
};

// Tables, closures and upvalue cells alive in the process.
int64_t luaLiveObjects();

// Tables, closures and cells hand what they hold to a work list when they die instead of
// releasing it in place, so a chain of any length is freed without deep recursion.
namespace LuaFree {
void keep(std::shared_ptr<const void> object);
// Takes the object when this is its last reference; a shared one is only counted down.
template <class T>
void later(std::shared_ptr<T>& object) {
    if (object && object.use_count() == 1) keep(std::move(object));
}
void later(LuaValue& value);
// Frees what was handed over, unless an outer drain is already at it.
void drain();
}  // namespace LuaFree

struct LuaTable {
    std::unordered_map<LuaKey, LuaValue, LuaKeyHash> hash;
    // Consulted by get for an absent text key; stores nothing.
    std::function<LuaValue(const std::string&)> missing;

    // Every read of the interpreter.
    LuaValue get(const LuaValue& key) const;
    // The raw entry of a text key; never calls missing.
    LuaValue operator[](const std::string& key) const;
    // Stores a value; nil removes the key, a nil (or NaN) key stores nothing.
    void set(const LuaValue& key, LuaValue value);
    // Drops every entry through the work list.
    void clear();

    LuaLive<LuaTable> live = {};
    ~LuaTable() { clear(); }
};

// The shared cell of an upvalue.
struct LuaBox {
    LuaValue v;
    LuaLive<LuaBox> live = {};
    ~LuaBox() {
        LuaFree::later(v);
        LuaFree::drain();
    }
};

struct LuaClosure {
    std::shared_ptr<const LuaProto> proto;
    std::vector<std::shared_ptr<LuaBox>> upvals;
    LuaLive<LuaClosure> live = {};
    ~LuaClosure();
};

// A host function: takes the arguments, returns the results or throws LuaError.
struct LuaNativeBox {
    using Fn = std::function<std::vector<LuaValue>(const std::vector<LuaValue>&)>;
    std::string name;
    Fn fn;
};

std::shared_ptr<LuaTable> newLuaTable();
std::shared_ptr<LuaNativeBox> newLuaNative(std::string name, LuaNativeBox::Fn fn);

}  // namespace sorvanne
