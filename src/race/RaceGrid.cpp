/*
 * Places cars on the starting grid and decides who races, how skilled they are and what they
 * drive. The RaceGrid functions work from the race record and the road widths either side of the
 * line, with lateral offsets positive to the right; startRolling is the one that changes a car.
 * opponentCar tries the record's preset, then its car type, then a list chosen by bin, building
 * through the caller's Source and drawing from the caller's random generator, so the order of
 * calls affects which cars and paints come out.
 */
#include "race/RaceGrid.h"

#include "physics/PhysicsMath.h"
#include "race/RaceData.h"
#include "vehicle/Car.h"
#include "vehicle/CarPreset.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {
namespace {

constexpr float kQuickRaceSkills[3] = {0.15f, 0.4f, 1.0f};
// Without catch-up the hardest level drops from 1.0 to 0.8; the other two stay the same.
constexpr float kQuickRaceSkillsNoGlue[3] = {0.15f, 0.4f, 0.8f};
constexpr float kEdgeRoom = 1.5f;  // opponents keep this far inside the road's edges

constexpr const char* kOpenCars[] = {"GTI", "RX8", "IS300", "CLIO", "PUNTO", "COBALTSS", "ECLIPSEGT", "MONARO",
                                     "A3",  "TT"};
constexpr const char* kMiddleCars[] = {"SUPRA", "IMPREZAWRX", "LANCEREVO8", "MUSTANGGT", "RX7",   "CAYMANS", "GTO",
                                       "911TURBO", "CORVETTE", "CLK500", "SL500", "ELISE", "A4", "CTS"};
constexpr const char* kTopCars[] = {"GALLARDO", "MURCIELAGO", "CARRERAGT", "SLR",    "DB9",      "VIPER",
                                    "FORDGT",   "CORVETTEC6R", "911GT2",  "SL65", "BMWM3GTR", "997S"};

glm::vec3 rgb(uint32_t hex) {
    return glm::vec3(float((hex >> 16) & 0xFF), float((hex >> 8) & 0xFF), float(hex & 0xFF)) / 255.0f;
}

bool hasPhysics(const Car& car) { return car.vehicle || car.specs; }

}  // namespace

