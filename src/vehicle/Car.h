#pragma once

#include "core/GLB.h"
#include "core/GLBLoad.h"
#include "vehicle/Damage.h"
#include "input/DriverInput.h"
#include "physics/PVehicle.h"
#include "physics/VehicleSpecs.h"
#include "vehicle/ChaseCamera.h"
#include "vehicle/CarPreset.h"
#include "input/PadFeedback.h"

#include <array>
#include <filesystem>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Device;
class Texture;
}  // namespace platform::gpu

class CollisionWorld;
struct DrawRange;
class GameData;
class GPUMesh;
class PhysicsGround;
class TextureCache;

// The parts choice of a car built without a preset; callers without a tune keep the defaults.
struct CarConfig {
    int kit = 0;                         // 0 is the stock body
    std::optional<int> hood;             // none keeps the stock hood
    std::optional<std::string> spoiler;  // present: an aftermarket spoiler is fitted
};

// One drivable, drawable car built from cars/<key>.glb. World space is Z up, metres and radians.
// Mesh part indices: 0 body, 1 + w the tyre and 5 + w the brake of tyre record w, 9 + k damage
// overlay k of DamageParts::overlayZones. Primitives handed to the mesh builder carry their part as
// a "<part>|" prefix of their node name.
class Car {
public:
    static constexpr int kPartCount = 15;

    struct Input {
        float throttle = 0;  // 0…1
        float brake = 0;     // 0…1
        float steer = 0;     // −1…1, positive to the left
        bool handBrake = false;
        std::optional<DriverInput> driver;  // when present it replaces the four fields above
    };

    // Construction ----------------------------------------------------------------------------

    // The car `name` (its file key) in the sRGB `paint`, its parts from `config` or, when given,
    // from `preset`, which also dresses it. Null when the model cannot be read or the mesh cannot
    // be built, or when the data would need more memory than there is; problems are reported on
    // standard error in lines beginning "coche: ". The texture cache must outlive the car.
    static std::shared_ptr<Car> create(platform::gpu::Device& device, const GameData& data, TextureCache& textures,
                                       const std::string& name, glm::vec3 paint, const CarConfig& config,
                                       const std::optional<CarPreset>& preset);

    // Which primitives the parts choice shows, one flag per primitive.
    static std::vector<bool> visibleParts(const std::vector<GLBPrimitive>& prims, const CarConfig& config);
    // Which primitives of the car's own model a preset shows.
    static std::vector<bool> presetParts(const std::vector<GLBPrimitive>& prims, const CarPreset& preset,
                                         const std::string& car);
    // Another car's model, parsed once per data folder and key; none when it cannot be read.
    static std::shared_ptr<const GLBFile> pack(const GameData& data, const std::string& name);
    // `file` with the primitives of the named nodes of `other` appended, images and materials renumbered.
    static GLBFile merged(const GLBFile& file, const GLBFile& other, const std::set<std::string>& nodes);
    // A copy with positions and normals transformed by `m`.
    static GLBPrimitive transformed(const GLBPrimitive& prim, const glm::mat4& m);
    // Whether a node name ends in "_" + wheel, optionally followed by "_A" … "_E".
    static bool namesWheel(const std::string& nodeName, const std::string& wheel);
    // The mesh part a primitive renamed "<part>|<node>" carries; 0 for any other name.
    static int partOf(const GLBPrimitive& prim);
    // Paints, finishes, rims and window tint of a preset on a freshly built mesh; `file` is the
    // model the mesh was built from.
    static void dress(GPUMesh& mesh, const CarPreset& preset, const GLBFile& file, const GameData& data,
                      TextureCache& textures);
    // Window glass: tinted by dressing and swapped for broken glass by damage.
    static bool isGlass(const DrawRange& range);

    // A car with the construction values and no model; create() fills it.
    Car() = default;
    Car(const Car&) = delete;
    Car& operator=(const Car&) = delete;

    std::shared_ptr<GPUMesh> mesh;
    std::string modelName;
    glm::mat4 local{1.0f};  // model matrix: centred in x and y, lowest point at 0, nose along +X
    std::vector<glm::vec3> wheelAxles;  // axle centre of each assembled wheel, model space
    std::vector<float> wheelCamber;
    std::vector<bool> wheelFront;   // steered
    std::vector<int> wheelRecords;  // the tyre record each wheel was built from: its parts are 1 + r and 5 + r
    float wheelRadius = 0.33f;
    float frontSign = 1;  // +1: the model's nose points along model +X; −1: along −X
    float halfLength = 0;
    float halfWidth = 0;
    DamageState damage;

