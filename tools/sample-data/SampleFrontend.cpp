// The front end: index, string tables, textures (among them the skyline "ENDGAME" and the logo
// plate "TQ_LOGO" the application icon is drawn from), two fonts, the minimap and the packages of
// FrontendNames.h.
#include "FrontendNames.h"
#include "SampleCity.h"
#include "SampleFiles.h"
#include "SampleFonts.h"
#include "SamplePNG.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <tuple>

namespace sample {
namespace {

using namespace fe;

std::string hexKey(uint32_t hash) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

std::string feHashKey(const std::string& name) { return hexKey(asciiHash(name)); }

uint8_t roundByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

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
            out[0] = roundByte(r);
            out[1] = roundByte(g);
            out[2] = roundByte(b);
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
                out[0] = roundByte(250 * shine), out[1] = roundByte(170 * shine), out[2] = roundByte(30 * shine);
            }
            out[3] = 255;
        }
    return p;
}

// A small RGBA texture: diagonal bands in a colour picked by the seed, with a soft edge.
Picture swatch(int seed, int size) {
    Picture p{size, size, 4, std::vector<uint8_t>(size_t(size) * size * 4)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* out = &p.pixels[(size_t(y) * size + size_t(x)) * 4];
            const bool band = ((x + y + seed) / 4) % 2 == 0;
            out[0] = uint8_t(band ? 60 + seed * 23 % 190 : 240);
            out[1] = uint8_t(band ? 40 + seed * 47 % 200 : 230);
            out[2] = uint8_t(band ? 90 + seed * 71 % 160 : 220);
            const int edge = std::min({x, y, size - 1 - x, size - 1 - y});
            out[3] = uint8_t(edge == 0 ? 96 : 255);
        }
    return p;
}

// A dark translucent panel with a light rim: the menus' backing, plain so the text over it reads.
Picture panel(int size) {
    Picture p{size, size, 4, std::vector<uint8_t>(size_t(size) * size * 4)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int edge = std::min({x, y, size - 1 - x, size - 1 - y});
            uint8_t* out = &p.pixels[(size_t(y) * size + size_t(x)) * 4];
            const bool rim = edge == 1;
            out[0] = rim ? 200 : 16, out[1] = rim ? 170 : 20, out[2] = rim ? 90 : 34;
            out[3] = edge == 0 ? 0 : rim ? 255 : 210;
        }
    return p;
}

// A thin upright bar, dim and half clear, on a clear square.
Picture endStop(int size) {
    Picture p{size, size, 4, std::vector<uint8_t>(size_t(size) * size * 4, 0)};
    for (int y = size / 8; y < size - size / 8; ++y)
        for (int x = size / 2 - 1; x <= size / 2; ++x) {
            uint8_t* out = &p.pixels[(size_t(y) * size + size_t(x)) * 4];
            out[0] = out[1] = out[2] = 150;
            out[3] = 110;
        }
    return p;
}

bool insideShape(IconShape shape, float x, float y) {  // x, y in -1…1, y down
    const float r = std::hypot(x, y);
    switch (shape) {
        case IconShape::flag: return (x > -0.7f && x < -0.55f) || (x >= -0.55f && x < 0.7f && y < 0 && y > -0.8f && (int((x + 1) * 4) + int((y + 1) * 4)) % 2 == 0);
        case IconShape::star: {
            const float a = std::atan2(y, x) + 1.5708f;
            return r < 0.35f + 0.45f * std::pow(std::fabs(std::cos(2.5f * a)), 3.0f);
        }
        case IconShape::arrow: return (std::fabs(y) < 0.22f && x > -0.8f && x < 0.2f) || (x >= 0.2f && x < 0.8f && std::fabs(y) < 0.8f - x);
        case IconShape::gear: return (r < 0.75f && r > 0.3f && (r < 0.58f || std::cos(8 * std::atan2(y, x)) > 0.2f));
        case IconShape::diamond: return std::fabs(x) + std::fabs(y) < 0.8f;
        case IconShape::circle: return r < 0.78f && r > 0.5f;
        case IconShape::square: return std::max(std::fabs(x), std::fabs(y)) < 0.65f;
        case IconShape::triangle: return y < 0.6f && y > -0.75f + 0.0f && std::fabs(x) < (y + 0.75f) * 0.6f;
        case IconShape::lock: {
            const float shackle = std::hypot(x, y + 0.1f);
            return (std::fabs(x) < 0.6f && y > -0.1f && y < 0.75f) || (y < -0.1f && shackle < 0.5f && shackle > 0.3f);
        }
        case IconShape::tick: return std::fabs(y - (x < -0.2f ? x * 1.0f + 0.2f : -x * 1.2f + 0.2f)) < 0.2f && x > -0.7f && x < 0.75f;
    }
    return false;
}

