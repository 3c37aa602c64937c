/*
 * Finds the folder holding world.json and judges the install.ok beside it. locate() tries the
 * --data folder, SORVANNE_DATA, the user folder, then map-data folders upwards from the working
 * directory and the executable's folder, and stops at the first hit. Given folders that fail are
 * noted with a reason and the search goes on, so the Found it returns feeds the message functions
 * whether or not a root was found. staleInstall() and installMarkerWarning() look at install.ok
 * separately, the second explaining cases the first cannot judge.
 */
#include "core/DataLocator.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/FileWrite.h"
#include "core/JsonParse.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;

namespace sorvanne::DataLocator {
namespace {

// Links are not followed, so a dangling link counts as existing; an entry whose status cannot be
// read counts as missing.
bool itemExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// Absolute, without "." or ".." components and without a trailing separator.
fs::path standardised(const fs::path& p) {
    std::error_code ec;
    // Normalising keeps a trailing separator: "/srv/a/../b/" becomes "/srv/b/", whose file name is
    // empty, and parent_path() then gives "/srv/b". The root has no file name either and is
    // returned as it is.
    fs::path result = fs::absolute(p, ec).lexically_normal();
    if (result.has_filename() || result == result.root_path()) return result;
    return result.parent_path();
}

fs::path expandTilde(const std::string& path) {
    if (path == "~") return platform::homeFolder();
    // The slash is cut off with the tilde, because joining a path that starts with "/" would
    // replace the home folder. "~name/x" is left alone.
    if (path.rfind("~/", 0) == 0) return platform::homeFolder() / path.substr(2);
    return path;
}

// Entries sorted by name, stably; an unreadable folder has none.
std::vector<fs::path> sortedEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    // Directory order is unspecified; sorting makes pick() choose the same folder on each run.
    std::stable_sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    return entries;
}

// A conversion counts as unfinished when its log is there without the marker; a folder with
// neither file is not unfinished.
bool unfinished(const fs::path& folder) {
    return itemExists(folder / "install.log") && !itemExists(folder / "install.ok");
}

// Why a given folder holds no usable data.
std::string refusal(const fs::path& folder, const std::optional<std::string>& disc) {
    // Called once isDataFolder() and pick() have both failed. The checks run from the most basic
    // cause to the most general, so the first that applies is the reason given.
    std::error_code ec;
    if (!itemExists(folder)) return "la carpeta no existe";
    if (!fs::is_directory(folder, ec)) return "no es una carpeta";
    // A folder that cannot be listed may well hold world.json: say why it was not looked into.
    const fs::directory_iterator listing(folder, ec);
    if (ec) return "no se puede leer la carpeta (" + systemReason(ec.value()) + ")";
    bool half = unfinished(folder);
    // With a disc asked for, only its own subfolder matters; otherwise one unfinished subfolder is
    // enough.
    if (disc)
        half = half || unfinished(folder / *disc);
    else
        for (const fs::path& entry : sortedEntries(folder)) half = half || unfinished(entry);
    if (half) return "su conversión no terminó (hay install.log sin install.ok)";
    if (disc) return "no tiene los datos del disco " + *disc;
    return "no es una carpeta de datos (ni ella ni sus subcarpetas tienen world.json)";
}

std::optional<fs::path> tryGiven(const char* source, const std::string& given, const std::optional<std::string>& disc,
                                 Found& found) {
    const fs::path folder = standardised(expandTilde(given));
    found.searched.push_back(folder.string());
    // A folder that is itself a data folder is taken whatever `disc` says; the disc only selects
    // among subfolders.
    if (isDataFolder(folder)) return folder;
    if (auto root = pick(folder, disc)) return root;
    found.passedOver.push_back({source, folder.string(), refusal(folder, disc)});
    return std::nullopt;
}

}  // namespace

Places Places::current() {
    std::error_code ec;
    // With an error code, current_path gives an empty path on failure instead of throwing.
    return Places{platform::environment("SORVANNE_DATA"), platform::userDataFolder(), fs::current_path(ec),
                  platform::executableFolder()};
}

Found locate(const std::optional<std::string>& arg, const std::optional<std::string>& disc) {
    return locate(arg, disc, Places::current());
}

