#pragma once

// The crash configuration of one data folder, read from bounds.json, physics.json, effects.json and
// smackables.json: collision shapes of cars and props, crash and damage parameters of vehicles,
// rigid-body sets, prop types, placed props and pursuit-breaker markers. Immutable once built.
// No input stops construction: what is missing or malformed is left out and said in `report`.

#include "vehicle/Damage.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvanne {

class GameData;

// One collision primitive in its owner's bounds frame (y up: x across, z along the length).
struct CrashPrimDef {
    glm::vec3 center{0.0f};
    glm::quat rot{1.0f, 0.0f, 0.0f, 0.0f};  // glm order: w first
    glm::vec3 half{0.0f};
    bool sphere = false;
    float radius = 0;
    std::optional<std::string> surface;
};

struct CrashBoundSet {
    glm::vec3 root{1.0f, 0.7f, 2.3f};  // half-extents of the owner's overall box
    std::vector<CrashPrimDef> prims;
};

struct CrashRBSpecs {
    glm::vec2 objFriction{0.55f, 0.35f};
    glm::vec3 objElasticity{0.0f, 0.0f, 0.05f};
    glm::vec4 objMomentScale{1.0f, 1.0f, 1.0f, 0.0f};
    bool immobileObjectCollisions = false;
    glm::vec2 wallFriction{0.2f, 0.1f};
    glm::vec3 wallElasticity{0.0f, 0.0f, 0.15f};
    glm::vec2 groundFriction{0.55f, 0.45f};
    float gravity = -9.8128f;
    float sleepVelocity = 1.0f;
    glm::vec3 drag{0.0f};
    glm::vec3 dragAngular{0.0f};

    bool operator==(const CrashRBSpecs&) const = default;
};

struct DamageSpecs {
    float force = 20;
    float hitPoints = 0;
    float hpThreshold = 0;
    float shockTime = 3;  // s
    float shockForce = 40;
    float suppressDist = 0;
    std::array<float, DamageZone::kCount> visual{};    // by DamageZone raw value
    std::array<float, DamageZone::kCount> hitPoint{};  // by DamageZone raw value
};

struct VehicleCrashSpecs {
    std::string name;   // key in physics.json "vehicles", as written
    std::string model;  // upper-cased
    float mass = 1500;
    glm::vec3 tensorScale{1.0f};
    CrashRBSpecs rb;
    std::optional<DamageSpecs> damage;
    bool isCop = false;
};

struct SmackableType {
    std::string name;
    float mass = 100;
    float detachForce = 0;
    glm::vec3 moment{1.5f};
    int64_t costToState = 0;
    float killOffScreen = 8;  // s
    float respawnTime = 120;  // s
    bool noCarEffect = true;
    bool simple = false;
    std::string rigidbody = "smackable";
    std::string eventSequencer;
};

struct SmackableDef {
    int64_t id = 0;
    std::string type = "default";
    std::string collision;
    std::string model;
    std::optional<std::string> glb;  // relative to the data folder
    glm::mat4 matrix{1.0f};
    glm::vec3 pos{0.0f};
};

struct CrashMoment {
    std::string name;
    glm::vec3 pos{0.0f};
};

class CrashData {
public:
    // Reads the four files under root; never throws.
    explicit CrashData(const std::filesystem::path& root);

    // The data of the folder's root, built once per root and shared; safe from any thread.
    static std::shared_ptr<const CrashData> shared(const GameData& data);

    // By the name lower-cased, then upper-cased (a model alias).
    const VehicleCrashSpecs* vehicle(const std::string& name) const;
    // The model's bound set, or one centred box of fallbackHalf when it has none with primitives.
    CrashBoundSet carPrims(const std::string& model, glm::vec3 fallbackHalf) const;

    std::unordered_map<std::string, CrashBoundSet> carBounds;    // by upper-cased model
    std::unordered_map<std::string, CrashBoundSet> worldBounds;  // by name and by name hash
    std::unordered_map<std::string, VehicleCrashSpecs> vehicles;
    std::unordered_map<std::string, CrashRBSpecs> rigidbodies;
    std::unordered_map<std::string, SmackableType> smackTypes;
    std::vector<SmackableDef> smackables;  // file order
    std::vector<CrashMoment> moments;      // file order
    bool smackablesSeparate = false;
    std::vector<std::string> report;
};

}  // namespace sorvanne