// A shape alone in one colour on a clear ground.
Picture shapePicture(IconShape shape, int size, std::array<uint8_t, 3> rgb) {
    Picture p{size, size, 4, std::vector<uint8_t>(size_t(size) * size * 4, 0)};
    const float half = float(size) / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (insideShape(shape, (float(x) + 0.5f - half) / half, (float(y) + 0.5f - half) / half)) {
                uint8_t* out = &p.pixels[(size_t(y) * size + size_t(x)) * 4];
                out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2], out[3] = 255;
            }
    return p;
}

// The picture turned left for right.
void mirror(Picture& p) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width / 2; ++x)
            for (size_t c = 0; c < 4; ++c)
                std::swap(p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * 4 + c],
                          p.pixels[(size_t(y) * size_t(p.width) + size_t(p.width - 1 - x)) * 4 + c]);
}

// One flat colour with a lighter rim: the fill of a bar or a plain mark.
Picture solid(int size, std::array<uint8_t, 3> rgb) {
    Picture p{size, size, 4, std::vector<uint8_t>(size_t(size) * size * 4)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool rim = std::min({x, y, size - 1 - x, size - 1 - y}) == 0;
            uint8_t* out = &p.pixels[(size_t(y) * size + size_t(x)) * 4];
            for (size_t c = 0; c < 3; ++c) out[c] = rim ? uint8_t(std::min(255, rgb[c] + 50)) : rgb[c];
            out[3] = 255;
        }
    return p;
}

// A menu icon: its shape in the colour the hash picks over a dark plate, its word under it.
Picture menuIcon(const MenuIcon& icon) {
    const int size = 128;
    Picture p = panel(size);
    const uint8_t colour[3] = {uint8_t(120 + icon.hash % 136), uint8_t(120 + (icon.hash >> 8) % 136),
                               uint8_t(120 + (icon.hash >> 16) % 136)};
    for (int y = 0; y < 84; ++y)
        for (int x = 0; x < size; ++x)
            if (insideShape(icon.shape, (float(x) + 0.5f - 64) / 38, (float(y) + 0.5f - 46) / 38)) {
                uint8_t* out = &p.pixels[(size_t(y) * size + size_t(x)) * 4];
                out[0] = colour[0], out[1] = colour[1], out[2] = colour[2], out[3] = 255;
            }
    const size_t letters = std::max<size_t>(1, std::string_view(icon.word).size());
    drawWord(p, icon.word, 64, 104, std::min(24.0f, 150.0f / float(letters)), {255, 255, 255});
    return p;
}

// A rival's portrait: a head and shoulders in the rival's colour on a dark plate, the rank under it.
Picture portrait(int rank) {
    const int size = 64;
    Picture p = panel(size);
    const uint8_t colour[3] = {uint8_t(110 + rank * 53 % 140), uint8_t(90 + rank * 31 % 120), uint8_t(100 + rank * 71 % 150)};
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < size; ++x) {
            const float head = std::hypot(float(x) - 32, float(y) - 20), body = std::hypot((float(x) - 32) / 1.6f, float(y) - 52);
            if (head < 11 || body < 18) {
                uint8_t* out = &p.pixels[(size_t(y) * size + size_t(x)) * 4];
                out[0] = colour[0], out[1] = colour[1], out[2] = colour[2], out[3] = 255;
            }
        }
    drawWord(p, std::to_string(rank), 32, 56, 12, {255, 255, 255});
    return p;
}

