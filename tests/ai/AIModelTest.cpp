/*
 * Checks how a car model is picked apart, posed and loaded. The first tests need no GPU: they feed
 * hand-made primitives, GLB bytes and poses to AIModel and compare with results worked out in the
 * test itself. The fixture tests build real models through AIModelLibrary, where names are
 * preloaded, the builds are waited for and the models are then fetched. Both halves share one slot
 * layout: 0 is the body, 1 to 4 the tyres, 5 to 8 the brakes, and from 9 on each damage part has
 * an intact slot followed by a damaged one.
 */
#include "ai/AIModel.h"

#include "ai/AIModelLibrary.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "platform/GPUTesting.h"
#include "render/GPUMesh.h"
#include "render/TextureCache.h"
#include "support/TempFolder.h"
#include "vehicle/CarTesting.h"
#include "vehicle/Damage.h"

#include <algorithm>
#include <cmath>
#include <gmock/gmock.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <set>

namespace sorvanne::test {
namespace {

using Kind = AIModel::FlareKind;
using ::testing::HasSubstr;

// The mask with which a part is reported broken. The index is dereferenced unchecked, so the name
// must be one DamageParts knows.
uint32_t bit(std::string_view part) { return uint32_t(1) << *DamageParts::index(part); }
// Part k has its intact piece at 9 + 2k and its damaged piece one slot later: part 0 uses 9 and
// 10, part 21 uses 51 and 52.
int intactSlot(std::string_view part) { return 9 + 2 * *DamageParts::index(part); }

// glm indexes the column first, so a failure printed as [3][0] is the x of the translation. The
// tolerance is absolute, which suits the small coordinates used here.
void expectNear(const glm::mat4& a, const glm::mat4& b, const std::string& what) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], 1e-5f) << what << " [" << c << "][" << r << "]";
}

// The default kind and the absent variant describe an ordinary whole piece, so a case spells out
// just what makes it different.
CarPiece piece(const std::string& slot, std::optional<int> kit, bool stock, const std::string& kind = "pieza",
               std::optional<std::string> variant = std::nullopt) {
    CarPiece p;
    p.slot = slot;
    p.kit = kit;
    p.stock = stock;
    p.kind = kind;
    p.variant = std::move(variant);
    return p;
}

TEST(AIModel, VisiblePrimitivesTable) {
    const struct {
        const char* what;
        std::optional<CarPiece> piece;
        bool kept;
    } cases[] = {
        {"untagged body", std::nullopt, true},
        {"stock piece without kit", piece("HOOD", std::nullopt, true), true},
        {"kit 0 piece, not stock", piece("BODY", 0, false), true},
        {"piece of kit 1", piece("BODY", 1, true), false},
        {"not stock, no kit", piece("SPOILER", std::nullopt, false), false},
        {"hood style without kit", piece("HOOD", std::nullopt, true, "capo"), false},
        {"damaged version", piece("DAMAGE1_HOOD", std::nullopt, true, "dano"), false},
        {"decal", piece("DECAL_HOOD", 0, true, "calcomania"), false},
        {"spoiler base", piece("UNIVERSAL_SPOILER_BASE", 0, true), false},
        {"stand-in beside a whole kit-0 bumper", piece("FRONT_BUMPER", 0, true, "pieza", "DAMAGE0"), false},
        {"stand-in whose kit-0 sibling is damaged", piece("TRUNK", 0, true, "pieza", "DAMAGE0"), true},
        {"stand-in with a whole sibling of kit 1 only", piece("DOOR", 0, true, "pieza", "DAMAGE0"), true},
        {"stand-in without kit", piece("FRONT_BUMPER", std::nullopt, true, "pieza", "DAMAGE0"), true},
    };
    // Siblings the stand-ins are judged against; all of them are dropped or kept on their own.
    std::vector<GLBPrimitive> prims(3);
    prims[0].piece = piece("FRONT_BUMPER", 0, true);
    prims[1].piece = piece("TRUNK", 0, true, "dano");
    prims[2].piece = piece("DOOR", 1, true);
    for (const auto& c : cases) {
        prims.emplace_back();
        prims.back().piece = c.piece;
    }
    // The result runs parallel to the input: 3 siblings and 13 cases give 16 flags, and case i is
    // found at 3 + i. The size is asserted first because the lines below index without a check.
    const std::vector<bool> shown = AIModel::visible(prims);
    ASSERT_EQ(shown.size(), prims.size());
    EXPECT_EQ(shown[0], true);
    EXPECT_EQ(shown[1], false);
    EXPECT_EQ(shown[2], false);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(shown[3 + i], cases[i].kept) << cases[i].what;
}

