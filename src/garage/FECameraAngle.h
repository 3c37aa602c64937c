#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sorvanne {

class GameData;

// One orbit pose of the front-end camera, and the poses of the data folder's fe-cameras.json.
struct FECameraAngle {
    float orbitV = 0;  // degrees from straight down: 90 level with the centre, 180 straight above
    float orbitH = 0;  // degrees, heading of the eye around the vertical
    float radius = 0;  // metres from the orbit centre
    float roll = 0;    // degrees about the viewing direction
    float fov = 0;     // horizontal degrees of a 4:3 picture
    glm::vec3 lookAt{0.0f};  // the point looked at, from the orbit centre
    float animSpeed = 0;     // seconds a glide ending here takes
    float damping = 0;       // decay rate of the glide's overshoot
    int64_t periods = 1;     // quarter-oscillations of the glide's ease, at least 1

    bool operator==(const FECameraAngle&) const = default;

    // The poses by name and each front-end screen's pose name; empty until load finds the file.
    static std::unordered_map<std::string, FECameraAngle> table;
    static std::unordered_map<std::string, std::string> screens;
    static const FECameraAngle fallback;

    struct Tables {
        std::unordered_map<std::string, FECameraAngle> angles;
        std::unordered_map<std::string, std::string> screens;
    };

    // Fills table and screens from fe-cameras.json in the data folder's root, once per folder: a
    // missing or malformed file leaves both empty, without a message. Another folder replaces
    // what an earlier one filled.
    static void load(const GameData& data);
    // The "angles" and "screens" of fe-cameras.json; throws Error when a member is missing or of
    // the wrong type anywhere. A lookAt of other than three numbers reads as (0, 0, 0), periods
    // below 1 as 1.
    static Tables decode(std::string_view text);

    // table[name], else table["angle_qr_default"], else fallback.
    static FECameraAngle named(const std::string& name);
    // The pose screens[screen] names when the table has it, else table[screen], else fallback.
    static FECameraAngle forScreen(const std::string& screen);
    // From a towards b by k (not clamped); orbitH the short way round, animSpeed, damping and
    // periods those of b.
    static FECameraAngle lerp(const FECameraAngle& a, const FECameraAngle& b, float k);
};

// "FECameraAngle(orbitV: 95.0, orbitH: -20.0, radius: 6.0, roll: 0.0, fov: 55.0, lookAt: (0.0, 0.0,
// 0.6), animSpeed: 0.6, damping: 8.0, periods: 1)": the nine fields in order, floats as their
// shortest text.
std::string description(const FECameraAngle& angle);

}  // namespace sorvanne
