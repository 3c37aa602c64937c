#include "core/SettingsFile.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/FileWrite.h"
#include "core/JsonParse.h"
#include "core/JsonRead.h"
#include "core/UnknownKeys.h"
#include "core/Warn.h"
#include "platform/Paths.h"

#include <algorithm>
#include <limits>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace sorvanne::SettingsFile {
namespace {

using JsonRead::Json;
namespace fs = std::filesystem;

// What the file gave: nothing when there is none (a link to nothing is none yet), the object, or
// why the file that is there cannot be used.
struct Loaded {
    std::optional<Json> settings;
    std::string problem;
    // Keys the file holds twice: it is read, later values winning, but it is not the player's
    // as they may think, so it is kept aside before a write.
    std::string repeated;
    // The file as it was seen, so one state of it is told once however many features read it.
    std::string seen;
    std::string text;  // what it holds, when it reads
};

std::string identity(const struct stat& info) {
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) +
           ":" + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

Loaded load(const fs::path& file) {
    Loaded out;
    struct stat info {};
    // Looked at before anything opens it: a FIFO or a huge file is refused unread.
    if (::stat(file.c_str(), &info) != 0) {
        const int code = errno;
        // None yet, a link to none, or a path where a folder is a file: nothing there to keep.
        if (code == ENOENT || code == ENOTDIR) return out;
        if (::lstat(file.c_str(), &info) == 0) out.seen = identity(info);
        out.problem = "no se pudo leer " + file.string() + ": " + systemReason(code);
        return out;
    }
    out.seen = identity(info);
    if (!S_ISREG(info.st_mode)) {
        out.problem = "no se pudo leer " + file.string() + ": no es un archivo normal";
        return out;
    }
    try {
        // The reader's own guard on the size bounds the memory.
        const std::vector<uint8_t> bytes = readFileOrThrow(file);
        out.text.assign(bytes.begin(), bytes.end());
        JsonRead::Repeated repeated;
        Json parsed = JsonRead::parse(out.text, file.string(), &repeated);
        if (repeated.count) out.repeated = repeated.line(file.string());
        JsonRead::object(parsed, file.string());
        out.settings = std::move(parsed);
    } catch (const Error& e) {
        out.problem = e.what();
    }
    return out;
}

// Every feature reads the file on its own; the player hears of one broken file once.
void tellOnce(const fs::path& file, const Loaded& loaded) {
    static std::mutex lock;
    static std::map<std::string, std::string> lastTold;  // by file: one entry each, however long the run
    const std::string line =
        loaded.problem.empty()
            ? loaded.repeated + "; el archivo se guardará aparte como " + asidePath(file).string()
            : loaded.problem + "; se usan los valores por defecto y el archivo se guardará aparte como " +
                  asidePath(file).string();
    {
        const std::lock_guard guard(lock);
        std::string& last = lastTold[file.string()];
        const std::string now = loaded.seen + "\n" + line;
        if (last == now) return;
        last = now;
    }
    warn(line);
}

// A file there that the game cannot use, or not as it stands, is kept aside before a write.
bool damaged(const Loaded& loaded) { return !loaded.problem.empty() || !loaded.repeated.empty(); }

// A value as it stands one level into the file's object.
std::string nested(const Json& value) {
    std::string text = value.dump(2);
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 3)) text.insert(at + 1, "  ");
    return text;
}

bool holdsAKeyTwice(std::string_view value) {
    JsonRead::Repeated repeated;
    JsonRead::tree(value, &repeated);
    return repeated.count > 0;
}

// The file with `value` under `key`, pretty-printed with sorted keys; every other member is its
// text in the file as it stands, so nothing of it changes (a later version's numbers past 64 bits,
// its spacing), bar one holding a key twice, which goes as read. Throws the library's exception
// over text that is not UTF-8.
std::string settingsText(const Loaded& loaded, const std::string& key, const Json& value) {
    std::map<std::string, std::string> members;  // by key
    if (loaded.settings)
        for (const JsonRead::MemberText& member : JsonRead::memberTexts(loaded.text)) {
            const std::string name = JsonRead::tree(member.key).get<std::string>();
            const bool asRead = !loaded.repeated.empty() && holdsAKeyTwice(member.value);
            members[name] = std::string(member.key) + ": " +
                            (asRead ? nested(loaded.settings->at(name)) : std::string(member.value));
        }
    members[key] = Json(key).dump() + ": " + nested(value);
    std::string text = "{";
    for (const auto& [name, member] : members) text += (text.size() == 1 ? "\n  " : ",\n  ") + member;
    return text + "\n}\n";
}

