// The HUD's pictures: the rev counter's dial, needle and glass, the nitrous and speed-breaker
// meters, the plates behind its texts and the minimap's markers, each drawn so a player sees what
// it is. Written into the front end's index beside the menus' textures.
#include "FrontendNames.h"
#include "SampleFiles.h"
#include "SampleFonts.h"
#include "SamplePNG.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace sample {
namespace hud_art {

using Rgba = std::array<float, 4>;
constexpr float kPi = 3.14159265f;

float smooth(float edge, float x) { return std::clamp(0.5f + (x - edge) * 48.0f, 0.0f, 1.0f); }  // 1 past the edge

// Straight alpha over straight alpha.
Rgba over(Rgba top, Rgba under) {
    const float a = top[3] + under[3] * (1 - top[3]);
    if (a <= 0) return {0, 0, 0, 0};
    Rgba out{0, 0, 0, a};
    for (int c = 0; c < 3; ++c) out[size_t(c)] = (top[size_t(c)] * top[3] + under[size_t(c)] * under[3] * (1 - top[3])) / a;
    return out;
}

Rgba withAlpha(Rgba c, float a) { return {c[0], c[1], c[2], c[3] * a}; }

// The screen direction of a rev count on the dial, for a needle drawn pointing down that the HUD
// turns clockwise by 66° at rest and 228° more at full scale.
float dialAngle(float fraction) { return (66.0f + 228.0f * fraction) * kPi / 180.0f; }

// A dark rounded plate with a thin rim a little lighter: what the HUD's texts stand on. A bright
// rim would read as a box's lines around the text.
Picture plate() {
    return paint(64, 32, [](float u, float v) -> Rgba {
        const float dx = std::max(std::fabs(u - 0.5f) * 64 - 26.0f, 0.0f), dy = std::max(std::fabs(v - 0.5f) * 32 - 10.0f, 0.0f);
        const float d = std::hypot(dx, dy);  // 0 inside, up to 6 at the corners' rounding
        const float inside = std::clamp(5.5f - d, 0.0f, 1.0f);
        const float rim = d > 4.0f && d < 5.5f ? 1.0f : 0.0f;
        return over(withAlpha({0.32f, 0.36f, 0.5f, 1}, rim), {0.06f, 0.07f, 0.11f, 0.9f * inside});
    });
}

// The rev counter's face: a dark disc with a light rim.
Picture dialFace() {
    return paint(128, 128, [](float u, float v) -> Rgba {
        const float r = std::hypot(u - 0.5f, v - 0.5f) * 2;
        const Rgba face{0.05f + 0.08f * (1 - r), 0.06f + 0.08f * (1 - r), 0.1f + 0.1f * (1 - r), 0.9f};
        const Rgba rim{0.75f, 0.78f, 0.85f, r > 0.93f ? 1.0f : 0.0f};
        return withAlpha(over(rim, face), 1 - smooth(0.985f, r));
    });
}

// The dial's scale up to `thousands` × 1000 rpm on a clear ground: a tick every 500 rpm, longer
// ones with the thousands' number, and the red zone over the last thousand.
Picture dialScale(int thousands) {
    const float steps = 2.0f * float(thousands), red = float(thousands - 1) / float(thousands);
    Picture p = paint(128, 128, [steps, red](float u, float v) -> Rgba {
        const float x = u - 0.5f, y = v - 0.5f, r = std::hypot(x, y) * 2;
        // The angle of this point as the needle measures it: from straight down, clockwise.
        float a = std::atan2(-x, y);
        if (a < 0) a += 2 * kPi;
        const float fraction = (a * 180.0f / kPi - 66.0f) / 228.0f;
        if (fraction < -0.01f || fraction > 1.01f) return {0, 0, 0, 0};
        if (fraction >= red && r > 0.8f && r < 0.9f) return {0.95f, 0.1f, 0.1f, 1};
        const float step = fraction * steps, nearest = std::round(step);
        const float offset = std::fabs(step - nearest) * 228.0f / steps * kPi / 180 * r * 64;  // pixels off the tick
        const bool major = int(nearest) % 2 == 0;
        const float inner = major ? 0.72f : 0.8f;
        if (r > inner && r < 0.92f && offset < (major ? 1.6f : 1.0f)) return {0.95f, 0.95f, 0.95f, 1};
        return {0, 0, 0, 0};
    });
    for (int k = 0; k <= thousands; ++k) {
        const float a = dialAngle(float(k) / float(thousands));
        const uint8_t colour[3] = {255, uint8_t(k >= thousands - 1 ? 90 : 255), uint8_t(k >= thousands - 1 ? 90 : 255)};
        drawWord(p, std::to_string(k), 64 - std::sin(a) * 43, 64 + std::cos(a) * 43, k >= 10 ? 12 : 15, colour);
    }
    return p;
}

// The needle, pointing down from the picture's centre, with its hub.
Picture needle() {
    return paint(16, 128, [](float u, float v) -> Rgba {
        const float x = (u - 0.5f) * 16, y = (v - 0.5f) * 128;  // pixels from the hub
        if (std::hypot(x, y) < 6.5f) return {0.2f, 0.2f, 0.22f, 1};
        const float half = y > 0 ? 2.6f * (1 - y / 62) : (y > -14 ? 2.6f : 0);
        return std::fabs(x) < half ? Rgba{1.0f, 0.25f, 0.1f, 1} : Rgba{0, 0, 0, 0};
    });
}

// The glass over the dial: a faint shine up and to the left, clear elsewhere.
Picture glass() {
    return paint(64, 64, [](float u, float v) -> Rgba {
        const float r = std::hypot(u - 0.5f, v - 0.5f) * 2;
        const float shine = r < 0.9f ? std::max(0.0f, 1 - std::hypot(u - 0.35f, v - 0.3f) * 3.2f) : 0;
        return {1, 1, 1, 0.18f * shine};
    });
}

// A meter's upper half ring: its frame when `fill` is off, its filling bar when on.
Picture meterArc(Rgba colour, bool fill) {
    return paint(64, 64, [colour, fill](float u, float v) -> Rgba {
        const float r = std::hypot(u - 0.5f, v - 0.5f) * 2;
        if (v > 0.5f) return {0, 0, 0, 0};
        if (fill) return r > 0.68f && r < 0.88f ? colour : Rgba{0, 0, 0, 0};
        if (r > 0.62f && r < 0.94f) return r < 0.65f || r > 0.91f ? Rgba{0.85f, 0.85f, 0.9f, 1} : Rgba{0.05f, 0.05f, 0.08f, 0.75f};
        return {0, 0, 0, 0};
    });
}

// What turns over a meter's bar: clear on its lower half, so turning it uncovers less of the arc.
Picture meterMask() {
    return paint(16, 16, [](float, float v) -> Rgba { return {1, 1, 1, v < 0.5f ? 1.0f : 0.0f}; });
}

// A round lamp with a word on it.
Picture lamp(Rgba colour, const char* word, float px) {
    Picture p = paint(48, 48, [colour](float u, float v) -> Rgba {
        const float r = std::hypot(u - 0.5f, v - 0.5f) * 2;
        const Rgba body{colour[0] * (1.1f - 0.4f * r), colour[1] * (1.1f - 0.4f * r), colour[2] * (1.1f - 0.4f * r), 1};
        return withAlpha(over({1, 1, 1, r > 0.86f ? 1.0f : 0.0f}, body), 1 - smooth(0.97f, r));
    });
    const uint8_t white[3] = {255, 255, 255};
    if (*word) drawWord(p, word, 24, 24, px, white);
    return p;
}

// The player's arrow on the minimap, pointing up: yellow with a dark outline.
Picture playerArrow() {
    return paint(32, 32, [](float u, float v) -> Rgba {
        auto inside = [](float x, float y, float grow) {  // x, y in -1…1
            return y > -0.85f - grow && y < 0.75f + grow && std::fabs(x) < (y + 0.85f) * 0.55f + grow &&
                   !(y > 0.35f - grow && std::fabs(x) < (y - 0.35f) * 1.3f - grow);
        };
        const float x = u * 2 - 1, y = v * 2 - 1;
        if (inside(x, y, 0)) return {1, 0.85f, 0.1f, 1};
        return inside(x, y, 0.14f) ? Rgba{0.05f, 0.05f, 0.05f, 1} : Rgba{0, 0, 0, 0};
    });
}

// The north indicator: an "N" on the rim of a clear disc that turns with the map.
Picture northRing() {
    Picture p = paint(128, 128, [](float u, float v) -> Rgba {
        const float d = std::hypot(u - 0.5f, v - 0.07f) * 128;
        return d < 8.5f ? Rgba{0.1f, 0.1f, 0.12f, 0.9f} : Rgba{0, 0, 0, 0};
    });
    const uint8_t white[3] = {255, 255, 255};
    drawWord(p, "N", 64, 9, 12, white);
    return p;
}

// The minimap's rim: a light ring at the edge of the round map.
Picture mapRim() {
    return paint(128, 128, [](float u, float v) -> Rgba {
        const float r = std::hypot(u - 0.5f, v - 0.5f) * 2;
        return r > 0.94f && r < 0.995f ? Rgba{0.85f, 0.8f, 0.6f, 1} : Rgba{0, 0, 0, 0};
    });
}

// A flat tint over the map, darkest at its edge.
Picture mapShade() {
    return paint(64, 64, [](float u, float v) -> Rgba {
        const float r = std::hypot(u - 0.5f, v - 0.5f) * 2;
        return {0, 0, 0.05f, r < 0.97f ? 0.25f * r * r : 0.0f};
    });
}

// The warning shown when the player drives against the race: its two words on two lines, each
// well inside a dark rim. A bright rim would box the words in, for the eye and for a reader.
Picture wrongWay() {
    Picture p = paint(360, 112, [](float u, float v) -> Rgba {
        const bool rim = u < 0.015f || u > 0.985f || v < 0.05f || v > 0.95f;
        return rim ? Rgba{0.35f, 0.02f, 0.02f, 1} : Rgba{0.75f, 0.05f, 0.05f, 0.9f};
    });
    const uint8_t white[3] = {255, 255, 255};
    drawWord(p, "SENTIDO", 180, 35, 38, white);
    drawWord(p, "CONTRARIO", 180, 77, 38, white);
    return p;
}

// The drag HUD's scale up to `thousands` × 1000 rpm: a tick every 500 rpm along the bar, red over
// the last thousand.
Picture dragScale(int thousands) {
    const float steps = 2.0f * float(thousands), red = float(thousands - 1) / float(thousands);
    return paint(256, 16, [steps, red](float u, float v) -> Rgba {
        const float step = u * steps, offset = std::fabs(step - std::round(step)) * 256 / steps;
        const bool major = int(std::round(step)) % 2 == 0;
        if (offset < 1.2f && v > (major ? 0.1f : 0.5f)) return u > red ? Rgba{1, 0.15f, 0.1f, 1} : Rgba{1, 1, 1, 1};
        return {0, 0, 0, 0};
    });
}

// A straight bar filled in one colour over a dark ground with a light frame.
Picture bar(Rgba colour) {
    return paint(64, 8, [colour](float u, float v) -> Rgba {
        const bool frame = u < 0.03f || u > 0.97f || v < 0.15f || v > 0.85f;
        return frame ? Rgba{0.85f, 0.85f, 0.9f, 1} : colour;
    });
}

Picture picture(const std::string& name) {
    using namespace fe;
    const Rgba nitrous{0.2f, 0.7f, 1.0f, 1}, breaker{1.0f, 0.65f, 0.1f, 1};
    if (name == kHudPlate) return plate();
    if (name == "TACH_FILL_00") return dialFace();
    for (const int thousands : {7, 8, 9, 10}) {
        const std::string scale = std::to_string(thousands * 1000);
        if (name == scale + "_LINES_00") return dialScale(thousands);
        if (name == "DRAG_RPM" + scale + "_LINES") return dragScale(thousands);
    }
    if (name == "TACH_NEEDLE_00") return needle();
    if (name == kHudGlass) return glass();
    if (name == kHudMeterFrame) return meterArc({}, false);
    if (name == kHudNitrousBar) return meterArc(nitrous, true);
    if (name == kHudBreakerBar) return meterArc(breaker, true);
    if (name == kHudMeterMask) return meterMask();
    if (name == kHudNitrousIcon) return lamp({0.1f, 0.35f, 0.7f, 1}, "NOS", 14);
    if (name == kHudBreakerIcon) return lamp({0.7f, 0.4f, 0.05f, 1}, "SB", 16);
    if (name == kHudShiftLight) return lamp({0.1f, 0.75f, 0.2f, 1}, "", 0);
    if (name == kHudRedline) return lamp({0.9f, 0.1f, 0.1f, 1}, "", 0);
    if (name == kHudPlayerArrow) return playerArrow();
    if (name == kHudNorth) return northRing();
    if (name == kHudMapRim) return mapRim();
    if (name == kHudMapShade) return mapShade();
    if (name == kHudWrongWay) return wrongWay();
    if (name == kHudCopMarker) return lamp({0.1f, 0.2f, 0.9f, 1}, "", 0);
    if (name == kHudRacerMarker) return lamp({0.95f, 0.5f, 0.1f, 1}, "", 0);
    if (name == kHudDragBar) return bar({0.9f, 0.2f, 0.1f, 1});
    if (name == kHudHeatBar) return bar({0.9f, 0.15f, 0.1f, 1});
    if (name == kHudBustBar) return bar({0.95f, 0.85f, 0.2f, 1});
    if (name == kHudCoolBar) return bar({0.2f, 0.6f, 1.0f, 1});
    if (name == kHudTargetPin) return lamp({0.95f, 0.1f, 0.8f, 1}, "", 0);
    if (name == "TIMER_ICON") return lamp({0.1f, 0.55f, 0.25f, 1}, "+s", 16);
    for (const MapPin& pin : kMapPins)
        if (name == pin.texture) return lamp({pin.rgb[0], pin.rgb[1], pin.rgb[2], 1}, pin.letter, 22);
    return plate();  // every name of the lists has its picture above
}

}  // namespace hud_art

void writeHudTextures(const fs::path& frontend, Json& textures) {
    std::vector<std::string> names = fe::hudTextures();
    names.insert(names.end(), std::begin(fe::kHudCodeTextures), std::end(fe::kHudCodeTextures));
    for (const std::string& name : names) {
        const Picture p = hud_art::picture(name);
        char key[9];
        std::snprintf(key, sizeof key, "%08x", fe::asciiHash(name));
        textures[key] = {{"name", name}, {"w", p.width}, {"h", p.height}};
        writeBytes(frontend / "textures" / (std::string(key) + ".png"), encodePNG(p));
    }
}

}  // namespace sample
