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

// Bytes one interpreter's objects and texts take; shared, since a value may outlive its
// interpreter.
struct LuaMeter {
    int64_t bytes = 0;
};

// What one object counts against its interpreter's meter while it lives. A copy counts nothing.
struct LuaCharge {
    std::shared_ptr<LuaMeter> meter;
    int64_t bytes = 0;

    LuaCharge() = default;
    LuaCharge(const LuaCharge&) {}
    LuaCharge& operator=(const LuaCharge&) { return *this; }
    ~LuaCharge() {
        if (meter) meter->bytes -= bytes;
    }
    void add(int64_t n) {
        bytes += n;
        if (meter) meter->bytes += n;
    }
    // Counts what was already added, and everything later, against `m`.
    void attach(std::shared_ptr<LuaMeter> m) {
        if (meter) meter->bytes -= bytes;
        meter = std::move(m);
        meter->bytes += bytes;
    }
};

// A text value. It is never changed, so every copy of a value shares it: storing a text in a
// table or a register costs no copy of its bytes. The hash is kept because texts are keys.
struct LuaText {
    explicit LuaText(std::string text);
    bool operator==(const LuaText& other) const { return this == &other || (hash == other.hash && s == other.s); }
    const std::string s;
    const size_t hash;
    LuaCharge charge = {};
};

// Thrown by the loader, the interpreter and host functions; its text is reported unchanged.
class LuaError : public Error {
public:
    explicit LuaError(const std::string& description) : Error(description) {}
    std::string description() const { return what(); }
};

class LuaValue {
public:
    // The cases in the order the scripts' value model lists them.
    using Variant = std::variant<bool, double, std::shared_ptr<const LuaText>, std::shared_ptr<LuaTable>, std::shared_ptr<LuaClosure>,
                                 std::shared_ptr<LuaNativeBox>, std::monostate>;
    enum class Type : uint8_t { boolean, num, str, table, closure, native, nil };

    LuaValue() : v(std::monostate{}) {}
    LuaValue(bool b) : v(b) {}
    LuaValue(double d) : v(d) {}
    LuaValue(int i) : v(double(i)) {}
    LuaValue(std::string s) : v(std::make_shared<const LuaText>(std::move(s))) {}
    LuaValue(const char* s) : LuaValue(std::string(s)) {}
    LuaValue(std::shared_ptr<const LuaText> s) : v(std::move(s)) {}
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
    const std::string* str() const {
        const auto* t = std::get_if<std::shared_ptr<const LuaText>>(&v);
        return t ? &(*t)->s : nullptr;
    }
    const std::shared_ptr<const LuaText>* text() const { return std::get_if<std::shared_ptr<const LuaText>>(&v); }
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
    std::variant<std::shared_ptr<const LuaText>, double, bool, std::shared_ptr<const void>> k;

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
    // What one entry takes: the node, with its link and cached hash, and its bucket slot.
    static constexpr int64_t kEntryBytes = int64_t(sizeof(std::pair<const LuaKey, LuaValue>) + 4 * sizeof(void*));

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
    // The entries, and the table itself once its heap counts it.
    LuaCharge charge = {};
    ~LuaTable() { clear(); }
};

// The shared cell of an upvalue.
struct LuaBox {
    LuaValue v;
    LuaLive<LuaBox> live = {};
    LuaCharge charge = {};
    ~LuaBox() {
        LuaFree::later(v);
        LuaFree::drain();
    }
};

struct LuaClosure {
    std::shared_ptr<const LuaProto> proto;
    std::vector<std::shared_ptr<LuaBox>> upvals;
    LuaLive<LuaClosure> live = {};
    LuaCharge charge = {};
    ~LuaClosure();
};

// A host function: takes the arguments, returns the results or throws LuaError.
struct LuaNativeBox {
    using Fn = std::function<std::vector<LuaValue>(const std::vector<LuaValue>&)>;
    std::string name;
    Fn fn;
    // Set for the functions a script can make in numbers (the host's stubs).
    LuaCharge charge = {};
};

std::shared_ptr<LuaTable> newLuaTable();
std::shared_ptr<LuaNativeBox> newLuaNative(std::string name, LuaNativeBox::Fn fn);

}  // namespace sorvanne