// The keys of the features of this build; a file of a later one may hold others.
constexpr std::string_view kOwners[] = {"lightBar", "sound", "music", "policeRadio", "movies", "quickRace", "multiplayer"};

// Told once a run for each file: a later version's keys are kept by every write, never dropped unseen.
void tellUnknownOwners(const fs::path& file, const Json& settings) {
    static std::mutex lock;
    static std::set<std::string> told;
    std::vector<std::string> keys;
    for (const auto& item : settings.items())
        if (std::find(std::begin(kOwners), std::end(kOwners), item.key()) == std::end(kOwners)) keys.push_back(item.key());
    if (keys.empty()) return;
    {
        const std::lock_guard guard(lock);
        if (!told.insert(file.string()).second) return;
    }
    warn(unknownKeysLine(file.string(), keys));
}

std::string settingDecimal(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

bool settingText(const Json& v, size_t most) { return v.is_string() && v.get_ref<const std::string&>().size() <= most; }

// What is wrong with a setting's value, after its place; empty when it will do.
std::string settingProblem(const Json& v, const Setting& s) {
    using Kind = Setting::Kind;
    const std::string range = " entre " + settingDecimal(s.lo) + " y " + settingDecimal(s.hi);
    const auto inRange = [&](const Json& n) {
        return n.is_number() && n.get<double>() >= s.lo && n.get<double>() <= s.hi;
    };
    const auto all = [&](const Json& list, auto ok) {
        return std::all_of(list.begin(), list.end(), [&](const Json& e) { return ok(e); });
    };
    const auto textOk = [](const Json& e) { return settingText(e, Setting::kMaxText); };
    const std::string most = std::to_string(s.most);
    switch (s.kind) {
    case Kind::boolean:
        return v.is_boolean() ? "" : " debe ser true o false";
    case Kind::number:
        return inRange(v) ? "" : " debe ser un número" + range;
    case Kind::integer:
        // asWhole bounds a JSON unsigned number from above only.
        return JsonRead::asWhole(v, s.lo, s.hi) && v.get<double>() >= s.lo ? "" : " debe ser un número entero" + range;
    case Kind::text:
        return settingText(v, s.most) ? "" : " debe ser un texto de " + most + " bytes como mucho";
    case Kind::texts:
        return v.is_array() && v.size() <= s.most && all(v, textOk)
                   ? ""
                   : " debe ser una lista de " + most + " textos como mucho";
    case Kind::numbers:
        return v.is_array() && v.size() <= s.most && all(v, inRange) ? ""
               : s.most == std::numeric_limits<size_t>::max()
                   ? " debe ser una lista de números" + range
                   : " debe ser una lista de " + most + " números como mucho," + range;
    case Kind::textMap:
        return v.is_object() && v.size() <= s.most && all(v, textOk)
                   ? ""
                   : " debe ser un objeto de " + most + " textos como mucho";
    case Kind::object:
        return v.is_object() ? "" : " debe ser un objeto";
    }
    return "";
}

// A default as the line shows it: a float's shortest text (0.8, not 0.800000011920929).
std::string shownDefault(const Json& used) {
    if (used.is_number_float()) {
        const double d = used.get<double>();
        if (std::fabs(d) <= 3.4e38 && double(float(d)) == d) {
            char text[32];
            return std::string(text, std::to_chars(text, text + sizeof text, float(d)).ptr);
        }
    }
    return used.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A default as the value takes it: a table's "*" stands for members, and none is put in its place.
Json concreteDefault(const Json& used) {
    if (!used.is_object()) return used;
    Json out = Json::object();
    for (const auto& item : used.items())
        if (item.key() != "*") out[item.key()] = concreteDefault(item.value());
    return out;
}

// A setting the player wrote that this run does not use, told once a run for the same value.
void replaceSetting(const fs::path& file, const std::string& key, const std::string& place,
                    const Json::json_pointer& at, Json& value, const Json& used, const std::string& why) {
    static std::mutex lock;
    static std::map<std::string, Json> told;  // by file, key and place: the value last told
    bool tell = false;
    {
        const std::lock_guard guard(lock);
        const auto [it, first] = told.try_emplace(file.string() + "\n" + key + "\n" + at.to_string(), value);
        tell = first || it->second != value;
        it->second = value;
    }
    if (tell)
        warn(file.string() + ": «" + place + "»" + why + "; se usa el valor por defecto (" + shownDefault(used) + ")");
    value = used;
}

void checkSetting(const fs::path& file, const std::string& key, const Setting& setting, std::string_view rest,
                  const std::string& place, const Json::json_pointer& at, Json& value, const Json* defaults) {
    if (rest.empty()) {
        // Null reads as absent, as a missing key does: the reader's own rule for it stands.
        if (value.is_null()) return;
        const std::string why = settingProblem(value, setting);
        // Without a default there is nothing the run could use instead: the reader's own rule stands.
        if (!why.empty() && defaults) replaceSetting(file, key, place, at, value, concreteDefault(*defaults), why);
        return;
    }
    if (!value.is_object()) return;
    const size_t dot = rest.find('.');
    const std::string step(rest.substr(0, dot));
    const std::string_view after = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    const Json* below = nullptr;
    if (defaults && defaults->is_object())
        if (const auto d = defaults->find(step); d != defaults->end()) below = &*d;
    if (step == "*") {
        for (auto& item : value.items())
            checkSetting(file, key, setting, after, place + "." + item.key(), at / item.key(), item.value(), below);
    } else if (auto it = value.find(step); it != value.end()) {
        checkSetting(file, key, setting, after, place + "." + step, at / step, *it, below);
    }
}

// A record given up for its defaults, told once a run for the same stored value.
void tellDefaulted(const fs::path& file, const std::string& key, const Json& value, const std::string& why) {
    static std::mutex lock;
    static std::map<std::string, std::string> told;
    const std::string stored = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    {
        const std::lock_guard guard(lock);
        std::string& last = told[file.string() + "\n" + key];
        if (last == stored) return;
        last = stored;
    }
    warn(file.string() + ": " + why + "; «" + key + "» toma todos sus valores por defecto");
}

}  // namespace

std::filesystem::path path() { return platform::userDataFolder() / "settings.json"; }

void tellDefaults(const std::string& key, const Json& value, const std::string& why) {
    tellDefaulted(path(), key, value, why);
}

void tellDefaults(const fs::path& file, const std::string& key, const Json& value, const std::string& why) {
    tellDefaulted(file, key, value, why);
}

std::optional<Json> read(const std::filesystem::path& file, const std::string& key) {
    Loaded loaded = load(file);
    if (damaged(loaded)) tellOnce(file, loaded);
    if (!loaded.settings) return std::nullopt;
    tellUnknownOwners(file, *loaded.settings);
    auto it = loaded.settings->find(key);
    if (it == loaded.settings->end()) return std::nullopt;
    return std::move(*it);
}

std::optional<Json> read(const std::string& key) { return read(path(), key); }

std::optional<Json> read(const fs::path& file, const std::string& key, std::span<const Setting> table,
                         const Json& defaults) {
    std::optional<Json> value = read(file, key);
    if (!value) return value;
    for (const Setting& setting : table)
        checkSetting(file, key, setting, setting.path, key, Json::json_pointer(), *value, &defaults);
    return value;
}

std::optional<Json> read(const std::string& key, std::span<const Setting> table, const Json& defaults) {
    return read(path(), key, table, defaults);
}

void write(const std::string& key, const Json& value) {
    // Two features saving at once would each keep only their own key.
    static std::mutex writing;
    const std::lock_guard guard(writing);
    const fs::path file = path();
    const Loaded loaded = load(file);
    std::string text;
    try {
        text = settingsText(loaded, key, value);
    } catch (const Json::exception&) {
        throw Error("«" + key + "» contiene texto que no es UTF-8 válido");
    }
    if (damaged(loaded)) {
        // What is there is the player's, readable or not: kept aside, never written over.
        tellOnce(file, loaded);
        replaceKeepingAside(file, text);
    } else {
        writeFileAtomically(file, text);
    }
}

void update(const std::string& key, const Json& value) {
    try {
        write(key, value);
    } catch (const std::exception& e) {
        warn("settings.json: no se pudo guardar «" + key + "»: " + e.what());
    }
}

bool decode(const std::string& key, const std::function<void(const JsonRead::Reader&)>& decode) {
    const fs::path file = path();
    const std::optional<Json> value = read(file, key);
    if (!value) return false;
    try {
        decode(JsonRead::Reader(*value, key));
        return true;
    } catch (const Error& e) {
        tellDefaulted(file, key, *value, e.what());
        return false;
    }
}

}  // namespace sorvanne::SettingsFile
