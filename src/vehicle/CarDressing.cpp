// A preset's look on a freshly built car mesh: skin, paint finish, rims and window tint.
#include "vehicle/Car.h"

#include "render/GPUMesh.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "render/SceneShading.h"
#include "vehicle/CarSkin.h"

#include <algorithm>
#include <cctype>

namespace sorvanne {
namespace {

// The pair goes into each painted range's pbr in dress(). The match is exact, so "metal" in lower
// case, another finish or no paint at all gets the last pair.
std::array<float, 2> finish(const std::optional<PresetColour>& paint) {
    if (paint && paint->finish == "METAL") return {0.6f, 0.3f};
    if (paint && paint->finish == "PEARL") return {0.4f, 0.22f};
    return {0.12f, 0.24f};
}

// One texture name serves three times: it finds the material in the model file, the image to
// repaint, and the draw ranges that take the result. If a link is absent, the mesh keeps the rims
// it has.
void dressRims(GPUMesh& mesh, const CarPreset& preset, const GLBFile& file, const GameData& data,
               TextureCache& textures) {
    if (!preset.rimPaint || !preset.rim || !preset.rim->texture) return;
    const std::string& name = *preset.rim->texture;
    const auto material = std::find_if(file.materials.begin(), file.materials.end(),
                                       [&](const GLBMaterial& m) { return m.name == name; });
    // The image index is file data, so both ends are checked before the cast to size_t, where a
    // negative would turn huge. Indices that Car::merged caps at INT32_MAX also stop here.
    if (material == file.materials.end() || !material->image || *material->image < 0 ||
        *material->image >= int(file.images.size()))
        return;
    const GLBImage& image = file.images[size_t(*material->image)];
    if (!image.data) return;
    const auto rim = CarSkin::rimTexture(preset, *image.data, data, textures);
    if (!rim) return;
    for (DrawRange& range : mesh.draws)
        if (range.name == name) range.texture = rim;
}

void tintWindows(GPUMesh& mesh, const CarPreset::Tint& tint, const GameData& data) {
    // An unknown light material does not end the work: the tint then falls through to the colour
    // path below.
    if (tint.material && FXData::shared(data)->materials.count(*tint.material)) {
        // A known light material changes only how the glass is lit.
        for (DrawRange& range : mesh.draws)
            if (Car::isGlass(range)) range.light = tint.material;
        return;
    }
    // Upper-cased so that "Stock" and "stock" match too; any name beginning that way leaves the
    // glass as built.
    std::string upper = tint.name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    if (upper.starts_with("STOCK")) return;

    // Towards the tint's hue at 55 % of its brightest channel, by the opacity.
    const glm::vec3 c = srgbToLinear(srgbFromHex(tint.rgb));
    float brightest = -1;
    for (int i = 0; i < 3; ++i)
        if (c[i] > brightest) brightest = c[i];
    // The floor keeps a black tint from dividing by zero; t is then 0 and the glass colour is
    // scaled by 1 - o.
    brightest = std::max(brightest, 0.001f);
    const glm::vec3 t = c / brightest * 0.55f;
    const float o = tint.opacity;
    for (DrawRange& range : mesh.draws) {
        if (!Car::isGlass(range)) continue;
        // Linear tint (0.2, 0.4, 0.1) gives t = (0.275, 0.55, 0.1375); at opacity 0.5 red is
        // scaled by 0.6375 and green by 0.775. The factors multiply the present colour, so a
        // second pass would tint again.
        for (int i = 0; i < 3; ++i) range.color[size_t(i)] *= 1 + (t[i] - 1) * o;
        range.color[3] = std::min((1 + 0.3f * o) * range.color[3], 1.0f);
    }
}

}  // namespace

bool Car::isGlass(const DrawRange& range) {
    return (range.name.starts_with("WINDOW_") && range.name != "WINDOW_MASK") || range.name == "REAR_DEFROSTER";
}

void Car::dress(GPUMesh& mesh, const CarPreset& preset, const GLBFile& file, const GameData& data,
                TextureCache& textures) {
    // A skin wins over the flat paint colour. With neither, a painted range keeps its texture and
    // colour but still gets the default finish and loses its light material.
    const auto skin = CarSkin::texture(preset, data, textures);
    const std::array<float, 2> pbr = finish(preset.paint);
    for (DrawRange& range : mesh.draws) {
        if (range.role != "pintura") continue;
        if (skin) {
            range.texture = skin;
            range.color = {1, 1, 1, 1};
        } else if (preset.paint) {
            const glm::vec3 linear = srgbToLinear(preset.paint->srgb());
            range.color = {linear.r, linear.g, linear.b, 1};
        }
        range.pbr = pbr;
        range.light = preset.paint ? preset.paint->material : std::nullopt;
    }
    // Runs after the paint loop, so a range that is both painted and named like the rim ends up
    // with the rim texture.
    dressRims(mesh, preset, file, data, textures);
    if (preset.windowTint) tintWindows(mesh, *preset.windowTint, data);
}

}  // namespace sorvanne
