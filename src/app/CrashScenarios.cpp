/*
 * Stages crash scenes by name and returns each one's measurements as a JSON record. A scene calls
 * reset() first, since that clears the AI cars and old events, then makes its cars, gives the rig
 * a driver for the player's car and hands run() a callback. run() calls it before each frame,
 * advances the rig and tallies events, impulse and overlap. Most callbacks take the first event as
 * the hit and time their shots in frames from it. The road scenes measure along and across the
 * straight the stage was given.
 */
#include "app/CrashScenarios.h"

#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/DecimalText.h"
#include "app/WindowlessRun.h"
#include "core/Collision.h"
#include "core/MathUtil.h"
#include "core/Percentile.h"
#include "core/Warn.h"
#include "crash/CrashGeometry.h"
#include "crash/CrashWorld.h"
#include "engine/Engine.h"
#include "frontend/FEUI.h"
#include "physics/PhysicsMath.h"
#include "platform/Paths.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <set>

namespace sorvanne {
namespace {

using nlohmann::json;
using Kind = AIVehicle::Kind;

json point(glm::vec3 p) { return json::array({decimalValue(p.x), decimalValue(p.y), decimalValue(p.z)}); }

json zones(const DamageState& d) { return json(std::vector<int>(d.zones.begin(), d.zones.end())); }

// Into [−π, π] by whole turns.
float wrapped(float a) {
    constexpr float kTurn = 2 * kPi;
    // Infinity would never come into range by whole turns, and NaN would pass both loops
    // unchanged. A turn from 3.1 to −3.1 is a difference of −6.2, which becomes about 0.08, the
    // small turn it really is.
    if (!std::isfinite(a)) return 0;
    while (a > kPi) a -= kTurn;
    while (a < -kPi) a += kTurn;
    return a;
}

float kmh(const Car& car) { return std::abs(car.speed) * 3.6f; }

// Sets a just-placed car rolling at `kmh` along its heading, wheels and engine matched. From rest
// the sample car's flat-out launch stages no crash: its burn-out turns it about 9° to the right,
// so the oncoming car passes some 3 m beside it, and it covers about 64 m of a 5 s run, short of
// the police car parked 90 m ahead (that needs 7 m/s² from a car whose rear tyres give about 5).
void rolling(Car& car, float kmh) {
    // Without a physics vehicle the plain speed is all there is to set.
    if (!car.vehicle) {
        car.speed = kmh / 3.6f;
        return;
    }
    PVehicle& v = *car.vehicle;
    const float speed = kmh / 3.6f;
    // Forward is the body's local z, turned into the world by its orientation; 90 km/h becomes 25
    // m/s along it. A car turned after this call would keep moving the old way.
    v.rb.linearVel = rotate(v.rb.orientation, {0, 0, 1}) * speed;
    v.susp.matchSpeed(speed);
    v.engine.matchSpeed(speed);
    car.speed = speed;
}

// The wreck of a rammed cop after a run.
json copRecord(const AIVehicle& cop, const CrashStage::Tally& tally) {
    // Zones, life and panels are the cop's state at the time of the call, while impulse and
    // penetration come from the one run in `tally`. A damage total of 1 or more counts as wrecked,
    // and the set bits of brokenSlots give the number of panels.
    return {{"copZones", zones(cop.damage)},
            {"copLife", decimalValue(cop.damage.total)},
            {"brokenPanels", std::popcount(cop.damage.brokenSlots)},
            {"destroyed", cop.damage.total >= 1},
            {"impulse", decimalValue(tally.maxImpulse)},
            {"maxPenetrationM", decimalValue(tally.maxPen)}};
}

// A car that could not be made: said on its own line; the record keeps only its name and log.
json couldNotMake(const std::string& model) {
    warn("no se pudo crear el coche de IA " + model);
    return json::object();
}

const char* uiStateName(const Engine& engine) {
    if (!engine.ui) return "-";
    switch (engine.ui->state) {
    case FEUI::State::splash: return "splash";
    case FEUI::State::menu: return "menu";
    case FEUI::State::game: return "game";
    case FEUI::State::pause: return "pause";
    case FEUI::State::modal: return "modal";
    case FEUI::State::garage: return "garage";
    }
    return "-";
}

// The depth two primitives overlap by; 0 when apart.
float depth(const CrashPrim& a, const CrashPrim& b) {
    if (a.sphere && b.sphere) {
        // Radii of 0.5 and 0.7 with centres 1 apart overlap by 0.2.
        const float d = glm::length(a.c - b.c);
        return d < a.r + b.r ? a.r + b.r - d : 0.0f;
    }
    if (a.sphere != b.sphere) {
        // Sorts the pair into sphere and box, so the order of the arguments does not matter.
        const CrashPrim& s = a.sphere ? a : b;
        const CrashPrim& box = a.sphere ? b : a;
        const glm::vec3 q = box.closest(s.c);
        const float d = glm::length(s.c - q);
        // The centre lies outside the box here, so the overlap is how far the radius reaches past
        // the nearest point.
        if (d > 1e-5f) return d < s.r ? s.r - d : 0.0f;
        // With the centre inside, the way out is through the nearest face: the smallest of the
        // three margins, plus the radius to bring the whole sphere out. Half sizes 1, 0.5 and 2
        // with the centre 0.2 off along the first axis leave 0.8, 0.5 and 2, so the depth is 0.5
        // plus the radius.
        float inside = box.e.x - std::abs(glm::dot(box.ax[0], s.c - box.c));
        for (int i = 1; i < 3; ++i) inside = std::min(inside, box.e[i] - std::abs(glm::dot(box.ax[i], s.c - box.c)));
        return s.r + inside;
    }
    const auto contact = CrashGeometry::boxBox(a, b);
    return contact ? contact->depth : 0.0f;
}

}  // namespace

// The right-hand side is the direction turned a quarter clockwise seen from above: (1, 0) gives
// (0, −1). This holds as a unit offset only for a level direction of length 1.
CrashStage::CrashStage(CrashTestRig& rig, glm::vec3 p0, const CrashTestRig::Straight& s)
    : rig_(rig), p0_(p0), start_(s.start), dir_(s.dir), right_(s.dir.y, -s.dir.x, 0),
      heading_(std::atan2(s.dir.y, s.dir.x)) {}

json CrashStage::play(const std::string& name) {
    if (name == "frontal") return frontal();
    if (name == "lateral") return lateral();
    if (name == "pit") return pit();
    if (name == "rompibles") return rompibles();
    if (name == "derrumbe") return derrumbe();
    if (name == "rendimiento") return rendimiento();
    return {{"error", "escenario desconocido"}};
}

void CrashStage::reset(glm::vec3 p, float yaw) {
    Engine& engine = rig_.engine();
    // The last scene's AI cars go first, so none can touch the car placed below.
    rig_.clearAI();
    if (engine.uiHolds()) engine.ui->startHUDOnly();
    engine.mode = Engine::Mode::drive;
    engine.car->place(p, yaw, *engine.collision, 50);
    engine.car->damage = DamageState{};
    // Clearing the damage alone would leave the model showing the last scene's dents; this brings
    // the visuals in line with it.
    engine.car->applyDamageVisuals();
    // Scenes take a non-empty event list as their hit, so a leftover event would start their
    // timing too early.
    rig_.crash->events.clear();
    rig_.crash->logLines.clear();
    rig_.ai->police->heat = 1;
}

CrashStage::Tally CrashStage::run(double seconds, const std::function<void(int)>& each) {
    Tally tally;
    const int frames = WindowlessRun::frameCount(seconds * 60);
    for (int f = 0; f < frames; ++f) {
        // Called before the frame, so what the callback sees at f is the outcome of frame f − 1.
        // The last frame's events reach the tally but no callback.
        each(f);
        rig_.frame(kStep);
        const std::vector<CrashEvent>& events = rig_.crash->events;
        if (events.empty()) continue;
        // The whole list is added after each frame, which counts right only while it holds that
        // frame's events alone.
        tally.events += int(events.size());
        for (const CrashEvent& e : events) {
            tally.maxImpulse = std::max(tally.maxImpulse, e.impulse);
            // Slower touches, such as cars resting against each other, count as events but not as
            // impacts. Their impulse still enters the maximum.
            if (e.closing > 1) ++tally.impacts;
        }
        tally.maxPen = std::max(tally.maxPen, overlap(events));
    }
    return tally;
}

float CrashStage::overlap(std::span<const CrashEvent> events) {
    float deepest = 0;
    for (const CrashEvent& e : events) {
        // An event with a body on one side only has no second shape to overlap with.
        if (!e.a || !e.b) continue;
        // Both bodies are refreshed before their shapes are compared, so the depth is that of
        // their present poses. Each shape of one is then tried against each of the other: 3 and 4
        // shapes make 12 pairs.
        e.a->refresh();
        e.b->refresh();
        for (const CrashPrim& a : e.a->prims)
            for (const CrashPrim& b : e.b->prims) deepest = std::max(deepest, depth(a, b));
    }
    return deepest;
}

// Head-on into a traffic car driving at the player.
json CrashStage::frontal() {
    Engine& engine = rig_.engine();
    CollisionWorld& collision = *engine.collision;
    Car& car = *engine.car;
    reset(start_ + 1.5f * right_, heading_);
    const auto traffic = rig_.makeAI("TRAF4DSEDA", "traf4dseda", Kind::traffic, start_ + 110.0f * dir_ + 1.5f * right_,
                                     heading_ + kPi);
    if (!traffic) return couldNotMake("TRAF4DSEDA");
    rig_.load(20);
    // 14 m/s against the player's 25 m/s closes the 110 m in about 2.8 s, well within the 7 s run.
    traffic->speed = 14;
    traffic->mode = AIVehicle::Mode::free;
    traffic->target = traffic->pos - 300.0f * dir_;
    rolling(car, 90);
    rig_.driver = [&car](float) { return autopilot(car, 90); };

    int hit = 0;
    bool waiting = true;
    float before = 0, after = 0, yawPeak = 0;
    const Tally tally = run(7, [&](int f) {
        // Until the hit the traffic car keeps aiming at the player, so a small drift of either
        // does not make them miss. Afterwards the target stays where it was last set.
        if (waiting) traffic->target = car.position;
        // It is driven until a crash hands it over to the dynamic body, and from then on only
        // stepped. Doing both in one frame would move it twice.
        if (traffic->mode == AIVehicle::Mode::free && !traffic->dyn)
            traffic->driveFree(collision, kStep, 0.6f);
        else if (traffic->dyn)
            traffic->stepDynamic(collision, kStep);
        if (waiting) {
            if (rig_.crash->events.empty()) {
                // Overwritten in each frame without an event, so it ends up holding the last speed
                // before the hit.
                before = kmh(car);
            } else {
                hit = f;
                waiting = false;
                rig_.shot("frontal-1-golpe");
            }
        }
        // Read 15 frames after the hit was seen, once the blow has taken effect. If nothing is hit
        // this stays 0.
        if (!waiting && f == hit + 15) after = kmh(car);
        yawPeak = std::max(yawPeak, std::abs(traffic->yawRate));
        if (!waiting && f == hit + 45) rig_.shot("frontal-2-despues");
    });
    rig_.shot("frontal-3-final");
    return {{"impacts", tally.impacts},
            {"maxImpulseNs", decimalValue(tally.maxImpulse)},
            {"maxPenetrationM", decimalValue(tally.maxPen)},
            {"playerKmhBefore", decimalValue(before)},
            {"playerKmhAfterHit", decimalValue(after)},
            {"trafficDynamic", traffic->dyn || traffic->crashed},
            {"trafficYawRatePeak", decimalValue(yawPeak)},
            {"playerDamageZones", zones(car.damage)}};
}

// Side impacts into a parked police car across the road until it is wrecked.
json CrashStage::lateral() {
    Engine& engine = rig_.engine();
    CollisionWorld& collision = *engine.collision;
    Car& car = *engine.car;
    const glm::vec3 p1 = start_ + 1.5f * right_, side = start_ + 90.0f * dir_ + 1.5f * right_;
    // A quarter turn from the road, so the parked car shows its side to the player. At 100 km/h he
    // covers the 90 m in about 3.2 s of the 5 s run.
    const float across = heading_ + kPi / 2;
    reset(p1, heading_);
    const auto cop = rig_.makeAI("COPMIDSIZE", "copmidsize", Kind::cop, side, across);
    if (!cop) return couldNotMake("COPMIDSIZE");
    cop->copRole = AIVehicle::CopRole::roadblock;
    rig_.load(20);
    rolling(car, 100);
    rig_.driver = [&car, cop](float) { return autopilot(car, 100, cop->pos); };

    int hit = 0;
    bool waiting = true;
    const auto slide = [&] {
        // Nothing drives this car; it moves only once a hit has made it dynamic.
        if (cop->dyn) cop->stepDynamic(collision, kStep);
    };
    Tally last = run(5, [&](int f) {
        slide();
        if (waiting && !rig_.crash->events.empty()) {
            hit = f;
            waiting = false;
            rig_.shot("lateral-1-golpe");
        }
        if (!waiting && f == hit + 30) rig_.shot("lateral-2-panel");
    });
    // Taken before any further ram, because later ones add to the same damage.
    json record = {{"hit1", copRecord(*cop, last)}};

    int rams = 1;
    // At most four rams in all. The cop is stopped and put back each time but keeps its damage, so
    // the blows add up until the total reaches 1.
    while (cop->damage.total < 1 && rams < 4) {
        cop->dyn = false;
        cop->dynVel = glm::vec2(0.0f);
        cop->yawRate = 0;
        cop->pos = side;
        cop->yaw = across;
        // The ground is looked for from 2 m above the spot; where none is found the car keeps the
        // height of `side`.
        if (const auto ground = collision.ground(side.x, side.y, side.z + 2, 3)) cop->pos.z = ground->z;
        car.place(p1, heading_, collision, 50);
        rolling(car, 110);
        rig_.driver = [&car, cop](float) { return autopilot(car, 110, cop->pos); };
        last = run(5, [&](int) { slide(); });
        ++rams;
    }

    // A fixed camera for the last shot only. The frame after it lets the view take effect, and the
    // reset gives the camera back.
    engine.carCam = {glm::vec3(-9, 6, 4), glm::vec3(6, 0, 0.5f)};
    rig_.frame(kStep);
    rig_.shot("lateral-3-destruido");
    engine.carCam.reset();

    record["rams"] = rams;
    // Damage here is the sum of all rams, impulse and penetration those of the last one. If the
    // first ram wrecked the car, this equals hit1.
    record["hit2"] = copRecord(*cop, last);
    record["playerDamageZones"] = zones(car.damage);
    record["statsCopsDestroyed"] = rig_.ai->stats.copsDestroyed;
    return record;
}

// A police car runs up behind the player and turns him with a nudge on the rear quarter.
json CrashStage::pit() {
    Engine& engine = rig_.engine();
    CollisionWorld& collision = *engine.collision;
    Car& car = *engine.car;
    reset(start_ + 1.5f * right_, heading_);
    // The cop starts 25 m behind and, with the player 1.5 m right of the line, 3.5 m to his left.
    const auto cop = rig_.makeAI("COPGTO", "copgto", Kind::cop, start_ - 25.0f * dir_ - 2.0f * right_, heading_);
    if (!cop) return couldNotMake("COPGTO");
    cop->copRole = AIVehicle::CopRole::pursuit;
    cop->lights = true;
    rig_.load(20);
    const glm::vec3 dir = dir_;
    // The goal moves along with the car but always lies 50 m down the road, so a spin does not
    // change where the player wants to go.
    rig_.driver = [&car, dir](float) { return autopilot(car, 100, car.position + 50.0f * dir); };

    int hit = 0;
    bool waiting = true;
    float referenceYaw = 0, headingPeak = 0, yawRatePeak = 0;
    const Tally tally = run(8, [&](int f) {
        if (cop->dyn) {
            cop->stepDynamic(collision, kStep);
        } else {
            const glm::vec2 fwd(std::cos(car.yaw), std::sin(car.yaw)), left(-fwd.y, fwd.x);
            const glm::vec2 carXY(car.position), copXY(cop->pos);
            const float along = glm::dot(fwd, copXY - carXY);
            // More than 3.5 m behind, the cop aims 2.4 m to the player's left to come up beside
            // him. Closer than that it aims 0.6 m to the right of his middle, which takes it
            // across into his rear quarter.
            const float sideways = along < -3.5f ? 2.4f : -0.6f;
            const glm::vec3 v = car.velocity();
            // 1.4 m behind the player's middle, led by a quarter of a second of his motion: about
            // 7 m at 100 km/h. Without the lead the cop would chase a point he has already left.
            const glm::vec2 aim = carXY - 1.4f * fwd + sideways * left + 0.25f * glm::vec2(v);
            cop->mode = AIVehicle::Mode::free;
            cop->target = glm::vec3(aim, car.position.z + 0.25f * v.z);
            const glm::vec2 copFwd(std::cos(cop->yaw), std::sin(cop->yaw));
            // The player's speed along the cop's heading plus 1.2 m/s for each metre still to go.
            // A gap of 5 m adds 6 m/s, one of 25 m is held to 14, and overshooting takes off 8 at
            // most.
            const float desired = std::max(glm::dot(glm::vec2(v), copFwd), 0.0f) +
                                  std::clamp(1.2f * glm::dot(copFwd, aim - copXY), -8.0f, 14.0f);
            // Limits the change per call: at 60 calls a second, braking to 14 m/s² and
            // acceleration to 10 m/s².
            cop->speed = std::clamp(desired, cop->speed - 7.0f / 30, cop->speed + 1.0f / 6);
            cop->driveFree(collision, kStep, 1.6f);
        }
        // The heading to measure the turn from, taken late enough for the player to have settled.
        // The peak is therefore followed only from the next frame on.
        if (f == 100) referenceYaw = car.yaw;
        // Events in the first second, f up to 60, are not taken for the nudge.
        if (waiting && f >= 61 && !rig_.crash->events.empty()) {
            hit = f;
            waiting = false;
            rig_.shot("pit-1-golpe");
        }
        if (!waiting && f == hit + 40) rig_.shot("pit-2-trompo");
        if (f >= 101) headingPeak = std::max(headingPeak, std::abs(wrapped(car.yaw - referenceYaw)));
        if (car.vehicle) yawRatePeak = std::max(yawRatePeak, std::abs(car.vehicle->rb.angularVel.y));
    });
    return {{"impacts", tally.impacts},
            {"maxImpulseNs", decimalValue(tally.maxImpulse)},
            {"maxPenetrationM", decimalValue(tally.maxPen)},
            {"playerHeadingChangeDeg", decimalValue(headingPeak * 180 / kPi)},
            {"playerYawRatePeak", decimalValue(yawRatePeak)},
            {"playerDamageZones", zones(car.damage)}};
}

// A drive through the longest line of light props standing along a road near the start.
json CrashStage::rompibles() {
    Engine& engine = rig_.engine();
    Car& car = *engine.car;
    const SmackableField& field = rig_.crash->smackables;
    RoadNet& net = rig_.ai->net;
    // A negative detach force rules a prop out, as does one of 8000 or more.
    const auto light = [](const Smackable& p) { return p.type.detachForce >= 0 && p.type.detachForce < 8000; };

    std::vector<Smackable*> line;
    glm::vec3 d(1, 0, 0), from(0.0f);
    std::vector<Smackable*> nearby;
    // Each light prop near a road is tried as the first of a line. Those up to 50 m further along
    // the road's direction and within 1.6 m to either side belong to it, and the longest line
    // wins.
    for (const auto& c : field.all) {
        if (c->state != Smackable::State::attached && c->state != Smackable::State::loose) continue;
        // Written as a negated comparison so that a NaN distance is left out too.
        if (!(glm::length(c->pos - p0_) < 700) || !light(*c)) continue;
        const auto road = net.nearest(c->pos, 25);
        if (!road) continue;
        glm::vec3 t = net.tangent(road->seg, road->t);
        // The direction is flattened almost level, and the tiny offsets keep a zero tangent from
        // being normalised into NaN.
        t = glm::normalize(glm::vec3(t.x + 1e-6f, t.y + 1e-6f, 1e-6f));
        const glm::vec3 r(t.y, -t.x, 0);
        nearby.clear();
        // A circle of 30 m around a point 25 m ahead covers the whole 50 m strip, whose far
        // corners lie about 25 m from that point.
        field.near(c->pos + 25.0f * t, 30, nearby);
        std::vector<Smackable*> candidate;
        for (Smackable* p : nearby) {
            const float along = glm::dot(t, p->pos - c->pos);
            // The lower limit lies just below 0, so rounding does not drop the first prop itself.
            if (along >= -0.1f && along < 50 && std::abs(glm::dot(r, p->pos - c->pos)) < 1.6f && light(*p))
                candidate.push_back(p);
        }
        // The first line needs at least three props and later ones must be strictly longer, so the
        // earliest found wins a tie.
        if (line.empty() ? candidate.size() > 2 : candidate.size() > line.size()) {
            line = std::move(candidate);
            d = t;
            from = c->pos - 45.0f * t;
        }
    }
    if (line.empty()) return {{"error", "sin rompibles en línea"}};

    reset({from.x, from.y, from.z + 1}, std::atan2(d.y, d.x));
    rig_.load(30);
    // The start lies 45 m before the first prop, so this goal is 75 m past it and 25 m beyond the
    // longest possible line. The car has no reason to stop among the props.
    const glm::vec3 goal = from + 120.0f * d;
    rig_.driver = [&car, goal](float) { return autopilot(car, 80, goal); };
    int hit = 0;
    bool waiting = true;
    const Tally tally = run(6, [&](int f) {
        if (waiting && !rig_.crash->events.empty()) {
            hit = f;
            waiting = false;
        }
        if (!waiting && f == hit + 20) rig_.shot("rompibles-1");
        if (!waiting && f == hit + 70) rig_.shot("rompibles-2");
    });
    rig_.shot("rompibles-3-final");

    std::set<std::string> types;
    int knocked = 0;
    for (const Smackable* p : line) {
        types.insert(p->type.name);
        knocked += p->state != Smackable::State::attached;
    }
    return {{"inLine", int(line.size())},
            {"knocked", knocked},
            {"types", types},
            {"impacts", tally.impacts},
            {"maxImpulseNs", decimalValue(tally.maxImpulse)},
            {"playerKmhEnd", decimalValue(kmh(car))},
            {"smackablesHit", rig_.ai->stats.smackablesHit}};
}

// The player knocks out a pursuit breaker's support with two police cars waiting under it.
json CrashStage::derrumbe() {
    Engine& engine = rig_.engine();
    CollisionWorld& collision = *engine.collision;
    Car& car = *engine.car;
    PursuitBreakers& breakers = rig_.crash->breakers;
    static const std::array<const char*, 5> kNames = {"WaterTowerMoment", "ScaffoldingCollapseMoment",
                                                      "GasStationMoment", "TorusRoofMoment", "PorchCollapseMoment"};
    const auto isTrigger = [](const Smackable& p) {
        const std::string& n = p.type.name;
        return p.type.detachForce >= 0 && p.type.detachForce <= 5000 &&
               (n.find("support") != std::string::npos || n.find("scaffold") != std::string::npos ||
                n.find("gaspump") != std::string::npos);
    };

    std::vector<size_t> order;
    for (size_t i = 0; i < breakers.list.size(); ++i) {
        const PursuitBreakers::Breaker& b = breakers.list[i];
        if (std::find(kNames.begin(), kNames.end(), b.name) == kNames.end()) continue;
        if (std::any_of(b.members.begin(), b.members.end(), [&](const Smackable* m) { return isTrigger(*m); }))
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        // Nearest breaker first, since the first one with a clear approach is taken.
        return glm::length(breakers.list[a].pos - p0_) < glm::length(breakers.list[b].pos - p0_);
    });

