#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

// Finds the converted data folder map-data/<ID>/ and judges its install markers.
namespace DataLocator {

struct Found {
    std::optional<std::filesystem::path> root;
    std::vector<std::string> searched;  // in the order tried, shown when nothing was found
};

// Where the search looks besides the command line; current() reads the process's own.
struct Places {
    std::optional<std::string> envData;      // SORVANNE_DATA
    std::filesystem::path userFolder;        // the user's Sorvanne folder
    std::filesystem::path workingDirectory;
    std::filesystem::path executableFolder;

    static Places current();
};

Found locate(const std::optional<std::string>& arg, const std::optional<std::string>& disc);
Found locate(const std::optional<std::string>& arg, const std::optional<std::string>& disc,
             const Places& places);

std::optional<std::filesystem::path> pick(const std::filesystem::path& folder,
                                          const std::optional<std::string>& disc);

bool isDataFolder(const std::filesystem::path& folder);

// None when the conversion is current (or cannot be judged); else the disc image to convert
// again, or "/" when that image is not known.
std::optional<std::filesystem::path> staleInstall(const std::filesystem::path& folder);

}  // namespace DataLocator
}  // namespace sorvanne
