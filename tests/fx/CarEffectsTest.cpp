/*
 * Drives CarEffects with a real particle system and an effects library written to a temporary
 * folder. Each test sets a car's physics values, calls update, then reads the state kept for that
 * car or the groups in the particle system. That state lives from one update to the next, so many
 * checks need a first update to set a baseline or light a group. A group taken out of its slot is
 * orphaned and disabled rather than deleted, which is why the tests hold their own pointers to
 * groups before the step that releases them.
 */
#include "fx/CarEffects.h"

#include "core/Warn.h"
#include "fx/CarModelFiles.h"
#include "fx/ParticleSystem.h"
#include "physics/FlatGround.h"
#include "physics/PhysicsMath.h"
#include "physics/TestSpecs.h"
#include "vehicle/Car.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sorvanne {
namespace careffectstest {
namespace {

using Json = nlohmann::json;
// Impact timing is counted in these steps: 18 of them make the 0.3 s cooldown.
constexpr float kDt = 1.0f / 60;

// Car effects over a library of one steady puff in four groups; `extra` patches effects.json.
struct Rig {
    test::TempFolder t;
    // Declared before fx, which is built on a reference to it: members are destroyed in reverse
    // order, so the effects go before the particles they use.
    std::unique_ptr<ParticleSystem> particles;
    std::unique_ptr<CarEffects> fx;
    FlatGround ground;

    explicit Rig(const Json& extra = Json::object()) {
        const Json puff = {{"Life", 5}, {"NumParticles", 60}, {"Color1", 0xFFFFFFFFu}, {"Color2", 0xFFFFFFFFu},
                           {"Color3", 0xFFFFFFFFu}, {"Color4", 0xFFFFFFFFu}};
        Json groups;
        for (const char* g : {"smoke", "dust", "nos", "hit", "flames", "debris"}) groups[g] = {{"Emitters", {"puff"}}, {"FarClip", 1000}};
        Json effects = {{"library", {{"emitterData", {{"puff", puff}}}, {"emitterGroups", groups}}}};
        // A merge patch joins objects key by key and replaces arrays and plain values whole, so a
        // test can add surfaces or effects under "library" and still keep the groups above.
        effects.merge_patch(extra);
        t.write("effects.json", effects.dump());
        std::shared_ptr<const EffectsLibrary> library;
        {
            // Drops whatever the library reports while it loads. The inner block ends the capture,
            // so reports made later in a test are not swallowed.
            ReportCapture quiet([](const std::string&) {});
            library = std::make_shared<const EffectsLibrary>(t.path());
        }
        particles = std::make_unique<ParticleSystem>(library);
        // The folder is passed on for the car models. A test may write them after the rig is
        // built, as long as the files are there before the car's first update.
        fx = std::make_unique<CarEffects>(*particles, t.path());
    }

    // A car with a physics vehicle whose four wheels touch the ground.
    std::shared_ptr<Car> physicsCar(const std::string& model = "CAR") {
        auto car = std::make_shared<Car>();
        car->modelName = model;
        car->halfLength = 2;
        car->vehicle = std::make_unique<PVehicle>(test::testSpecs(), glm::vec3(0.9f, 0.6f, 2.2f), ground);
        // Compression above zero is what counts as touching the ground; a test lifts a wheel by
        // setting it to 0.
        for (auto& tyre : car->vehicle->susp.tires) tyre.compression = 0.1f;
        return car;
    }