namespace RaceGrid {

// Uses the narrower side less 1.2 m, held between 1.6 and 2.6. Sides of 5 and 3.5 give 2.3; a side
// of 2 gives 1.6, even though the grid then comes closer to the edge.
float halfSpacing(float left, float right) {
    const float w = std::min(left, right) - 1.2f;
    return w < 1.6f ? 1.6f : std::min(w, 2.6f);
}

// Two cars to a row, even k on the left and odd k on the right, so k = 3 stands on the right of
// the second row. A lone car takes the middle. Rows go back along the tangent, so on a climb the
// rear ones also sit lower.
glm::vec3 slot(int k, int n, glm::vec3 marker, glm::vec3 tangent, float halfSpacing) {
    const glm::vec3 right(tangent.y, -tangent.x, 0.0f);
    const float row = -kRowSpacing * float(k / 2);
    const float lateral = n == 1 ? 0.0f : (k % 2 == 1 ? halfSpacing : -halfSpacing);
    glm::vec3 p = marker + row * tangent + lateral * right;
    p.z = marker.z + tangent.z * row + kDropHeight;
    return p;
}

// A requested count can lower the number of opponents but not exceed the record's list; a negative
// one gives none.
size_t opponentCount(const RaceEvent& event, std::optional<int> requested) {
    if (event.kind == RaceEvent::Kind::tollbooth || event.kind == RaceEvent::Kind::challenge) return 0;
    if (!requested) return event.opponents.size();
    return std::min(event.opponents.size(), size_t(std::max(*requested, 0)));
}

// Quick races ignore the opponent's own figure and go by difficulty, clamped to 0 to 2. Otherwise
// the record holds a percentage, so 75 becomes 0.75, and a missing one means full skill.
float skill(const RaceOpponent& opponent, bool quickRace, int difficulty, bool catchUp) {
    if (quickRace) {
        const int step = std::clamp(difficulty, 0, 2);
        return catchUp ? kQuickRaceSkills[step] : kQuickRaceSkillsNoGlue[step];
    }
    if (!opponent.skill) return 1;
    return std::clamp(*opponent.skill * 0.01f, 0.0f, 1.0f);
}

// Takes the first entry of each list, with 0.2 and 1000 standing in for empty ones. The spread is
// held to at least 1 because it is a divisor. The integral and derivative come straight from the
// record, so zeros there replace the defaults of RaceCatchUpParams.
RaceCatchUpParams catchUp(const RaceEvent& event, std::optional<bool> override) {
    RaceCatchUpParams params;
    params.enabled = override.value_or(event.catchUp.enabled);
    params.skill = event.catchUp.skill.empty() ? 0.2f : event.catchUp.skill.front();
    params.spread = std::max(event.catchUp.spread.empty() ? 1000.0f : event.catchUp.spread.front(), 1.0f);
    params.integral = event.catchUp.integral;
    params.derivative = event.catchUp.derivative;
    return params;
}

std::string opponentName(const RaceOpponent& opponent, const RaceDatabase& db, const FEString& feString) {
    if (opponent.racerName) {
        // A converted disc names its racers by string key; without such a string it is shown as written.
        if (feString)
            if (std::optional<std::string> text = feString(*opponent.racerName)) return *text;
        return *opponent.racerName;
    }
    if (opponent.boss.value_or(false)) {
        // A bin without a boss cannot match, since an empty optional does not equal a string.
        for (const RaceBin& bin : db.bins)
            if (bin.boss == opponent.name) return bin.bossName();
        return "Rival";
    }
    return prettyName(opponent.name);
}

// Looks at the last piece of the path alone: "a/opponent_07" gives "RIVAL 07", "opponent" without
// digits gives "RIVAL 1", and "a/big_tony" gives "Big Tony".
std::string prettyName(std::string_view name) {
    const auto path = splitPieces(name, '/');
    const std::string_view last = path.empty() ? name : path.back();
    if (last.starts_with("opponent") || last.starts_with("character")) {
        std::string digits;
        for (const char c : last)
            if (c >= '0' && c <= '9') digits += c;
        return "RIVAL " + (digits.empty() ? std::string("1") : digits);
    }
    std::string out;
    for (const std::string_view word : splitPieces(last, '_')) out += (out.empty() ? "" : " ") + capitalised(word);
    return out;
}

// On a road too narrow for both margins the left one wins: with 1 m on each side the limits are
// 0.5 and -0.5, and the result is 0.5.
float laneOffset(float lateral, float left, float right) {
    const float low = kEdgeRoom - left;
    return std::max(std::min(lateral, right - kEdgeRoom), low);
}

// Either the flag or a positive speed makes the start rolling. The record's speed is in mph; the
// flag alone gives the default.
std::optional<float> rollingStartSpeed(const RaceEvent& event) {
    if (!event.rollingStart && !(event.initialSpeed > 0)) return std::nullopt;
    return event.initialSpeed > 0 ? event.initialSpeed * kMphToMps : kDefaultRollingSpeed;
}

void startRolling(Car& car, float speed) {
    PVehicle* vehicle = car.vehicle.get();
    if (!vehicle) return;
    // Velocity is in world space, so the body's forward axis is rotated into it; the engine is
    // then given the same speed.
    vehicle->rb.linearVel = rotate(vehicle->rb.orientation, glm::vec3(0, 0, 1)) * speed;
    vehicle->engine.matchSpeed(speed);
}

std::vector<float> dragLanes(float left, float right) {
    // Bounded so a hostile road width cannot ask for millions of lanes.
    const float room = std::clamp((left + right) / kDragLaneWidth, 0.0f, 64.0f);
    // Two lanes even where the road has room for fewer.
    const int count = std::max(int(room), 2);
    std::vector<float> lanes(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) lanes[size_t(k)] = kDragLaneWidth / 2 - left + kDragLaneWidth * float(k);
    return lanes;
}

// The lower index wins a tie. An empty list also gives 0, so a caller must not index with it
// unchecked.
int nearestLane(const std::vector<float>& lanes, float lateral) {
    int best = 0;
    for (size_t k = 1; k < lanes.size(); ++k)
        if (std::abs(lanes[k] - lateral) < std::abs(lanes[size_t(best)] - lateral)) best = int(k);
    return best;
}

}  // namespace RaceGrid

