/*
 * Builds cars with Car::create from sample data or from folders written on the spot, and checks
 * the parts, wheel positions, colours, textures and messages that come out. Tests go through
 * build(), which loads the folder's physics first, then creates the car while standard error is
 * captured, and returns both. Expected values are either worked out from the sample's numbers or
 * taken from a second car built without a preset. Parts are numbered with the body at 0, wheels
 * from 1, brakes from 5 and damage overlays from 9.
 */
#include "vehicle/Car.h"

#include "core/GLBTesting.h"
#include "render/GPUMesh.h"
#include "core/MathUtil.h"
#include "physics/PhysicsFile.h"
#include "platform/GPUTesting.h"
#include "platform/gpu/Texture.h"
#include "render/TextureCache.h"
#include "vehicle/CarPresets.h"
#include "vehicle/CarTesting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

namespace sorvanne::test {
namespace {

using ::testing::HasSubstr;

// The paint colour handed to each build. It is given in sRGB, while draw ranges hold linear
// colours, so comparisons convert it first.
const glm::vec3 kGrey{0.5f, 0.5f, 0.5f};

// Several draw ranges may belong to one part; the set keeps each number once, so it can be
// compared whole.
std::set<int> partsOf(const Car& car) {
    std::set<int> parts;
    for (const DrawRange& range : car.mesh->draws) parts.insert(range.part);
    return parts;
}

// Finds the first range with this name, in any part when `part` is negative, and gives null when
// there is none. The pointer leads into the car's own mesh, so it is good only while the car lives
// and its draws are not rebuilt.
const DrawRange* drawNamed(const Car& car, const std::string& name, int part = -1) {
    for (const DrawRange& range : car.mesh->draws)
        if (range.name == name && (part < 0 || range.part == part)) return &range;
    return nullptr;
}

// Fixture whose builds within one test share a texture cache.
class CarBuild : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        // The cache needs the device that the base SetUp() provides, so it can't be made in a
        // constructor. build() uses both without a check and depends on a device being there.
        if (device) textures.emplace(device);
    }

    // The car and what it printed on standard error.
    std::pair<std::shared_ptr<Car>, std::string> build(const GameData& data, const std::string& name,
                                                       const std::optional<CarPreset>& preset = std::nullopt,
                                                       const CarConfig& config = {}) {
        PhysicsFile::load(data.root);  // what the folder's physics.json says of other cars is not this car's
        ::testing::internal::CaptureStderr();
        auto car = Car::create(*device, data, *textures, name, kGrey, config, preset);
        return {car, ::testing::internal::GetCapturedStderr()};
    }

    std::optional<TextureCache> textures;
};

