/*
 * Steps the effects simulation once per rendered frame and turns its state into particle, flare
 * and shaft draws for each view. The opaque pass enters through openView, which records the camera
 * and, on a new frame index, runs step; the transparent pass then culls and sorts what the
 * simulation holds and hands it to the GPU side. The garage hook picks the mode: in the front end
 * cars, world emitters and flares are left out, while a garage context brings in its own placed
 * emitters. A view's opaque pass must come first, since openView resets the draw count that
 * encodeTransparent adds to.
 */
#include "fx/EffectsSystem.h"

#include "ai/AIVehicle.h"
#include "core/MathUtil.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvanne {

namespace {

// The viewpoint of a frame: the camera and the negated third row of the view rotation.
ParticleSystem::Viewpoint viewpointOf(const SceneFrame& frame) {
    // glm indexes columns first, so v[0..2][2] is the third row; negated, it is the world
    // direction of a camera that looks down its own −z.
    const glm::mat4& v = frame.view;
    return {frame.camPos, -glm::vec3(v[0][2], v[1][2], v[2][2])};
}

}  // namespace

EffectsSystem::Switches EffectsSystem::Switches::of(const char* value) {
    // The match is exact: null or other text keeps both defaults, and "hide" leaves `enabled`
    // true.
    Switches s;
    if (value && std::strcmp(value, "0") == 0) s.enabled = false;
    if (value && std::strcmp(value, "hide") == 0) s.hidden = true;
    return s;
}

EffectsSystem::EffectsSystem(EffectsHost host_, std::shared_ptr<const EffectsLibrary> library_,
                             std::unique_ptr<EffectsGPU> gpu_, bool hidden)
    : library(std::move(library_)), particles(library), carFX(particles, library->root),
      flares(library->root, library->flares), zone(*library), gpu(std::move(gpu_)), host(std::move(host_)),
      hidden_(hidden) {
    // Start from the clock's present value; from 0, the first wall-clock step in a garage would
    // come out as a full kMaxStep.
    lastWall = host.wallClock ? host.wallClock() : 0.0;
}

EffectsSystem::~EffectsSystem() = default;

GarageState EffectsSystem::garageState() const { return host.garage ? host.garage() : GarageState{}; }

bool EffectsSystem::inFrontEnd() const { return garageState().frontEnd; }

std::vector<std::shared_ptr<Car>> EffectsSystem::physicsCars() const {
    std::vector<std::shared_ptr<Car>> cars;
    auto take = [&](const std::shared_ptr<Car>& car) {
        // Compared by pointer, first occurrence kept: a car in both lists would otherwise be
        // updated twice and show doubled flares.
        if (car && std::find(cars.begin(), cars.end(), car) == cars.end()) cars.push_back(car);
    };
    for (const auto& car : engineCars) take(car);
    if (host.splitScreenCars)
        for (const auto& car : host.splitScreenCars()) take(car);
    return cars;
}

std::optional<RenderEffects::Fog> EffectsSystem::fog(int view, const glm::vec3& position) {
    const auto f = zone.fog(view, glm::vec4(position, 1.0f));
    if (!f) return std::nullopt;
    return Fog{f->params, f->colour};
}

void EffectsSystem::encodeOpaque(platform::gpu::RenderEncoder&, const SceneFrame& frame) { openView(frame); }

void EffectsSystem::openView(const SceneFrame& frame) {
    drawCalls_ = 0;
    // Recorded before the frame check, so further views of a frame count too. They arrive after
    // that frame's step and are used by the next one: step sees the new frame's first camera plus
    // the previous frame's later ones.
    camerasThisFrame.push_back(viewpointOf(frame));
    // Without the hook each call counts as a new frame and steps.
    const int64_t index = host.frameIndex ? host.frameIndex() : lastFrame + 1;
    if (index == lastFrame) return;
    lastFrame = index;
    step(frame);
    // The tint follows the camera of the frame's first view only.
    lastTint_ = inFrontEnd() ? std::nullopt : zone.tint(0, glm::vec4(frame.camPos, 1.0f));
}

