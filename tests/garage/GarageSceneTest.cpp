/*
 * Covers garage scenes from raw bytes up to a live set working on a collision world. The early
 * tests build scenes, descriptions and collision blobs in memory and check floor lookup, decoding,
 * wall bookkeeping and the reflection setting. The fixture then writes the same kinds of data to a
 * temporary folder and runs the whole path: the placed garage's collection gives a key, the key
 * names a description, and that names the model and collision files. The set answers ground
 * queries through the collision world's override and adds its walls on update. The fixture writes
 * no model file, so loads print a message, which the tests capture.
 */
#include "garage/GarageScene.h"
#include "garage/GarageScenes.h"

#include "core/Error.h"
#include "support/TempFolder.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace garagescene {

// A triangle's nine floats.
std::vector<float> tri(glm::vec3 a, glm::vec3 b, glm::vec3 c) { return {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z}; }

// A square floor from (0, 0) to (size, size) at height z, as two triangles.
std::vector<float> square(float z, float size = 10) {
    // Both triangles run anticlockwise seen from above and share the diagonal from (0, 0) to
    // (size, size), which is the edge one of the cases below stands on.
    std::vector<float> t = tri({0, 0, z}, {size, 0, z}, {size, size, z});
    const std::vector<float> second = tri({0, 0, z}, {size, size, z}, {0, size, z});
    t.insert(t.end(), second.begin(), second.end());
    return t;
}

// Fills just the door and the triangles, without files. The default door stands at height 1; a
// door of two numbers counts as height 0.
GarageScene sceneWith(std::vector<float> tris, std::vector<float> door = {0, 0, 1}) {
    GarageScene s;
    s.info.frame.door = std::move(door);
    s.tris = std::move(tris);
    return s;
}

// Two separate limits apply. A floor may lie less than 1.2 m above the query, so from 1.0 a floor
// at 2.19 counts and one at 2.21 does not. The query itself must be less than 4 m above or below
// the door: with the door at 1, a z of 4.99 works while 5 and −3 do not.
TEST(GarageSceneApron, TheFloorUnderThePointWithinReachOfTheDoorHeight) {
    const struct {
        const char* what;
        std::vector<float> tris;
        float x, y, z;
        // Empty means no ground is reported, which is also the answer for a list too short for one
        // triangle and for a triangle with no area seen from above.
        std::optional<float> height;
    } cases[] = {
        {"inside", square(1), 3, 4, 1.5f, 1},
        {"exactly on the diagonal edge", square(1), 5, 5, 1.5f, 1},
        {"exactly on the outer edge", square(1), 10, 3, 1.5f, 1},
        {"outside", square(1), 10.01f, 3, 1.5f, std::nullopt},
        {"a floor just under 1.2 m above the query", square(2.19f), 3, 4, 1.0f, 2.19f},
        {"a floor just over 1.2 m above the query", square(2.21f), 3, 4, 1.0f, std::nullopt},
        {"4 m above the door", square(1), 3, 4, 5.0f, std::nullopt},
        {"just under 4 m above the door", square(1), 3, 4, 4.99f, 1},
        {"4 m below the door", square(1), 3, 4, -3.0f, std::nullopt},
        {"fewer than nine values", std::vector<float>(8, 0.0f), 0, 0, 1, std::nullopt},
        {"a triangle flat in XY is skipped", tri({0, 0, 0}, {1, 0, 0}, {2, 0, 1}), 1, 0, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<GroundHit> hit = sceneWith(c.tris).apronGround(c.x, c.y, c.z);
        // A mismatch ends the test, so below a hit is sure to have an expected height to compare
        // with.
        ASSERT_EQ(hit.has_value(), c.height.has_value()) << c.what;
        if (hit) {
            EXPECT_NEAR(hit->z, *c.height, 1e-5f) << c.what;
        }
    }
}

TEST(GarageSceneApron, OverlappingFloorsGiveTheHigherWithinReachAndAnUpwardNormal) {
    std::vector<float> floors = square(0);
    // A ramp wound clockwise seen from above, rising along x from 0.5 to 1.5.
    const std::vector<float> ramp = tri({0, 0, 0.5f}, {0, 10, 0.5f}, {10, 0, 1.5f});
    floors.insert(floors.end(), ramp.begin(), ramp.end());
    const std::vector<float> deck = square(3);  // out of reach from z 0.5
    floors.insert(floors.end(), deck.begin(), deck.end());
    const GarageScene scene = sceneWith(floors, {0, 0});

    // At x 5 the ramp is 0.5 + 5 / 10 = 1.0 high. From 0.5 the reach ends at 1.7, so the ramp
    // beats the ground at 0 and the deck at 3 is ignored. The ramp covers x + y up to 10, which
    // (5, 2) is within and (5, 8) is not.
    const std::optional<GroundHit> hit = scene.apronGround(5, 2, 0.5f);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->z, 1.0f, 1e-5f);
    // The clockwise winding would make the plain cross product point down, so the lookup has to
    // turn it up.
    EXPECT_GT(hit->normal.z, 0);
    EXPECT_LT(hit->normal.x, 0) << "the ramp rises along +x";
    EXPECT_NEAR(std::hypot(hit->normal.x, hit->normal.y, hit->normal.z), 1.0f, 1e-5f);
    // Beyond the ramp only the ground is left.
    EXPECT_NEAR(scene.apronGround(5, 8, 0.5f)->z, 0.0f, 1e-6f);
}