    std::optional<size_t> chosen;
    Smackable* trigger = nullptr;
    glm::vec3 from(0.0f), u(0.0f);
    for (size_t index : order) {
        const PursuitBreakers::Breaker& b = breakers.list[index];
        Smackable* nearest = nullptr;
        for (Smackable* m : b.members)
            if (isTrigger(*m) && (!nearest || glm::length(m->pos - b.pos) < glm::length(nearest->pos - b.pos)))
                nearest = m;
        const glm::vec3 t = nearest->pos;
        // Tries 16 starts around the support, 22.5° apart and 35 m out. `nearest` is not null
        // here, because only breakers with such a support were put in `order`.
        for (int k = 0; k < 16 && !chosen; ++k) {
            const float a = float(k) * 2 * kPi / 16;
            const glm::vec2 out(std::cos(a), std::sin(a));
            glm::vec3 s(t.x + 35 * out.x, t.y + 35 * out.y, 0);
            const auto ground = collision.ground(s.x, s.y, t.z + 4, 8);
            // A start more than 4 m above or below the support would mean a slope or a ledge
            // rather than a run-up.
            if (!ground || std::abs(ground->z - t.z) > 4) continue;
            s.z = ground->z;
            bool path = true;
            for (int i = 1; i <= 7 && path; ++i) {
                // Seven points at eighths of the way, about 4.4 m apart on level ground. Each
                // needs ground within 2.5 m of the straight line, which rules out pits and steps
                // in between.
                const glm::vec3 q = s + (float(i) / 8) * (t - s);
                const auto g = collision.ground(q.x, q.y, q.z + 3, 6);
                path = g && std::abs(g->z - q.z) <= 2.5f;
            }
            // Lifts the wall test off the ground, so the road surface does not count as a wall.
            const glm::vec3 up(0, 0, 0.3f);
            if (!path || collision.hitsWall(s + up, t + up)) continue;
            chosen = index;
            trigger = nearest;
            from = s;
            u = glm::vec3(-out, 0);
        }
        if (chosen) break;
    }
    if (!chosen) return {{"error", "sin derrumbe con llegada"}};
    // A reference into the list, valid only as long as the list does not grow or shrink during the
    // scene.
    PursuitBreakers::Breaker& breaker = breakers.list[*chosen];
    PoliceManager& police = *rig_.ai->police;

