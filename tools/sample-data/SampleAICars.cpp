// The AI world's car models: three traffic cars, two cop cars and the police helicopter, each a
// few boxes in its own colours, with the wheel, damage and cop-light nodes the model builder reads.
#include "SampleCar.h"

#include <array>

namespace sample {
namespace ai {
namespace {

using car::block;
using car::marker;
using car::Model;
using car::tag;

enum Material : int { kPaint, kSecond, kTire, kRim, kBrake, kHeadlight, kDamage, kLightBar };

void addMaterials(GLBWriter& glb, std::array<float, 4> paint, std::array<float, 4> second) {
    const auto plain = [&](const std::string& name, std::array<float, 4> colour) {
        glb.material({{"name", name}, {"pbrMetallicRoughness", {{"baseColorFactor", colour}}}});
    };
    plain("PAINT", paint);
    plain("SECOND", second);
    plain("TIRE", {0.07f, 0.07f, 0.07f, 1});
    plain("RIM", {0.75f, 0.75f, 0.78f, 1});
    plain("BRAKE", {0.45f, 0.42f, 0.4f, 1});
    plain("HEADLIGHT", {1, 1, 0.85f, 1});
    plain("DAMAGE", {0.2f, 0.18f, 0.16f, 1});
    plain("LIGHTBAR", {0.85f, 0.1f, 0.15f, 1});
}

struct Wheels {
    float radius, width;
};

// A square brake plate, 2 cm thick across Y, hidden inside the rim: cheaper to draw than a round disc.
MeshPrimitive brakePlate(float half) { return block({-half, -0.01f, -half}, {half, 0.01f, half}, kBrake); }

// Tyre nodes carry the brake marker.
void addWheels(Model& m, const std::string& k, Wheels w) {
    m.add(k + "_FRONT_TIRE", car::tyre(w.radius, w.width, kTire, kRim),
          tag("FRONT_WHEEL", {{"stock", true}}, {marker("FRONT_BRAKE", {0, 0.05f, 0})}));
    m.add(k + "_REAR_TIRE", car::tyre(w.radius, w.width, kTire, kRim),
          tag("REAR_WHEEL", {{"stock", true}}, {marker("REAR_BRAKE", {0, 0.05f, 0})}));
    m.add(k + "_FRONT_BRAKE", {brakePlate(w.radius * 0.45f)}, tag("FRONT_BRAKE", {{"stock", true}}));
    m.add(k + "_REAR_BRAKE", {brakePlate(w.radius * 0.4f)}, tag("REAR_BRAKE", {{"stock", true}}));
}

// A damageable part: the whole piece drawn until it breaks, then the damaged one.
void addPair(Model& m, const std::string& k, const std::string& slot, const MeshPrimitive& whole,
             const MeshPrimitive& damaged, const Json& markers = nullptr) {
    m.add(k + "_" + slot, {whole}, tag(slot, {{"kit", 0}, {"variant", "DAMAGE0"}, {"stock", true}}, markers));
    m.add(k + "_DAMAGE1_" + slot, {damaged}, tag("DAMAGE1_" + slot, {{"kind", "dano"}}));
}

void headlights(Model& m, const std::string& k, float x0, float x1, float y, float z0, float z1) {
    m.add(k + "_HEADLIGHTS", {block({x0, y - 0.25f, z0}, {x1, y, z1}, kHeadlight), block({x0, -y, z0}, {x1, 0.25f - y, z1}, kHeadlight)});
}

// Blue four-door saloon facing +x. Its front bumper has no damaged version: it stays in the body.
std::vector<uint8_t> sedan() {
    Model m;
    addMaterials(m.glb, {0.1f, 0.3f, 0.8f, 1}, {0.55f, 0.7f, 0.85f, 1});
    const std::string k = "TRAF4DSEDA";
    m.add(k + "_BODY", {block({-2.3f, -0.85f, 0.25f}, {2.3f, 0.85f, 0.85f}, kPaint),
                        block({-1.2f, -0.75f, 0.85f}, {0.9f, 0.75f, 1.4f}, kSecond)});
    addPair(m, k, "HOOD", block({0.9f, -0.8f, 0.85f}, {2.2f, 0.8f, 0.9f}, kPaint),
            block({0.9f, -0.7f, 0.85f}, {2.0f, 0.7f, 1.0f}, kDamage));
    addPair(m, k, "TRUNK", block({-2.2f, -0.8f, 0.85f}, {-1.2f, 0.8f, 0.9f}, kPaint),
            block({-2.1f, -0.7f, 0.85f}, {-1.2f, 0.7f, 0.97f}, kDamage));
    m.add(k + "_FRONT_BUMPER", {block({2.3f, -0.8f, 0.25f}, {2.4f, 0.8f, 0.55f}, kSecond)},
          tag("FRONT_BUMPER", {{"kit", 0}, {"variant", "DAMAGE0"}, {"stock", true}}));
    headlights(m, k, 2.25f, 2.32f, 0.8f, 0.6f, 0.75f);
    addWheels(m, k, {0.32f, 0.22f});
    return m.bytes();
}

// Red pickup built facing −x, with a tall cab and an open bed.
std::vector<uint8_t> pickup() {
    Model m;
    addMaterials(m.glb, {0.8f, 0.08f, 0.06f, 1}, {0.35f, 0.05f, 0.04f, 1});
    const std::string k = "TRAFPICKUP";
    m.add(k + "_BODY", {block({-2.6f, -0.9f, 0.35f}, {2.6f, 0.9f, 0.95f}, kPaint),
                        block({-1.7f, -0.8f, 0.95f}, {-0.3f, 0.8f, 1.75f}, kPaint),
                        block({-0.3f, 0.8f, 0.95f}, {2.6f, 0.9f, 1.25f}, kSecond),
                        block({-0.3f, -0.9f, 0.95f}, {2.6f, -0.8f, 1.25f}, kSecond)});
    addPair(m, k, "FRONT_BUMPER", block({-2.7f, -0.85f, 0.35f}, {-2.6f, 0.85f, 0.65f}, kSecond),
            block({-2.65f, -0.7f, 0.3f}, {-2.55f, 0.6f, 0.6f}, kDamage));
    headlights(m, k, -2.66f, -2.6f, 0.85f, 0.7f, 0.85f);
    addWheels(m, k, {0.38f, 0.26f});
    return m.bytes();
}

// Yellow box van with a short nose; its left door can break.
std::vector<uint8_t> van() {
    Model m;
    addMaterials(m.glb, {0.95f, 0.8f, 0.1f, 1}, {0.9f, 0.9f, 0.88f, 1});
    const std::string k = "TRAFVAN";
    m.add(k + "_BODY", {block({-2.5f, -1.0f, 0.3f}, {2.0f, 1.0f, 2.3f}, kPaint),
                        block({2.0f, -0.95f, 0.3f}, {2.8f, 0.95f, 1.3f}, kSecond)});
    addPair(m, k, "LEFT_DOOR", block({1.0f, 1.0f, 0.5f}, {1.9f, 1.02f, 1.9f}, kSecond),
            block({1.1f, 0.98f, 0.45f}, {1.9f, 1.0f, 1.6f}, kDamage));
    headlights(m, k, 2.76f, 2.8f, 0.9f, 0.9f, 1.1f);
    addWheels(m, k, {0.36f, 0.24f});
    return m.bytes();
}

// The cop cars' three light markers, on a node of their own without geometry.
void copLightMarkers(Model& m, const std::string& k, glm::vec3 at) {
    const Json markers = {marker("COPLIGHTRED", at + glm::vec3(0, 0.45f, 0)), marker("COPLIGHTBLUE", at - glm::vec3(0, 0.45f, 0)),
                          marker("COPLIGHTWHITE", at), marker("coplightred", at)};
    m.glb.addChild(m.root, m.glb.node({{"name", k + "_COPLIGHTS"}, {"extras", {{"marcadores", markers}}}}));
}

// Black-and-white patrol saloon with a roof light bar.
std::vector<uint8_t> copMidsize() {
    Model m;
    addMaterials(m.glb, {0.04f, 0.04f, 0.05f, 1}, {0.95f, 0.95f, 0.95f, 1});
    const std::string k = "COPMIDSIZE";
    m.add(k + "_BODY", {block({-2.45f, -0.9f, 0.28f}, {2.45f, 0.9f, 0.9f}, kPaint),
                        block({-1.3f, -0.8f, 0.9f}, {0.8f, 0.8f, 1.45f}, kSecond)});
    addPair(m, k, "COP_LIGHTS", block({-0.35f, -0.6f, 1.45f}, {-0.05f, 0.6f, 1.55f}, kLightBar),
            block({-0.3f, -0.5f, 1.45f}, {-0.1f, 0.3f, 1.5f}, kDamage));
    addPair(m, k, "HOOD", block({0.8f, -0.85f, 0.9f}, {2.35f, 0.85f, 0.95f}, kSecond),
            block({0.8f, -0.75f, 0.9f}, {2.2f, 0.75f, 1.05f}, kDamage));
    copLightMarkers(m, k, {-0.2f, 0, 1.58f});
    headlights(m, k, 2.4f, 2.45f, 0.85f, 0.6f, 0.78f);
    addWheels(m, k, {0.33f, 0.23f});
    return m.bytes();
}

// Low dark-blue pursuit coupé with a bush guard; its markers use the converter's hashed names.
std::vector<uint8_t> copGTO() {
    Model m;
    addMaterials(m.glb, {0.05f, 0.1f, 0.35f, 1}, {0.9f, 0.9f, 0.92f, 1});
    const std::string k = "COPGTO";
    m.add(k + "_BODY", {block({-2.4f, -0.93f, 0.22f}, {2.4f, 0.93f, 0.78f}, kPaint),
                        block({-1.0f, -0.8f, 0.78f}, {0.5f, 0.8f, 1.25f}, kSecond)});
    const glm::vec3 bar{-0.4f, 0, 1.3f};
    addPair(m, k, "COP_LIGHTS", block({-0.55f, -0.55f, 1.25f}, {-0.25f, 0.55f, 1.33f}, kLightBar),
            block({-0.5f, -0.4f, 1.25f}, {-0.3f, 0.2f, 1.29f}, kDamage),
            {marker("1e4150b4", bar + glm::vec3(0, 0.4f, 0)), marker("e662c161", bar - glm::vec3(0, 0.4f, 0)),
             marker("b4348dba", bar)});
    addPair(m, k, "BUSHGUARD", block({2.4f, -0.7f, 0.25f}, {2.55f, 0.7f, 0.7f}, kSecond),
            block({2.4f, -0.6f, 0.2f}, {2.5f, 0.5f, 0.55f}, kDamage));
    headlights(m, k, 2.35f, 2.4f, 0.88f, 0.55f, 0.7f);
    addWheels(m, k, {0.34f, 0.26f});
    return m.bytes();
}

// Grey helicopter: cabin, tail boom, skids and a crossed rotor. No wheels and no tagged parts.
std::vector<uint8_t> copHeli() {
    Model m;
    addMaterials(m.glb, {0.45f, 0.47f, 0.5f, 1}, {0.12f, 0.12f, 0.13f, 1});
    const std::string k = "COPHELI";
    m.add(k + "_FUSELAGE", {block({-1.2f, -0.8f, 0.4f}, {1.6f, 0.8f, 2.0f}, kPaint),
                            block({-5.2f, -0.15f, 1.3f}, {-1.2f, 0.15f, 1.6f}, kPaint)});
    m.add(k + "_SKIDS", {block({-1.3f, 0.9f, 0}, {1.5f, 1.0f, 0.08f}, kSecond), block({-1.3f, -1.0f, 0}, {1.5f, -0.9f, 0.08f}, kSecond)});
    m.add(k + "_ROTOR", {block({-4.0f, -0.12f, 2.3f}, {4.0f, 0.12f, 2.35f}, kSecond),
                         block({-0.12f, -4.0f, 2.3f}, {0.12f, 4.0f, 2.35f}, kSecond)});
    return m.bytes();
}

Json tyres(float x0, float x1, float y, float r) {
    return {{x0, y, r, r}, {x0, -y, r, r}, {x1, -y, r, r}, {x1, y, r, r}};
}

}  // namespace
}  // namespace ai

Json aiCarAttribs() {
    Json van = {{"tires", ai::tyres(1.8, -1.7, 0.9, 0.36)},
                {"skidWidth", {0.24, 0.24, 0.24, 0.24}},
                {"kitWidthScale", {{1.0, 1.1}}},
                {"kitOffsetFront", {20.0}}};
    van["tires"][2] = {-1.7, -0.9, 0.36};  // too short: no wheel for this entry
    Json gto = {{"tires", ai::tyres(1.45, -1.4, 0.8, 0.34)}, {"skidWidth", {0.26, 0.26, 0.26, 0.26}}};
    gto["tires"].push_back({0.0, 0.0, 0.34, 0.34});  // a fifth entry is never built
    return {{"traf4dseda", {{"tires", ai::tyres(1.45, -1.4, 0.8, 0.32)}, {"skidWidth", {0.22, 0.22, 0.22, 0.22}}}},
            {"trafpickup",
             {{"tires", ai::tyres(-1.75, 1.7, 0.82, 0.38)}, {"skidWidth", {0.26, 0.26, 0.26, 0.26}}, {"spokes", 0x85}}},
            {"trafvan", van},
            {"copmidsize",
             {{"tires", ai::tyres(1.5, -1.45, 0.85, 0.33)},
              {"skidWidth", {0.23, 0.23, 0.23, 0.23}},
              {"camber", {0.1, 0.1}},
              {"feCompression", {0.02, 0.02}}}},
            {"copgto", gto}};
}

void writeAICars(const fs::path& dataFolder) {
    const fs::path cars = dataFolder / "cars";
    writeBytes(cars / "TRAF4DSEDA.glb", ai::sedan());
    writeBytes(cars / "TRAFPICKUP.glb", ai::pickup());
    writeBytes(cars / "TRAFVAN.glb", ai::van());
    writeBytes(cars / "COPMIDSIZE.glb", ai::copMidsize());
    writeBytes(cars / "COPGTO.glb", ai::copGTO());
    writeBytes(cars / "COPHELI.glb", ai::copHeli());
}

}  // namespace sample
