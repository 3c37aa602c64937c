/*
 * Checks which flares EffectsSystem::buildFlares puts in flareList, and in which order: the
 * world's lamp, then the cars, then the sun. Rig writes a small data folder, loads it as a library
 * and builds the system with callbacks that read Rig's own fields, so a test changes a field and
 * builds again to see the effect. The expected lists come from calling the gather methods by hand
 * with the same camera and times. The second test covers the physics cars and the clock that
 * openView steps.
 */
#include "fx/EffectsSystem.h"

#include "ai/AIVehicle.h"
#include "core/MathUtil.h"
#include "core/Warn.h"
#include "fx/CarModelFiles.h"
#include "vehicle/Car.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvanne {
namespace fxflarestest {
namespace {

using Json = nlohmann::json;

Json lookOf(double alpha) {
    return {{"colour", {0.5, 0.5, 0.5, alpha}}, {"MinSize", 20}, {"MaxSize", 20}, {"Power", 1}, {"flare_texture", 2}};
}

// An effects system without a GPU side over a folder with one lamp 10 m along +x, a traffic car
// model with a brake light, a cop model with a red light and looks for them and the sun; the host
// hands it the test's AI cars and sun.
struct Rig {
    test::TempFolder t;
    std::vector<std::shared_ptr<AIVehicle>> ai;
    std::optional<glm::vec3> sun;
    GarageState garage;
    int64_t frame = 0;
    // Declared last, so it is destroyed first, while the fields its callbacks read still exist.
    // The callbacks hold this, so a Rig must stay where it was built.
    std::unique_ptr<EffectsSystem> fx;

    Rig() {
        t.write("effects.json", Json{{"flares", {{{"type", 13}, {"pos", {10, 0, 0}}}}}}.dump());
        Json looks;
        for (const char* name : {"lamppost_inner", "brakelight_inner", "brakelight_traffic_inner", "coplightred_inner", "sun_flare"})
            looks[name] = lookOf(0.5);
        t.write("fx/fx.json", Json{{"attribs", {{"light_flares_cg", looks}}}}.dump());
        fxcarfiles::writeModel(t, "CAR", {fxcarfiles::markerAt("LEFT_BRAKELIGHT", {-2, 0, 0.5f}, {-1, 0, 0})});
        fxcarfiles::writeModel(t, "COP", {fxcarfiles::markerAt("COPLIGHTRED", {0, 0, 1.5f})});
        std::shared_ptr<const EffectsLibrary> library;
        {
            ReportCapture quiet([](const std::string&) {});
            library = std::make_shared<const EffectsLibrary>(t.path());
        }
        EffectsHost host;
        host.frameIndex = [this] { return frame; };
        host.wallClock = [] { return 0.0; };
        host.garage = [this] { return garage; };
        host.aiVehicles = [this](std::vector<const AIVehicle*>& out) {
            for (const auto& v : ai) out.push_back(v.get());
        };
        host.sunPosition = [this] { return sun; };
        fx = std::make_unique<EffectsSystem>(std::move(host), library, nullptr, false);
    }

