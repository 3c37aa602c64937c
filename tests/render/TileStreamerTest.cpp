/*
 * Tests the streamer's decisions without a GPU or tile files: which tiles get a near mesh, when
 * meshes are dropped, how many loads run at once, and what happens on failure. Worlds are written
 * as JSON by world, and FakeLoader takes the place of the real loader, counting calls and holding
 * them on demand. A load runs on another thread and posts its completion, which waits until the
 * next update on the test's thread applies it. Time is a number passed to update, so periods and
 * ages are exact; real waiting is only for the loader threads.
 */
#include "render/TileStreamer.h"

#include "core/Config.h"
#include "core/Error.h"
#include "render/GPUMesh.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

namespace sorvanne::test {
namespace {

using Stats = TileStreamer::Stats;

// x and y are the lowest corner: a tile at 0 with size 10 covers 0 to 10 on both axes.
struct TilePlace {
    std::string id;
    float x, y, size;
};

// A data folder whose world.json lists these tiles (z from 0 to 10); no tile file exists.
GameData world(const TempFolder& folder, const std::vector<TilePlace>& places) {
    std::string tiles;
    for (const TilePlace& p : places) {
        if (!tiles.empty()) tiles += ",";
        tiles += R"({"id":")" + p.id + R"(","x":)" + std::to_string(p.x) + R"(,"y":)" + std::to_string(p.y) +
                 R"(,"size":)" + std::to_string(p.size) + R"(,"near":"tiles/)" + p.id + R"(.glb","far":"tiles/)" +
                 p.id + R"(_far.glb","tris":2,"farTris":1,"zMin":0,"zMax":10})";
    }
    folder.write("world.json", R"({"disc":"SLUS-24680","tiles":[)" + tiles + "]}");
    return GameData(folder.path());
}

// `count` tiles of 10 m in a row along x from 0.
std::vector<TilePlace> row(int count) {
    // The ids T0, T1 and so on match the row index, which is what ids relies on to turn indices
    // back into names.
    std::vector<TilePlace> places;
    for (int i = 0; i < count; ++i) places.push_back({"T" + std::to_string(i), 10.0f * float(i), 0, 10});
    return places;
}

// Stands in for reading, parsing and building: meshes of 1000 bytes, failures on request, and a
// gate that can hold every load until released.
class FakeLoader {
public:
    explicit FakeLoader(std::filesystem::path root) : root_(std::move(root)) {}

    TileStreamer::Loader loader() {
        // The returned function keeps a pointer to this object, so the FakeLoader must outlive the
        // streamer that calls it. It is called from several threads at once, hence the lock around
        // all the counters.
        return [this](const std::filesystem::path& path) -> std::shared_ptr<GPUMesh> {
            // Names are relative to the data folder, such as tiles/T1.glb; the failure lists and
            // the call counts use the same form.
            const std::string name = path.lexically_relative(root_).string();
            const bool far = name.ends_with("_far.glb");
            std::unique_lock lock(mutex_);
            ++calls_[name];
            int& running = far ? farRunning_ : nearRunning_;
            int& peak = far ? farPeak_ : nearPeak_;
            peak = std::max(peak, ++running);
            // Wakes waitRunning, which shares this condition variable and watches the running
            // counts.
            changed_.notify_all();
            // Waiting gives up the mutex, so further loads can enter and be counted. With the gate
            // open the lock is kept from entry to exit and the peak stays at 1, so the peaks say
            // something only after hold.
            changed_.wait(lock, [&] { return !holding_; });
            --running;
            // The two ways a load can fail: an exception with a message, or a null mesh.
            if (throwing_.count(name)) throw Error("GLB roto");
            if (empty_.count(name)) return nullptr;
            auto mesh = std::make_shared<GPUMesh>();
            mesh->bytes = 1000;
            return mesh;
        };
    }

