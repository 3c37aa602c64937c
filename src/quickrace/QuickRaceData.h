#pragma once

#include "quickrace/QRCar.h"
#include "quickrace/QRSettings.h"
#include "quickrace/QRTrack.h"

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

// The events of one race kind in an area (0 college, 1 coastal, 2 city, any other every area),
// rival bins 21 and then 15 down to 1, each event once; challenges never list.
std::vector<QRTrack> tracks(const RaceDatabase& db, RaceEvent::Kind mode, int region, const CareerSave* save);

// Tells, once a data folder, each event the stored choices name that the database lacks; the
// track list then chooses as if none were stored.
void tellStoredEvents(const QRSettings& settings, const RaceDatabase& db);

// The event run the other way round: the one whose eventId is this one's with ".r", in any case.
const RaceEvent* reversed(const RaceEvent& event, const RaceDatabase& db);

// The car list before locks, read afresh: physics records, presets and front-end car data.
std::vector<QRCar> buildCars(const GameData& data, const FEAssets* assets);

}  // namespace QuickRaceData
}  // namespace sorvanne
