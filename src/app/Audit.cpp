/*
 * Loads the near and far level of each tile on worker threads, builds its mesh and adds the
 * findings to one shared record, printed once the workers are joined. Loading and building run
 * outside the lock; a level takes it only to add its results. Problems are gathered instead of
 * ending the run, so one report covers the whole world, and having any decides the exit status.
 */
#include "app/Audit.h"

#include "app/WindowlessRun.h"
#include "core/GLBLoad.h"
#include "core/GameData.h"
#include "render/GPUMesh.h"
#include "platform/gpu/Device.h"
#include "render/TextureCache.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

namespace sorvanne {
namespace {

// Runs body(0) … body(count − 1) on a few worker threads and returns when all are done.
void concurrentPerform(int count, const std::function<void(int)>& body) {
    // hardware_concurrency() may return 0 when it does not know, so at least one worker runs.
    // Three tiles on eight hardware threads start three workers, not eight.
    const int workers = std::max(1, std::min<int>(count, static_cast<int>(std::thread::hardware_concurrency())));
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            // The atomic increment hands each index to just one worker; a worker ends once it
            // draws an index of `count` or more.
            for (int i = next++; i < count; i = next++) body(i);
        });
    // The threads hold references to `next`, `count` and `body`, so they must end before this
    // returns.
    for (std::thread& t : threads) t.join();
}

// What the levels of all tiles add up to; guarded by `lock`.
struct Totals {
    std::mutex lock;
    int64_t triangles = 0;
    int64_t ranges = 0;
    std::vector<std::string> problems;
    int mostTextures = 0;
    // Stays −1, with an empty ID, while no tile has shown an image.
    int mostTexturesTile = -1;
    std::string mostTexturesID;
};

void auditLevel(const GameData& data, int tileIndex, bool near, platform::gpu::Device& device,
                TextureCache& textures, Totals& totals) {
    const WorldTile& tile = data.world.tiles[size_t(tileIndex)];
    const std::string label = tile.id + (near ? " cercana" : " lejana");
    const int expected = near ? tile.tris : tile.farTris;
    const std::filesystem::path path = data.root / (near ? tile.near : tile.far);

    const std::optional<GLBFile> loaded = GLB::load(path, GLBFailure::quiet());
    if (!loaded) {
        std::lock_guard guard(totals.lock);
        totals.problems.push_back(label + ": GLB ilegible");
        return;
    }
    const GLBFile& file = *loaded;
    const auto mesh = GPUMesh::build(device, file, textures, path.string());

    // A set, so an image shared by materials counts once: images 4, 4 and 7 count as 2.
    std::set<int> images;
    for (const GLBMaterial& material : file.materials)
        if (material.image) images.insert(*material.image);

    // Held to the end of the function, since each step from here on may write to the totals.
    std::lock_guard guard(totals.lock);
    if (!file.unplaced.empty()) totals.problems.push_back(label + ": " + file.unplaced);
    if (!mesh) {
        // A level that world.json gives no triangles may rightly have no mesh.
        if (expected >= 1)
            totals.problems.push_back(label + ": sin malla (world.json: " + std::to_string(expected) + " triángulos)");
        return;
    }
    totals.triangles += mesh->triangles;
    totals.ranges += int64_t(mesh->draws.size());

    std::vector<std::string> untextured;
    for (const DrawRange& range : mesh->draws) {
        if (range.texture) continue;
        const auto material = std::find_if(file.materials.begin(), file.materials.end(),
                                           [&](const GLBMaterial& m) { return m.name == range.name; });
        // A range without a texture is a problem only if its material names an image; a plain
        // material has none to miss.
        if (material != file.materials.end() && material->image) untextured.push_back(range.name);
    }
    if (!untextured.empty()) {
        std::string names;
        // Three names at most keep the line short, while the count before them gives the full
        // number.
        for (size_t i = 0; i < std::min<size_t>(3, untextured.size()); ++i) names += (i ? ", " : "") + untextured[i];
        totals.problems.push_back(label + ": " + std::to_string(untextured.size()) + " materiales sin textura (" +
                                  names + ")");
    }

    if (triangleCountDisagrees(mesh->triangles, expected))
        totals.problems.push_back(label + ": " + std::to_string(mesh->triangles) + " triángulos, world.json dice " +
                                  std::to_string(expected));

    // Ties go to the earlier tile, as a one-by-one run would have it, so the report does not
    // depend on thread timing.
    const int count = static_cast<int>(images.size());
    // If tiles 7 and 4 both have 12 images, 4 ends up named whichever finishes first.
    if (count > totals.mostTextures ||
        (count == totals.mostTextures && count > 0 && tileIndex < totals.mostTexturesTile)) {
        totals.mostTextures = count;
        totals.mostTexturesTile = tileIndex;
        totals.mostTexturesID = tile.id;
    }
}

}  // namespace

bool triangleCountDisagrees(int triangles, int expected) {
    // Widened to 64 bits, so the difference of two ints cannot overflow.
    const int64_t difference = std::abs(int64_t(triangles) - int64_t(expected));
    // With 150 expected, 152 passes and 153 disagrees. The division is whole: 1050 expected allows
    // 10. At 200 both rules allow 2.
    return expected < 200 ? difference > 2 : difference > expected / 100;
}

int runAudit(const Options& options) {
    const auto run = WindowlessRun::start(options, WindowlessRun::Needs::data);
    if (!run) return 1;
    const GameData* data = run->data.get();
    TextureCache* textures = run->textures.get();
    platform::gpu::Device* device = run->device.get();

    Totals totals;
    const int tileCount = static_cast<int>(data->world.tiles.size());
    const auto start = std::chrono::steady_clock::now();
    concurrentPerform(tileCount, [&](int i) {
        auditLevel(*data, i, true, *device, *textures, totals);
        auditLevel(*data, i, false, *device, *textures, totals);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("Auditoría: %d casillas × 2 niveles en %.1f s · %.2f M triángulos · %lld tramos · %d texturas · "
                "máx. %d texturas en una casilla (%s)\n",
                tileCount, seconds, double(totals.triangles) / 1'000'000.0, static_cast<long long>(totals.ranges),
                textures->entryCount(), totals.mostTextures, totals.mostTexturesID.c_str());
    if (!totals.problems.empty()) {
        // Threads add problems in any order; sorting makes the report repeatable and, as labels
        // begin with the tile's id, groups them by tile.
        std::sort(totals.problems.begin(), totals.problems.end());
        std::printf("Problemas (%zu):\n", totals.problems.size());
        for (const std::string& problem : totals.problems) std::printf("  %s\n", problem.c_str());
        return 1;
    }
    std::printf("Todo bien: todas las casillas tienen geometría y todas sus texturas.\n");
    return 0;
}

}  // namespace sorvanne
