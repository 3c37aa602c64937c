#pragma once

// The race service bound to one engine: the race database and the barrier world, stepped by a
// frame hook, offering the free-roam races at their engage markers. Frame thread only.

#include "input/KeySet.h"
#include "race/RaceData.h"
#include "race/RaceWorld.h"

#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class GameData;
class RoadNet;

class RaceSystem {
public:
    // What the race system uses of its engine; the engine's race hook-up fills it in.
    struct Host {
        const void* engine = nullptr;  // identity of the engine served
        const GameData* data = nullptr;
        RaceWorld::Scene scene;
        std::vector<std::function<void(float)>>* frameHooks = nullptr;
        std::function<std::optional<glm::vec3>()> drivenCar;  // the player's car while driving, else none
        const KeySet* keys = nullptr;
        RoadNet* roads = nullptr;  // the AI world's road graph; none without an AI world
    };

    // What one free-roam step decided.
    struct Offer {
        const RaceEvent* prompt = nullptr;    // entered this event's zone: show its prompt
        const RaceEvent* accepted = nullptr;  // accept went down inside its zone: start it
    };

    // Heights within this of an engage marker see its offer.
    static constexpr float kEngageHeight = 15.0f;

    // The race system of this engine, created on first use: loads races.json, becomes shared()
    // in place of another engine's, adds its frame hook and prints the "Carreras: " count line.
    // None when the races cannot be read (the loader has said why).
    static std::shared_ptr<RaceSystem> attach(const Host& host);
    // The engine is going away: its race system stops being shared().
    static void detach(const void* engine);
    static std::shared_ptr<RaceSystem>& shared();

    RaceSystem(Host host, std::shared_ptr<const RaceDatabase> db);

    // The free-roam offers: the events that have an engage point, in order. An engage point
    // without x, y and z is refused with a "Carreras: " line.
    void setWorldEvents(const std::vector<RaceEvent>& events);
    // One free-roam step with the car at `car` and accept held or not: a prompt once per entry
    // into a zone, a start only on the frame accept goes down.
    Offer offer(glm::vec3 car, bool accept);
    // Return, keypad Enter or any pad's A.
    bool acceptHeld() const;
    void update(float dt);

    Host host;
    std::shared_ptr<const RaceDatabase> db;
    RaceWorld world;
    std::vector<RaceEvent> worldEvents;
    std::optional<std::string> promptEvent;  // id of the event whose prompt shows
    bool prevAccept = false;
};

}  // namespace sorvanne