    reset({from.x, from.y, from.z + 1}, std::atan2(u.y, u.x));
    // Set 20 m past the support, so the car drives through it and not just up to it.
    const glm::vec3 goal = trigger->pos + 20.0f * u;
    rig_.driver = [&car, goal](float) { return autopilot(car, 65, goal); };
    // A setting shared by the whole program, put back to false at the end of the scene. The heat
    // is set after reset(), which brings it to 1.
    AIConfig::police = true;
    police.heat = 3;
    rig_.load(30);
    std::vector<std::shared_ptr<AIVehicle>> cops;
    for (int i = 0; i < 2; ++i) {
        // The two stand 6 m apart in x, at −3 and +3 m from the breaker, and are turned
        // differently.
        const auto cop = rig_.makeAI("COPMIDSIZE", "copmidsize", Kind::cop, breaker.pos + glm::vec3(6.0f * i - 3, 4, 0),
                                     1.3f * float(i));
        // A car that cannot be made is left out and the scene goes on, so the wreck count can then
        // reach 1 at most.
        if (!cop) continue;
        cop->copRole = AIVehicle::CopRole::roadblock;
        cop->lights = true;
        cops.push_back(cop);
    }
    rig_.frame(kStep);
    police.forcePursuit();
    rig_.load(20);
    engine.camPos = from;

