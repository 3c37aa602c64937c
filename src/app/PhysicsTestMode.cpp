/*
 * Puts one car through a fixed series of manoeuvres on flat ground, stepping its physics directly,
 * and prints what it measures. Nothing is judged: the exit status tells only whether the run could
 * start with a car that has a physics record. runPhysicsTest loads and checks the car, then Bench
 * places it anew for each manoeuvre. The acceleration run must come before the nitrous one, which
 * prints its 0–200 km/h time for comparison. Attitude collects extremes while the car turns, and
 * those lines wait in extras_ until the main report is out.
 */
#include "app/PhysicsTestMode.h"

#include "core/DecimalText.h"
#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "core/AsciiCase.h"
#include "core/CommandLine.h"
#include "core/Config.h"
#include "core/GameData.h"
#include "core/OptionTable.h"
#include "core/Warn.h"
#include "physics/FlatGround.h"
#include "physics/PhysicsFile.h"
#include "physics/PhysicsMath.h"
#include "render/TextureCache.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <glm/geometric.hpp>

namespace sorvanne {
namespace {

constexpr float kRollingStart = 27.7778f;  // 100 km/h, m/s
constexpr float kDegrees = 180 / kPi;

// Uses the whole velocity vector, so sideways and vertical motion count too.
float kmh(const PVehicle& v) { return glm::length(v.rb.linearVel) * 3.6f; }
// In the body's frame z is forward and x sideways; the slip angles and the braking test rely on
// this split.
glm::vec3 bodyVelocity(const PVehicle& v) { return inverseRotate(v.rb.orientation, v.rb.linearVel); }

// The largest roll and the fewest wheels on the ground seen over a run.
struct Attitude {
    float roll = 0;  // degrees
    int wheels = 4;

    void see(const PVehicle& v) {
        // The height of the body's x axis in world space is the sine of the roll, so 0.5 reads as
        // 30°. The clamp below keeps a value rounded above 1 from turning asin into NaN.
        const float side = rotate(v.rb.orientation, {1, 0, 0}).y;
        roll = std::max(roll, std::asin(std::clamp(std::abs(side), 0.0f, 1.0f)) * kDegrees);
        wheels = std::min(wheels, v.susp.numWheelsOnGround);
    }
    std::string text() const {
        char line[96];
        std::snprintf(line, sizeof line, "balanceo máx. %.1f° · ruedas en el suelo mín. %d", double(roll), wheels);
        return line;
    }
};

// Keeps references to the car and the ground, so both must outlive it.
class Bench {
public:
    Bench(Car& car, FlatGround& ground, bool trace) : car_(car), ground_(ground), trace_(trace) {}

    // The six report lines, then the bench's own measures, each on a line of its own.
    void run(const std::filesystem::path& root) {
        extras_.push_back("Datos: " + root.string());
        rest();
        const float t200 = acceleration();
        braking();
        ordinaryCornering();
        cornering();
        handbrakeTurn();
        nitrous(t200);
        for (const std::string& line : extras_) std::printf("%s\n", line.c_str());
    }

private:
    PVehicle& place() {
        car_.place({0, 0, 0}, 0, ground_, 50);
        return *car_.vehicle;
    }

    // Placed, with the body, wheels and drivetrain already at `speed` (m/s).
    PVehicle& rollingStart(float speed = kRollingStart) {
        PVehicle& v = place();
        v.rb.linearVel = rotate(v.rb.orientation, {0, 0, 1}) * speed;
        // Wheels and drivetrain get the speed as well; with only the body moving, the run would
        // begin with the tyres slipping.
        v.susp.matchSpeed(speed);
        v.engine.matchSpeed(speed);
        return v;
    }