    // Ids follow the order of adding, starting at 3, so the fifth car has id 7; the expected times
    // below depend on it. The returned reference survives later calls, because the list holds
    // pointers.
    AIVehicle& addAI(const std::string& model, AIVehicle::Kind kind, glm::vec3 pos) {
        auto m = std::make_shared<AIModel>();
        m->name = model;
        ai.push_back(std::make_shared<AIVehicle>(int64_t(ai.size() + 3), kind, m, "car"));
        ai.back()->pos = pos;
        return *ai.back();
    }
};

// At the origin looking along +x, with a reversed-depth projection of 1 rad.
SceneFrame looking(float time = 5) {
    SceneFrame f;
    f.view = lookAt({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    const float s = 1.0f / std::tan(0.5f);
    // Depth comes out as 0.3 / distance: 1 at 0.3 m and falling towards 0 far away.
    f.proj = glm::mat4(glm::vec4(s, 0, 0, 0), glm::vec4(0, s, 0, 0), glm::vec4(0, 0, 0, -1), glm::vec4(0, 0, 0.3f, 0));
    f.time = time;
    return f;
}

TEST(EffectsFlares, TheWorldsTheCarsAndTheSunsFlaresAreGatheredOutsideTheFrontEnd) {
    Rig rig;
    AIVehicle& cop = rig.addAI("COP", AIVehicle::Kind::cop, {30, 0, 0});
    cop.lights = true;
    rig.addAI("COP", AIVehicle::Kind::cop, {30, 2, 0});  // lights off
    rig.addAI("COP", AIVehicle::Kind::cop, {700, 0, 0}).lights = true;   // too far
    rig.addAI("COP", AIVehicle::Kind::cop, {-30, 0, 0}).lights = true;   // behind the camera
    AIVehicle& traffic = rig.addAI("CAR", AIVehicle::Kind::traffic, {20, -3, 0});
    // Heading away: its tail light faces the camera.
    traffic.braking = true;

    SceneFrame frame = looking();
    rig.fx->buildFlares(frame);
    // Compared by index further down, so the gather calls have to follow buildFlares's order.
    std::vector<FlareInstance> expected;
    const Frustum frustum(frame.proj * frame.view);
    const float projY = frame.proj[1][1];
    rig.fx->flares.gatherWorld(expected, frustum, frame.camPos, projY);
    ASSERT_EQ(expected.size(), 1u);
    // Each light bar at its own time: 0.7 s per id.
    rig.fx->flares.gatherCar(expected, "COP", glm::translate(glm::mat4(1.0f), glm::vec3(30, 0, 0)), false, false, false,
                             true, 5 + 0.7f * 3, frame.camPos, projY);
    // The lamp already in the list is taken off.
    const size_t copFlares = expected.size() - 1;
    EXPECT_EQ(copFlares, 2u) << "the light and its halo";
    // Gathered apart first, so that the car's single flare can be counted before it joins the
    // list.
    std::vector<FlareInstance> traffics;
    AIModel::PartMatrices parts;
    traffic.model->partMatrices(traffic.pos, traffic.yaw, 0, 0, 0, 0, 0, parts);
    rig.fx->flares.gatherCar(traffics, "CAR", parts[0], true, true, false, false, 5 + 0.7f * 7, frame.camPos, projY);
    ASSERT_EQ(traffics.size(), 1u);
    expected.push_back(traffics[0]);
    // One lamp, two cop flares and one brake light make 4; the other three cops must add nothing.
    ASSERT_EQ(rig.fx->flareList.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rig.fx->flareList[i].posRadius, expected[i].posRadius) << i;
        EXPECT_EQ(rig.fx->flareList[i].misc, expected[i].misc) << i;
    }

    // The sun, 400 m toward it, full above 5.7°; none below the horizon or without its lighting.
    frame.lighting.useSun = true;
    // The length is about 1118 and the direction (0.894, 0, 0.447), so the flare belongs near
    // (358, 0, 179).
    rig.sun = glm::vec3(1000, 0, 500);
    rig.fx->buildFlares(frame);
    ASSERT_EQ(rig.fx->flareList.size(), expected.size() + 1);
    // Read before the next buildFlares, which fills the list anew.
    const FlareInstance& sunFlare = rig.fx->flareList.back();
    EXPECT_NEAR(glm::distance(glm::vec3(sunFlare.posRadius), 400.0f * glm::normalize(glm::vec3(1000, 0, 500))), 0, 1e-3f);
    EXPECT_NEAR(sunFlare.misc.y, 1.0f, 1e-5f);
    // The height over the length is 0.0005; ten times that is the k given here, far below 1, and
    // no flare is added.
    rig.sun = glm::vec3(1000, 0, 0.5f);  // k = 0.005
    rig.fx->buildFlares(frame);
    EXPECT_EQ(rig.fx->flareList.size(), expected.size());
    rig.sun = std::nullopt;
    rig.fx->buildFlares(frame);
    EXPECT_EQ(rig.fx->flareList.size(), expected.size());

    rig.garage.frontEnd = true;
    rig.fx->buildFlares(frame);
    EXPECT_TRUE(rig.fx->flareList.empty()) << "in the front end";
}

TEST(EffectsFlares, PhysicsCarsShowTheirBrakesAndStepTheirEffects) {
    Rig rig;
    auto car = std::make_shared<Car>();
    car->modelName = "CAR";
    car->position = {20, 0, 0};  // heading away: its tail light faces the camera
    // The same car twice and a null: one car must remain, or its flares would be added twice.
    rig.fx->engineCars = {car, car, nullptr};
    EXPECT_EQ(rig.fx->physicsCars().size(), 1u) << "without repeats";

    SceneFrame frame = looking();
    rig.fx->buildFlares(frame);
    ASSERT_EQ(rig.fx->flareList.size(), 2u) << "the lamp and the tail light";
    // Copied as a number, since the next buildFlares rebuilds the list.
    const float tail = rig.fx->flareList[1].misc.y;
    car->lastDriver.brake = 0.06f;
    rig.fx->buildFlares(frame);
    EXPECT_NEAR(rig.fx->flareList[1].misc.y, 2 * tail, 1e-5f) << "braking doubles the tail light";

    rig.frame = 1;
    rig.fx->openView(looking(1));
    // The first view only starts the clock: had its time counted, blinkTime[0] would be 1.05 and
    // not 0.05.
    rig.frame = 2;
    rig.fx->openView(looking(1.05f));
    EXPECT_NEAR(rig.fx->flares.blinkTime[0], 0.05f, 1e-6f) << "the blink channels step with the effects";
    EXPECT_EQ(rig.fx->carFX.states.count(car.get()), 1u) << "the car effects too";
    rig.garage.frontEnd = true;
    rig.frame = 3;
    rig.fx->openView(looking(1.1f));
    EXPECT_TRUE(rig.fx->carFX.states.empty()) << "the front end hands the car effects no cars";
}

}  // namespace
}  // namespace fxflarestest
}  // namespace sorvanne
