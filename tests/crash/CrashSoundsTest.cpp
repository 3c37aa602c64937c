/*
 * Checks which sound names a crash asks for, how CrashSounds remembers, counts and seeds its
 * plays, and how soundSpace places a source for the nearest listener. The naming test builds its
 * events by hand, so no crash world runs. The play tests call one CrashSounds object several
 * times; its recent entries and counts carry over, so the order of the calls and their clock
 * values decides the results.
 */
#include "crash/CrashBody.h"
#include "crash/CrashEvent.h"
#include "crash/CrashSounds.h"
#include "crash/Smackables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>

namespace sorvanne::test {
namespace crashsoundstest {
namespace {

using Role = CrashBody::Role;

TEST(CrashSounds, PropMaterialsGoByTheExactTypeName) {
    const std::pair<const char*, const char*> cases[] = {
        {"cone", "CONE"},           {"pylon", "CONE"},         {"lwn_chr", "LWN_CHR"},
        {"watertowercontainer", "WTR_DRUM_EMP"}, {"woodenscaffolding", "WD_POST_HVY"}, {"Cone", "MTL_FRAG"},
        {"cones", "MTL_FRAG"},      {"", "MTL_FRAG"},
    };
    for (const auto& [type, material] : cases) EXPECT_EQ(CrashSounds::smackable(type), material) << type;
}

// Owns what the event points at. The prop's body gets only a raw pointer to prop, so this must
// outlive every use of the event.
struct EventParts {
    SmackableType type;
    std::unique_ptr<Smackable> prop;
    std::shared_ptr<CrashBody> car, other;
};

// The car's forward axis is +x; the normal makes `degrees` with it.
CrashEvent carEvent(EventParts& parts, float closing, float degrees, const char* propType = nullptr) {
    parts.car = std::make_shared<CrashBody>(CrashKey{CrashKey::Kind::ai, 1}, std::shared_ptr<AIVehicle>{}, Role::player);
    // The columns are the body's own axes in world space: x to the right is -y, y up is +z, z
    // forward is +x.
    parts.car->R = glm::mat3(glm::vec3(0, -1, 0), glm::vec3(0, 0, 1), glm::vec3(1, 0, 0));
    CrashEvent e;
    e.a = parts.car;
    e.closing = closing;
    const float r = glm::radians(degrees);
    e.normal = {std::cos(r), std::sin(r), 0};
    if (propType) {
        parts.type.name = propType;
        parts.prop = std::make_unique<Smackable>(SmackableDef{}, parts.type, CrashRBSpecs{}, nullptr);
        parts.other = std::make_shared<CrashBody>(CrashKey{CrashKey::Kind::smack, 0}, parts.prop.get(), Role::smackable);
        e.kind = CrashEvent::Kind::carSmackable;
    } else {
        parts.other = std::make_shared<CrashBody>(CrashKey{CrashKey::Kind::ai, 2}, std::shared_ptr<AIVehicle>{}, Role::traffic);
        e.kind = CrashEvent::Kind::carCar;
    }
    e.b = parts.other;
    return e;
}

TEST(CrashSounds, NamesFollowTheKindTheClosingSpeedAndTheAngle) {
    struct Case {
        float closing, degrees;
        const char* prop;
        std::vector<std::string> names;
    };
    // Speeds sit next to the class limits: 13.9 m/s is still MED and 14 is HRD. The angle counts
    // both ways along the axis, so 180° is FRNT like 0°, and the change to SIDE falls between 40°
    // and 50°. Against a prop even 20 m/s stays MED for the car's sound, while the prop's own is
    // HRD.
    const Case cases[] = {
        {9, 0, "lwn_chr", {"CRSH_CAR_2_SMCKBLE_MED", "SMK_LWN_CHRvsCAR_HRD"}},
        {20, 0, "Cone", {"CRSH_CAR_2_SMCKBLE_MED", "SMK_MTL_FRAGvsCAR_HRD"}},
        {3.9f, 0, "cone", {"CRSH_CAR_2_SMCKBLE_VLIT", "SMK_CONEvsCAR_LIT"}},
        {7.9f, 180, nullptr, {"CRSH_CAR_2_CAR_FRNT_LIT"}},
        {4, 40, nullptr, {"CRSH_CAR_2_CAR_FRNT_LIT"}},
        {13.9f, 50, nullptr, {"CRSH_CAR_2_CAR_SIDE_MED"}},
        {14, 90, nullptr, {"CRSH_CAR_2_CAR_SIDE_HRD"}},
        {0.5f, 0, nullptr, {"CRSH_CAR_2_CAR_FRNT_VLIT"}},
    };
    for (const Case& c : cases) {
        EventParts parts;
        EXPECT_EQ(CrashSounds::names(carEvent(parts, c.closing, c.degrees, c.prop)), c.names)
            << c.closing << " m/s at " << c.degrees << "°";
    }
}

TEST(CrashSounds, RecentSoundsAreRememberedForAThirdOfASecondWithin8m) {
    CrashSounds sounds;
    const std::vector<std::string> names{"CRSH_CAR_2_CAR_SIDE_LIT"};
    sounds.play(names, {0, 0, 0}, {0, 0, 0}, 10.0);
    sounds.play(names, {5, 0, 0}, {0, 0, 0}, 10.3);
    EXPECT_TRUE(sounds.playedRecently({0, 0, 0}, 10.3));
    EXPECT_TRUE(sounds.playedRecently({5, 0, 0}, 10.3));
    EXPECT_FALSE(sounds.playedRecently({14, 0, 0}, 10.3)) << "9 m from the nearer one";
    // The later sound is 0.36 s old here, just past a third of a second.
    EXPECT_FALSE(sounds.playedRecently({5, 0, 0}, 10.66));
    EXPECT_EQ(sounds.requested.at("CRSH_CAR_2_CAR_SIDE_LIT"), 2);
    // Entries older than half a second go at the next play; an empty list only records where.
    sounds.play({}, {50, 0, 0}, {0, 0, 0}, 10.9);
    // At 10.9 the two earlier entries are 0.9 s and 0.6 s old, so both are gone.
    ASSERT_EQ(sounds.recent.size(), 1u);
    EXPECT_EQ(sounds.recent[0].pos, glm::vec3(50, 0, 0));
    EXPECT_EQ(sounds.requested.size(), 1u);
}

TEST(CrashSounds, EachPlayIsSeededFromItsPlaceAndItsClock) {
    // x weighs 31, y 17 and the clock 1, and only the sum is cut toward zero: 68.5 gives 68, and
    // -31 + 0.5 = -30.5 gives -30.
    EXPECT_EQ(CrashSounds::seed({1, 2, 0}, 3.5), uint64_t(31 + 34 + 3));
    EXPECT_EQ(CrashSounds::seed({-1, 0, 0}, 0.5), uint64_t(int64_t(-30)));
    // Converting a NaN, an infinity or a value beyond the 64-bit range to an integer is undefined
    // in C++, so such places get seed 0.
    EXPECT_EQ(CrashSounds::seed({NAN, 0, 0}, 1), 0u);
    EXPECT_EQ(CrashSounds::seed({INFINITY, 0, 0}, 1), 0u);
    EXPECT_EQ(CrashSounds::seed({1e30f, 0, 0}, 1), 0u);

    // The same place and clock pick the same variant; every name is counted while nothing plays.
    std::vector<uint64_t> draws;
    CrashSounds sounds;
    sounds.playStitch = [&](const std::string&, const SFXSpace& space, SplitMix& rng) {
        EXPECT_FLOAT_EQ(space.gainL, 0.707f) << "no listener: the neutral place";
        draws.push_back(rng.next());
    };
    const std::vector<std::string> two{"A", "B"};
    sounds.play(two, {100, 200, 0}, {0, 0, 0}, 4.0);
    sounds.play(two, {100, 200, 0}, {0, 0, 0}, 4.0);
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0], draws[2]);
    EXPECT_NE(draws[0], draws[1]) << "one generator runs through the list";
    sounds.playStitch = nullptr;
    sounds.play(two, {100, 200, 0}, {0, 0, 0}, 4.0);
    EXPECT_EQ(sounds.requested.at("A"), 3);
}

TEST(SoundSpace, GainsPitchAndCutOffFollowTheNearestListener) {
    const SFXListener ahead{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    const SFXListener far{{1000, 0, 0}, {1, 0, 0}, {0, 0, 0}};
    // The distant listener comes first, so taking the first entry instead of the nearest would
    // give wrong distances.
    const SFXListener both[] = {far, ahead};
    struct Case {
        const char* name;
        glm::vec3 p, v;
        float gainL, gainR, pitch, lowpass, distance;
    };
    // Constant-power panning: the cosine and sine of 1.85·π/4 are 0.1175 and 0.9931, and their
    // squares add up to 1.
    const float panFar = 0.1175f, panNear = 0.9931f;  // θ = 0.85·π/4 off the centre
    // Reference over distance is 12/350; the extra half is the fade to silence on the way to the
    // 400 m maximum.
    const float fade = 12.0f / 350.0f * 0.5f;
    // Full gain holds within the 12 m reference, then falls as 12 over the distance, so 24 m gives
    // 0.5. Closing at 50 m/s gives a Doppler ratio of 343/293 = 1.171, of which half the shift is
    // used: a pitch of 1.085.
    const Case cases[] = {
        {"ahead, within the reference", {10, 0, 0}, {0, 0, 0}, 0.7071f, 0.7071f, 1, 20444.4f, 10},
        {"on the right at 24 m", {0, -24, 0}, {0, 0, 0}, panFar * 0.5f, panNear * 0.5f, 1, 9167.6f, 24},
        {"on the left, 350 m", {0, 350, 0}, {0, 0, 0}, panNear * fade, panFar * fade, 1, 725, 350},
        {"beyond the maximum", {401, 0, 0}, {0, 0, 0}, 0, 0, 1, 725, 401},
        {"coming closer at 50 m/s", {10, 0, 0}, {-50, 0, 0}, 0.7071f, 0.7071f, 1 + (343.0f / 293.0f - 1) * 0.5f, 20444.4f, 10},
        {"at the listener", {0, 0, 0}, {0, 0, 0}, 0.7071f, 0.7071f, 1, 24000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SFXSpace s = soundSpace(both, c.p, c.v, 12, 400);
        EXPECT_NEAR(s.gainL, c.gainL, 1e-3f);
        EXPECT_NEAR(s.gainR, c.gainR, 1e-3f);
        EXPECT_NEAR(s.pitch, c.pitch, 1e-4f);
        EXPECT_NEAR(s.lowpass, c.lowpass, 0.5f);
        EXPECT_NEAR(s.distance, c.distance, 1e-3f);
    }
    const SFXSpace none = soundSpace({}, {5, 5, 5}, {1, 1, 1}, 12, 400);
    EXPECT_EQ(none.gainL, 0.707f);
    EXPECT_EQ(none.gainR, 0.707f);
    EXPECT_EQ(none.pitch, 1);
    EXPECT_EQ(none.lowpass, 24000);
    EXPECT_EQ(none.distance, 0);
}

}  // namespace
}  // namespace crashsoundstest
}  // namespace sorvanne::test
