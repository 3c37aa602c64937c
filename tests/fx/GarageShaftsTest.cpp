/*
 * Checks how the window panes of a garage's shell become beams of light. Small helpers build a
 * pane as raw triangles, so beams() can be tested as pure geometry: which triangles count as
 * panes, where each beam points and how long it is. The fixture needs a GPU device, since it puts
 * a shell through GPUMesh::build and calls items(), which keeps the beams in model space and moves
 * a copy into the world.
 */
#include "fx/GarageShafts.h"

#include "core/GLB.h"
#include "core/Warn.h"
#include "platform/GPUTesting.h"
#include "render/GPUMesh.h"
#include "render/TextureCache.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace garageshafts {

// A pane from lo to hi (one axis flat), as six vertices of two triangles.
void pane(std::vector<Vertex>& vertices, glm::vec3 lo, glm::vec3 hi) {
    const bool flatX = lo.x == hi.x;
    const glm::vec3 corners[4] = {lo, flatX ? glm::vec3(lo.x, hi.y, lo.z) : glm::vec3(hi.x, lo.y, lo.z), hi,
                                  flatX ? glm::vec3(lo.x, lo.y, hi.z) : glm::vec3(lo.x, hi.y, hi.z)};
    // Both corner orders above run round the rim, so the two triangles share the diagonal from
    // corner 0 to 2. The branch for x not flat also serves a level pane, flat in z.
    for (const int k : {0, 1, 2, 0, 2, 3}) {
        Vertex v;
        v.px = corners[k].x, v.py = corners[k].y, v.pz = corners[k].z;
        vertices.push_back(v);
    }
}

std::vector<uint32_t> sequence(size_t n) {
    std::vector<uint32_t> indices(n);
    for (size_t i = 0; i < n; ++i) indices[i] = uint32_t(i);
    return indices;
}

DrawRange range(const std::string& name, int start, int count) {
    DrawRange r;
    r.name = name;
    r.indexStart = start;
    r.indexCount = count;
    return r;
}

// The middle of the beam's window edge and of its far edge, of the first quad of pane `k`.
std::pair<glm::vec3, glm::vec3> beamAxis(const std::vector<glm::vec4>& local, int k) {
    const size_t at = size_t(k) * 24;  // two quads of six vertices of two vectors
    // Vertices 0 and 1 lie on the window edge, 2 and 5 on the far edge; each vertex takes two
    // entries, and the second one holds no position.
    const glm::vec3 p0(local[at]), p1(local[at + 2]), q1(local[at + 4]), q0(local[at + 10]);
    return {(p0 + p1) / 2.0f, (q0 + q1) / 2.0f};
}

