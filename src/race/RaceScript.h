#pragma once

// A race's mission script as the race sees it, and the game actions a race offers the script. The
// interpreter lives above the race and is made through the race system's host; the race only
// tells it the race's states, passes it messages and ticks it. Frame thread only.

#include <cstdint>
#include <functional>
#include <glm/vec3.hpp>
#include <optional>
#include <string>

namespace sorvanne {

class RaceScript {
public:
    virtual ~RaceScript() = default;
    // "prerace", "racing", "postrace" or "done".
    virtual void enter(const std::string& state) = 0;
    // A message without arguments to the handlers of the current state.
    virtual void send(const std::string& message) = 0;
    // Runs the script's timers and the position triggers the player's car is in.
    virtual void update(float dt, std::optional<glm::vec3> playerPos) = 0;
    virtual std::string state() const = 0;
};

// The actions a race serves its script; positions are world metres.
struct RaceScriptActions {
    std::function<void(const std::string&)> log;
    std::function<void(int64_t car, bool on)> forceAIControl;
    std::function<void(float seconds)> sabotageEngine;
    std::function<void(glm::vec3 pos, float rotation, const std::string& type)> spawnCop;
    std::function<void(bool)> setCopsEnabled;
    std::function<void()> bailPursuit;
    std::function<void()> noNewPursuits;
    std::function<void(bool toBlack)> fade;
    std::function<void(const std::string&)> message;
    std::function<void(int64_t)> cellCall;
    std::function<void(int64_t)> sms;
    std::function<void()> call911;
    std::function<void()> introRace;
    std::function<void(glm::vec3 pos, float radius)> nukeSmack;
    std::function<void()> jumpToCarLot;
    std::function<void(const std::string& state)> stateChanged;
};

}  // namespace sorvanne