// A GLB of a JSON chunk only, its declared length overridable.
std::vector<uint8_t> glbOf(const std::string& json, std::optional<uint32_t> declared = std::nullopt) {
    // Magic, version 2 and a total length left at zero. The well-formed case still yields its
    // markers, so the reader must not depend on that total.
    std::vector<uint8_t> out = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0};
    const uint32_t length = declared.value_or(uint32_t(json.size()));
    // GLB numbers are little-endian, so the low byte goes first: a length of 300 (0x12C) becomes
    // 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(length >> (8 * i)));
    out.insert(out.end(), {'J', 'S', 'O', 'N'});
    out.insert(out.end(), json.begin(), json.end());
    return out;
}

// Malformed input of any sort listed here must give an empty list, not a crash or a half-read
// marker.
TEST(AIModel, CopLightMarkersTakeOnlyWellFormedKnownMarkers) {
    // Matrices are stored column by column, so the position is in numbers 12 to 14, here (1, 2,
    // 3).
    const std::string m16 = "[1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1]";
    // The second matrix is zero except for its translation, which shows that the position is taken
    // from those numbers without needing a valid rotation.
    const std::string good = R"({"nodes":[{"extras":{"marcadores":[{"nombre":"COPLIGHTBLUE","matriz":)" + m16 +
                             R"(},{"nombre":"b4348dba","matriz":[0,0,0,0,0,0,0,0,0,0,0,0,4,5,6,0]}]}}]})";
    // The two false lengths probe the bounds check from both ends. One is a single byte too long.
    // The other, 0xFFFFFFF0, wraps to 4 when the 20 bytes of headers are added in 32 bits, so a
    // check done in that width would let it through. The case of 20 zero bytes is just long enough
    // to hold both headers.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<std::pair<glm::vec3, Kind>> flares;
    } cases[] = {
        {"two markers", glbOf(good), {{{1, 2, 3}, Kind::blue}, {{4, 5, 6}, Kind::white}}},
        {"other letter case",
         glbOf(R"({"nodes":[{"extras":{"marcadores":[{"nombre":"CopLightBlue","matriz":)" + m16 + "}]}}]}"), {}},
        {"15 numbers", glbOf(R"({"nodes":[{"extras":{"marcadores":[{"nombre":"COPLIGHTRED","matriz":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]}]}}]})"), {}},
        {"a string in the matrix",
         glbOf(R"({"nodes":[{"extras":{"marcadores":[{"nombre":"COPLIGHTRED","matriz":[1,0,0,0,0,1,0,0,0,0,1,0,"x",0,0,1]}]}}]})"), {}},
        {"markers not a list, node not an object",
         glbOf(R"({"nodes":[7,{"extras":{"marcadores":{"nombre":"COPLIGHTRED"}}},{"extras":[]}]})"), {}},
        {"nodes not a list", glbOf(R"({"nodes":{}})"), {}},
        {"not JSON", glbOf("{\"nodes\":[{"), {}},
        {"chunk longer than the file", glbOf(good, uint32_t(good.size() + 1)), {}},
        {"chunk length near 2^32", glbOf(good, 0xFFFFFFF0u), {}},
        {"20 bytes", std::vector<uint8_t>(20, 0), {}},
        {"nothing", {}, {}},
    };
    // The counts are asserted before the elements are compared, since the loop indexes the
    // expected list with the actual list's size.
    for (const auto& c : cases) {
        const auto flares = AIModel::copLightMarkers(c.bytes);
        ASSERT_EQ(flares.size(), c.flares.size()) << c.what;
        for (size_t i = 0; i < flares.size(); ++i) {
            EXPECT_EQ(flares[i].pos, c.flares[i].first) << c.what;
            EXPECT_EQ(flares[i].kind, c.flares[i].second) << c.what;
        }
    }
    // The overload taking a path treats a file that does not exist like one without markers.
    EXPECT_TRUE(AIModel::copLightMarkers(std::filesystem::path("/nonexistent/none.glb")).empty());
}

