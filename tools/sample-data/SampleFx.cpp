#include "SampleFiles.h"

namespace sample {
namespace {

Json material(double r, double g, double b, double specular, double env, double specularPower, double envPower,
              double metallic) {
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
    return {0.0, y0, 0.0, 0.0, 0.33, y1, 0.0, 0.0, 0.66, y2, 0.0, 0.0, 1.0, y3, 0.0, 0.0};
}

}  // namespace

void writeFx(const fs::path& dataFolder) {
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
              {"Desaturation", 0.25}}}}}}},
        {"suns",
         {{{"name", "SUNSET"}, {"position", {-4000.0, 2000.0, 500.0}}},
          {{"name", "MIDDAY"},
           {"position", {5300.0, -3550.0, 3000.0}},
           {"layers",
            {{{"texture", 0}, {"size", 60.0}, {"colour", {128, 120, 100, 128}}, {"intensity", 1.0}},
             {{"texture", 1}, {"size", 220.0}, {"colour", {128, 110, 80, 96}}, {"intensity", 0.6}}}}}}}};
    writeJson(dataFolder / "fx" / "fx.json", fx);
}

}  // namespace sample
