#pragma once

// The particle simulation of every effect: groups of emitters made from the effects library, placed
// by a matrix, switched on and off by their emitters' cycle machines, spawning within one budget of
// live particles and ageing them along their life curves. Culls by distance (and view direction)
// from the owner's viewpoints, and runs the world's placed emitters on a 250 m grid. Draws nothing.
// Deterministic: the same calls give the same particles, bit for bit. Frame thread only.

#include "fx/EffectsLibrary.h"

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

// Flags of a group; bits not named here mean nothing to the simulation.
struct EmitterFlags {
    uint32_t raw = 0;

    static const EmitterFlags alwaysNear;  // never culled
    static const EmitterFlags noViewCone;  // spawning checks distance only
    static const EmitterFlags oneShot;     // every emitter emits one period or one burst
    static const EmitterFlags world;       // a world emitter's group (a tag)
    static const EmitterFlags car;         // a car effect's group (a tag)

    constexpr EmitterFlags operator|(EmitterFlags other) const { return {raw | other.raw}; }
    constexpr bool contains(EmitterFlags other) const { return (raw & other.raw) == other.raw; }
};
inline constexpr EmitterFlags EmitterFlags::alwaysNear{0x20000};
inline constexpr EmitterFlags EmitterFlags::noViewCone{0x40000};
inline constexpr EmitterFlags EmitterFlags::oneShot{0x400000};
inline constexpr EmitterFlags EmitterFlags::world{0x8000000};
inline constexpr EmitterFlags EmitterFlags::car{0x40000000};

struct Particle {
    glm::vec3 pos{0.0f};
    glm::vec3 vel{0.0f};
    glm::vec3 acc{0.0f};
    float life = 0;             // seconds left
    uint8_t initialAngle = 0;   // high byte of the spawn rotation
    uint8_t rotOffset = 0;      // rotation-rate boost 0…255
    float animPhase = 0;        // 0…1 through the texture animation
    float size = 0;             // half size
    uint16_t angle = 0;         // 1/65536 turns
    glm::vec4 colour{0.0f};     // 0…255 a channel
};

class Emitter {
public:
    enum class State { notStarted, delaying, onCycle, offCycle, on, off };

    EmitterDef def;
    int defIndex = 0;
    State state = State::notStarted;
    float time = 0;          // seconds left in the state
    float accumulation = 0;  // fraction of a particle carried between steps
    uint32_t seed = 0;       // this emitter's spawn generator
    std::vector<Particle> particles;
    float minIntensity = 0;
    float maxIntensity = 999999.0f;
    bool forcedOneShot = false;
    std::optional<glm::vec3> lastOrigin;  // for particles that follow the group

    // One step of the cycle machine: whether the emitter may spawn in this step. `carry` is set to
    // the time the spawn window differs from dt; `seed` is the system's control generator.
    bool control(float dt, float& carry, uint32_t& seed);

    bool oneShot() const { return def.isOneShot || forcedOneShot; }
};

class EmitterGroup {
public:
    EmitterGroupDef def;
    std::vector<Emitter> emitters;
    glm::mat4 matrix{1.0f};  // its fourth column is the origin
    glm::vec3 inheritVelocity{0.0f};
    float intensity = 1;
    EmitterFlags flags;
    bool autoUpdate = false;  // the system steps it in update()
    bool enabled = true;      // it may spawn
    bool orphan = false;      // removed once its particles have died

    glm::vec3 origin() const { return glm::vec3(matrix[3]); }
};

class ParticleSystem {
public:
    static constexpr int kMaxParticles = 2048;
    // The memory the live emitters of all groups may take. A file may list one emitter any number
    // of times in a group and place that group any number of times, so what the groups would hold
    // grows as the product of the two; a group that would pass this is not made.
    static constexpr size_t kMaxEmitterBytes = size_t(128) << 20;
    static constexpr float kCell = 250;  // m

    struct Viewpoint {
        glm::vec3 pos{0.0f};
        glm::vec3 dir{0.0f, 1.0f, 0.0f};  // unit
    };

    struct WorldEntry {
        PlacedEmitter placed;
        std::shared_ptr<EmitterGroup> group;
        std::vector<int> triggerState;  // 1 armed, 2 fired, 3 cooling
        std::vector<float> triggerEnd;
    };

    explicit ParticleSystem(std::shared_ptr<const EffectsLibrary> library);

    // A new group of the library's group `name`, appended to `groups`; none when the library lacks
    // it, it lists no emitters, or its emitters would pass kMaxEmitterBytes (told once a group).
    std::shared_ptr<EmitterGroup> makeGroup(const std::string& name, EmitterFlags flags, const glm::mat4& matrix);
    // Cycle machines and spawning of one group for dt; for groups the owner steps itself.
    void updateGroup(EmitterGroup& group, float dt);
    // At once, with its particles.
    void remove(const std::shared_ptr<EmitterGroup>& group);
    // Advances one group and its particles by `seconds` in 1/15 s steps, ignoring culling.
    void prewarm(EmitterGroup& group, float seconds);
    // The frame's step; set `interest` first.
    void update(float dt);
    // Fires, keeps and drops the world's groups around the trigger points; before update().
    void serviceWorld(std::span<const glm::vec3> triggerAt);
    void prewarmWorld(float seconds);

    std::shared_ptr<const EffectsLibrary> library;
    std::vector<std::shared_ptr<EmitterGroup>> groups;  // in creation order
    int maxParticles = kMaxParticles;
    int totalParticles = 0;
    uint32_t seed = 0x12345678;
    uint32_t controlSeed = 0x0BADF00D;
    std::vector<Viewpoint> interest;  // none: everything is near and seen
    std::vector<WorldEntry> world;    // library order
    std::map<std::pair<int32_t, int32_t>, std::vector<int>> worldGrid;
    float clock = 0;  // seconds stepped by update()

private:
    void spawn(EmitterGroup& group, Emitter& emitter, float window);
    void age(EmitterGroup& group, float dt);
    bool visible(const EmitterGroup& group) const;
    bool near(const EmitterGroup& group) const;
    bool live(const std::shared_ptr<EmitterGroup>& group) const;

    std::set<std::string> toldGroups_;
    std::set<int> toldEmitters_, toldLives_;  // by definition index
};

}  // namespace sorvanne
