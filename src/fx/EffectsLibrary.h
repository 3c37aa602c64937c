#pragma once

// The effects description of a data folder (effects.json): particle emitters and the groups that
// combine them, named and tyre effects, emitters placed in the world and in front-end scenes, world
// light flares, zone parameter layers and the blend mode of each particle texture. Read once per
// folder and shared; immutable once read, so any thread may read it.

#include "fx/LifeCurve.h"
#include "fx/ParameterLayer.h"

#include <cstdint>
#include <filesystem>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvanne {

class GameData;

// One particle emitter. Seconds, metres, m/s; angles in degrees; variances are fractions of their
// base value unless said otherwise.
struct EmitterDef {
    std::string name;
    float life = 0;
    float lifeVariance = 0;
    float numParticles = 0;  // per second at intensity 1
    float numParticlesVariance = 0;
    float speed = 0;
    float speedVariance = 0;
    float spreadAngle = 0;  // full cone
    bool spreadAsDisc = false;
    glm::vec3 velStart{0.0f};
    glm::vec3 velDelta{0.0f};
    glm::vec3 accStart{0.0f};
    glm::vec3 accDelta{0.0f};
    glm::vec3 volCenter{0.0f};
    glm::vec3 volExtent{0.0f};
    float gravity = 0;
    float drag = 0;
    float motionInherit = 0;
    float motionInheritVariance = 0;
    bool motionLive = false;
    float initialAngleRange = 0;
    float rotationVariance = 0;
    bool randomRotationDirection = false;
    float onCycle = 0;
    float onCycleVariance = 0;  // absolute seconds
    float offCycle = 0;
    float offCycleVariance = 0;  // absolute seconds
    float startDelay = 0;
    bool startDelayRandom = false;
    bool isOneShot = false;
    bool eliminateRandomness = false;
    bool noKillAtAlpha = false;
    float alphaToKillAt = 0;  // 0…255
    float farClip = 0;        // kept; culling uses the group's
    int axisConstraint = 0;
    std::string texture;
    int64_t animType = 0;  // cells a side of the animation grid; below 1, no grid
    float animFPS = 0;
    bool randomStartFrame = false;
    LifeCurve colour;  // 0…255 a channel
    LifeCurve extra;   // x: half size, y: rotation in 1/65536 turns
};

struct EmitterGroupDef {
    std::string name;
    std::vector<int> emitters;  // indices into EffectsLibrary::emitters
    float farClip = 0;          // m
    std::vector<glm::vec2> intensityRanges;  // (min, max) group intensity of the emitter at that position
};

struct TireEffectRecord {
    std::optional<std::string> group;
    float minSpeed = 0;
    float maxSpeed = 0;
};

struct TireEffects {
    std::vector<TireEffectRecord> slide, slip, drive;
};

struct EmitterTrigger {
    glm::vec3 pos{0.0f};
    float radius = 0;
    float reset = 0;  // s
};

struct PlacedEmitter {
    std::string group;
    glm::mat4 matrix{1.0f};
    std::vector<EmitterTrigger> triggers;  // none: runs continuously
};

struct WorldFlare {
    int type = 0;
    glm::vec3 pos{0.0f};
};

class EffectsLibrary {
public:
    // Reads <root>/effects.json; never fails: `loaded` says whether there was a description.
    explicit EffectsLibrary(std::filesystem::path root);

    // The library of the data folder, read on the first call for that folder; none when its
    // effects.json did not load, and then the folder is not read again.
    static std::shared_ptr<const EffectsLibrary> shared(const GameData& data);

    std::vector<EmitterDef> emitters;  // by name, plain byte order
    std::unordered_map<std::string, int> emitterIndex;
    std::unordered_map<std::string, EmitterGroupDef> groups;
    std::unordered_map<std::string, std::string> effectGroups;  // effect → group name, unchecked
    std::unordered_map<std::string, TireEffects> tireEffects;   // by ground surface
    std::vector<PlacedEmitter> worldEmitters;
    std::unordered_map<std::string, std::vector<PlacedEmitter>> frontendEmitters;  // by scene key
    std::vector<WorldFlare> flares;
    std::unordered_map<std::string, ParameterLayer> layers;
    std::unordered_map<std::string, int> textureBlend;  // 2 additive, anything else alpha-blended
    std::filesystem::path root;
    bool loaded = false;
};

}  // namespace sorvanne
