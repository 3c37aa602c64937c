// What the garage's tunes borrow: presets with paints, rims from the WHEELS model, spoilers from
// the SPOILERS model and vinyls for the player's car, appended to presets.json; and those models.
#include "SampleCar.h"
#include "SampleStage.h"

#include <array>
#include <cmath>
#include <fstream>
#include <tuple>

namespace sample {
namespace tuning {
namespace {

// It serves both as the glb a part comes from and as the prefix of that glb's node names, so the
// two always agree.
const std::string kCar = car::kPlayer;

Json tuneColour(const std::string& name, const std::string& rgb, int gloss, const std::string& finish) {
    return {{"name", name}, {"rgb", rgb}, {"gloss", gloss}, {"finish", finish}};
}

// The slot is written twice, as the place to fill and as the part that fills it. The node has to
// exist in the named glb, since nothing is looked up here.
Json tuneSolid(const std::string& slot, const std::string& glb, const std::string& node) {
    return {{"slot", slot}, {"part", slot}, {"glb", glb}, {"node", node}};
}

// The player car's own body with the wheels or spoiler named.
Json tunePreset(const std::string& name, const Json& borrowed) {
    const std::string& k = kCar;
    // This list has no wheel or spoiler slot. Those parts reach a preset only through the borrowed
    // list.
    Json solids = {tuneSolid("BODY", k, k + "_KIT00_BODY"), tuneSolid("FRONT_BUMPER", k, k + "_KIT00_FRONT_BUMPER"),
                   tuneSolid("REAR_BUMPER", k, k + "_KIT00_REAR_BUMPER"), tuneSolid("HOOD", k, k + "_HOOD"),
                   tuneSolid("BASE", k, k + "_BASE"), tuneSolid("FRONT_BRAKE", k, k + "_FRONT_BRAKE"),
                   tuneSolid("REAR_BRAKE", k, k + "_REAR_BRAKE")};
    // Borrowed parts follow the seven body parts, and an empty array adds none, which is how the
    // vinyl presets use it.
    for (const Json& s : borrowed) solids.push_back(s);
    return {{"name", name}, {"car", k}, {"base", k}, {"kit", 0}, {"solids", solids}};
}

// The rim is the middle of the node names and has to be one that wheelsModel() builds: "RADIAL05"
// gives WHEELS_RADIAL05_FRONT_TIRE and WHEELS_RADIAL05_REAR_TIRE.
Json wheels(const std::string& rim) {
    return {tuneSolid("FRONT_WHEEL", "WHEELS", "WHEELS_" + rim + "_FRONT_TIRE"),
            tuneSolid("REAR_WHEEL", "WHEELS", "WHEELS_" + rim + "_REAR_TIRE")};
}

// A spoiler takes two solids from two models: the wing from SPOILERS, under a name spoilersModel()
// adds, and the base it stands on from the player's car.
Json spoiler(const std::string& node) {
    return {tuneSolid("SPOILER", "SPOILERS", "SPOILERS_" + node),
            tuneSolid("UNIVERSAL_SPOILER_BASE", kCar, kCar + "_KIT00_UNIVERSAL_SPOILER_BASE")};
}

Picture flames() {
    // Orange tongues licking back from the nose, transparent elsewhere.
    return paint(64, 32, [](float u, float v) {
        // Four sine waves run along u, and the factor 1 - u shrinks them until the edge is a flat
        // 0.55 at u = 1. At u = 1/16 the sine is 1 and the edge about 0.78, so the flame covers v
        // above 0.22. At u = 3/16 the sine is -1, the edge about 0.35, and it covers only v above
        // 0.65.
        const float edge = 0.55f + 0.25f * std::sin(u * 6.2831853f * 4) * (1 - u);
        const bool on = v > 1 - edge;
        // Alpha is all or nothing, and green grows with v, which takes the flame from red-orange
        // towards yellow.
        return std::array<float, 4>{1.0f, on ? 0.45f + 0.4f * v : 0.0f, 0.05f, on ? 1.0f : 0.0f};
    });
}

Picture meshRim() {
    return paint(32, 32, [](float u, float v) {
        // Two sets of diagonal stripes cross, each filling 0.3 of its period. The + 2 keeps the
        // second argument positive, because fmod keeps the sign of its input and a negative result
        // would always pass the test. At u = 0.1, v = 0.5 it gives 12.8, remainder 0.8, no spoke;
        // without it, -3.2 would leave -0.2 and count as one. Two is sixteen whole periods, so the
        // pattern does not shift.
        const bool spoke = std::fmod((u + v) * 8, 1.0f) < 0.3f || std::fmod((u - v + 2) * 8, 1.0f) < 0.3f;
        const float c = spoke ? 0.9f : 0.2f;
        return std::array<float, 4>{c, c, c, 1.0f};
    });
}

std::vector<uint8_t> wheelsModel() {
    car::Model m;
    GLBWriter& glb = m.glb;
    const int tire = glb.material({{"name", "TIRE"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.07, 0.07, 0.07, 1.0}}}}});
    const int sampler = glb.sampler(33071, 33071);
    // The material and its image carry the name that the presets give as their rim's "texture".
    // The three strings have to change together.
    const int radial = glb.material(
        {{"name", "RIM_RADIAL05"},
         {"pbrMetallicRoughness",
          {{"baseColorTexture", {{"index", glb.texture(glb.embeddedImage(encodePNG(car::rimPicture()), "RIM_RADIAL05"), sampler)}}}}}});
    const int mesh = glb.material(
        {{"name", "RIM_MALLA03"},
         {"pbrMetallicRoughness",
          {{"baseColorTexture", {{"index", glb.texture(glb.embeddedImage(encodePNG(meshRim()), "RIM_MALLA03"), sampler)}}}}}});
    // Both materials exist by now because the tuples hold their indices. Each pass adds a front
    // and a rear wheel, and the node names are the ones wheels() asks for.
    for (const auto& [rim, material, radius] : {std::tuple{"RADIAL05", radial, 0.34f}, std::tuple{"MALLA03", mesh, 0.33f}}) {
        const std::string base = std::string("WHEELS_") + rim;
        m.add(base + "_FRONT_TIRE", car::tyre(radius, 0.245f, tire, material),
              car::tag("FRONT_WHEEL", Json::object(), {car::marker("FRONT_BRAKE", {0, 0.07f, 0})}));
        m.add(base + "_REAR_TIRE", car::tyre(radius, 0.265f, tire, material),
              car::tag("REAR_WHEEL", Json::object(), {car::marker("REAR_BRAKE", {0, 0.08f, 0})}));
    }
    return m.bytes();
}