// A font's metrics with each small letter drawn as its capital (ÿ, which has none in Latin-1, stays).
Json capitalsOf(Json metrics) {
    std::map<int, Json> byCode;
    for (const Json& g : metrics["glyphs"]) byCode[g["c"].get<int>()] = g;
    for (Json& g : metrics["glyphs"]) {
        const int c = g["c"].get<int>();
        const bool small = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
        const auto capital = byCode.find(c - 32);
        if (!small || capital == byCode.end()) continue;
        g = capital->second;
        g["c"] = c;
    }
    return metrics;
}

// Distance-field coverage at two pixels a unit averaged down to a bitmap atlas of the same layout:
// what the main font falls back on without its distance-field image.
Picture coverageOf(const Picture& field) {
    const int w = field.width / 2, h = field.height / 2;
    Picture p{w, h, 4, std::vector<uint8_t>(size_t(w) * h * 4, 255)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                const uint8_t d = field.pixels[(size_t(2 * y + k / 2) * size_t(field.width) + size_t(2 * x + k % 2)) * 4 + 3];
                sum += std::clamp(0.5f + (float(d) - 128.0f) / 32.0f, 0.0f, 1.0f);
            }
            p.pixels[(size_t(y) * w + size_t(x)) * 4 + 3] = roundByte(sum / 4 * 255);
        }
    return p;
}

// The city seen from above under the minimap's calibration: its streets and highway light, its
// blocks dark, its parks green, the fields around them darker still.
Picture minimapImage() {
    const int size = kMinimapChops * kMinimapChopSize;
    const float metresPerPixel = kMinimapWidth / float(size);
    const std::vector<city::Block> blocks = city::blocks();
    const city::Highway highway;
    Picture p{size, size, 4, std::vector<uint8_t>(size_t(size) * size * 4)};
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            const float x = kMinimapLeft + (float(px) + 0.5f) * metresPerPixel;
            const float y = kMinimapTop + kMinimapWidth - (float(py) + 0.5f) * metresPerPixel;
            uint8_t rgb[3] = {24, 40, 28};
            if (x >= 0 && x <= city::kExtent && y >= 0 && y <= city::kExtent) {
                rgb[0] = 200, rgb[1] = 200, rgb[2] = 210;
                for (const city::Block& b : blocks)
                    if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) {
                        rgb[0] = b.park ? 50 : 52, rgb[1] = b.park ? 110 : 56, rgb[2] = b.park ? 50 : 72;
                        break;
                    }
            } else if (x >= highway.x0 && x <= highway.x1 && y >= highway.south() && y <= highway.north()) {
                rgb[0] = 180, rgb[1] = 180, rgb[2] = 190;
            }
            uint8_t* out = &p.pixels[(size_t(py) * size + size_t(px)) * 4];
            out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2], out[3] = 255;
        }
    return p;
}

// The minimap's round frame: opaque inside the circle, clear outside with a soft edge.
Picture roundMask(int size) {
    Picture p{size, size, 4, std::vector<uint8_t>(size_t(size) * size * 4)};
    const float r = float(size) / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float d = std::hypot(float(x) + 0.5f - r, float(y) + 0.5f - r);
            uint8_t* out = &p.pixels[(size_t(y) * size + size_t(x)) * 4];
            out[0] = out[1] = out[2] = 255;
            out[3] = roundByte((r - 1 - d) * 255);
        }
    return p;
}

Json track(int offset, std::vector<float> base, std::vector<std::pair<int, std::vector<float>>> keys, int interp = 1) {
    Json k = Json::array({{{"t", 0}, {"v", base}}});
    int length = 0;
    for (auto& [t, v] : keys) {
        k.push_back({{"t", t}, {"v", v}});
        length = std::max(length, t);
    }
    return {{"param", 0}, {"size", int(base.size()) * 4}, {"interp", interp}, {"action", 0},
            {"length", length}, {"offset", offset}, {"keys", k}};
}

Json script(uint32_t id, int length, int flags, Json tracks, Json events = Json::array()) {
    return {{"id", id}, {"length", length}, {"flags", flags}, {"tracks", tracks}, {"events", events}};
}

Json step(uint32_t id, uint32_t param, uint32_t target = 0) {
    Json s{{"id", id}, {"param", param}};
    if (target != 0) s["target"] = target;
    return s;
}