void EffectsSystem::step(const SceneFrame& frame) {
    const double now = host.wallClock ? host.wallClock() : lastWall;
    const double previousWall = lastWall;
    lastWall = now;
    float dt = 0;
    if (lastTime) {
        // A hitch of 0.25 s advances only 0.1 s, and a scene clock that runs backwards gives 0.
        // The first step has no earlier time, so its dt is 0 as well.
        const float d = std::min(frame.time - *lastTime, kMaxStep);
        dt = d > 0 ? d : 0.0f;
    }
    lastTime = frame.time;

    const GarageState garage = garageState();
    // In a garage the scene clock may stand still, so the step comes from the garage or else from
    // wall time. That needs previousWall, taken before lastWall was overwritten.
    if (dt == 0 && garage.context)
        dt = garage.fixedStep ? *garage.fixedStep : float(std::clamp(now - previousWall, 0.0, double(kMaxStep)));

    // The list is empty when step is called without openView; the frame's own camera then stands
    // in.
    particles.interest = camerasThisFrame.empty() ? std::vector{viewpointOf(frame)} : camerasThisFrame;
    camerasThisFrame.clear();

    updateGarageEmitters(garage.context);

    const std::vector<std::shared_ptr<Car>> cars = garage.frontEnd ? std::vector<std::shared_ptr<Car>>{} : physicsCars();
    if (!garage.frontEnd) {
        std::vector<glm::vec3> at;
        for (const auto& car : cars) at.push_back(car->position);
        particles.serviceWorld(at);
        // Only the very first step can prewarm the world; if that step falls in the front end, the
        // chance is used up.
        if (firstFrame) particles.prewarmWorld(kWorldPrewarm);
    }
    firstFrame = false;
    // With dt 0 the groups, service and viewpoints above are still brought up to date, but nothing
    // moves.
    if (dt > 0) {
        carFX.update(cars, dt);
        particles.update(dt);
        flares.tick(dt);
    }
}

void EffectsSystem::updateGarageEmitters(const std::optional<GarageContext>& ctx) {
    const std::optional<std::string> key = ctx ? std::optional(ctx->key) : std::nullopt;
    // Called every step, so an unchanged key and model must return here, or the groups would be
    // torn down and prewarmed again each frame. The model is compared exactly: the slightest move
    // rebuilds them.
    if (key == feKey && (!ctx || ctx->model == feModel)) return;
    for (const auto& g : feGroups) particles.remove(g);
    feGroups.clear();
    feKey = key;
    feModel = ctx ? ctx->model : glm::mat4(1.0f);
    if (!ctx) return;
    const auto placed = library->frontendEmitters.find(ctx->key);
    if (placed == library->frontendEmitters.end()) return;
    for (const PlacedEmitter& e : placed->second) {
        const glm::vec4 world = ctx->model * e.matrix[3];
        if (ctx->clip) {
            const glm::vec4 c = *ctx->clip * world;
            // Tested on the emitter's origin in the box's own space, where the interior spans −1
            // to 1; height gets a margin, so z = 1.1 stays while x = 1.1 is dropped.
            if (std::abs(c.x) > 1 || std::abs(c.y) > 1 || std::abs(c.z) > 1.2f) continue;
        }
        const std::shared_ptr<EmitterGroup> group =
            particles.makeGroup(e.group, EmitterFlags::alwaysNear, ctx->model * e.matrix);
        if (!group) continue;
        group->autoUpdate = true;
        feGroups.push_back(group);
        // Run the group ahead by its longest particle life so it appears already filled; a life of
        // 25 s is cut to 10.
        float longest = 0;
        for (const Emitter& em : group->emitters) longest = std::max(longest, em.def.life);
        particles.prewarm(*group, std::min(longest, kMaxGaragePrewarm));
    }
}