TEST(AIModel, CopLightMarkersOfAFileWhoseJSONDoesNotParseAreToldWithTheFile) {
    TempFolder folder;
    // The first text nests 70 lists, past the limit of 64. The second is 11 bytes long and stops
    // inside an object, so the error is placed at byte 12, one past the end when counting from 1.
    const struct {
        const char* name;
        std::string json;
        std::string reason;
    } cases[] = {
        {"deep.glb", std::string(70, '[') + std::string(70, ']'), "anida más de 64 niveles"},
        {"cut.glb", "{\"nodes\":[{", "no es JSON válido (byte 12)"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = glbOf(c.json);
        // The string is built from a pair of iterators because the GLB header contains zero bytes,
        // at which a C string would end.
        const std::filesystem::path file = folder.write(c.name, std::string(bytes.begin(), bytes.end()));
        testing::internal::CaptureStderr();
        EXPECT_TRUE(AIModel::copLightMarkers(file).empty());
        // Comparing the whole output, not a part of it, also proves that one line is printed and
        // nothing else.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "IA: " + file.string() + ": bloque JSON: " + c.reason + "; sin luces de policía\n");
    }
}

// Rebuilds each expected matrix from separate glm steps, so a changed order of rotations or a lost
// sign in partMatrices shows up as a difference.
TEST(AIModel, PartMatricesPoseBodyWheelsAndBrokenParts) {
    AIModel model;
    model.local = glm::translate(glm::mat4(1.0f), glm::vec3(0.1f, -0.2f, 0.3f));
    // One front and one rear wheel, fewer than the four the slots allow, leave slots 3, 4, 7 and 8
    // without a wheel.
    model.wheelAxles = {{1.5f, 0.8f, 0.3f}, {-1.4f, -0.8f, 0.3f}};
    model.wheelCamber = {0.05f, -0.05f};
    model.wheelFront = {true, false};
    const glm::vec3 position{10, 20, 1};
    const float yaw = 1.2f, pitch = 0.1f, roll = -0.05f, steer = 0.5f, spin = 2.0f;
    const glm::vec3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};
    // The order is part of the contract: move, yaw about z, roll about x, pitch about y, and the
    // model's own alignment innermost. Pitch is negated so that a positive angle lifts the +x end:
    // 0.1 rad raises a point 1 m ahead by about 0.1 m.
    const glm::mat4 body = glm::rotate(glm::rotate(glm::rotate(glm::translate(glm::mat4(1.0f), position), yaw, kZ), roll, kX),
                                       -pitch, kY) * model.local;

    // The expected body matrix is computed once outside the loop, because frontSign may affect the
    // wheels but not the body.
    for (const float frontSign : {1.0f, -1.0f}) {
        model.frontSign = frontSign;
        const uint32_t broken = bit("HOOD") | bit("REAR_WINDOW") | 0xFFC00000u;  // bits above 21 mean nothing
        AIModel::PartMatrices parts;
        model.partMatrices(position, yaw, pitch, roll, steer, spin, broken, parts);
        const std::string sign = frontSign > 0 ? "front +x" : "front -x";
        expectNear(parts[0], body, sign + " body");
        // Exactly one piece of each pair carries the body matrix. The other gets a zero matrix,
        // which collapses its triangles to a point so that nothing of it is drawn. REAR_WINDOW is
        // part 21, the last one with a meaningful bit.
        for (int k = 0; k < 22; ++k) {
            const bool isBroken = k == *DamageParts::index("HOOD") || k == 21;
            EXPECT_EQ(parts[size_t(9 + 2 * k)], isBroken ? glm::mat4(0.0f) : parts[0]) << sign << " part " << k;
            EXPECT_EQ(parts[size_t(10 + 2 * k)], isBroken ? parts[0] : glm::mat4(0.0f)) << sign << " part " << k;
        }
        for (size_t j = 0; j < 2; ++j) {
            glm::mat4 turn = body;
            // Dropping the translation leaves the car's rotation alone. The axle point has already
            // been moved into the world, so keeping it would add the car's position twice.
            turn[3] = glm::vec4(0, 0, 0, 1);
            // A steer of 0.5 turns a front wheel by 0.5 * 0.45 = 0.225 rad. The sign flips for a
            // model facing -x, while a rear wheel gets zero.
            const float steerAngle = model.wheelFront[j] ? steer * 0.45f * frontSign : 0.0f;
            const glm::mat4 brake =
                glm::translate(glm::mat4(1.0f), glm::vec3(body * glm::vec4(model.wheelAxles[j], 1))) * turn *
                glm::rotate(glm::mat4(1.0f), steerAngle, kZ) * glm::rotate(glm::mat4(1.0f), model.wheelCamber[j], kX);
            expectNear(parts[5 + j], brake, sign + " brake " + std::to_string(j));
            // The tyre is the brake's matrix with the spin applied innermost, so it rolls about
            // its own steered and tilted axle while the brake stands still.
            expectNear(parts[1 + j], brake * glm::rotate(glm::mat4(1.0f), spin * frontSign, kY),
                       sign + " tyre " + std::to_string(j));
        }
        // Slots of wheels the model does not have stay on the body.
        for (const size_t slot : {3u, 4u, 7u, 8u}) EXPECT_EQ(parts[slot], parts[0]) << sign << " slot " << slot;
    }
}

