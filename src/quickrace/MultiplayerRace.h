#pragma once

// The one start of a quick race for one to four human players: player 1's car into the engine,
// the split screen when there is more than one player or display, the race with the quick-race
// options, and all of it undone when the race ends.

#include "race/RaceSession.h"
#include "split/SplitScreen.h"

#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Device;
}

class Car;
class GameData;
class TextureCache;
struct QRSettings;
struct RaceEvent;
struct RaceOutcome;

// What a multiplayer race uses of its engine; the engine's hook-up fills it in.
struct MultiplayerHost {
    SplitScreenHost split;               // for the split screen a race opens
    std::function<RaceSystem*()> races;  // none without a race database
    std::shared_ptr<Car>* car = nullptr;  // the engine's player car
    // The engine's own car while a multiplayer race has put player 1's in its place.
    std::shared_ptr<Car>* previousCar = nullptr;
    std::function<void()> startGame;     // the menus close and the engine drives
    std::shared_ptr<platform::gpu::Device> device;  // none: no car can be built
    const GameData* data = nullptr;
    TextureCache* textures = nullptr;
};

namespace MultiplayerRace {

// Players 1–4's paints: silver, red, blue, yellow.
inline constexpr glm::vec3 stockPaints[4] = {
    {0.72f, 0.74f, 0.78f}, {0.75f, 0.08f, 0.06f}, {0.08f, 0.28f, 0.75f}, {0.95f, 0.75f, 0.05f}};

// The race's options from the settings: laps only for lap races that are no knockout, the traffic
// level clamped to the density table; no extra humans.
QuickRaceOptions options(const RaceEvent& event, const QRSettings& settings);
// The settings' opponents, at most as many as the event defines.
int opponents(const RaceEvent& event, const QRSettings& settings);

// Starts the race; none, with the engine as it was, when no race could start. `onEnd` runs once
// with the outcome after everything has been put back.
std::shared_ptr<RaceSession> start(const MultiplayerHost& host, const RaceEvent& event,
                                   const std::vector<MPEntry>& entries, const QRSettings& settings, int displays,
                                   bool autopilot, std::function<void(const RaceOutcome&)> onEnd);

// A display car of a car model or preset name, stock parts, in `paint`; none when it cannot be built.
std::shared_ptr<Car> makeCar(const MultiplayerHost& host, const std::string& id, glm::vec3 paint);

}  // namespace MultiplayerRace
}  // namespace sorvanne
