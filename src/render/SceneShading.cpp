/*
 * Turns a data folder's fx.json into light materials, bloom settings and a sun, and supplies the
 * built-in lighting of world and front-end views. The FXData constructor has the file parsed and
 * passes the tree to readFX, which overwrites a field only when its value is usable, so the member
 * defaults stand for whatever is missing. Loaded objects are shared as const, one per data root,
 * and material lookups return copies. The SceneLighting presets are fixed in code and take nothing
 * from the file.
 */
#include "render/SceneShading.h"

#include "core/DataFile.h"
#include "core/FolderCache.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/Warn.h"

#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

using JsonRead::Json;

// A value of the file the lighting goes on without: told, named by the file being read.
void unusable(const Error& e) { JsonRead::tell(std::string(e.what()) + "; se ignora"); }

// A number; none when it is missing, and none told when it is not a finite number.
std::optional<float> finite(const Json& object, const std::string& key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    try {
        return JsonRead::as::number(*it, JsonRead::Place::top(key));
    } catch (const Error& e) {
        unusable(e);
        return std::nullopt;
    }
}

// Missing and unusable numbers both become 0, so a colour whose Scale is absent decodes as black
// whatever its channels say.
float numberOr0(const Json& object, const std::string& key) { return finite(object, key).value_or(0.0f); }

// A member that must be an object; none when it is missing, and none told when it is not one.
const Json* objectAt(const Json& object, const std::string& key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    if (it->is_object()) return &*it;
    unusable(Error(key + JsonRead::Says::object));
    return nullptr;
}

// Joins the prefix to Scale, R, G, B and A to find the keys, as in "diffuseMinR". With R 0.5 and
// Scale 2 the red stored is 1.0; products are not clamped. The fourth component is either the
// scale itself or the separate A value, which is not scaled.
glm::vec4 scaledColour(const Json& m, const std::string& prefix, bool alphaIsScale) {
    const float scale = numberOr0(m, prefix + "Scale");
    const glm::vec3 rgb(numberOr0(m, prefix + "R"), numberOr0(m, prefix + "G"), numberOr0(m, prefix + "B"));
    return glm::vec4(rgb * scale, alphaIsScale ? scale : numberOr0(m, prefix + "A"));
}

LightMaterialGPU decodeMaterial(const Json& m) {
    LightMaterialGPU lm;
    lm.dMin = scaledColour(m, "diffuseMin", false);
    lm.dMax = scaledColour(m, "diffuseMax", false);
    lm.sMin = scaledColour(m, "specularMin", true);
    lm.sMax = scaledColour(m, "specularMax", true);
    lm.eMin = scaledColour(m, "envmapMin", true);
    lm.eMax = scaledColour(m, "envmapMax", true);
    // The fourth value, the gloss flag, starts at 0; carMaterial raises it for paint.
    lm.p = {numberOr0(m, "specularPower"), numberOr0(m, "envmapPower"), numberOr0(m, "metallicScale"), 0};
    return lm;
}

// A list of numbers, or none when it is not a list or holds anything else.
std::optional<std::vector<float>> numberList(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    try {
        return JsonRead::numbers(*it, key);
    } catch (const Error& e) {
        unusable(e);
        return std::nullopt;
    }
}

void applyLook(FXData& fx, const Json& look) {
    // Values after the third are ignored; a shorter list leaves the default tint.
    if (auto tint = numberList(look, "ColourBloomTint"); tint && tint->size() >= 3)
        fx.bloomTint = {(*tint)[0], (*tint)[1], (*tint)[2]};
    auto number = [&](const char* key, float& field) {
        if (const auto v = finite(look, key)) field = *v;
    };
    number("ColourBloomIntensity", fx.bloomIntensity);
    number("BlackBloomIntensity", fx.blackBloomIntensity);
    number("Desaturation", fx.desaturation);
    // Four points of four values each; the curve keeps the second value of every point.
    auto curve = [&](const char* key, LookCurve& field) {
        if (auto c = numberList(look, key); c && c->size() >= 16) field.y = {(*c)[1], (*c)[5], (*c)[9], (*c)[13]};
    };
    curve("ColourBloomCurve", fx.bloomCurve);
    curve("BlackBloomCurve", fx.blackBloomCurve);
}

