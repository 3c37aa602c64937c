/*
 * Turns the two JSON files into one library of loaded Lua handlers and typed gameplay values, and
 * answers lookups on it. A fault in a file's overall shape fails the whole read, while a fault in
 * a single entry drops or trims that entry and the rest goes on. load wraps read in a cache per
 * data folder and hands out a const library, so callers share one object that is no longer
 * changed. Lookups through parents go by way of templates, which bounds the walk; own looks at a
 * single collection.
 */
#include "script/ScriptLibrary.h"

#include "core/DataFile.h"
#include "core/FileRead.h"
#include "core/FolderCache.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/Warn.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>

namespace sorvanne {
namespace {

using JsonRead::Json;

const char* const kScriptsMissing = "Guiones: faltan scripts.json o gameplay.json (reconvierte los datos)";

// Standard base64 with its padding, nothing else; none when the text is not that.
std::optional<std::vector<uint8_t>> fromBase64(const std::string& text) {
    // Built once, on the first call. Every byte outside the alphabet maps to -1, '=' included, so
    // padding anywhere but at the end is refused. The uint8_t casts keep a negative char from
    // indexing below the table.
    static const std::array<int8_t, 256> kDigit = [] {
        std::array<int8_t, 256> d{};
        d.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) d[uint8_t(alphabet[i])] = int8_t(i);
        return d;
    }();
    // Empty text passes this test and gives an empty vector, not none.
    if (text.size() % 4 != 0) return std::nullopt;
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint32_t bits = 0;
    int held = 0;
    for (size_t i = 0; i < text.size() - pad; ++i) {
        const int8_t d = kDigit[uint8_t(text[i])];
        if (d < 0) return std::nullopt;
        bits = (bits << 6) | uint32_t(d);
        held += 6;
        // A byte is emitted as soon as 8 bits are held, and leftover bits at the end are dropped.
        // "TWE=" gives 19, 22 and 4: after the second digit 12 bits are held and 77 goes out,
        // after the third 10 are held and 97 goes out, with 2 left over.
        if (held >= 8) {
            held -= 8;
            out.push_back(uint8_t(bits >> held));
        }
    }
    return out;
}

// The file's object with its list of objects under `key`; none when there is no such file. Throws
// Error naming the file when it is there but anything less.
std::optional<Json> scriptListFile(const std::filesystem::path& root, const char* file, const char* key) {
    const std::filesystem::path path = root / file;
    // With the error code exists does not throw, and a check that fails counts as no file.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return std::nullopt;
    const std::optional<std::vector<uint8_t>> bytes = readFile(path);
    if (!bytes) throw Error("no se pudo leer " + path.string());
    const Json json = DataFile::parse({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, path.string());
    if (!json.is_object() || json.empty()) throw Error(path.string() + " no es un objeto JSON con datos");
    const auto list = json.find(key);
    if (list == json.end() || !list->is_array())
        throw Error(path.string() + ": «" + key + "»" + JsonRead::Says::list);
    // Checking every element here lets read take each entry as an object without testing again.
    for (size_t i = 0; i < list->size(); ++i)
        if (!(*list)[i].is_object())
            throw Error(path.string() + ": " + key + "[" + std::to_string(i) + "]" + JsonRead::Says::object);
    return json;
}

// A JSON null matches no branch and keeps the default kind.
GameplayValue gameplayValue(const Json& json) {
    GameplayValue v;
    if (json.is_boolean()) {
        v.kind = GameplayValue::Kind::boolean;
        v.flag = json.get<bool>();
    } else if (json.is_number()) {
        v.kind = GameplayValue::Kind::number;
        v.number = json.get<double>();
    } else if (json.is_string()) {
        v.kind = GameplayValue::Kind::text;
        v.text = json.get<std::string>();
    } else if (json.is_array()) {
        v.kind = GameplayValue::Kind::list;
        v.length = json.size();
        for (const Json& e : json) {
            // Elements that are neither numbers nor booleans are skipped, not stored as 0, so
            // numbers can hold later elements than the first three. [1, "x", true, 4] gives length
            // 4 and numbers 1, 1, 4.
            if (v.numbers.size() == 3) break;
            if (e.is_number()) v.numbers.push_back(ScriptLibrary::toFloat(e.get<double>()));
            else if (e.is_boolean()) v.numbers.push_back(e.get<bool>() ? 1.0f : 0.0f);
        }
    } else if (json.is_object()) {
        v.kind = GameplayValue::Kind::object;
    }
    return v;
}

// A load that failed: nothing is kept, so a later call reads the files again.
struct NoLibrary {};

}  // namespace

// A given `failure` receives only the line that ends the read; warnings about single entries are
// printed either way.
std::shared_ptr<const ScriptLibrary> ScriptLibrary::read(const std::filesystem::path& root, std::string* failure) {
    auto fail = [&](const std::string& line) -> std::shared_ptr<const ScriptLibrary> {
        if (failure) *failure = line;
        else warn(line);
        return nullptr;
    };
    std::optional<Json> scripts, gameplay;
    try {
        scripts = scriptListFile(root, "scripts.json", "handlers");
        // gameplay.json is read only once scripts.json is there, so an empty `gameplay` below
        // stands for either file missing.
        if (scripts) gameplay = scriptListFile(root, "gameplay.json", "collections");
    } catch (const Error& e) {
        // The file and its fault first, then the line every missing or damaged pair gives.
        return fail(std::string("Guiones: ") + e.what() + "\n" + kScriptsMissing);
    }
    if (!gameplay) return fail(kScriptsMissing);
    auto lib = std::make_shared<ScriptLibrary>();
    int skipped = 0;
    // A field of another type reads as absent, told with the entry's place and what follows.
    const auto text = [](const Json& entry, const std::string& place, const char* key, const char* instead) {
        const JsonRead::Reader r(entry, place, JsonRead::Typing::loose);
        const Json* v = r.find(key);
        // An absent field draws no message here; only one present with another type does.
        if (v && !v->is_string()) warn("Guiones: " + place + "." + key + JsonRead::Says::text + "; " + instead);
        return r.optional(key, JsonRead::as::text);
    };
    const Json& handlers = (*scripts)["handlers"];
    for (size_t i = 0; i < handlers.size(); ++i) {
        const Json& entry = handlers[i];
        const std::string place = "scripts.json: handlers[" + std::to_string(i) + "]";
        const char* const dropped = "se omite el manejador";
        // All five fields are read before any is tested, so one pass reports every field of the
        // wrong type.
        const std::optional<std::string> name = text(entry, place, "name", dropped),
                                         owner = text(entry, place, "owner", dropped),
                                         state = text(entry, place, "state", dropped),
                                         message = text(entry, place, "message", dropped),
                                         lua = text(entry, place, "lua", dropped);
        // Text that is not base64 leaves no chunk, and the entry is then skipped like one with a
        // field missing: counted, but without a message for the decoding.
        const std::optional<std::vector<uint8_t>> chunk = lua ? fromBase64(*lua) : std::nullopt;
        if (!name || !owner || !state || !message || !chunk) {
            ++skipped;
            continue;
        }
        try {
            // The chunk is loaded before push_back runs, so a LuaError leaves the list as it was.
            // A jump past the end is only warned about and the handler stays.
            lib->handlers.push_back({*name, *owner, *state, *message, Lua50::load(*chunk)});
            if (const auto jump = Lua50::jumpPastTheEnd(*lib->handlers.back().proto)) warn("Guiones: " + *name + ": " + *jump);
        } catch (const LuaError& e) {
            warn("Guiones: " + *name + ": " + e.description());
            ++skipped;
        }
    }
    const Json& collections = (*gameplay)["collections"];
    for (size_t i = 0; i < collections.size(); ++i) {
        const Json& entry = collections[i];
        const std::string place = "gameplay.json: collections[" + std::to_string(i) + "]";
        const JsonRead::Reader r(entry, place, JsonRead::Typing::loose);
        const std::optional<std::string> name = text(entry, place, "name", "se omite la colección");
        // A collection without a name is not added to `skipped`, which counts handlers alone.
        if (!name) continue;
        Collection c{*name, text(entry, place, "parent", "se lee sin plantilla"), {}};
        // Any JSON value is the collection's: what it means is up to the script or trigger that reads it.
        if (const Json* values = r.find("values"); values && values->is_object())
            for (const auto& [key, value] : values->items()) c.values.emplace(key, gameplayValue(value));
        // A repeated name replaces the record but is one child, one trigger.
        const bool fresh = lib->collections.insert_or_assign(*name, std::move(c)).second;
        // Children are grouped by the path in the name, not by the parent field: "a/b/c" is listed
        // under "a/b" whether or not that is a collection. A name without a slash is nobody's
        // child.
        if (const size_t slash = name->rfind('/'); fresh && slash != std::string::npos)
            lib->childrenOf[name->substr(0, slash)].push_back(*name);
    }
    std::string line = "Guiones: " + std::to_string(lib->handlers.size()) + " manejadores Lua · " +
                       std::to_string(lib->collections.size()) + " colecciones";
    if (skipped > 0) line += " · " + std::to_string(skipped) + " con error";
    report(line);
    return lib;
}

std::shared_ptr<const ScriptLibrary> ScriptLibrary::load(const GameData& data) {
    static FolderCache<std::shared_ptr<const ScriptLibrary>> cache;
    try {
        // A failed load keeps nothing: each later call reads the files again and tells its line.
        return cache.get(data.root, [&] {
            std::shared_ptr<const ScriptLibrary> lib = read(data.root);
            // Thrown instead of returning null so that the cache gets no value to keep; the catch
            // below turns it back into null for the caller.
            if (!lib) throw NoLibrary{};
            return lib;
        });
    } catch (const NoLibrary&) {
        return nullptr;
    }
}

// Matches the owner's exact name and does not look at its templates.
bool ScriptLibrary::hasHandlers(const std::string& owner) const {
    return std::any_of(handlers.begin(), handlers.end(), [&](const Handler& h) { return h.owner == owner; });
}

std::vector<std::string> ScriptLibrary::templates(const std::string& name) const {
    std::vector<std::string> chain;
    const auto start = collections.find(name);
    if (start == collections.end()) return chain;
    std::optional<std::string> p = start->second.parent;
    while (p) {
        // The cycle test looks only at names already listed, so the starting name can appear once:
        // with A and B as each other's parent, templates("A") gives B, A.
        if (std::find(chain.begin(), chain.end(), *p) != chain.end() || chain.size() == kMaxTemplates) break;
        chain.push_back(*p);
        const auto next = collections.find(*p);
        if (next == collections.end()) break;
        p = next->second.parent;
    }
    return chain;
}

std::map<std::string, GameplayValue> ScriptLibrary::values(const std::string& name) const {
    std::map<std::string, GameplayValue> merged;
    auto mergeIn = [&](const std::string& collection) {
        if (const auto c = collections.find(collection); c != collections.end())
            for (const auto& [key, value] : c->second.values) merged.insert_or_assign(key, value);
    };
    // Merged from the farthest parent to the nearest and then the collection itself, each
    // overwriting the last: a key set to 1 in a grandparent and 2 in the parent ends as 2. An
    // unknown name gives an empty map.
    const std::vector<std::string> chain = templates(name);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) mergeIn(*it);
    mergeIn(name);
    return merged;
}

// The pointer leads into the library's own map, so it must not be used after the library is
// released.
const GameplayValue* ScriptLibrary::own(const std::string& collection, const std::string& key) const {
    const auto c = collections.find(collection);
    if (c == collections.end()) return nullptr;
    const auto v = c->second.values.find(key);
    return v == c->second.values.end() ? nullptr : &v->second;
}

// The comparison must precede the cast, since narrowing an out-of-range double is undefined in
// C++. NaN fails both tests and stays NaN.
float ScriptLibrary::toFloat(double number) {
    if (number > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (number < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
    return float(number);
}

std::optional<glm::vec3> ScriptLibrary::vec3(const GameplayValue* value) {
    // The length alone is not enough, because it also counts elements that gave no number: [1,
    // "x", 2] has length 3 but two numbers, and gives none. A null pointer is accepted, so the
    // result of own can be passed straight in.
    if (!value || value->kind != GameplayValue::Kind::list || value->length <= 2 || value->numbers.size() < 3)
        return std::nullopt;
    return glm::vec3(value->numbers[0], value->numbers[1], value->numbers[2]);
}

}  // namespace sorvanne