void EffectsSystem::buildInstances(const SceneFrame& frame, const std::unordered_map<std::string, int>& slices) {
    blend.clear();
    add.clear();
    sorted_.clear();
    // The lists are cleared first, so a return here leaves no instances from an earlier view.
    if (slices.empty()) return;
    const Frustum frustum(frame.proj * frame.view);
    for (const auto& group : particles.groups)
        for (const Emitter& emitter : group->emitters) {
            if (emitter.particles.empty()) continue;
            const auto slice = slices.find(emitter.def.texture);
            if (slice == slices.end()) continue;
            const auto mode = library->textureBlend.find(emitter.def.texture);
            // A texture without a blend entry is drawn as blended.
            const bool additive = mode != library->textureBlend.end() && mode->second == 2;
            const int64_t n = emitter.def.animType;
            for (const Particle& p : emitter.particles) {
                // Written as negated comparisons so that a NaN size or alpha is dropped too.
                if (!(p.size > 0.001f) || !(p.colour.a > 0)) continue;
                const float h = 1.5f * p.size;
                bool inside = true;
                for (const glm::vec4& plane : frustum.planes) {
                    // The box corner farthest along the plane's normal: if even that one is behind
                    // the plane, the whole box is outside.
                    const glm::vec3 corner = p.pos + glm::vec3(plane.x >= 0 ? h : -h, plane.y >= 0 ? h : -h,
                                                               plane.z >= 0 ? h : -h);
                    if (plane.x * corner.x + plane.y * corner.y + plane.z * corner.z + plane.w < 0) {
                        inside = false;
                        break;
                    }
                }
                if (!inside) continue;
                glm::vec4 uv(0, 0, 1, 1);
                if (n >= 1) {
                    // In double: a grid of any side names its frame without overflow, exactly up to
                    // sides far past any texture's.
                    const double side = double(n), last = side * side - 1;
                    // The phase picks a cell of an n × n grid, rounded and clamped to the last.
                    // For n = 4 and phase 0.5: 0.5 · 15 + 0.5 = 8, so row 2, column 0 and uv (0,
                    // 0.5, 0.25, 0.75).
                    const double f = std::max(std::min(std::trunc(double(p.animPhase * float(last) + 0.5f)), last), 0.0);
                    const double row = std::floor(f / side), column = f - row * side;
                    uv = glm::vec4(float(column), float(row), float(column + 1), float(row + 1)) / float(side);
                }
                ParticleInstance inst;
                inst.posSize = glm::vec4(p.pos, p.size);
                // Divides by 128, so a component of 128 becomes 1 and larger ones go above it.
                inst.colour = p.colour * 0.0078125f;
                inst.uv = uv;
                // The angle counts 65536 to the turn: 16384 becomes a quarter turn in radians.
                inst.misc = {float(p.angle) * 2.0f * kPi / 65536.0f, float(slice->second),
                             float(emitter.def.axisConstraint), additive ? 1.0f : 0.0f};
                // Adding light gives the same sum in any order, so only blended particles pay for
                // the sort.
                if (additive) {
                    add.push_back(inst);
                } else {
                    const glm::vec3 d = p.pos - frame.camPos;
                    sorted_.emplace_back(glm::dot(d, d), inst);
                }
            }
        }
    // Farthest first by squared distance. Stable, so particles at equal distance keep their order
    // and do not swap from frame to frame.
    std::stable_sort(sorted_.begin(), sorted_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    blend.reserve(sorted_.size());
    for (const auto& [_, inst] : sorted_) blend.push_back(inst);
}

void EffectsSystem::buildFlares(const SceneFrame& frame) {
    flareList.clear();
    // flareList is already empty here, so the front end draws none.
    if (inFrontEnd()) return;
    const Frustum frustum(frame.proj * frame.view);
    const float projY = frame.proj[1][1];
    flares.gatherWorld(flareList, frustum, frame.camPos, projY);
    gatherCarFlares(flareList, frame, frustum, projY);
    gatherSun(flareList, frame, projY);
}

void EffectsSystem::gatherCarFlares(std::vector<FlareInstance>& out, const SceneFrame& frame, const Frustum& frustum,
                                    float projY) {
    const glm::vec3 cam = frame.camPos;
    auto near = [&](const glm::vec3& p) {
        return glm::length(p - cam) < kCarFlareDistance && LightFlares::boxInView(frustum, p, 4);
    };
    for (const std::shared_ptr<Car>& car : physicsCars()) {
        const glm::mat4 body = car->partMatrices()[0];
        if (!near(glm::vec3(body[3]))) continue;
        // These cars pass false for traffic and police lights; gear 0 is taken as reverse, and a
        // car without a vehicle never counts as reversing.
        const bool braking = car->lastDriver.brake > 0.05f || car->lastDriver.handBrake > 0.5f;
        const bool reversing = car->vehicle && car->vehicle->engine.gear == 0;
        flares.gatherCar(out, car->modelName, body, false, braking, reversing, false, frame.time, cam, projY);
    }
    aiCars_.clear();
    if (host.aiVehicles) host.aiVehicles(aiCars_);
    for (const AIVehicle* v : aiCars_) {
        if (!v || !v->model || !near(v->pos)) continue;
        // Fills the shared scratch aiParts_; only entry 0, the body, is used for the markers.
        v->model->partMatrices(v->pos, v->yaw, v->pitch, v->roll, v->steer, v->spin, v->damage.brokenSlots, aiParts_);
        // Offset by id, so the light bars of different cars do not flash in step.
        flares.gatherCar(out, v->model->name, aiParts_[0], v->kind == AIVehicle::Kind::traffic, v->braking, false,
                         v->lights, frame.time + 0.7f * float(v->id), cam, projY);
    }
}

void EffectsSystem::gatherSun(std::vector<FlareInstance>& out, const SceneFrame& frame, float projY) const {
    if (!frame.lighting.useSun || !host.sunPosition) return;
    const std::optional<glm::vec3> sun = host.sunPosition();
    if (!sun) return;
    const glm::vec3 to = *sun - frame.camPos;
    if (!(glm::length(to) > 0)) return;
    const glm::vec3 dir = glm::normalize(to);
    if (!(dir.z > 0)) return;
    // Fades the sun in above the horizon: dir.z = 0.05 gives 0.5, and from 0.1 up it is full. At
    // kSunDistance the flare is still short of the 500 m where LightFlares starts to fade.
    const float k = std::min(10 * dir.z, 1.0f);
    LightFlares::emit(out, frame.camPos + kSunDistance * dir, frame.camPos, k, flares.params[LightFlares::kSun], projY);
}

void EffectsSystem::encodeTransparent(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame) {
    // Leaves the counters of the last drawn view as they are; the simulation has already run in
    // the opaque pass.
    if (hidden_ || !gpu) return;
    buildInstances(frame, gpu->slice);
    buildFlares(frame);
    lastParticles = int64_t(blend.size() + add.size());
    lastFlares = int64_t(flareList.size());
    const std::optional<ShaftDraw> beams = shafts.items(garageState().scene);
    drawCalls_ += gpu->draw(encoder, blend, add, flareList, beams);
}

}  // namespace sorvanne