// Uses the first sun named MIDDAY, or the first of the list when none has that name. Its position
// replaces the default only when it has exactly three numbers, and its layers keep their file
// order.
void applySun(FXData& fx, const Json& suns) {
    if (!suns.is_array()) return unusable(Error(std::string("suns") + JsonRead::Says::list));
    if (suns.empty()) return;
    const Json* sun = &suns[0];
    for (const Json& s : suns)
        if (s.is_object() && s.value("name", Json()).is_string() && s["name"] == "MIDDAY") {
            sun = &s;
            break;
        }
    // Only the fallback entry can fail here, since a sun chosen by name was already tested as an
    // object.
    if (!sun->is_object()) return;
    if (auto position = numberList(*sun, "position"); position && position->size() == 3)
        fx.sunPosition = {(*position)[0], (*position)[1], (*position)[2]};
    auto layers = sun->find("layers");
    if (layers == sun->end()) return;
    if (!layers->is_array()) return unusable(Error(std::string("layers") + JsonRead::Says::list));
    for (const Json& layer : *layers) {
        if (!layer.is_object()) continue;
        const float size = numberOr0(layer, "size");
        // Without "colour" a layer is kept black; a "colour" that is not four numbers drops it.
        glm::vec4 colour(0);
        if (auto it = layer.find("colour"); it != layer.end()) {
            auto c = numberList(layer, "colour");
            if (!c || c->size() != 4) continue;
            // All four channels are divided, alpha too: 128 becomes 1.0 and 255 about 1.99, so
            // values above 1 are possible.
            colour = glm::vec4((*c)[0], (*c)[1], (*c)[2], (*c)[3]) / 128.0f;
        }
        // A missing or unusable size has become 0 by now, so that layer is dropped like one of
        // zero or negative size.
        if (!(size > 0)) continue;
        // Numbers may be written as decimals: 1.0 is the halo.
        int texture = 0;
        if (auto it = layer.find("texture"); it != layer.end() && !it->is_null()) {
            try {
                // An unusable texture number is told but does not drop the layer, which stays with
                // texture 0.
                texture = JsonRead::as::integer(*it, JsonRead::Place::top("texture")).value_or(0);
            } catch (const Error& e) {
                unusable(e);
            }
        }
        fx.sunLayers.push_back({texture, size, colour, numberOr0(layer, "intensity")});
    }
}

void readFX(FXData& fx, const Json& json) {
    fx.loaded = true;
    if (const Json* lm = objectAt(json, "lightMaterials")) {
        // The table is taken whole or not at all: one entry that is not an object leaves materials
        // empty. The loop does not stop at the first bad entry, so each one of a wrong type is
        // told.
        bool allObjects = true;
        for (const auto& [name, value] : lm->items()) allObjects &= objectAt(*lm, name) != nullptr;
        if (allObjects)
            for (const auto& [name, value] : lm->items()) fx.materials.emplace(name, decodeMaterial(value));
    }
    if (const Json* attribs = objectAt(json, "attribs"))
        if (const Json* vl = objectAt(*attribs, "visuallook"))
            if (const Json* look = objectAt(*vl, "default")) applyLook(fx, *look);
    if (auto suns = json.find("suns"); suns != json.end()) applySun(fx, *suns);
}

}  // namespace

