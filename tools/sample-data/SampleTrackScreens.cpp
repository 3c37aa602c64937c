// The track screens' part of the front end: the route maps of the events in the texture index,
// and the screens' texts in both string tables.
#include "FrontendNames.h"
#include "SampleFiles.h"
#include "SamplePNG.h"

#include <array>
#include <cstdio>

namespace sample {
namespace {

std::string trackTextureKey(uint32_t hash) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

// The city from above under the minimap's calibration, small: streets light, blocks dark, parks
// green. A route map frames part of it.
Picture routeMap() {
    constexpr int kSize = 128;
    const std::vector<city::Block> blocks = city::blocks();
    return paint(kSize, kSize, [&](float u, float v) -> std::array<float, 4> {
        const float x = fe::kMinimapLeft + u * fe::kMinimapWidth, y = fe::kMinimapTop + (1 - v) * fe::kMinimapWidth;
        if (x < 0 || x > city::kExtent || y < 0 || y > city::kExtent) return {0.1f, 0.16f, 0.11f, 1};
        for (const city::Block& b : blocks)
            if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1)
                return b.park ? std::array<float, 4>{0.2f, 0.43f, 0.2f, 1} : std::array<float, 4>{0.2f, 0.22f, 0.28f, 1};
        return {0.85f, 0.82f, 0.6f, 1};
    });
}

}  // namespace

void writeTrackScreenTextures(const fs::path& frontend, Json& textures) {
    const std::vector<uint8_t> map = encodePNG(routeMap());
    for (const char* key : fe::kTrackMapKeys) {
        const std::string name = std::string("TRACK_MAP_") + key;
        const std::string file = trackTextureKey(fe::asciiHash(name));
        textures[file] = {{"name", name}, {"w", 128}, {"h", 128}};
        writeBytes(frontend / "textures" / (file + ".png"), map);
    }
}

void addTrackScreenTexts(Json& english, Json& spanish) {
    for (const fe::TrackScreenText& t : fe::trackScreenTexts()) {
        const std::string key = trackTextureKey(t.name.empty() ? t.key : fe::asciiHash(t.name));
        english[key] = t.english;
        spanish[key] = t.spanish;
    }
}

}  // namespace sample
