// effects.json of the sample city: the crash part (prop types, placed props, markers; SampleCrash)
// and the particle part written here: eight emitters, the groups the effects test runs, tyre
// effects, two continuous and one triggered world emitter, world light flares, the zone layers,
// and the particle and flare images.
//
// Written so the effects test's numbers are known by hand: two emitters whose keys cannot carry a
// cubic (no "KeyPositions"; a repeated key), one whose size dips below zero between its keys, one
// without "Life", and a fog bank of 120 particles a second living 5 s without variance, which
// holds 240 particles after 2 s.
#include "SampleCity.h"
#include "SampleFiles.h"
#include "SamplePNG.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace sample {
namespace {

// A colour word as the data writes it: red, green, blue, alpha from the highest byte.
double rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return double((r << 24) | (g << 16) | (b << 8) | a); }

Json colours(Json emitter, const std::array<double, 4>& c) {
    emitter["Color1"] = c[0], emitter["Color2"] = c[1], emitter["Color3"] = c[2], emitter["Color4"] = c[3];
    return emitter;
}

Json emitters() {
    const Json cubicKeys = {0, 1, 2, 3};
    Json e;
    // Continuous, no variance at all: 2 particles every 1/60 s step, none dying within 5 s.
    e["fog_fe_bank"] = colours({{"Life", 5.0},
                                {"NumParticles", 120.0},
                                {"Speed", 0.0},
                                {"VelocityStart", {0.0, 0.0, 0.2}},
                                {"VolumeExtent", {40.0, 40.0, 2.0}},
                                {"FarClip", 200.0},
                                {"Texture", {{"texture", "smoke01"}}},
                                {"KeyPositions", cubicKeys},
                                {"Size", {6.0, 9.0, 12.0, 14.0}},
                                {"RelativeAngle", {0.0, 10.0, 20.0, 30.0}}},
                               {rgba(200, 205, 215, 40), rgba(200, 205, 215, 90), rgba(205, 210, 220, 90),
                                rgba(210, 215, 225, 40)});
    e["tire_smoke_a"] = colours({{"Life", 2.5},
                                 {"LifeVariance", 0.3},
                                 {"NumParticles", 40.0},
                                 {"NumParticlesVariance", 0.25},
                                 {"Speed", 2.0},
                                 {"SpeedVariance", 0.5},
                                 {"SpreadAngle", 40.0},
                                 {"Drag", 0.4},
                                 {"Gravity", -0.5},
                                 {"MotionInherit", 0.3},
                                 {"MotionInheritVariance", 0.5},
                                 {"InitialAngleRange", 360.0},
                                 {"RotationVariance", 0.5},
                                 {"RandomRotationDirection", true},
                                 {"AlphaToKillAt", 2.0},
                                 {"Texture", {{"texture", "smoke02"}}},
                                 {"TextureAnimation", {{"animType", 2}, {"fps", 8.0}, {"randomStartFrame", true}}},
                                 {"KeyPositions", cubicKeys},
                                 {"Size", {0.5, 1.0, 1.6, 2.2}},
                                 {"RelativeAngle", {0.0, 45.0, 90.0, 120.0}}},
                                // A grey haze the road shows through (128 is full white and full alpha):
                                // a dense white one hides the screen once a few wheels spin.
                                {rgba(100, 100, 104, 0), rgba(100, 100, 104, 48), rgba(96, 96, 100, 28),
                                 rgba(92, 92, 96, 0)});
    // No key positions: straight lines, Color4 from the first moment on.
    e["tire_smoke_b"] = colours({{"Life", 1.5},
                                 {"NumParticles", 20.0},
                                 {"VelocityStart", {0.0, 0.0, 0.5}},
                                 {"VelocityDelta", {0.5, 0.5, 0.3}},
                                 {"AccelStart", {0.0, 0.0, 0.2}},
                                 {"VolumeExtent", {0.4, 0.4, 0.1}},
                                 {"Texture", {{"texture", "smoke01"}}},
                                 {"Size", {0.5, 1.0, 1.5, 2.0}}},
                                {rgba(128, 255, 64, 32), rgba(100, 100, 104, 40), rgba(100, 100, 104, 30),
                                 rgba(100, 100, 104, 24)});
    // On 0.5 s, off 0.25 s.
    e["nos_flame"] = colours({{"Life", 0.3},
                              {"NumParticles", 90.0},
                              {"Speed", 8.0},
                              {"SpeedVariance", 0.2},
                              {"SpreadAngle", 10.0},
                              {"OnCycle", 0.5},
                              {"OffCycle", 0.25},
                              {"Texture", {{"texture", "flame01"}}},
                              {"KeyPositions", cubicKeys},
                              {"Size", {0.3, 0.5, 0.4, 0.1}}},
                             {rgba(60, 90, 255, 255), rgba(90, 120, 255, 200), rgba(120, 120, 255, 120),
                              rgba(80, 80, 200, 30)});
    // A repeated key: straight lines.
    e["nos_glow"] = colours({{"Life", 0.4},
                             {"NumParticles", 30.0},
                             {"SpreadAsDisc", true},
                             {"Speed", 1.0},
                             {"SpreadAngle", 90.0},
                             {"Texture", {{"texture", "flame01"}}},
                             {"KeyPositions", {0, 1, 1, 3}},
                             {"Size", {0.8, 1.0, 1.0, 0.6}}},
                            {rgba(40, 60, 200, 160), rgba(40, 60, 200, 140), rgba(40, 60, 200, 100),
                             rgba(40, 60, 200, 20)});
    e["steam_small"] = colours({{"Life", 3.0},
                                {"LifeVariance", 0.2},
                                {"NumParticles", 25.0},
                                {"StartDelay", 0.5},
                                {"VelocityStart", {0.0, 0.0, 1.5}},
                                {"VelocityDelta", {0.3, 0.3, 0.5}},
                                {"EliminateUnnecessaryRandomness", true},
                                {"VolumeExtent", {0.5, 0.5, 0.0}},
                                {"Texture", {{"texture", "steam01"}}},
                                {"KeyPositions", cubicKeys},
                                {"Size", {0.4, 1.0, 1.6, 2.0}}},
                               {rgba(230, 230, 235, 0), rgba(230, 230, 235, 100), rgba(230, 230, 235, 60),
                                rgba(230, 230, 235, 0)});
    // A burst; its size curve dips below zero between the first two keys.
    e["impact_sparks"] = colours({{"Life", 0.5},
                                  {"NumParticles", 60.0},
                                  {"IsOneShot", true},
                                  {"Speed", 6.0},
                                  {"SpeedVariance", 0.5},
                                  {"SpreadAngle", 120.0},
                                  {"Gravity", 9.8},
                                  {"Texture", {{"texture", "spark01"}}},
                                  {"KeyPositions", cubicKeys},
                                  {"Size", {1.2, 0.05, 2.0, 3.0}}},
                                 {rgba(255, 220, 150, 255), rgba(255, 180, 90, 220), rgba(220, 120, 60, 160),
                                  rgba(180, 80, 40, 60)});
    // No "Life": its particles die in the step after their spawn.
    // Its image does not decode: it gets no slice and is not drawn.
    e["impact_debris"] = colours({{"NumParticles", 20.0},
                                  {"Speed", 3.0},
                                  {"SpreadAngle", 90.0},
                                  {"Texture", {{"texture", "debris01"}}},
                                  {"KeyPositions", cubicKeys},
                                  {"Size", {0.2, 0.3, 0.4, 0.5}}},
                                 {rgba(90, 80, 70, 200), rgba(90, 80, 70, 180), rgba(90, 80, 70, 150),
                                  rgba(90, 80, 70, 100)});
    return e;
}

