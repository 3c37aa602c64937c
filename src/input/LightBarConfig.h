#pragma once

#include <array>
#include <functional>
#include <glm/vec3.hpp>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

enum class LightBarMode { paint, custom, police, heat, off };

// "paint", "custom", "police", "heat", "off".
const char* rawValue(LightBarMode mode);
std::optional<LightBarMode> lightBarMode(const std::string& raw);

// The pursuit state the light shows, in the police manager's order.
enum class PursuitLight { none, chase, cooldown, busted, evaded };

struct LightBarSettings {
    LightBarMode mode = LightBarMode::paint;
    std::vector<float> color{1.0f, 0.4f, 0.0f};  // the custom colour; used only with three elements
    float brightness = 1.0f;
    bool stateColors = true;  // pursuit-state colours override the mode's colour

    bool operator==(const LightBarSettings&) const = default;
};

struct LightBarModeLabel {
    LightBarMode mode;
    const char* spanish;
    const char* english;
};

// The colour policy of the pads' light bar, with the settings stored per car in settings.json
// under "lightBar" and a start-up override from --lightbar or SORVANNE_LIGHTBAR.
class LightBar {
public:
    static LightBar& shared();

    // Built-in defaults, then the stored settings, then the start-up override.
    LightBar();

    static const std::array<LightBarModeLabel, 5> modes;

    LightBarSettings settings;
    std::map<std::string, LightBarSettings> perCar;
    LightBarSettings defaults;
    std::optional<std::string> car;
    std::optional<LightBarSettings> override;  // while present it wins and nothing is saved
    PursuitLight pursuit = PursuitLight::none;
    float heat = 1.0f;
    double stateSince = 0.0;  // clock time of the last change of `pursuit`
    double lastClock = 0.0;   // time of the last color(time:paint:) call
    std::function<void(const LightBarSettings&)> onChange;

    // The colour at time t (the pad service's uptime clock), given the paint mode's colour.
    glm::vec3 color(double time, const glm::vec3& paint);
    static glm::vec3 heatColor(float heat, double time);

    void select(const std::optional<std::string>& car);
    void setMode(LightBarMode mode);
    void setCustomColor(const glm::vec3& rgb);

    // A mode name or "custom:RRGGBB" / "#RRGGBB", any case; none (with a message) otherwise.
    static std::optional<LightBarSettings> parse(const std::string& text, const LightBarSettings& base);

    void load();
    void save();

private:
    void store();
};

}  // namespace sorvanne
