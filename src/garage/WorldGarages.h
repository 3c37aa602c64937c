#pragma once

// The city's enterable garages. The city has garage doors but no rooms: when the player's car
// comes near one, `place` builds a room around the door from an interior model (collision walls,
// a parking spot, the roller door, showroom cars) and the boxes in which the city's own geometry
// is cut away. The phase machine then opens the door, parks the car and hands over to the garage
// menus. The placed garage changes the world collision three ways: extra walls, a filter on the
// city's walls and a floor under the room and the doorway. Frame thread only.

#include "core/Collision.h"
#include "garage/FECameraMover.h"
#include "garage/GarageInfo.h"
#include "garage/GarageKind.h"
#include "garage/GarageMods.h"
#include "garage/GarageScene.h"
#include "physics/FlatGround.h"

#include <functional>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Device;
}

class Car;
class GameData;
class GarageCutout;
struct GarageDrawItem;
struct SceneFrame;
class InteriorLibrary;
class RollerDoor;
class TextureCache;

class WorldGarages {
public:
    // What the world garages use of their engine, filled in by the engine's garage hook-up.
    struct Host {
        std::shared_ptr<platform::gpu::Device> device;
        std::shared_ptr<GameData> data;
        std::shared_ptr<TextureCache> textures;
        CollisionWorld* collision = nullptr;  // gets the garage walls
        GarageCutout* cutout = nullptr;       // the garage service's cut-out
        std::function<Car*()> car;            // the player's car; none without one
        std::function<bool()> driving;        // the engine is in drive mode
        std::function<std::pair<glm::vec3, glm::vec3>()> chase;  // the chase camera's eye and target
    };

    enum class Phase { closed, opening, inside, parked, menu, leaving };


    // What the analysis of an interior model finds, in model space.
    struct Analysis {
        float floorZ = 0;
        glm::vec2 openDir{1.0f, 0.0f};  // the horizontal direction that sees furthest out
        float depth = 25;               // from the origin to the bounds along openDir, at most 25
    };

    // The room size used for the boxes.
    struct Room {
        float depth = 16, width = 10, height = 5;
        // Set when a garage scene sizes the room: the room's middle along `left`, off the door's
        // axis. Its boxes then follow the scene's shell, closer to its back and side walls.
        std::optional<float> sceneCentre;
    };

    // One garage built around its door.
    class Placed {
    public:
        GarageInfo info;
        GarageKind kind = GarageKind::safehouse;
        std::string interior;  // interiors/<interior>.glb
        GarageMod mod;         // every field absent without one
        glm::mat4 interiorModel{1.0f};
        glm::mat4 clip{1.0f};      // world to unit cube: interior geometry outside is not drawn
        glm::mat4 inner{1.0f};     // box matrix of the room volume
        glm::mat4 corridor{1.0f};  // box matrix of the doorway volume
        glm::vec3 doorP{0.0f};     // door centre on the ground
        glm::vec3 out{1.0f, 0.0f, 0.0f};
        glm::vec3 left{0.0f, 1.0f, 0.0f};
        float yawOut = 0;
        float ground = 0;
        float doorW = 6, doorH = 4;
        glm::vec3 spot{0.0f};
        float depth = 16, width = 10, height = 5;
        std::optional<float> sceneCentre;  // as Room's: set when a scene sized the room
        std::vector<Wall> walls;
        std::vector<std::shared_ptr<Car>> display;
        std::shared_ptr<RollerDoor> door;
        // The level the showroom cars were settled on: their physics keeps it, so it lives as long
        // as they do even after another placement replaces `displayGround`.
        std::shared_ptr<FlatGround> displayFloor;
    };

    // The interior of a kind when no mod names one: "CAREER_SAFEHOUSE", "CUSTOMIZATION_SHOP",
    // "CAR_LOT".
    static std::string defaultInterior(GarageKind kind);
    // "carlot" a car lot, "customshop" a customisation shop, anything else a safehouse.
    static GarageKind kindOf(const std::string& zoneType);
    // The phase's name as the log prints it: "closed", "opening", …
    static std::string_view rawValue(Phase phase);

    WorldGarages(Host host, InteriorLibrary& library, std::vector<GarageInfo> infos,
                 std::unordered_map<std::string, GarageMod> mods);
    ~WorldGarages();
    WorldGarages(const WorldGarages&) = delete;
    WorldGarages& operator=(const WorldGarages&) = delete;

    // Placement ------------------------------------------------------------------------------

    // The garage built around its door; none when its interior has no mesh. Replaces
    // `displayGround` and logs one line; storing the result is the caller's.
    std::shared_ptr<Placed> place(const GarageInfo& info);