// The upper-case words are filled in by info(). DOOR has no quotes around it because it takes a
// whole JSON array; the other two sit inside strings.
const char* const kInfo = R"({
  "zone": "Z1", "kind": "safehouse", "platform": "p",
  "frame": {"door": DOOR, "out": [1, 0], "yaw": 1.5707964},
  "volume": {"depth": 20, "width": 20, "height": 6, "left": 10, "right": -10},
  "shell": {"back": -20, "front": 0, "left": 10, "right": -10, "ceiling": 6, "gapHalfWidth": 3, "gapHeight": 4},
  "glb": "GLB", "collision": "COLLISION"
})";

std::string info(const std::string& door, const std::string& glb = "S.glb", const std::string& collision = "S.bin") {
    std::string text = kInfo;
    // Each word is replaced where it first occurs, in this order. Lower-case keys such as "door"
    // do not match.
    for (const auto& [from, to] : {std::pair{"DOOR", door}, {"GLB", glb}, {"COLLISION", collision}})
        text.replace(text.find(from), std::strlen(from), to);
    return text;
}

TEST(GarageSceneInfo, ADoorOfTwoNumbersStandsAtHeightZeroAndItsFilesStayInTheDataFolder) {
    const GarageSceneInfo two = GarageSceneInfo::decode(info("[5, 6]", "sub/S.glb"), "K.json");
    EXPECT_FALSE(two.apron);
    EXPECT_EQ(two.glb, "sub/S.glb");
    const glm::mat4 model = GarageScene::modelOf(two.frame);
    // The last column is the door's position, with 0 for the height that was not given.
    EXPECT_EQ(model[3], glm::vec4(5, 6, 0, 1));
    EXPECT_NEAR(model[0].y, 1.0f, 1e-6f) << "x turned a quarter to +y";
    EXPECT_NEAR(model[1].x, -1.0f, 1e-6f);
    EXPECT_EQ(GarageScene::modelOf(GarageSceneInfo::decode(info("[5, 6, 7.5]"), "K.json").frame)[3],
              glm::vec4(5, 6, 7.5f, 1));

    // `says` need only be the start of the message, so the two broken texts ask for the file name
    // and leave the parser's wording open.
    const struct {
        std::string text, says;
    } refused[] = {
        {info("[5]"), "K.json: «frame.door» tiene menos de 2 números"},
        {info("[5, 6]", "../../S.glb"), "K.json: glb «../../S.glb» sale de la carpeta de datos"},
        {info("[5, 6]", "/etc/S.glb"), "K.json: glb «/etc/S.glb» sale de la carpeta de datos"},
        {info("[5, 6]", "S.glb", "a/../../S.bin"), "K.json: collision «a/../../S.bin» sale de la carpeta de datos"},
        {info("[5, 6]", "S.glb", ""), "K.json: collision «» sale de la carpeta de datos"},
        {"{\"zone\": 1}", "K.json"},
        {"[", "K.json"},
    };
    for (const auto& r : refused) {
        try {
            GarageSceneInfo::decode(r.text, "K.json");
            // Reached when decode accepts a text it should have refused. It records the failure
            // without throwing, so the remaining cases still run.
            ADD_FAILURE() << r.text;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(r.says, 0), 0u) << e.what();
        }
    }
}