// The sample folder's AI models against the geometry the generator wrote.
class AIModelSample : public GPUTest {
protected:
    // The library is handed the data and the textures by reference, so both must exist before it.
    // Without a device the optionals stay empty.
    void SetUp() override {
        GPUTest::SetUp();
        if (!device) return;
        data.emplace(sampleData());
        textures.emplace(device);
        library.emplace(device.get(), *data, &*textures);
    }
    void TearDown() override {
        // The library was built on the device, so it is destroyed before the base class takes its
        // own set-up down.
        library.reset();
        GPUTest::TearDown();
    }

    std::optional<GameData> data;
    std::optional<TextureCache> textures;
    std::optional<AIModelLibrary> library;
};

// Collects the distinct slots the mesh draws into; several ranges on one slot count once.
std::set<int> partsOf(const AIModel& model) {
    std::set<int> parts;
    for (const DrawRange& range : model.mesh->draws) parts.insert(range.part);
    return parts;
}

// Wheel j takes tyre slot 1 + j and brake slot 5 + j. Three wheels therefore add 1, 2, 3, 5, 6 and
// 7 and leave 4 and 8 out.
std::set<int> withWheels(int count, std::set<int> parts) {
    for (int j = 0; j < count; ++j) parts.insert({1 + j, 5 + j});
    return parts;
}