    // The garage's kind, interior name, door, axes, room size and boxes: all of `place` that needs
    // no interior model. The room is the scene's `volume` when given and usable, else the
    // building's. None for a door or door size of fewer than two numbers, or a door without a
    // height when the zone has none either.
    static std::shared_ptr<Placed> doorFrame(const GarageInfo& info, const GarageMod& mod,
                                             const std::optional<GarageSceneInfo::Volume>& scene = std::nullopt);
    // Depth, width and height of the room behind the door: from the building, clamped, else
    // 16 × 10 × 5.
    static Room roomSize(const GarageInfo& info, glm::vec2 out);
    // The room of a garage scene's volume: its depth and height, the width from its right side to
    // its left, centred between them. None when a number is not finite or the room's box would be
    // empty or turned inside out (depth up to 0.68, height up to 0.95, width up to 0.16 m).
    static std::optional<Room> sceneRoom(const GarageSceneInfo::Volume& volume);
    // translate(c) × rotate-about-Z(yaw) × scale(h): the unit cube onto a box.
    static glm::mat4 box(glm::vec3 centre, glm::vec3 half, float yaw);
    // Fills inner, clip and corridor of a garage whose door, axes and room size are set; a room
    // sized by a scene takes the scene's boxes.
    static void placeBoxes(Placed& placed);
    // Studies an interior: three model-space points per triangle.
    static Analysis analyze(const std::vector<glm::vec3>& tris);
    // How far behind the door plane the car parks: a ray along −out from 1.5 m before the door
    // finds the back wall inside the clip box; G is the model's distance behind the door.
    static float spotDistance(const std::vector<glm::vec3>& tris, const glm::mat4& model, const glm::mat4& clip,
                              glm::vec3 doorP, glm::vec3 out, float G);
    // Collision walls from the near-vertical faces of an interior placed by `model`, inside `clip`.
    static std::vector<Wall> walls(const std::vector<glm::vec3>& tris, const glm::mat4& model,
                                         const glm::mat4& clip, float ground);
    // The building front on both sides of the door.
    static std::vector<Wall> facade(const Placed& placed);
    // Whether the segment a → b meets the square [−1, 1]².
    static bool segmentHitsUnitSquare(glm::vec2 a, glm::vec2 b);

    // The cut-out for `current` switched on or off, and the garage walls refreshed.
    void setCutout(bool on);
    // Hands the current garage walls to the collision world.
    void updateWalls();
    // The wall filter: true hides a city wall inside the room or across the doorway.
    bool ignoreWall(glm::vec2 a, glm::vec2 b, float zMin, float zMax) const;
    // The floor override: street level under the room and the doorway.
    std::optional<GroundHit> floor(float x, float y, float z) const;
    // Installs the wall filter and the floor override on `collision`, replacing what was there.
    // They hold `world` weakly and answer nothing once it is gone.
    static void hook(const std::shared_ptr<WorldGarages>& world, CollisionWorld& collision);

    // Phases ---------------------------------------------------------------------------------

    // The per-frame phase machine: dt is the game step (0 while the front end holds the game),
    // camDt the camera's.
    void update(float dt, float camDt);
    // Logs the change when `log` is set; phaseTime starts again either way.
    void setPhase(Phase p);
    // The car stands on the spot: the door comes down and the camera glides from the chase view
    // to the garage's.
    void park(const std::shared_ptr<Placed>& placed, const Car& car);
    // The chase camera as a garage camera angle around the car.
    FECameraAngle angleFromChase(const Car& car) const;
    // The showroom cars, the preview car and, once parked, the garage camera, into the frame.
    void apply(SceneFrame& frame, float aspect);
    // The interior and the roller door's slats while the cut-out is on.
    std::vector<GarageDrawItem> drawItems() const;
    // Places the garage whose key or collection is `zone` at once: the car 18 m out facing the
    // door, armed, or with `insideAt` above the spot, the door open and the phase inside. None
    // when no garage matches, there is no car or the garage cannot be placed.
    std::shared_ptr<Placed> debugPlace(const std::string& zone, bool insideAt);

    // State ----------------------------------------------------------------------------------

    InteriorLibrary& library;
    std::vector<GarageInfo> infos;  // file order
    std::unordered_map<std::string, GarageMod> mods;
    std::shared_ptr<Placed> current;
    Phase phase = Phase::closed;
    float parkedTime = 0;  // seconds the car has stood on the spot
    float phaseTime = 0;   // game seconds since the last setPhase
    FECameraMover mover{FECameraAngle::fallback};
    std::function<void(const std::shared_ptr<Placed>&)> onParked;
    std::function<void(const std::string&)> log;  // placements and phases; set by the garage tests only
    // The volume of a garage's scene, by garage key, none without a scene: `place` sizes the room
    // from it. Set by the garage service from its scene set.
    std::function<std::optional<GarageSceneInfo::Volume>(const std::string& key)> sceneVolume;
    std::shared_ptr<FlatGround> displayGround;
    bool armed = false;  // the car has been far enough away since the garage was placed
    // The menus let the car go where it parked and it has not moved off since: it does not park
    // again, or no player could ever leave a garage.
    bool releasedOnSpot = false;
    struct CamFix {
        float dh = 0;  // degrees
        float k = 1;
    } camFix;
    std::shared_ptr<Car> previewCar;  // drawn in place of the player's car while set
    std::optional<std::string> previewKey;

    Host host;
};

}  // namespace sorvanne
