/*
 * Writes the sample's effects data into the data folder's fx folder: fx.json with materials, bloom
 * settings, flare looks and suns, and a set of PNG images. writeFx builds the JSON tree in one
 * expression, where small helpers expand a few numbers into full key sets, writes it, then has the
 * images made. Each image is a function from u and v to a colour, which paint turns into a picture
 * and save encodes. The helpers share no state, so a look depends just on the numbers passed in.
 */
#include "SampleFiles.h"
#include "SamplePNG.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sample {
namespace {

Json material(double r, double g, double b, double specular, double env, double specularPower, double envPower,
              double metallic) {
    // Min and max share one diffuse colour and differ in scale alone. The specular scale rises
    // from half to the full value, while the envmap scale falls from min to max: METPAINTSILVER,
    // with specular 0.6 and env 1.0, gets 0.3 to 0.6 and 3.5 to 0.2. An env of 0, as for RUBBER,
    // makes both envmap scales 0.
    return {{"diffuseMinR", r},        {"diffuseMinG", g},        {"diffuseMinB", b},        {"diffuseMinScale", 0.8},
            {"diffuseMinA", 1.0},      {"diffuseMaxR", r},        {"diffuseMaxG", g},        {"diffuseMaxB", b},
            {"diffuseMaxScale", 1.0},  {"diffuseMaxA", 1.0},      {"specularMinR", 1.0},     {"specularMinG", 1.0},
            {"specularMinB", 1.0},     {"specularMinScale", specular * 0.5},                 {"specularMaxR", 1.0},
            {"specularMaxG", 1.0},     {"specularMaxB", 1.0},     {"specularMaxScale", specular},
            {"envmapMinR", 1.0},       {"envmapMinG", 1.0},       {"envmapMinB", 1.0},       {"envmapMinScale", env * 3.5},
            {"envmapMaxR", 1.0},       {"envmapMaxG", 1.0},       {"envmapMaxB", 1.0},       {"envmapMaxScale", env * 0.2},
            {"specularPower", specularPower}, {"envmapPower", envPower}, {"metallicScale", metallic}};
}

// Four curve points of (x, y, in, out); the renderer reads each point's second value.
Json curve(double y0, double y1, double y2, double y3) {
    // One flat array of 16 numbers, not four nested points. x is fixed at 0, 0.33, 0.66 and 1, and
    // the y values are not clamped: the bloom curves below go under 0 and over 1.
    return {0.0, y0, 0.0, 0.0, 0.33, y1, 0.0, 0.0, 0.66, y2, 0.0, 0.0, 1.0, y3, 0.0, 0.0};
}

using RGBA = std::array<float, 4>;

// The effects images the renderer looks up by name: sky gradient, clouds and cap, the sun's two
// layers, the car shadow and the cars' environment map.
void writeFxImages(const fs::path& fx) {
    auto save = [&](const char* name, const Picture& p) { writeBytes(fx / (std::string(name) + ".png"), encodePNG(p)); };
    save("SKY_MIDDAY_A_GRADIENT_A", paint(4, 64, [](float, float v) {
             // v = 0 at the zenith, 1 at the horizon.
             return RGBA{0.25f + 0.45f * v, 0.42f + 0.38f * v, 0.70f + 0.15f * v, 1};
         }));
    // Five whole waves across u, so the left and right edges meet without a seam, and three half
    // waves down v. Taking 0.3 off the puff opens gaps between the clouds, and 1 - v fades them
    // out at the horizon. At v = 0 the puff is 0.5 and alpha 0.2; the tallest crests, at v = 1/6,
    // reach 0.7 * 5/6, about 0.58.
    save("SKY_MIDDAY_A_CLOUDS_A", paint(64, 32, [](float u, float v) {
             const float puff = 0.5f + 0.5f * std::sin(u * 6.2831853f * 5) * std::sin(v * 3.1415927f * 3);
             return RGBA{0.95f, 0.95f, 0.97f, std::clamp(puff - 0.3f, 0.0f, 1.0f) * (1 - v)};
         }));
    // Alpha falls from 0.6 in the centre to 0.1 at the middle of each edge and to 0 in the
    // corners, where d is about 0.71.
    save("SKY_MIDDAY_A_CAP_A", paint(32, 32, [](float u, float v) {
             const float d = std::hypot(u - 0.5f, v - 0.5f);
             return RGBA{0.30f, 0.45f, 0.75f, std::clamp(0.6f - d, 0.0f, 1.0f)};
         }));
    // d is 1 where the disc touches the image's edges, and soft is the share of the radius over
    // which alpha fades; it must be above 0, as it divides. With 0.2 the disc is opaque up to d =
    // 0.8 and half clear at 0.9; with 1.0 it fades all the way from the centre. The inner lambda
    // copies soft because it outlives this call.
    auto disc = [](float soft) {
        return [soft](float u, float v) {
            const float d = std::hypot(u - 0.5f, v - 0.5f) * 2;
            return RGBA{1, 0.95f, 0.85f, std::clamp((1 - d) / soft, 0.0f, 1.0f)};
        };
    };
    save("SUNCENTER", paint(32, 32, disc(0.2f)));
    save("SUNHALO", paint(64, 64, disc(1.0f)));
    save("CARSHADOW", paint(32, 32, [](float u, float v) {
             // The fourth-power distance gives a square with rounded corners instead of a circle.
             // Alpha holds at 0.8 until q = 2/3, then drops to 0 at q = 1, so the shadow ends
             // before the image's edge does in the corners.
             const float q = std::pow(std::pow(std::abs(u * 2 - 1), 4.0f) + std::pow(std::abs(v * 2 - 1), 4.0f), 0.25f);
             return RGBA{0, 0, 0, std::clamp((1 - q) * 3, 0.0f, 1.0f) * 0.8f};
         }));
    save("SMALLENVMAP", paint(64, 32, [](float, float v) {
             // Sky above, dark ground below the middle line.
             return v < 0.5f ? RGBA{0.55f + 0.4f * v, 0.65f + 0.3f * v, 0.85f, 1} : RGBA{0.18f, 0.17f, 0.15f, 1};
         }));
}

// A flare look: colour (0.5 is full intensity once doubled), pixel sizes on a 480-line screen, the
// facing sharpness of car lights, the pull toward the camera and the flare image (0 glow, 1 outer,
// 2 inner).
Json flareLook(RGBA colour, double minSize, double maxSize, double power, double zBias, int texture) {
    return {{"colour", colour}, {"MinSize", minSize}, {"MaxSize", maxSize}, {"MinScale", 1.0}, {"Maxscale", 1.0},
            {"Power", power},   {"ZBias", zBias},     {"flare_texture", texture}};
}

// The looks of the flare types the sample uses: car lights, the cop light bars, lamps, traffic
// lights and the sun.
Json flareLooks() {
    // Each name becomes a key of one JSON object, so names must be unique. The outer looks are
    // larger and fainter than their inner partners: the headlight's is 60 to 90 pixels at alpha
    // 0.35 against 20 to 40 at 0.8. Power is above 0 just for the head, brake and reverse lights;
    // 0 leaves the others without facing sharpness.
    return {{"headlight_inner", flareLook({0.5f, 0.5f, 0.45f, 0.8f}, 20, 40, 4, 0.3, 2)},
            {"headlight_outer", flareLook({0.35f, 0.35f, 0.3f, 0.35f}, 60, 90, 8, 0.3, 1)},
            {"brakelight_inner", flareLook({0.6f, 0.05f, 0.04f, 0.75f}, 14, 26, 2, 0.2, 2)},
            {"brakelight_traffic_inner", flareLook({0.5f, 0.04f, 0.03f, 0.55f}, 12, 20, 2, 0.2, 2)},
            {"reverselight_inner", flareLook({0.5f, 0.5f, 0.5f, 0.6f}, 12, 18, 2, 0.2, 2)},
            {"coplightred_inner", flareLook({0.75f, 0.03f, 0.02f, 1.0f}, 40, 70, 0, 0.4, 2)},
            {"coplightblue_inner", flareLook({0.03f, 0.1f, 0.8f, 1.0f}, 40, 70, 0, 0.4, 2)},
            {"coplightwhite_inner", flareLook({0.6f, 0.6f, 0.6f, 0.4f}, 14, 22, 0, 0.4, 2)},
            {"lamppost_inner", flareLook({0.6f, 0.5f, 0.3f, 0.8f}, 30, 40, 0, 0.5, 2)},
            {"lamppost_outer", flareLook({0.4f, 0.3f, 0.15f, 0.3f}, 80, 120, 0, 0.5, 1)},
            {"traffic_light", flareLook({0.6f, 0.4f, 0.05f, 0.9f}, 30, 45, 0, 0.3, 2)},
            {"traffic_light_red", flareLook({0.7f, 0.05f, 0.03f, 0.9f}, 30, 45, 0, 0.3, 2)},
            {"green_flare", flareLook({0.05f, 0.6f, 0.2f, 0.9f}, 30, 45, 0, 0.3, 2)},
            {"sun_flare", flareLook({0.5f, 0.45f, 0.35f, 0.5f}, 150, 200, 0, 0, 0)}};
}

}  // namespace