    // In a steady turn the sideways acceleration is speed times yaw rate: 20 m/s at 0.5 rad/s is
    // 10 m/s², or 1.02 g. This holds only while the body turns along with its path, not in a spin.
    static float lateralG(const PVehicle& v) {
        const float yawRate = inverseRotate(v.rb.orientation, v.rb.angularVel).y;
        return std::abs(glm::length(v.rb.linearVel) * yawRate) / 9.81f;
    }

    // Reads tyres 0 to 3, so the vehicle needs four. The gear is shown one lower than stored: a
    // stored 2 prints as 1.
    void traceLine(const PVehicle& v, float t) const {
        if (!trace_) return;
        const std::vector<Tire>& w = v.susp.tires;
        std::printf("t %5.2f · %6.1f km/h · %5.0f rpm · marcha %d · c %.3f %.3f %.3f %.3f · carga %.0f %.0f %.0f %.0f · "
                    "tracc %.2f %.2f %.2f %.2f · y %.3f\n",
                    double(t), double(kmh(v)), double(v.engine.rpm), v.engine.gear - 1, double(w[0].compression),
                    double(w[1].compression), double(w[2].compression), double(w[3].compression), double(w[0].load),
                    double(w[1].load), double(w[2].load), double(w[3].load), double(w[0].traction),
                    double(w[1].traction), double(w[2].traction), double(w[3].traction), double(v.rb.position.y));
    }

    void rest() {
        PVehicle& v = place();
        // 120 steps are two seconds with a default input; the trace gets a line at steps 0, 30, 60
        // and 90.
        for (int i = 0; i < 120; ++i) {
            v.step({});
            if (i % 30 == 0) traceLine(v, float(i) / 60);
        }
        const glm::vec3 p = v.rb.position;
        std::printf("Reposo: compresión del. %.3f / tras. %.3f m (estática calculada %.3f / %.3f) · ruedas en el suelo "
                    "%d · deriva %.3f m\n",
                    double(v.susp.tires[0].compression), double(v.susp.tires[2].compression),
                    double(v.staticCompression[0]), double(v.staticCompression[1]), v.susp.numWheelsOnGround,
                    double(std::sqrt(p.x * p.x + p.z * p.z)));
    }

    // Returns the 0–200 km/h time, −1 when not reached.
    float acceleration() {
        PVehicle& v = place();
        const glm::vec3 p0 = v.rb.position;
        // −1 marks a time not reached yet: each is set once, at the first crossing, and prints as
        // −1.00 if that never comes. lastTrace starts at −1 so that the first step is traced.
        float t = 0, t60 = -1, t100 = -1, t200 = -1, tq = -1, top = 0, lastTrace = -1;
        DriverInput gas;
        gas.gas = 1;
        while (t < 60) {
            v.step(gas);
            // Time moves on before the marks are tested, so each carries the end of its step and
            // is accurate to one step.
            t += kPhysicsStep;
            const float s = glm::length(v.rb.linearVel), k = s * 3.6f;
            // 26.8218 m/s is 60 mph; the 402.3 m below is a quarter mile.
            if (t60 < 0 && s >= 26.8218f) t60 = t;
            if (t100 < 0 && k >= 100) t100 = t;
            if (t200 < 0 && k >= 200) t200 = t;
            if (tq < 0 && glm::length(v.rb.position - p0) >= 402.3f) tq = t;
            top = std::max(top, k);
            if (t - lastTrace >= 0.5f) {
                traceLine(v, t);
                lastTrace = t;
            }
        }
        // The top speed is the highest seen in the run, whereas gear and rpm are those of its last
        // step.
        std::printf("Aceleración: 0–60 mph %.2f s · 0–100 km/h %.2f s · 0–200 km/h %.2f s · 1/4 milla %.2f s · punta "
                    "%.1f km/h (%.1f mph) en marcha %d a %.0f rpm\n",
                    double(t60), double(t100), double(t200), double(tq), double(top), double(top / 1.609344f),
                    v.engine.gear - 1, double(v.engine.rpm));
        return t200;
    }

