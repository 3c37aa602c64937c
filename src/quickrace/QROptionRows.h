#pragma once

// The rows of the track options screen: which race options apply to an event and mode, their
// value texts and their changes on the flow's settings, and where each row stands.

#include "quickrace/QRSettings.h"
#include "quickrace/QRTrackLists.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

struct QROptionRow {
    std::optional<uint32_t> title;         // the name's string key
    std::optional<std::string> titleText;  // the name when there is no key
    std::function<std::string()> value;
    std::function<void(int step)> change;  // +1 right, −1 left
    bool enabled = true;
};

namespace QROptionRows {

// The rows the package has objects for.
inline constexpr int kMaxRows = 9;
// Laps run 1 … 8, traffic levels 0 … 3, skill levels 0 … 2.
inline constexpr int kMaxLaps = 8, kTrafficLevels = 4, kSkillLevels = 3;
// A grid has room for four cars.
inline constexpr int kGrid = 4;

struct Context {
    RaceEvent::Kind kind = RaceEvent::Kind::circuit;
    const RaceEvent* event = nullptr;  // the event chosen for the mode, if any
    bool hasReverse = false;           // the race database has its ".r" twin
    int players = 1;
    std::string language;  // the front end's
    QRStrings strings;
};

// The rows for this event, mode and player count, in screen order; the opponent counts are brought
// into the grid's room first, and every other stored value is shown as it is (a traffic or skill
// level past its table with the nearest level's name) until a change wraps it into its range. The
// rows change `settings`, which must outlive them.
std::vector<QROptionRow> build(QRSettings& settings, const Context& context);

// The title of the screen for a kind: its string, else "opciones".
std::string title(RaceEvent::Kind kind, const QRStrings& strings);

// The screen y of the centre of row i (1-based) below the top edge `startY`.
float rowCentre(float startY, float rowH, int i);

}  // namespace QROptionRows
}  // namespace sorvanne
