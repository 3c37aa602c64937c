#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <optional>
#include <string>

namespace sorvanne {

// One car a quick-race player may pick.
struct QRCar {
    // The car-select screen's list of the car; 2 stands for no list.
    enum class List : int { stock = 0, career = 1, bonus = 3 };

    std::string id;     // what a player picks and settings keep: the model, or the preset's name
    std::string model;  // the name of cars/<model>.glb
    std::optional<std::string> preset;
    List list = List::stock;
    bool locked = false;
    std::optional<int> unlockBin;   // the rival rank whose defeat frees it
    std::optional<int> unlockedAt;  // the career bin from which on it is free
    std::optional<uint32_t> bonusText;  // front-end string of how a bonus car is won; picks its rule
    std::string name;
    uint32_t logo = 0;  // front-end texture hash of the make's logo
    glm::vec3 stats{0.0f};  // acceleration, top speed, handling: 0.15 … 1 across the list

    bool operator==(const QRCar&) const = default;
};

}  // namespace sorvanne
