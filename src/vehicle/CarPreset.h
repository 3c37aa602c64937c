#pragma once

#include <glm/vec3.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

// A preset's "RRGGBB" colour text as sRGB components 0…1: digits 0-9, A-F, a-f after an optional
// "+"; any other text, or a value beyond 32 bits, gives black.
glm::vec3 srgbFromHex(std::string_view text);
// Whether srgbFromHex reads the text as a number rather than falling back to black.
bool readsAsHex(std::string_view text);

struct PresetColour {
    std::string name;
    std::string rgb;  // hexadecimal RRGGBB as written
    int gloss = 0;
    std::string finish;
    std::optional<std::string> material;  // a light-material name

    glm::vec3 srgb() const { return srgbFromHex(rgb); }
};

// One dressed car of the game: model, borrowed parts, paint, vinyl, rims, tint and plate.
struct CarPreset {
    struct Solid {
        std::string slot;
        std::string part;
        std::string glb;  // the car model, by key, the part comes from
        std::string node;
    };
    struct Vinyl {
        std::string name;
        std::string texture;
        std::optional<std::string> image;  // PNG relative to the data folder
        std::optional<std::string> mask;   // PNG relative to the data folder
        int remap = 0;                     // non-zero: image channels pick palette colours
        int numColours = 0;
        std::vector<std::optional<PresetColour>> colours;
    };
    struct Rim {
        std::string name;
        std::optional<std::string> texture;    // a material name of the model
        std::optional<std::string> innerMask;  // PNG relative to the data folder
    };
    struct Tint {
        std::string name;
        std::optional<std::string> material;
        std::string rgb;
        float opacity = 0;
        bool pearl = false;
    };

    std::string name;
    std::string car;
    std::string base;
    std::optional<int> zuredurov;  // rank in the career's rival list
    int kit = 0;
    std::vector<Solid> solids;
    std::optional<PresetColour> paint;
    std::optional<Vinyl> vinyl;
    std::optional<Rim> rim;
    std::optional<PresetColour> rimPaint;
    std::optional<Tint> windowTint;
    std::optional<std::string> licensePlate;

    // The first solid filling exactly this slot.
    std::optional<Solid> solid(const std::string& slot) const;
};

}  // namespace sorvanne