// White diffuse at every angle leaves the base colour alone, and zero environment colours give no
// reflection. Specular power 2 becomes an exponent of 2^(2+2) = 16 in carShade.
const LightMaterialGPU LightMaterialGPU::neutral{
    {1, 1, 1, 1}, {1, 1, 1, 1}, {0.15f, 0.15f, 0.15f, 0}, {0.05f, 0.05f, 0.05f, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
    {2, 1, 0, 0}};

FXData::FXData(std::filesystem::path fxFolder) : root(std::move(fxFolder)) {
    const DataFile::Outcome outcome = DataFile::json(
        root / "fx.json", "fx.json",
        [&](const Json& tree) {
            JsonRead::object(tree, "fx/fx.json");
            readFX(*this, tree);
        },
        DataFile::Tell::keep);
    const char* const missing = "fx: no hay fx/fx.json (datos anteriores al formato 8): luz por defecto";
    if (outcome.found == DataFile::Found::absent) {
        warn(missing);
        return;
    }
    for (const std::string& line : outcome.lines) warn("fx: " + line);
    // readFX raises loaded as its first step, so a read that fails has to lower it again.
    if (!outcome.read()) {
        warn(missing);
        loaded = false;
    }
}


// The cache key is the data root, while the object itself loads from the fx folder below it.
std::shared_ptr<const FXData> FXData::shared(const GameData& data) {
    static FolderCache<std::shared_ptr<const FXData>> byFolder;
    return byFolder.get(data.root, [&] { return std::make_shared<const FXData>(data.root / "fx"); });
}

// Gives a copy, so carMaterial can set the gloss flag without touching the shared table. No name
// and an unknown name both give none.
std::optional<LightMaterialGPU> FXData::material(const std::optional<std::string>& name) const {
    if (!name) return std::nullopt;
    auto it = materials.find(*name);
    if (it == materials.end()) return std::nullopt;
    return it->second;
}

// Tries names in order until one is found: paint takes light, then paintFallback, then neutral;
// glass takes light, then HEADLIGHTGLASS, then neutral; other roles take light or neutral. The
// caller therefore always gets a usable record.
LightMaterialGPU FXData::carMaterial(const std::optional<std::string>& role, const std::optional<std::string>& light,
                                     const std::string& paintFallback) const {
    if (role == "pintura") {
        LightMaterialGPU lm = material(light).value_or(material(paintFallback).value_or(LightMaterialGPU::neutral));
        lm.p.w = 1;  // the paint texture's alpha is gloss
        return lm;
    }
    if (role == "cristal") {
        if (auto lm = material(light)) return *lm;
        if (auto lm = material(std::string("HEADLIGHTGLASS"))) return *lm;
    }
    return material(light).value_or(LightMaterialGPU::neutral);
}

// Built on the first call and shared from then on. The lights list stays empty, because useSun
// makes the sun the light of this view.
const SceneLighting& SceneLighting::world() {
    static const SceneLighting lighting = [] {
        SceneLighting l;
        l.ambientSky = {0.42f, 0.42f, 0.45f};
        l.ambientGround = {0.16f, 0.14f, 0.11f};
        l.useSun = true;
        l.envMap = "SMALLENVMAP";
        l.envMode = 2;
        l.envStrength = 0.5f;
        l.shadowAlpha = 0.78125f;
        // Fog starts at 200 m and nears 0.6 exponentially: at 2800 m it is 0.6 × (1 − 1/e), about
        // 0.38.
        l.fog = {200, 2600, 0.6f, 1};
        l.sky = true;
        return l;
    }();
    return lighting;
}

// Names are matched exactly, and an unknown one gets the last branch, the only preset with fog.
SceneLighting SceneLighting::frontEndPreset(const std::string& name) {
    SceneLighting l;
    l.envMode = 1;
    l.envStrength = 1;
    l.shadowAlpha = 1;
    l.frontEnd = true;
    l.fog = {0, 1, 0, 0};
    // The shader takes dot products with these directions, so they must be unit length: (0, 0.2,
    // 1) becomes about (0, 0.196, 0.981).
    auto light = [](glm::vec3 dir, glm::vec3 color) { return Light{glm::normalize(dir), color}; };
    if (name == "CAREER_SAFEHOUSE") {
        l.envMap = "CAREER_CARSELECTENVMAP";
        l.ambientSky = {0.30f, 0.30f, 0.26f};
        l.ambientGround = {0.10f, 0.09f, 0.06f};
        l.lights = {light({-0.5f, 0.6f, 0.65f}, {1.05f, 0.92f, 0.62f}), light({0.7f, -0.4f, 0.35f}, {0.18f, 0.22f, 0.24f}),
                    light({0.1f, -0.9f, 0.5f}, {0.25f, 0.22f, 0.15f})};
    } else if (name == "CUSTOMIZATION_SHOP" || name == "CUSTOMIZATION_SHOP_BACKROOM") {
        l.envMap = "CSHOP_CARSELECTENVMAP";
        l.ambientSky = {0.34f, 0.33f, 0.27f};
        l.ambientGround = {0.12f, 0.11f, 0.07f};
        l.lights = {light({-0.6f, 0.5f, 0.6f}, {1.0f, 0.92f, 0.74f}), light({0.6f, -0.5f, 0.4f}, {0.20f, 0.22f, 0.20f}),
                    light({0, 0, 1}, {0.25f, 0.23f, 0.18f})};
    } else if (name == "CAR_LOT") {
        l.envMap = "CARLOT_CARSELECTENVMAP";
        l.ambientSky = {0.42f, 0.42f, 0.40f};
        l.ambientGround = {0.14f, 0.13f, 0.11f};
        l.lights = {light({0, 0.2f, 1.0f}, {0.75f, 0.74f, 0.70f}), light({-0.7f, 0.5f, 0.4f}, {0.35f, 0.33f, 0.28f}),
                    light({0.6f, -0.6f, 0.3f}, {0.18f, 0.20f, 0.22f})};
    } else {
        l.envMap = "QRACE_CARSELECTENVMAP";
        l.ambientSky = {0.36f, 0.34f, 0.26f};
        l.ambientGround = {0.10f, 0.09f, 0.06f};
        l.lights = {light({-0.4f, 0.7f, 0.55f}, {1.0f, 0.86f, 0.52f}), light({0.8f, -0.3f, 0.3f}, {0.16f, 0.17f, 0.18f}),
                    light({0.2f, -0.6f, 0.8f}, {0.22f, 0.20f, 0.14f})};
        l.fog = {40, 260, 0.55f, 1};
        l.fogColor = glm::vec3(0.42f, 0.36f, 0.17f);
        // At 0.8 m above ground, half the thickness, the density is 0.5² × 0.55, about 0.14,
        // reached in full from 18 m away.
        l.fogHeight = {0, 1.6f, 0.55f, 18};
    }
    return l;
}

}  // namespace sorvanne