// Builds a collision file: a 16-byte header of magic, the number 1 and the two counts, then the
// floats, low byte first. A triangle takes 36 bytes and a wall 24. The counts are not checked
// against the floats, which lets a test claim more than the file holds.
std::vector<uint8_t> blob(uint32_t triCount, uint32_t wallCount, const std::vector<float>& floats, const char* magic = "ZDRC") {
    std::vector<uint8_t> out(magic, magic + 4);
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put(1);
    put(triCount);
    put(wallCount);
    for (const float f : floats) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put(bits);
    }
    return out;
}

TEST(GarageSceneCollision, CountsMustFitTheFileEvenWhenTheyWouldWrapIn32Bits) {
    const std::vector<float> one = square(0);  // two triangles
    std::vector<float> withWall = one;
    // A wall is two points in plan followed by its two heights. Here 5 and −1 come back as zMax
    // and zMin.
    withWall.insert(withWall.end(), {1, 2, 3, 4, 5, -1});
    const float inf = INFINITY;
    std::vector<float> badTri = one;
    // Spoils the second corner's y in the first triangle. That triangle is dropped and the second
    // one stays, which leaves nine floats.
    badTri[4] = inf;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t tris, walls;
    } cases[] = {
        {"two triangles and a wall", blob(2, 1, withWall), 18, 1},
        {"more bytes than the counts need", blob(1, 0, withWall), 9, 0},
        {"too few bytes", blob(3, 0, one), 0, 0},
        // 16 + 36 · 0x71C71C72 is 24 in 32 bits.
        {"a triangle count that wraps", blob(0x71C71C72u, 0, one), 0, 0},
        // 16 + 24 · 0x0AAAAAAB is 24 in 32 bits.
        {"a wall count that wraps", blob(0, 0x0AAAAAABu, withWall), 0, 0},
        {"both counts wrapping together", blob(0x71C71C72u, 0x0AAAAAABu, withWall), 0, 0},
        {"another magic", blob(2, 1, withWall, "ZDRX"), 0, 0},
        {"a bare header", blob(0, 0, {}), 0, 0},
        {"shorter than a header", {'Z', 'D', 'R', 'C', 0, 0}, 0, 0},
        {"a triangle that is not finite is left out", blob(2, 0, badTri), 9, 0},
    };
    // The honest file is 16 + 72 + 24 = 112 bytes. A wrapped size of 24 would seem to fit and let
    // the decoder read far past the end, so the sizes must be worked out in more than 32 bits.
    for (const auto& c : cases) {
        const GarageSceneCollision got = GarageSceneCollision::decode(c.bytes);
        EXPECT_EQ(got.tris.size(), c.tris) << c.what;
        EXPECT_EQ(got.walls.size(), c.walls) << c.what;
    }
    const GarageSceneCollision walls = GarageSceneCollision::decode(blob(2, 1, withWall));
    ASSERT_EQ(walls.walls.size(), 1u);
    EXPECT_EQ(walls.walls[0].a, glm::vec2(1, 2));
    EXPECT_EQ(walls.walls[0].b, glm::vec2(3, 4));
    EXPECT_EQ(walls.walls[0].zMin, -1);
    EXPECT_EQ(walls.walls[0].zMax, 5);
}

// A wall 1 m long, told apart from the others by its x alone.
Wall wall(float x) { return {{x, 0}, {x, 1}, 0, 2}; }

