#pragma once

#include "vehicle/CarPreset.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <glm/vec3.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

class Car;
struct CarConfig;
class GameData;
class LightBar;
class PhysicsGround;

// One car's tune: each choice names a paint colour or the preset a part is borrowed from. An
// absent member leaves that part as the car's base preset has it.
struct CarTune {
    std::optional<std::string> paint;    // a colour name of CarTuning::paints
    std::optional<std::string> vinyl;    // donor preset; "" no vinyl
    std::optional<std::string> rims;     // donor preset; "" the car's own wheels
    std::optional<std::string> spoiler;  // donor preset; "" no spoiler
    std::optional<int64_t> kit;          // body kit number

    bool operator==(const CarTune&) const = default;
};

// The per-car tunes of garage.json in the user folder, and the tuned presets and cars made from
// them. Frame thread only.
namespace CarTuning {

// False keeps the store off the disk: never read, never written (the garage test modes, tests).
inline bool persist = true;
// The store in memory, loaded on first use and kept for the rest of the run.
inline std::optional<std::map<std::string, CarTune>> file;

// garage.json in the user folder.
std::filesystem::path url();

// The stored tune of a car key (exact match).
std::optional<CarTune> tune(const std::string& key);
// Stores a car's tune and saves the store as {"cars": the tunes in memory}, or the whole file aside
// as garage.json.bad first when it does not read; a failed save is ignored and the tune kept in
// memory.
void set(const std::string& key, const CarTune& tune);

// The "cars" of garage.json; throws Error when it is not such a file, or holds a value no build
// writes (a tune that is not an object, a member of the wrong type, a kit beyond 64 bits, a key
// twice). With `repairs` such a value is left out instead and said there. With `ignored`, what
// this build does not read (the file's other keys, a car's other members) is listed there.
std::map<std::string, CarTune> decodeStore(std::string_view text, std::vector<std::string>* repairs = nullptr,
                                           std::vector<std::string>* ignored = nullptr);
// The store as garage.json writes it: {"cars": store}, pretty-printed, keys sorted, absent members
// left out. Throws Error when a text is not valid UTF-8.
std::string encodeStore(const std::map<std::string, CarTune>& store);

// What building and swapping cars takes from the engine.
struct Host {
    const GameData* data = nullptr;
    // A car of a model, built on the engine's device; null when it cannot be built.
    std::function<std::shared_ptr<Car>(const std::string& model, glm::vec3 paint, const CarConfig& config,
                                       const std::optional<CarPreset>& preset)>
        makeCar;
    // The engine's player car, the ground a new one is put on, and the pads' light bar.
    std::shared_ptr<Car>* playerCar = nullptr;
    PhysicsGround* ground = nullptr;
    LightBar* lightBar = nullptr;
};

// Tells, once a data folder, each stored tune whose car, or whose donor of a part, has no preset
// in the data: such a tune is never applied, and a part whose donor is missing stays as it was.
void tellUnknownCars(const GameData& data);

// The base preset of `key` (any case) with `tune` applied and named "<base>~<paint>~<vinyl>~<rim>
// ~<rim paint>", "-" for each part it lacks; the base unchanged without a tune; none without a
// base preset.
std::optional<CarPreset> preset(const std::string& key, const GameData& data, const std::optional<CarTune>& tune);
// The tuned car of a preset or model key; without `tune`, the key's stored tune. Null when it
// cannot be built.
std::shared_ptr<Car> build(const std::string& key, const Host& host, const std::optional<CarTune>& tune);
// Builds the tuned car and makes it the player's, where the old one stood, 0.6 m up; then the light
// bar takes the car's physics model name, else the key. Nothing changes when it cannot be built.
void replacePlayerCar(const Host& host, const std::string& key, const std::optional<CarTune>& tune);

// The paint colours of every preset, each name once, by finish and then name.
std::vector<PresetColour> paints(const GameData& data);
// The presets of `car` with a vinyl, the first of each vinyl.
std::vector<CarPreset> vinylDonors(const GameData& data, const std::string& car);
// The presets whose front wheels come from the WHEELS model with a rim, the first of each rim.
std::vector<CarPreset> rimDonors(const GameData& data);
// The presets with an aftermarket spoiler model, the first of each spoiler node.
std::vector<CarPreset> spoilerDonors(const GameData& data);
// The body kit numbers of a car model, ascending; [0] when the model cannot be read.
std::vector<int> kits(const GameData& data, const std::string& car);

}  // namespace CarTuning
}  // namespace sorvanne
