// fe-cameras.json of the sample data folder.
#include "SampleStage.h"

#include <cmath>

namespace sample {
namespace cameras {
namespace {

// A whole number as a JSON integer, as converters write it; the rest as decimals.
Json number(double v) { return std::trunc(v) == v ? Json(int(v)) : Json(v); }

// Angles in degrees, distances in metres, times in seconds.
Json pose(double orbitV, double orbitH, double radius, double fov, Json lookAt, double animSpeed, double damping,
          int periods, double roll = 0) {
    return {{"orbitV", number(orbitV)}, {"orbitH", number(orbitH)},       {"radius", number(radius)},
            {"roll", number(roll)},     {"fov", number(fov)},             {"lookAt", lookAt},
            {"animSpeed", animSpeed},   {"damping", number(damping)},     {"periods", periods}};
}

}  // namespace
}  // namespace cameras

void writeFECameras(const fs::path& dataFolder) {
    using cameras::pose;
    const Json angles = {
        // Each stage opens wide and settles close on the car.
        {"angle_entry_main_fe", pose(80, 150, 14, 60, {0, 0, 1.2}, 0.6, 8, 1)},
        {"angle_final_main_fe", pose(95, -20, 6, 55, {0, 0, 0.6}, 2.0, 6, 1)},
        {"angle_entry_career_safehouse", pose(84, 60, 12, 58, {0, 0, 1.0}, 0.6, 8, 1)},
        {"angle_final_career_safehouse", pose(97, 25, 6.5, 52, {0.3, 0, 0.6}, 1.8, 7, 1)},
        {"angle_entry_customization_shop", pose(70, -90, 11, 60, {0, 0, 1.5}, 0.6, 8, 1)},
        {"angle_final_customization_shop", pose(100, -45, 5.5, 55, {0, 0, 0.5}, 1.6, 5, 2)},
        {"angle_entry_backroom", pose(85, 120, 9, 60, {0, 0, 1.0}, 0.6, 8, 1)},
        {"angle_final_backroom", pose(96, 160, 5.8, 56, {0, 0, 0.6}, 1.6, 8, 1)},
        {"angle_entry_car_lot", pose(82, 90, 13, 60, {0, 0, 1.0}, 0.6, 8, 1)},
        {"angle_final_car_lot", pose(98, 35, 7, 50, {0, 0, 0.5}, 1.8, 6, 2)},
        {"angle_qr_default", pose(94, -30, 6.2, 54, {0, 0, 0.55}, 1.2, 8, 1)},
        // The menus' own poses; the career screen leans the camera a little.
        {"angle_mainmenu", pose(93, -15, 6.4, 55, {0, 0, 0.6}, 1.0, 8, 1)},
        {"angle_career", pose(99, 200, 6.0, 52, {-0.4, 0, 0.6}, 1.2, 7, 1, 2)},
        {"angle_reputation", pose(102, 300, 7.5, 58, {0, 0, 0.8}, 1.4, 8, 1)},
        {"angle_car_select", pose(96, 10, 6.8, 54, {0, 0, 0.5}, 0.8, 9, 1)},
        {"angle_customize_main", pose(101, -60, 5.2, 55, {0.5, 0, 0.5}, 0.9, 8, 1)},
        {"angle_customize_category", pose(105, 40, 4.5, 50, {1.2, 0, 0.4}, 0.9, 6, 2)},
    };
    const Json screens = {
        {"mainmenu", "angle_mainmenu"},
        {"career_manager", "angle_career"},
        {"career_mainmenu_sub", "angle_career"},
        {"career_safehousereputationoverview", "angle_reputation"},
        {"career_car_select", "angle_car_select"},
        {"carlot_car_select", "angle_car_select"},
        {"customize_customizemain", "angle_customize_main"},
        {"customize_customizecategory", "angle_customize_category"},
        {"customize_customizecategory_2051", "angle_customize_category"},
        {"customize_customizeparts", "angle_customize_category"},
        {"customize_customizeparts_257", "angle_customize_main"},
        {"customize_customizegenerictop_259", "angle_customize_category"},
    };
    // Keys in any case or by their front-end name; a cost of 100 is not on sale (the start car), 101
    // is the cheapest that is, a car unlocked at a bin below the career's is locked, and a car without
    // a model is never listed.
    const Json cars = {
        {"m3_gtre46", {{"cost", 100}, {"unlockedAt", 16}, {"manufacturer", 1}}},
        {"RIVALCOUPE", {{"cost", 42000}, {"unlockedAt", 14}, {"manufacturer", 13}}},
        {"GTI", {{"cost", 101}, {"unlockedAt", 16}, {"manufacturer", 22}}},
        {"Rx8", {{"cost", 26500}, {"unlockedAt", 12}, {"manufacturer", 6}}},
        {"NOMODEL", {{"cost", 90000}, {"unlockedAt", 2}, {"manufacturer", 4}}},
    };
    writeJson(dataFolder / "fe-cameras.json", {{"angles", angles}, {"screens", screens}, {"cars", cars}});
}

}  // namespace sample
