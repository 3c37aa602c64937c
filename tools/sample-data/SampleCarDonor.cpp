// A second car whose wing, roof scoop and wheels the presets borrow. It faces −X. Rivals' cars
// are the same model under their own names.
#include "SampleCar.h"

namespace sample::car {
namespace {

// The values are material indices: they must follow the order of the glb.material calls in
// donorModel, whose results are not kept. kDonorRim is 3 because RIM_MESH05 is added fourth.
enum DonorMaterial : int { kDonorPaint, kDonorWindow, kDonorTire, kDonorRim, kDonorBrake, kDonorHeadlight, kDonorTrim };

Picture meshRim() {
    // A fine cross-spoke pattern, lighter than the player car's rim.
    Picture p{32, 32, 4, std::vector<uint8_t>(32 * 32 * 4)};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Two sets of diagonal stripes, 2 texels wide and repeating every 6. Adding 32 keeps
            // the left side of % from going negative, since a negative remainder would pass the
            // test: texel (0, 3) gives 29 % 6 = 5 and stays dark, where −3 would count as spoke.
            const bool spoke = (x + y) % 6 < 2 || (x - y + 32) % 6 < 2;
            uint8_t* t = &p.pixels[(size_t(y) * 32 + size_t(x)) * 4];
            t[0] = t[1] = t[2] = spoke ? 235 : 60;
            t[3] = 255;
        }
    return p;
}

}  // namespace

// Only the node and mesh names depend on the name; geometry, part tags and material names are the
// same for every car built here.
std::vector<uint8_t> donorModel(const std::string& name) {
    Model m;
    GLBWriter& glb = m.glb;
    glb.material({{"name", "RIVALSKIN"}, {"extras", {{"role", "pintura"}}}});
    glb.material({{"name", "WINDOW_FRONT"},
                  {"alphaMode", "BLEND"},
                  {"pbrMetallicRoughness", {{"baseColorFactor", {0.25, 0.3, 0.35, 0.6}}}},
                  {"extras", {{"role", "cristal"}}}});
    glb.material({{"name", "TIRE"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.07, 0.07, 0.07, 1.0}}}}});
    // The image and its texture are stored before the material that points to them. The rim disc's
    // uv spans the whole image, so the pattern fills the wheel face out to the circle and the
    // corners go unused.
    glb.material({{"name", "RIM_MESH05"},
                  {"pbrMetallicRoughness",
                   {{"baseColorTexture",
                     {{"index", glb.texture(glb.embeddedImage(encodePNG(meshRim()), "RIM_MESH05"), glb.sampler(33071, 33071))}}}}}});
    glb.material({{"name", "BRAKE"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0.45, 0.4, 1.0}}}}});
    glb.material({{"name", "HEADLIGHT"},
                  {"alphaMode", "BLEND"},
                  {"pbrMetallicRoughness", {{"baseColorFactor", {0.95, 0.95, 0.9, 0.8}}}},
                  {"extras", {{"role", "cristal"}, {"luz", "HEADLIGHTGLASS"}}}});
    glb.material({{"name", "TRIM"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0.05, 0.05, 0.05, 1.0}}}}});

    const std::string& k = name;
    MeshPrimitive windscreen;
    windscreen.material = kDonorWindow;
    // Slopes from the top of the body at z = 0.72 back to the front edge of the cabin roof at x =
    // −0.3, z = 1.25. The corners run counter-clockwise seen from ahead and above.
    windscreen.quad({-1.0f, 0.8f, 0.72f}, {-1.0f, -0.8f, 0.72f}, {-0.3f, -0.7f, 1.25f}, {-0.3f, 0.7f, 1.25f});
    m.add(k + "_BODY",
          {block({-2.2f, -0.88f, 0.2f}, {2.2f, 0.88f, 0.72f}, kDonorPaint), block({-0.3f, -0.7f, 0.72f}, {1.4f, 0.7f, 1.25f}, kDonorPaint),
           windscreen},
          tag("BODY", {{"stock", true}}));
    // The markers sit on the surfaces that carry the parts: the rear deck at z = 0.72 and the
    // cabin roof at z = 1.25.
    m.add(k + "_BASE", {block({-2.1f, -0.8f, 0.16f}, {2.1f, 0.8f, 0.2f}, kDonorTrim)},
          tag("BASE", {{"stock", true}}, {marker("SPOILER", {2.05f, 0, 0.72f}), marker("ROOF_SCOOP", {0.5f, 0, 1.25f})}));
    // Borrowed parts are drawn where the borrowing car's markers put them: built around their mount.
    m.add(k + "_SPOILER_WING",
          {block({-0.05f, -0.5f, 0}, {0.05f, -0.4f, 0.3f}, kDonorTrim), block({-0.05f, 0.4f, 0}, {0.05f, 0.5f, 0.3f}, kDonorTrim),
           block({-0.2f, -0.85f, 0.3f}, {0.15f, 0.85f, 0.34f}, kDonorPaint)},
          tag("SPOILER", {{"kind", "aleron"}}));
    // The box starts at z = 0, so a marker at roof height makes it rest on the roof; on this car
    // it would span z = 1.25 to 1.35.
    m.add(k + "_ROOF_SCOOP", {block({-0.3f, -0.2f, 0}, {0.3f, 0.2f, 0.1f}, kDonorTrim)}, tag("ROOF"));
    m.add(k + "_HEADLIGHTS",
          {block({-2.27f, 0.5f, 0.5f}, {-2.2f, 0.8f, 0.6f}, kDonorHeadlight), block({-2.27f, -0.8f, 0.5f}, {-2.2f, -0.5f, 0.6f}, kDonorHeadlight)});
    // The marker's y of 0.06 lies inside the tyre's width, behind the rim face at y = 0.
    m.add(k + "_FRONT_TIRE", tyre(0.32f, 0.235f, kDonorTire, kDonorRim),
          tag("FRONT_WHEEL", {{"stock", true}}, {marker("FRONT_BRAKE", {0, 0.06f, 0})}));
    m.add(k + "_REAR_TIRE", tyre(0.32f, 0.235f, kDonorTire, kDonorRim),
          tag("REAR_WHEEL", {{"stock", true}}, {marker("REAR_BRAKE", {0, 0.06f, 0})}));
    // At 0.19 m the disc stays within the rim face, whose radius is 0.32 × 0.72 = 0.23 m.
    m.add(k + "_FRONT_BRAKE", {brakeDisc(0.19f, kDonorBrake)}, tag("FRONT_BRAKE", {{"stock", true}}));
    return m.bytes();
}

}  // namespace sample::car
