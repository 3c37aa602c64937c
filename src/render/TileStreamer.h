#pragma once

#include "core/GameData.h"
#include "core/MathUtil.h"
#include "platform/Dispatch.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <mutex>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Device;
}

class GPUMesh;
class TextureCache;

// Keeps the far level of every world tile resident and loads the near level of the tiles closest
// to the viewpoints in the background, dropping near meshes that stay far away for a while.
// Everything but the loaders runs on the frame thread; loaders hand their results back through a
// locked list of completions that `update` runs.
class TileStreamer {
public:
    // Read and written on the frame thread only.
    struct TileState {
        WorldTile tile;
        AABB box;  // (x, y, zMin) to (x + size, y + size, zMax)
        std::shared_ptr<GPUMesh> far;
        std::shared_ptr<GPUMesh> near;
        bool nearLoading = false;
        bool failed = false;  // the near level gave no mesh; it is never tried again
        bool wantNear = false;
        double lastUsed = 0;  // seconds: last pass that chose the tile for its near level
        float distance = 0;   // metres to the closest viewpoint in the last pass
    };

    // Counters of the last streaming pass.
    struct Stats {
        int near = 0;       // tiles chosen for their near level
        int nearReady = 0;  // chosen tiles whose near mesh is present
        int nearFailed = 0;  // chosen tiles whose near level failed to load
        int far = 0;        // the other tiles
        int loading = 0;    // near loads under way
        int64_t nearBytes = 0;
    };

    // Turns a tile file into a mesh; none or an exception (whose what() is reported) when it cannot.
    // Called from the loader threads, several at once.
    using Loader = std::function<std::shared_ptr<GPUMesh>(const std::filesystem::path&)>;

    static constexpr double kStreamPeriod = 0.2;   // seconds between streaming passes
    static constexpr float kDropDistance = 1100;   // metres
    static constexpr double kDropIdle = 5;         // seconds since last chosen
    static constexpr int kNearLoads = 4;           // at once
    static constexpr int kFarLoads = 6;            // at once

    // One empty state per tile of data.world.tiles; loads nothing. Tiles are read, parsed and built
    // into meshes with textures from `textures`.
    TileStreamer(const GameData& data, std::shared_ptr<platform::gpu::Device> device,
                 std::shared_ptr<TextureCache> textures);
    TileStreamer(const GameData& data, Loader loader);
    // Drops the loads that have not started and waits for the running ones.
    ~TileStreamer();
    TileStreamer(const TileStreamer&) = delete;
    TileStreamer& operator=(const TileStreamer&) = delete;

    // Starts the far load of every tile; call once.
    void loadFarTiles();
    // Runs the finished loads' completions, then a streaming pass when `force` is set or the
    // period has passed since the last one. `now` is media-clock seconds.
    void update(const std::vector<glm::vec3>& cameras, double now, bool force);

    // Frame thread only.
    const std::vector<TileState>& tiles() const { return tiles_; }
    const Stats& stats() const { return stats_; }
    int farLoaded() const { return farLoaded_; }  // far loads applied, with or without a mesh

    // Any thread.
    int inflight() const;       // near loads started and not yet finished
    int finishedCount() const;  // completions waiting for the next update

private:
    void startNearLoad(size_t index);
    void post(std::function<void()> completion, bool nearDone);
    void stream(const std::vector<glm::vec3>& cameras, double now);

    const std::filesystem::path root_;
    const Loader loader_;
    std::vector<TileState> tiles_;
    int farLoaded_ = 0;
    double lastStream_ = -1;
    Stats stats_;

    mutable std::mutex lock_;  // guards finished_ and inflight_
    std::vector<std::function<void()>> finished_;
    int inflight_ = 0;

    // Last, so they are destroyed first: their running items still use the members above. The
    // thread limits are the load limits; further items wait in the queue.
    platform::DispatchQueue loadQueue_{"sorvanne.tiles", kNearLoads};
    platform::DispatchQueue farQueue_{"sorvanne.far", kFarLoads};
};

}  // namespace sorvanne