constexpr uint32_t kMenuHide = asciiHash("MENU_HIDE");
// Text layout bits: centred both ways, and lines wrapped at the box's width.
constexpr uint32_t kCentred = 0x1 | 0x4, kWrapLines = 0x10;
// In the fonts' units: how far a glyph's box reaches past its advance (the distance field's
// spread), and the widest space.
constexpr float kGlyphMargin = 3, kWidestSpace = 8;

Json packageJson(const Package& pkg, std::vector<std::string> textureNames) {
    const std::vector<std::string> own = packageTextures(pkg.name);
    textureNames.insert(textureNames.end(), own.begin(), own.end());
    Json resources = Json::array();
    for (size_t i = 0; i < textureNames.size(); ++i)
        resources.push_back({{"index", i}, {"id", i}, {"name", textureNames[i]}, {"type", 1},
                             {"hash", feHashKey(textureNames[i])}});
    const int sdfFont = int(resources.size()), bitmapFont = sdfFont + 1, titleFont = sdfFont + 2;
    for (const char* f : {kSdfFont, kBitmapFont, kTitleFont})
        resources.push_back({{"index", resources.size()}, {"id", resources.size()}, {"name", f}, {"type", 2},
                             {"hash", feHashKey(f)}});

    std::map<std::string, uint32_t> guidOf;
    for (size_t i = 0; i < pkg.objects.size(); ++i)
        if (!guidOf.count(pkg.objects[i].key())) guidOf[pkg.objects[i].key()] = uint32_t(0x100 + i);

    Json objects = Json::array();
    Json groups = Json::array();
    int buttons = 0;
    for (size_t i = 0; i < pkg.objects.size(); ++i) {
        const Object& o = pkg.objects[i];
        const uint32_t guid = uint32_t(0x100 + i);
        // Later objects are nearer, so they draw over the backings that come first. A group's
        // size scales its children: groups keep 1.
        const float z = 1.0f + float(pkg.objects.size() - i) * 0.01f;
        const bool isGroup = o.type == kGroup;
        std::vector<float> data{o.shade, o.shade, o.shade, 255, 0, 0, 0, o.x, o.y, z, 0, 0, 0, 1,
                                isGroup ? 1 : o.w, isGroup ? 1 : o.h, 1, 0, 0, 1, 1};
        const bool masked = !o.mask.empty();
        if (masked) {
            // The mask's corners over the image: slots 21, 22 and 27, 28.
            data.resize(29, 0);
            data[21] = o.maskUV[0], data[22] = o.maskUV[1], data[27] = o.maskUV[2], data[28] = o.maskUV[3];
        }
        if (o.turningMask) {
            // The turn's centre (slots 33, 34) and angle (slot 35).
            data.resize(36, 0);
            data[33] = data[34] = 0.5f;
        }
        Json obj{{"guid", guid}, {"nameHash", o.name.empty() ? o.hash : asciiHash(o.name)},
                 {"type", masked ? kMultiImage : o.type}, {"flags", o.hidden ? 1 : 0}, {"data", data}, {"scripts", Json::array()},
                 {"responses", Json::array()}};
        if (masked) obj["multi"] = {{"tex", {asciiHash(o.mask)}}, {"texFlags", {0}}};
        if (!o.parent.empty()) obj["parent"] = guidOf.at(o.parent);
        Json& scripts = obj["scripts"];
        Json& responses = obj["responses"];
        if (o.type == kGroup) {
            groups.push_back(guid);
            obj["resIndex"] = -1;
            const std::vector<float> start{255, 255, 255, o.initAlpha};
            scripts.push_back(script(kInit, 0, 0, Json::array({track(0, start, {{0, {0, 0, 0, 0}}})})));
            scripts.push_back(script(kIn, 250, 0, Json::array({track(3, {0}, {{0, {0}}, {250, {255}}})})));
            scripts.push_back(script(kOut, 250, 0, Json::array({track(3, {0}, {{0, {255}}, {250, {0}}})})));
            scripts.push_back(script(kHide, 0, 0, Json::array({track(3, {0}, {{0, {0}}}, 0)})));
            scripts.push_back(script(kShow, 0, 0, Json::array({track(3, {255}, {{0, {255}}}, 0)})));
            // A screen that leaves fades its groups out.
            for (const uint32_t leave : {kLeaveA, kLeaveB})
                responses.push_back({{"msg", leave}, {"responses", Json::array({step(0, kOut)})}});
            // Hiding fades out a shown group and cuts a fading one.
            responses.push_back({{"msg", kMenuHide},
                                 {"responses", Json::array({step(768, kIn), step(0, kOut), step(1280, 0), step(0, kHide),
                                                            step(1281, 0)})}});
        } else {
            const bool isText = o.type == kText;
            int res = 0;
            if (isText) {
                res = o.button || o.small || o.name == "RESULTS_CONTINUE" ? bitmapFont : o.capitals ? titleFont : sdfFont;
                if (o.boxW <= 0) throw std::runtime_error(pkg.name + ": el texto " + o.key() + " no tiene caja");
                // Centred on its place; its box's width in the text's own units, so its size
                // slots scale both alike, less the margins its glyphs reach past their advance.
                // A wrapped line starts with the advance of the space it broke at, so a wrapped
                // text keeps a space's room at either side as well.
                const float inset = 2 * (kGlyphMargin + (o.wrap ? kWidestSpace : 0));
                obj["string"] = {{"text", o.label.empty() ? o.name : o.label},
                                 {"label", asciiHash(o.label)},
                                 {"format", kCentred | (o.wrap ? kWrapLines : 0)},
                                 {"leading", 0},
                                 {"maxWidth", uint32_t(std::max(1.0f, std::floor(o.boxW / o.w - inset)))}};
            } else {
                const auto named =
                    std::find(textureNames.begin(), textureNames.end(), o.texture.empty() ? o.name : o.texture);
                res = named != textureNames.end() ? int(named - textureNames.begin()) : int(i % textureNames.size());
                obj["imageFlags"] = 0;
            }
            obj["resIndex"] = res;
            Json tracks = Json::array({track(7, {o.x, o.y}, {{0, {0, 0}}, {100, {0, 0}}})});
            if (o.initAlpha != 255) tracks.push_back(track(3, {o.initAlpha}, {{0, {o.initAlpha}}}, 0));
            scripts.push_back(script(kInit, 100, 0, tracks));
        }
        // Extra scripts hold an alpha for their length.
        for (const Script& extra : o.scripts)
            scripts.push_back(script(extra.id, extra.length, extra.flags,
                                     Json::array({track(3, {extra.alpha}, {{extra.length, {extra.alpha}}}, 0)})));
        if (o.button) {
            ++buttons;
            scripts.push_back(script(kActivate, 400, 1, Json::array({track(3, {0}, {{0, {255}}, {200, {128}}, {400, {255}}})})));
            responses.push_back({{"msg", kFocus}, {"responses", Json::array({step(0, kActivate)})}});
            responses.push_back({{"msg", kUnfocus}, {"responses", Json::array({step(0, kInit)})}});
            scripts.push_back(script(kShow, 0, 0, Json::array({track(3, {255}, {{0, {255}}}, 0)})));
        }
        objects.push_back(obj);
    }
    return {{"name", pkg.name},
            {"resources", resources},
            {"objects", objects},
            {"responses", Json::array({{{"msg", kMenuHide}, {"responses", Json::array({step(2, kMenuHide)})}}})},
            {"targets", Json::array({{{"msg", kMenuHide}, {"guids", groups}}})},
            {"buttons", buttons}};
}

}  // namespace

