#pragma once

#include <filesystem>
#include <glm/vec3.hpp>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvanne {

struct GarageInfo;

// What a user mod changes in one garage; every field may be absent.
struct GarageMod {
    // A showroom car parked inside.
    struct Display {
        std::string car;                   // model key: cars/<car>.glb
        std::optional<std::string> paint;  // hexadecimal colour; white when absent
        std::vector<float> offset;         // from the parking spot: along out, along left (missing: 0)
        std::optional<float> yaw;          // degrees from the garage's outward heading

        bool operator==(const Display&) const = default;
    };

    std::optional<std::string> name;
    std::optional<std::string> interior;  // interiors/<interior>.glb in place of the kind's own
    std::optional<std::string> tint;      // hexadecimal colour multiplied into the interior
    std::optional<std::vector<Display>> display;

    bool operator==(const GarageMod&) const = default;
};

// Garage mods: mod.json files in the sub-folders of the first place that yields one.
namespace GarageMods {

// Showroom cars are built and settled when a garage is placed; more than this is none of a mod's.
inline constexpr size_t kMaxDisplayCars = 8;

// Where mods are looked for, in order: $SORVANNE_MODS when set, `mods` two levels above the data
// folder, `mods` in the user folder.
std::vector<std::filesystem::path> places(const std::filesystem::path& dataRoot);

// The garages a mod.json changes, by key; throws Error when it is not such a file. An interior
// whose name the interior library would refuse, or a showroom car whose name is not a plain file
// name, is dropped, as are showroom cars past kMaxDisplayCars; a colour that is no hexadecimal
// number is kept (it reads as white). One line in `lines` for each, naming `mod`.
std::map<std::string, GarageMod> decode(std::string_view text, const std::string& mod, std::vector<std::string>& lines);

// Each field `mod` sets replaces that field of into[key]; a new key takes `mod` whole.
void merge(std::unordered_map<std::string, GarageMod>& into, const std::string& key, const GarageMod& mod);

// The merged mods by garage key from the first place of `places` whose mod folders, taken in name
// order, change at least one garage. Never fails: a place or folder without mods is passed over
// in silence, a mod.json that cannot be used (or is no regular file) with a warning. With
// `garages` given, a mod of a key that is none of theirs is told and left out; its place still
// shadows the later ones.
std::unordered_map<std::string, GarageMod> load(const std::filesystem::path& dataRoot,
                                                const std::vector<GarageInfo>* garages = nullptr);

// A tint or paint colour: "RRGGBB" in base 16, any "#" removed; white when absent, empty or not a
// 32-bit hexadecimal number.
glm::vec3 color(const std::optional<std::string>& tint);

}  // namespace GarageMods
}  // namespace sorvanne