    void braking() {
        PVehicle& v = rollingStart();
        const glm::vec3 p0 = v.rb.position;
        DriverInput brake;
        brake.brake = 1;
        float t = 0;
        // Looks at forward speed in the body's frame, so sliding backwards also ends the run. The
        // 20 s limit stops the loop for a car that never comes to rest.
        while (bodyVelocity(v).z > 0.1f && t < 20) {
            v.step(brake);
            t += kPhysicsStep;
        }
        std::printf("Frenada 100→0 km/h: %.1f m en %.2f s\n", double(glm::length(v.rb.position - p0)), double(t));
    }

    // A third of the lock, held for three seconds from 50 and from 100 km/h on light throttle.
    void ordinaryCornering() {
        // One Attitude spans both runs and reports the worst of the two, while the lateral g is
        // read separately after the last step of each.
        Attitude attitude;
        float g[2] = {};
        const float speeds[2] = {kRollingStart / 2, kRollingStart};
        for (int run = 0; run < 2; ++run) {
            PVehicle& v = rollingStart(speeds[run]);
            DriverInput input;
            input.gas = 0.3f;
            input.steerRight = 0.3f;
            for (int i = 0; i < 180; ++i) {
                v.step(input);
                attitude.see(v);
            }
            g[run] = lateralG(v);
        }
        char line[160];
        std::snprintf(line, sizeof line, "Curva normal (dirección 0,3, gas 0,3): desde 50 km/h %.2f g · desde 100 km/h %.2f g · %s",
                      double(g[0]), double(g[1]), attitude.text().c_str());
        extras_.push_back(line);
    }

    void cornering() {
        PVehicle& v = rollingStart();
        DriverInput input;
        input.gas = 0.6f;
        input.steerRight = 1;
        Attitude attitude;
        for (int i = 0; i < 180; ++i) {
            v.step(input);
            attitude.see(v);
        }
        // Speed, yaw rate and slip angle all come from the last step. The slip angle lies between
        // nose and direction of travel: 1 m/s sideways at 10 m/s forward is 5.7°, with its sign
        // kept.
        const glm::vec3 vb = bodyVelocity(v);
        const float yawRate = inverseRotate(v.rb.orientation, v.rb.angularVel).y;
        const float s = glm::length(v.rb.linearVel);
        std::printf("Curva a fondo (gas 0,6): %.1f km/h · giro %.1f °/s · aceleración lateral %.2f g · deriva %.1f°\n",
                    double(s * 3.6f), double(yawRate * kDegrees), double(lateralG(v)),
                    double(std::atan2(vb.x, vb.z) * kDegrees));
        extras_.push_back("Actitud en la curva a fondo: " + attitude.text());
    }

    void handbrakeTurn() {
        PVehicle& v = rollingStart();
        DriverInput pull;
        pull.steerRight = 1;
        pull.handBrake = 1;
        DriverInput drive;
        drive.gas = 1;
        drive.steerRight = 0.3f;
        float drift = 0;
        int driftState = 0;
        Attitude attitude;
        for (int i = 0; i < 156; ++i) {
            // 36 steps of handbrake at full lock are 0.6 s; the other 120 are two seconds of full
            // throttle with less steering.
            v.step(i < 36 ? pull : drive);
            attitude.see(v);
            const glm::vec3 vb = bodyVelocity(v);
            // Forward speed counts as at least 0.1 m/s, which keeps the angle below 90° even when
            // the car slides backwards: 5 m/s sideways at −3 m/s forward reads as 88.9° instead of
            // 121°.
            drift = std::max(drift, std::abs(std::atan2(vb.x, std::max(vb.z, 0.1f))) * kDegrees);
            driftState = std::max(driftState, v.susp.driftState);
        }
        std::printf("Freno de mano a 100 km/h (0,6 s) y gas: deriva máxima %.1f° · estado de derrape máx. %d · %.1f "
                    "km/h al final\n",
                    double(drift), driftState, double(kmh(v)));
        extras_.push_back("Actitud en el freno de mano: " + attitude.text());
    }

