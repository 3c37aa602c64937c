// presets.json: the player's start car, rivals with ranks, a preset borrowing from the donor, one
// that does not fit its car and the split-screen test's cars; with the vinyl and rim images they
// name.
#include "SampleCar.h"

namespace sample::car {
namespace {

// The rgb text goes into the object exactly as given, with no parsing or check, so "4a4e56" and
// "+B01020" reach presets.json in that spelling.
Json colour(const std::string& name, const std::string& rgb, int gloss, const std::string& finish,
            const Json& material = nullptr) {
    Json c = {{"name", name}, {"rgb", rgb}, {"gloss", gloss}, {"finish", finish}};
    // The key is left out altogether when no material is given, rather than written as null; of
    // the paints below, only PLATA passes one.
    if (!material.is_null()) c["material"] = material;
    return c;
}

// The part name is the node name without its car prefix: for k + "_KIT00_BODY" the cut drops k and
// the underscore and leaves "KIT00_BODY". The node must therefore begin with the same name passed
// as glb. Nothing checks this: a different prefix gives a wrongly cut part, and a node shorter
// than the cut makes substr throw.
Json solid(const std::string& slot, const std::string& glb, const std::string& node) {
    return {{"slot", slot}, {"part", node.substr(glb.size() + 1)}, {"glb", glb}, {"node", node}};
}

// The player car's stock parts, by slot.
Json stockSolids() {
    const std::string k = kPlayer;
    return {solid("BODY", k, k + "_KIT00_BODY"),
            solid("FRONT_BUMPER", k, k + "_KIT00_FRONT_BUMPER"),
            solid("REAR_BUMPER", k, k + "_KIT00_REAR_BUMPER"),
            solid("HOOD", k, k + "_HOOD"),
            solid("SPOILER", k, k + "_SPOILER"),
            solid("UNIVERSAL_SPOILER_BASE", k, k + "_KIT00_UNIVERSAL_SPOILER_BASE"),
            solid("BASE", k, k + "_BASE"),
            solid("FRONT_WHEEL", k, k + "_FRONT_TIRE"),
            solid("REAR_WHEEL", k, k + "_REAR_TIRE_A"),
            solid("FRONT_BRAKE", k, k + "_FRONT_BRAKE"),
            solid("REAR_BRAKE", k, k + "_REAR_BRAKE"),
            solid("DECAL_HOOD", k, k + "_DECAL_HOOD")};
}

// The kit number is only stored; it does not steer the solids, whose node names spell out their
// own kit. A caller that changes one has to look at the other.
Json preset(const std::string& name, const std::string& car, int kit, const Json& solids) {
    return {{"name", name}, {"car", car}, {"base", car}, {"kit", kit}, {"solids", solids}};
}

// Racing stripes along the vinyl's u: the image's alpha picks palette colour 0, green colour 2
// for the pinstripes; the mask covers the band.
constexpr int kStripeTop = 5, kStripeBottom = 9;

// The vector starts at zero, so only the band is written. Rows 5 and 9 are the pinstripes, with
// green 255 and alpha 0; rows 6 to 8 are the reverse. Four bytes a pixel put the first pinstripe
// pixel at (5 * 64 + 0) * 4 = 1280.
Picture stripes() {
    Picture p{64, 32, 4, std::vector<uint8_t>(64 * 32 * 4)};
    for (int y = kStripeTop; y <= kStripeBottom; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* t = &p.pixels[(size_t(y) * 64 + size_t(x)) * 4];
            const bool pin = y == kStripeTop || y == kStripeBottom;
            t[1] = pin ? 255 : 0;
            t[3] = pin ? 0 : 255;
        }
    return p;
}

// Uses the same size and row limits as stripes(), so the mask covers the pinstripes too. Only the
// first of the three channels is set; the other two stay 0.
Picture stripesMask() {
    Picture p{64, 32, 3, std::vector<uint8_t>(64 * 32 * 3)};
    for (int y = kStripeTop; y <= kStripeBottom; ++y)
        for (int x = 0; x < 64; ++x) p.pixels[(size_t(y) * 64 + size_t(x)) * 3] = 255;
    return p;
}

// Pixel coordinates go to onSpoke unscaled, so another image size would ask it about other points
// instead of enlarging the same pattern. As in the stripes mask, only the first channel carries
// the result.
Picture rimInner() {
    Picture p{32, 32, 3, std::vector<uint8_t>(32 * 32 * 3)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) p.pixels[(size_t(y) * 32 + size_t(x)) * 3] = onSpoke(x, y) ? 255 : 0;
    return p;
}

}  // namespace

void writePresets(const fs::path& dataFolder) {
    const std::string k = kPlayer, d = kDonor;

    Json start = preset("M3GTRCAREERSTART", k, 0, stockSolids());
    start["paint"] = colour("PLATA", "B8BCC4", 110, "METAL", "METPAINTSILVER");
    // The palette is read by position: AZUL is colour 0 and BLANCO colour 2, the two that
    // stripes() picks. The null holds place 1, so dropping it would move BLANCO to 1; numColours
    // counts it as well. The image and mask paths are relative to the data folder and must match
    // the files written at the end.
    start["vinyl"] = {{"name", "FRANJAS"},
                      {"texture", "VINYL_FRANJAS"},
                      {"image", "cars/vinyls/FRANJAS.png"},
                      {"mask", "cars/vinyls/FRANJAS_MASK.png"},
                      {"remap", 1},
                      {"numColours", 3},
                      {"colours", {colour("AZUL", "1C4FA0", 90, "METAL"), nullptr, colour("BLANCO", "F2F2F2", 60, "GLOSS")}}};
    start["rim"] = {{"name", "STYLE07"}, {"texture", "RIM_STYLE07"}, {"innerMask", "cars/rims/STYLE07_INNER.png"}};
    start["rimPaint"] = colour("GRAFITO", "4a4e56", 80, "METAL");  // lower case reads the same
    start["windowTint"] = {{"name", "HUMO"}, {"rgb", "202830"}, {"opacity", 0.45}, {"pearl", false}};
    start["licensePlate"] = "SRV 001";

    // Kit 1 mixed with kit 0: the front bumper and skirts are KIT01, the body and rear bumper
    // KIT00. The borrowed spoiler, roof and front wheel pass d both as glb and as node prefix,
    // which keeps the cut in solid() right. No REAR_WHEEL is listed.
    Json winged = preset("M3GTRALERON", k, 1,
                         {solid("BODY", k, k + "_KIT00_BODY"), solid("FRONT_BUMPER", k, k + "_KIT01_FRONT_BUMPER"),
                          solid("REAR_BUMPER", k, k + "_KIT00_REAR_BUMPER"), solid("SKIRTS", k, k + "_KIT01_SKIRTS"),
                          solid("HOOD", k, k + "_HOOD_STYLE01"), solid("BASE", k, k + "_BASE"),
                          solid("UNIVERSAL_SPOILER_BASE", k, k + "_KIT00_UNIVERSAL_SPOILER_BASE"),
                          solid("FRONT_BRAKE", k, k + "_FRONT_BRAKE"), solid("REAR_BRAKE", k, k + "_REAR_BRAKE"),
                          solid("SPOILER", d, d + "_SPOILER_WING"), solid("ROOF", d, d + "_ROOF_SCOOP"),
                          solid("FRONT_WHEEL", d, d + "_FRONT_TIRE")});
    // The same value as M3GTRSERIE below, so it does not identify a single preset.
    winged["zuredurov"] = 3;
    winged["paint"] = colour("GRANATE", "+B01020", 120, "PEARL");  // so does a leading "+"
    // Written out by hand because a tint has opacity and pearl where colour() gives gloss and
    // finish.
    winged["windowTint"] = {{"name", "CRISTAL"}, {"material", "WINDOWGLASS"}, {"rgb", "000000"}, {"opacity", 0.3}, {"pearl", true}};

    Json boss = preset("RIVALCOUPEJEFE", d, 0,
                       {solid("BODY", d, d + "_BODY"), solid("BASE", d, d + "_BASE"), solid("FRONT_WHEEL", d, d + "_FRONT_TIRE"),
                        solid("REAR_WHEEL", d, d + "_REAR_TIRE"), solid("FRONT_BRAKE", d, d + "_FRONT_BRAKE")});
    boss["zuredurov"] = 1;
    boss["paint"] = colour("AMARILLO", "E8C020", 90, "GLOSS");

    // The same parts as the start car, but without vinyl, rim or licence plate keys.
    Json stock = preset("M3GTRSERIE", k, 0, stockSolids());
    stock["zuredurov"] = 3;
    stock["paint"] = colour("GRAFITO", "2A2A2E", 70, "GLOSS");
    stock["windowTint"] = {{"name", "Stock"}, {"rgb", "000000"}, {"opacity", 0.8}, {"pearl", false}};

    // Names only the donor's parts: it does not fit the player's car, which is built stock.
    Json misfit = preset("M3GTRAJENO", k, 0, {solid("SPOILER", d, d + "_SPOILER_WING"), solid("HOOD", k, k + "_HOOD")});
    misfit["paint"] = colour("VERDE", "207040", 90, "GLOSS");

    // The split-screen test's cars of players 2 to 4; no rank, so no rival drives them.
    const Json donorSolids = {solid("BODY", d, d + "_BODY"), solid("BASE", d, d + "_BASE"),
                              solid("FRONT_WHEEL", d, d + "_FRONT_TIRE"), solid("REAR_WHEEL", d, d + "_REAR_TIRE"),
                              solid("FRONT_BRAKE", d, d + "_FRONT_BRAKE")};
    // This and BL7 take the same five donor parts as the boss and differ from each other only in
    // name and paint.
    Json mustang = preset("DRAVIKMUSTANG", d, 0, donorSolids);
    mustang["paint"] = colour("NARANJA", "E06010", 100, "GLOSS");
    Json bl4 = preset("BL4", k, 0, stockSolids());
    bl4["paint"] = colour("NEGRO", "101014", 120, "METAL");
    Json bl7 = preset("BL7", d, 0, donorSolids);
    bl7["paint"] = colour("BLANCO", "F2F2F2", 80, "PEARL");

    writeJson(dataFolder / "presets.json", {{"presets", {start, winged, boss, stock, misfit, mustang, bl4, bl7}}});
    // These three names repeat the image, mask and innerMask paths set on the start preset;
    // renaming a file means changing both places.
    writeBytes(dataFolder / "cars" / "vinyls" / "FRANJAS.png", encodePNG(stripes()));
    writeBytes(dataFolder / "cars" / "vinyls" / "FRANJAS_MASK.png", encodePNG(stripesMask()));
    writeBytes(dataFolder / "cars" / "rims" / "STYLE07_INNER.png", encodePNG(rimInner()));
}

}  // namespace sample::car