TEST_F(AIModelSample, EveryModelBuildsWithItsGeometry) {
    // The tyre of a cambered wheel dips below its axle by the tilt of its half width.
    const auto cambered = [](float axleZ, float r, float halfWidth, float camber) {
        // A camber of 1 stands for 7 degrees, so 0.1 is a tilt of 0.7 degrees.
        const float angle = camber * 7 * kPi / 180;
        return axleZ - r * std::cos(angle) - halfWidth * std::sin(angle);
    };
    // Comes to about 0.0156: an axle at 0.347, less 0.330 of radius and 0.0014 of tilt. The car's
    // height and its light positions are measured from this lowest point, hence the subtraction in
    // both expectations below.
    const float copLowest = cambered(0.33f + 0.02f - 0.03f * 0.1f, 0.33f, 0.115f, 0.1f);
    const struct {
        const char* name;
        int wheels;
        float radius, halfLength, halfWidth, height, frontSign;
        std::vector<Kind> flares;
        std::set<int> parts;
    } cases[] = {
        {"TRAF4DSEDA", 4, 0.32f, 2.35f, 0.85f, 1.4f, 1, {},
         withWheels(4, {0, intactSlot("HOOD"), intactSlot("HOOD") + 1, intactSlot("TRUNK"), intactSlot("TRUNK") + 1})},
        {"TRAFPICKUP", 4, 0.38f, 2.65f, 0.9f, 1.75f, -1, {},
         withWheels(4, {0, intactSlot("FRONT_BUMPER"), intactSlot("FRONT_BUMPER") + 1})},
        // One tyre entry has three numbers: three wheels, numbered without a gap.
        {"TRAFVAN", 3, 0.36f, 2.65f, 1.01f, 2.3f, 1, {},
         withWheels(3, {0, intactSlot("LEFT_DOOR"), intactSlot("LEFT_DOOR") + 1})},
        {"COPMIDSIZE", 4, 0.33f, 2.45f, 0.9f, 1.55f - copLowest, 1, {Kind::red, Kind::blue, Kind::white},
         withWheels(4, {0, intactSlot("COP_LIGHTS"), intactSlot("COP_LIGHTS") + 1, intactSlot("HOOD"), intactSlot("HOOD") + 1})},
        // Five tyre entries: four wheels.
        {"COPGTO", 4, 0.34f, 2.475f, 0.93f, 1.33f, 1, {Kind::red, Kind::blue, Kind::white},
         withWheels(4, {0, intactSlot("COP_LIGHTS"), intactSlot("COP_LIGHTS") + 1, intactSlot("BUSHGUARD"),
                        intactSlot("BUSHGUARD") + 1})},
        {"COPHELI", 0, 0.33f, 4.6f, 4.0f, 2.35f, 1, {}, {0}},
    };
    std::vector<std::string> names;
    for (const auto& c : cases) names.push_back(c.name);
    ::testing::internal::CaptureStderr();
    // All names are requested before the one wait. The empty error output afterwards shows that
    // the odd tyre entries of two of the cars are accepted without a message.
    library->preload(names);
    ASSERT_TRUE(library->waitForBuilds(120));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    for (const auto& c : cases) {
        const auto model = library->model(c.name);
        ASSERT_TRUE(model) << c.name;
        EXPECT_EQ(model->name, c.name);
        EXPECT_EQ(int(model->wheelAxles.size()), c.wheels) << c.name;
        EXPECT_EQ(model->wheelCamber.size(), model->wheelAxles.size()) << c.name;
        EXPECT_FLOAT_EQ(model->wheelRadius, c.radius) << c.name;
        EXPECT_NEAR(model->halfLength, c.halfLength, 0.01f) << c.name;
        EXPECT_NEAR(model->halfWidth, c.halfWidth, 0.01f) << c.name;
        EXPECT_NEAR(model->height, c.height, 0.01f) << c.name;
        EXPECT_EQ(model->frontSign, c.frontSign) << c.name;
        std::vector<Kind> kinds;
        for (const AIModel::Flare& f : model->flares) kinds.push_back(f.kind);
        EXPECT_EQ(kinds, c.flares) << c.name;
        EXPECT_EQ(partsOf(*model), c.parts) << c.name;
        // The body and two slots a wheel are there without any damage part, so anything beyond
        // them means the model has some. The van has 9 slots against 1 + 6, the helicopter 1
        // against 1.
        EXPECT_EQ(model->hasDamageParts, c.parts.size() > 1 + 2 * size_t(c.wheels)) << c.name;
        // The front wheels are steered, whichever way the model was built.
        EXPECT_EQ(std::count(model->wheelFront.begin(), model->wheelFront.end(), true), std::min(c.wheels, 2)) << c.name;
        // Axles keep the coordinates the model was built with, so on a model facing -x the front
        // axle has a negative x and the product is still positive.
        for (size_t i = 0; i < model->wheelFront.size(); ++i)
            EXPECT_EQ(model->wheelFront[i], model->frontSign * model->wheelAxles[i].x > 0) << c.name << " wheel " << i;
    }

    // Built facing −x: turned half a turn, its nose (the bumper at x = −2.7) ends up at +halfLength.
    const auto pickup = library->model("TRAFPICKUP");
    // The half turn alone would bring the bumper to +2.7. The half length is about 2.65, so local
    // must also shift the model by about 5 cm to centre it.
    const glm::vec4 nose = pickup->local * glm::vec4(-2.7f, 0, 0, 1);
    EXPECT_NEAR(nose.x, pickup->halfLength, 1e-4f);
    EXPECT_NEAR(nose.y, 0, 1e-4f);
    // The cop lights in car space: the model's lowest point is the ground.
    const auto cop = library->model("COPMIDSIZE");
    EXPECT_NEAR(cop->flares[0].pos.x, -0.2f, 1e-3f);
    EXPECT_NEAR(cop->flares[0].pos.y, 0.45f, 1e-3f);
    EXPECT_NEAR(cop->flares[0].pos.z, 1.58f - copLowest, 1e-3f);
}

