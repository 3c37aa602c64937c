/*
 * Computes the pad light's colour and keeps the settings behind it. Construction loads the stored
 * settings and then lays a start-up override over them. select() picks the active car's record,
 * and the setters change the active settings and pass them to store(), which files and saves them
 * unless an override is present. color() works on the active settings together with pursuit, heat
 * and stateSince: the mode gives a base colour, a pursuit state may replace it, and brightness
 * scales the result.
 */
#include "input/LightBarConfig.h"

#include "core/Config.h"
#include "core/JsonRead.h"
#include "core/SettingsFile.h"
#include "core/Warn.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <glm/common.hpp>
#include <limits>
#include <numbers>

namespace sorvanne {
namespace {

using Json = nlohmann::json;
constexpr double kPiD = std::numbers::pi;

const LightBarMode kModes[] = {LightBarMode::paint, LightBarMode::custom, LightBarMode::police,
                               LightBarMode::heat, LightBarMode::off};

double square(double v) { return v * v; }

glm::dvec3 policeStrobe(double g, double level) {
    const double flicker = 0.55 + 0.45 * square(std::cos(24.0 * g));
    const double red = std::cos(8.0 * g) > 0.2 ? 1.0 : 0.0;
    const double blue = std::cos(8.0 * g + kPiD) > 0.2 ? 1.0 : 0.0;
    return level * flicker * glm::dvec3(red, 0.25 * blue, blue);
}

// Throws Error on an unknown mode or a stateColors that is no boolean; load() catches it.
LightBarSettings decodeSettings(const Json& value, const std::string& where) {
    JsonRead::object(value, where);
    LightBarSettings s;
    const std::string mode = JsonRead::string(JsonRead::required(value, "mode", where), where + ".mode");
    const auto parsed = lightBarMode(mode);
    if (!parsed) throw Error(where + ".mode desconocido");
    s.mode = *parsed;
    s.color = JsonRead::numbers(JsonRead::required(value, "color", where), where + ".color");
    s.brightness = JsonRead::number(JsonRead::required(value, "brightness", where), where + ".brightness");
    const Json& stateColors = JsonRead::required(value, "stateColors", where);
    if (!stateColors.is_boolean()) throw Error(where + ".stateColors debe ser verdadero o falso");
    s.stateColors = stateColors.get<bool>();
    return s;
}

// The float's shortest decimal text as a double, so 0.4f is written 0.4 and not 0.4000000059604645.
double shortest(float value) {
    char text[32];
    // to_chars writes no terminator, and strtod needs one. A float's shortest text is far below 32
    // characters, so there is room for it.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

Json encodeSettings(const LightBarSettings& s) {
    // JSON has no infinities or NaN: such a record cannot be encoded.
    const bool finite = std::isfinite(s.brightness) &&
                        std::all_of(s.color.begin(), s.color.end(), [](float c) { return std::isfinite(c); });
    if (!finite) return Json::object();
    Json color = Json::array();
    for (float c : s.color) color.push_back(shortest(c));
    return Json{{"mode", rawValue(s.mode)},
                {"color", color},
                {"brightness", shortest(s.brightness)},
                {"stateColors", s.stateColors}};
}

bool isHexColour(const std::string& text) {
    return text.size() == 6 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

const char* rawValue(LightBarMode mode) {
    switch (mode) {
        case LightBarMode::paint: return "paint";
        case LightBarMode::custom: return "custom";
        case LightBarMode::police: return "police";
        case LightBarMode::heat: return "heat";
        case LightBarMode::off: return "off";
    }
    return "paint";
}

// The match is exact, so parse() lowers the case of its text first.
std::optional<LightBarMode> lightBarMode(const std::string& raw) {
    for (LightBarMode m : kModes)
        if (raw == rawValue(m)) return m;
    return std::nullopt;
}

const std::array<LightBarModeLabel, 5> LightBar::modes = {{
    {LightBarMode::paint, "Color de la pintura", "Paint colour"},
    {LightBarMode::custom, "Color propio", "Custom colour"},
    {LightBarMode::police, "Luces de policía", "Police lights"},
    {LightBarMode::heat, "Según el calor", "Heat level"},
    {LightBarMode::off, "Apagada", "Off"},
}};

LightBar& LightBar::shared() {
    static LightBar instance;
    return instance;
}

LightBar::LightBar() {
    // The stored settings must be loaded before parse(), which takes them as its base: an override
    // of "police" changes the mode and keeps the stored colour, brightness and stateColors.
    load();
    auto text = Config::lightBar;
    // The environment is asked only when Config::lightBar holds no value. Text that does not parse
    // leaves the loaded settings active, with no override.
    if (!text) text = platform::environment("SORVANNE_LIGHTBAR");
    if (!text) return;
    if (auto parsed = parse(*text, settings)) {
        override = parsed;
        settings = *parsed;
    }
}

glm::vec3 LightBar::color(double t, const glm::vec3& paint) {
    lastClock = t;
    // Off returns before the pursuit colours, so a chase does not light the bar in this mode.
    if (settings.mode == LightBarMode::off) return glm::vec3(0.0f);
    // clamp would let NaN through, so NaN counts as heat 1.
    const float h = std::isnan(heat) ? 1.0f : std::clamp(heat, 1.0f, 10.0f);

    glm::dvec3 base(paint);
    switch (settings.mode) {
        case LightBarMode::paint: break;
        case LightBarMode::custom:
            // A list of another length leaves the paint colour as the base.
            if (settings.color.size() == 3) base = {settings.color[0], settings.color[1], settings.color[2]};
            break;
        case LightBarMode::police: base = policeStrobe(0.8 * t, 0.85); break;
        case LightBarMode::heat: base = glm::dvec3(heatColor(h, t)); break;
        case LightBarMode::off: break;
    }

    glm::dvec3 c = base;
    if (settings.stateColors) {
        // Busted and evaded are timed from the state change, while chase and cooldown run on the
        // clock t itself.
        const double d = t - stateSince;
        switch (pursuit) {
            case PursuitLight::none: break;
            case PursuitLight::chase: {
                // Faster and brighter with the heat, from 0.7 at heat 1 to 1.0 at heat 5.
                const double h5 = std::min(double(h), 5.0);
                // Heat 3 runs the strobe at 1.3 times the clock with level 0.85. Heat above 5
                // stays at 1.6 times and level 1.0.
                c = policeStrobe(t * (1.0 + 0.15 * (h5 - 1.0)), 0.625 + 0.075 * h5);
                break;
            }
            case PursuitLight::cooldown: {
                // Each 2.4 s cycle is orange in its first half and blue in its second. The squared
                // sine peaks in the middle of each half (u = 0.25 and 0.75) and is zero at the
                // change, so the colours swap at the dimmest level, 0.15.
                const double u = std::fmod(t, 2.4) / 2.4;
                const double w = 0.15 + 0.85 * square(std::sin(2.0 * kPiD * u));
                c = u < 0.5 ? w * glm::dvec3(1.0, 0.5, 0.0) : w * glm::dvec3(0.0, 0.25, 1.0);
                break;
            }
            case PursuitLight::busted:
                // Red swells from 0.35 to 1.0 and back every 0.8 s, starting at 0.35 when the
                // state begins.
                c = {0.35 + 0.65 * std::fabs(std::sin(kPiD * d / 0.8)), 0.0, 0.0};
                break;
            case PursuitLight::evaded:
                if (d < 1.2) {
                    // Steps of 0.2 s alternate between full and a tenth: bright from 0, 0.4 and
                    // 0.8 s, dim in between and in the last step before the fade.
                    const double v = std::fmod(std::floor(d / 0.2), 2.0) == 0.0 ? 1.0 : 0.1;
                    c = {0.0, v, 0.25 * v};
                } else if (d < 2.0) {
                    const double s = (d - 1.2) / 0.8;  // fade from green to the base
                    // At d = 1.6, s is 0.5 and the colour is half green, half base. From 2 s on, c
                    // keeps the base it started with.
                    c = {s * base.r, (1.0 - s) + s * base.g, 0.25 * (1.0 - s) + s * base.b};
                }
                break;
        }
    }
    // Brightness scales the pursuit colours too. The clamp keeps the result in 0…1 for a
    // brightness above 1 or below 0.
    return glm::clamp(glm::vec3(c * double(settings.brightness)), 0.0f, 1.0f);
}

// Blends between neighbouring stops, one per heat level from 1 to 5. Heat 2.5 gives c = 1.5, i = 1
// and f = 0.5, halfway between the second and third stops: (1, 0.675, 0).
glm::vec3 LightBar::heatColor(float heat, double time) {
    static const glm::vec3 stops[5] = {
        {0.0f, 1.0f, 0.2f}, {1.0f, 0.9f, 0.0f}, {1.0f, 0.45f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.5f}};
    const float c = std::isnan(heat) ? 0.0f : std::clamp(heat - 1.0f, 0.0f, 4.0f);
    // The cap at 3 keeps i + 1 inside the table: heat 5 gives i = 3 and f = 1, which is the last
    // stop.
    const int i = std::min(int(c), 3);
    const float f = c - float(i);
    glm::vec3 colour = stops[i] * (1.0f - f) + stops[i + 1] * f;
    // From heat 5 the colour also pulses between 0.6 and full strength, once every two thirds of a
    // second.
    if (heat >= 5.0f) colour *= float(0.6 + 0.4 * std::fabs(std::sin(1.5 * kPiD * time)));
    return colour;
}

// A car without a record shows the defaults and gets its own entry only when store() runs. Under
// an override the settings stay as they are, but the car is still remembered and onChange still
// called.
void LightBar::select(const std::optional<std::string>& key) {
    car = key;
    if (!override) {
        auto it = key ? perCar.find(*key) : perCar.end();
        settings = it != perCar.end() ? it->second : defaults;
    }
    if (onChange) onChange(settings);
}

void LightBar::setMode(LightBarMode mode) {
    settings.mode = mode;
    store();
}

void LightBar::setCustomColor(const glm::vec3& rgb) {
    settings.color = {rgb.r, rgb.g, rgb.b};
    settings.mode = LightBarMode::custom;
    store();
}

// Files the changed settings under the selected car, or as the defaults when none is selected.
// Under an override the change goes into the override instead, so it survives a later select() and
// reaches neither perCar nor the disk.
void LightBar::store() {
    if (override) {
        override = settings;
        if (onChange) onChange(settings);
        return;
    }
    if (car)
        perCar[*car] = settings;
    else
        defaults = settings;
    save();
    if (onChange) onChange(settings);
}

std::optional<LightBarSettings> LightBar::parse(const std::string& text, const LightBarSettings& base) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });

    if (auto mode = lightBarMode(lower)) {
        LightBarSettings s = base;
        s.mode = *mode;
        return s;
    }
    std::string hex;
    if (lower.rfind("custom:", 0) == 0)
        hex = lower.substr(7);
    else if (lower.rfind("#", 0) == 0)
        hex = lower.substr(1);
    // Text with neither prefix leaves hex empty, which fails the length test and ends in the
    // warning.
    if (isHexColour(hex)) {
        // Each pair of digits becomes 0…1: in "ff6600", byte(1) reads "66", 102, and gives 0.4.
        // The check above ensures that stoi meets only hex digits.
        const auto byte = [&](int i) { return float(std::stoi(hex.substr(size_t(i) * 2, 2), nullptr, 16)) / 255.0f; };
        LightBarSettings s = base;
        s.mode = LightBarMode::custom;
        s.color = {byte(0), byte(1), byte(2)};
        return s;
    }
    warn("--lightbar: valor no válido «" + text + "» (paint|police|heat|off|custom:RRGGBB)");
    return std::nullopt;
}

void LightBar::load() {
    using Kind = SettingsFile::Setting::Kind;
    // Colours and brightness are floats of any value and a colour a list of any length: the
    // colour is used only with three elements, and the final colour is clamped. A mode, and a
    // "lightBar" that is no object, are checked by the record's reader: the whole record is then
    // unusable.
    constexpr double kFloat = std::numeric_limits<float>::max();
    constexpr size_t kAnyLength = std::numeric_limits<size_t>::max();
    static constexpr SettingsFile::Setting kTable[] = {
        {"default", Kind::object},
        {"default.color", Kind::numbers, -kFloat, kFloat, kAnyLength},
        {"default.brightness", Kind::number, -kFloat, kFloat},
        {"default.stateColors", Kind::boolean},
        {"cars", Kind::object},
        {"cars.*", Kind::object},
        {"cars.*.color", Kind::numbers, -kFloat, kFloat, kAnyLength},
        {"cars.*.brightness", Kind::number, -kFloat, kFloat},
        {"cars.*.stateColors", Kind::boolean},
    };
    // The built-in settings are the fallback record for both the defaults and each car.
    const Json builtIn = encodeSettings(LightBarSettings{});
    const auto stored =
        SettingsFile::read("lightBar", kTable, {{"default", builtIn}, {"cars", {{"*", builtIn}}}});
    if (!stored) return;
    try {
        const Json& lightBar = JsonRead::object(*stored, "lightBar");
        // Everything is decoded into locals first, so an Error in any record leaves defaults,
        // perCar and settings as they were.
        LightBarSettings newDefaults;
        if (const Json* d = JsonRead::optional(lightBar, "default")) newDefaults = decodeSettings(*d, "default");
        std::map<std::string, LightBarSettings> newPerCar;
        if (const Json* cars = JsonRead::optional(lightBar, "cars")) {
            for (const auto& [key, value] : JsonRead::object(*cars, "cars").items())
                newPerCar[key] = decodeSettings(value, "cars." + key);
        }
        defaults = newDefaults;
        perCar = std::move(newPerCar);
        // The active settings are the defaults until select() names a car.
        settings = defaults;
    } catch (const Error&) {
        warn("settings.json: «lightBar» no válido, se usan los valores por defecto");
    }
}

// Writes the defaults and all cars as one record. A failed write only warns, and the settings in
// memory stay in use.
void LightBar::save() {
    Json cars = Json::object();
    for (const auto& [key, value] : perCar) cars[key] = encodeSettings(value);
    const Json lightBar{{"default", encodeSettings(defaults)}, {"cars", cars}};
    try {
        SettingsFile::write("lightBar", lightBar);
    } catch (const Error& e) {
        warn("No se pudo guardar " + SettingsFile::path().string() + ": " + e.what());
    }
}

}  // namespace sorvanne