Json groups() {
    return {{"fxenv_fog_fe1", {{"Emitters", {"fog_fe_bank"}}, {"FarClip", 200.0}}},
            // A name without a definition is passed over; a range the wrong way round means all.
            {"fxtd_sk_asphalt",
             {{"Emitters", {"tire_smoke_a", "tire_smoke_b", "tire_smoke_missing"}},
              {"IntensityRanges", {{0.0, 2.0}, {0.5, 0.2}}},
              {"FarClip", 80.0}}},
            {"fxcar_nos", {{"Emitters", {"nos_flame", {{"collection", "nos_glow"}}}}, {"FarClip", 60.0}}},
            {"fxenv_small_steam2", {{"Emitters", {{{"collection", "steam_small"}}}}, {"FarClip", 120.0}}},
            {"fxcar_impactl", {{"Emitters", {"impact_sparks", "impact_debris"}}, {"FarClip", 60.0}}},
            {"fxenv_street_steam", {{"Emitters", {"steam_small"}}, {"FarClip", 150.0}}},
            {"fxenv_hydrant_burst", {{"Emitters", {"impact_sparks"}}, {"FarClip", 100.0}}},
            {"fxenv_street_smoke", {{"Emitters", {"steam_small"}}, {"FarClip", 150.0}}}};
}

