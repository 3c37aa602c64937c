// The garage menus' car names, makes, front-end collections, lock texts and the cars on sale.
#include "garage/GarageMenus.h"

#include "core/AsciiCase.h"
#include "core/DataFile.h"
#include "core/DataPath.h"
#include "core/FileRead.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/Warn.h"
#include "vehicle/CarPresets.h"

#include <algorithm>
#include <array>
#include <map>
#include <system_error>
#include <utility>

namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::Reader;

// Serves both as the path below the data root and as the name errors carry; lotCars searches an
// error's text for it, so path and message must stay the same string.
constexpr const char* kLotCamerasFile = "fe-cameras.json";
// A price of exactly this is how the data marks a car that is not for sale.
constexpr int64_t kNotForSale = 100;

// fe-cameras.json keys the lot knows by another name than the car's.
const std::map<std::string, std::string, std::less<>> kLotAliases = {{"a3_20t", "A3"},
                                                                     {"a4_32", "A4"},
                                                                     {"corvette_car", "CORVETTE"},
                                                                     {"imprezzawrx", "IMPREZAWRX"},
                                                                     {"carrera_gt", "CARRERAGT"},
                                                                     {"m3_gtre46", "BMWM3GTRE46"},
                                                                     {"caymans", "CAYMANS"},
                                                                     {"997s", "997S"}};

// The make of a car key by its first letters; the first prefix that fits wins.
constexpr std::array<std::pair<std::string_view, std::string_view>, 33> kMakes = {{
    {"BMW", "BMW"},
    {"911", "Porsche"},
    {"997", "Porsche"},
    {"CAYMAN", "Porsche"},
    {"CARRERAGT", "Porsche"},
    {"A3", "Audi"},
    {"A4", "Audi"},
    {"TT", "Audi"},
    {"CAMARO", "Chevrolet"},
    {"COBALT", "Chevrolet"},
    {"CORVETTE", "Chevrolet"},
    {"CTS", "Cadillac"},
    {"CLIO", "Renault"},
    {"CLK", "Mercedes"},
    {"SL", "Mercedes"},
    {"DB9", "AstonMartin"},
    {"ECLIPSE", "Mitsubishi"},
    {"LANCER", "Mitsubishi"},
    {"ELISE", "Lotus"},
    {"FORDGT", "Ford"},
    {"MUSTANG", "Ford"},
    {"GALLARDO", "Lamborghini"},
    {"MURCIELAGO", "Lamborghini"},
    {"GTI", "Volkswagen"},
    {"GTO", "Pontiac"},
    {"IMPREZA", "Subaru"},
    {"IS300", "Lexus"},
    {"MONARO", "Vauxhall"},
    {"PUNTO", "Fiat"},
    {"RX7", "Mazda"},
    {"RX8", "Mazda"},
    {"SUPRA", "Toyota"},
    {"VIPER", "Dodge"},
}};

// Car keys whose front-end collection goes by another name.
const std::map<std::string, std::string, std::less<>> kCollections = {{"A3", "a3_20t"},
                                                                      {"A4", "a4_32"},
                                                                      {"CORVETTE", "corvette_car"},
                                                                      {"IMPREZAWRX", "imprezzawrx"},
                                                                      {"CARRERAGT", "carrera_gt"},
                                                                      {"BMWM3GTRE46", "m3_gtre46"}};

// Keyed by upper-case car key, since carName upper-cases before it looks here; an entry with a
// lower-case letter in its key would not be found.
const std::map<std::string, std::string, std::less<>> kDisplayNames = {
    {"BMWM3GTRE46", "BMW M3 GTR"},
    {"911TURBO", "Porsche 911 Turbo S"},
    {"997S", "Porsche 911 Carrera S"},
    {"CAYMANS", "Porsche Cayman S"},
    {"CARRERAGT", "Porsche Carrera GT"},
    {"LANCEREVO8", "Mitsubishi Lancer Evolution VIII"},
    {"IMPREZAWRX", "Subaru Impreza WRX STi"},
    {"MUSTANGGT", "Ford Mustang GT"},
    {"FORDGT", "Ford GT"},
    {"GALLARDO", "Lamborghini Gallardo"},
    {"MURCIELAGO", "Lamborghini Murciélago"},
    {"SLR", "Mercedes-Benz SLR McLaren"},
    {"SL500", "Mercedes-Benz SL 500"},
    {"CLK500", "Mercedes-Benz CLK 500"},
    {"DB9", "Aston Martin DB9"},
    {"CORVETTE", "Chevrolet Corvette C6"},
    {"VIPER", "Dodge Viper SRT-10"},
    {"SUPRA", "Toyota Supra"},
    {"RX7", "Mazda RX-7"},
    {"RX8", "Mazda RX-8"},
    {"ECLIPSEGT", "Mitsubishi Eclipse"},
    {"GTI", "Volkswagen Golf GTI"},
    {"GTO", "Pontiac GTO"},
    {"IS300", "Lexus IS 300"},
    {"CTS", "Cadillac CTS"},
    {"CLIO", "Renault Clio V6"},
    {"PUNTO", "Fiat Punto"},
    {"COBALTSS", "Chevrolet Cobalt SS"},
    {"CAMARO", "Chevrolet Camaro SS"},
    {"A3", "Audi A3 3.2 quattro"},
    {"A4", "Audi A4 3.2 FSI quattro"},
    {"TT", "Audi TT 3.2 quattro"},
    {"ELISE", "Lotus Elise"},
    {"MONARO", "Vauxhall Monaro VXR"},
};