std::vector<uint8_t> spoilersModel() {
    car::Model m;
    GLBWriter& glb = m.glb;
    // The painted parts get a role and no colour of their own, while the trim has a fixed dark
    // one.
    const int paintMaterial = glb.material({{"name", "SPOILERSKIN"}, {"extras", {{"role", "pintura"}}}});
    const int trim = glb.material({{"name", "TRIM"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.05, 0.05, 0.05, 1.0}}}}});
    // Built around their mount, where the car's SPOILER marker puts them.
    m.add("SPOILERS_GT_WING",
          {car::block({-0.05f, -0.55f, 0}, {0.05f, -0.45f, 0.35f}, trim), car::block({-0.05f, 0.45f, 0}, {0.05f, 0.55f, 0.35f}, trim),
           car::block({-0.25f, -0.9f, 0.35f}, {0.15f, 0.9f, 0.39f}, paintMaterial)},
          car::tag("SPOILER", {{"kind", "aleron"}}));
    // Unlike the wing, whose plank rests on two uprights at 0.35, this one starts at the mount
    // itself and has no trim.
    m.add("SPOILERS_DUCKTAIL", {car::block({-0.15f, -0.7f, 0}, {0.05f, 0.7f, 0.08f}, paintMaterial)},
          car::tag("SPOILER", {{"kind", "aleron"}}));
    return m.bytes();
}

}  // namespace
}  // namespace tuning

