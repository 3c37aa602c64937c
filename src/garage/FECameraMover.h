#pragma once

#include "garage/FECameraAngle.h"

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <string_view>

namespace sorvanne {

// The front-end camera: a damped glide from one pose to another, and the orbit matrices of the
// pose it stands at. Frame thread only.
class FECameraMover {
public:
    struct Matrices {
        glm::mat4 view{1.0f};
        glm::mat4 proj{1.0f};  // reversed depth, near plane 0.1 m, no far plane
        glm::vec3 eye{0.0f};
    };

    // What the matrices are made from; SORVANNE_FE_CAM gives all of it at once.
    struct Orbit {
        float orbitV = 0, orbitH = 0, radius = 0, roll = 0, fov = 0;
        glm::vec3 lookAt{0.0f};
    };

    // Standing still at `angle`.
    explicit FECameraMover(const FECameraAngle& angle);

    FECameraAngle current;  // the pose drawn this frame
    float userH = 0;        // degrees added to the heading when the matrices are made

    const FECameraAngle& start() const { return start_; }
    const FECameraAngle& goal() const { return goal_; }
    float t() const { return t_; }          // seconds into the glide
    float total() const { return total_; }  // the glide's length; 0: no glide, the pose is goal

    // From the current pose to `to`, over its animSpeed (at least 0.05 s).
    void glide(const FECameraAngle& to);
    // Straight to `to`, with no glide.
    void snap(const FECameraAngle& to);
    // Advances the glide by dt seconds; a negative or non-finite step counts as none.
    void update(float dt);
    // View, projection and eye of the current pose around `origin`, the radius scaled by
    // radiusScale; SORVANNE_FE_CAM, when it holds six numbers or more, replaces the pose.
    Matrices matrices(glm::vec3 origin, float aspect, float radiusScale) const;

    // The glide's progress at s = t / total (0…1): a damped ease that lands on 1 at s = 1 and
    // overshoots by at most 2 %.
    static float ease(float s, float damping, int64_t periods);
    // The orbit a SORVANNE_FE_CAM value sets: comma-separated orbitV, orbitH, radius, lookAt x, y,
    // z and an optional fov (55 without), roll 0; pieces that are not numbers are skipped. None
    // with fewer than six numbers.
    static std::optional<Orbit> orbitOverride(std::string_view value);
    // The view, projection and eye of an orbit around `origin`, the heading turned by userH.
    static Matrices orbitMatrices(const Orbit& orbit, glm::vec3 origin, float aspect, float userH);

private:
    FECameraAngle start_, goal_;
    float t_ = 0, total_ = 0;
};

}  // namespace sorvanne
