#include "core/SettingsFile.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/FileWrite.h"
#include "core/JsonParse.h"
#include "core/JsonRead.h"
#include "core/Warn.h"
#include "platform/Paths.h"

namespace sorvanne::SettingsFile {
namespace {

using JsonRead::Json;

// The settings as one object; none when the file is missing or unreadable. Throws Error naming
// the file when it is not JSON, nests too deep or is not an object.
std::optional<Json> readObject(const std::filesystem::path& file) {
    const auto bytes = readFile(file);
    if (!bytes) return std::nullopt;
    Json parsed =
        JsonRead::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), file.string());
    JsonRead::object(parsed, file.string());
    return parsed;
}

}  // namespace

std::filesystem::path path() { return platform::userDataFolder() / "settings.json"; }

std::optional<Json> read(const std::string& key) {
    std::optional<Json> settings;
    try {
        settings = readObject(path());
    } catch (const Error& e) {
        warn(std::string(e.what()) + "; se usan los valores por defecto");
    }
    if (!settings) return std::nullopt;
    auto it = settings->find(key);
    if (it == settings->end()) return std::nullopt;
    return *it;
}

void write(const std::string& key, const Json& value) {
    const std::filesystem::path file = path();
    Json whole = Json::object();
    try {
        whole = readObject(file).value_or(whole);
    } catch (const Error&) {
        // What cannot be read is lost either way; the new value still gets saved.
    }
    whole[key] = value;
    std::string text;
    try {
        text = whole.dump(2) + "\n";  // nlohmann keeps object keys sorted
    } catch (const Json::exception&) {
        throw Error("«" + key + "» contiene texto que no es UTF-8 válido");
    }
    writeFileAtomically(file, text);
}

void update(const std::string& key, const Json& value) {
    try {
        write(key, value);
    } catch (const std::exception& e) {
        warn("settings.json: no se pudo guardar «" + key + "»: " + e.what());
    }
}

bool decode(const std::string& key, const std::function<void(const JsonRead::Reader&)>& decode) {
    const std::optional<Json> value = read(key);
    if (!value) return false;
    try {
        decode(JsonRead::Reader(*value, key));
        return true;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace sorvanne::SettingsFile
