/*
 * Loads prebuilt garage scenes from the data folder on demand and lends them to ground queries,
 * the garage wall list and the draw list. Lookups by garage key go through scene(), which caches
 * what load() returns, misses included. The placed garage is asked of the host's callback at the
 * time of use, so ground queries and the door gap follow the car without being told. update() is
 * the per-frame step: it loads the placed garage's scene, refreshes the scene walls and advances
 * the car swap, whose result apply() writes into the frame.
 */
#include "garage/GarageScenes.h"

#include "core/DataPath.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/GLBLoad.h"
#include "core/Warn.h"
#include "garage/FEStage.h"
#include "garage/GarageMods.h"
#include "platform/Paths.h"
#include "render/GPUMesh.h"

#include <charconv>
#include <cmath>

namespace sorvanne {
namespace {

// The node whose primitives are the apron in front of the door.
constexpr const char* kApronNode = "APRON";

bool sameEnds(const Wall& a, const Wall& b) { return a.a == b.a && a.b == b.b; }

}  // namespace

std::shared_ptr<GarageScenes> GarageScenes::create(Host host) {
    std::shared_ptr<GarageScenes> scenes(new GarageScenes(std::move(host)));
    if (CollisionWorld* collision = scenes->host_.collision) {
        // The collision world owns the override and may outlive this object, so the lambda
        // captures a weak pointer. A shared one would keep the scenes alive for as long as the
        // override stays installed.
        const std::weak_ptr<GarageScenes> weak = scenes;
        // The earlier override is moved into the lambda before the new one is assigned, which
        // forms a chain: the apron answers first, and a miss, no active scene or a destroyed scene
        // set falls through to `previous`.
        collision->groundOverride = [weak, previous = std::move(collision->groundOverride)](
                                        float x, float y, float z) -> std::optional<GroundHit> {
            if (const std::shared_ptr<GarageScenes> self = weak.lock())
                if (const std::shared_ptr<const Scene> scene = self->activeScene())
                    if (std::optional<GroundHit> hit = scene->apronGround(x, y, z)) return hit;
            return previous ? previous(x, y, z) : std::nullopt;
        };
    }
    return scenes;
}

GarageScenes::GarageScenes(Host host)
    : root(host.dataRoot / "garage-scenes"), available([&] {
          // root and available are declared ahead of host_, so both read dataRoot before the host
          // is moved from. The error_code overload turns a failed lookup into false where the
          // plain one would throw.
          std::error_code error;
          return std::filesystem::exists(host.dataRoot / "garage-scenes" / "index.json", error);
      }()),
      host_(std::move(host)) {}

std::shared_ptr<const GarageScenes::Scene> GarageScenes::scene(const std::string& key) {
    // Tests the entry, not the pointer: a key cached as null returns null without touching the
    // disk again, so a scene added to the folder later is not picked up.
    if (const auto known = cache_.find(key); known != cache_.end()) return known->second;
    std::shared_ptr<const Scene> loaded = load(key);
    cache_[key] = loaded;
    return loaded;
}

std::shared_ptr<GPUMesh> GarageScenes::mesh(const GLBFile& file, const std::vector<GLBPrimitive>& prims,
                                            const std::string& key) {
    // A model without an apron, or a host without a device, gives a null mesh, which drawItems()
    // skips.
    if (prims.empty() || !host_.device || !host_.textures) return nullptr;
    return GPUMesh::build(*host_.device, file, *host_.textures, key, &prims);
}

std::shared_ptr<const GarageScenes::Scene> GarageScenes::load(const std::string& key) {
    if (!available || !isPlainFileName(key)) return nullptr;
    const std::filesystem::path described = root / (key + ".json");
    std::error_code error;
    // Having no description is normal for a garage without a scene and stays silent; one that
    // exists but cannot be read or decoded is warned about.
    if (!std::filesystem::exists(described, error)) return nullptr;
    const std::optional<std::vector<uint8_t>> text = readFile(described);
    if (!text) {
        warn("escena de garaje: no se pudo leer " + described.string() + "; se omite la escena");
        return nullptr;
    }
    auto scene = std::make_shared<Scene>();
    try {
        scene->info = Info::decode(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
                                   described.string());
    } catch (const Error& e) {
        warn("escena de garaje: " + std::string(e.what()) + "; se omite la escena");
        return nullptr;
    }
    scene->model = Scene::modelOf(scene->info.frame);

    const std::filesystem::path model = root / scene->info.glb;
    // A model that fails to load leaves both meshes null and does not end the load, so the scene
    // can still give its collision.
    if (const std::optional<GLBFile> file = GLB::load(model, GLBFailure::warn("escena de garaje"))) {
        std::vector<GLBPrimitive> shell, apron;
        // The apron gets a mesh of its own because drawItems() shows it even while the cut-out is
        // off, when the shell is left out.
        for (const GLBPrimitive& primitive : file->primitives)
            (primitive.nodeName == kApronNode ? apron : shell).push_back(primitive);
        scene->shell = mesh(*file, shell, model.string());
        // Both meshes come from the same model file; the suffix gives the second one a different
        // key.
        scene->apron = mesh(*file, apron, model.string() + "#apron");
    }
    const std::filesystem::path collisionFile = root / scene->info.collision;
    const std::optional<std::vector<uint8_t>> blob = readFile(collisionFile);
    // The blob is checked before decode() sees it. A missing file takes the same path as a
    // malformed one, and the scene is then returned without triangles or walls.
    const std::optional<std::string> problem = blob ? collisionFileProblem(*blob) : "no se pudo leer";
    if (problem) {
        warn("escena de garaje: " + collisionFile.string() + ": " + *problem + "; la escena queda sin colisión");
    } else {
        GarageSceneCollision collision = GarageSceneCollision::decode(*blob);
        scene->tris = std::move(collision.tris);
        scene->walls = std::move(collision.walls);
    }
    return scene;
}

std::shared_ptr<const GarageScenes::Scene> GarageScenes::activeScene() {
    const WorldGarages::Placed* placed = host_.placed ? host_.placed() : nullptr;
    return placed ? scene(placed->info.key()) : nullptr;
}

std::optional<SceneDoor> GarageScenes::activeDoor() {
    const std::shared_ptr<const Scene> s = activeScene();
    if (!s) return std::nullopt;
    return SceneDoor{s->model, s->info.shell.gapHalfWidth};
}

std::shared_ptr<GPUMesh> GarageScenes::reflection(const std::string& name) {
    // As in scene(), a cached null counts as known, so a room without a reflection costs one
    // attempt.
    if (const auto known = reflections_.find(name); known != reflections_.end()) return known->second;
    std::shared_ptr<GPUMesh> built;
    if (isPlainFileName(name) && host_.device && host_.textures) {
        const std::filesystem::path path = host_.dataRoot / "interiors" / (name + ".reflection.glb");
        if (const std::optional<GLBFile> file = GLB::load(path, GLBFailure::quiet()))
            built = GPUMesh::build(*host_.device, *file, *host_.textures, path.string());
    }
    reflections_[name] = built;
    return built;
}

std::vector<GarageDrawItem> GarageScenes::drawItems(const FEStage& stage, const WorldGarages* world) {
    std::vector<GarageDrawItem> items;
    if (stage.active) {
        if (std::shared_ptr<GPUMesh> mesh = reflection(FEStage::interiorName(stage.kind)))
            items.push_back({std::move(mesh), FEStage::interiorModel(stage.kind), std::nullopt,
                             glm::vec3(reflectionTint()), std::nullopt});
        // Returns even when no reflection was found, so a world garage's scene is not drawn behind
        // the front-end stage.
        return items;
    }
    // debugOff() is tested after the stage branch, so it hides the world scenes but not the
    // stage's reflection.
    if (!world || !world->current || debugOff()) return items;
    const std::shared_ptr<const Scene> s = scene(world->current->info.key());
    if (!s) return items;
    const bool cut = host_.cutout && host_.cutout->on();
    if (s->apron)
        items.push_back({s->apron, s->model, std::nullopt, glm::vec3(1.0f),
                         cut ? std::optional(GarageRenderer::thresholdSpill) : std::nullopt});
    if (cut && s->shell)
        items.push_back({s->shell, s->model, std::nullopt, GarageMods::color(world->current->mod.tint), std::nullopt});
    return items;
}

void GarageScenes::update(float camDt) {
    if (const WorldGarages::Placed* placed = host_.placed ? host_.placed() : nullptr) {
        const std::string key = placed->info.key();
        // The scene is requested as soon as the placed garage changes, even with the cut-out off,
        // so its files are already loaded when the walls are needed.
        if (placedKey != key) {
            placedKey = key;
            scene(key);
        }
        if (host_.collision) {
            static const std::vector<Wall> none;
            // With the cut-out off the empty list is passed on, which makes refreshWalls() take
            // back the walls added earlier.
            const std::shared_ptr<const Scene> s = host_.cutout && host_.cutout->on() ? scene(key) : nullptr;
            refreshWalls(host_.collision->garageWalls, appended, s ? s->walls : none);
        }
    } else {
        placedKey.reset();
        appended = {};
    }
    if (swap) swap->update(camDt);
}

void GarageScenes::preview(const std::optional<std::string>& key) {
    CarSwap::preview(swap, key, host_.world, host_.buildCar);
}

void GarageScenes::apply(SceneFrame& frame) const {
    if (!swap) return;
    if (host_.stageActive && host_.stageActive()) return;
    if (!host_.cutout || !host_.cutout->on()) return;
    swap->apply(frame);
}

// For example, with five walls in `list` and a count of 2, a last wall that still matches cuts the
// list to three before the new walls go in. If it does not match, nothing is removed and the new
// walls are added to what is there.
void GarageScenes::refreshWalls(std::vector<Wall>& list, Appended& appended, const std::vector<Wall>& walls) {
    // Someone else may have rewritten the list since: only our own unchanged end is taken back.
    if (appended.count > 0 && list.size() >= size_t(appended.count) && appended.last && sameEnds(list.back(), *appended.last))
        list.resize(list.size() - size_t(appended.count));
    // Cleared before the early return: otherwise an empty `walls` would leave the old record in
    // place, and the next call could cut walls that are not ours.
    appended = {};
    if (walls.empty()) return;
    list.insert(list.end(), walls.begin(), walls.end());
    appended = {int(walls.size()), walls.back()};
}

const std::optional<std::string>& GarageScenes::debugOff() {
    static const std::optional<std::string> value = platform::environment("SORVANNE_SCENE_OFF");
    return value;
}

float GarageScenes::reflectionTint() {
    static const float tint = reflectionTintOf(platform::environment("SORVANNE_REFLECTION"));
    return tint;
}

// The whole text must be one finite number: "0.25" gives 0.25, while "0.25x" stops short of the
// end and gives 0.5. from_chars also parses "inf" and "nan", hence the isfinite test; it takes no
// leading plus sign, so "+1" gives 0.5 too.
float GarageScenes::reflectionTintOf(const std::optional<std::string>& value) {
    constexpr float kDefault = 0.5f;
    if (!value || value->empty()) return kDefault;
    float number = 0;
    const char* end = value->data() + value->size();
    const auto [stop, error] = std::from_chars(value->data(), end, number);
    return error == std::errc() && stop == end && std::isfinite(number) ? number : kDefault;
}

}  // namespace sorvanne
