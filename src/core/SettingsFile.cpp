#include "core/SettingsFile.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/JsonParse.h"
#include "core/JsonRead.h"
#include "core/Warn.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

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

// The system's reason in Spanish: its own text follows the C locale, in English.
std::string reason(int code) {
    switch (code) {
    case EACCES:
    case EPERM: return "permiso denegado";
    case ENOSPC: return "no queda espacio en el disco";
    case EDQUOT: return "cuota de disco agotada";
    case EROFS: return "el sistema de archivos es de solo lectura";
    case ENOENT: return "no existe";
    case ENOTDIR: return "parte de la ruta no es una carpeta";
    case EEXIST: return "ya existe algo con ese nombre";
    case EISDIR: return "es una carpeta";
    case EIO: return "error de entrada/salida";
    default: return "error del sistema " + std::to_string(code);
    }
}

[[noreturn]] void fail(const std::string& what, int code) { throw Error(what + ": " + reason(code)); }

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            const int code = errno;
            if (code == EINTR) continue;
            fail("no se pudo escribir el archivo temporal", code);
        }
        done += size_t(n);
    }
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

    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) fail("no se pudo crear la carpeta " + file.parent_path().string(), ec.value());

    std::string temp = (file.parent_path() / ".settings.json.XXXXXX").string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        const int code = errno;
        fail("no se pudo crear un archivo temporal en " + file.parent_path().string(), code);
    }
    try {
        writeAll(fd, text);
        // The data must be on disk before the rename makes it the settings file.
        if (fsync(fd) != 0) {
            const int code = errno;
            fail("no se pudo escribir el archivo temporal", code);
        }
    } catch (...) {
        close(fd);
        std::remove(temp.c_str());
        throw;
    }
    if (close(fd) != 0) {
        const int saved = errno;
        std::remove(temp.c_str());
        fail("no se pudo escribir el archivo temporal", saved);
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        const int saved = errno;
        std::remove(temp.c_str());
        fail("no se pudo sustituir el archivo", saved);
    }
}

}  // namespace sorvanne::SettingsFile
