/*
 * Holds the sample city's data to what traffic and police rely on: road flags, lane counts,
 * reachability, drivable lanes, and AI tables whose zones touch a road. The first two tests load
 * RoadNet and CollisionWorld from the same folder and join them through wallTest, so questions
 * about walls are answered by the city's collision data. laneCentres retraces the paths cars would
 * follow, which the second test checks against ground and walls. The last test loads a broken
 * variant, where the road network must throw while the AI tables load with empty or zero entries.
 */
#include "../../tools/sample-data/SampleCity.h"
#include "ai/AITables.h"
#include "ai/RoadNet.h"
#include "core/Collision.h"
#include "core/Error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <glm/common.hpp>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

namespace city = sample::city;
namespace fs = std::filesystem;

const fs::path kCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";
const fs::path kBroken = fs::path(SORVANNE_SAMPLE_DIR) / "variants" / "broken" / "SLUS-24680";
const glm::vec3 kSafehouse(city::kSafehouseX, city::kSafehouseY, city::kGroundZ);

// Linear scan that starts from node 0, so the net needs at least one node. The strict comparison
// keeps the lower index on a tie.
int nearestNode(const RoadNet& net, glm::vec3 p) {
    int best = 0;
    for (int n = 1; n < net.nodeCount(); ++n)
        if (glm::length(net.nodePos[size_t(n)] - p) < glm::length(net.nodePos[size_t(best)] - p)) best = n;
    return best;
}

// Lane centres as a car follows them: entry and exit offsets of one lane, blended along the way,
// with the fallbacks of a car at an end without lanes.
std::vector<glm::vec3> laneCentres(const RoadNet& net, int seg, bool forward) {
    // A car going backward enters at end 1 and leaves at end 0, hence the swapped end numbers.
    std::vector<float> entry = net.laneOffsets(seg, forward, forward ? 0 : 1, trafficLaneTypes);
    std::vector<float> exit = net.laneOffsets(seg, forward, forward ? 1 : 0, trafficLaneTypes);
    // The order of these two fallbacks matters: after the first, entry has at least one offset, so
    // copying it into exit leaves neither list empty. The size() - 1 indexing below depends on
    // that.
    if (entry.empty()) entry = exit.empty() ? std::vector<float>{2.0f} : exit;
    if (exit.empty()) exit = entry;
    std::vector<glm::vec3> out;
    for (size_t lane = 0; lane < std::max(entry.size(), exit.size()); ++lane)
        for (int k = 0; k <= 40; ++k) {
            // along follows the car while t follows the segment, so a backward car at along 0.25
            // is at t 0.75. If the ends have different lane counts, a surplus lane uses the
            // shorter list's last offset: with two entries and one exit, lane 1 blends from
            // entry[1] to exit[0].
            const float along = float(k) / 40, t = forward ? along : 1 - along;
            const float lat = entry[std::min(lane, entry.size() - 1)] * (1 - along) + exit[std::min(lane, exit.size() - 1)] * along;
            glm::vec3 ahead = net.tangent(seg, t) * (forward ? 1.0f : -1.0f);
            // (ahead.y, -ahead.x) is the heading turned a quarter clockwise seen from above, so a
            // positive offset lies to the right of travel: heading +x gives -y.
            out.push_back(net.point(seg, t) + glm::vec3(ahead.y, -ahead.x, 0) * lat);
        }
    return out;
}