    void update(const std::shared_ptr<Car>& car) { fx->update(std::vector{car}, kDt); }
    // States are keyed by the car's address, and at() throws for a car that has had no update or
    // has been dropped.
    CarEffects::State& state(const std::shared_ptr<Car>& car) { return fx->states.at(car.get()); }
    int groupsNamed(const std::string& name) const {
        // Released groups still count while the particle system lists them, so a burst that is
        // orphaned at once can be found here.
        return int(std::count_if(particles->groups.begin(), particles->groups.end(),
                                 [&](const auto& g) { return g->def.name == name; }));
    }
};

Json surfaces(const Json& bySurface) { return {{"library", {{"tireEffectsBySurface", bySurface}}}}; }
// One surface's list of one record.
Json records(const char* list, const char* group, float minSpeed, float maxSpeed) {
    // The explicit array keeps a single record a list; bare braces could be read as the record
    // itself.
    return {{list, Json::array({Json{{"emitter", group}, {"minSpeed", minSpeed}, {"maxSpeed", maxSpeed}}})}};
}
Json slide(const char* group, float minSpeed, float maxSpeed) { return records("TireSlideEffects", group, minSpeed, maxSpeed); }

TEST(CarEffects, TyreRecordsFallBackFromTheSurfaceToDefault) {
    struct Case {
        const char* what;
        Json bySurface;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"asphalt", {{"asphalt", slide("smoke", 0, 10)}, {"default", slide("dust", 0, 10)}}, "smoke"},
        {"asphalt missing", {{"default", slide("dust", 0, 10)}}, "dust"},
        {"both missing", {{"gravel", slide("dust", 0, 10)}}, std::nullopt},
    };
    for (const Case& c : cases) {
        Rig rig(surfaces(c.bySurface));
        auto car = rig.physicsCar();
        // With a band from 0 to 10, a measure of 5 lies halfway, hence the intensity of 0.5 below.
        car->vehicle->susp.tires[0].lateralSpeed = 10;  // a slide measure of 5
        rig.update(car);
        const CarEffects::Tire& tyre = rig.state(car).tires[0];
        EXPECT_EQ(tyre.slide.key, c.key) << c.what;
        EXPECT_EQ(bool(tyre.slide.group), bool(c.key)) << c.what;
        // The surfaces carry slide records only, so the slip and drive slots must stay without a
        // key even though the tyre is on the ground.
        EXPECT_FALSE(tyre.slip.key || tyre.drive.key) << c.what;
        if (tyre.slide.group) {
            EXPECT_FLOAT_EQ(tyre.slide.group->intensity, 0.5f) << c.what;
        }
    }
}

TEST(CarEffects, ASlotShowsInsideItsBandAndReleasesItsGroupOutside) {
    struct Case {
        const char* what;
        float minSpeed, maxSpeed, slip;
        // No value means no group at all, which differs from a group at intensity 0: a measure
        // exactly at the band's start already gives none.
        std::optional<float> intensity;
    };
    // The slip measure is half the tyre's slip.
    const Case cases[] = {
        {"inside", 5, 15, 20, 0.5f},   {"capped at 1", 5, 15, 60, 1.0f},  {"exactly at the start", 5, 15, 10, std::nullopt},
        {"below", 5, 15, 2, std::nullopt}, {"an empty band", 5, 5, 60, std::nullopt}, {"NaN", 5, 15, NAN, std::nullopt},
    };
    for (const Case& c : cases) {
        Rig rig(surfaces({{"asphalt", records("TireSlipEffects", "smoke", c.minSpeed, c.maxSpeed)}}));
        auto car = rig.physicsCar();
        Tire& tyre = car->vehicle->susp.tires[1];
        // The sign is dropped: -40 measures 20, above the band's end, so the group starts at full
        // intensity.
        tyre.slip = -40;  // a live group first, whatever the case
        rig.update(car);
        // A copy, not a reference: it keeps the group alive for the orphan check once the slot has
        // let go of it.
        const std::shared_ptr<EmitterGroup> first = rig.state(car).tires[1].slip.group;
        // A band of no width never lights, so that case has no first group to release. Its width
        // of zero must not be divided by either.
        ASSERT_EQ(bool(first), c.maxSpeed > c.minSpeed) << c.what;
        tyre.slip = c.slip;
        rig.update(car);
        const std::shared_ptr<EmitterGroup>& group = rig.state(car).tires[1].slip.group;
        ASSERT_EQ(bool(group), bool(c.intensity)) << c.what;
        if (group) {
            EXPECT_EQ(group, first) << c.what << ": made once, reused";
            EXPECT_FLOAT_EQ(group->intensity, *c.intensity) << c.what;
            EXPECT_TRUE(group->flags.contains(EmitterFlags::car));
        } else if (first) {
            EXPECT_TRUE(first->orphan && !first->enabled) << c.what << ": released, its particles live on";
        }
    }
    // A wheel off the ground releases its slots; the contact point is the wheel lowered by its radius.
    Rig rig(surfaces({{"asphalt", records("TireDriveEffects", "dust", 0, 10)}}));
    auto car = rig.physicsCar();
    car->vehicle->rb.linearVel = worldToPhysics({5, 0, 0});
    rig.update(car);
    const auto group = rig.state(car).tires[2].drive.group;
    ASSERT_TRUE(group);
    // Tyre 2 goes with part matrix 4, so a tyre's index cannot be used as a part index. Column 3
    // holds the position.
    const glm::vec3 wheel(car->partMatrices()[4][3]);
    EXPECT_EQ(glm::vec3(group->matrix[3]), wheel - glm::vec3(0, 0, car->wheelRadius));
    EXPECT_EQ(group->inheritVelocity, car->velocity());
    car->vehicle->susp.tires[2].compression = 0;
    rig.update(car);
    EXPECT_FALSE(rig.state(car).tires[2].drive.group);
    EXPECT_TRUE(group->orphan);
    EXPECT_TRUE(rig.state(car).tires[3].drive.group) << "the other wheels go on";
}

TEST(CarEffects, ImpactsBurstOnAbruptHorizontalChangesOnly) {
    // No effect entry is given here, so the burst must come from the group found by this name.
    Rig named(Json{{"library", {{"emitterGroups", {{"fxcar_impactl", {{"Emitters", {"puff"}}}}}}}}});
    auto car = std::make_shared<Car>();  // no physics: impacts still come
    car->halfLength = 2;
    car->speed = 10;
    // Sets the baseline velocity. Without that rule a car appearing at 10 m/s would look like a
    // hit from standstill.
    named.update(car);
    EXPECT_EQ(named.groupsNamed("fxcar_impactl"), 0) << "no burst on the first update";
    car->speed = 5.5f;  // 4.5 m/s in one update
    named.update(car);
    ASSERT_EQ(named.groupsNamed("fxcar_impactl"), 1);
    const EmitterGroup& burst = *named.particles->groups.back();
    EXPECT_FLOAT_EQ(burst.intensity, 0.375f);
    EXPECT_TRUE(burst.orphan && !burst.enabled) << "released at once";
    EXPECT_TRUE(burst.flags.contains(EmitterFlags::noViewCone | EmitterFlags::oneShot));
    // The change points back (−x): the burst sits at the nose, half a metre up, facing away from the hit.
    EXPECT_NEAR(glm::distance(glm::vec3(burst.matrix[3]), glm::vec3(1.6f, 0, 0.5f)), 0, 1e-5f);
    // Column 2 is the direction a group faces, the same column the model markers use.
    EXPECT_NEAR(glm::distance(glm::vec3(burst.matrix[2]), glm::vec3(-1, 0, 0)), 0, 1e-5f);
    car->speed = 0;  // another 5.5 m/s within 0.3 s
    named.update(car);
    EXPECT_EQ(named.groupsNamed("fxcar_impactl"), 1);
    // Speed stays at 0 meanwhile, so these updates only run the cooldown down. The jump to 20 then
    // shows that a sudden gain of speed bursts as well as a loss.
    for (int i = 0; i < 18; ++i) named.update(car);
    car->speed = 20;
    named.update(car);
    EXPECT_EQ(named.groupsNamed("fxcar_impactl"), 2) << "after the cooldown";

    // The library's own effect wins; a landing (vertical only) never bursts.
    Rig own(Json{{"library", {{"effects", {{"carhitwall", {{"emittergroup", "hit"}}}}}}}});
    auto physics = own.physicsCar();
    own.update(physics);
    physics->vehicle->rb.linearVel = worldToPhysics({0, 0, -12});
    own.update(physics);
    EXPECT_EQ(own.groupsNamed("hit"), 0);
    // The vertical speed stays at -12 from the update before, so the sideways 8 m/s is the only
    // change measured.
    physics->vehicle->rb.linearVel = worldToPhysics({0, 8, -12});
    own.update(physics);
    EXPECT_EQ(own.groupsNamed("hit"), 1);
}

TEST(CarEffects, NitrousFlamesAtEachExhaustAndPipesFollowTheModel) {
    Rig rig(Json{{"library", {{"effects", {{"carexhaustnos", {{"emittergroup", "flames"}}}}}}}});
    // Two exhausts and a headlight: only the exhaust markers may become pipes, so the count below
    // is 2 and not 3.
    fxcarfiles::writeModel(rig.t, "TWO", {fxcarfiles::markerAt("LEFT_EXHAUST", {-2, 0.4f, 0.3f}, {-1, 0, 0}),
                                    fxcarfiles::markerAt("RIGHT_EXHAUST", {-2, -0.4f, 0.3f}, {-1, 0, 0}),
                                    fxcarfiles::markerAt("LEFT_HEADLIGHT", {2, 0.4f, 0.5f})});
    fxcarfiles::writeModel(rig.t, "ONE", {fxcarfiles::markerAt("CENTRE_EXHAUST", {-2, 0, 0.3f}, {-1, 0, 0})});
    auto car = rig.physicsCar("TWO");
    rig.update(car);
    // Pipes are slots found from the model, present but empty until the nitrous is engaged.
    ASSERT_EQ(rig.state(car).pipes.size(), 2u);
    EXPECT_FALSE(rig.state(car).pipes[0]) << "no nitrous, no flames";

    car->vehicle->engine.nosEngaged = 1;
    rig.update(car);
    // Copies the whole list, because the change of model below replaces the car's own pipes and
    // these groups are checked afterwards.
    const auto pipes = rig.state(car).pipes;
    ASSERT_TRUE(pipes[0] && pipes[1]);
    EXPECT_EQ(pipes[0]->def.name, "flames");
    EXPECT_TRUE(pipes[0]->flags.contains(EmitterFlags::noViewCone));
    const glm::mat4 body = car->partMatrices()[0];
    // Markers are in the car's space, so the body matrix has to carry them into the world.
    EXPECT_EQ(pipes[1]->matrix[3], body * glm::vec4(-2, -0.4f, 0.3f, 1));

    car->modelName = "ONE";  // another model under the same car
    // The car's address is unchanged, so the state must notice the new model name itself. With
    // nitrous still on, the new pipe lights in this same update.
    rig.update(car);
    ASSERT_EQ(rig.state(car).pipes.size(), 1u);
    EXPECT_TRUE(pipes[0]->orphan && pipes[1]->orphan);
    ASSERT_TRUE(rig.state(car).pipes[0]);
    EXPECT_NE(rig.state(car).pipes[0], pipes[0]);

    // Half engaged is not enough: flames lit at 1 go out at 0.5.
    car->vehicle->engine.nosEngaged = 0.5f;
    const auto lit = rig.state(car).pipes[0];
    rig.update(car);
    EXPECT_FALSE(rig.state(car).pipes[0]);
    EXPECT_TRUE(lit->orphan);
}

TEST(CarEffects, CarsNoLongerListedOrGoneLoseTheirEffects) {
    Rig rig(surfaces({{"asphalt", slide("smoke", 0, 10)}}));
    auto kept = rig.physicsCar(), dropped = rig.physicsCar();
    for (auto& car : {kept, dropped}) car->vehicle->susp.tires[0].lateralSpeed = 10;
    rig.fx->update(std::vector{kept, dropped}, kDt);
    const auto smoke = rig.state(dropped).tires[0].slide.group;
    ASSERT_TRUE(smoke);
    // A step of no time must leave every state as it was, neither adding nor dropping cars.
    rig.fx->update(std::vector{kept, dropped}, 0);
    EXPECT_EQ(rig.fx->states.size(), 2u) << "no step at dt 0";
    rig.fx->update(std::vector{kept}, kDt);
    EXPECT_EQ(rig.fx->states.size(), 1u);
    EXPECT_TRUE(smoke->orphan);
    // Taken before the reset, since looking up the state needs the car's address.
    const auto keptSmoke = rig.state(kept).tires[0].slide.group;
    // The state's key now points at a car the test no longer holds. The next update has to drop it
    // by its absence from the list, without reading through the key.
    kept.reset();
    rig.fx->update(std::vector<std::shared_ptr<Car>>{}, kDt);
    EXPECT_TRUE(rig.fx->states.empty());
    EXPECT_TRUE(keptSmoke->orphan);
}

}  // namespace
}  // namespace careffectstest
}  // namespace sorvanne
