#pragma once

#include <glm/vec2.hpp>
#include <optional>

namespace sorvanne {

// What the music reads of the game each frame; the defaults are the values when nothing is known.
struct MusicWorld {
    struct Place {
        enum class Kind { none, frontend, splash, game };
        Kind kind = Kind::none;
        int zone = 0;  // the ambience zone of a front-end screen

        bool operator==(const Place&) const = default;
    };
    enum class Pursuit { inactive, active, searching };

    Place place;
    std::optional<glm::vec2> carPosition;
    Pursuit pursuit = Pursuit::inactive;
    bool cooldown = false;
    bool busted = false;
    float playerSpeedMPH = 0;
    float topSpeedMPH = 160;
    float pursuitDistance = -1;  // metres to the nearest chasing cop, −1 for none
    float perpLostTime = 0;
    float timeLastCrashed = 99;
    float timeLastNailedCop = 99;
    bool collapseActive = false;  // the busting countdown runs
    float timeUntilBusted = 5;
    bool highIntensity = false;
    bool speech = false;
    bool noLicensed = false;
    bool splitScreen = false;
};

}  // namespace sorvanne