void writeFx(const fs::path& dataFolder) {
    // The JSON library turns a braced list into an object when every element is a pair that starts
    // with a string, and into an array otherwise. So suns is an array of objects, and dropping one
    // brace level would change its shape without a compile error.
    Json fx = {
        {"lightMaterials",
         {{"METPAINTSILVER", material(0.9, 0.9, 0.92, 0.6, 1.0, 6, 2.5, 1.0)},
          {"HEADLIGHTGLASS", material(1.0, 1.0, 1.0, 1.0, 0.6, 8, 1.5, 0.0)},
          {"WINDOWGLASS", material(0.2, 0.22, 0.25, 0.8, 0.8, 7, 1.8, 0.0)},
          {"RUBBER", material(0.3, 0.3, 0.3, 0.05, 0.0, 2, 1.0, 0.0)}}},
        {"attribs",
         {{"visuallook",
           {{"default",
             {{"ColourBloomTint", {0.87, 0.68, 0.04}},
              {"ColourBloomIntensity", 0.32},
              {"ColourBloomCurve", curve(0.0, -0.1206896, 1.068966, 0.9482759)},
              {"BlackBloomIntensity", 0.38},
              {"BlackBloomCurve", curve(0.0, -0.137931, 1.189655, 0.9482759)},
              {"Desaturation", 0.25}}}}},
          {"light_flares_cg", flareLooks()}}},
        {"suns",
         {{{"name", "SUNSET"}, {"position", {-4000.0, 2000.0, 500.0}}},
          {{"name", "MIDDAY"},
           {"position", {5300.0, -3550.0, 3000.0}},
           {"layers",
            {{{"texture", 0}, {"size", 60.0}, {"colour", {128, 120, 100, 128}}, {"intensity", 1.0}},
             {{"texture", 1}, {"size", 220.0}, {"colour", {128, 110, 80, 96}}, {"intensity", 0.6}}}}}}}};
    writeJson(dataFolder / "fx" / "fx.json", fx);
    writeFxImages(dataFolder / "fx");
}

}  // namespace sample
