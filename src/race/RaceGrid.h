#pragma once

// The field of a race: where each car stands on the start grid, which opponents race and with what
// skill, name, catch-up and car, the speed of a rolling start and the lanes of a drag race.

#include "core/SplitMix.h"
#include "race/RaceDriver.h"

#include <array>
#include <cstdint>
#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

class Car;
class RaceDatabase;
struct CarPreset;
struct RaceEvent;
struct RaceOpponent;

namespace RaceGrid {

constexpr float kRowSpacing = 8.0f;  // metres between grid rows
constexpr float kDropHeight = 1.5f;  // cars are placed this far above the grid point
constexpr float kDragLaneWidth = 3.5f;
constexpr float kDefaultRollingSpeed = 17.8812f;  // 40 mph
constexpr float kMphToMps = 0.44703f;
// Opponents a grid builds cars for at most: each car reads its model afresh and holds buffers of
// its own, so a file listing thousands would run out of memory before its race could start.
constexpr size_t kMaxGridOpponents = 256;

// Half the side-by-side spacing on a road whose narrower half is `left` or `right` metres wide.
float halfSpacing(float left, float right);
// Grid slot k of n: rows of two 8 m apart behind the marker, odd slots to the right of travel;
// a lone car stands on the marker. `tangent` is the route's direction at its start.
glm::vec3 slot(int k, int n, glm::vec3 marker, glm::vec3 tangent, float halfSpacing);
// How many of the event's opponents race when `requested` of them are asked for (none: all).
size_t opponentCount(const RaceEvent& event, std::optional<int> requested);
// Base skill 0…1: the quick-race table for the difficulty, else the opponent's percentage.
float skill(const RaceOpponent& opponent, bool quickRace, int difficulty, bool catchUp);
// Catch-up is switched by the starter's override when it gives one, else by the event.
RaceCatchUpParams catchUp(const RaceEvent& event, std::optional<bool> override);
// The front end's string of a key; none without a front end or without that string.
using FEString = std::function<std::optional<std::string>(const std::string& key)>;
// The name shown for an opponent: its racer name (the front end's string of that key when there is
// one), a boss's bin rival name, or its key made pretty.
std::string opponentName(const RaceOpponent& opponent, const RaceDatabase& db, const FEString& feString);
// "RIVAL n" for opponent and character keys, else the last path piece's words capitalised.
std::string prettyName(std::string_view name);
// The lateral an opponent keeps: its grid lateral within 1.5 m of the road's edges.
float laneOffset(float lateral, float left, float right);
// Human start speed in m/s for a rolling start; none for a standing start.
std::optional<float> rollingStartSpeed(const RaceEvent& event);
// A car with a physics vehicle moving forward at `speed` m/s in a matching gear; others unchanged.
void startRolling(Car& car, float speed);
// Drag lane centres across a road of `left` + `right` metres, at least two.
std::vector<float> dragLanes(float left, float right);
// The lane nearest to `lateral`, the lower one on a tie.
int nearestLane(const std::vector<float>& lanes, float lateral);

}  // namespace RaceGrid

namespace RaceCars {

// Ten opponent paints, linear 0…1 channels from 0xRRGGBB.
extern const std::array<glm::vec3, 10> kPaints;

// The fallback car keys of a rival bin.
std::span<const char* const> fallbacks(std::optional<int64_t> binIndex);
// The next paint of the table drawn with `rng`.
glm::vec3 randomPaint(SplitMix& rng);

// What the car choice needs from the data: presets, models, physics and a builder.
struct Source {
    std::function<std::optional<CarPreset>(const std::string& name)> preset;
    std::function<bool(const std::string& key)> hasModel;
    std::function<bool(const std::string& key)> hasSpecs;
    // Null when the car cannot be built.
    std::function<std::shared_ptr<Car>(const std::string& key, glm::vec3 paint, const std::optional<CarPreset>&)>
        build;
};

// The opponent's preset car when it builds with physics, else its car type, else a fallback of
// its bin drawn with `rng`, one draw per key of the list; null when no draw gives a car. `passedOver`, when given, is set to why the
// car the opponent names could not be used and what it got instead; left alone when it races the
// car it names or has none named.
std::shared_ptr<Car> opponentCar(const RaceOpponent& opponent, const RaceEvent& event, SplitMix& rng,
                                 const Source& source, std::string* passedOver = nullptr);

}  // namespace RaceCars
}  // namespace sorvanne
