#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvanne {

namespace JsonRead {
class Reader;
}

// The user's settings: one JSON object in settings.json in the user folder, one top-level key per
// feature; each feature reads and writes only its own key.
namespace SettingsFile {

std::filesystem::path path();

// The value under a feature's key; none when the file is missing, unreadable (a folder, a FIFO,
// too big for the file reader, a link loop), not JSON, nests deeper than JSON files may, is not an object or
// has no such key. A file that is there but cannot be used is told in one line, once however
// many features read it, naming where the next write will keep it (settings.json.bad, the next
// free settings.json.bad.N beside copies kept before, or the copy of it kept already); so are,
// once a run, keys of no feature of this build (a later version's), which every write keeps. A
// file holding a key twice is read with the later value and told the same way, kept aside too.
std::optional<nlohmann::json> read(const std::string& key);
// The same for the settings file `file`.
std::optional<nlohmann::json> read(const std::filesystem::path& file, const std::string& key);

// What one setting may hold, declared next to its key. `path` runs below the feature's key, its
// steps joined by dots, "*" standing for every member of an object.
struct Setting {
    enum class Kind : uint8_t {
        boolean,
        number,   // within [lo, hi]
        integer,  // a whole number within [lo, hi]
        text,     // at most `most` bytes
        texts,    // a list of at most `most` texts of at most kMaxText bytes
        numbers,  // a list of at most `most` numbers within [lo, hi]
        textMap,  // an object of at most `most` texts of at most kMaxText bytes
        object,
    };
    static constexpr size_t kMaxText = 256;
    std::string_view path;
    Kind kind;
    double lo = 0, hi = 0;
    size_t most = kMaxText;
};

// read, with each setting of `table` that is there but not of its kind or range replaced by the
// value at the same path of `defaults` (where "*" is a key). Each is told once a run in one line,
// "FILE: «KEY.PATH» debe ser …; se usa el valor por defecto (VALUE)"; the file is left as it is
// until the feature writes its key.
std::optional<nlohmann::json> read(const std::string& key, std::span<const Setting> table,
                                   const nlohmann::json& defaults);
std::optional<nlohmann::json> read(const std::filesystem::path& file, const std::string& key,
                                   std::span<const Setting> table, const nlohmann::json& defaults);

// Puts a feature's value in place of its key's and keeps every other key as the file has it,
// its text unchanged. A file there that cannot be used, or not as it stands, is first kept aside
// (replaceKeepingAside: settings.json.bad or the next free number), so nothing the player had is
// written over and a failed write leaves it under its name. The folder is created when missing;
// the file is replaced whole (writeFileAtomically), pretty-printed with sorted keys, so a crash
// leaves either the old or the new settings. Throws Error with the reason in Spanish.
void write(const std::string& key, const nlohmann::json& value);

// write for features that go on whatever happens: a failed save is told in one line,
// "settings.json: no se pudo guardar «KEY»: REASON", and the old file stays as it was.
void update(const std::string& key, const nlohmann::json& value);

// Reads the whole record under `key` with a strict reader: false when the key is missing, and false
// after one line when `decode` throws Error over a field missing or of another type, "FILE: WHY;
// «KEY» toma todos sus valores por defecto", told once a run for the same stored value.
bool decode(const std::string& key, const std::function<void(const JsonRead::Reader&)>& decode);

// Tells that the record `value` stored under `key` gave way to its defaults because of `why`, in
// decode's line and as seldom.
void tellDefaults(const std::string& key, const nlohmann::json& value, const std::string& why);
void tellDefaults(const std::filesystem::path& file, const std::string& key, const nlohmann::json& value,
                  const std::string& why);
// A record stored under `key`, or the record's defaults unless every field of it is there and of
// its type.
template <class T>
T record(const std::string& key, T (*decodeRecord)(const JsonRead::Reader&)) {
    T out{};
    decode(key, [&](const JsonRead::Reader& reader) { out = decodeRecord(reader); });
    return out;
}

}  // namespace SettingsFile
}  // namespace sorvanne
