// What a car hands to the renderer and the pads each frame.
#include "vehicle/Car.h"

#include "core/GPUMesh.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

namespace sorvanne {
namespace {

const glm::vec3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// The matrix without its translation.
glm::mat4 rotationOf(glm::mat4 m) {
    m[3] = glm::vec4(0, 0, 0, 1);
    return m;
}

// Heading, then roll, then pitch (nose up), about the car's own axes.
glm::mat4 attitude(const glm::vec3& position, float yaw, float roll, float pitch) {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), position);
    m = glm::rotate(m, yaw, kZ);
    m = glm::rotate(m, roll, kX);
    return glm::rotate(m, -pitch, kY);
}

}  // namespace

std::array<glm::mat4, Car::kPartCount> Car::partMatrices() const { return arcadePartMatrices(); }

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
        const glm::mat4 brake = glm::rotate(glm::rotate(glm::translate(glm::mat4(1.0f), centre) * rotationOf(body), angle, kZ),
                                            wheelCamber[w], kX);
        parts[size_t(5 + record)] = brake;
        parts[size_t(1 + record)] = glm::rotate(brake, rolling, kY);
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
    const glm::mat4 m = attitude(position + glm::vec3(0, 0, 0.12f), yaw, roll, pitch);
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
    feedback.grounded = true;
    return feedback;
}

}  // namespace sorvanne