TEST(SampleRoads, NetworkOffersWhatTrafficAndPoliceNeed) {
    RoadNet net(kCity / "roads.json");
    CollisionWorld collision(kCity);
    net.wallTest = [&](glm::vec3 a, glm::vec3 b) { return collision.hitsWall(a, b); };

    int flagsSeen = 0, curves = 0, maxLanes = 0, minLanes = 99, noProfile = 0;
    for (int s = 0; s < net.segCount(); ++s) {
        flagsSeen |= net.segs[size_t(s)].flags;
        // A segment marked curved whose p1 coincides with p0 is not counted as a curve.
        curves += net.segs[size_t(s)].curved && net.segs[size_t(s)].p1 != net.segs[size_t(s)].p0;
        for (const bool forward : {true, false})
            for (const int end : {0, 1}) {
                const int lanes = int(net.laneOffsets(s, forward, end, trafficLaneTypes).size());
                // Ends without lanes are left out of the minimum; a direction with none would
                // otherwise pull it to 0 and fail the check for 1.
                if (lanes > 0) minLanes = std::min(minLanes, lanes);
                maxLanes = std::max(maxLanes, lanes);
            }
    }
    for (int n = 0; n < net.nodeCount(); ++n) noProfile += net.nodeProfile[size_t(n)] < 0;
    // Equality works both ways: a segment carrying a bit outside this set, such as 0x4 or 0x10,
    // fails it just as a lost flag does.
    EXPECT_EQ(flagsSeen, 0x1 | 0x2 | 0x8 | 0x20 | 0x40 | 0x100 | 0x200 | 0x400);
    EXPECT_GE(curves, 1);
    EXPECT_EQ(maxLanes, 2) << "two lanes each way on the avenues";
    EXPECT_EQ(minLanes, 1);
    EXPECT_GE(noProfile, 1);

    // Every node of the city's grid reaches the safehouse and back; only the spur's end is a dead end.
    const int home = nearestNode(net, kSafehouse);
    EXPECT_LT(glm::length(net.nodePos[size_t(home)] - kSafehouse), 1.0f);
    const std::vector<float> toHome = net.distanceField(home, false);
    glm::vec2 lo(1e9f), hi(-1e9f);
    int cut = 0;
    for (int n = 0; n < net.nodeCount(); ++n) {
        // Cut-off nodes are counted but kept out of the bounds, so the extents checked below
        // measure only the network that can reach the safehouse.
        if (toHome[size_t(n)] == RoadNet::unreachable) {
            ++cut;
            continue;
        }
        lo = glm::min(lo, glm::vec2(net.nodePos[size_t(n)]));
        hi = glm::max(hi, glm::vec2(net.nodePos[size_t(n)]));
    }
    EXPECT_EQ(cut, 2) << "the spur's end and the walled road's end";
    EXPECT_GE(hi.x - lo.x, 1300) << "the highway stretches the network east";
    EXPECT_GE(hi.y - lo.y, 780);
    SplitMix rng(1);
    int deadEnds = 0;
    // Only one-way segments are asked, and only at n1, the end their traffic leaves by. An empty
    // result from next() means there is no segment to continue on.
    for (int s = 0; s < net.segCount(); ++s)
        if (net.segs[size_t(s)].flags & RoadNet::oneWay)
            deadEnds += !net.next(s, net.segs[size_t(s)].n1, false, nullptr, rng).has_value();
    EXPECT_EQ(deadEnds, 1) << "one one-way road ends with no way on";

    // A straight, level, open main road of at least 140 m near the safehouse, for the crash runs.
    bool straight = false;
    for (int s = 0; s < net.segCount(); ++s) {
        const RoadNet::Seg& seg = net.segs[size_t(s)];
        // For unit tangents, a dot product above 0.995 allows about 5.7° between the two ends. The
        // height limit is a fixed 5.6 m (0.04 × 140), however much longer than 140 m the segment
        // is.
        if ((seg.flags & (RoadNet::secondary | RoadNet::noTraffic)) || net.blocked(s) || seg.length < 140) continue;
        const glm::vec3 a = net.point(s, 0.05f), b = net.point(s, 0.95f);
        straight |= glm::dot(net.tangent(s, 0.05f), net.tangent(s, 0.95f)) > 0.995f && std::abs(a.z - b.z) <= 0.04f * 140 &&
                    glm::length(net.point(s, 0.5f) - kSafehouse) < 1500 &&
                    !collision.hitsWall(a + glm::vec3(0, 0, 0.5f), b + glm::vec3(0, 0, 0.5f));
    }
    EXPECT_TRUE(straight);
}

TEST(SampleRoads, LaneCentresRunOnTheGroundAndOnlyTheWalledRoadOutOfTownMeetsAWall) {
    RoadNet net(kCity / "roads.json");
    CollisionWorld collision(kCity);
    net.wallTest = [&](glm::vec3 a, glm::vec3 b) { return collision.hitsWall(a, b); };
    std::set<int> walled, blocked, leaving;
    for (int s = 0; s < net.segCount(); ++s) {
        SCOPED_TRACE(testing::Message() << "segment " << s);
        for (const bool forward : {true, false}) {
            const std::vector<glm::vec3> centres = laneCentres(net, s, forward);
            for (size_t i = 0; i < centres.size(); ++i) {
                const glm::vec3 c = centres[i];
                // The search starts 1 m above the lane centre, and the ground found must lie
                // within 0.25 m of the centre's own height.
                const std::optional<GroundHit> ground = collision.ground(c.x, c.y, c.z + 1, 0.5f);
                ASSERT_TRUE(ground) << c.x << ", " << c.y;
                ASSERT_NEAR(ground->z, c.z, 0.25f) << c.x << ", " << c.y;
                // laneCentres returns 41 points per lane (k from 0 to 40), so every multiple of 41
                // starts a new lane. Skipping it avoids a line from one lane's end to the next
                // lane's start, and avoids i - 1 at index 0. The 41 must change together with that
                // loop.
                if (i % 41 != 0 && collision.hitsWall(centres[i - 1] + glm::vec3(0, 0, 0.5f), c + glm::vec3(0, 0, 0.5f)))
                    walled.insert(s);
            }
        }
        if (net.blocked(s)) blocked.insert(s);
        // The city's east edge opens onto the highway; its other edges are walls.
        for (const glm::vec3 end : {net.segs[size_t(s)].p0, net.segs[size_t(s)].p3})
            if (end.x < 1 || end.y < 1 || end.y > city::kExtent - 1) leaving.insert(s);
    }
    // Three independent routes must name the same single segment: its end points, the net's
    // blocked() and the walls met along its lane centres.
    EXPECT_EQ(leaving.size(), 1u);
    EXPECT_EQ(blocked, leaving);
    EXPECT_EQ(walled, leaving);
}

