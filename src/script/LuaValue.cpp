/*
 * Turns script values into text, numbers and table keys, compares them, and takes object graphs
 * apart without deep recursion. Table reads and writes reduce a key through LuaKey::of, so hash,
 * equality and that reduction must agree on what counts as the same key. Dying tables, closures
 * and cells move the last references they hold to a per-thread work list, which one outer drain
 * empties.
 */
#include "script/LuaValue.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace sorvanne {

// The hash is computed from the member s, not from the moved-from parameter; this relies on s
// being declared before hash.
LuaText::LuaText(std::string text) : s(std::move(text)), hash(std::hash<std::string_view>()(s)) {}

std::string LuaValue::format(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
    // Below 10^15 the cast to an integer is exact: 3.0 gives 3 and -0.0 gives 0, while 1e15 itself
    // goes on to to_chars and gives 1e+15.
    if (std::floor(x) == x && std::fabs(x) < 1e15) return std::to_string(int64_t(x));
    char buf[32];
    const auto done = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, done.ptr);
}

std::string LuaValue::debug() const {
    switch (type()) {
        case Type::boolean: return std::get<bool>(v) ? "true" : "false";
        case Type::num: return format(*num());
        case Type::str: return "\"" + *str() + "\"";
        case Type::table: {
            // The raw read keeps missing from running while a message is being built. A Name that
            // is neither number nor text falls through to the plain table text, so nothing
            // recurses.
            const LuaValue name = (*table())["Name"];
            if (const double* n = name.num()) return "<" + format(*n) + ">";
            if (const std::string* s = name.str()) return "<" + *s + ">";
            return "<table>";
        }
        case Type::closure: return "<función>";
        case Type::native: return "<" + (*native())->name + ">";
        case Type::nil: break;
    }
    return "nil";
}

bool LuaValue::rawEqual(const LuaValue& a, const LuaValue& b) {
    if (a.v.index() != b.v.index()) return false;
    switch (a.type()) {
        case Type::boolean: return std::get<bool>(a.v) == std::get<bool>(b.v);
        case Type::num: return *a.num() == *b.num();
        case Type::str: return **a.text() == **b.text();
        case Type::table: return a.table() == b.table();
        case Type::closure: return a.closure()->get() == b.closure()->get();
        case Type::native: return a.native()->get() == b.native()->get();
        case Type::nil: break;
    }
    return true;
}

std::optional<double> LuaValue::numberFromText(std::string_view text) {
    // strtod skips leading blanks; the rule does not.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const std::string copy(text);  // strtod needs the terminating zero
    char* end = nullptr;
    const double d = strtod_l(copy.c_str(), &end, cLocale);
    // The literal must reach the real end of the text: "12 " and "12x" both stop after two
    // characters and give none, as does a text with a zero byte inside.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return d;
}

std::optional<double> LuaValue::toNumber() const {
    if (const double* n = num()) return *n;
    if (const std::string* s = str()) return numberFromText(*s);
    return std::nullopt;
}

std::optional<LuaKey> LuaKey::of(const LuaValue& value) {
    switch (value.type()) {
        case LuaValue::Type::boolean: return LuaKey{std::get<bool>(value.v)};
        case LuaValue::Type::num: {
            const double d = *value.num();
            if (std::isnan(d)) return std::nullopt;
            return LuaKey{d == 0 ? 0.0 : d};  // -0 and 0 are one key
        }
        case LuaValue::Type::str: return LuaKey{*value.text()};
        // Objects lose their type but keep shared ownership, so a key holds its object alive and
        // the address cannot be reused while the entry exists.
        case LuaValue::Type::table: return LuaKey{std::shared_ptr<const void>(*value.tableRef())};
        case LuaValue::Type::closure: return LuaKey{std::shared_ptr<const void>(*value.closure())};
        case LuaValue::Type::native: return LuaKey{std::shared_ptr<const void>(*value.native())};
        case LuaValue::Type::nil: break;
    }
    return std::nullopt;
}

bool LuaKey::operator==(const LuaKey& other) const {
    if (k.index() != other.k.index()) return false;
    if (const auto* obj = std::get_if<std::shared_ptr<const void>>(&k))
        return obj->get() == std::get<std::shared_ptr<const void>>(other.k).get();
    // Comparing the variants directly would compare texts by pointer, and two separately built
    // copies of one text would be different keys.
    if (const auto* text = std::get_if<std::shared_ptr<const LuaText>>(&k))
        return **text == *std::get<std::shared_ptr<const LuaText>>(other.k);
    return k == other.k;
}

