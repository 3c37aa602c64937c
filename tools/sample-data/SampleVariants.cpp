#include "SampleFiles.h"

#include <fstream>

namespace sample {
namespace {

fs::path copyOf(const fs::path& out, const std::string& variant) {
    const fs::path data = out / "map-data" / "SLUS-24680";
    const fs::path copy = out / "variants" / variant / "SLUS-24680";
    fs::remove_all(copy);
    fs::create_directories(copy);
    fs::copy(data, copy, fs::copy_options::recursive);
    return copy;
}

void copyWithout(const fs::path& out, const std::string& variant, const fs::path& left) {
    fs::remove_all(copyOf(out, variant) / left);
}

Json readJson(const fs::path& path) {
    std::ifstream in(path);
    return Json::parse(in);
}

// One bad entry in each of three files, which the readers skip with a word: a garage whose zone
// has one number, a physics record without "nos" (that car drives with the arcade model), and
// two script handlers that do not load.
void writeBadEntries(const fs::path& out) {
    const fs::path copy = copyOf(out, "bad-entries");
    Json garages = readJson(copy / "garages.json");
    garages["garages"].insert(garages["garages"].begin() + 2, shortZoneGarage());
    writeJson(copy / "garages.json", garages);
    Json physics = readJson(copy / "physics.json");
    physics["vehicles"]["lumen"].erase("nos");
    writeJson(copy / "physics.json", physics);
    Json scripts = readJson(copy / "scripts.json");
    for (const Json& handler : brokenHandlers()) scripts["handlers"].push_back(handler);
    writeJson(copy / "scripts.json", scripts);
}

}  // namespace

void writeVariantCopies(const fs::path& out) {
    copyWithout(out, "no-physics", "physics.json");
    copyWithout(out, "no-fx", "fx");
    writeBadEntries(out);
}

}  // namespace sample