    void nitrous(float t200WithoutNos) {
        PVehicle& v = place();
        DriverInput input;
        input.gas = 1;
        float t = 0, time = -1;
        for (;;) {
            // Decided anew for each step from the speed the previous one left, so nitrous is
            // requested only above 50 km/h.
            input.nos = kmh(v) > 50;
            v.step(input);
            t += kPhysicsStep;
            if (kmh(v) >= 200) {
                time = t;
                break;
            }
            // Tested after the speed, so a car that reaches 200 km/h on the last step still
            // counts; otherwise the time stays −1.
            if (t >= 30) break;
        }
        std::printf("Con NOS: 0–200 km/h %.2f s (sin NOS %.2f s) · nitro restante %.0f %%\n", double(time),
                    double(t200WithoutNos), double(v.engine.nosCapacity * 100));
    }

    Car& car_;
    FlatGround& ground_;
    bool trace_;
    std::vector<std::string> extras_;
};

// Whether the data has a car model named `carName`; if not, one line with the cars there are: the
// models cars.json or physics.json know (the others are wheels, spoilers and the helicopter).
bool modelExists(const GameData& data, const std::string& carName) {
    const auto physics = PhysicsFile::load(data.root);
    std::vector<std::string> models;
    std::error_code error;
    // With the error code, a missing cars folder gives an empty loop instead of an exception, and
    // the name is then reported as unknown.
    for (const auto& entry : std::filesystem::directory_iterator(data.root / "cars", error)) {
        // The lowercase key is for the lookups; stem keeps the file's spelling, which carName must
        // match exactly, case included.
        const std::string stem = entry.path().stem().string(), key = asciiLower(stem);
        if (entry.path().extension() == ".glb" && entry.is_regular_file(error) &&
            (data.cars.count(key) || (physics && physics->vehicles.count(key))))
            models.push_back(stem);
    }
    // Directory order is unspecified; sorting gives the printed list a stable order.
    std::sort(models.begin(), models.end());
    if (std::find(models.begin(), models.end(), carName) != models.end()) return true;
    CommandLine::notAmong("--physics-test", carName, models, "la prueba no empieza");
    return false;
}

}  // namespace

int runPhysicsTest(const Options& options, const std::string& carName) {
    const auto run = WindowlessRun::start(options, WindowlessRun::Needs::data);
    if (!run) return 1;
    // An unknown model is never created: the null falls into the failure below, whose line follows
    // the list of cars that modelExists has printed.
    const auto car = modelExists(*run->data, carName)
                         ? Car::create(*run->device, *run->data, *run->textures, carName, Config::playerPaint,
                                       CarConfig{}, std::nullopt)
                         : nullptr;
    if (!car) {
        warn("no se pudo cargar " + carName);
        return 1;
    }
    // A car can load its model and still lack specs. The first warning appears only when
    // physics.json loads but doesn't name the car; the second always does.
    if (!car->specs) {
        // A file that is there but unusable, or an entry of it that was dropped, has been told by
        // its loader.
        if (const auto file = PhysicsFile::load(run->root); file && !file->names(carName))
            warn(carName + " no tiene registro de física en " + (run->root / "physics.json").string() +
                 ": la conversión del disco lo escribe (README, «Converting a disc»)");
        warn("sin physics.json: genera map-data con tools/ (physics-attribs)");
        return 1;
    }
    FlatGround ground(0);
    std::printf("Prueba de física · %s · %s kg · paso 1/60 s · plano sin muros\n", carName.c_str(),
                decimalText(car->specs->mass).c_str());
    const bool trace = CommandLine::present(options.arguments, "--physics-trace");
    // The temporary Bench ends with this statement, while the car and ground it refers to are
    // still alive.
    Bench(*car, ground, trace).run(run->root);
    return 0;
}

}  // namespace sorvanne