Json placedAt(const char* group, float x, float y, Json triggers = Json::array()) {
    return {{"group", group},
            {"matrix", {1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, x, y, city::kGroundZ, 1.0}},
            {"triggers", triggers}};
}

// Zone layers over the city: a denser fog in its east half, one tint, the blend distance.
Json layers() {
    const Json city = {0.0, 0.0, city::kExtent, city::kExtent};
    const Json leaf = {0, 0, 0, 0};
    return {{{"name", "Normal Fog"},
             {"rect", city},
             {"sets", {{0.35, 60.0, 180.0, 190.0, 205.0, 0.6}, {0.5, 30.0, 150.0, 160.0, 175.0, 1.2}}},
             // The root's quarters: west ones set 0, east ones set 1.
             {"quads", {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}}},
            // Warmer in the west, cooler in the east, split like the fog; channels 0…255, written as
            // whole numbers and as decimals.
            {{"name", "Screen Tint Midday"},
             {"rect", city},
             {"sets", {{255, 247, 235}, {230.0, 240.5, 255.0}}},
             {"quads", {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}}},
            {{"name", "Fog Blend Distance"}, {"rect", city}, {"sets", {{50.0}}}, {"quads", leaf}}};
}

// Three traffic lights (blinking types 17, 18, 19) on the corners of the crossing (300, 200), and
// street lamps (13) along the road y = 100 in the street test's view.
Json worldFlares() {
    auto flare = [](int type, double x, double y, double z) { return Json{{"type", type}, {"pos", {x, y, z}}}; };
    return {flare(17, 283.0, 183.0, 5.0), flare(18, 317.0, 183.0, 5.0), flare(19, 317.0, 217.0, 5.0),
            flare(13, 235.0, 117.0, 7.0), flare(13, 275.0, 83.0, 7.0)};
}