// A beam runs from the pane's centre down to z 0, so its length is height / sin 50°: 3 / 0.766 =
// 3.92. The low pane's centre at 0.5 would give 0.65, which is raised to 1.
TEST(GarageShaftsBeams, EachPaneSendsTwoCrossedQuadsFiftyDegreesDownIntoTheRoom) {
    constexpr float back = -20;  // the room lies between the door at x 0 and its back wall
    const struct {
        const char* what;
        glm::vec3 lo, hi;
        // The beam has to point into the room, whose middle is at x -10: a pane at -1 shines
        // towards -x, and the level one around -14 towards +x.
        glm::vec3 inward;
        float length;
    } cases[] = {
        {"in the back wall", {-20, -2, 2}, {-20, 2, 4}, {1, 0, 0}, 3 / 0.7660444f},
        {"in the front wall", {-1, -2, 2}, {-1, 2, 4}, {-1, 0, 0}, 3 / 0.7660444f},
        {"in the left wall", {-12, 10, 2}, {-8, 10, 4}, {0, -1, 0}, 3 / 0.7660444f},
        {"in the right wall", {-12, -10, 2}, {-8, -10, 4}, {0, 1, 0}, 3 / 0.7660444f},
        {"square, so facing ±x", {-15, -1, 5}, {-13, 1, 5}, {1, 0, 0}, 5 / 0.7660444f},
        {"low: the beam is at least 1 m", {-20, -2, 0.2f}, {-20, 2, 0.8f}, {1, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        std::vector<Vertex> vertices;
        pane(vertices, c.lo, c.hi);
        const GarageShafts::Beams b = GarageShafts::beams(vertices, sequence(6), {range("WINDOW", 0, 6)}, back);
        ASSERT_EQ(b.panes, 1) << c.what;
        ASSERT_EQ(b.local.size(), 24u) << c.what;
        const auto [near, far] = beamAxis(b.local, 0);
        EXPECT_NEAR(glm::distance(near, (c.lo + c.hi) / 2.0f), 0, 1e-4f) << c.what;
        const glm::vec3 beam = far - near;
        EXPECT_NEAR(glm::length(beam), c.length, 1e-4f) << c.what;
        const glm::vec3 l = glm::normalize(beam);
        // The level part of a unit vector falling at 50° has length cos 50° = 0.643; the dot
        // product reaches that only if this part points straight inward.
        EXPECT_NEAR(glm::dot(glm::vec3(l.x, l.y, 0), c.inward), 0.64278764f, 1e-5f) << c.what;
        EXPECT_NEAR(l.z, -0.7660444f, 1e-5f) << c.what;
        // Every vertex's second vector: across −1 or 1, along 0 or 1, intensity 1.
        for (size_t k = 1; k < b.local.size(); k += 2) {
            EXPECT_EQ(std::abs(b.local[k].x), 1) << c.what;
            EXPECT_TRUE(b.local[k].y == 0 || b.local[k].y == 1) << c.what;
            EXPECT_EQ(b.local[k].z, 1) << c.what;
        }
    }
}

// The name is searched for WINDOW in any case. Counts are cut to whole sixes: 11 / 6 gives 1, and
// a range from 6 in a list of 12 leaves six indices, one pane, whatever its count says.
TEST(GarageShaftsBeams, WholeGroupsOfSixIndicesInWindowRangesOfAnyCaseArePanes) {
    std::vector<Vertex> vertices;
    for (int k = 0; k < 2; ++k) pane(vertices, {-20, float(2 * k), 2}, {-20, float(2 * k + 1), 4});
    const std::vector<uint32_t> indices = sequence(12);
    const struct {
        const char* what;
        DrawRange range;
        int panes;
    } cases[] = {
        {"11 indices: one pane, the last five ignored", range("WINDOW", 0, 11), 1},
        {"12 indices: two panes", range("WINDOW", 0, 12), 2},
        {"lower case", range("shell_window", 0, 12), 2},
        {"inside a longer word", range("BIGWINDOWSILL", 0, 6), 1},
        {"not a window", range("WINDO_GLASS", 0, 12), 0},
        {"a range past the indices keeps its whole groups", range("WINDOW", 6, 60), 1},
    };
    for (const auto& c : cases) EXPECT_EQ(GarageShafts::beams(vertices, indices, {c.range}, -20).panes, c.panes) << c.what;

    const std::vector<uint32_t> wild = {0, 1, 2, 0, 2, 99};
    EXPECT_EQ(GarageShafts::beams(vertices, wild, {range("WINDOW", 0, 6)}, -20).panes, 0) << "an index past the vertices";
}

class GarageShaftsTest : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        if (!device) GTEST_SKIP();
        textures = std::make_shared<TextureCache>(device);
    }

    // A shell with two window panes in its back wall and a plain wall.
    std::shared_ptr<GPUMesh> shell() const {
        GLBFile file;
        file.materials.resize(2);
        file.materials[0].name = "Shell_Window";
        file.materials[1].name = "SHELL_WALL";
        for (int m = 0; m < 2; ++m) {
            GLBPrimitive p;
            p.material = m;
            // The wall gets a pane of the same shape and place, so only its material name can keep
            // it from sending a beam.
            for (int k = 0; k < (m == 0 ? 2 : 1); ++k) pane(p.vertices, {-20, float(2 * k), 2}, {-20, float(2 * k + 1), 4});
            p.indices = sequence(p.vertices.size());
            file.primitives.push_back(p);
        }
        return GPUMesh::build(*device, file, *textures, "prueba");
    }

    std::shared_ptr<TextureCache> textures;
};

TEST_F(GarageShaftsTest, BeamsAreBuiltOncePerGarageAndMovedIntoTheWorldEveryFrame) {
    std::vector<std::string> lines;
    ReportCapture capture([&](const std::string& line) { lines.push_back(line); });
    GarageShafts shafts;
    ShaftScene scene{"SAFEHOUSE_01", "Z1", shell(), -20, glm::mat4(1.0f)};
    scene.model[3] = {100, 200, 3, 1};

    EXPECT_FALSE(shafts.items(std::nullopt));
    const std::optional<ShaftDraw> first = shafts.items(scene);
    ASSERT_TRUE(first);
    // Two panes of 24 vectors; a beam from the wall would make 72.
    EXPECT_EQ(first->vertices.size(), 48u);
    EXPECT_EQ(first->colour, glm::vec4(1.0f, 0.9f, 0.68f, 0.1f));
    // Even entries are positions; the odd ones hold across, along and intensity, which a
    // translation must leave alone.
    EXPECT_EQ(first->vertices[0], shafts.local[0] + glm::vec4(100, 200, 3, 0)) << "positions moved";
    EXPECT_EQ(first->vertices[1], shafts.local[1]) << "the rest kept";
    EXPECT_EQ(shafts.local[0].x, -20) << "the cache stays in model space";

    // A second call for the same garage must not report again, as it would if the beams were built
    // anew.
    shafts.items(scene);
    EXPECT_EQ(lines, std::vector<std::string>{"garaje Z1: 2 haces de luz en las ventanas"});
    scene.key = "CARLOT_01";
    scene.shell.reset();
    EXPECT_FALSE(shafts.items(scene)) << "no shell, no beams";
    EXPECT_EQ(lines.size(), 1u) << "only panes are reported";
}

}  // namespace garageshafts
}  // namespace sorvanne::test