namespace RaceCars {

const std::array<glm::vec3, 10> kPaints = {rgb(0xB01818), rgb(0x1F4FA8), rgb(0xE8E8E8), rgb(0x151515),
                                           rgb(0xD9A400), rgb(0x2F7D32), rgb(0xFF6A00), rgb(0x6C6C78),
                                           rgb(0x5A1F8A), rgb(0x0F8FA0)};

// Lower bin indexes get the faster list: below 8 the top cars, 8 to 12 the middle ones, 13 and up
// or no bin the open ones.
std::span<const char* const> fallbacks(std::optional<int64_t> binIndex) {
    if (!binIndex || *binIndex >= 13) return kOpenCars;
    if (*binIndex >= 8) return kMiddleCars;
    return kTopCars;
}

glm::vec3 randomPaint(SplitMix& rng) { return kPaints[rng.next() % kPaints.size()]; }

// Returns the first car that can be built, or null when the reserve draws fail too. told gathers
// the reasons earlier choices were passed over; passedOver is written just when the search reaches
// the reserve list, so a preset that fails before a working carType leaves it untouched.
std::shared_ptr<Car> opponentCar(const RaceOpponent& opponent, const RaceEvent& event, SplitMix& rng,
                                 const Source& source, std::string* passedOver) {
    std::string told;
    if (opponent.preset) {
        if (const std::optional<CarPreset> preset = source.preset(*opponent.preset)) {
            auto car = source.build(preset->car, glm::vec3(0.7f), preset);
            if (car && hasPhysics(*car)) return car;
            told = "el preset «" + *opponent.preset + "» no da un coche con física";
        } else {
            told = "no existe el preset «" + *opponent.preset + "»";
        }
    }
    if (opponent.carType) {
        std::string key = *opponent.carType;
        // Upper-cases ASCII letters by hand, so the key does not depend on the locale.
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
        if (source.hasModel(key) && source.hasSpecs(key))
            if (auto car = source.build(key, randomPaint(rng), std::nullopt)) return car;
        told += (told.empty() ? "" : "; ") + std::string("el tipo «") + *opponent.carType + "» no tiene coche";
    }
    const auto tell = [&](const std::string& outcome) {
        if (passedOver && !told.empty()) *passedOver = told + "; " + outcome;
    };
    // One draw per key of the list: a draw may land on a key tried before, and a list whose only
    // car is missed by every draw gives none.
    const std::span<const char* const> keys = fallbacks(event.binIndex);
    const uint64_t count = keys.size();
    for (uint64_t i = 0; i < count; ++i) {
        // i shifts each draw along the list, and the outer modulo wraps it: i = 8 with a draw of 5
        // in a list of 10 gives key 3.
        const char* key = keys[(i + rng.next() % count) % count];
        if (!source.hasSpecs(key)) continue;
        if (auto car = source.build(key, randomPaint(rng), std::nullopt)) {
            tell(std::string("corre con ") + car->modelName);
            return car;
        }
    }
    if (passedOver)
        *passedOver = (told.empty() ? "" : told + "; ") + "ningún coche de reserva en " + std::to_string(count) +
                      " intentos: se queda fuera";
    return nullptr;
}

}  // namespace RaceCars
}  // namespace sorvanne