size_t LuaKeyHash::operator()(const LuaKey& key) const {
    return std::visit(
        [&](const auto& x) -> size_t {
            using T = std::decay_t<decltype(x)>;
            size_t h;
            if constexpr (std::is_same_v<T, std::shared_ptr<const void>>) h = std::hash<const void*>()(x.get());
            else if constexpr (std::is_same_v<T, std::shared_ptr<const LuaText>>) h = x->hash;
            else h = std::hash<T>()(x);
            // Mixing in the kind keeps a number and a flag with equal raw hashes apart; texts have
            // index 0, so their stored hash passes unchanged.
            return h ^ (key.k.index() * 0x9E3779B97F4A7C15ull);
        },
        key.k);
}

LuaValue LuaTable::get(const LuaValue& key) const {
    const std::optional<LuaKey> k = LuaKey::of(key);
    if (!k) return {};
    if (const auto found = hash.find(*k); found != hash.end()) return found->second;
    if (missing)
        if (const std::string* s = key.str()) return missing(*s);
    return {};
}

LuaValue LuaTable::operator[](const std::string& key) const {
    const auto found = hash.find(LuaKey{std::make_shared<const LuaText>(key)});
    return found == hash.end() ? LuaValue() : found->second;
}

void LuaTable::set(const LuaValue& key, LuaValue value) {
    std::optional<LuaKey> k = LuaKey::of(key);
    if (!k) return;
    // The change in size decides the charge: a new key adds one kEntryBytes, an overwrite nothing,
    // and removing a present key takes one off.
    const size_t before = hash.size();
    if (value.isNil()) hash.erase(*k);
    else hash.insert_or_assign(std::move(*k), std::move(value));
    charge.add((int64_t(hash.size()) - int64_t(before)) * kEntryBytes);
}

int64_t luaLiveObjects() {
    return LuaLive<LuaTable>::count.load() + LuaLive<LuaClosure>::count.load() + LuaLive<LuaBox>::count.load();
}

namespace LuaFree {
namespace {
thread_local std::vector<std::shared_ptr<const void>> pending;
thread_local bool draining = false;
}  // namespace

void keep(std::shared_ptr<const void> object) { pending.push_back(std::move(object)); }

void later(LuaValue& value) {
    std::visit(
        [](auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::shared_ptr<LuaTable>> || std::is_same_v<T, std::shared_ptr<LuaClosure>> ||
                          std::is_same_v<T, std::shared_ptr<LuaNativeBox>>)
                later(x);
        },
        value.v);
}

void drain() {
    if (draining) return;
    draining = true;
    while (!pending.empty()) {
        // Taken off the list before it is released, because its destructor may push to pending and
        // make the vector reallocate. That destructor's own drain returns at once on the flag, so
        // stack depth does not grow with the length of a chain.
        std::shared_ptr<const void> next = std::move(pending.back());
        pending.pop_back();
        next.reset();  // its own children land on the list
    }
    if (pending.capacity() > 4096) std::vector<std::shared_ptr<const void>>().swap(pending);
    draining = false;
}

}  // namespace LuaFree

void LuaTable::clear() {
    missing = nullptr;
    charge.add(-int64_t(hash.size()) * kEntryBytes);
    while (!hash.empty()) {
        // An extracted node gives a mutable key, which later needs in order to move the reference
        // out; through an iterator the key would be const.
        auto node = hash.extract(hash.begin());
        if (auto* object = std::get_if<std::shared_ptr<const void>>(&node.key().k)) LuaFree::later(*object);
        LuaFree::later(node.mapped());
    }
    LuaFree::drain();
}

LuaClosure::~LuaClosure() {
    // A box shared with another closure is left here and merely loses one reference when the
    // vector goes.
    for (std::shared_ptr<LuaBox>& box : upvals) LuaFree::later(box);
    LuaFree::drain();
}

std::shared_ptr<LuaTable> newLuaTable() { return std::make_shared<LuaTable>(); }

std::shared_ptr<LuaNativeBox> newLuaNative(std::string name, LuaNativeBox::Fn fn) {
    return std::make_shared<LuaNativeBox>(LuaNativeBox{std::move(name), std::move(fn)});
}

}  // namespace sorvanne
