/*
 * Runs the particle effects: builds groups of emitters by name from the library, times them, gives
 * birth to particles and ages them until they die. Each update first lets the self-updating groups
 * time and spawn, then ages the particles of all groups and drops the groups that are done. On top
 * of that, serviceWorld creates and removes the groups of placed emitters near given points, its
 * triggers waiting on the clock that update advances. All groups share one particle budget,
 * totalParticles, which has to follow every birth and removal. Seeded generators feed the random
 * choices, so the number and order of draws shape the result.
 */
#include "fx/ParticleSystem.h"

#include "core/Warn.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

namespace sorvanne {
namespace {
namespace particles {

constexpr float kRadiansPerDegree = 3.1415925f / 180.0f;
constexpr float kTurnsPerDegree = 182.04445f;  // 65536 / 360
constexpr float kPrewarmStep = 1.0f / 15.0f;
// Cosines of the half angle of view: 0.7 is about 46° and 0.55 about 57°. The wider one decides
// whether a world group exists, the narrower whether it spawns, so a group is already there when
// it comes into view.
constexpr float kConeCosine = 0.7f;
constexpr float kWorldConeCosine = 0.55f;
constexpr float kWorldSeenMargin = 20;  // m beyond the group's far clip

// The one generator of the simulation: a 32-bit linear congruential step; a draw is its top 24 bits
// as a fraction in [0, 1).
float draw(uint32_t& s) {
    // Unsigned overflow supplies the modulus 2^32.
    s = s * 1664525u + 1013904223u;
    // 24 bits fit a float exactly, so the quotient cannot round up to 1.
    return float(s >> 8) / 16777216.0f;
}

// The generator `steps` draws on, in as many doublings as the count has bits.
uint32_t leap(uint32_t s, uint64_t steps) {
    // (mul, add) is the combined step so far and (a, c) the step for the current power of two.
    // Five steps, binary 101, combine the single step and the fourfold one.
    uint32_t mul = 1, add = 0, a = 1664525u, c = 1013904223u;
    for (; steps; steps >>= 1) {
        if (steps & 1) {
            mul *= a;
            add = add * a + c;
        }
        // Doing (a, c) twice gives a² and c(a + 1), so c has to change before a is squared.
        c *= a + 1;
        a *= a;
    }
    return mul * s + add;
}

// The integer part of v, wrapped to 16 bits; 0 for a value that is not finite. Floats beyond 2^39
// are multiples of 65536, so wrapping them in double is exact.
uint16_t wrap16(float v) {
    if (!std::isfinite(v)) return 0;
    // Converting an out-of-range float straight to an integer is undefined, hence the remainder
    // first. −8192 leaves −8192 and becomes 57344, the same angle on a 65536-unit turn.
    double t = std::fmod(std::trunc(double(v)), 65536.0);
    if (t < 0) t += 65536.0;
    return uint16_t(t);
}

float clampByte(float v) { return v > 0 ? std::min(v, 255.0f) : 0.0f; }  // NaN becomes 0: unseen

glm::vec4 clampColour(glm::vec4 c) { return {clampByte(c.x), clampByte(c.y), clampByte(c.z), clampByte(c.w)}; }

// A grid coordinate of the world's emitter cells, held within 32 bits.
int32_t cellOf(float v) {
    // floor keeps cells equally wide on both sides of zero; truncation would merge the two around
    // it.
    const double c = std::floor(double(v) / double(ParticleSystem::kCell));
    if (!(c >= double(INT32_MIN))) return INT32_MIN;  // also NaN
    return int32_t(std::min(c, double(INT32_MAX)));
}

// Whether some viewpoint is closer than `limit` to `origin` and, when `cone` is given, looks toward
// it with a cosine above it.
bool seenFrom(const std::vector<ParticleSystem::Viewpoint>& interest, glm::vec3 origin, float limit,
              std::optional<float> cone) {
    for (const ParticleSystem::Viewpoint& v : interest) {
        const glm::vec3 to = origin - v.pos;
        const float d = glm::length(to);
        if (!(d < limit)) continue;
        // The dot product is a cosine only if v.dir has unit length. Closer than a millimetre
        // there is no usable direction to divide out, so the origin counts as seen.
        if (!cone || d < 0.001f || glm::dot(v.dir, to / d) > *cone) return true;
    }
    return false;
}

}  // namespace particles
}  // namespace

using namespace particles;

// Tells whether the emitter may spawn in this step. `time` counts down the current phase, and one
// call makes at most one change of state, however long dt is.
bool Emitter::control(float dt, float& carry, uint32_t& s) {
    const bool once = oneShot();
    // Cycling needs an on phase plus either an off phase or a one-shot ending; otherwise the
    // emitter goes to `on` and stays there.
    const bool cycles = (def.onCycle != 0 || def.onCycleVariance != 0) && (def.offCycle != 0 || def.offCycleVariance != 0 || once);
    const auto onLength = [&] { return def.onCycle + def.onCycleVariance * draw(s); };
    const auto offLength = [&] { return def.offCycle + def.offCycleVariance * draw(s); };
    carry = 0;
    float delay = def.startDelay;
    if (def.startDelayRandom) delay *= draw(s);  // drawn whatever the state
    switch (state) {
        case State::notStarted:
            if (delay != 0) {
                state = State::delaying;
                time = delay - dt;
                return false;
            }
            if (cycles) {
                state = State::onCycle;
                // This step already uses up dt of the first on phase; a phase shorter than the
                // step is held at 0 and ends on the next call.
                time = std::max(onLength() - dt, 0.0f);
            } else {
                state = State::on;
                time = 0;
            }
            return true;
        case State::delaying:
            time -= dt;
            if (time > 0) return false;
            carry = time;
            if (cycles) {
                state = State::onCycle;
                // time is zero or negative here, so the overshoot shortens the new phase and the
                // schedule does not drift: −0.03 plus 1 s leaves 0.97 s.
                time += onLength();
            } else {
                state = State::on;
                time = 0;
            }
            return true;
        case State::onCycle:
            time -= dt;
            if (time > 0) return true;
            carry = time + dt;  // the on-time left before this step
            if (once) {
                // `off` is final: control never leaves it, and updateGroup erases the emitter once
                // its particles are gone.
                state = State::off;
                time = 0;
            } else {
                state = State::offCycle;
                time += offLength();
            }
            return true;
        case State::offCycle:
            time -= dt;
            if (time > 0) return false;
            carry = time;
            state = State::onCycle;
            time += onLength();
            return true;
        case State::on: return true;
        case State::off: return false;
    }
    return false;
}

ParticleSystem::ParticleSystem(std::shared_ptr<const EffectsLibrary> lib) : library(std::move(lib)) {
    world.reserve(library->worldEmitters.size());
    for (const PlacedEmitter& placed : library->worldEmitters) {
        const int index = int(world.size());
        // Trigger states: 1 is armed, 2 means its burst was started, 3 waits out the reset time.
        // Each trigger starts armed.
        world.push_back({placed, nullptr, std::vector<int>(placed.triggers.size(), 1),
                         std::vector<float>(placed.triggers.size(), 0.0f)});
        // The cell ignores height, and the stored index is the entry's place in `world`, so that
        // vector must not be reordered.
        worldGrid[{cellOf(placed.matrix[3].x), cellOf(placed.matrix[3].y)}].push_back(index);
    }
}

// Returns null for an unknown name, a group without emitters or one that would pass the memory
// bound, so callers have to test the result.
std::shared_ptr<EmitterGroup> ParticleSystem::makeGroup(const std::string& name, EmitterFlags flags,
                                                        const glm::mat4& matrix) {
    const auto found = library->groups.find(name);
    if (found == library->groups.end() || found->second.emitters.empty()) return nullptr;
    const EmitterGroupDef& def = found->second;
    size_t held = 0;
    // The bound counts the emitters of the groups still held, not their particles, which
    // maxParticles limits separately.
    for (const auto& g : groups) held += g->emitters.size();
    if ((held + def.emitters.size()) > kMaxEmitterBytes / sizeof(Emitter)) {
        if (toldGroups_.insert(name).second)
            warn("efectos: el grupo «" + name + "» no se crea: sus " + std::to_string(def.emitters.size()) +
                 " emisores, con los " + std::to_string(held) + " que ya hay, ocuparían más de " +
                 std::to_string(kMaxEmitterBytes >> 20) + " MiB");
        return nullptr;
    }

    auto group = std::make_shared<EmitterGroup>();
    group->def = def;
    group->flags = flags;
    group->matrix = matrix;
    // Ranges apply only when there is exactly one per emitter; with any other count the emitters
    // keep their default limits.
    const bool ranged = def.intensityRanges.size() == def.emitters.size();
    group->emitters.reserve(def.emitters.size());
    for (size_t i = 0; i < def.emitters.size(); ++i) {
        Emitter& e = group->emitters.emplace_back();
        e.def = library->emitters[size_t(def.emitters[i])];
        e.defIndex = def.emitters[i];
        // Each emitter gets its own seed from the system's generator, so what one emitter spawns
        // does not shift the draws of another. The order in which groups are made does decide the
        // seeds.
        e.seed = uint32_t(double(draw(seed)) * 2147483648.0);
        e.forcedOneShot = flags.contains(EmitterFlags::oneShot);
        if (ranged) {
            const glm::vec2 r = def.intensityRanges[i];
            if (r.x >= r.y) e.maxIntensity = 1;  // and min 0: a range the wrong way round means all
            else e.minIntensity = r.x, e.maxIntensity = r.y;
        }
    }
    groups.push_back(group);
    return group;
}

// Gates spawning, while near() gates ageing without the cone. Looking away therefore stops births
// but lets living particles go on; going past farClip drops them. With no viewpoints both answer
// true, which prewarm relies on.
bool ParticleSystem::visible(const EmitterGroup& group) const {
    if (group.flags.contains(EmitterFlags::alwaysNear) || interest.empty()) return true;
    const std::optional<float> cone =
        group.flags.contains(EmitterFlags::noViewCone) ? std::nullopt : std::optional<float>(kConeCosine);
    return seenFrom(interest, group.origin(), group.def.farClip, cone);
}

bool ParticleSystem::near(const EmitterGroup& group) const {
    if (group.flags.contains(EmitterFlags::alwaysNear) || interest.empty()) return true;
    return seenFrom(interest, group.origin(), group.def.farClip, std::nullopt);
}

void ParticleSystem::updateGroup(EmitterGroup& group, float dt) {
    if (!group.enabled || !(dt > 0)) return;
    const bool seen = visible(group);
    for (Emitter& e : group.emitters) {
        float carry = 0;
        // control runs even for an unseen group, so its phases keep time and it does not restart
        // when it comes back into view.
        const bool may = e.control(dt, carry, controlSeed);
        if (seen && may && dt + carry > 0) spawn(group, e, dt + carry);
    }
    std::erase_if(group.emitters, [](const Emitter& e) { return e.state == Emitter::State::off && e.particles.empty(); });
    // all_of is true for an empty list, hence the first test; update erases groups without
    // emitters by itself.
    if (!group.emitters.empty() &&
        std::all_of(group.emitters.begin(), group.emitters.end(), [](const Emitter& e) { return e.state == Emitter::State::off; }))
        group.orphan = true;
}

void ParticleSystem::spawn(EmitterGroup& group, Emitter& e, float window) {
    const EmitterDef& d = e.def;
    const float intensity = group.intensity;
    if (intensity <= 0 || intensity > e.maxIntensity || intensity < e.minIntensity) return;
    // Variance lowers the rate without a draw: at intensity 0.5, 40 particles and variance 0.25
    // give 15 a second.
    const float rate = intensity * d.numParticles * (1 - d.numParticlesVariance);
    // A one-shot without an on phase has no duration to spread its particles over, so it releases
    // at once what it would emit during its shortest life: 15 a second with a life of 2 s and no
    // variance makes 30.
    const bool burst = e.oneShot() && d.onCycle == 0 && d.onCycleVariance == 0;
    const float span = burst ? d.life * (1 - d.lifeVariance) : window;
    const float wanted = rate * span;
    // No count of particles to step through: nothing is spawned, and the emitter is named once.
    if (!std::isfinite(wanted)) {
        if (toldEmitters_.insert(e.defIndex).second) {
            char line[320];
            std::snprintf(line, sizeof line,
                          "efectos: el emisor «%s» no emite: NumParticles %g durante %g s (a intensidad %g) no da una "
                          "cuenta de partículas",
                          d.name.c_str(), double(d.numParticles), double(span), double(intensity));
            warn(line);
        }
        return;
    }
    // The data may ask for any count; a float's integer part is exact, and past 2^32 only its
    // remainder matters to the generator.
    double n = std::trunc(double(wanted));
    // Steps asking for less than one particle save up: 0.4 a step gives 0.4, 0.8, then 1.2, which
    // yields one particle and leaves 0.2.
    if (n == 0) {
        e.accumulation += wanted;
        if (e.accumulation > 1) {
            e.accumulation -= 1;
            n = 1;
        }
    }
    if (n < 1) return;

    const glm::mat4& m = group.matrix;
    // The first three columns are the group's axes, c2 being the one the emission cone opens
    // around; the fourth is its position.
    const glm::vec3 c0(m[0]), c1(m[1]), c2(m[2]), origin(m[3]);
    uint32_t s = e.seed;
    // A nonzero smallest speed selects emission by direction and speed; zero selects the velocity
    // box of velStart and velDelta.
    const float smin = d.speed * (1 - d.speedVariance);
    // Centres the draw on zero: a 30° spread gives angles from −15° up to 15°.
    const auto spread = [&](float r) { return (d.spreadAngle * r - d.spreadAngle / 2) * kRadiansPerDegree; };
    const LifeCurve& extra = d.extra;
    const glm::vec4 startExtra = extra.eval(0), startColour = clampColour(d.colour.eval(0));
    // Squared in double: a grid of any side gives its frame count without overflow.
    const double frames = double(d.animType) * double(d.animType);
    // The draws of an attempt up to the budget test: motion, box, life, angle, inheritance.
    const uint32_t drawsBeforeBudget = (smin != 0 ? (d.spreadAsDisc ? 3 : 4) : 7) + 5 + (d.motionInherit != 0 ? 1 : 0);
    for (uint32_t i = 0; double(i) < n; ++i) {
        if (totalParticles >= maxParticles) {
            // The attempts left create nothing yet spend their draws: leap over them at once.
            const auto left = uint32_t(std::fmod(n, 4294967296.0)) - i;
            // With 12 particles wanted and the budget reached at i = 7, five attempts remain; at 8
            // draws each the generator moves on 40 steps.
            s = leap(s, uint64_t(drawsBeforeBudget) * left);
            break;
        }
        Particle p;
        // Separate declarators run left to right, whereas draws written as arguments of one call
        // would have no fixed order. Adding or removing a draw before the rotation one also means
        // changing drawsBeforeBudget.
        const float r0 = draw(s), r1 = draw(s), r2 = draw(s);
        if (smin != 0) {
            glm::vec3 dir;
            if (d.spreadAsDisc) {
                const float theta = spread(r1), phi = (r2 * 360 - 180) * kRadiansPerDegree;
                // With theta 0 the direction runs round the circle of c0 and c1, phi 90° being c1
                // itself; theta tilts it out of that plane along c2.
                dir = c0 * std::cos(theta) * std::cos(phi) + c1 * std::sin(phi) - c2 * std::sin(theta) * std::cos(phi);
            } else {
                const float r3 = draw(s);
                // The turns are about the world's axes, not the group's, and the rightmost applies
                // first: z, then y, then x.
                const glm::quat q = glm::angleAxis(spread(r1), glm::vec3(1, 0, 0)) *
                                    glm::angleAxis(spread(r2), glm::vec3(0, 1, 0)) *
                                    glm::angleAxis(spread(r3), glm::vec3(0, 0, 1));
                dir = q * c2;
            }
            // The draw fills the gap up to full speed: speed 10 with variance 0.2 gives 8 to 10.
            p.vel = dir * (smin + d.speed * d.speedVariance * r0);
        } else {
            const float r3 = draw(s), r4 = draw(s), r5 = draw(s), r6 = draw(s);
            // Here the box starts at velStart and stays in world axes; the other branch centres it
            // there and turns the velocity by the group's axes. With start 1 and delta 2 that is 1
            // to 3 against −1 to 3. The acceleration is in world axes either way.
            if (d.eliminateRandomness) {
                p.vel = d.velStart + d.velDelta * glm::vec3(r1, r2, r3);
                p.acc = d.accStart + d.accDelta * glm::vec3(r4, r5, r6);
            } else {
                const glm::vec3 local = d.velStart + d.velDelta * (2.0f * glm::vec3(r3, r2, r1) - 1.0f);
                p.vel = c0 * local.x + c1 * local.y + c2 * local.z;
                p.acc = d.accStart + d.accDelta * (2.0f * glm::vec3(r4, r5, r6) - 1.0f);
            }
        }
        const float bx = draw(s), by = draw(s), bz = draw(s);
        // volExtent is the full width of the box, so half of it lies on each side of volCenter,
        // measured along the group's axes.
        const glm::vec3 offset = d.volCenter + d.volExtent * (glm::vec3(bx, by, bz) - 0.5f);
        p.pos = origin + c0 * offset.x + c1 * offset.y + c2 * offset.z;
        const float drawnLife = d.life * (1 - d.lifeVariance) + d.life * d.lifeVariance * draw(s);
        p.life = std::min(drawnLife, 60.0f);
        // Ageing measures against the emitter's own life: past 60 s a particle is born that far
        // into its curves, and may never be seen. Said once, naming the emitter.
        if (drawnLife > 60 && toldLives_.insert(e.defIndex).second) {
            char line[320];
            std::snprintf(line, sizeof line,
                          "efectos: el emisor «%s» tiene Life %g: sus partículas viven como mucho 60 s y nacen al %.0f %% "
                          "de su vida",
                          d.name.c_str(), double(d.life), 100.0 * (1.0 - 60.0 / std::max(double(d.life), 0.0001)));
            warn(line);
        }
        // Angles are kept in 65536ths of a turn: a range of 90° is about 16384 units, drawn from
        // −8192 to 8192 and then wrapped.
        const float range = d.initialAngleRange * kTurnsPerDegree;
        const uint16_t a = wrap16(range * draw(s) - range / 2);
        if (d.motionInherit != 0) {
            const float k = std::clamp(d.motionInherit * (1 - d.motionInheritVariance) +
                                           d.motionInherit * d.motionInheritVariance * draw(s),
                                       0.0f, 1.0f);
            // With motionLive the group's movement is added in age instead, so adding its velocity
            // here would count it twice. The draw for k is spent all the same, as
            // drawsBeforeBudget expects.
            if (!d.motionLive) p.vel += group.inheritVelocity * k;
        }
        // The turning direction is read from a bit of this state, so it costs no draw of its own.
        const uint32_t turnState = s;
        const float boost = d.rotationVariance * draw(s);
        // Stores a boost of 0 to 1 in one byte, which age turns back into a factor of 1 to 2: 0.5
        // is kept as 127.
        p.rotOffset = boost > 0 ? uint8_t(std::min(boost, 1.0f) * 255) : 0;
        // The phase is a fraction of the whole animation. A side of 4 means 16 frames and any
        // phase below 1; a single frame gives 0.
        if (d.animType >= 1 && d.randomStartFrame) p.animPhase = draw(s) * float(frames - 1) / float(std::max(frames - 1, 1.0));
        const bool reverse = d.randomRotationDirection && (turnState & 1) != 0;
        const float base = float((a & 0xFFFE) | (reverse ? 1 : 0));
        p.angle = wrap16(base + (reverse ? -startExtra.y : startExtra.y));
        p.initialAngle = uint8_t((a & 0xFFFE) >> 8);
        p.colour = startColour;
        p.size = startExtra.x;
        e.particles.push_back(p);
        ++totalParticles;
    }
    // Written back so the next spawn continues the sequence instead of repeating these particles.
    e.seed = s;
    // Gives age a starting point, so the first particles are not moved by the group's earlier
    // travel.
    if (d.motionLive && !e.lastOrigin) e.lastOrigin = origin;
}

void ParticleSystem::age(EmitterGroup& group, float dt) {
    const bool close = near(group);
    const glm::vec3 origin = group.origin();
    for (Emitter& e : group.emitters) {
        if (e.particles.empty()) {
            // Forgets the position while nothing lives, so that travel made meanwhile is not added
            // to the next particles.
            e.lastOrigin.reset();
            continue;
        }
        if (!close) {
            totalParticles -= int(e.particles.size());
            e.particles.clear();
            continue;
        }
        const EmitterDef& d = e.def;
        glm::vec3 motion(0.0f);
        if (d.motionLive) {
            if (e.lastOrigin) motion = origin - *e.lastOrigin;
            e.lastOrigin = origin;
        }
        const double frames = double(d.animType) * double(d.animType);
        // Share of the animation played in this step: 0.5 s at 8 frames a second over 16 frames is
        // 0.25.
        const float phaseStep = frames > 0 ? dt * d.animFPS / float(frames) : 0.0f;
        const float defLife = std::max(d.life, 0.0001f);
        const float killAt = std::trunc(d.alphaToKillAt);
        size_t kept = 0;
        for (Particle& p : e.particles) {
            // Survivors are copied down over the dead, so `continue` is what removes a particle.
            // `kept` never passes the one being read, and the order is preserved.
            if (p.life <= dt) continue;
            if (frames > 0) {
                const float phase = p.animPhase + phaseStep;
                p.animPhase = std::isfinite(phase) ? phase - std::floor(phase) : 0.0f;
            }
            // Drag grows with the square of the speed. With drag 0.5 and a 0.1 s step, speed 10
            // loses half; at 30 the factor would be −1.5, and the limit of −1 stops the particle
            // rather than throwing it backwards.
            if (d.drag > 0) p.vel += p.vel * std::max(-d.drag * dt * glm::length(p.vel), -1.0f);
            // Gravity replaces the particle's own acceleration; the two are not added.
            if (d.gravity == 0) p.vel += p.acc * dt;
            else p.vel.z -= d.gravity * dt;
            p.life -= dt;
            // Measured against the emitter's life, so particles with shorter lives start further
            // along the curves and all end at 1: 1.5 s out of 2 s starts at 0.25.
            const float ageNow = 1 - p.life / defLife;
            const glm::vec4 x = d.extra.eval(ageNow);
            const float turn = x.y * (1 + float(p.rotOffset) / 255.0f);
            p.angle = wrap16(float(p.initialAngle) * 257.0f + ((p.initialAngle & 1) ? -turn : turn));
            const glm::vec4 c = clampColour(d.colour.eval(ageNow));
            // Both sides are whole numbers, so with a threshold of 0 an alpha of 0.9 already
            // kills.
            if (!d.noKillAtAlpha && std::trunc(c.w) <= killAt) continue;
            // `motion` is a distance covered since the last ageing, not a speed, so it is not
            // multiplied by dt.
            p.pos += p.vel * dt + motion;
            p.size = x.x;
            p.colour = c;
            e.particles[kept++] = p;
        }
        totalParticles -= int(e.particles.size() - kept);
        e.particles.resize(kept);
    }
}

void ParticleSystem::update(float dt) {
    // Written this way round so that a NaN step is refused as well.
    if (!(dt > 0)) return;
    clock += dt;
    // Groups without autoUpdate spawn only when someone calls updateGroup on them, yet the next
    // loop ages them too.
    for (const auto& group : groups)
        if (group->autoUpdate) updateGroup(*group, dt);
    for (const auto& group : groups) age(*group, dt);
    std::erase_if(groups, [](const std::shared_ptr<EmitterGroup>& g) {
        if (g->emitters.empty()) return true;
        if (!g->orphan) return false;
        return std::all_of(g->emitters.begin(), g->emitters.end(), [](const Emitter& e) { return e.particles.empty(); });
    });
}

void ParticleSystem::remove(const std::shared_ptr<EmitterGroup>& group) {
    const auto it = std::find(groups.begin(), groups.end(), group);
    if (it == groups.end()) return;
    for (const Emitter& e : group->emitters) totalParticles -= int(e.particles.size());
    // Others may still hold the group. Emptying it keeps a later ageing from taking the same
    // particles off the budget again.
    for (Emitter& e : group->emitters) e.particles.clear();
    groups.erase(it);
}

void ParticleSystem::prewarm(EmitterGroup& group, float seconds) {
    // Without viewpoints the group counts as seen and near, so it fills up wherever the camera is;
    // the list must be put back afterwards.
    const std::vector<Viewpoint> saved = std::exchange(interest, {});
    // Only whole steps are run: 2.5 s gives 37. Negative or NaN seconds give none, and the clock
    // does not advance.
    const double steps = std::floor(double(seconds) * 15.0);
    const int count = steps > 0 ? int(std::min(steps, double(INT_MAX))) : 0;
    for (int i = 0; i < count; ++i) {
        updateGroup(group, kPrewarmStep);
        age(group, kPrewarmStep);
    }
    interest = saved;
}

void ParticleSystem::prewarmWorld(float seconds) {
    // Reaches only entries whose group already exists, so serviceWorld has to run first.
    for (WorldEntry& entry : world)
        if (entry.group && entry.placed.triggers.empty()) prewarm(*entry.group, seconds);
}

bool ParticleSystem::live(const std::shared_ptr<EmitterGroup>& group) const {
    // Holding a pointer proves nothing, since update may have erased the group from the list
    // already.
    return group && std::find(groups.begin(), groups.end(), group) != groups.end();
}

void ParticleSystem::serviceWorld(std::span<const glm::vec3> triggerAt) {
    std::vector<int> active;
    for (const glm::vec3& p : triggerAt) {
        // 64-bit, so that stepping one cell past the 32-bit limits does not overflow.
        const int64_t cx = cellOf(p.x), cy = cellOf(p.y);
        for (int64_t x = cx - 1; x <= cx + 1; ++x)
            for (int64_t y = cy - 1; y <= cy + 1; ++y) {
                if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
                const auto cell = worldGrid.find({int32_t(x), int32_t(y)});
                if (cell != worldGrid.end()) active.insert(active.end(), cell->second.begin(), cell->second.end());
            }
    }
    // Neighbouring points share cells and so repeat indices; a repeated entry would be serviced
    // twice. The binary search below also needs the order.
    std::sort(active.begin(), active.end());
    active.erase(std::unique(active.begin(), active.end()), active.end());

    // A burst removed here leaves its trigger in state 2. When the entry is active again live() is
    // false, and the reset wait begins only then.
    for (size_t i = 0; i < world.size(); ++i)
        if (world[i].group && !std::binary_search(active.begin(), active.end(), int(i))) {
            remove(world[i].group);
            world[i].group.reset();
        }

    for (const int i : active) {
        WorldEntry& entry = world[size_t(i)];
        if (!library->groups.count(entry.placed.group)) continue;
        const glm::vec3 origin(entry.placed.matrix[3]);
        if (!entry.placed.triggers.empty()) {
            for (size_t k = 0; k < entry.placed.triggers.size(); ++k) {
                const EmitterTrigger& t = entry.placed.triggers[k];
                switch (entry.triggerState[k]) {
                    case 2:
                        if (!live(entry.group)) {
                            entry.group.reset();
                            entry.triggerState[k] = 3;
                            entry.triggerEnd[k] = clock;
                        }
                        break;
                    case 1: {
                        const bool inside = std::any_of(triggerAt.begin(), triggerAt.end(), [&](const glm::vec3& p) {
                            const glm::vec3 d = p - t.pos;
                            return glm::dot(d, d) < t.radius * t.radius;
                        });
                        // An entry holds one group, so its triggers take turns: none fires while
                        // another's burst is alive.
                        if (!inside || live(entry.group)) break;
                        // Set even if makeGroup fails, so a refused group is tried again only
                        // after the reset time.
                        entry.triggerState[k] = 2;
                        entry.group = makeGroup(entry.placed.group, EmitterFlags::world | EmitterFlags::oneShot,
                                                entry.placed.matrix);
                        if (entry.group) {
                            // One burst, then it goes once its particles have died.
                            updateGroup(*entry.group, 1.0f / 30.0f);
                            // Stops further spawning, while age still moves the particles that
                            // were born and update erases the group after the last one.
                            entry.group->enabled = false;
                            entry.group->orphan = true;
                        }
                        break;
                    }
                    case 3:
                        // A burst noticed as ended at clock 20 with a reset of 5 arms again once
                        // the clock is past 25.
                        if (t.reset < clock - entry.triggerEnd[k]) entry.triggerState[k] = 1;
                        break;
                }
            }
            continue;
        }
        const float farClip = library->groups.at(entry.placed.group).farClip;
        const bool seen = interest.empty() || seenFrom(interest, origin, farClip + kWorldSeenMargin, kWorldConeCosine);
        if (!seen) {
            if (entry.group) remove(entry.group);
            entry.group.reset();
        } else if (!entry.group) {
            // Made only when no handle is held. A group that ended by itself keeps its handle
            // here, so it does not restart until the entry has been out of view or range.
            entry.group = makeGroup(entry.placed.group, EmitterFlags::world, entry.placed.matrix);
            if (entry.group) entry.group->autoUpdate = true;
        }
    }
}

}  // namespace sorvanne
