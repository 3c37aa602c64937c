#pragma once

// What the windowless crash, helicopter and traffic tests stand on: the engine on an off-screen
// target with an AI world (and, for the tests that need it, crash physics), the point a test starts
// from, frames stepped and timed one at a time, a wait for streaming and model builds, captures
// named after one base path, a straight road to stage collisions on, and AI cars placed and
// removed by hand.

#include "ai/AIVehicle.h"
#include "core/PlugList.h"
#include "input/DriverInput.h"

#include <functional>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class AIModel;
class AIWorld;
class Car;
class CrashWorld;
class Engine;
class WindowlessRun;
struct Options;

class CrashTestRig : public std::enable_shared_from_this<CrashTestRig> {
public:
    // A straight, level, wall-free stretch of road.
    struct Straight {
        glm::vec3 start{0.0f};
        glm::vec3 dir{1, 0, 0};  // unit, horizontal
        int seg = 0;
    };

    enum class Needs {
        ai,     // an AI world and the overlay that draws its cars
        crash,  // an AI world with crash physics
    };

    // None after the scaffold or this says why on standard error: no GPU, no data, no engine, or an
    // engine without what the test needs.
    static std::shared_ptr<CrashTestRig> make(const Options& options, Needs needs = Needs::crash);
    ~CrashTestRig();

    // One engine frame of dt seconds, waited for; its CPU time in ms (logic and encoding). The
    // clock moves by dt, a loading frame's (dt 0) by one step. Frames with dt > 0 are timed into
    // gpu, cpu and, with crash physics, crashMs.
    double frame(float dt);
    // Frames of dt 0, 5 ms apart, until the tiles, the AI car models and the prop models are in
    // (one frame when nothing is loading), or until `timeout` seconds have passed; false when AI
    // car models were still building then.
    bool load(double timeout);
    // The target as <base>-<name>.png; nothing without a base.
    void shot(const std::string& name) const;
    // The nearest straight stretch of at least `length` metres within 1500 m of p.
    std::optional<Straight> straight(glm::vec3 p, float length);
    // Removes every AI car from the world.
    void clearAI();
    // The built model of a key, waited for up to `seconds`; none once its build failed (at once:
    // a failed build never comes back) or the time ran out.
    std::shared_ptr<const AIModel> awaitModel(const std::string& name, double seconds);
    // The built model of a key, asked for every `everyMs` until it is there or `seconds` have
    // passed; a failed build is asked for like any other until the time is out. Says nothing.
    std::shared_ptr<const AIModel> pollModel(const std::string& name, double seconds, int everyMs);
    // A scripted test's car: the model on the open road nearest the start (AITestDriver::roadCar);
    // none after saying there is no road near.
    std::shared_ptr<AIVehicle> testCar(std::shared_ptr<const AIModel> model);
    // A parked AI car of a model key (upper-case) and vehicle type (lower-case) standing on the
    // ground at `at`; none, silently, when its model was not ready within modelWait.
    std::shared_ptr<AIVehicle> makeAI(const std::string& model, const std::string& type, AIVehicle::Kind kind,
                                      glm::vec3 at, float yaw);

    Engine& engine() const;
    std::unique_ptr<WindowlessRun> run;
    AIWorld* ai = nullptr;
    CrashWorld* crash = nullptr;  // none without crash physics, which only some tests need
    // Where the test begins: --cam's position, else the first safehouse's respawn point, else the
    // engine's starting camera.
    glm::vec3 start{0.0f};
    std::vector<double> gpu, cpu, crashMs;  // ms, one entry per timed frame
    // The player's controls for the next frame.
    std::function<DriverInput(float dt)> driver = [](float) { return DriverInput{}; };
    std::optional<std::string> base;  // the --screenshot path without its extension

    static constexpr double kModelWait = 30;  // s
    double modelWait = kModelWait;            // s, how long makeAI polls for its model

private:
    CrashTestRig() = default;
    // Streaming, the AI car models and the prop models have nothing in flight.
    bool settled() const;

    PlugList<DriverFilter>::Slot filter_;  // the player's controls from `driver`; goes before the engine
};

// Controls that hold the car near `kmh` and, given a target point, steer toward it.
DriverInput autopilot(const Car& car, float kmh, std::optional<glm::vec3> toward = std::nullopt);

}  // namespace sorvanne