    // These setters and hold take no lock, so call them before the streamer starts any load.
    void failWithError(const std::string& name) { throwing_.insert(name); }
    void failEmpty(const std::string& name) { empty_.insert(name); }
    void hold() { holding_ = true; }
    void release() {
        {
            // Changing the flag under the lock keeps a load from missing the wake-up between
            // testing the gate and going to sleep.
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // Waits until this many near and far loads are inside the loader.
    void waitRunning(int near, int far) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return nearRunning_ == near && farRunning_ == far; });
    }

    int calls(const std::string& name) {
        std::lock_guard lock(mutex_);
        // Asking for a name that was not loaded adds it with a count of 0, and requested would
        // list it from then on.
        return calls_[name];
    }
    std::set<std::string> requested() {
        std::lock_guard lock(mutex_);
        std::set<std::string> names;
        for (const auto& [name, count] : calls_) names.insert(name);
        return names;
    }
    int nearPeak() {
        std::lock_guard lock(mutex_);
        return nearPeak_;
    }
    int farPeak() {
        std::lock_guard lock(mutex_);
        return farPeak_;
    }

private:
    const std::filesystem::path root_;
    std::set<std::string> throwing_, empty_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> calls_;
    int nearRunning_ = 0, farRunning_ = 0, nearPeak_ = 0, farPeak_ = 0;
    bool holding_ = false;
};

