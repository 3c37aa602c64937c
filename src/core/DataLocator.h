#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

// Finds the converted data folder map-data/<ID>/ and judges its install markers.
namespace DataLocator {

// A folder named by --data or SORVANNE_DATA that the search passed over.
struct PassedOver {
    std::string source;  // "--data" or "SORVANNE_DATA"
    std::string folder;
    std::string reason;  // why it is not used
};

struct Found {
    std::optional<std::filesystem::path> root;
    std::vector<std::string> searched;  // in the order tried, shown when nothing was found
    std::vector<PassedOver> passedOver;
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

// What to tell the user when nothing was found: every place searched and how to get data.
std::string notFoundMessage(const Found& found);

// The short form the windowless modes print: `header`, then every place searched, one a line.
std::string searchedMessage(const Found& found, std::string_view header = "No encuentro datos. Buscado en:");

// One warning naming each given folder that was passed over, why, and the folder used instead;
// none when every given folder was used or none was given.
std::optional<std::string> passedOverWarning(const Found& found);

// None when the conversion is current (or cannot be judged); else the disc image to convert
// again, or "/" when that image is not known.
std::optional<std::filesystem::path> staleInstall(const std::filesystem::path& folder);

// One warning naming the folder's install.ok when it is there but cannot be read (a folder, no
// permission) or is not JSON, so that staleInstall cannot judge it; none otherwise.
std::optional<std::string> installMarkerWarning(const std::filesystem::path& folder);

}  // namespace DataLocator
}  // namespace sorvanne