    const bool debug = platform::environment("SORVANNE_DEBUG_CRASH").has_value();
    float closest = 1e9f;
    int hit = 0;
    bool waiting = true;
    const Tally tally = run(8, [&](int f) {
        // Tells a player who never got there from one who did without setting off the collapse.
        closest = std::min(closest, glm::length(car.position - trigger->pos));
        if (debug && f % 30 == 0)
            std::printf("  [%d] coche (%.1f, %.1f, %.1f) %.0f km/h · choques %d\n", f, double(car.position.x),
                        double(car.position.y), double(car.position.z), double(kmh(car)),
                        int(rig_.crash->events.size()));
        if (waiting && breaker.triggered) {
            hit = f;
            waiting = false;
            rig_.shot("derrumbe-1");
        }
        if (!waiting && f == hit + 50) rig_.shot("derrumbe-2");
        if (!waiting && f == hit + 120) rig_.shot("derrumbe-3");
    });
    rig_.shot("derrumbe-final");

    // Counts only members that have left both standing states, so one merely loose is not taken as
    // fallen.
    const auto fallen = std::count_if(breaker.members.begin(), breaker.members.end(), [](const Smackable* m) {
        return m->state != Smackable::State::attached && m->state != Smackable::State::loose;
    });
    const auto immobilized =
        std::count_if(cops.begin(), cops.end(), [](const auto& cop) { return cop->damage.total >= 1; });
    json record = {{"uiState", uiStateName(engine)},
                   {"carPos", point(car.position)},
                   {"from", point(from)},
                   {"closestToTriggerM", decimalValue(closest)},
                   {"triggerState", Smackable::stateName(trigger->state)},
                   {"triggerDetachForce", decimalValue(trigger->type.detachForce)},
                   {"breaker", breaker.name},
                   {"members", int(breaker.members.size())},
                   {"trigger", trigger->type.name},
                   {"triggered", breaker.triggered},
                   {"fallen", int(fallen)},
                   {"copsImmobilized", int(immobilized)},
                   {"hudCopsDestroyed", police.copsDestroyed},
                   {"costToState", police.costToState},
                   {"impacts", tally.impacts}};
    AIConfig::police = false;
    return record;
}