// Expects presets.json to be there already, with valid JSON in it. Each call appends its seven
// presets again, so it belongs after a fresh write of that file.
void writeTuningPresets(const fs::path& dataFolder) {
    using namespace tuning;
    const fs::path file = dataFolder / "presets.json";
    // The stream is a temporary that closes at the end of this statement, before the same path is
    // written below.
    Json presets = Json::parse(std::ifstream(file));

    Json radial = tunePreset("LLANTAS_RADIAL05", wheels("RADIAL05"));
    radial["paint"] = tuneColour("NARANJA", "E86A10", 100, "GLOSS");
    // The name repeats the rim passed to wheels(), and the texture is the material's name in
    // wheelsModel().
    radial["rim"] = {{"name", "RADIAL05"}, {"texture", "RIM_RADIAL05"}};
    radial["rimPaint"] = tuneColour("CROMO", "D0D4D8", 140, "CROMADO");

    // Its paint is the start preset's: the paint list names it once.
    Json mesh = tunePreset("LLANTAS_MALLA03", wheels("MALLA03"));
    mesh["paint"] = tuneColour("PLATA", "B8BCC4", 110, "METAL");
    mesh["rim"] = {{"name", "MALLA03"}, {"texture", "RIM_MALLA03"}};
    mesh["rimPaint"] = tuneColour("ORO", "C8A040", 120, "METAL");

    // The same rim again, and a vinyl already offered: neither is listed twice.
    Json radialAgain = tunePreset("LLANTAS_RADIAL05_NEGRO", wheels("RADIAL05"));
    radialAgain["paint"] = tuneColour("NEGRO_MATE", "151515", 10, "MATE");
    // Name and texture equal those of the first preset, which is what makes it the same rim; only
    // the body paint differs, and no rim paint is set.
    radialAgain["rim"] = {{"name", "RADIAL05"}, {"texture", "RIM_RADIAL05"}};

    Json wing = tunePreset("ALERON_GT", spoiler("GT_WING"));
    wing["paint"] = tuneColour("AZUL_PERLA", "2050C0", 120, "PEARL");
    Json ducktail = tunePreset("ALERON_COLA", spoiler("DUCKTAIL"));
    ducktail["paint"] = tuneColour("BLANCO_HIELO", "E8F0F4", 90, "GLOSS");

    Json flamesPreset = tunePreset("VINILO_LLAMAS", Json::array());
    // The same four values as the paint of the second RADIAL05 preset, so this paint also occurs
    // twice.
    flamesPreset["paint"] = tuneColour("NEGRO_MATE", "151515", 10, "MATE");
    // The image path is relative to the data folder and has to match the place where flames() is
    // written at the end.
    flamesPreset["vinyl"] = {{"name", "LLAMAS"},
                             {"texture", "VINYL_LLAMAS"},
                             {"image", "cars/vinyls/LLAMAS.png"},
                             {"remap", 0},
                             {"numColours", 0}};
    Json stripesAgain = tunePreset("VINILO_FRANJAS_B", Json::array());
    stripesAgain["vinyl"] = {{"name", "FRANJAS"}, {"texture", "VINYL_FRANJAS"}, {"image", "cars/vinyls/FRANJAS.png"},
                             {"remap", 0}, {"numColours", 0}};

    // The order here is the order in the file, after the presets already there.
    for (Json* p : {&radial, &mesh, &radialAgain, &wing, &ducktail, &flamesPreset, &stripesAgain})
        presets["presets"].push_back(*p);
    writeJson(file, presets);
    // The file names without their extension are the "glb" values that wheels() and spoiler()
    // write into the solids.
    writeBytes(dataFolder / "cars" / "WHEELS.glb", wheelsModel());
    writeBytes(dataFolder / "cars" / "SPOILERS.glb", spoilersModel());
    writeBytes(dataFolder / "cars" / "vinyls" / "LLAMAS.png", encodePNG(flames()));
}

}  // namespace sample
