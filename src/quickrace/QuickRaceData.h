#pragma once

#include "quickrace/QRCar.h"
#include "quickrace/QRSettings.h"

#include <vector>

namespace sorvanne {

class FEAssets;
class GameData;
struct CareerSave;

namespace QuickRaceData {

// The stored choices, or the defaults when settings.json lacks any of them.
QRSettings loadSettings();

// Every car of the car-select lists with its lock for this save (none: a career not begun).
// Built once per data folder; only the locks are worked out on every call. Main thread only.
std::vector<QRCar> cars(const GameData& data, const FEAssets* assets, const CareerSave* save);

// The car list before locks, read afresh: physics records, presets and front-end car data.
std::vector<QRCar> buildCars(const GameData& data, const FEAssets* assets);

}  // namespace QuickRaceData
}  // namespace sorvanne
