/*
 * Starts a quick race for one or more human players and puts the engine back afterwards. start
 * swaps player 1's car into the engine's slot, opens a split screen when there are several players
 * or displays, and hands the race system the options built from the settings. One restore closure
 * undoes the split, the car and the player name, whether the race ends or fails to start. The car
 * slots and the race system are held by plain pointer, so they must outlive the race.
 */
#include "quickrace/MultiplayerRace.h"

#include "core/GameData.h"
#include "quickrace/QRSettings.h"
#include "race/RaceData.h"
#include "race/RaceSystem.h"
#include "render/TextureCache.h"
#include "vehicle/Car.h"
#include "vehicle/CarPresets.h"

#include <algorithm>

namespace sorvanne::MultiplayerRace {

QuickRaceOptions options(const RaceEvent& event, const QRSettings& settings) {
    QuickRaceOptions o;
    if (event.isLapRace() && event.kind != RaceEvent::Kind::knockout) o.laps = settings.laps;
    // With a table of four densities, a stored 9 would read entry 3 and a stored -1 entry 0.
    const int level = std::clamp(settings.traffic, 0, int(QRSettings::trafficDensity.size()) - 1);
    o.traffic = QRSettings::trafficDensity[size_t(level)];
    o.police = settings.police;
    o.catchUp = settings.catchUp;
    return o;
}

int opponents(const RaceEvent& event, const QRSettings& settings) {
    // Settings asking for 5 against an event with 3 opponents give 3; a negative setting gives 0.
    return std::clamp(settings.opponents, 0, int(event.opponents.size()));
}

std::shared_ptr<RaceSession> start(const MultiplayerHost& host, const RaceEvent& event,
                                   const std::vector<MPEntry>& entries, const QRSettings& settings, int displays,
                                   bool autopilot, std::function<void(const RaceOutcome&)> onEnd) {
    RaceSystem* races = host.races ? host.races() : nullptr;
    if (!races || entries.empty() || !host.car || !host.previousCar) return nullptr;
    // A start while a multiplayer race holds the engine keeps the engine's own car to give back.
    if (!*host.previousCar) *host.previousCar = *host.car;
    *host.car = entries.front().car;
    races->quickRaceDifficulty = settings.skill;
    QuickRaceOptions raceOptions = options(event, settings);

    std::shared_ptr<SplitScreen> split;
    // Copied before the split branch may overwrite the name, so restore can write it back in every
    // case.
    const std::string keptName = races->playerName;
    if (entries.size() > 1 || displays > 1) {
        split = std::make_shared<SplitScreen>(host.split, entries, displays);
        for (const auto& player : split->players) player->autopilot = autopilot;
        split->begin();
        // The race system learns of the other players' cars through the options; player 1's car is
        // already in the engine's slot.
        for (auto& [car, name] : split->otherHumans()) raceOptions.humans.push_back({car, name});
        if (entries.size() > 1) races->playerName = entries.front().name;
    }
    if (host.startGame) host.startGame();

    std::shared_ptr<Car>* car = host.car;
    std::shared_ptr<Car>* previousCar = host.previousCar;
    // Captures copies, not `host` or `entries`, because it can run long after this call has
    // returned. Holding `split` also keeps the split screen alive until then.
    const auto restore = [split, car, previousCar, races, keptName] {
        if (split) split->end();
        // The exchange empties the kept slot, so a later start sees that no car is being held and
        // keeps the engine's own again.
        if (*previousCar) *car = std::exchange(*previousCar, nullptr);
        races->playerName = keptName;
    };
    auto session = races->start(event, RaceContext::quickRace, opponents(event, settings), std::move(raceOptions),
                                [restore, onEnd = std::move(onEnd)](const RaceOutcome& outcome) {
                                    // Restoring comes first, so onEnd already finds the engine's
                                    // own car and name in place.
                                    restore();
                                    if (onEnd) onEnd(outcome);
                                });
    if (!session) {
        restore();
        return nullptr;
    }
    session->autopilot = autopilot;
    return session;
}

std::shared_ptr<Car> makeCar(const MultiplayerHost& host, const std::string& id, glm::vec3 paint) {
    if (!host.device || !host.data || !host.textures) return nullptr;
    // An id that names no preset is taken as the car model itself.
    const std::optional<CarPreset> preset = CarPresets::named(id, *host.data);
    return Car::create(*host.device, *host.data, *host.textures, preset ? preset->car : id, paint, CarConfig{},
                       preset);
}

}  // namespace sorvanne::MultiplayerRace