Json particleEffects() {
    Json library = {{"emitterData", emitters()},
                    {"emitterGroups", groups()},
                    {"effects", {{"tiresmoke_asphalt", {{"emittergroup", "fxtd_sk_asphalt"}}},
                                 {"nos", {{"emittergroup", "fxcar_nos"}}}}},
                    {"tireEffectsBySurface",
                     {{"asphalt",
                       {{"TireSlideEffects", {{{"emitter", "fxtd_sk_asphalt"}, {"minSpeed", 2.0}, {"maxSpeed", 80.0}}}},
                        {"TireSlipEffects", {{{"emitter", "fxtd_sk_asphalt"}, {"minSpeed", 2.0}, {"maxSpeed", 10.0}}}},
                        {"TireDriveEffects", Json::array()}}},
                      {"default", {{"TireSlideEffects", {{{"emitter", "fxtd_sk_asphalt"}, {"minSpeed", 5.0}}}}}}}}};
    return {{"particles", {{"textures", {{"smoke01", {{"alphaBlend", 1}}},
                                         {"smoke02", {{"alphaBlend", 1}}},
                                         {"steam01", Json::object()},
                                         {"flame01", {{"alphaBlend", 2}}},
                                         {"spark01", {{"alphaBlend", 2}}}}}}},
            {"library", library},
            // Steam on the kerb of the road x = 400 south of the safehouse; a burst at the crossing
            // (300, 400) when a car comes within 15 m, again 5 s after it has gone.
            {"worldEmitters",
             {placedAt("fxenv_street_steam", 418.0f, 330.0f),
              placedAt("fxenv_hydrant_burst", 300.0f, 400.0f,
                       {{{"pos", {300.0, 400.0, 0.0}}, {"radius", 15.0}, {"reset", 5.0}}}),
              // Smoke on the road y = 100 in the west half, 30 m ahead of the street test's camera
              // at (190, 100) looking east; within reach of the car at the safehouse.
              placedAt("fxenv_street_smoke", 220.0f, 100.0f)}},
            {"flares", worldFlares()},
            {"parameterMaps", layers()}};
}

// A soft round puff: white, alpha falling from the centre.
std::array<float, 4> puff(float u, float v, float hardness) {
    const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
    return {1, 1, 1, std::clamp((1 - d) * hardness, 0.0f, 1.0f)};
}

// The particle textures (steam 128 × 32, which the array resamples; debris undecodable; smoke02
// a 2 × 2 animation sheet of puffs, one a cell, for the emitter that animates) and the three
// headlight flare images.
void writeParticleImages(const fs::path& dataFolder) {
    const fs::path particles = dataFolder / "effects" / "particles";
    auto save = [](const fs::path& file, const Picture& p) { writeBytes(file, encodePNG(p)); };
    save(particles / "smoke01.png", paint(64, 64, [](float u, float v) { return puff(u, v, 1.2f); }));
    save(particles / "smoke02.png", paint(64, 64, [](float u, float v) {
             const int cell = int(u * 2) + 2 * int(v * 2);
             return puff(u * 2 - std::floor(u * 2), v * 2 - std::floor(v * 2), 1.5f - 0.15f * float(cell));
         }));
    save(particles / "steam01.png", paint(128, 32, [](float u, float v) { return puff(u, v, 1.0f); }));
    save(particles / "flame01.png", paint(32, 32, [](float u, float v) {
             auto c = puff(u, v, 2.0f);
             return std::array<float, 4>{1, 0.6f + 0.4f * (1 - v), 0.3f, c[3]};
         }));
    save(particles / "spark01.png", paint(16, 16, [](float u, float v) { return puff(u, v, 3.0f); }));
    writeBytes(particles / "debris01.png", {'n', 'o', ' ', 'e', 's', ' ', 'P', 'N', 'G'});
    const fs::path fx = dataFolder / "fx";
    save(fx / "HEADLIGHTGLOW.png", paint(32, 32, [](float u, float v) { return puff(u, v, 1.0f); }));
    save(fx / "HEADLIGHTFLAREOUTER.png", paint(64, 64, [](float u, float v) { return puff(u, v, 0.6f); }));
    save(fx / "HEADLIGHTFLAREINNER.png", paint(16, 16, [](float u, float v) { return puff(u, v, 2.5f); }));
}

}  // namespace

void writeEffects(const fs::path& dataFolder) {
    Json effects = crashEffects();
    effects.merge_patch(particleEffects());
    effects["parameterMaps"].push_back(ambienceParameterMap());
    writeJson(dataFolder / "effects.json", effects);
    writeParticleImages(dataFolder);
}

}  // namespace sample
