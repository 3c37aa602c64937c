#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sorvanne::platform {

// The value of an environment variable, or none when it is not set (an empty value counts as set).
std::optional<std::string> environment(const char* name);

// The user's home folder ($HOME, else the password database).
std::filesystem::path homeFolder();

// The user's own folder for settings, saves and converted data: $XDG_DATA_HOME/Sorvanne,
// by default ~/.local/share/Sorvanne.
std::filesystem::path userDataFolder();

// The user's cache folder, whose files may be deleted at any time: $XDG_CACHE_HOME/Sorvanne,
// by default ~/.cache/Sorvanne.
std::filesystem::path userCacheFolder();

// The folder of the running executable (symbolic links resolved).
std::filesystem::path executableFolder();

}  // namespace sorvanne::platform
