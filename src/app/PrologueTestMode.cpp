// The prologue test on a windowless engine: its set-up, what each loop iteration does to the game
// for the player who is not there, and the end of the run.
#include "app/PrologueTestMode.h"

#include "ai/AIWorld.h"
#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "career/Career.h"
#include "career/Prologue.h"
#include "core/Collision.h"
#include "core/TextFormat.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "frontend/FEUI.h"
#include "garage/CarTuning.h"
#include "platform/Dispatch.h"
#include "platform/gpu/Texture.h"
#include "race/RaceSystem.h"
#include "render/TileStreamer.h"
#include "vehicle/Car.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>

namespace sorvanne {
namespace {

constexpr float kPrologueStep = 1.0f / 60.0f;
constexpr uint16_t kPrologueReturnKey = 36;
constexpr double kPrologueWarmUpSeconds = 60;
constexpr auto kPrologueWarmUpPause = std::chrono::milliseconds(4);
constexpr double kPrologueRaceShotClock = 8;  // race seconds before a race's capture
constexpr float kPrologueJumpUp = 2, kPrologueJumpProbe = 30;

// The career's and the prologue's lines go to the run while it lasts; their own come back after.
class PrologueLogHooks {
public:
    explicit PrologueLogHooks(PrologueTestMode& mode)
        : careerLog_(Career::shared().log), prologueLog_(Prologue::shared().log), onStep_(Prologue::shared().onStep) {
        const auto keep = [&mode](const std::string& line) { mode.keep(line); };
        Career::shared().log = keep;
        Prologue::shared().log = keep;
        Prologue::shared().onStep = [&mode](const std::string& step) { mode.step(step); };
    }
    ~PrologueLogHooks() {
        Career::shared().log = careerLog_;
        Prologue::shared().log = prologueLog_;
        Prologue::shared().onStep = onStep_;
    }
    PrologueLogHooks(const PrologueLogHooks&) = delete;
    PrologueLogHooks& operator=(const PrologueLogHooks&) = delete;

private:
    std::function<void(const std::string&)> careerLog_, prologueLog_, onStep_;
};

// Plays the part of the absent player, one loop iteration at a time.
class PrologueDriver {
public:
    PrologueDriver(WindowlessRun& run, PrologueTestMode& mode, std::optional<std::string> base)
        : run_(run), engine_(*run.engine), mode_(mode), base_(std::move(base)) {}

    void iterate(int k) {
        warmUp();
        run_.frame(kPrologueStep);
        const std::shared_ptr<RaceSession> session = engine_.races->session;
        if (session) session->autopilot = true;
        pressReturn(k);
        if (session) captureRace(*session);
        if (!bought_ && Prologue::shared().waitingForCar()) buy();
        if (!jumped_) jumpToTarget();
    }

    void capture(const std::string& suffix) const {
        if (base_) run_.capture(*base_ + suffix);
    }

private:
    // A race new since the last iteration starts on the near tiles it asked for, not on missing
    // ones: frames at dt 0 until the streamer has nothing under way, for a minute at most.
    void warmUp() {
        const std::shared_ptr<RaceSession>& session = engine_.races->session;
        const bool fresh = session && session != seen_.lock();
        seen_ = session;
        if (!fresh) return;
        const double start = platform::mediaTime();
        for (;;) {
            run_.frame(0);
            const TileStreamer& s = *engine_.streamer;
            if (s.inflight() == 0 && s.finishedCount() == 0 && s.stats().nearReady == s.stats().near) return;
            if (platform::mediaTime() - start >= kPrologueWarmUpSeconds) return;
            std::this_thread::sleep_for(kPrologueWarmUpPause);
        }
    }

    void captureRace(const RaceSession& session) {
        if (!base_ || session.phase != RaceSession::Phase::racing || !(session.clock > kPrologueRaceShotClock)) return;
        const std::string path = PrologueTestMode::captureName(*base_, session.event.eventId);
        if (captured_.insert(path).second) run_.capture(path);
    }