TEST_F(AIModelSample, BrokenBitsSwapPiecesAndAModelWithoutWheelsKeepsItsBodyMatrix) {
    library->preload({"COPMIDSIZE", "COPHELI"});
    ASSERT_TRUE(library->waitForBuilds(120));
    const auto cop = library->model("COPMIDSIZE");
    ASSERT_TRUE(cop);
    const int lights = intactSlot("COP_LIGHTS"), hood = intactSlot("HOOD");
    AIModel::PartMatrices whole, wrecked;
    // Both calls use the same pose and differ in the broken mask alone, so whole[0] serves as the
    // body matrix for either result.
    cop->partMatrices({5, 6, 0}, 0.3f, 0, 0, 0, 0, 0, whole);
    cop->partMatrices({5, 6, 0}, 0.3f, 0, 0, 0, 0, bit("COP_LIGHTS"), wrecked);
    EXPECT_EQ(whole[size_t(lights)], whole[0]);
    EXPECT_EQ(whole[size_t(lights) + 1], glm::mat4(0.0f));
    EXPECT_EQ(wrecked[size_t(lights)], glm::mat4(0.0f));
    EXPECT_EQ(wrecked[size_t(lights) + 1], whole[0]);
    // The hood pair must not react to the light bar's bit.
    EXPECT_EQ(wrecked[size_t(hood)], whole[0]);
    EXPECT_EQ(wrecked[size_t(hood) + 1], glm::mat4(0.0f));

    const auto heli = library->model("COPHELI");
    ASSERT_TRUE(heli);
    AIModel::PartMatrices posed;
    heli->partMatrices({1, 2, 30}, 1.0f, 0.2f, 0.1f, 1.0f, 3.0f, 0, posed);
    // Steer and spin are not zero here, yet with no wheels the eight wheel slots must equal the
    // body exactly.
    for (size_t slot = 1; slot <= 8; ++slot) EXPECT_EQ(posed[slot], posed[0]) << slot;
}

TEST_F(AIModelSample, UnreadableAndRefusedModelsFailOnceAndAreNeverTriedAgain) {
    DataFolder folder;
    folder.write("cars/BROKEN.glb", "glTF but not really");
    // This file does exist where ../A would lead, so that name has to be refused for its form and
    // not because nothing was found.
    folder.write("A.glb", "outside cars/");
    const GameData bare = folder.data();
    AIModelLibrary own(device.get(), bare, &*textures);
    const std::vector<std::string> names = {"MISSING", "BROKEN", "", "../A", "/etc/passwd", "X..Y", "SUB/CAR"};

    ::testing::internal::CaptureStderr();
    // The names are asked for twice before the wait, and again after the failures are known, to
    // cover repeated requests in both states.
    own.preload(names);
    own.preload(names);
    EXPECT_FALSE(own.model("MISSING"));
    EXPECT_TRUE(own.waitForBuilds(120));
    for (const std::string& name : names) {
        EXPECT_FALSE(own.model(name)) << name;
        EXPECT_TRUE(own.failed(name)) << name;
    }
    own.preload(names);
    EXPECT_TRUE(own.waitForBuilds(120));
    const std::string errors = ::testing::internal::GetCapturedStderr();

    const std::string cars = (folder.path() / "cars").string();
    EXPECT_THAT(errors, HasSubstr("IA: no se pudo leer " + cars + "/MISSING.glb\n"));
    EXPECT_THAT(errors, HasSubstr("IA: no se pudo leer " + cars + "/BROKEN.glb: no es GLB: " + cars + "\n"));
    for (const char* refused : {"\"\"", "\"../A\"", "\"/etc/passwd\"", "\"X..Y\"", "\"SUB/CAR\""})
        EXPECT_THAT(errors, HasSubstr(std::string("IA: nombre de modelo no válido: ") + refused + "\n"));
    // One line a name, however often it was asked for.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), long(names.size())) << errors;
}

}  // namespace
}  // namespace sorvanne::test
