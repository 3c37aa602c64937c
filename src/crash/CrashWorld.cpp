/*
 * Steps the crash physics: it gathers a body for each listed car, the test player and the AI
 * vehicles, collides the close pairs, then collides moving cars with nearby props. Contacts go
 * through collide to resolve, which changes the bodies and records events. After that the AI cars
 * are settled, props and pursuit breakers advance, and this step's contact pairs are kept so that
 * the next step can tell a new touch from a lasting one. Bodies are cached between steps by owner,
 * are refreshed before use, and are rebuilt when the owner or role no longer fits.
 */
#include "crash/CrashWorld.h"

#include "ai/AIModel.h"
#include "ai/AIVehicle.h"
#include "ai/AIWorld.h"
#include "core/Warn.h"
#include "core/Collision.h"
#include "crash/AICrash.h"
#include "physics/PVehicle.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {
namespace crashworld {

constexpr size_t kPruneAbove = 400, kClearAbove = 800;

// Compares ownership rather than addresses, so it works for expired pointers and does not mistake
// a new car at a reused address for the old one.
bool sameOwner(const std::weak_ptr<Car>& a, const std::shared_ptr<Car>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace crashworld
}  // namespace

// The members are built in the order the class declares them: data comes first because the props
// read it, and the props come before the breakers that claim them. crashData is moved from, so the
// rest uses data, which must not be null.
CrashWorld::CrashWorld(AIWorld& world, std::shared_ptr<const CrashData> crashData)
    : data(std::move(crashData)),
      ai(world),
      smackables(*data),
      breakers(*data, smackables),
      debug(std::getenv("SORVANNE_DEBUG_CRASH") != nullptr) {
    // Slots and indices are laid out once, so smackables.all must keep its order and size
    // afterwards.
    propBodies_.resize(smackables.all.size());
    for (size_t i = 0; i < smackables.all.size(); ++i) propIndex_[smackables.all[i].get()] = int64_t(i);
    for (const std::string& line : data->report) report("Choques: " + line);
    report("Choques: " + std::to_string(data->carBounds.size()) + " coches con volúmenes · " +
           std::to_string(smackables.all.size()) + " rompibles" + (smackables.enabled ? "" : " (fijos)") + " · " +
           std::to_string(breakers.list.size()) + " derrumbes de persecución");
}

CrashWorld::~CrashWorld() = default;

void CrashWorld::step(float dt) {
    if (!enabled || !(dt > 0)) return;
    const auto start = std::chrono::steady_clock::now();
    time += dt;
    // Cleared at the start rather than the end, so the events of a step stay readable until the
    // next one.
    events.clear();
    contactsNow.clear();
    dropUnlistedCars();

    // Holds plain pointers to bodies that the cache owns. It is refilled each step because
    // pruneCache may have freed some of them at the end of the last one.
    bodies_.clear();
    for (const auto& [car, role] : cars)
        if (CrashBody* b = car ? body(car, role) : nullptr) {
            b->refresh();
            bodies_.push_back(b);
        }
    if (testPlayer) {
        CrashBody& b = body(testPlayer, Role::player);
        b.refresh();
        bodies_.push_back(&b);
    }
    for (const std::shared_ptr<AIVehicle>& v : ai.vehicles) {
        CrashBody& b = body(v, v->isCop() ? Role::cop : Role::traffic);
        b.refresh();
        bodies_.push_back(&b);
    }

    const auto freeMoving = [](const CrashBody& b) { return b.ai() && b.ai()->dyn; };
    for (size_t i = 0; i < bodies_.size(); ++i)
        for (size_t j = i + 1; j < bodies_.size(); ++j) {
            CrashBody& a = *bodies_[i];
            CrashBody& b = *bodies_[j];
            const glm::vec3 d = a.origin - b.origin;
            const float reach = a.radius + b.radius;
            // Cheap rejection without a square root: with radii of 2.5 each, a squared distance
            // above 25 cannot touch. A height difference above 3 keeps cars on different levels
            // apart.
            if (reach * reach < glm::dot(d, d) || std::abs(d.z) > 3) continue;
            // Two lane-following AI cars moving together never touch hard enough to matter.
            const bool worth = a.car() || b.car() || freeMoving(a) || freeMoving(b) || glm::length(a.lin - b.lin) >= 3 ||
                               a.role == Role::player || b.role == Role::player;
            if (worth) collide(a, b, CrashEvent::Kind::carCar);
        }

    if (smackables.enabled)
        for (CrashBody* car : bodies_) {
            // A slow car skips the prop search unless it is an AI car with dyn set.
            if (!(glm::length(car->lin) > 0.5f) && !freeMoving(*car)) continue;
            nearby_.clear();
            smackables.near(car->origin, car->radius + 1, nearby_);
            for (Smackable* prop : nearby_) {
                const bool resting = prop->state == Smackable::State::attached || prop->state == Smackable::State::loose;
                // A prop that is neither attached nor loose is tested only within 1.5 s of its
                // last hit or from a mass of 2000. One of mass 300 hit 2 s ago is driven through.
                if (!resting && !(time - prop->lastHitTime <= 1.5f) && !(prop->type.mass >= 2000)) continue;
                CrashBody& p = body(*prop);
                p.refresh();
                // The car is passed first and the prop second, so the contact normal pushes the
                // car along it and the prop against it.
                collide(*car, p, CrashEvent::Kind::carSmackable);
            }
        }

    settleAI(bodies_);
    smackables.stepActive(dt, ai.collision);
    updateSmackableLifetime(dt);
    breakers.update(dt, *this);
    // Must follow all collisions, since resolve compares against the previous step's pairs.
    contactsPrev = contactsNow;
    lastCost = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Runs last because it can free bodies that the calls above still use, and it takes bodies_ as
    // the list of those to keep.
    pruneCache();
}

void CrashWorld::forget(const AIVehicle& v) {
    const auto it = cache_.find({CrashKey::Kind::ai, v.id});
    // The entry goes only if it still belongs to this very vehicle; another one may hold the same
    // id by now.
    if (it != cache_.end() && it->second->ai() == &v) cache_.erase(it);
}

CrashKey CrashWorld::carKey(const std::shared_ptr<Car>& car) {
    // Serials start at 1 and only count up, so a new car never inherits the key of an earlier one.
    for (const auto& [seen, serial] : carSerials_)
        if (crashworld::sameOwner(seen, car)) return {CrashKey::Kind::car, serial};
    carSerials_.emplace_back(car, ++nextCarSerial_);
    return {CrashKey::Kind::car, nextCarSerial_};
}

void CrashWorld::dropUnlistedCars() {
    // Bodies of AI vehicles have no car and are left alone here.
    std::erase_if(cache_, [this](const auto& entry) {
        const Car* c = entry.second->car();
        return c && std::none_of(cars.begin(), cars.end(), [c](const auto& listed) { return listed.first.get() == c; });
    });
    // A car that is unlisted but still alive keeps its serial and comes back under the same key.
    std::erase_if(carSerials_, [](const auto& entry) { return entry.first.expired(); });
}

CrashBody* CrashWorld::body(const std::shared_ptr<Car>& car, Role role) {
    if (!car->vehicle) return nullptr;
    const CrashKey key = carKey(car);
    std::shared_ptr<CrashBody>& slot = cache_[key];
    // Reused only if role and owner both match. Otherwise the slot, which is empty for a new key,
    // is filled below.
    if (slot && slot->role == role && slot->car() == car.get()) return slot.get();
    const RigidBody& rigid = car->vehicle->rb;
    const std::string& model = car->vehicle->specs.model;
    const VehicleCrashSpecs* specs = data->vehicle(model);
    slot = std::make_shared<CrashBody>(key, car, role);
    slot->rb = specs ? specs->rb : CrashRBSpecs{};
    // The floor of 1 keeps the divisions by mass in resolve finite.
    slot->mass = std::max(rigid.mass, 1.0f);
    slot->inertia = rigid.inertia;
    slot->root = rigid.dimension;
    slot->defs = data->carPrims(model, rigid.dimension).prims;
    if (specs) slot->damageSpecs = specs->damage;
    return slot.get();
}

CrashBody& CrashWorld::body(const std::shared_ptr<AIVehicle>& v, Role role) {
    const CrashKey key{CrashKey::Kind::ai, v->id};
    std::shared_ptr<CrashBody>& slot = cache_[key];
    if (slot && slot->role == role && slot->ai() == v.get()) return *slot;
    const VehicleCrashSpecs* specs = crashSpecs(*v, data.get());
    const AIModel& model = *v->model;
    CrashBoundSet bounds = data->carPrims(model.name, {model.halfWidth, model.height / 2, model.halfLength});
    const float m = specs ? specs->mass : 1500.0f;
    const glm::vec3 t = specs ? specs->tensorScale : glm::vec3(1.0f);
    const glm::vec3 size = 2.0f * bounds.root;
    const glm::vec3 sq = size * size;
    slot = std::make_shared<CrashBody>(key, v, role);
    slot->rb = specs ? specs->rb : CrashRBSpecs{};
    slot->mass = std::max(m, 1.0f);
    // Inertia of a solid box from its full sizes. For mass 1500 and sizes 2, 1.4 and 4.4 this is
    // about 2665, 2920 and 745 before the tensor scale.
    slot->inertia = m / 12 * glm::vec3(sq.z + sq.y, sq.x + sq.z, sq.x + sq.y) * t;
    slot->root = bounds.root;
    // Moved out last, once the root has been read.
    slot->defs = std::move(bounds.prims);
    if (specs) slot->damageSpecs = specs->damage;
    return *slot;
}

CrashBody& CrashWorld::body(Smackable& prop) {
    // Throws for a prop that was not in smackables.all at construction.
    const int64_t index = propIndex_.at(&prop);
    std::shared_ptr<CrashBody>& slot = propBodies_[size_t(index)];
    if (slot) return *slot;
    slot = std::make_shared<CrashBody>(CrashKey{CrashKey::Kind::smack, index}, &prop, Role::smackable);
    // Has to match the number of filled slots, because cachedBodies relies on it instead of
    // scanning them.
    ++propBodyCount_;
    slot->rb = prop.rb;
    slot->mass = std::max(prop.type.mass, 1.0f);
    slot->inertia = prop.inertia;
    // Reorders the prop's axes into the body's, so (1, 2, 3) becomes (3, 1, 2), and drops the
    // signs because these are extents.
    slot->root = glm::abs(glm::vec3(prop.root.z, prop.root.x, prop.root.y));
    slot->defs = prop.localPrims;
    return *slot;
}

size_t CrashWorld::cachedBodies() const { return cache_.size() + propBodyCount_; }

void CrashWorld::pruneCache() {
    if (cachedBodies() <= crashworld::kPruneAbove) return;
    // The first pass frees only car and AI bodies absent from this step. Prop bodies go only when
    // the total is still above 800, and then everything is dropped and rebuilt on demand.
    std::erase_if(cache_, [this](const auto& entry) {
        return std::find(bodies_.begin(), bodies_.end(), entry.second.get()) == bodies_.end();
    });
    if (cachedBodies() <= crashworld::kClearAbove) return;
    cache_.clear();
    for (auto& b : propBodies_) b.reset();
    propBodyCount_ = 0;
}

int64_t CrashWorld::pairKey(const CrashBody& a, const CrashBody& b) {
    const int64_t ha = a.key.hash(), hb = b.key.hash();
    // Sorting the hashes makes the key the same both ways: 3 and 10 give 31 * 3 + 10 = 103 in
    // either order. The sum is unsigned because signed overflow is undefined.
    return int64_t(31 * uint64_t(std::min(ha, hb)) + uint64_t(std::max(ha, hb)));
}

void CrashWorld::collide(CrashBody& a, CrashBody& b, CrashEvent::Kind kind) {
    const std::optional<CrashGeometry::Contact> contact = CrashGeometry::deepest(a.prims, b.prims);
    if (!contact || !(contact->depth > 1e-4f)) return;
    // Recorded before resolving, so a touch that yields no impulse, such as one already
    // separating, still counts as lasting in the next step.
    contactsNow.insert(pairKey(a, b));
    resolve(a, b, *contact, kind);
}

}  // namespace sorvanne