TEST_F(CarBuild, SampleCarHasItsWheelsBrakesAndOverlaysAsParts) {
    const GameData data(sampleData());
    const auto [car, errors] = build(data, "BMWM3GTRE46");
    ASSERT_TRUE(car);
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(car->specs);
    EXPECT_EQ(car->modelName, "BMWM3GTRE46");
    std::set<int> all;
    // The sample car must fill each part number from 0 up to the count, with none left out.
    for (int part = 0; part < Car::kPartCount; ++part) all.insert(part);
    EXPECT_EQ(partsOf(*car), all);

    EXPECT_EQ(car->frontSign, 1);
    EXPECT_EQ(car->wheelRecords, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(car->wheelFront, (std::vector<bool>{true, true, false, false}));
    ASSERT_EQ(car->wheelAxles.size(), 4u);
    // Record 0: half the 0.245 m tyre inboard of y = 0.85; raised by feCompression less 3 cm per camber unit.
    EXPECT_NEAR(car->wheelAxles[0].x, 1.40f, 1e-5f);
    // Works out as 0.85 − 0.1225 = 0.7275 m from the middle of the car.
    EXPECT_NEAR(car->wheelAxles[0].y, 0.85f - 0.1225f, 1e-5f);
    // 0.33 + 0.01 + 0.0045 = 0.3445 m, the last term being 3 cm times the 0.15 camber units.
    EXPECT_NEAR(car->wheelAxles[0].z, 0.33f + 0.01f + 0.03f * 0.15f, 1e-5f);
    // Record 2 lies on the negative side, so the same rule moves it towards 0 from below: half of
    // a 0.265 m tyre gives −0.7175.
    EXPECT_NEAR(car->wheelAxles[2].y, -(0.85f - 0.1325f), 1e-5f);
    // One camber unit is 7 degrees, so 0.15 makes 1.05 degrees, about 0.0183 rad. The sign depends
    // on the side: negative for a wheel at positive y, positive for one at negative y.
    EXPECT_NEAR(car->wheelCamber[0], -0.15f * 7 * kPi / 180, 1e-6f);
    EXPECT_NEAR(car->wheelCamber[1], 0.15f * 7 * kPi / 180, 1e-6f);
    EXPECT_NEAR(car->wheelCamber[2], 0.10f * 7 * kPi / 180, 1e-6f);
    EXPECT_FLOAT_EQ(car->wheelRadius, 0.34f);

    // Nose to tail from the rear bumper to the grille, side to side across the body.
    EXPECT_NEAR(car->halfLength, 2.305f, 1e-4f);
    EXPECT_NEAR(car->halfWidth, 0.89f, 1e-4f);
    EXPECT_GT(car->modelAxleMid, 0);
    // The model is centred and its lowest point, the bigger rear tyres' tread, rests at 0.
    const glm::vec4 grille = car->local * glm::vec4(2.31f, 0, 0.3f, 1);
    // The model runs from −2.30 to 2.31, so its half length is 2.305 and centring shifts it by
    // −0.005, which brings the grille exactly to the half length.
    EXPECT_NEAR(grille.x, 2.305f, 1e-4f);
    const glm::vec4 axle = car->local * glm::vec4(car->wheelAxles[2], 1);
    // With the tread at 0, the rear axle stands one tyre radius above the ground.
    EXPECT_NEAR(axle.z, 0.34f, 0.002f);
}

// Without physics data the car is still built, but has no specs and says so once. The listing goes
// to standard output and the notice to standard error, so each is captured by itself.
TEST_F(CarBuild, DebugListingAndArcadeNotice) {
    const GameData data(sampleNoPhysics());
    // Puts the variable back when the test ends, so later tests don't print the listing.
    ScopedEnv env;
    env.set("SORVANNE_DEBUG_CAR", "1");
    ::testing::internal::CaptureStdout();
    const auto [car, errors] = build(data, "BMWM3GTRE46");
    const std::string listing = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(car);
    EXPECT_FALSE(car->specs);
    EXPECT_EQ(errors, "coche: sin physics.json para BMWM3GTRE46: conducción arcade\n");

    std::vector<std::string> lines;
    // Takes the text up to each line break in turn; an unfinished last line would not count.
    for (size_t start = 0, end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(listing.substr(start, end - start));
    // One line for each draw range, whether or not it has a texture: a window without one shows a
    // dash in that place.
    ASSERT_EQ(lines.size(), car->mesh->draws.size());
    for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("tramo pieza ")) << line;
    EXPECT_THAT(listing, HasSubstr("tramo pieza 1 RIM_STYLE07 opaque tex 32x32 tri 20\n"));
    EXPECT_THAT(listing, HasSubstr("tramo pieza 0 WINDOW_FRONT blend tex — tri 2\n"));
}

TEST_F(CarBuild, StartPresetPaintsRimsAndTintsTheGlass) {
    const GameData data(sampleData());
    const auto preset = CarPresets::named("M3GTRCAREERSTART", data);
    ASSERT_TRUE(preset);
    // The plain car is the yardstick: the checks on tint and paint below compare against it
    // instead of against fixed colours.
    const auto [plain, plainErrors] = build(data, "BMWM3GTRE46");
    const auto [car, errors] = build(data, "BMWM3GTRE46", preset);
    ASSERT_TRUE(plain && car);
    EXPECT_EQ(errors, "");

    int painted = 0;
    for (const DrawRange& range : car->mesh->draws) {
        if (range.role != "pintura") continue;
        ++painted;
        ASSERT_TRUE(range.texture);
        EXPECT_EQ(range.texture->label(), "piel M3GTRCAREERSTART");
        // The skin already holds the paint, so the range's own colour must be white or it would
        // tint the image.
        EXPECT_EQ(range.color, (std::array<float, 4>{1, 1, 1, 1}));
        EXPECT_EQ(range.pbr, (std::array<float, 2>{0.6f, 0.3f}));
        EXPECT_EQ(range.light, "METPAINTSILVER");
    }
    // Without this, a car with no painted range would pass the loop unchecked.
    EXPECT_GT(painted, 0);
    const glm::vec3 grey = srgbToLinear(kGrey);
    const DrawRange* plainBody = drawNamed(*plain, "CARSKIN");
    ASSERT_TRUE(plainBody);
    // With no skin, the paint is the given colour made linear.
    EXPECT_EQ(plainBody->color, (std::array<float, 4>{grey.r, grey.g, grey.b, 1}));

    for (int part = 1; part <= 4; ++part) {
        const DrawRange* rim = drawNamed(*car, "RIM_STYLE07", part);
        ASSERT_TRUE(rim && rim->texture);
        EXPECT_EQ(rim->texture->label(), "llanta M3GTRCAREERSTART");
    }

    // Tinted towards 20 28 30 by 45 %: darker, more opaque; the frame is not glass.
    const DrawRange* front = drawNamed(*car, "WINDOW_FRONT");
    const DrawRange* defroster = drawNamed(*car, "REAR_DEFROSTER");
    ASSERT_TRUE(front && defroster);
    EXPECT_LT(front->color[0], drawNamed(*plain, "WINDOW_FRONT")->color[0]);
    // The tint raises the glass's 0.55 opacity by 0.3 × 0.45, that is 13.5 %, to about 0.624.
    EXPECT_FLOAT_EQ(front->color[3], 0.55f * (1 + 0.3f * 0.45f));
    EXPECT_LT(defroster->color[1], drawNamed(*plain, "REAR_DEFROSTER")->color[1]);
    EXPECT_EQ(drawNamed(*car, "WINDOW_MASK")->color, drawNamed(*plain, "WINDOW_MASK")->color);
}

TEST_F(CarBuild, PresetBorrowsWingScoopAndWheelsFromTheDonor) {
    const GameData data(sampleData());
    const auto preset = CarPresets::named("M3GTRALERON", data);
    ASSERT_TRUE(preset);
    // Built without the preset, so that the difference in height can be laid to the borrowed
    // pieces.
    const auto [stock, stockErrors] = build(data, "BMWM3GTRE46");
    const auto [car, errors] = build(data, "BMWM3GTRE46", preset);
    ASSERT_TRUE(stock && car);
    EXPECT_EQ(errors, "");
    for (int part = 1; part <= 4; ++part) {
        // Each wheel must have the donor's rim and none of its own left: a leftover would be drawn
        // inside the new one.
        EXPECT_TRUE(drawNamed(*car, "RIM_MESH05", part)) << part;
        EXPECT_FALSE(drawNamed(*car, "RIM_STYLE07", part)) << part;
    }
    // The roof scoop on its marker stands above the roof.
    EXPECT_NEAR(car->bodyHalf.z - stock->bodyHalf.z, 0.05f, 1e-3f);
    // Kit 1 of the preset: wider front tyres, pushed out by 20 mm.
    EXPECT_NEAR(car->wheelAxles[0].y, 0.85f + 0.02f - 0.245f * 1.04f / 2, 1e-4f);
}

// Covers two degrees of failure, neither of which costs the car: a preset for another car loses
// its pieces, and a missing pack loses only what would have come from it.
TEST_F(CarBuild, PresetsThatDoNotFitOrMissTheirPacks) {
    const GameData data(sampleData());
    const auto misfit = CarPresets::named("M3GTRAJENO", data);
    ASSERT_TRUE(misfit);
    const auto [car, errors] = build(data, "BMWM3GTRE46", misfit);
    ASSERT_TRUE(car);
    EXPECT_EQ(errors, "coche: el preset M3GTRAJENO no encaja con BMWM3GTRE46; se monta de serie\n");
    EXPECT_EQ(partsOf(*car).size(), size_t(Car::kPartCount));
    // Only the pieces are refused; the preset's skin is still used.
    EXPECT_EQ(drawNamed(*car, "CARSKIN")->texture->label(), "piel M3GTRAJENO");

    // A copy under another name, so the added pieces don't touch the sample preset.
    CarPreset missing = *CarPresets::named("M3GTRCAREERSTART", data);
    missing.name = "SIN_PACKS";
    missing.solids.push_back({"ROOF", "SCOOP", "NOEXISTE", "NOEXISTE_ROOF_SCOOP"});
    // The sample has that car, yet the name with ../ in it must be told as missing.
    missing.solids.push_back({"SPOILER", "WING", "../cars/RIVALCOUPE", "RIVALCOUPE_SPOILER_WING"});
    const auto [withoutPacks, packErrors] = build(data, "BMWM3GTRE46", missing);
    ASSERT_TRUE(withoutPacks);
    // The packs are reported in the order of their names, not in that of the solids added above.
    EXPECT_EQ(packErrors, "coche: falta el pack ../cars/RIVALCOUPE\ncoche: falta el pack NOEXISTE\n");
}

// A borrowed spoiler can't be placed on a car that has no marker for it. The model is written by
// hand with just a body, a base and a spoiler mount, so the marker is surely absent.
TEST_F(CarBuild, BorrowedSpoilerNeedsItsMarker) {
    DataFolder folder;
    folder.copySample("cars/RIVALCOUPE.glb");
    TestGLB glb;
    glb.json["materials"] = {{{"name", "CARSKIN"}, {"extras", {{"role", "pintura"}}}}};
    // Children are given by index before they exist: the root is node 0, and the three tagged
    // nodes must follow at once to become 1 to 3.
    glb.node({{"name", "ROOT"}, {"children", {1, 2, 3}}});
    // Adds one triangle with its base edge at x and its tip at x = 1, so x alone decides how far
    // back the piece reaches.
    auto tagged = [&](const std::string& name, const TestGLB::Json& pieza, float x) {
        glb.node({{"name", name}, {"mesh", glb.mesh({x, -0.8f, 0.2f, x, 0.8f, 0.2f, 1, 0, 1.2f}, {0, 1, 2})},
                  {"extras", {{"pieza", pieza}}}});
    };
    tagged("SINMARCA_BODY", {{"slot", "BODY"}, {"stock", true}}, -1);
    tagged("SINMARCA_BASE", {{"slot", "BASE"}, {"stock", true}}, 0);
    // The mount reaches furthest back, so the length shows whether it is drawn: with it the half
    // length is (1 + 1.8) / 2 = 1.4, without it the body from −1 would give 1.
    tagged("SINMARCA_USB", {{"slot", "UNIVERSAL_SPOILER_BASE"}, {"kit", 0}}, -1.8f);
    const std::vector<uint8_t> bytes = glb.bytes();
    folder.write("cars/SINMARCA.glb", std::string(bytes.begin(), bytes.end()));

    CarPreset preset;
    preset.name = "ALA_PRESTADA";
    preset.car = "SINMARCA";
    preset.solids = {{"BODY", "B", "SINMARCA", "SINMARCA_BODY"},
                     {"BASE", "B", "SINMARCA", "SINMARCA_BASE"},
                     {"UNIVERSAL_SPOILER_BASE", "U", "SINMARCA", "SINMARCA_USB"},
                     {"SPOILER", "W", "RIVALCOUPE", "RIVALCOUPE_SPOILER_WING"}};
    const auto [car, errors] = build(folder.data(), "SINMARCA", preset);
    ASSERT_TRUE(car);
    EXPECT_THAT(errors, HasSubstr("coche: SINMARCA sin marcador SPOILER\n"));
    // The own mount stays: the body reaches from the mount at −1.8 to 1.
    EXPECT_NEAR(car->halfLength, 1.4f, 1e-5f);
    // This folder has no cars.json, hence no tyre records: no axles, a fallback radius, and all
    // the geometry in the body part.
    EXPECT_TRUE(car->wheelAxles.empty());
    EXPECT_FLOAT_EQ(car->wheelRadius, 0.33f);
    EXPECT_EQ(partsOf(*car), std::set<int>{0});
}

TEST_F(CarBuild, ModelsThatCannotBeReadGiveNoCar) {
    DataFolder folder;
    folder.write("cars/ROTO.glb", "glTF pero no");
    TestGLB pastItsVertices;
    // The third index is 7, but the triangle has only the vertices 0 to 2.
    pastItsVertices.node({{"name", "BODY"}, {"mesh", pastItsVertices.mesh({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 7})}});
    const std::vector<uint8_t> bytes = pastItsVertices.bytes();
    folder.write("cars/INDICES.glb", std::string(bytes.begin(), bytes.end()));
    // A good model in the same folder shows that the failures come from the names and files, not
    // from the folder.
    folder.copySample("cars/BMWM3GTRE46.glb");
    const GameData data = folder.data();
    const std::string cars = (folder.path() / "cars").string();
    // A file that is there but does not read is told with the reader's reason, not as missing.
    const std::pair<std::string, std::string> cases[] = {
        {"NOEXISTE", ""},
        {"ROTO", ": no es GLB: " + cars},
        {"INDICES", ": GLB no soportado: índice 7 fuera de los vértices"},
        {"../cars/BMWM3GTRE46", ""},
        {"sub/../BMWM3GTRE46", ""},
    };
    // Keys holding ../ must fail too, even ../cars/BMWM3GTRE46, which leads to the file just
    // copied. The message repeats the key as it was given.
    for (const auto& [key, reason] : cases) {
        const auto [car, errors] = build(data, key);
        EXPECT_FALSE(car) << key;
        EXPECT_EQ(errors, "coche: no se pudo leer " + cars + "/" + key + ".glb" + reason + "\n") << key;
    }
    const auto [car, errors] = build(data, "BMWM3GTRE46");
    EXPECT_TRUE(car);
    EXPECT_THAT(errors, HasSubstr("coche: sin physics.json para BMWM3GTRE46"));
    // Without cars.json the wheels stay with the body.
    EXPECT_EQ(partsOf(*car).count(1), 0u);
}

// Part numbers follow the record's place in the file, while the wheel vectors are packed without
// gaps. The two differ as soon as a record is skipped.
TEST_F(CarBuild, SkippedTyreRecordLeavesTheOtherWheelsTheirParts) {
    DataFolder folder;
    folder.copySample("cars/BMWM3GTRE46.glb");
    // The third record has three numbers where the others have four, so it is left out. The
    // lower-case key must still match the car's name.
    folder.write("cars.json", R"({"cars":{"bmwm3gtre46":{"tires":[[1.4,0.85,0.33,0.33],[1.4,-0.85,0.33,0.33],)"
                              R"([-1.35,-0.85,0.33],[-1.35,0.85,0.33,0.34]]}}})");
    const auto [car, errors] = build(folder.data(), "BMWM3GTRE46");
    ASSERT_TRUE(car);
    EXPECT_EQ(car->wheelRecords, (std::vector<int>{0, 1, 3}));
    const std::set<int> parts = partsOf(*car);
    // Record r has its wheel in part 1 + r and its brake in 5 + r, so records 0, 1 and 3 give
    // these six.
    for (int part : {1, 2, 4, 5, 6, 8}) EXPECT_EQ(parts.count(part), 1u) << part;
    for (int part : {3, 7}) EXPECT_EQ(parts.count(part), 0u) << part;

    // Record 3's matrix goes to its own parts; the skipped record's parts follow the body.
    const auto matrices = car->partMatrices();
    // Index 2 in the packed list is record 3, whose brake is part 5 + 3 = 8. Column 3 of that
    // matrix is its position.
    const glm::vec3 rearLeft(car->local * glm::vec4(car->wheelAxles[2], 1));
    EXPECT_NEAR(matrices[8][3].x, rearLeft.x, 1e-5f);
    EXPECT_NEAR(matrices[8][3].y, rearLeft.y, 1e-5f);
    // Unused wheel parts get the body's matrix, so anything assigned to them would stay in place
    // on the car.
    EXPECT_EQ(matrices[7], matrices[0]);
    EXPECT_EQ(matrices[3], matrices[0]);
}

TEST_F(CarBuild, HeadlightsAtNegativeXTurnTheModel) {
    const auto [car, errors] = build(GameData(sampleData()), "RIVALCOUPE");
    ASSERT_TRUE(car);
    EXPECT_EQ(car->frontSign, -1);
    // The model's x axis is reversed, so a car made facing backwards comes out facing +X like the
    // others.
    EXPECT_EQ(car->local[0][0], -1);
    // The records at negative x are the front wheels.
    EXPECT_EQ(car->wheelFront, (std::vector<bool>{true, true, false, false}));
    // Its own front tyre, mirrored for records 0 and 3 (spokes bit 0x80).
    EXPECT_TRUE(drawNamed(*car, "RIM_MESH05", 4));
}

}  // namespace
}  // namespace sorvanne::test