    // Motion -----------------------------------------------------------------------------------

    // At rest at a world position and heading; the ground is searched up to `probe` above it. A car
    // with a physics record gets its vehicle here, which keeps this ground (it must outlive the car).
    void place(glm::vec3 position, float yaw, PhysicsGround& ground, float probe);
    // One frame: a physics car runs fixed steps of 1/60 s and draws a pose interpolated between the
    // last two. A car driven by the arcade model moves only on the world collision.
    void update(float dt, const Input& input, PhysicsGround& collision);
    // Puts a physics car back on its wheels; an arcade car has nothing to put back.
    void reset();
    // World velocity, m/s.
    glm::vec3 velocity() const;

    glm::vec3 position{0.0f};  // arcade: the car's ground point
    float yaw = 0;             // about world Z, counter-clockwise from +X
    float speed = 0;           // signed, along the heading
    float vz = 0;
    bool grounded = false;
    float pitch = 0;  // nose up
    float roll = 0;   // left side up
    float steer = 0;  // arcade: the smoothed steering input
    float spin = 0;   // wheel rolling angle for drawing
    std::optional<VehicleSpecs> specs;  // none: the arcade model drives the car
    std::unique_ptr<PVehicle> vehicle;  // made by the first placement when specs exist
    glm::vec3 bodyHalf{0.0f};           // half extents of the body bounds, model axes
    float modelAxleMid = 0;             // along the model's forward axis, to the axle midpoint
    DriverInput lastDriver;             // the controls of the latest update

    // The car's chase camera, made on first use from its physics record's views.
    ChaseCamera& camera();

    // Drawing and feedback -----------------------------------------------------------------------

    // One world matrix per mesh part index; parts of undamaged overlays are all zeros.
    std::array<glm::mat4, kPartCount> partMatrices() const;
    // Places the renderer's unit shadow quad under the body.
    glm::mat4 shadowMatrix() const;
    // Swaps the windows to broken glass while some zone is damaged above level 1, and back.
    void applyDamageVisuals();
    // This frame's force feedback for the pads.
    PadFeedback padFeedback();

private:
    struct GlassDraw {
        size_t index = 0;
        std::shared_ptr<platform::gpu::Texture> texture;
        std::array<float, 4> color{1, 1, 1, 1};
    };

    // cars/<name>.glb of the data folder, as reported.
    static std::filesystem::path modelPath(const GameData& data, const std::string& name);
    // A car model parsed; none when the key is unsafe or the file cannot be read or parsed, told as
    // `onFailure` says with the reader's own reason.
    static std::optional<GLBFile> readModel(const GameData& data, const std::string& name,
                                            const GLBFailure& onFailure = GLBFailure::quiet());
    // create() without its guard against running out of memory.
    static std::shared_ptr<Car> build(platform::gpu::Device& device, const GameData& data, TextureCache& textures,
                                      const std::string& name, glm::vec3 paint, const CarConfig& config,
                                      const std::optional<CarPreset>& preset);

    static DriverInput driverInput(const Input& input);
    // Copies the interpolated physics pose into the pose fields.
    void syncFromPhysics();
    // A physics orientation as a world rotation.
    static glm::mat4 worldRotation(const glm::quat& q);
    // The world matrix of the drawn body of a physics car.
    glm::mat4 bodyWorld() const;
    void updateArcade(float dt, const DriverInput& controls, CollisionWorld& collision);
    std::array<glm::mat4, kPartCount> arcadePartMatrices() const;
    void placeDamageOverlays(std::array<glm::mat4, kPartCount>& parts, const glm::mat4& body) const;

    float accumulator = 0;  // seconds not yet simulated
    glm::vec3 prevPos{0.0f}, renderPos{0.0f};  // physics frame: before the latest step, and drawn
    glm::quat prevRot{1, 0, 0, 0}, renderRot{1, 0, 0, 0};
    std::array<float, 4> wheelSpin{};  // rolling angle of each physics tyre
    std::unique_ptr<ChaseCamera> camera_;

    std::vector<GlassDraw> glassDraws;  // window ranges with their own texture and colour after dressing
    bool glassBroken = false;
    std::function<std::shared_ptr<platform::gpu::Texture>()> brokenGlass;
};

}  // namespace sorvanne
