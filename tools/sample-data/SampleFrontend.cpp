// The front-end textures the application icon is drawn from: a night skyline ("ENDGAME") and a
// logo plate ("TQ_LOGO"), listed in frontend/index.json under their name hashes.
#include "SampleFiles.h"
#include "SamplePNG.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace sample {
namespace {

// The converter's front-end name hash, as 8 lower-case hex digits.
std::string feHashKey(const std::string& name) {
    uint32_t h = 0xFFFFFFFFu;
    for (const unsigned char c : name) h = h * 33u + uint32_t(std::toupper(c) & 0xFF);
    char text[9];
    std::snprintf(text, sizeof text, "%08x", h);
    return text;
}

uint8_t byte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// 512 × 256 RGB: a dusk sky over dark towers with lit windows and a lit street.
Picture skyline() {
    const int w = 512, h = 256;
    Picture p{w, h, 3, std::vector<uint8_t>(size_t(w) * h * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float t = float(y) / float(h - 1);  // 0 at the top
            float r = 40 + 200 * t * t, g = 30 + 110 * t * t, b = 90 + 40 * t;
            // Towers: a height per 24-pixel column band.
            const int band = x / 24;
            const int top = 70 + (band * 53 % 97);
            if (y > top && y < 230) {
                const bool window = (x % 24) > 4 && (x % 24) < 20 && (x / 4) % 2 == 0 && (y / 6) % 2 == 0 &&
                                    ((x / 4 + y / 6 + band) % 3 != 0);
                r = window ? 250 : 22;
                g = window ? 210 : 20;
                b = window ? 120 : 34;
            } else if (y >= 230) {
                const float glow = 1.0f - float(y - 230) / 26.0f;
                r = 60 + 120 * glow;
                g = 50 + 70 * glow;
                b = 45;
            }
            uint8_t* out = &p.pixels[(size_t(y) * w + size_t(x)) * 3];
            out[0] = byte(r);
            out[1] = byte(g);
            out[2] = byte(b);
        }
    return p;
}

// 256 × 64 RGBA: a slanted amber plate with three dark speed stripes, transparent around it.
Picture logoPlate() {
    const int w = 256, h = 64;
    Picture p{w, h, 4, std::vector<uint8_t>(size_t(w) * h * 4, 0)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float slant = float(h - y) * 0.4f;  // leans to the right
            const float left = 8 + slant, right = 248 - 26 + slant;
            if (x < left || x > right || y < 6 || y > 58) continue;
            const bool edge = x < left + 3 || x > right - 3 || y < 9 || y > 55;
            const bool stripe = (y > 18 && y < 24) || (y > 29 && y < 35) || (y > 40 && y < 46);
            const bool stripeRun = stripe && x > left + 20 && x < left + 20 + (right - left - 40) * (y > 29 ? 0.8f : 1.0f);
            uint8_t* out = &p.pixels[(size_t(y) * w + size_t(x)) * 4];
            const float shine = 1.0f - float(y) / float(h) * 0.4f;
            if (edge) {
                out[0] = 255, out[1] = 250, out[2] = 235;
            } else if (stripeRun) {
                out[0] = 30, out[1] = 24, out[2] = 20;
            } else {
                out[0] = byte(250 * shine), out[1] = byte(170 * shine), out[2] = byte(30 * shine);
            }
            out[3] = 255;
        }
    return p;
}

}  // namespace

void writeFrontend(const fs::path& dataFolder) {
    const fs::path frontend = dataFolder / "frontend";
    const std::string background = feHashKey("ENDGAME"), logo = feHashKey("TQ_LOGO");
    writeJson(frontend / "index.json",
              Json{{"textures", {{background, {{"name", "ENDGAME"}}}, {logo, {{"name", "TQ_LOGO"}}}}}});
    writeBytes(frontend / "textures" / (background + ".png"), encodePNG(skyline()));
    writeBytes(frontend / "textures" / (logo + ".png"), encodePNG(logoPlate()));
}

}  // namespace sample