// Replaces from left to right in one pass. `what` must not be empty: an empty text is found at
// every position, so the loop would not end. Both calls in lockText pass a two-character mark.
std::string replaceAll(std::string text, std::string_view what, const std::string& with) {
    // The search resumes behind the inserted text, so a replacement that itself contains `what` is
    // not filled again and cannot keep the loop going.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

// Turns the text into rows in three steps: name to car key, filter by price and model, sort by
// price. It touches no disk itself; whether a model exists is asked through `hasModel`, so the
// decoding can run on any text.
std::vector<GarageMenus::LotCar> GarageMenus::decodeLotCars(std::string_view text,
                                                            const std::function<bool(const std::string&)>& hasModel) {
    const Json json = DataFile::parse(text, kLotCamerasFile);
    const Reader file = Reader::file(json, kLotCamerasFile);
    std::vector<LotCar> cars;
    // A file without "cars" counts as one with nothing on sale and gives an empty list.
    if (!file.find("cars")) return cars;
    file.members("cars", [&](const std::string& name, const Reader& r) {
        LotCar car;
        const auto alias = kLotAliases.find(name);
        // The alias is looked up with the name exactly as the file spells it, before any change of
        // case. "a4_32" becomes "A4", where upper-casing alone would give "A4_32" and then ask for
        // a model of that name.
        car.model = alias != kLotAliases.end() ? alias->second : asciiUpper(name);
        car.cost = r.get("cost", JsonRead::as::whole);
        car.unlockedAt = r.get("unlockedAt", JsonRead::as::whole);
        car.manufacturer = r.get("manufacturer", JsonRead::as::whole);
        // The comparison is strict: a price of 100 or lower leaves the car out, 101 lets it in.
        // The price is tested first, so `hasModel`, which in lotCars queries the disk, runs just
        // for cars that have a selling price.
        if (car.cost > kNotForSale && hasModel(car.model)) cars.push_back(std::move(car));
    });
    // Stable, so cars of equal cost keep the order in which they were read and the rows do not
    // change places between calls.
    std::stable_sort(cars.begin(), cars.end(), [](const LotCar& a, const LotCar& b) { return a.cost < b.cost; });
    return cars;
}

// Reads and decodes the file anew on every call, keeping nothing. A file that cannot be read gives
// an empty list without a warning from here; one that is read but fails to decode gives an empty
// list and a warning.
std::vector<GarageMenus::LotCar> GarageMenus::lotCars(const GameData& data) {
    const std::filesystem::path path = data.root / kLotCamerasFile;
    const auto bytes = readFile(path);
    if (!bytes) return {};
    // A key from the data names a model file: only a plain name may.
    const auto hasModel = [&](const std::string& key) {
        // The name is checked with its extension on, and before the disk is asked, so a key with a
        // path in it is not looked up. The error_code overload does not throw: a query that fails
        // counts as no model and costs that one car, not the whole list.
        const std::string file = key + ".glb";
        std::error_code ignored;
        return isPlainFileName(file) && std::filesystem::is_regular_file(data.root / "cars" / file, ignored);
    };
    try {
        // The view borrows `bytes`, which outlives the call; the rows returned own their strings.
        return decodeLotCars(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), hasModel);
    } catch (const Error& e) {
        // No usable list: the lot has nothing on sale, and says why.
        const std::string what = e.what();
        // The file name is put in front when the error does not already contain it, so the warning
        // names the file once in either case.
        warn("garaje: " + (what.find(kLotCamerasFile) == std::string::npos ? std::string(kLotCamerasFile) + ": " + what : what) +
             "; no hay coches en venta");
        return {};
    }
}

// Compares the upper-cased key with the prefixes in table order, so "clk500" passes over "CLIO"
// and stops at "CLK", giving "Mercedes". A longer prefix that begins with one already in the table
// has to stand before it, or it is never reached. An unknown make gives an empty string.
std::string GarageMenus::brand(const std::string& model) {
    const std::string key = asciiUpper(model);
    for (const auto& [prefix, make] : kMakes)
        if (key.starts_with(prefix)) return std::string(make);
    return {};
}

// Goes the opposite way to the lot's aliases: "CORVETTE" gives "corvette_car". A key without an
// entry is lower-cased, which is enough for "CAYMANS", whose collection is "caymans".
std::string GarageMenus::feCollection(const std::string& model) {
    const std::string key = asciiUpper(model);
    const auto found = kCollections.find(key);
    return found != kCollections.end() ? found->second : asciiLower(key);
}

std::string GarageMenus::carName(const std::string& key, const GameData& data) {
    // A preset that stands for another car is shown by that car's own text, without a look at the
    // display names. One whose car equals the key falls through to the table, as does a key that
    // names no preset.
    if (const std::optional<CarPreset> preset = CarPresets::named(key, data); preset && preset->car != key)
        return preset->car;
    const auto found = kDisplayNames.find(asciiUpper(key));
    // An unknown key comes back as it was passed, in its own case, so a name is shown even for a
    // car the table lacks.
    return found != kDisplayNames.end() ? found->second : key;
}

// The inner call fills the name, the outer one the rank: "%s (%d)" with "Ana" and 5 becomes "Ana
// (%d)", then "Ana (5)".
std::string GarageMenus::lockText(const std::string& pattern, const std::string& rival, int64_t rank) {
    // The template comes from the data: it is filled as text, never handed to a formatter.
    return replaceAll(replaceAll(pattern, "%s", rival), "%d", std::to_string(rank));
}

}  // namespace sorvanne
