// What a car hands to the renderer and the pads each frame.
#include "vehicle/Car.h"

#include "render/GPUMesh.h"
#include "physics/PVehicle.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

namespace sorvanne {
namespace {

const glm::vec3 kDrawAxisX{1, 0, 0}, kDrawAxisY{0, 1, 0}, kDrawAxisZ{0, 0, 1};

// The matrix without its translation.
glm::mat4 rotationOf(glm::mat4 m) {
    m[3] = glm::vec4(0, 0, 0, 1);
    return m;
}

// Heading, then roll, then pitch (nose up), about the car's own axes.
glm::mat4 attitude(const glm::vec3& position, float yaw, float roll, float pitch) {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), position);
    m = glm::rotate(m, yaw, kDrawAxisZ);
    m = glm::rotate(m, roll, kDrawAxisX);
    return glm::rotate(m, -pitch, kDrawAxisY);
}

}  // namespace

std::array<glm::mat4, Car::kPartCount> Car::partMatrices() const {
    if (!vehicle) return arcadePartMatrices();
    const glm::mat4 body = bodyWorld() * local;
    std::array<glm::mat4, kPartCount> parts;
    parts.fill(body);
    const std::vector<Tire>& tires = vehicle->susp.tires;
    // Tyre records run front left, front right, rear right, rear left; the physics tyres swap the rear pair.
    constexpr std::array<int, 4> tireOf{0, 1, 3, 2};
    for (size_t w = 0; w < std::min<size_t>(wheelAxles.size(), 4); ++w) {
        // The record, not the list position, says which corner a wheel sits on.
        const int record = wheelRecords[w];
        const int t = tireOf[size_t(record)];
        const Tire& tire = tires[size_t(t)];
        // The wheel rises in model Z as its spring compresses beyond rest.
        const float dz = tire.compression - vehicle->staticCompression[size_t(t / 2)];
        const glm::vec3 p = wheelAxles[w];
        const glm::vec3 centre(body * glm::vec4(p.x, p.y, p.z + dz, 1.0f));
        const float angle = t < 2 ? -(vehicle->susp.steerWheels[size_t(t)] * frontSign) : 0.0f;
        const glm::mat4 brake = glm::rotate(glm::rotate(glm::translate(glm::mat4(1.0f), centre) * rotationOf(body), angle, kDrawAxisZ),
                                            wheelCamber[w], kDrawAxisX);
        parts[size_t(5 + record)] = brake;
        parts[size_t(1 + record)] = glm::rotate(brake, frontSign * wheelSpin[size_t(t)], kDrawAxisY);
    }
    placeDamageOverlays(parts, body);
    return parts;
}

std::array<glm::mat4, Car::kPartCount> Car::arcadePartMatrices() const {
    const glm::mat4 body = attitude(position, yaw, roll, pitch) * local;
    std::array<glm::mat4, kPartCount> parts;
    parts.fill(body);
    const float rolling = frontSign * spin;
    for (size_t w = 0; w < wheelAxles.size(); ++w) {
        // A wheel's parts follow its tyre record, so a skipped record moves no other wheel.
        const int record = wheelRecords[w];
        const float angle = wheelFront[w] ? steer * 0.45f * frontSign : 0.0f;
        const glm::vec3 centre(body * glm::vec4(wheelAxles[w], 1.0f));
        const glm::mat4 brake = glm::rotate(glm::rotate(glm::translate(glm::mat4(1.0f), centre) * rotationOf(body), angle, kDrawAxisZ),
                                            wheelCamber[w], kDrawAxisX);
        parts[size_t(5 + record)] = brake;
        parts[size_t(1 + record)] = glm::rotate(brake, rolling, kDrawAxisY);
    }
    placeDamageOverlays(parts, body);
    return parts;
}

void Car::placeDamageOverlays(std::array<glm::mat4, kPartCount>& parts, const glm::mat4& body) const {
    // An undamaged zone's overlay collapses to nothing.
    for (size_t k = 0; k < DamageParts::overlayZones.size(); ++k)
        parts[9 + k] = damage.level(DamageParts::overlayZones[k].zone) > 0 ? body : glm::mat4(0.0f);
}

glm::mat4 Car::shadowMatrix() const {
    const glm::mat4 m = vehicle ? glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 0.12f)) * bodyWorld() *
                                      glm::translate(glm::mat4(1.0f), glm::vec3(modelAxleMid, 0, 0))
                                : attitude(position + glm::vec3(0, 0, 0.12f), yaw, roll, pitch);
    return glm::scale(m, glm::vec3(1.2f * halfLength, 1.5f * halfWidth, 1));
}

void Car::applyDamageVisuals() {
    const bool broken = std::any_of(damage.zones.begin(), damage.zones.end(), [](int level) { return level > 1; });
    std::shared_ptr<platform::gpu::Texture> glass;
    if (broken) {
        if (glassBroken) return;
        if (brokenGlass) glass = brokenGlass();
        if (!glass) return;  // windows stay whole; a later call tries again
    } else if (!glassBroken) {
        return;
    }
    glassBroken = broken;
    for (const GlassDraw& g : glassDraws) {
        if (!mesh || g.index >= mesh->draws.size()) continue;
        DrawRange& range = mesh->draws[g.index];
        range.texture = broken ? glass : g.texture;
        range.color = broken ? std::array<float, 4>{1, 1, 1, std::max(g.color[3], 0.85f)} : g.color;
    }
}

PadFeedback Car::padFeedback() {
    PadFeedback feedback;
    if (!vehicle) {
        feedback.grounded = true;
        return feedback;
    }
    const PVehicle& v = *vehicle;
    const float speedNow = glm::length(v.rb.linearVel);
    const float redLine = v.specs.engine.RED_LINE;
    feedback.speed = speedNow;
    feedback.rpmFraction = v.engine.rpm / redLine;
    float slip = 0;
    for (const Tire& t : v.susp.tires) slip += std::abs(t.slip) + std::abs(t.lateralSpeed);
    feedback.slip = 0.25f * slip;
    // Each impact reaches one reader once.
    feedback.impact = vehicle->lastImpact;
    vehicle->lastImpact = 0;
    feedback.lockedWheel = speedNow > 3 && std::any_of(v.susp.tires.begin(), v.susp.tires.end(), [](const Tire& t) {
                               return t.brakeLocked && t.compression > 0;
                           });
    feedback.limiter = v.engine.rpm > redLine - 150 && v.controls.gas > 0.5f;
    feedback.nos = v.engine.nosEngaged >= 1;
    feedback.grounded = v.susp.numWheelsOnGround > 0;
    return feedback;
}

}  // namespace sorvanne