// Other code may rewrite the same list between updates. The set takes its walls back only if the
// list is at least as long as the count it added and still ends with the last wall it added;
// otherwise it removes nothing and just appends.
TEST(GarageScenesWalls, OnlyTheSceneSetsOwnUnchangedEndIsTakenBack) {
    const std::vector<Wall> scene = {wall(10), wall(11)};
    const struct {
        const char* what;
        std::vector<Wall> list;  // before, with the scene's two walls appended last time
        std::vector<Wall> add;
        std::vector<float> after;  // the x of every wall
    } cases[] = {
        {"still ours: replaced", {wall(1), wall(10), wall(11)}, scene, {1, 10, 11}},
        {"still ours, cut-out off: removed", {wall(1), wall(10), wall(11)}, {}, {1}},
        {"rewritten by another writer: kept", {wall(1), wall(2)}, scene, {1, 2, 10, 11}},
        {"another writer's list ends like ours but is shorter", {wall(11)}, {}, {11}},
        {"emptied by another writer", {}, {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<Wall> list = c.list;
        // The memory of the previous update: two walls, the last at x 11. It is made afresh for
        // each case because the call overwrites it.
        GarageScenes::Appended appended{2, wall(11)};
        GarageScenes::refreshWalls(list, appended, c.add);
        std::vector<float> xs;
        for (const Wall& w : list) xs.push_back(w.a.x);
        EXPECT_EQ(xs, c.after) << c.what;
        // Afterwards the memory describes the walls just added, and holds no last wall when there
        // were none.
        EXPECT_EQ(appended.count, int(c.add.size())) << c.what;
        EXPECT_EQ(appended.last.has_value(), !c.add.empty()) << c.what;
    }
}

// The whole text must be a finite number: "0.8x" and "nan" fall back to 0.5, while "2" is taken as
// it is, without a limit at 1.
TEST(GarageScenesReflection, TheTintIsTheVariablesNumberElseOneHalf) {
    const struct {
        std::optional<std::string> value;
        float tint;
    } cases[] = {
        {std::nullopt, 0.5f}, {"", 0.5f}, {"0.8", 0.8f}, {"2", 2.0f}, {"brillo", 0.5f}, {"0.8x", 0.5f}, {"nan", 0.5f},
    };
    for (const auto& c : cases) EXPECT_EQ(GarageScenes::reflectionTintOf(c.value), c.tint) << c.value.value_or("unset");
}

// A data folder with one scene, SCENE_01: a 10 m floor square at its door height 1 and two walls.
class GarageScenesFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty object will do, as the tests here need the index to exist and nothing in it.
        folder.write("garage-scenes/index.json", "{}");
        folder.write("garage-scenes/SCENE_01.json", info("[0, 0, 1]", "SCENE_01.glb", "SCENE_01.bin"));
        std::vector<float> floats = square(1);
        floats.insert(floats.end(), {0, 0, 10, 0, 0, 4, 0, 10, 10, 10, 4, 0});
        const std::vector<uint8_t> bytes = blob(2, 2, floats);
        folder.write("garage-scenes/SCENE_01.bin", std::string(bytes.begin(), bytes.end()));
        // The scene's key is the last part of this path.
        placed.info.collection = "CITY/GARAGES/SCENE_01";
        cutout.uniforms.on.x = 1;
    }

    std::shared_ptr<GarageScenes> scenes(CollisionWorld* collision = nullptr) {
        GarageScenes::Host host;
        host.dataRoot = folder.path();
        host.collision = collision;
        host.cutout = &cutout;
        // Asked anew at each use, so a test can take the garage away by flipping `isPlaced` while
        // the set is alive.
        host.placed = [this]() -> const WorldGarages::Placed* { return isPlaced ? &placed : nullptr; };
        return GarageScenes::create(std::move(host));
    }

    TempFolder folder;
    WorldGarages::Placed placed;
    bool isPlaced = true;
    GarageCutout cutout;
};