    // Down at k mod 20 = 10 while the front end holds the game, up at 12 whatever it does.
    void pressReturn(int k) {
        const FEUI* ui = engine_.ui.get();
        const bool holds = ui && (ui->state == FEUI::State::pause || ui->state == FEUI::State::modal ||
                                  ui->state == FEUI::State::garage);
        if (holds && k % 20 == 10) engine_.keys.insert(kPrologueReturnKey);
        if (k % 20 == 12) engine_.keys.erase(kPrologueReturnKey);
    }

    void buy() {
        bought_ = true;
        CareerSave& save = Career::shared().save;
        const PrologueTestMode::Purchase purchase =
            PrologueTestMode::choosePurchase(GarageMenus::lotCars(*engine_.data), save.cash, save.currentBin);
        save.cash -= purchase.cost;
        save.cars.push_back(purchase.car);
        save.currentCar = purchase.car;
        CarTuning::replacePlayerCar(engine_.garage_tuning(), purchase.car, std::nullopt);
        mode_.keep("Concesionario: comprado " + purchase.car + " por " + std::to_string(purchase.cost) + " $ (quedan " +
                   std::to_string(save.cash) + " $)");
        capture("-concesionario.png");
    }

    // Once the drive has a target and there is a car to move; tried again each iteration until then.
    void jumpToTarget() {
        const Prologue& prologue = Prologue::shared();
        Car* car = engine_.car.get();
        if (!prologue.gpsTarget || !prologue.driving() || !car || !engine_.collision) return;
        const glm::vec3 target = *prologue.gpsTarget;
        // A target the script got wrong would put the car nowhere.
        if (!std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z)) return;
        jumped_ = true;
        capture("-gps.png");
        mode_.keep(format("Viaje al garaje: GPS en (%.0f, %.0f, %.0f), coche en (%.0f, %.0f)", double(target.x),
                          double(target.y), double(target.z), double(car->position.x), double(car->position.y)));
        car->place(target + glm::vec3(0, 0, kPrologueJumpUp), car->yaw, *engine_.collision, kPrologueJumpProbe);
    }

    WindowlessRun& run_;
    Engine& engine_;
    PrologueTestMode& mode_;
    const std::optional<std::string> base_;
    std::weak_ptr<RaceSession> seen_;  // the race of the previous iteration
    std::set<std::string> captured_;
    bool bought_ = false, jumped_ = false;
};

}  // namespace

int runPrologueTest(const Options& options) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Neither the player's save nor their tunes are read or written.
    Career::shared().persist = false;
    CarTuning::persist = false;

    // Declared first, so the engine, which may still log as it goes, is gone before them.
    PrologueTestMode mode;
    PrologueLogHooks hooks(mode);
    const std::unique_ptr<WindowlessRun> run = WindowlessRun::start(
        options, WindowlessRun::Needs::engine, {.noData = "No encuentro datos:", .engine = "motor", .reasons = false});
    if (!run) return 1;
    Engine& engine = *run->engine;
    if (const std::shared_ptr<FEUI> ui = engine.enableUI(run->target->pixelFormat())) ui->startGame();
    if (!engine.races) {
        warn("sin races.json");
        return 1;
    }
    engine.attachGarage();
    if (engine.ai) engine.ai->models.waitForBuilds(60);
    engine.races->log = [&mode](const std::string& line) { mode.keep(line); };

    Career& career = Career::shared();
    career.newGame(false);
    mode.keep("Partida nueva: bin " + std::to_string(career.save.currentBin) + " · " + std::to_string(career.save.cash) +
              " $ · coche " + career.save.currentCar);

    PrologueDriver driver(*run, mode, WindowlessRun::captureBase(options));
    const int iterations = mode.loop([&driver](int k) { driver.iterate(k); });
    driver.capture("-final.png");

    const CareerSave& save = career.save;
    const int status = mode.conclude({save.currentBin, save.cash, save.cars, save.racesWon}, iterations);
    if (const std::optional<std::string> base = WindowlessRun::captureBase(options)) mode.writeLog(*base + ".log");
    return status;
}

}  // namespace sorvanne
