/*
 * Turns the motion of cars into emitter groups for tyres, exhaust pipes and impacts. update()
 * finds or creates a State under the car's address, runs the tyre, pipe and impact steps on it,
 * then sweeps out states not stamped this frame. Tyre slots and pipes keep their group between
 * updates, while an impact burst is stepped once and let go. A group goes through release() before
 * its pointer is dropped, since that switches it off and marks it orphan.
 */
#include "fx/CarEffects.h"

#include "fx/CarMarkers.h"
#include "fx/ParticleSystem.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace sorvanne {
namespace careffects {
namespace {

// The mesh part that draws physics tyre i.
constexpr std::array<size_t, 4> kWheelPart{1, 2, 4, 3};

// Null for an empty list; set() turns that into a zero band, which makes drive() release the slot.
const TireEffectRecord* first(const std::vector<TireEffectRecord>& list) { return list.empty() ? nullptr : &list[0]; }

// Returns a reference into the library or to the fallback itself, so the fallback has to outlive
// its use; the callers pass static strings.
const std::string& groupOr(const EffectsLibrary& library, const std::string& effect, const std::string& fallback) {
    const auto found = library.effectGroups.find(effect);
    return found == library.effectGroups.end() ? fallback : found->second;
}

}  // namespace
}  // namespace careffects

void CarEffects::TireFX::set(const TireEffectRecord* record) {
    minV = record ? record->minSpeed : 0.0f;
    maxV = record ? record->maxSpeed : 0.0f;
    key = record ? record->group : std::nullopt;
}

CarEffects::CarEffects(ParticleSystem& particles_, std::filesystem::path root_)
    : particles(particles_), root(std::move(root_)) {}

CarEffects::~CarEffects() = default;

void CarEffects::release(std::shared_ptr<EmitterGroup>& group) {
    if (!group) return;
    group->enabled = false;
    group->orphan = true;
    group.reset();
}

void CarEffects::releaseAll(State& state) {
    for (Tire& t : state.tires)
        for (TireFX* slot : {&t.slide, &t.slip, &t.drive}) release(slot->group);
    for (auto& pipe : state.pipes) release(pipe);
}

void CarEffects::update(std::span<const std::shared_ptr<Car>> cars, float dt) {
    // Turns away NaN as well as zero and negative steps, leaving the frame count and the states as
    // they were.
    if (!(dt > 0)) return;
    ++frame;
    static const TireEffects kNone;
    const EffectsLibrary& library = *particles.library;
    const TireEffects* records = &kNone;
    // The exact surface wins, then the default entry, then the empty set, under which the tyre
    // slots are released.
    if (const auto s = library.tireEffects.find(surface); s != library.tireEffects.end())
        records = &s->second;
    else if (const auto d = library.tireEffects.find("default"); d != library.tireEffects.end())
        records = &d->second;

    for (const std::shared_ptr<Car>& car : cars) {
        if (!car) continue;
        auto found = states.find(car.get());
        // Another car at the address of one that is gone starts afresh.
        if (found != states.end() && found->second.car.lock() != car) {
            releaseAll(found->second);
            states.erase(found);
            found = states.end();
        }
        if (found == states.end()) found = states.emplace(car.get(), State(car)).first;
        State& state = found->second;
        state.seen = frame;
        const glm::mat4 body = car->partMatrices()[0];
        const glm::vec3 vel = car->velocity();
        if (car->vehicle) updateTires(state, *car, body, vel, dt, *records);
        updatePipes(state, *car, body, vel, dt);
        updateImpact(state, *car, body, vel, dt);
    }

    // A car missing from this update's list still carries an older stamp, so its groups are
    // released and its state goes.
    for (auto it = states.begin(); it != states.end();) {
        if (it->second.seen != frame || it->second.car.expired()) {
            releaseAll(it->second);
            it = states.erase(it);
        } else {
            ++it;
        }
    }
}

void CarEffects::updateTires(State& state, const Car& car, const glm::mat4& body, const glm::vec3& vel, float dt,
                             const TireEffects& records) {
    using namespace careffects;
    const auto& tires = car.vehicle->susp.tires;
    const auto parts = car.partMatrices();
    for (size_t i = 0; i < std::min<size_t>(tires.size(), 4); ++i) {
        const auto& tyre = tires[i];
        CarEffects::Tire& slots = state.tires[i];
        // Set anew in each update, so a change of surface reaches the slots at once; drive() then
        // swaps a group whose name differs.
        slots.slide.set(first(records.slide));
        slots.slip.set(first(records.slip));
        slots.drive.set(first(records.drive));
        if (!(tyre.compression > 0)) {
            for (TireFX* slot : {&slots.slide, &slots.slip, &slots.drive}) release(slot->group);
            continue;
        }
        // The body's orientation at the wheel part's position, lowered by the wheel radius along
        // world z, however the car is tilted.
        glm::mat4 m = body;
        m[3] = glm::vec4(glm::vec3(parts[kWheelPart[i]][3]) - glm::vec3(0, 0, car.wheelRadius), 1.0f);
        drive(slots.slip, 0.5f * std::abs(tyre.slip), m, vel, dt);
        drive(slots.slide, 0.5f * std::abs(tyre.lateralSpeed), m, vel, dt);
        drive(slots.drive, glm::length(vel), m, vel, dt);
    }
}

