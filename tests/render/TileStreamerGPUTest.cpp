/*
 * Runs the streamer with its real loader on a GPU device, against the sample city, a damaged
 * variant of it, and a world whose tile file is absent. It checks which levels arrive, their
 * triangle and byte counts, and the exact text on standard error. Loads finish on other threads,
 * but their results enter the tiles only inside update, so each test keeps calling it.
 */
#include "render/GPUMesh.h"
#include "platform/GPUTesting.h"
#include "render/TextureCache.h"
#include "render/TileStreamer.h"
#include "support/TempFolder.h"

#include <chrono>
#include <thread>

namespace sorvanne::test {
namespace {

class TileStreamerGPU : public GPUTest {
protected:
    // Streams around the safehouse until every far level is in and every chosen near level has
    // arrived; returns what the loaders wrote to standard error.
    std::string loadAround(TileStreamer& streamer) {
        testing::internal::CaptureStderr();
        streamer.loadFarTiles();
        const std::vector<glm::vec3> safehouse{{400, 400, 2}};
        double now = 0;
        streamer.update(safehouse, now, false);
        // Far loads that fail still count in farLoaded, so they do not hold up the loop. A chosen
        // near tile that fails would keep nearReady below near and the loop would not end; use
        // this only where the near files load.
        while (streamer.farLoaded() < int(streamer.tiles().size()) || streamer.inflight() > 0 ||
               streamer.finishedCount() > 0 || streamer.stats().nearReady < streamer.stats().near) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The streamer's clock is this number, not real time. It must advance, since the
            // counts in stats are renewed only when a pass is due.
            now += 1.0 / 60;
            streamer.update(safehouse, now, false);
        }
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(TileStreamerGPU, LoadsBothLevelsOfTheSampleCity) {
    const GameData data(std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680");
    TileStreamer streamer(data, device, std::make_shared<TextureCache>(device));
    EXPECT_EQ(loadAround(streamer), "");

    // Every tile of the 800 m city and the highway's first two lie within 650 m of the safehouse;
    // the highway's last tile is drawn at its far level.
    EXPECT_EQ(streamer.stats().near, 18);
    EXPECT_EQ(streamer.stats().far, 1);
    int64_t bytes = 0;
    for (const auto& state : streamer.tiles()) {
        SCOPED_TRACE(state.tile.id);
        ASSERT_TRUE(state.far);
        EXPECT_EQ(state.far->triangles, state.tile.farTris);
        // T6_0 is the one tile beyond the near radius.
        ASSERT_EQ(bool(state.near), state.tile.id != "T6_0");
        if (!state.near) continue;
        EXPECT_EQ(state.near->triangles, state.tile.tris);
        bytes += state.near->bytes;
    }
    EXPECT_EQ(streamer.stats().nearBytes, bytes);
}

TEST_F(TileStreamerGPU, AFarLevelThatIsNotAGLBStaysEmptyWithoutAWord) {
    const GameData data(std::string(SORVANNE_SAMPLE_DIR) + "/variants/broken/SLUS-24680");
    TileStreamer streamer(data, device, std::make_shared<TextureCache>(device));
    // Only the image this folder also breaks is told.
    EXPECT_EQ(loadAround(streamer), "textura: " + data.root.string() + "/tiles/T3_2.glb#8: byte 0: no es PNG; se dibuja sin ella\n");
    // Tile T2_0 is included: its far load has ended, though without a mesh.
    EXPECT_EQ(streamer.farLoaded(), 19);
    for (const auto& state : streamer.tiles()) {
        EXPECT_EQ(bool(state.far), state.tile.id != "T2_0") << state.tile.id;
        EXPECT_EQ(bool(state.near), state.tile.id != "T6_0") << state.tile.id;
    }
}

TEST_F(TileStreamerGPU, AMissingNearFileIsReportedWithItsPath) {
    TempFolder folder;
    folder.write("world.json", R"({"disc":"SLUS-24680","tiles":[{"id":"T9","x":0,"y":0,"size":200,)"
                               R"("near":"tiles/T9.glb","far":"tiles/T9_far.glb","tris":2,"farTris":1,"zMin":0,"zMax":1}]})");
    const GameData data(folder.path());
    TileStreamer streamer(data, device, std::make_shared<TextureCache>(device));
    testing::internal::CaptureStderr();
    streamer.update({{0, 0, 0}}, 0, false);
    while (streamer.inflight() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The clock has not moved, so no new pass is due, but finished loads are taken in on every
    // call and the failure is reported here.
    streamer.update({{0, 0, 0}}, 0, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "casilla T9: no se pudo abrir " + (folder.path() / "tiles/T9.glb").string() + "\n");
    EXPECT_TRUE(streamer.tiles()[0].failed);
}

}  // namespace
}  // namespace sorvanne::test