Found locate(const std::optional<std::string>& arg, const std::optional<std::string>& disc,
             const Places& places) {
    Found found;
    if (arg) {
        // A failed --data folder does not end the search: tryGiven() has recorded it, and the next
        // place gets its turn.
        if (auto root = tryGiven("--data", *arg, disc, found)) return found.root = root, found;
    }
    if (places.envData) {
        if (auto root = tryGiven("SORVANNE_DATA", *places.envData, disc, found)) return found.root = root, found;
    }
    // Listed before the attempt, unlike the map-data candidates below. Only its subfolders are
    // considered, not the folder itself.
    found.searched.push_back(places.userFolder.string());
    if (auto root = pick(places.userFolder, disc)) return found.root = root, found;

    for (const fs::path& base : {places.workingDirectory, places.executableFolder}) {
        fs::path level = standardised(base);
        // At most eight levels, the base included. From "/a/b" the candidates are /a/b/map-data,
        // /a/map-data and /map-data.
        for (int step = 0; step < 8; ++step) {
            const fs::path candidate = level / "map-data";
            std::optional<fs::path> hit;
            if (disc) {
                if (isDataFolder(candidate / *disc)) hit = candidate / *disc;
            } else {
                hit = pick(candidate, std::nullopt);
            }
            // Only the level that holds the data joins the list.
            if (hit) {
                found.searched.push_back(candidate.string());
                found.root = hit;
                return found;
            }
            // The root is its own parent, so without this stop the remaining steps would try it
            // again.
            if (level == level.root_path()) break;
            level = level.parent_path();
        }
    }
    return found;
}

// Looks exactly one level down. Without a disc the first usable subfolder by name wins: of
// complete "A" and "B" it is "A".
std::optional<fs::path> pick(const fs::path& folder, const std::optional<std::string>& disc) {
    if (disc) {
        if (isDataFolder(folder / *disc)) return folder / *disc;
        return std::nullopt;
    }
    for (const fs::path& entry : sortedEntries(folder))
        if (isDataFolder(entry)) return entry;
    return std::nullopt;
}

bool isDataFolder(const fs::path& folder) {
    // Checked first, so a half-converted folder is refused even when world.json is already
    // written.
    if (unfinished(folder)) return false;
    return itemExists(folder / "world.json");
}

std::string notFoundMessage(const Found& found) {
    std::string text = "No encuentro los datos convertidos de tu disco.\n\nBuscado en:";
    for (const std::string& place : found.searched) text += "\n" + place;
    return text +
           "\n\nFaltan los datos convertidos de tu disco: el README explica cómo obtenerlos («Converting a disc»); "
           "después arranca con --data <carpeta>.";
}

std::string searchedMessage(const Found& found, std::string_view header) {
    std::string text(header);
    for (const std::string& place : found.searched) text += "\n" + place;
    return text;
}

std::optional<std::string> passedOverWarning(const Found& found) {
    if (found.passedOver.empty()) return std::nullopt;
    std::string text;
    for (const PassedOver& p : found.passedOver)
        text += p.source + " «" + p.folder + "» no se usa: " + p.reason + ".\n";
    // Depends on the finished search: `root` tells whether a later place supplied the data.
    text += found.root ? "Se usan los datos de " + found.root->string() + "." : std::string("No hay otros datos que usar.");
    return text;
}

std::optional<fs::path> staleInstall(const fs::path& folder) {
    const auto bytes = readFile(folder / "install.ok");
    // An unreadable marker, like one that is not a JSON object below, gives none and so passes as
    // current.
    if (!bytes) return std::nullopt;

    const std::optional<JsonRead::Json> parsed =
        JsonRead::treeIfValid(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const JsonRead::Json& marker = *parsed;

    if (auto v = marker.find("formatVersion"); v != marker.end()) {
        // Current means a number above 11: 11 is stale, 12 is current. The unsigned test comes
        // first because is_number_integer() is true for unsigned values too, and those above the
        // int64_t range would not survive that conversion. A float has to be whole, so 12.0 passes
        // and 12.5 does not.
        const bool current = v->is_number_unsigned()  ? v->get<uint64_t>() > 11
                             : v->is_number_integer() ? v->get<int64_t>() > 11
                             : v->is_number_float()   ? std::trunc(v->get<double>()) == v->get<double>() &&
                                                          v->get<double>() > 11
                                                      : false;
        if (current) return std::nullopt;
    }
    // Reached when formatVersion is missing, too low or not a number. The recorded image is
    // returned only if it still exists.
    if (auto iso = marker.find("iso"); iso != marker.end() && iso->is_string()) {
        const fs::path image = iso->get<std::string>();
        if (!image.empty() && itemExists(image)) return image;
    }
    return fs::path("/");
}

std::optional<std::string> installMarkerWarning(const fs::path& folder) {
    const fs::path file = folder / "install.ok";
    // A missing marker needs no warning; staleInstall() gives none for it as well.
    if (!itemExists(file)) return std::nullopt;
    std::vector<uint8_t> bytes;
    try {
        bytes = readFileOrThrow(file);
    } catch (const Error& e) {
        return std::string(e.what()) + "; la conversión se da por actual";
    }
    try {
        (void)JsonRead::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string());
    } catch (const Error& e) {
        return std::string(e.what()) + "; la conversión se da por actual";
    }
    return std::nullopt;
}

}  // namespace sorvanne::DataLocator
