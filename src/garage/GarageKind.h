#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace sorvanne {

// The five front-end stages: the main menu's room, the safehouse, the customisation shop, its back
// room and the car lot.
enum class GarageKind { mainFE, safehouse, customShop, backroom, carLot };

inline constexpr std::array<GarageKind, 5> kGarageKinds{GarageKind::mainFE, GarageKind::safehouse,
                                                         GarageKind::customShop, GarageKind::backroom,
                                                         GarageKind::carLot};

// "main_fe", "career_safehouse", "customization_shop", "backroom", "car_lot".
constexpr std::string_view rawValue(GarageKind kind) {
    switch (kind) {
    case GarageKind::mainFE: return "main_fe";
    case GarageKind::safehouse: return "career_safehouse";
    case GarageKind::customShop: return "customization_shop";
    case GarageKind::backroom: return "backroom";
    case GarageKind::carLot: return "car_lot";
    }
    return {};
}

// The music's ambience zone while a kind's room is shown: the main menu's room plays the menus'
// own zone, both shop rooms share one.
constexpr int ambienceZone(GarageKind kind) {
    switch (kind) {
    case GarageKind::mainFE: return 11;
    case GarageKind::safehouse: return 9;
    case GarageKind::customShop:
    case GarageKind::backroom: return 10;
    case GarageKind::carLot: return 12;
    }
    return 11;
}

// The kind whose raw value is exactly `raw`; none for any other text.
constexpr std::optional<GarageKind> garageKind(std::string_view raw) {
    for (const GarageKind kind : kGarageKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

}  // namespace sorvanne
