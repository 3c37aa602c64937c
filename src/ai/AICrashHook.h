#pragma once

// Crash physics as the AI world drives it. The crash layer sits above the AI, so the engine builds
// it and hands it to the world, which owns it and steps it in place of its own contact pass.

namespace sorvanne {

class AIVehicle;

class AICrashHook {
public:
    virtual ~AICrashHook() = default;
    // While false the world resolves contacts itself.
    virtual bool active() const = 0;
    // Contacts of one frame, after the traffic, police and helicopter moved.
    virtual void step(float dt) = 0;
    // The car is leaving the world: whatever crash physics keeps of it goes.
    virtual void forget(const AIVehicle& v) = 0;
};

}  // namespace sorvanne
