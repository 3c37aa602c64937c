#include "core/SettingsFile.h"

#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace sorvanne::SettingsFile {
namespace {

using Json = nlohmann::json;

// The whole file as an object, or an empty object when it cannot be used.
Json readObject(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Json::object();
    std::ostringstream text;
    text << in.rdbuf();
    Json parsed = Json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return Json::object();
    return parsed;
}

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        done += size_t(n);
    }
}

}  // namespace

std::filesystem::path path() { return platform::userDataFolder() / "settings.json"; }

std::optional<Json> read(const std::string& key) {
    std::ifstream in(path(), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    const Json parsed = Json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    auto it = parsed.find(key);
    if (it == parsed.end()) return std::nullopt;
    return *it;
}

void write(const std::string& key, const Json& value) {
    const std::filesystem::path file = path();
    Json whole = readObject(file);
    whole[key] = value;
    const std::string text = whole.dump(2) + "\n";  // nlohmann keeps object keys sorted

    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) throw std::runtime_error(ec.message());

    std::string temp = (file.parent_path() / ".settings.json.XXXXXX").string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) fail("mkstemp");
    try {
        writeAll(fd, text);
        // The data must be on disk before the rename makes it the settings file.
        if (fsync(fd) != 0) fail("fsync");
    } catch (...) {
        close(fd);
        std::remove(temp.c_str());
        throw;
    }
    if (close(fd) != 0) {
        const int saved = errno;
        std::remove(temp.c_str());
        errno = saved;
        fail("close");
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        const int saved = errno;
        std::remove(temp.c_str());
        errno = saved;
        fail("rename");
    }
}

}  // namespace sorvanne::SettingsFile