void writeFrontend(const fs::path& dataFolder) {
    const fs::path frontend = dataFolder / "frontend";

    Json textures = Json::object();
    std::vector<std::string> textureNames(std::begin(kTextures), std::end(kTextures));
    for (size_t i = 0; i < textureNames.size(); ++i) {
        const std::string& name = textureNames[i];
        const Picture picture = name == "ENDGAME"        ? skyline()
                                : name == "TQ_LOGO"      ? logoPlate()
                                : name == "MENU_BACKING" ? panel(128)  // stretched over a menu, its rim stays thin
                                : name == "MENU_ICON"    ? solid(16, {250, 170, 30})
                                                         : swatch(int(i), 16);
        Json entry{{"name", name}, {"w", picture.width}, {"h", picture.height}};
        if (name == "MMICON_COP") entry["blend"] = 2;  // cop lights glow
        if (name == "HUD_PANEL") entry["wrap"] = 3;
        if (name == "HUD_DIGITS") entry["wrap"] = 1;
        textures[feHashKey(name)] = entry;
        writeBytes(frontend / "textures" / (feHashKey(name) + ".png"), encodePNG(picture));
    }
    // The menus' icons and the carousel's end marker, in the index by number.
    for (const MenuIcon& icon : kMenuIcons) {
        const std::string key = hexKey(icon.hash);
        const Picture picture = menuIcon(icon);
        textures[key] = {{"name", "ICON_" + key}, {"w", picture.width}, {"h", picture.height}};
        writeBytes(frontend / "textures" / (key + ".png"), encodePNG(picture));
    }
    constexpr std::array<uint8_t, 3> kAmber{250, 170, 30}, kWhite{240, 240, 235};
    for (const char* name : kMenuArt) {
        const std::string n = name;
        const Picture picture = n == "LOCK_ICON"     ? shapePicture(IconShape::lock, 32, kAmber)
                                : n == "ACCEPT_ICON" ? shapePicture(IconShape::tick, 32, {90, 220, 90})
                                : n == "MENU_ARROW"  ? shapePicture(IconShape::diamond, 16, kAmber)
                                : n == "MENU_TRACK"  ? panel(16)
                                : n == "MENU_HANDLE" ? solid(8, kWhite)
                                                     : menuIcon({0, "START", IconShape::circle});
        textures[feHashKey(n)] = {{"name", n}, {"w", picture.width}, {"h", picture.height}};
        writeBytes(frontend / "textures" / (feHashKey(n) + ".png"), encodePNG(picture));
    }
    for (const char* name : kCarSelectArt) {
        const std::string n = name;
        Picture picture = n == "CAR_LIST_ICON" ? menuIcon({0, "COCHES", IconShape::square})
                                               : shapePicture(IconShape::arrow, 32, kAmber);
        if (n == "CAR_ARROW_LEFT") mirror(picture);
        textures[feHashKey(n)] = {{"name", n}, {"w", picture.width}, {"h", picture.height}};
        writeBytes(frontend / "textures" / (feHashKey(n) + ".png"), encodePNG(picture));
    }
    for (const std::string& name : codeTextures()) {
        // The makes' logos carry the make's letters, the rivals' pictures their portraits.
        const Picture picture = name.starts_with("RIVAL_")                          ? portrait(std::stoi(name.substr(6, 2)))
                                : name == kMinimapMask                              ? roundMask(64)
                                : name == "SECONDARY_LOGO_GTI"                    ? menuIcon({0, "GTI", IconShape::circle})
                                : name == "CARSELECT_MANUFACTURER_Volkswagen"     ? menuIcon({0, "VW", IconShape::circle})
                                : name == "GENERIC_LOGO_256"                      ? menuIcon({0, "", IconShape::circle})
                                                                                  : swatch(int(name.size()), 16);
        textures[feHashKey(name)] = {{"name", name}, {"w", picture.width}, {"h", picture.height}};
        writeBytes(frontend / "textures" / (feHashKey(name) + ".png"), encodePNG(picture));
    }
    // The end marker: a faint upright bar where the row stops, nothing like the framed icons a
    // player may choose.
    const Picture marker = endStop(32);
    textures[feHashKey(kEndOfScroller)] = {{"name", kEndOfScroller}, {"w", marker.width}, {"h", marker.height}};
    writeBytes(frontend / "textures" / (feHashKey(kEndOfScroller) + ".png"), encodePNG(marker));

    // The showcase's rival pictures and maker logo.
    std::vector<std::string> showcase{kMakerLogo};
    for (int n = 1; n <= kRivalPictures; ++n) showcase.push_back(rivalPicture(n));
    for (size_t i = 0; i < showcase.size(); ++i) {
        const Picture picture = i == 0 ? menuIcon({0, "MITSUBISHI", IconShape::diamond}) : portrait(int(i));
        textures[feHashKey(showcase[i])] = {{"name", showcase[i]}, {"w", picture.width}, {"h", picture.height}};
        writeBytes(frontend / "textures" / (feHashKey(showcase[i]) + ".png"), encodePNG(picture));
    }

    // The main font: a distance field at twice its metrics' size, and the bitmap it falls back on.
    // The small font: a bitmap only.
    const FontAtlas main = rasteriseFont(kFontSans, kSdfFontHeight, 2, true);
    const FontAtlas small = rasteriseFont(kFontMono, kBitmapFontHeight, 1, false);
    const Picture mainBitmap = coverageOf(main.atlas);
    Json fonts = Json::array();
    for (const auto& [name, atlasName, font, bitmap] :
         {std::tuple(kSdfFont, kSdfFontAtlas, &main, &mainBitmap), std::tuple(kBitmapFont, kBitmapFontAtlas, &small, &small.atlas)}) {
        textures[feHashKey(atlasName)] = {{"name", atlasName}, {"w", bitmap->width}, {"h", bitmap->height}};
        writeBytes(frontend / "textures" / (feHashKey(atlasName) + ".png"), encodePNG(*bitmap));
        const std::string file = "fonts/" + std::string(name) + ".json";
        fonts.push_back({{"name", name}, {"hash", feHashKey(name)}, {"file", file}});
        Json metrics = font->metrics;
        metrics["name"] = name;
        metrics["hash"] = asciiHash(name);
        metrics["textureHex"] = feHashKey(atlasName);
        writeJson(frontend / file, metrics);
    }
    writeBytes(frontend / "fonts" / (std::string(kSdfFont) + ".sdf.png"), encodePNG(main.atlas));
    // The title font draws from the main font's pictures.
    const std::string titleFile = "fonts/" + std::string(kTitleFont) + ".json";
    fonts.push_back({{"name", kTitleFont}, {"hash", feHashKey(kTitleFont)}, {"file", titleFile}});
    Json title = capitalsOf(main.metrics);
    title["name"] = kTitleFont;
    title["hash"] = asciiHash(kTitleFont);
    title["textureHex"] = feHashKey(kSdfFontAtlas);
    writeJson(frontend / titleFile, title);
    writeBytes(frontend / "fonts" / (std::string(kTitleFont) + ".sdf.png"), encodePNG(main.atlas));

    Json packageList = Json::array();
    for (const Package& pkg : packages()) {
        packageList.push_back({{"name", pkg.name}, {"file", "packages/" + pkg.name + ".json"}});
        writeJson(frontend / "packages" / (pkg.name + ".json"), packageJson(pkg, textureNames));
    }

    writeTrackScreenTextures(frontend, textures);
    writeHudTextures(frontend, textures);
    // Spanish is the front end's language; what it lacks comes from English.
    writeJson(frontend / "index.json", Json{{"format", 1},
                                            {"languages", {"spanish", "english"}},
                                            {"packages", packageList},
                                            {"fonts", fonts},
                                            {"textures", textures}});
    Json english = Json::object(), spanish = Json::object();
    for (const Text& t : texts()) {
        english[feHashKey(t.label)] = t.english;
        if (!t.spanish.empty()) spanish[feHashKey(t.label)] = t.spanish;
    }
    for (const Text& t : careerTexts()) {
        english[feHashKey(t.label)] = t.english;
        if (!t.spanish.empty()) spanish[feHashKey(t.label)] = t.spanish;
    }
    for (const NumberedText& t : numberedTexts()) {
        english[hexKey(t.key)] = t.english;
        if (!t.spanish.empty()) spanish[hexKey(t.key)] = t.spanish;
    }
    addTrackScreenTexts(english, spanish);
    writeJson(frontend / "strings" / "english.json", english);
    writeJson(frontend / "strings" / "spanish.json", spanish);

    const std::string map = std::string(kMinimap) + ".png";
    writeJson(frontend / "minimaps" / "index.json",
              Json{{"calibration", {{"upperLeft", {kMinimapLeft, kMinimapTop}}, {"widthMetres", kMinimapWidth}, {"rotation", 0}}},
                   {"chopsPerSide", kMinimapChops},
                   {"chopSize", kMinimapChopSize},
                   {"maps", {{kMinimap, {{"file", "minimaps/" + map}, {"chops", kMinimapChops * kMinimapChops}}}}}});
    writeBytes(frontend / "minimaps" / map, encodePNG(minimapImage()));
}

}  // namespace sample
