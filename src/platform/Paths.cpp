/*
 * Finds the user's and the program's folders from the environment and the system, with a fallback
 * for each. The paths are only composed here; no folder is created.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace sorvanne::platform {

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::filesystem::path homeFolder() {
    // An empty HOME is passed over, since paths built on it would be relative to the working
    // directory.
    if (auto home = environment("HOME"); home && !home->empty()) return *home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::filesystem::path userDataFolder() {
    // XDG asks that a relative XDG_DATA_HOME be ignored.
    if (auto xdg = environment("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
        return std::filesystem::path(*xdg) / "Sorvanne";
    return homeFolder() / ".local" / "share" / "Sorvanne";
}

std::filesystem::path userCacheFolder() {
    if (auto xdg = environment("XDG_CACHE_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
        return std::filesystem::path(*xdg) / "Sorvanne";
    return homeFolder() / ".cache" / "Sorvanne";
}

std::filesystem::path executableFolder() {
    std::error_code ec;
    // On Linux this link names the running binary; if it cannot be read, the current directory
    // stands in.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

}  // namespace sorvanne::platform
