/*
 * Turns the names of barrier groups into things that block: a bucketed set of 2-D lines for
 * crossing queries, and models and walls for the engine. The line set files each barrier under the
 * grid cells of its bounding box, and a query then runs the exact segment test only on lines from
 * cells it shares. The world side merges bin and race groups into one list of names and rebuilds
 * the engine's lists from it on apply, which has to be called after either group list changes.
 * Models and decoded wall files are cached, so later applies do not read them again.
 */
#include "race/RaceWorld.h"

#include "ai/RoadNet.h"
#include "core/Collision.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/GLBLoad.h"
#include "core/Warn.h"
#include "render/GPUMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace sorvanne {
namespace {

// Cell indices must fit in 32 bits because cellKey packs two of them into one 64-bit key.
constexpr double kMaxCellIndex = 2147483647.0;

struct CellBox {
    int64_t x0, y0, x1, y1;
    // Saturates: two spans of up to 2^32 cells overflow 64 bits.
    int64_t count() const {
        // Both corners are inclusive, so a line within one cell has w = h = 1; h is therefore at
        // least 1 in the division.
        const int64_t w = x1 - x0 + 1, h = y1 - y0 + 1;
        return w > INT64_MAX / h ? INT64_MAX : w * h;
    }
};

// The cells of the box of a and b; none when a coordinate is not finite or its cell index does
// not fit in 32 bits.
std::optional<CellBox> cellBox(glm::vec2 a, glm::vec2 b, float cell) {
    // Floor, not truncation, keeps cells on both sides of zero apart. From (-10, 70) to (130, 20)
    // with 64 m cells, x spans -1 to 2 and y spans 0 to 1, which makes 8 cells.
    const double v[4] = {std::floor(double(std::min(a.x, b.x)) / cell), std::floor(double(std::max(a.x, b.x)) / cell),
                         std::floor(double(std::min(a.y, b.y)) / cell), std::floor(double(std::max(a.y, b.y)) / cell)};
    for (const double d : v)
        if (!(std::abs(d) <= kMaxCellIndex)) return std::nullopt;
    // The fields are ordered x0, y0, x1, y1, while v holds both x bounds first, hence the swapped
    // middle indices.
    return CellBox{int64_t(v[0]), int64_t(v[2]), int64_t(v[1]), int64_t(v[3])};
}

// Copies the bytes because the offset need not be aligned; the caller must have made sure that
// four bytes are there.
uint32_t readU32(std::span<const uint8_t> bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// A relative path that stays inside the data folder.
bool insideDataFolder(const std::filesystem::path& path) {
    // Judges the path's text alone, so "a/../b" is refused although it would end up inside. The
    // root name is tested separately because a Windows path such as "C:a" has one without being
    // absolute.
    if (path.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    return std::none_of(path.begin(), path.end(), [](const std::filesystem::path& part) { return part == ".."; });
}

}  // namespace

RaceBarrierLines::RaceBarrierLines(const std::vector<std::pair<std::string, const RaceBarrierGroup*>>& groups) {
    int64_t entries = 0;
    size_t more = 0;
    for (const auto& [name, group] : groups)
        for (size_t k = 0; k < group->lines.size(); ++k) {
            const std::vector<float>& entry = group->lines[k];
            if (entry.size() < 4) continue;
            const glm::vec2 a(entry[0], entry[1]), b(entry[2], entry[3]);
            const auto box = cellBox(a, b, cell);
            // The tests run in this order for a reason: once a line has passed the per-line limit
            // it adds at most 4096, so the sum with entries cannot overflow even though count may
            // saturate. A refused line uses none of the budget, and a shorter one after it can
            // still fit.
            const std::string refused =
                !box                                   ? "no está en el mapa"
                : box->count() > kMaxLineCells         ? "cruza más de " + std::to_string(kMaxLineCells) + " celdas de 64 m"
                : entries + box->count() > kMaxEntries ? "pasa de las " + std::to_string(kMaxEntries) +
                                                             " celdas que admiten todas las líneas juntas"
                                                       : "";
            if (!refused.empty()) {
                if (skipped.empty())
                    skipped = "barrierGroups «" + name + "».lines[" + std::to_string(k) + "] " + refused;
                else
                    ++more;
                continue;
            }
            if (lines.size() >= size_t(INT32_MAX)) return;
            const auto index = int32_t(lines.size());
            lines.push_back({a, b, name, group->driveThrough});
            entries += box->count();
            // The line goes into every cell of its box, including those it does not pass through:
            // a diagonal over 3 by 3 cells is filed 9 times. This way a query that meets it always
            // shares a cell with it.
            for (int64_t x = box->x0; x <= box->x1; ++x)
                for (int64_t y = box->y0; y <= box->y1; ++y) grid[cellKey(x, y)].push_back(index);
        }
    if (!skipped.empty())
        skipped += more > 0 ? " (y " + std::to_string(more) + " líneas más): se dejan fuera" : ": se deja fuera";
}

// Solves p + t·d = a + u·e for both segments. For a line from (0, 0) to (10, 0) and a query from
// (5, -5) to (5, 5), the denominator is 100 and u and t are both 0.5, so they cross. A zero
// denominator also covers a segment of no length, which therefore crosses nothing.
bool RaceBarrierLines::crossesLine(const Line& line, glm::vec2 p, glm::vec2 q) const {
    const glm::vec2 e = line.b - line.a, d = q - p, r = line.a - p;
    const float denominator = d.y * e.x - d.x * e.y;
    if (denominator == 0) return false;
    const float u = (d.x * r.y - d.y * r.x) / denominator;
    const float t = (r.y * e.x - r.x * e.y) / denominator;
    return u >= 0 && u <= 1 && t >= 0 && t <= 1;
}

bool RaceBarrierLines::crosses(glm::vec2 p, glm::vec2 q) const {
    const auto box = cellBox(p, q, cell);
    if (!box) return false;
    auto test = [&](const std::vector<int32_t>& list) {
        return std::any_of(list.begin(), list.end(), [&](int32_t i) { return crossesLine(lines[size_t(i)], p, q); });
    };
    // A long query walks the occupied cells rather than every cell of its box.
    if (box->count() > int64_t(grid.size())) {
        for (const auto& [key, list] : grid) {
            // Undoes cellKey. Each half goes through int32_t to get its sign back: a y of -1 is
            // stored as 0xFFFFFFFF and returns as -1.
            const int64_t x = int32_t(uint64_t(key) >> 32), y = int32_t(uint32_t(key));
            if (x >= box->x0 && x <= box->x1 && y >= box->y0 && y <= box->y1 && test(list)) return true;
        }
        return false;
    }
    for (int64_t x = box->x0; x <= box->x1; ++x)
        for (int64_t y = box->y0; y <= box->y1; ++y) {
            const auto it = grid.find(cellKey(x, y));
            if (it != grid.end() && test(it->second)) return true;
        }
    return false;
}

RaceWorld::RaceWorld(Scene scene_, std::shared_ptr<const RaceDatabase> db_) : scene(std::move(scene_)), db(std::move(db_)) {}

// A null list means the active groups, but an empty one means no groups and gives no lines.
RaceBarrierLines RaceWorld::lines(const std::vector<RaceBarrierRef>* refs) const {
    std::vector<std::string> names;
    if (refs)
        for (const RaceBarrierRef& ref : *refs) names.push_back(ref.group);
    else
        names = activeNames();
    std::vector<std::pair<std::string, const RaceBarrierGroup*>> groups;
    for (const std::string& name : names)
        if (const auto it = db->barrierGroups.find(name); it != db->barrierGroups.end()) groups.emplace_back(name, &it->second);
    return RaceBarrierLines(groups);
}

std::vector<std::string> RaceWorld::activeNames() const {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const auto* list : {&binGroups, &raceGroups})
        for (const RaceBarrierRef& ref : *list)
            if (seen.insert(ref.group).second) names.push_back(ref.group);
    return names;
}

void RaceWorld::apply() {
    const std::vector<std::string> names = activeNames();
    if (scene.extraMeshes) {
        std::vector<std::shared_ptr<GPUMesh>> meshes;
        for (const std::string& name : names)
            if (auto m = mesh(name)) meshes.push_back(std::move(m));
        // The slot is taken once and its contents are overwritten on later calls, so models of
        // groups no longer active drop out.
        if (!meshes_) meshes_ = scene.extraMeshes->add({});
        *meshes_ = std::move(meshes);
    }
    std::vector<Wall> walls;
    for (const std::string& name : names) {
        const auto it = db->barrierGroups.find(name);
        // Drive-through groups get no wall, though their models were already added above.
        if (it == db->barrierGroups.end() || it->second.driveThrough) continue;
        const RaceBarrierGroup& group = it->second;
        if (const auto fromFile = groupWalls(group); fromFile && !fromFile->empty()) {
            walls.insert(walls.end(), fromFile->begin(), fromFile->end());
            continue;
        }
        // Lines carry no height, so the group's bounds supply it with 4 to spare at each end: z
        // from 12 to 15 gives walls from 8 to 19. Without bounds the wall is made tall enough to
        // stand at practically any height.
        const float zMin = group.min && group.min->size() >= 3 ? (*group.min)[2] - 4 : -10004.0f;
        const float zMax = group.max && group.max->size() >= 3 ? (*group.max)[2] + 4 : 10004.0f;
        for (const std::vector<float>& entry : group.lines)
            if (entry.size() >= 4) walls.push_back({{entry[0], entry[1]}, {entry[2], entry[3]}, zMin, zMax});
    }
    // Replaces the whole list, so walls put there by other code are lost, and having no active
    // groups empties it.
    if (scene.collision) scene.collision->dynamicWalls = std::move(walls);
    // Answers cached under the former walls would otherwise outlive the change of groups.
    if (roads) roads->blockedCache.clear();
}

std::shared_ptr<GPUMesh> RaceWorld::mesh(const std::string& name) {
    if (const auto it = meshCache.find(name); it != meshCache.end()) return it->second;
    std::shared_ptr<GPUMesh> built;
    const auto group = db->barrierGroups.find(name);
    if (group != db->barrierGroups.end() && group->second.glb) {
        const std::filesystem::path relative(*group->second.glb);
        if (!insideDataFolder(relative)) {
            warn("Carreras: el grupo de vallas «" + name + "» pide un modelo fuera de la carpeta de datos (" +
                 *group->second.glb + "); se queda sin modelo");
        } else if (scene.device && scene.textures) {
            const std::filesystem::path path = scene.root / relative;
            const std::optional<GLBFile> file = GLB::load(path, GLBFailure::quiet());
            try {
                if (file) built = GPUMesh::build(*scene.device, *file, *scene.textures, path.string());
            } catch (const Error&) {
                // A model the device cannot take leaves the group without one, as a broken file does.
            }
        }
    }
    // Null is stored as well, so a failed model is not tried or warned about again, even if the
    // device or textures are set later.
    meshCache[name] = built;
    return built;
}

// None means the group has no file number, an empty list that its file gave no walls; apply falls
// back to the lines for both. The cache key is the number, so groups sharing one share the walls.
std::optional<std::vector<Wall>> RaceWorld::groupWalls(const RaceBarrierGroup& group) {
    if (!group.number) return std::nullopt;
    if (const auto it = wallCache.find(*group.number); it != wallCache.end()) return it->second;
    const std::filesystem::path path = scene.root / "collision" / "groups" / (std::to_string(*group.number) + ".bin");
    const auto bytes = readFile(path);
    std::string why;
    // An unreadable file leaves why empty and so passes without a warning.
    std::vector<Wall> walls = bytes ? decodeWalls(*bytes, &why) : std::vector<Wall>{};
    // Cached, so told once. Without walls from the file the group's lines stand in (apply).
    if (!why.empty())
        warn("Carreras: " + path.string() + ": " + why + (walls.empty() ? "; valen las líneas del grupo" : ""));
    wallCache[*group.number] = walls;
    return walls;
}

std::vector<Wall> RaceWorld::decodeWalls(std::span<const uint8_t> bytes, std::string* why) {
    // Must stay ahead of the reads below, which index the buffer by the file's own counts without
    // further checks.
    if (const std::optional<std::string> problem = collisionFileProblem(bytes)) {
        if (why) *why = *problem;
        return {};
    }
    const uint64_t triangles = readU32(bytes, 8), wallCount = readU32(bytes, 12);
    std::vector<Wall> walls;
    walls.reserve(size_t(wallCount));
    // Walls follow a 16-byte header and 36 bytes per triangle, and take 24 bytes each. With 2
    // triangles they start at byte 88, and the third wall is at 136.
    const size_t start = 16 + 36 * size_t(triangles);
    uint64_t skipped = 0;
    size_t firstSkipped = 0;
    for (uint64_t i = 0; i < wallCount; ++i) {
        float v[6];
        const size_t at = start + 24 * size_t(i);
        std::memcpy(v, bytes.data() + at, sizeof v);
        if (!std::all_of(std::begin(v), std::end(v), [](float f) { return std::isfinite(f); })) {
            if (skipped++ == 0) firstSkipped = at;
            continue;
        }
        // The two heights may come in either order in the file; sorting them keeps the lower bound
        // first.
        walls.push_back({{v[0], v[1]}, {v[2], v[3]}, std::min(v[4], v[5]), std::max(v[4], v[5])});
    }
    if (skipped > 0 && why)
        *why = "se omiten " + std::to_string(skipped) + " muros cuyas coordenadas no son números finitos (el primero en el byte " +
               std::to_string(firstSkipped) + ")";
    return walls;
}

}  // namespace sorvanne