TEST(SampleRoads, TablesPlacePatternsAndZonesOnTheCity) {
    const AITables t(kCity / "ai.json");
    ASSERT_EQ(t.trafficPatterns.size(), 2u);
    // No model may appear both in the default pattern and in another, so a car's model is enough
    // to tell which side it came from.
    std::set<std::string> defaultModels, otherModels;
    for (const auto& [name, pattern] : t.trafficPatterns)
        for (const TrafficPattern::Vehicle& v : pattern.vehicles) (name == "default" ? defaultModels : otherModels).insert(v.model);
    EXPECT_FALSE(defaultModels.empty());
    EXPECT_FALSE(otherModels.empty());
    for (const std::string& m : defaultModels) EXPECT_FALSE(otherModels.count(m)) << m;
    ASSERT_EQ(t.heatLevels.size(), 5u);
    EXPECT_EQ(t.supportDelay.size(), 5u);
    bool certainRoadblock = false, helicopter = false;
    for (const std::shared_ptr<const PursuitLevel>& level : t.heatLevels) {
        certainRoadblock |= level->roadblockProbability() == 100;
        for (const PursuitLevel::Cop& cop : level->cops) helicopter |= cop.model == "COPHELI";
    }
    EXPECT_TRUE(certainRoadblock);
    EXPECT_TRUE(helicopter);
    EXPECT_TRUE(t.aiVehicle.count("cops"));

    // Each kind of zone covers some road.
    const RoadNet net(kCity / "roads.json");
    for (const char* type : {"trafficPattern", "hidden", "pursuitStart", "noCopSpawn"}) {
        bool onRoad = false;
        // Each segment is sampled at 17 points, and both loops stop at the first hit. A zone that
        // fits between two samples goes unnoticed, so zones in the sample data must be large
        // enough to contain one.
        for (int s = 0; s < net.segCount() && !onRoad; ++s)
            for (int k = 0; k <= 16 && !onRoad; ++k) onRoad = t.inZone(type, glm::vec2(net.point(s, k / 16.0f)));
        EXPECT_TRUE(onRoad) << type;
    }
    EXPECT_EQ(t.pattern({city::kSafehouseX, city::kSafehouseY})->name, "downtown");
    EXPECT_EQ(t.pattern({400, 120})->name, "default");
}

TEST(SampleRoads, BrokenVariantRefusesItsRoadsAndEmptiesItsMistypedTables) {
    // ADD_FAILURE is reached only if the constructor returns. An exception other than Error passes
    // this catch and fails the test through gtest.
    try {
        RoadNet net(kBroken / "roads.json");
        ADD_FAILURE() << "a segment with a missing node loaded";
    } catch (const Error& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("roads.json: segments[1].nodes[1] = 7 no es un nodo"));
    }
    const AITables t(kBroken / "ai.json");
    EXPECT_TRUE(t.trafficPatterns.empty());
    EXPECT_TRUE(t.heatLevels.empty());
    EXPECT_TRUE(t.supportDelay.empty());
    EXPECT_TRUE(t.vehicleModel.empty());
    EXPECT_TRUE(t.zones.empty()) << "a zone that is no object empties the whole list";
    // Asserted first because at() throws on a missing key. The entry itself survives the mistyped
    // data, with zero and empty values in its fields.
    ASSERT_EQ(t.aiVehicle.count("cops"), 1u);
    EXPECT_EQ(t.aiVehicle.at("cops").maxSpeedKmh, 0);
    EXPECT_TRUE(t.aiVehicle.at("cops").repPointsForDestroying.empty());
    EXPECT_EQ(t.infractions.at("speeding"), 0);
}

}  // namespace
}  // namespace sorvanne
