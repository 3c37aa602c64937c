#pragma once

// The prebuilt garage scenes of one garage service (garage-scenes/ in the data folder): each city
// garage may have a shell that closes its room, an apron in front of its door and a collision
// file. The scene of the garage the car is in lends vehicle physics its floor (a ground override
// chained in front of the one already there) and, while the garage is entered, its walls. The
// front-end stage gets the reflection of its room. Frame thread only.

#include "core/Collision.h"
#include "garage/CarSwap.h"
#include "garage/GarageCutout.h"
#include "garage/GarageRenderer.h"
#include "garage/GarageScene.h"
#include "garage/WorldGarages.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Device;
}

class FEStage;
class GPUMesh;
struct GLBFile;
struct GLBPrimitive;
class TextureCache;

class GarageScenes {
public:
    using Info = GarageSceneInfo;
    using Scene = GarageScene;

    // What the scenes use of the garage service and its engine.
    struct Host {
        std::shared_ptr<platform::gpu::Device> device;  // none: scenes without meshes
        std::shared_ptr<TextureCache> textures;
        std::filesystem::path dataRoot;
        CollisionWorld* collision = nullptr;  // gets the ground override and the scene walls
        const GarageCutout* cutout = nullptr;
        // The world garage the car is placed in; none without one.
        std::function<const WorldGarages::Placed*()> placed;
        // The service's world garages, for the car swap; none without garages.json.
        std::shared_ptr<WorldGarages> world;
        // The car a swap drives in; unset: no swap starts.
        CarSwap::BuildCar buildCar;
        // The front-end stage is showing: the swap leaves the frame alone meanwhile.
        std::function<bool()> stageActive;
    };

    // The walls this scene set last appended to the garage wall list.
    struct Appended {
        int count = 0;
        std::optional<Wall> last;
    };

    // The scene set, its ground override installed in front of the collision world's (the
    // override holds it weakly and passes queries on once it is gone).
    static std::shared_ptr<GarageScenes> create(Host host);

    GarageScenes(const GarageScenes&) = delete;
    GarageScenes& operator=(const GarageScenes&) = delete;

    // The scene of a garage key, loaded on first request; a miss is remembered. None when the data
    // folder has no garage-scenes/index.json, the key is no plain file name, or its description is
    // missing or malformed (silently). An unreadable model prints one line; the scene keeps its
    // collision.
    std::shared_ptr<const Scene> scene(const std::string& key);
    // The volume of a garage key's scene, which sizes the room placed behind its door.
    std::optional<Info::Volume> volume(const std::string& key) {
        const std::shared_ptr<const Scene> found = scene(key);
        return found ? std::optional<Info::Volume>(found->info.volume) : std::nullopt;
    }
    // The scene of the world garage the car is placed in.
    std::shared_ptr<const Scene> activeScene();
    // The door gap of the active scene, for the threshold cut-out.
    std::optional<SceneDoor> activeDoor();
    // interiors/<name>.reflection.glb of a front-end room; a miss is remembered, silently.
    std::shared_ptr<GPUMesh> reflection(const std::string& name);
    // The stage's reflection while the stage is active; else the placed garage's apron (lit at its
    // threshold while the cut-out is on) and, while the cut-out is on, its shell.
    std::vector<GarageDrawItem> drawItems(const FEStage& stage, const WorldGarages* world);
    // Once per frame: loads the placed garage's scene and puts its walls into the garage wall list
    // while the cut-out is on, then steps the car swap.
    void update(float camDt);

    // Starts a car swap to `key` in the world garage the car is placed in, or with no key ends the
    // preview (see CarSwap::preview).
    void preview(const std::optional<std::string>& key);
    // The swap's car in the frame while a world garage is entered and the stage is not showing.
    void apply(SceneFrame& frame) const;

    // Takes out of `list` the walls of `appended` when they are still its end, then appends
    // `walls`; `appended` then names those.
    static void refreshWalls(std::vector<Wall>& list, Appended& appended, const std::vector<Wall>& walls);
    // SORVANNE_SCENE_OFF, read once: any value, empty included, stops scene drawing.
    static const std::optional<std::string>& debugOff();
    // SORVANNE_REFLECTION read once as reflectionTintOf does.
    static float reflectionTint();
    // The number in `value`, else 0.5.
    static float reflectionTintOf(const std::optional<std::string>& value);

    const std::filesystem::path root;  // <data root>/garage-scenes
    const bool available;              // root/index.json exists
    std::optional<std::string> placedKey;
    Appended appended;
    // The car swap in progress or last finished.
    std::shared_ptr<CarSwap> swap;

private:
    explicit GarageScenes(Host host);
    std::shared_ptr<const Scene> load(const std::string& key);
    std::shared_ptr<GPUMesh> mesh(const GLBFile& file, const std::vector<GLBPrimitive>& prims, const std::string& key);

    Host host_;
    std::map<std::string, std::shared_ptr<const Scene>> cache_;  // misses remembered as null
    std::map<std::string, std::shared_ptr<GPUMesh>> reflections_;
};

}  // namespace sorvanne