// The cost of crash physics in heavy traffic with the police about.
json CrashStage::rendimiento() {
    Car& car = *rig_.engine().car;
    reset(start_ + 1.5f * right_, heading_);
    // Like the police switch, a shared setting; both are put back below once the measurements are
    // taken.
    AIConfig::maxTraffic = 22;
    AIConfig::police = true;
    rig_.ai->police->heat = 4;
    rig_.driver = [&car](float) { return autopilot(car, 70); };
    // Cleared after the reset, so the figures cover only the 25 s measured here.
    rig_.gpu.clear();
    rig_.cpu.clear();
    rig_.crashMs.clear();
    size_t cars = 0;
    const Tally tally = run(25, [&](int) { cars = std::max(cars, rig_.ai->vehicles.size()); });
    rig_.shot("rendimiento");
    // The highest number of AI cars seen before any frame, plus one for the player's own.
    const json record = {{"maxCars", int(cars) + 1},
                         {"events", tally.events},
                         {"crashStepMedianMs", pct(rig_.crashMs, 0.5)},
                         {"crashStepP95Ms", pct(rig_.crashMs, 0.95)},
                         {"cpuMedianMs", pct(rig_.cpu, 0.5)},
                         {"gpuMedianMs", pct(rig_.gpu, 0.5)}};
    AIConfig::maxTraffic = 0;
    AIConfig::police = false;
    return record;
}

}  // namespace sorvanne
