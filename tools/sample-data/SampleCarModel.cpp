// The player's car: a low-polygon coupé with every kind of tagged part the car builder reads.
#include "SampleCar.h"

#include <array>

namespace sample::car {
namespace {

// Assembles the player's car as a binary glTF model: the materials go in first, then the named
// parts, built from boxes and quads, and last a node of light and exhaust markers. Parts refer to
// materials by number, and a Material value is the position at which addMaterials adds that
// material, counted from 0. The two lists must therefore change together: a new material put
// before TIRE in only one of them would shift the colour of the parts from there on. The nose
// points along +x, +y is the left side and z is up.
enum Material : int {
    kPaint, kWindowFront, kWindowRear, kWindowSide, kWindowMask, kDefroster, kTire, kRim, kBrake, kHeadlight,
    kTaillight, kTrim, kDamage, kDecal
};

// Null extras leave the key out altogether. Without blend no alphaMode is written, and glTF then
// defaults to OPAQUE and ignores the alpha in colour, so a see-through material needs both an
// alpha below 1 and blend.
Json material(const std::string& name, std::array<float, 4> colour, const Json& extras = nullptr, bool blend = false) {
    Json m = {{"name", name}, {"pbrMetallicRoughness", {{"baseColorFactor", colour}}}};
    if (blend) m["alphaMode"] = "BLEND";
    if (!extras.is_null()) m["extras"] = extras;
    return m;
}

void addMaterials(GLBWriter& glb) {
    const Json glass = {{"role", "cristal"}, {"luz", "WINDOWGLASS"}};
    glb.material(material("CARSKIN", {1, 1, 1, 1}, {{"role", "pintura"}}));
    glb.material(material("WINDOW_FRONT", {0.30f, 0.35f, 0.40f, 0.55f}, glass, true));
    glb.material(material("WINDOW_REAR", {0.30f, 0.35f, 0.40f, 0.6f}, glass, true));
    glb.material(material("WINDOW_SIDE", {0.30f, 0.35f, 0.40f, 0.55f}, glass, true));
    glb.material(material("WINDOW_MASK", {0.03f, 0.03f, 0.03f, 1}));
    glb.material(material("REAR_DEFROSTER", {0.12f, 0.1f, 0.08f, 0.7f}, glass, true));
    glb.material(material("TIRE", {0.08f, 0.08f, 0.08f, 1}, {{"luz", "RUBBER"}}));
    // The rim is built in two steps because it alone has a texture. Its base colour stays white
    // since glTF multiplies the texture by that factor.
    Json rim = material("RIM_STYLE07", {1, 1, 1, 1});
    rim["pbrMetallicRoughness"]["baseColorTexture"] = {
        {"index", glb.texture(glb.embeddedImage(encodePNG(rimPicture()), "RIM_STYLE07"), glb.sampler(33071, 33071))}};
    // Has to stay the eighth material added, to match kRim = 7.
    glb.material(rim);
    glb.material(material("BRAKE", {0.45f, 0.45f, 0.47f, 1}));
    glb.material(material("HEADLIGHT", {0.95f, 0.95f, 0.9f, 0.8f}, {{"role", "cristal"}, {"luz", "HEADLIGHTGLASS"}}, true));
    glb.material(material("TAILLIGHT", {0.7f, 0.05f, 0.05f, 1}));
    glb.material(material("TRIM", {0.06f, 0.06f, 0.07f, 1}));
    glb.material(material("DAMAGE", {0.25f, 0.24f, 0.22f, 1}));
    glb.material(material("DECAL", {1, 1, 1, 1}));
}

// The callers give the corners counter-clockwise as seen from outside the car, which glTF takes as
// the front face. Reversing them would turn the pane inwards.
MeshPrimitive quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, int material) {
    MeshPrimitive p;
    p.material = material;
    p.quad(a, b, c, d);
    return p;
}

// Glasshouse: roof, four windows, the pillars and the rear window's heater lines.
std::vector<MeshPrimitive> cabin() {
    // x0 to x1 is the length of the glass at its foot and r0 to r1 that of the roof, so the
    // windows slope between them. z0 is the top of the lower body in playerModel and must follow
    // it. The half-width shrinks from w0 to w1, leaning the side windows in by 0.1.
    const float x0 = -1.85f, x1 = 1.05f, r0 = -1.25f, r1 = 0.35f, z0 = 0.78f, z1 = 1.30f;
    const float w0 = 0.82f, w1 = 0.72f;
    std::vector<MeshPrimitive> parts{
        block({r0, -w1, z1}, {r1, w1, z1 + 0.06f}, kPaint),
        quad({x1, -w0, z0}, {x1, w0, z0}, {r1, w1, z1}, {r1, -w1, z1}, kWindowFront),
        quad({x0, w0, z0}, {x0, -w0, z0}, {r0, -w1, z1}, {r0, w1, z1}, kWindowRear),
        quad({x1, w0, z0}, {x0, w0, z0}, {r0, w1, z1}, {r1, w1, z1}, kWindowSide),
        quad({x0, -w0, z0}, {x1, -w0, z0}, {r1, -w1, z1}, {r0, -w1, z1}, kWindowSide),
        block({-0.45f, -0.81f, z0}, {-0.35f, 0.81f, z1}, kWindowMask)};
    // The three heater lines share one primitive, as they have the same material.
    MeshPrimitive lines;
    lines.material = kDefroster;
    for (const float t : {0.3f, 0.45f, 0.6f}) {
        // Just proud of the rear window, across its width.
        const float x = x0 + (r0 - x0) * t - 0.006f, z = z0 + (z1 - z0) * t + 0.005f, dx = 0.012f, dz = 0.010f;
        // t is the fraction of the way up the pane: t = 0.3 gives x = -1.676 and z = 0.941, where
        // the glass itself is at about z = 0.931. dx and dz nearly follow the pane's slope, so the
        // upper edge stays outside the glass too.
        lines.quad({x, 0.6f, z}, {x, -0.6f, z}, {x + dx, -0.6f, z + dz}, {x + dx, 0.6f, z + dz});
    }
    parts.push_back(lines);
    return parts;
}

}  // namespace

