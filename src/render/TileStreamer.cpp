/*
 * Streams tile meshes between worker queues and the frame thread. Workers run the loader and touch
 * no tile state; each result is wrapped in a completion that post adds to finished_, and update
 * runs those before its streaming pass, so tiles_ needs no lock. The pass ranks tiles by distance,
 * starts near loads for the closest and drops near meshes that are distant and idle.
 */
#include "render/TileStreamer.h"

#include "core/Config.h"
#include "core/Error.h"
#include "core/GLBLoad.h"
#include "core/Warn.h"
#include "render/GPUMesh.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <numeric>

namespace sorvanne {
namespace {

// The lambda owns both pointers, so the device and the cache live as long as the loader that uses
// them on worker threads.
TileStreamer::Loader meshLoader(std::shared_ptr<platform::gpu::Device> device, std::shared_ptr<TextureCache> textures) {
    return [device = std::move(device), textures = std::move(textures)](const std::filesystem::path& path) {
        return GPUMesh::build(*device, *GLB::load(path, GLBFailure::raise()), *textures, path.string());
    };
}

// Runs the loader; none on any failure, with its description in `error`.
std::shared_ptr<GPUMesh> load(const TileStreamer::Loader& loader, const std::filesystem::path& path,
                              std::string& error) {
    // Nothing may escape: the callers post their completion after this returns, and a skipped post
    // would leave nearLoading set and inflight_ too high.
    try {
        auto mesh = loader(path);
        if (!mesh) error = "sin geometría";
        return mesh;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "error desconocido";
    }
    return nullptr;
}

// 0 inside the box; per axis, how far the point lies outside it.
float distanceToBox(const glm::vec3& p, const AABB& box) {
    // With a box from 0 to 10 on one axis, a point at 13 gives max(-13, 3, 0) = 3 and a point at 4
    // gives 0.
    const glm::vec3 outside = glm::max(glm::max(box.min - p, p - box.max), glm::vec3(0.0f));
    return std::sqrt(outside.x * outside.x + outside.y * outside.y + outside.z * outside.z);
}

}  // namespace

TileStreamer::TileStreamer(const GameData& data, std::shared_ptr<platform::gpu::Device> device,
                           std::shared_ptr<TextureCache> textures)
    : TileStreamer(data, meshLoader(std::move(device), std::move(textures))) {}

TileStreamer::TileStreamer(const GameData& data, Loader loader) : root_(data.root), loader_(std::move(loader)) {
    tiles_.reserve(data.world.tiles.size());
    for (const WorldTile& tile : data.world.tiles) {
        TileState state;
        state.tile = tile;
        state.box = {{tile.x, tile.y, tile.zMin}, {tile.x + tile.size, tile.y + tile.size, tile.zMax}};
        tiles_.push_back(std::move(state));
    }
}

TileStreamer::~TileStreamer() = default;

int TileStreamer::inflight() const {
    std::lock_guard guard(lock_);
    return inflight_;
}

int TileStreamer::finishedCount() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(finished_.size());
}

void TileStreamer::post(std::function<void()> completion, bool nearDone) {
    // Both changes happen under one lock, so a near load leaves the count at the same moment its
    // completion becomes visible.
    std::lock_guard guard(lock_);
    finished_.push_back(std::move(completion));
    if (nearDone) --inflight_;
}

void TileStreamer::loadFarTiles() {
    for (size_t i = 0; i < tiles_.size(); ++i) {
        farQueue_.async([this, i, path = root_ / tiles_[i].tile.far] {
            std::string error;  // far failures are silent
            auto mesh = load(loader_, path, error);
            post(
                [this, i, mesh = std::move(mesh)] {
                    tiles_[i].far = mesh;
                    ++farLoaded_;
                },
                false);
        });
    }
}

void TileStreamer::startNearLoad(size_t index) {
    TileState& state = tiles_[index];
    // Stays set until the completion runs, which keeps later passes from queueing the same tile
    // again.
    state.nearLoading = true;
    {
        std::lock_guard guard(lock_);
        ++inflight_;
    }
    loadQueue_.async([this, index, id = state.tile.id, path = root_ / state.tile.near] {
        std::string error;
        auto mesh = load(loader_, path, error);
        if (!mesh) warn("casilla " + id + ": " + error);
        post(
            [this, index, mesh = std::move(mesh)] {
                TileState& s = tiles_[index];
                s.nearLoading = false;
                s.near = mesh;
                s.failed = !mesh;
            },
            true);
    });
}

void TileStreamer::update(const std::vector<glm::vec3>& cameras, double now, bool force) {
    std::vector<std::function<void()>> completions;
    {
        std::lock_guard guard(lock_);
        // Swapping the list out lets the completions run without the lock, so workers can go on
        // posting.
        completions.swap(finished_);
    }
    for (auto& completion : completions) completion();

    if (!force && now - lastStream_ < kStreamPeriod) return;
    lastStream_ = now;
    stream(cameras, now);
}

void TileStreamer::stream(const std::vector<glm::vec3>& cameras, double now) {
    for (TileState& state : tiles_) {
        // With no cameras the distance stays infinite and no tile is chosen.
        state.distance = std::numeric_limits<float>::infinity();
        for (const glm::vec3& camera : cameras) state.distance = std::min(state.distance, distanceToBox(camera, state.box));
    }
    std::vector<size_t> order(tiles_.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return tiles_[a].distance < tiles_[b].distance; });

    const int views = static_cast<int>(cameras.size());
    // Each view beyond the first adds half of maxNear: were it 12, three views would give 12 + 2 *
    // 12 / 2 = 24.
    const int limit = views == 0 ? Config::maxNear : Config::maxNear + (views - 1) * Config::maxNear / 2;
    Stats stats;
    for (const size_t index : order) {
        TileState& state = tiles_[index];
        // stats.near doubles as the count of slots used; tiles still loading or failed take one
        // too.
        state.wantNear = state.distance < Config::nearRadius && stats.near < limit;
        if (state.wantNear) {
            ++stats.near;
            state.lastUsed = now;
            if (state.near)
                ++stats.nearReady;
            else if (state.failed)
                ++stats.nearFailed;
            else if (!state.nearLoading)
                startNearLoad(index);
        }
        if (!state.near) continue;
        // Both conditions must hold: a tile 1200 m away and last chosen at 10 s loses its mesh in
        // the first pass after 15 s. failed stays false, so it can load again when next chosen.
        if (state.distance > kDropDistance && now - state.lastUsed > kDropIdle)
            state.near.reset();
        else
            stats.nearBytes += state.near->bytes;
    }
    stats.far = static_cast<int>(tiles_.size()) - stats.near;
    stats.loading = inflight();
    stats_ = stats;
}

}  // namespace sorvanne