// Maps a measure onto the slot's band as an intensity from 0 to 1. With a band of 2 to 10, a
// lateral speed of -12 arrives as 6 and gives (6 - 2) / 8 = 0.5; a measure of 10 or more gives 1,
// and one of 2 or less releases the group.
void CarEffects::drive(TireFX& slot, float measure, const glm::mat4& m, const glm::vec3& vel, float dt) {
    const float range = slot.maxV - slot.minV;
    if (!(range > 0.000001f)) {
        release(slot.group);
        return;
    }
    const float k = std::min((measure - slot.minV) / range, 1.0f);
    if (!(k > 0) || !slot.key) {
        release(slot.group);
        return;
    }
    if (!slot.group || slot.group->def.name != *slot.key) {
        release(slot.group);
        // A name the library lacks leaves the slot empty; the next update tries again.
        slot.group = particles.makeGroup(*slot.key, EmitterFlags::car, glm::mat4(1.0f));
        if (!slot.group) return;
    }
    slot.group->matrix = m;
    slot.group->inheritVelocity = vel;
    slot.group->intensity = k;
    particles.updateGroup(*slot.group, dt);
}

void CarEffects::updatePipes(State& state, const Car& car, const glm::mat4& body, const glm::vec3& vel, float dt) {
    using namespace careffects;
    const std::shared_ptr<const CarMarkers::List> markers = CarMarkers::of(car.modelName, root);
    constexpr std::string_view kExhaust = "_EXHAUST";
    std::vector<const CarMarkers::Marker*> exhausts;
    for (const CarMarkers::Marker& m : *markers)
        if (std::string_view(m.name).ends_with(kExhaust)) exhausts.push_back(&m);
    // Pipes and markers are paired by index, so a changed count releases the old groups and starts
    // with empty slots.
    if (state.pipes.size() != exhausts.size()) {
        for (auto& pipe : state.pipes) release(pipe);
        state.pipes.assign(exhausts.size(), nullptr);
    }
    const bool nitrous = car.vehicle && car.vehicle->engine.nosEngaged >= 1.0f;
    static const std::string kFallback = "fxcar_nos";
    for (size_t j = 0; j < exhausts.size(); ++j) {
        std::shared_ptr<EmitterGroup>& pipe = state.pipes[j];
        if (!nitrous) {
            release(pipe);
            continue;
        }
        if (!pipe)
            pipe = particles.makeGroup(groupOr(*particles.library, "carexhaustnos", kFallback), EmitterFlags::noViewCone,
                                       glm::mat4(1.0f));
        if (!pipe) continue;
        pipe->matrix = body * exhausts[j]->matrix;
        pipe->inheritVelocity = vel;
        particles.updateGroup(*pipe, dt);
    }
}

void CarEffects::updateImpact(State& state, const Car& car, const glm::mat4& body, const glm::vec3& vel, float dt) {
    using namespace careffects;
    state.hitCooldown -= dt;
    // Empty on a car's first update, so one that appears already moving sets off no burst.
    if (state.lastVel) {
        glm::vec3 dv = vel - *state.lastVel;
        dv.z = 0;
        const float s = glm::length(dv);
        // Going from 20 to 5 m/s along x gives s = 15 and n = (1, 0, 0): the burst sits on the
        // car's +x side at full intensity, as 15 / 12 is capped at 1. A change of 6 would give
        // 0.5. The threshold also keeps dv / s from dividing by zero.
        if (s > kImpactSpeed && state.hitCooldown <= 0) {
            state.hitCooldown = kImpactCooldown;
            const glm::vec3 d = dv / s;
            const glm::vec3 n = -d;
            const glm::vec3 at = glm::vec3(body[3]) + glm::vec3(n.x, n.y, 0) * 0.8f * car.halfLength + glm::vec3(0, 0, 0.5f);
            const glm::vec3 a = glm::normalize(glm::vec3(d.y, -d.x, 0.0001f));
            // The burst's local z points away from what was hit.
            const glm::mat4 m(glm::vec4(a, 0), glm::vec4(glm::cross(d, a), 0), glm::vec4(d, 0), glm::vec4(at, 1));
            static const std::string kFallback = "fxcar_impactl";
            std::shared_ptr<EmitterGroup> burst = particles.makeGroup(
                groupOr(*particles.library, "carhitwall", kFallback), EmitterFlags::noViewCone | EmitterFlags::oneShot, m);
            if (burst) {
                burst->intensity = std::min(s / 12, 1.0f);
                burst->inheritVelocity = vel;
                particles.updateGroup(*burst, dt);
                release(burst);
            }
        }
    }
    // Stored during the cooldown too, so the next change is measured over one update, not since
    // the last burst.
    state.lastVel = vel;
}

}  // namespace sorvanne
