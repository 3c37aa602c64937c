#pragma once

// The crash physics of the open world: every car that matters and the props near moving cars as
// crash bodies, box contacts resolved with one impulse and a position correction each, and what
// each contact does to cars, props, the police and the sounds (CrashOutcomes.cpp). Owned and
// stepped by the AI world; frame thread only.

#include "ai/AICrashHook.h"
#include "crash/CrashBody.h"
#include "crash/CrashEvent.h"
#include "crash/CrashSounds.h"
#include "crash/PursuitBreakers.h"
#include "crash/Smackables.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace sorvanne {

class AIWorld;
class SmackableRenderer;

class CrashWorld final : public AICrashHook {
public:
    using Role = CrashBody::Role;

    // Prints the data's report lines and the summary line, each beginning "Choques: ".
    CrashWorld(AIWorld& ai, std::shared_ptr<const CrashData> data);
    ~CrashWorld() override;

    // One step: nothing unless enabled and dt > 0.
    void step(float dt) override;
    bool active() const override { return enabled; }
    void forget(const AIVehicle& v) override;

    // The cached body of an owner, rebuilt when its role changed; none for a car without physics.
    CrashBody* body(const std::shared_ptr<Car>& car, Role role);
    CrashBody& body(const std::shared_ptr<AIVehicle>& v, Role role);
    CrashBody& body(Smackable& prop);
    // The deepest contact of two bodies, resolved when there is one.
    void collide(CrashBody& a, CrashBody& b, CrashEvent::Kind kind);
    void resolve(CrashBody& a, CrashBody& b, const CrashGeometry::Contact& contact, CrashEvent::Kind kind);
    // Order-free key of a pair of bodies.
    static int64_t pairKey(const CrashBody& a, const CrashBody& b);

    // Outcomes of contacts (CrashOutcomes.cpp).
    void handle(const CrashEvent& e, bool firstContact, float momentMassA, float momentMassB);
    void settleAI(std::span<CrashBody* const> bodies);
    void updateSmackableLifetime(float dt);
    void copDestroyed(AIVehicle& cop);
    // Appends a line stamped with the crash time; keeps at most 400.
    void log(const std::string& text);

    std::shared_ptr<const CrashData> data;
    AIWorld& ai;
    SmackableField smackables;
    PursuitBreakers breakers;  // built on the props above
    float time = 0;
    std::vector<std::pair<std::shared_ptr<Car>, Role>> cars;  // replaced every frame by the engine
    std::shared_ptr<AIVehicle> testPlayer;
    bool enabled = true;
    std::shared_ptr<SmackableRenderer> renderer;  // the props' overlay, when one could be made
    std::vector<CrashEvent> events;           // this step's
    std::vector<std::string> logLines;
    std::function<void(const CrashEvent&)> onEvent;
    std::unordered_set<int64_t> contactsPrev, contactsNow;
    double lastCost = 0;  // ms, the last step's
    bool debug = false;   // SORVANNE_DEBUG_CRASH is set
    CrashSounds sounds;
    float lifeTick = 0;

    // Cached bodies of cars and AI cars; props keep theirs by index.
    size_t cachedBodies() const;

private:
    CrashKey carKey(const std::shared_ptr<Car>& car);
    void dropUnlistedCars();
    void pruneCache();

    std::unordered_map<CrashKey, std::shared_ptr<CrashBody>, CrashKeyHash> cache_;
    std::vector<std::shared_ptr<CrashBody>> propBodies_;          // by index into smackables.all
    size_t propBodyCount_ = 0;
    std::unordered_map<const Smackable*, int64_t> propIndex_;
    std::vector<std::pair<std::weak_ptr<Car>, int64_t>> carSerials_;  // identities of the cars seen
    int64_t nextCarSerial_ = 0;
    std::vector<CrashBody*> bodies_;  // this step's, in order
    std::vector<Smackable*> nearby_;
};

}  // namespace sorvanne
