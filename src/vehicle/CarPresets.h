#pragma once

#include "vehicle/CarPreset.h"

#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class GameData;

// The data folder's presets.json, read once per folder (the last folder asked for is kept).
// Callable from any thread; callers get copies.
namespace CarPresets {

// Every preset in file order; empty when the file is missing, or, with a warning saying why, when
// it does not read or decode (one bad preset fails the whole file).
std::vector<CarPreset> all(const GameData& data);
// The first preset whose name equals `name` ignoring case.
std::optional<CarPreset> named(const std::string& name, const GameData& data);
// The presets that carry a rival rank, by rank; equal ranks keep file order.
std::vector<CarPreset> zuredurov(const GameData& data);

}  // namespace CarPresets
}  // namespace sorvanne
