#pragma once

// Particle effects of the cars that run vehicle physics: tyre smoke and dust per wheel (chosen by
// the road surface, driven by wheel slip, sideways sliding and road speed), nitrous flames at the
// exhaust markers of the car model, and a burst of debris when a car's horizontal velocity changes
// abruptly. Stepped by the effects system once per rendered frame. Frame thread only.

#include "fx/EffectsLibrary.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvanne {

class Car;
class EmitterGroup;
class ParticleSystem;

class CarEffects {
public:
    static constexpr float kImpactSpeed = 4;      // m/s of horizontal velocity change in one update
    static constexpr float kImpactCooldown = 0.3f;  // s

    // One tyre effect slot: the group its surface record wants and the band of its measure.
    class TireFX {
    public:
        // Takes a record's band and group name; the live group is replaced by update() once its
        // name no longer matches.
        void set(const TireEffectRecord* record);

        std::optional<std::string> key;
        float minV = 0;
        float maxV = 0;
        std::shared_ptr<EmitterGroup> group;
    };

    struct Tire {
        TireFX slide, slip, drive;
    };

    class State {
    public:
        explicit State(const std::shared_ptr<Car>& car) : car(car) {}

        std::weak_ptr<Car> car;
        std::array<Tire, 4> tires;
        std::vector<std::shared_ptr<EmitterGroup>> pipes;  // one slot per exhaust marker
        std::optional<glm::vec3> lastVel;
        float hitCooldown = 0;
        int64_t seen = 0;
    };

    // `root` is the data folder the car models are read from.
    CarEffects(ParticleSystem& particles, std::filesystem::path root);
    ~CarEffects();

    void update(std::span<const std::shared_ptr<Car>> cars, float dt);
    // Stops a group's spawning; the system drops it once its particles have died.
    static void release(std::shared_ptr<EmitterGroup>& group);

    ParticleSystem& particles;
    std::filesystem::path root;
    std::unordered_map<const Car*, State> states;
    int64_t frame = 0;
    std::string surface = "asphalt";

private:
    void updateTires(State& state, const Car& car, const glm::mat4& body, const glm::vec3& vel, float dt,
                     const TireEffects& records);
    void updatePipes(State& state, const Car& car, const glm::mat4& body, const glm::vec3& vel, float dt);
    void updateImpact(State& state, const Car& car, const glm::mat4& body, const glm::vec3& vel, float dt);
    void drive(TireFX& slot, float measure, const glm::mat4& m, const glm::vec3& vel, float dt);
    static void releaseAll(State& state);
};

}  // namespace sorvanne