// Waits for the loaders (not for time): until every started near load has posted its completion.
void waitForNearLoads(const TileStreamer& streamer) {
    while (streamer.inflight() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The result follows the order of the world file, not the distance, so expected lists must be in
// that order too.
std::vector<std::string> chosen(const TileStreamer& streamer) {
    std::vector<std::string> ids;
    for (const auto& state : streamer.tiles())
        if (state.wantNear) ids.push_back(state.tile.id);
    return ids;
}

std::vector<std::string> ids(const std::vector<int>& indices) {
    std::vector<std::string> out;
    for (int i : indices) out.push_back("T" + std::to_string(i));
    return out;
}

// Both ends are included: range(0, 3) gives 0, 1, 2, 3.
std::vector<int> range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(i);
    return out;
}

class TileStreamerTest : public ::testing::Test {
protected:
    // Config values are shared by the whole process; a radius or limit changed in one test would
    // otherwise carry over into the next.
    void TearDown() override { Config::reset(); }

    TempFolder folder;
    // Declared after folder because it is initialised from the folder's path, and members are
    // built in order of declaration.
    FakeLoader fake{folder.path()};
};

TEST_F(TileStreamerTest, ChoosesTheNearestTilesUpToALimitThatGrowsWithTheViews) {
    // 50 tiles in a row, 10 m each: every one lies within 650 m of either end.
    const GameData data = world(folder, row(50));
    const glm::vec3 west(5, 5, 5), east(495, 5, 5);  // inside the first and the last tile
    struct Case {
        const char* name;
        std::vector<glm::vec3> cameras;
        std::vector<int> chosen;
    };
    // 42 is 28 plus half of it for the second view. Shared evenly, each end gets 21 tiles: 0 to 20
    // and 29 to 49.
    std::vector<int> bothEnds = range(0, 20);
    for (int i : range(29, 49)) bothEnds.push_back(i);
    const Case cases[] = {
        {"one view: the 28 nearest", {west}, range(0, 27)},
        {"two views: 42, the nearest to either", {west, east}, bothEnds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A loader for each case, so the requested names start out empty.
        FakeLoader loads(folder.path());
        // With the gate closed no load can finish, which keeps inflight at n while it is compared.
        loads.hold();
        TileStreamer streamer(data, loads.loader());
        streamer.update(c.cameras, 0, false);
        EXPECT_EQ(chosen(streamer), ids(c.chosen));
        EXPECT_EQ(streamer.tiles()[0].distance, 0.0f);
        // Tile 3 begins at x = 30 and the west camera stands at 5. With two cameras the nearer one
        // decides, so the value is the same in both cases.
        EXPECT_EQ(streamer.tiles()[3].distance, 25.0f);
        const Stats& s = streamer.stats();
        const int n = int(c.chosen.size());
        EXPECT_EQ(s.near, n);
        EXPECT_EQ(s.far, 50 - n);
        EXPECT_EQ(s.loading, n);
        EXPECT_EQ(s.nearReady, 0);
        EXPECT_EQ(streamer.inflight(), n);
        loads.release();
        waitForNearLoads(streamer);

        std::set<std::string> wanted;
        for (int i : c.chosen) wanted.insert("tiles/T" + std::to_string(i) + ".glb");
        EXPECT_EQ(loads.requested(), wanted);
        EXPECT_EQ(streamer.finishedCount(), n);
        streamer.update(c.cameras, 0.1, false);  // completions only: the period has not passed
        EXPECT_EQ(streamer.finishedCount(), 0);
        // The meshes are already taken in, but the counts in stats are renewed only by a pass. The
        // next call, 0.2 s after the first pass, runs one.
        EXPECT_EQ(streamer.stats().nearReady, 0);
        streamer.update(c.cameras, 0.2, false);
        EXPECT_EQ(streamer.stats().nearReady, n);
        EXPECT_EQ(streamer.stats().nearBytes, int64_t(n) * 1000);
    }
}

TEST_F(TileStreamerTest, EqualDistancesKeepTheWorldFileOrder) {
    // Overlapping tiles, alternately 50 m and 100 m away: the 20 nearer ones, then the first 8 of
    // the farther ones in file order.
    std::vector<TilePlace> places;
    for (int i = 0; i < 40; ++i) places.push_back({"T" + std::to_string(i), i % 2 ? 100.0f : 50.0f, 0, 10});
    const GameData data = world(folder, places);
    TileStreamer streamer(data, fake.loader());
    streamer.update({{0, 5, 5}}, 0, false);
    std::vector<int> wanted;
    for (int i = 0; i < 40; i += 2) wanted.push_back(i);
    // The limit of 28 leaves 8 places after the 20 even tiles: the odd ones from 1 to 15.
    for (int i = 1; i < 16; i += 2) wanted.push_back(i);
    // The limit is filled by distance, but chosen reports in file order.
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(chosen(streamer), ids(wanted));
    waitForNearLoads(streamer);
}

TEST_F(TileStreamerTest, RadiusAndLimitComeFromTheConfiguration) {
    const GameData data = world(folder, row(50));
    Config::nearRadius = 30;  // tiles 0…3 lie within 30 m of a point in tile 0
    TileStreamer streamer(data, fake.loader());
    streamer.update({{5, 5, 5}}, 0, false);
    EXPECT_EQ(chosen(streamer), ids(range(0, 3)));
    // Takes effect on a streamer that already exists, because the configuration is read at each
    // pass and not at construction.
    Config::maxNear = 2;
    streamer.update({{5, 5, 5}}, 1, false);
    EXPECT_EQ(chosen(streamer), ids(range(0, 1)));
    // Three views: 3 + 2 × 3 ÷ 2 = 6, the product taken first; ties at 5 m go in file order.
    Config::maxNear = 3;
    streamer.update({{5, 5, 5}, {205, 5, 5}, {405, 5, 5}}, 2, false);
    // Tiles 0, 20 and 40 hold a camera and are 0 m away. Of the five at 5 m (1, 19, 21, 39 and
    // 41), the first three in file order fill the limit.
    EXPECT_EQ(chosen(streamer), ids({0, 1, 19, 20, 21, 40}));
    waitForNearLoads(streamer);
}

TEST_F(TileStreamerTest, NearMeshesAreDroppedOnlyFarAwayAndLongAfterTheyWereLastChosen) {
    const GameData data = world(folder, {{"T", 0, 0, 10}});
    TileStreamer streamer(data, fake.loader());
    // The tile ends at x = 10, so a point at 10 + distance is that far from its edge.
    auto at = [](float distance) { return glm::vec3(10 + distance, 5, 5); };
    streamer.update({at(0)}, 0, true);
    waitForNearLoads(streamer);

    struct Step {
        float distance;
        double now;
        bool wantNear, hasNear;
    };
    // A mesh goes only when both limits are exceeded: more than 1100 m away and more than 5 s
    // since it was last chosen. The steps break one condition at a time, including the exact
    // limits, and the last choice stays at 0.5 s throughout.
    const Step steps[] = {
        {0, 0.5, true, true},       // arrived; chosen at 0.5 s
        {1200, 3, false, true},     // beyond 1100 m, but chosen less than 5 s ago
        {1200, 5.5, false, true},   // exactly 5 s ago
        {700, 8, false, true},      // not chosen, yet not beyond 1100 m
        {1100, 8.5, false, true},   // exactly 1100 m
        {1200, 9, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.distance << " m at " << step.now << " s");
        // Forced, so every step runs a pass whatever the time since the one before.
        streamer.update({at(step.distance)}, step.now, true);
        const auto& state = streamer.tiles()[0];
        EXPECT_FLOAT_EQ(state.distance, step.distance);
        EXPECT_EQ(state.wantNear, step.wantNear);
        EXPECT_EQ(bool(state.near), step.hasNear);
        EXPECT_EQ(streamer.stats().nearBytes, step.hasNear ? 1000 : 0);
    }
    EXPECT_EQ(fake.calls("tiles/T.glb"), 1);

    // Chosen again, it loads again.
    streamer.update({at(0)}, 6, true);
    waitForNearLoads(streamer);
    // Same time and not forced: this call only takes in the finished load, without another pass.
    streamer.update({at(0)}, 6, false);
    EXPECT_TRUE(streamer.tiles()[0].near);
    EXPECT_EQ(fake.calls("tiles/T.glb"), 2);
}

TEST_F(TileStreamerTest, WithoutViewpointsNothingIsChosenAndIdleNearMeshesGo) {
    const GameData data = world(folder, row(3));
    TileStreamer streamer(data, fake.loader());
    streamer.update({{5, 5, 5}}, 0, true);
    waitForNearLoads(streamer);
    // This call takes in the meshes loaded for the first view. With no viewpoints each distance is
    // infinite, so only the 5 s since the last choice still protect them.
    streamer.update({}, 3, true);
    for (const auto& state : streamer.tiles()) {
        EXPECT_TRUE(std::isinf(state.distance));
        EXPECT_FALSE(state.wantNear);
        EXPECT_TRUE(state.near) << state.tile.id << " was chosen 3 s ago";
    }
    EXPECT_EQ(streamer.stats().near, 0);
    EXPECT_EQ(streamer.stats().far, 3);
    // 5.5 s after the choice at 0, the age limit is passed too and the meshes are dropped.
    streamer.update({}, 5.5, true);
    for (const auto& state : streamer.tiles()) EXPECT_FALSE(state.near) << state.tile.id;
    EXPECT_EQ(streamer.stats().nearBytes, 0);
}

TEST_F(TileStreamerTest, CompletionsRunOnEveryCallAndPassesEveryPeriodUnlessForced) {
    const GameData data = world(folder, {{"T", 0, 0, 10}});
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "not forced");
        TileStreamer streamer(data, fake.loader());
        streamer.loadFarTiles();
        // Waited for before the first call: a load finishing during it would be applied there.
        while (streamer.finishedCount() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(streamer.farLoaded(), 0) << "applied only inside update";
        std::vector<bool> passes;
        for (int call = 0; call < 5; ++call) {
            const double now = 0.15 * call;
            const float distance = 700 + float(call) * 100;  // too far for a near load
            streamer.update({{10 + distance, 5, 5}}, now, force);
            // The distance is recomputed only in a pass, and each call uses a different one, so a
            // match proves that a pass ran in this very call.
            passes.push_back(streamer.tiles()[0].distance == distance);
            if (call == 0) {
                EXPECT_EQ(streamer.farLoaded(), 1);
            }
        }
        // The calls come at 0, 0.15, 0.30, 0.45 and 0.60 s. Unforced, a call 0.15 s after the last
        // pass is too early, and one 0.30 s after it runs a new pass.
        const std::vector<bool> wanted = force ? std::vector<bool>(5, true) : std::vector<bool>{true, false, true, false, true};
        EXPECT_EQ(passes, wanted);
    }
}

TEST_F(TileStreamerTest, FarLevelsLoadOnceForEveryTileAndFailSilently) {
    const GameData data = world(folder, row(3));
    fake.failWithError("tiles/T1_far.glb");
    fake.failEmpty("tiles/T2_far.glb");
    TileStreamer streamer(data, fake.loader());
    testing::internal::CaptureStderr();
    streamer.loadFarTiles();
    while (streamer.finishedCount() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // No viewpoint is needed here: the call is made only to apply the finished far loads.
    streamer.update({}, 0, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Counts the loads that have ended, failed ones included, so a caller can wait for it to reach
    // the number of tiles.
    EXPECT_EQ(streamer.farLoaded(), 3);
    EXPECT_TRUE(streamer.tiles()[0].far);
    EXPECT_FALSE(streamer.tiles()[1].far);
    EXPECT_FALSE(streamer.tiles()[2].far);
    EXPECT_EQ(fake.requested(), (std::set<std::string>{"tiles/T0_far.glb", "tiles/T1_far.glb", "tiles/T2_far.glb"}));
}

TEST_F(TileStreamerTest, AFailedNearLoadIsReportedOnceAndNeverRetried) {
    const GameData data = world(folder, row(3));
    fake.failWithError("tiles/T1.glb");
    fake.failEmpty("tiles/T2.glb");
    TileStreamer streamer(data, fake.loader());
    testing::internal::CaptureStderr();
    streamer.update({{5, 5, 5}}, 0, true);
    waitForNearLoads(streamer);
    // Forced passes choose the failed tiles again each time, so a retry or a repeated message
    // would show up here.
    for (int pass = 1; pass <= 3; ++pass) streamer.update({{5, 5, 5}}, pass, true);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_NE(err.find("casilla T1: GLB roto\n"), std::string::npos) << err;
    // A null mesh has no message of its own, so the streamer supplies this one; a thrown error is
    // quoted with its text, as for T1.
    EXPECT_NE(err.find("casilla T2: sin geometría\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    for (const char* name : {"tiles/T0.glb", "tiles/T1.glb", "tiles/T2.glb"}) EXPECT_EQ(fake.calls(name), 1) << name;
    const auto& tiles = streamer.tiles();
    EXPECT_FALSE(tiles[0].failed);
    EXPECT_TRUE(tiles[1].failed && tiles[2].failed);
    for (const auto& state : tiles) {
        EXPECT_TRUE(state.wantNear) << "a failed tile is still chosen and drawn at its far level";
        EXPECT_FALSE(state.nearLoading);
    }
    // Failed tiles stay among the chosen: 3 chosen are 1 ready and 2 failed, with none left
    // loading.
    EXPECT_EQ(streamer.stats().near, 3);
    EXPECT_EQ(streamer.stats().nearReady, 1);
    EXPECT_EQ(streamer.stats().nearFailed, 2);
    EXPECT_EQ(streamer.stats().loading, 0);
}

TEST_F(TileStreamerTest, RunsAtMostFourNearAndSixFarLoadsAtOnce) {
    const GameData data = world(folder, row(12));
    fake.hold();
    TileStreamer streamer(data, fake.loader());
    streamer.loadFarTiles();
    streamer.update({{5, 5, 5}}, 0, false);
    // Ten loads are now stopped at the gate, 4 near and 6 far, while the rest of the 24 wait their
    // turn.
    fake.waitRunning(4, 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // room for a loader too many to enter
    EXPECT_EQ(fake.nearPeak(), 4);
    EXPECT_EQ(fake.farPeak(), 6);
    // Includes the near loads still waiting for a turn, not just the 4 that run.
    EXPECT_EQ(streamer.stats().loading, 12);
    fake.release();
    waitForNearLoads(streamer);
    while (streamer.finishedCount() < 24) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The period has not passed, yet the 24 completions (12 near and 12 far) are applied by this
    // one call.
    streamer.update({{5, 5, 5}}, 0.1, false);
    EXPECT_EQ(streamer.farLoaded(), 12);
    for (const auto& state : streamer.tiles()) EXPECT_TRUE(state.near && state.far) << state.tile.id;
}

TEST_F(TileStreamerTest, DestroyingTheStreamerWaitsForItsRunningLoads) {
    const GameData data = world(folder, row(20));
    fake.hold();
    auto streamer = std::make_unique<TileStreamer>(data, fake.loader());
    streamer->loadFarTiles();
    streamer->update({{5, 5, 5}}, 0, false);
    fake.waitRunning(4, 6);
    // Destruction blocks until the running loads end, and they are held at the gate. On this
    // thread it would keep release from being reached, so it gets a thread of its own.
    std::thread destroy([&] { streamer.reset(); });
    fake.release();  // the running loads finish and post into a streamer still alive
    destroy.join();
    EXPECT_FALSE(streamer);
}

}  // namespace
}  // namespace sorvanne::test
