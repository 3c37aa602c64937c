#include "garage/GarageMods.h"

#include "core/DataPath.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/JsonRead.h"
#include "core/Warn.h"
#include "garage/GarageInfo.h"
#include "garage/InteriorLibrary.h"
#include "platform/Paths.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>
#include <system_error>

namespace sorvanne::GarageMods {
namespace {

namespace fs = std::filesystem;
using JsonRead::Json;
using JsonRead::Reader;

GarageMod::Display readDisplay(const Reader& r) {
    GarageMod::Display d;
    d.car = r.string("car");
    d.paint = r.optionalString("paint");
    d.offset = r.numbers("offset");
    d.yaw = r.optional("yaw", JsonRead::as::number);
    return d;
}

GarageMod readMod(const Reader& r) {
    GarageMod m;
    m.name = r.optionalString("name");
    m.interior = r.optionalString("interior");
    m.tint = r.optionalString("tint");
    m.display = r.optional("display", JsonRead::each(JsonRead::conversion(readDisplay)));
    return m;
}

// The colour of "RRGGBB" in base 16, any "#" removed and a leading "+" allowed; white for nothing
// left, none for what is no such number.
std::optional<glm::vec3> parsedColor(const std::string& text) {
    std::string digits = text;
    std::erase(digits, '#');
    std::string_view rest = digits;
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return glm::vec3(1.0f);
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, 16);
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    return glm::vec3(float((value >> 16) & 0xFF), float((value >> 8) & 0xFF), float(value & 0xFF)) / 255.0f;
}

// A colour that is no hexadecimal number is white, and told so; it stays set, so it still
// overrides an earlier mod's colour.
void tellColor(const std::optional<std::string>& colour, const std::string& head, std::vector<std::string>& lines) {
    if (!colour || parsedColor(*colour)) return;
    lines.push_back(head + " «" + *colour + "» no es un color hexadecimal; queda blanco");
}

// Leaves out what would name a file outside its folder and showroom cars past the limit; tells
// colours that are none.
void keepSafe(GarageMod& m, const std::string& where, const std::string& mod, std::vector<std::string>& lines) {
    const std::string head = "mods: «" + mod + "»: " + where;
    if (m.interior && !InteriorLibrary::validName(*m.interior)) {
        lines.push_back(head + ".interior «" + *m.interior + "» no es un nombre de archivo; se ignora");
        m.interior.reset();
    }
    tellColor(m.tint, head + ".tint", lines);
    if (!m.display) return;
    std::vector<GarageMod::Display> kept;
    for (size_t i = 0; i < m.display->size(); ++i) {
        GarageMod::Display& d = (*m.display)[i];
        if (!isPlainFileName(d.car)) {
            lines.push_back(head + ".display[" + std::to_string(i) + "].car «" + d.car +
                            "» no es un nombre de archivo; se ignora el coche");
        } else if (kept.size() == kMaxDisplayCars) {
            lines.push_back(head + ".display: más de " + std::to_string(kMaxDisplayCars) +
                            " coches; se ignoran los demás");
            break;
        } else {
            tellColor(d.paint, head + ".display[" + std::to_string(i) + "].paint", lines);
            kept.push_back(std::move(d));
        }
    }
    m.display = std::move(kept);
}

struct PlaceMods {
    std::unordered_map<std::string, GarageMod> merged;
    bool changesAGarage = false;  // known or not: a place that names one shadows the later places
};

// The mods of one place merged in folder-name order; with `garages` given, a mod of a garage that
// is none of them is told and left out.
PlaceMods loadPlace(const fs::path& place, const std::set<std::string>* garages) {
    PlaceMods result;
    std::unordered_map<std::string, GarageMod>& merged = result.merged;
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(place, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error) return result;
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });

    for (const fs::path& entry : entries) {
        const fs::path file = entry / "mod.json";
        // A folder without mod.json is no mod; a mod.json that is a pipe, a device or a link to one
        // is told, and never opened in a way that waits or reads without end.
        if (!fs::exists(file, error)) continue;
        const std::string mod = entry.filename().string();
        if (!fs::is_regular_file(file, error)) {
            warn("mods: se omite " + file.string() + ": no es un archivo normal");
            continue;
        }
        std::vector<std::string> lines;
        try {
            const std::vector<uint8_t> bytes = readFileOrThrow(file);
            const auto changed = decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), mod, lines);
            for (const std::string& line : lines) warn(line);
            for (const auto& [key, m] : changed) {
                result.changesAGarage = true;
                if (garages && !garages->contains(key)) {
                    warn("mods: «" + mod + "»: garages." + key + " no es ningún garaje de garages.json; se ignora");
                    continue;
                }
                merge(merged, key, m);
            }
        } catch (const Error& e) {
            warn("mods: se omite " + file.string() + ": " + e.what());
        }
    }
    return result;
}

}  // namespace

std::vector<fs::path> places(const fs::path& dataRoot) {
    std::vector<fs::path> list;
    if (const std::optional<std::string> env = platform::environment("SORVANNE_MODS")) list.emplace_back(*env);
    std::error_code error;
    fs::path root = fs::absolute(dataRoot, error).lexically_normal();
    if (!root.has_filename()) root = root.parent_path();  // a trailing separator
    list.push_back(root.parent_path().parent_path() / "mods");
    list.push_back(platform::userDataFolder() / "mods");
    return list;
}

std::map<std::string, GarageMod> decode(std::string_view text, const std::string& mod, std::vector<std::string>& lines) {
    const Json json = JsonRead::parse(text, "mod.json");
    std::map<std::string, GarageMod> garages;
    try {
        const Reader file = Reader::file(json, "mod.json");
        file.string("id");
        if (const Json* all = file.find("garages")) {
            JsonRead::object(*all, "garages");
            for (const auto& item : all->items()) {
                const std::string where = "garages." + item.key();
                GarageMod m = readMod(Reader(item.value(), where));
                keepSafe(m, where, mod, lines);
                garages[item.key()] = std::move(m);
            }
        }
    } catch (const Error& e) {
        throw Error(std::string("mod.json: ") + e.what());
    }
    return garages;
}

void merge(std::unordered_map<std::string, GarageMod>& into, const std::string& key, const GarageMod& mod) {
    const auto [it, added] = into.try_emplace(key, mod);
    if (added) return;
    GarageMod& old = it->second;
    if (mod.name) old.name = mod.name;
    if (mod.interior) old.interior = mod.interior;
    if (mod.tint) old.tint = mod.tint;
    if (mod.display) old.display = mod.display;
}

std::unordered_map<std::string, GarageMod> load(const fs::path& dataRoot, const std::vector<GarageInfo>* garages) {
    std::optional<std::set<std::string>> keys;
    if (garages) {
        keys.emplace();
        for (const GarageInfo& g : *garages) keys->insert(g.key());
    }
    for (const fs::path& place : places(dataRoot)) {
        PlaceMods found = loadPlace(place, keys ? &*keys : nullptr);
        if (found.changesAGarage) return std::move(found.merged);
    }
    return {};
}

glm::vec3 color(const std::optional<std::string>& tint) {
    return tint ? parsedColor(*tint).value_or(glm::vec3(1.0f)) : glm::vec3(1.0f);
}

}  // namespace sorvanne::GarageMods