// A light or pipe marker at a model-space point, facing along +x (front) or −x (back): the matrix's
// third column is the way it faces.
Json facing(const std::string& name, glm::vec3 at, float dx) {
    // The sixteen numbers are in column order, with the position in the last four. The first
    // column changes sign along with the third, so both directions are pure rotations without
    // mirroring; dx must be 1 or -1, or the matrix would also scale.
    return {{"nombre", name}, {"matriz", {0, dx, 0, 0, 0, 0, 1, 0, dx, 0, 0, 0, at.x, at.y, at.z, 1}}};
}

std::vector<uint8_t> playerModel() {
    Model m;
    addMaterials(m.glb);
    const std::string k = kPlayer;

    std::vector<MeshPrimitive> body = cabin();
    // The lower body goes ahead of the cabin's primitives, and both end up in the single BODY
    // part.
    body.insert(body.begin(), block({-2.2f, -0.89f, 0.22f}, {2.2f, 0.89f, 0.78f}, kPaint));
    m.add(k + "_KIT00_BODY", body, tag("BODY", {{"kit", 0}}));

    m.add(k + "_HOOD", {block({1.05f, -0.8f, 0.78f}, {2.15f, 0.8f, 0.8f}, kPaint)}, tag("HOOD", {{"stock", true}}));
    // Each styled hood repeats the stock panel and adds its own relief on top, so it replaces the
    // stock one rather than being laid over it.
    m.add(k + "_HOOD_STYLE01",
          {block({1.05f, -0.8f, 0.78f}, {2.15f, 0.8f, 0.8f}, kPaint), block({1.3f, -0.25f, 0.8f}, {1.8f, 0.25f, 0.9f}, kPaint)},
          tag("HOOD", {{"kind", "capo"}, {"style", 1}}));
    m.add(k + "_HOOD_STYLE02",
          {block({1.05f, -0.8f, 0.78f}, {2.15f, 0.8f, 0.8f}, kPaint), block({1.5f, -0.5f, 0.8f}, {1.9f, 0.5f, 0.82f}, kTrim)},
          tag("HOOD", {{"kind", "capo"}, {"style", 2}}));
    // Starts at the hood panel's top, z = 0.8, and rises 0.005 above it so that the two surfaces
    // don't coincide.
    m.add(k + "_DECAL_HOOD", {block({1.4f, -0.3f, 0.8f}, {1.9f, 0.3f, 0.805f}, kDecal)},
          tag("DECAL_HOOD", {{"kind", "calcomania"}}));

    m.add(k + "_SPOILER", {block({-2.2f, -0.75f, 0.78f}, {-2.05f, 0.75f, 0.84f}, kPaint)}, tag("SPOILER", {{"stock", true}}));
    m.add(k + "_SPOILER_WING",
          {block({-2.15f, -0.55f, 0.78f}, {-2.05f, -0.45f, 1.05f}, kTrim), block({-2.15f, 0.45f, 0.78f}, {-2.05f, 0.55f, 1.05f}, kTrim),
           block({-2.3f, -0.85f, 1.05f}, {-1.95f, 0.85f, 1.09f}, kPaint)},
          tag("SPOILER", {{"kind", "aleron"}}));
    // These pads have the same footprint as the wing's two posts but are only 0.04 high.
    m.add(k + "_KIT00_UNIVERSAL_SPOILER_BASE",
          {block({-2.15f, -0.55f, 0.78f}, {-2.05f, -0.45f, 0.82f}, kTrim), block({-2.15f, 0.45f, 0.78f}, {-2.05f, 0.55f, 0.82f}, kTrim)},
          tag("UNIVERSAL_SPOILER_BASE", {{"kit", 0}}));
    // The markers follow the geometry: the spoiler's is on the body's top at z = 0.78, and the
    // scoop's is at the middle of the roof, (-1.25 + 0.35) / 2 = -0.45, on its top, 1.30 + 0.06 =
    // 1.36.
    m.add(k + "_BASE", {block({-2.1f, -0.8f, 0.18f}, {2.1f, 0.8f, 0.22f}, kTrim)},
          tag("BASE", {{"stock", true}},
                {marker("SPOILER", {-2.1f, 0, 0.78f}), marker("ROOF_SCOOP", {-0.45f, 0, 1.36f})}));

    m.add(k + "_KIT00_FRONT_BUMPER",
          {block({2.2f, -0.86f, 0.22f}, {2.3f, 0.86f, 0.6f}, kPaint), block({2.3f, -0.4f, 0.3f}, {2.31f, 0.4f, 0.45f}, kTrim)},
          tag("FRONT_BUMPER", {{"kit", 0}}));
    // Shares the slot and kit of the intact bumper, and only the variant tells them apart. It is
    // pushed in from x = 2.3 to 2.27 and cut short on the left.
    m.add(k + "_KIT00_FRONT_BUMPER_DAMAGE0", {block({2.2f, -0.86f, 0.2f}, {2.27f, 0.8f, 0.55f}, kPaint)},
          tag("FRONT_BUMPER", {{"kit", 0}, {"variant", "DAMAGE0"}}));
    m.add(k + "_KIT01_FRONT_BUMPER",
          {block({2.2f, -0.88f, 0.2f}, {2.36f, 0.88f, 0.6f}, kPaint), block({2.2f, -0.9f, 0.16f}, {2.42f, 0.9f, 0.2f}, kTrim)},
          tag("FRONT_BUMPER", {{"kit", 1}}));
    m.add(k + "_KIT00_REAR_BUMPER", {block({-2.3f, -0.86f, 0.22f}, {-2.2f, 0.86f, 0.6f}, kPaint)},
          tag("REAR_BUMPER", {{"kit", 0}}));
    m.add(k + "_KIT01_SKIRTS",
          {block({-1.5f, 0.89f, 0.2f}, {1.3f, 0.93f, 0.34f}, kPaint), block({-1.5f, -0.93f, 0.2f}, {1.3f, -0.89f, 0.34f}, kPaint)},
          tag("SKIRTS", {{"kit", 1}}));

    // A thin slab lying against the outside of the bumpers or the body's sides; slot completes
    // both the node name and the tag.
    struct Zone {
        const char* slot;
        glm::vec3 low, high;
    };
    for (const Zone& z : {Zone{"FRONT", {2.3f, -0.7f, 0.3f}, {2.34f, 0.7f, 0.55f}},
                          Zone{"REAR", {-2.34f, -0.7f, 0.3f}, {-2.3f, 0.7f, 0.55f}},
                          Zone{"FRONTLEFT", {1.2f, 0.89f, 0.35f}, {2.0f, 0.92f, 0.7f}},
                          Zone{"FRONTRIGHT", {1.2f, -0.92f, 0.35f}, {2.0f, -0.89f, 0.7f}},
                          Zone{"REARLEFT", {-2.0f, 0.89f, 0.35f}, {-1.2f, 0.92f, 0.7f}},
                          Zone{"REARRIGHT", {-2.0f, -0.92f, 0.35f}, {-1.2f, -0.89f, 0.7f}}})
        m.add(k + "_DAMAGE0_" + z.slot, {block(z.low, z.high, kDamage)},
              tag(std::string("DAMAGE0_") + z.slot, {{"kind", "dano"}, {"kit", 0}}));

    // The lamps are added without a tag, unlike the parts above.
    m.add(k + "_HEADLIGHT_L", {block({2.2f, 0.5f, 0.55f}, {2.27f, 0.8f, 0.66f}, kHeadlight)});
    m.add(k + "_HEADLIGHT_R", {block({2.2f, -0.8f, 0.55f}, {2.27f, -0.5f, 0.66f}, kHeadlight)});
    m.add(k + "_TAILLIGHTS",
          {block({-2.24f, 0.5f, 0.6f}, {-2.2f, 0.84f, 0.72f}, kTaillight), block({-2.24f, -0.84f, 0.6f}, {-2.2f, -0.5f, 0.72f}, kTaillight)});

    // There is one tyre model per axle, not one per wheel. The marker's name matches the slot of
    // the brake disc added below, so the two must be renamed together.
    m.add(k + "_FRONT_TIRE", tyre(0.33f, 0.245f, kTire, kRim),
          tag("FRONT_WHEEL", {{"stock", true}}, {marker("FRONT_BRAKE", {0, 0.07f, 0})}));
    m.add(k + "_REAR_TIRE_A", tyre(0.34f, 0.265f, kTire, kRim),
          tag("REAR_WHEEL", {{"stock", true}}, {marker("REAR_BRAKE", {0, 0.08f, 0})}));
    m.add(k + "_FRONT_BRAKE", {brakeDisc(0.2f, kBrake)}, tag("FRONT_BRAKE", {{"stock", true}}));
    m.add(k + "_REAR_BRAKE", {brakeDisc(0.19f, kBrake)}, tag("REAR_BRAKE", {{"stock", true}}));

    // The lights' flares and the nitrous pipes, on a node of their own without geometry.
    const Json lights = {facing("LEFT_HEADLIGHT", {2.28f, 0.65f, 0.6f}, 1), facing("RIGHT_HEADLIGHT", {2.28f, -0.65f, 0.6f}, 1),
                         facing("LEFT_BRAKELIGHT", {-2.25f, 0.74f, 0.66f}, -1),
                         facing("RIGHT_BRAKELIGHT", {-2.25f, -0.74f, 0.66f}, -1),
                         facing("LEFT_REVERSE", {-2.25f, 0.56f, 0.66f}, -1), facing("RIGHT_REVERSE", {-2.25f, -0.56f, 0.66f}, -1),
                         facing("LEFT_EXHAUST", {-2.36f, 0.45f, 0.28f}, -1), facing("RIGHT_EXHAUST", {-2.36f, -0.45f, 0.28f}, -1)};
    // The markers copy the lamps' positions by hand: the headlight's y = 0.65 is the middle of 0.5
    // to 0.8, and x = 2.28 is just ahead of its face at 2.27. Moving a lamp means moving its
    // marker.
    m.glb.addChild(m.root, m.glb.node({{"name", k + "_LIGHTS"}, {"extras", {{"marcadores", lights}}}}));
    return m.bytes();
}

}  // namespace sample::car