TEST_F(GarageScenesFiles, ASceneKeepsItsCollisionWhenItsModelCannotBeReadAndSaysSoOnce) {
    testing::internal::CaptureStderr();
    const auto set = scenes();
    const auto scene = set->scene("SCENE_01");
    // Asks again to show that the failed model read is remembered and not reported twice.
    set->scene("SCENE_01");
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(scene);
    EXPECT_EQ(said, "escena de garaje: no se pudo leer " + (folder / "garage-scenes/SCENE_01.glb").string() + "\n");
    // Two triangles of nine floats each.
    EXPECT_EQ(scene->tris.size(), 18u);
    EXPECT_EQ(scene->walls.size(), 2u);
    EXPECT_FALSE(scene->shell);
    EXPECT_EQ(scene->model[3], glm::vec4(0, 0, 1, 1));
    // The placed garage leads to the very same object, so a scene is loaded once and shared.
    EXPECT_EQ(set->activeScene(), scene);
    // Keys that would leave garage-scenes/, or have no description, have no scene.
    folder.write("S.json", info("[0, 0]"));
    // "../S" would reach the file just written, so it is refused for leaving the folder and not
    // for being absent.
    for (const char* key : {"../S", "..", "", "SCENE_02"}) EXPECT_FALSE(set->scene(key)) << key;
    EXPECT_FALSE(set->reflection("../CAREER_SAFEHOUSE"));
}

TEST_F(GarageScenesFiles, ADescriptionIsReadWhateverItsSize) {
    folder.write("garage-scenes/SCENE_02.json",
                 info("[0, 0, 1]", "SCENE_01.glb", "SCENE_01.bin") + std::string((1 << 20) + 1, ' '));
    testing::internal::CaptureStderr();
    // The set is a temporary and is gone after this line; the returned pointer keeps the scene
    // alive.
    const auto scene = scenes()->scene("SCENE_02");
    testing::internal::GetCapturedStderr();
    // The text is padded with spaces to beyond 1 MiB, which JSON permits after the closing brace.
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->walls.size(), 2u);
}

TEST_F(GarageScenesFiles, WithoutTheIndexThereAreNoScenes) {
    // The description and its collision file remain, so the missing index alone switches scenes
    // off. It goes before the set is made.
    std::filesystem::remove(folder / "garage-scenes/index.json");
    const auto set = scenes();
    EXPECT_FALSE(set->available);
    EXPECT_FALSE(set->scene("SCENE_01"));
}

TEST_F(GarageScenesFiles, TheApronGroundComesFirstThenThePreviousOverrideEvenOnceTheScenesAreGone) {
    CollisionWorld collision(folder.path());
    // Installed before the set is made, so that the set finds it and can fall back to it. Its −7
    // is unlike any height in the scene and shows who answered.
    collision.groundOverride = [](float, float, float) { return std::optional<GroundHit>(GroundHit{-7, {0, 0, 1}}); };
    testing::internal::CaptureStderr();
    auto set = scenes(&collision);
    EXPECT_EQ(collision.ground(5, 2, 1.5f, 0)->z, 1.0f) << "the scene's floor";
    EXPECT_EQ(collision.ground(50, 2, 1.5f, 0)->z, -7.0f) << "off the floor";
    isPlaced = false;
    EXPECT_EQ(collision.ground(5, 2, 1.5f, 0)->z, -7.0f) << "no placed garage";
    isPlaced = true;
    // The collision world outlives the set, so a ground query after this must neither touch the
    // freed scenes nor lose the earlier override.
    set.reset();
    EXPECT_EQ(collision.ground(5, 2, 1.5f, 0)->z, -7.0f) << "the scenes gone";
    testing::internal::GetCapturedStderr();
}

TEST_F(GarageScenesFiles, TheWallsStayInTheCollisionWorldOnlyWhileTheCutOutIsOn) {
    CollisionWorld collision(folder.path());
    // Stands for a wall from other code. It must survive each step below.
    collision.garageWalls = {wall(1)};
    testing::internal::CaptureStderr();
    const auto set = scenes(&collision);
    set->update(0.1f);
    // A second update takes back the two walls of the first before adding them again: 1 + 2 = 3,
    // not 5.
    set->update(0.1f);
    EXPECT_EQ(collision.garageWalls.size(), 3u) << "appended once";
    EXPECT_EQ(set->placedKey, "SCENE_01");
    cutout.uniforms.on.x = 0;
    set->update(0.1f);
    // With the cut-out off, the scene's two walls are taken back and nothing is added.
    EXPECT_EQ(collision.garageWalls.size(), 1u);
    isPlaced = false;
    set->update(0.1f);
    EXPECT_FALSE(set->placedKey);
    testing::internal::GetCapturedStderr();
}

}  // namespace garagescene
}  // namespace sorvanne::test
