/*
 * Runs one race event on a windowless engine in steps of a sixtieth of a second and reports how it
 * went. Opening the test mounts the race and loads the tiles around the start; each step then
 * plays one frame, takes the captures that are due and taps Return where the game waits; finishing
 * prints the timings and writes the report. The session's callback and the race log write into
 * objects that the test also holds, which is how the outcome and the lines reach the later steps.
 * A run ends a little after its outcome, or when its frame budget is spent.
 */
#include "app/RaceTestMode.h"

#include "ai/AIWorld.h"
#include "app/Options.h"
#include "app/RaceAudit.h"
#include "app/RunReport.h"
#include "app/WindowlessRun.h"
#include "career/Career.h"
#include "core/CommandLine.h"
#include "core/Percentile.h"
#include "core/TextFormat.h"
#include "core/GameData.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "frontend/FEUI.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/gpu/Texture.h"
#include "race/RaceSystem.h"
#include "race/RaceTestOptions.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace {

constexpr float kRaceStep = 1.0f / 60.0f;
constexpr int kStartShotFrame = 90;
// Counted from the frame that saw the outcome: one seen on frame 1000 ends the run after frame
// 1031.
constexpr int kFramesAfterOutcome = 31;
// The results are captured at rest on their 60th frame and left by Return from their 71st.
constexpr int kResultsShotFrame = 60, kResultsLeaveFrame = 71;
constexpr uint16_t kReturnKey = 36;

const char* phaseName(RaceSession::Phase phase) {
    switch (phase) {
    case RaceSession::Phase::countdown: return "countdown";
    case RaceSession::Phase::racing: return "racing";
    case RaceSession::Phase::finishing: return "finishing";
    case RaceSession::Phase::results: return "results";
    case RaceSession::Phase::done: return "done";
    }
    return "";
}

}  // namespace

void RaceTestLog::add(const std::string& line) {
    // Once one line has been left out, all later ones are too, even a short one that would fit, so
    // what is kept is an unbroken beginning of the log.
    if (omitted_ > 0 || kept_.size() == kMaxLines || bytes_ + line.size() > kMaxBytes) {
        ++omitted_;
        return;
    }
    bytes_ += line.size();
    kept_.push_back(line);
}

std::vector<std::string> RaceTestLog::lines() const {
    std::vector<std::string> out = kept_;
    // The notice comes on top of the limit: a full log answers with kMaxLines + 1 lines.
    if (omitted_ > 0) out.push_back("… " + std::to_string(omitted_) + " líneas omitidas");
    return out;
}

std::unique_ptr<RaceTestMode> RaceTestMode::open(const Options& options, const std::string& eventKey) {
    std::unique_ptr<RaceTestMode> test(new RaceTestMode);
    test->run_ = makeTestEngine(options);
    if (!test->run_) return nullptr;
    Engine& engine = *test->run_->engine;
    if (!options.noUI)
        if (const auto ui = engine.enableUI(test->run_->target->pixelFormat())) ui->startGame();

    const std::shared_ptr<RaceSystem> system = engine.races;
    if (!system) {
        warn(RaceDatabase::kUnavailable);
        return nullptr;
    }
    RaceSystem& races = *system;
    // The test never touches the player's save, whatever its race or movies would record.
    Career::shared().persist = false;
    const RaceEvent* event = RaceTestOptions::event(*races.db, "--race-test", eventKey, "la prueba no empieza");
    if (!event) return nullptr;
    if (engine.ai) engine.ai->models.waitForBuilds(60);

    // The callback captures the log pointer and not the test. Each line is flushed so that it
    // shows while the race is still running.
    races.log = [lines = test->log_](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        lines->add(line);
    };
    const double setupStart = platform::mediaTime();
    const std::optional<int> opponents = RaceTestOptions::opponents(options.arguments);
    // The outcome arrives through this callback at some later frame; step watches for it and
    // finish reads it.
    test->session_ = races.start(*event, RaceContext::test, opponents, {},
                                 [outcome = test->outcome_](const RaceOutcome& o) { *outcome = o; });
    if (!test->session_) {
        warn("No se pudo montar la prueba");
        return nullptr;
    }
    RaceSession& session = *test->session_;
    std::string rivals;
    for (const RaceRacer& racer : session.racers) {
        if (racer.isPlayer) continue;
        const Car* car = racer.car.get();
        rivals += (rivals.empty() ? "" : ", ") + racer.name + " [" +
                  (car && car->specs ? car->specs->model : std::string("?")) + "]";
    }
    std::printf("Montaje de la prueba: %.2f s (rivales: %s)\n", platform::mediaTime() - setupStart, rivals.c_str());
    session.autopilot = CommandLine::present(options.arguments, "--autodrive");

    const double loadStart = platform::mediaTime();
    // Done before the first step, so that loading is timed on its own and stays out of the frame
    // times.
    test->run_->waitForTiles(0);
    std::printf("Carga de la salida: %.2f s\n", platform::mediaTime() - loadStart);
    std::fflush(stdout);

    test->limit_ = timeLimit(options.seconds, session.route.points.empty()
                                                  ? std::nullopt
                                                  : std::optional<double>(session.routeLength()));
    test->budget_ = WindowlessRun::frameCount(test->limit_ * 60);
    test->base_ = WindowlessRun::captureBase(options);
    // step tests the budget only after running a frame, so a budget of zero has to be marked as
    // over here or one frame would still run.
    test->over_ = test->budget_ == 0;
    test->debug_ = platform::environment("SORVANNE_DEBUG_RACE").has_value();
    return test;
}

double RaceTestMode::timeLimit(double seconds, std::optional<double> routeLength) {
    // Any value but 20 is taken as it stands. For 20 the limit is worked out from the route at 28
    // m/s, with at least 60 s of driving, 20 s added and 600 s at most: 5600 m gives 220 s, 1400 m
    // gives 80 s and 28000 m gives 600 s.
    if (seconds != 20) return seconds;
    if (!routeLength) return 80;
    return std::min(std::max(*routeLength / 28, 60.0) + 20, 600.0);
}

RaceTestMode::~RaceTestMode() = default;

bool RaceTestMode::step() {
    if (over_) return false;
    // k is this frame's number from 0, while frame_ is from here on the count of frames begun.
    const int k = frame_++;
    gpuMs_.push_back(run_->frame(kRaceStep));
    cpuMs_.push_back(run_->cpuMs);
    RaceSession& session = *session_;

    if (k == kStartShotFrame && base_) run_->capture(*base_ + "-start.png");
    if (!midShot_) {
        const RaceRacer* player = session.player();
        // A challenge is halfway by time, at half the frame budget; other races are halfway when
        // the player has covered half the route.
        const bool halfWay = session.event.kind == RaceEvent::Kind::challenge
                                 ? k == budget_ / 2
                                 : player && player->progress >= session.routeLength() / 2;
        if (halfWay) {
            // Set with or without a capture path, so the halfway test is not made again.
            midShot_ = true;
            if (base_) run_->capture(*base_ + "-mid.png");
        }
    }
    // Frames 600, 1800, 3000 and so on: ten seconds in, then every twenty.
    if (debug_ && k % 1200 == 600) debugLine();
    if (session.phase == RaceSession::Phase::racing) standings();
    Engine& engine = *run_->engine;
    // Return is tapped, down on frame 10 of every 20 and up on 12, to get past what holds the race.
    auto tapReturn = [&] {
        // The key changes after the frame has run, so a press made at k = 10 is held through
        // frames 11 and 12 and the next one comes at 30. The release matters: a key left down
        // would not make a new press.
        if (k % 20 == 10) engine.keys.insert(kReturnKey);
        if (k % 20 == 12) engine.keys.erase(kReturnKey);
    };
    if (session.phase == RaceSession::Phase::results) {
        ++resultsFrames_;
        if (resultsFrames_ == kResultsShotFrame && base_) run_->capture(*base_ + "-results.png");
        // Taps start only after the results capture, so Return cannot dismiss the screen before it
        // is taken.
        if (resultsFrames_ >= kResultsLeaveFrame) tapReturn();
    } else if (engine.uiHolds()) {
        tapReturn();
    }
    // Without a results screen to leave, the outcome arrives in the frame the race settles.
    if (*outcome_ && !outcomeFrame_) {
        outcomeFrame_ = k;
        // The outcome can arrive between a press and its release, and tapReturn may not be called
        // again to lift the key.
        engine.keys.erase(kReturnKey);
    }
    // The budget wins over the extra frames: an outcome on one of the last frames does not
    // lengthen the run.
    over_ = frame_ >= budget_ || (outcomeFrame_ && k >= *outcomeFrame_ + kFramesAfterOutcome);
    return !over_;
}

void RaceTestMode::standings() {
    const int second = int(std::floor(session_->clock));
    // The clock stays within one second for many frames, so lastMark_ limits each multiple of ten
    // to a single line.
    if (second == lastMark_ || second % 10 != 0) return;
    lastMark_ = second;
    std::vector<const RaceRacer*> order;
    for (const RaceRacer& racer : session_->racers) order.push_back(&racer);
    // Sorts pointers, which leaves the session's own order of racers untouched.
    std::stable_sort(order.begin(), order.end(), [](auto a, auto b) { return a->position < b->position; });
    std::string line = format("  [%3d s] ", second);
    for (size_t i = 0; i < order.size(); ++i) {
        const RaceRacer& r = *order[i];
        const std::string resets = r.resets > 0 ? " r" + std::to_string(r.resets) : "";
        // Speed is printed without its sign and turned from m/s into km/h: -25 prints as 90.
        line += format("%s%d.%s %.0fm %.0fkm/h%s", i ? " | " : "", r.position, r.isPlayer ? "JUG" : r.name.c_str(),
                       double(r.progress), double(std::abs(r.car->speed)) * 3.6, resets.c_str());
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void RaceTestMode::debugLine() const {
    // Indexed by the numeric value of FEUI::State, so the names must follow the order of its
    // enumerators.
    static const char* const kStates[] = {"splash", "menu", "game", "pause", "modal", "garage"};
    const Engine& engine = *run_->engine;
    // step has already advanced frame_, so one is taken off to print the number of the current
    // frame.
    std::printf("  [marco %d] fase %s reloj %.1f pausa %s estado %s modo %s\n", frame_ - 1,
                phaseName(session_->phase), session_->clock, engine.uiHolds() ? "true" : "false",
                engine.ui ? kStates[size_t(engine.ui->state)] : "-", engine.mode == Engine::Mode::drive ? "drive" : "fly");
    std::fflush(stdout);
}

int RaceTestMode::finish() {
    // No outcome by now means that the budget ran out first. Abandoning comes before the capture
    // and the report so that both show the race as settled.
    if (!*outcome_) {
        std::printf("Tiempo de prueba agotado (%.0f s) sin terminar la carrera\n", std::floor(limit_));
        std::fflush(stdout);
        // The abandoned race's outcome is the run's outcome.
        session_->abandon();
    }
    if (base_) run_->capture(*base_ + "-finish.png");
    printPerformance(run_->target->width(), run_->target->height(), {{"CPU", cpuMs_}, {"GPU", gpuMs_}},
                     std::to_string(session_->racers.size()) + " corredores");
    if (base_) saveReport(*base_ + ".json");
    // Tested again because abandoning may have delivered an outcome; a race that ran out of time
    // can therefore also exit with 0.
    if (*outcome_) return 0;
    warn("Prueba de carrera: la carrera terminó sin resultado");
    return 2;
}

void RaceTestMode::saveReport(const std::string& path) const {
    const RaceSession& session = *session_;
    const std::optional<RaceOutcome>& outcome = *outcome_;
    nlohmann::json racers = nlohmann::json::array();
    for (const RaceRacer& r : session.racers) {
        // In the report a time of -1 means that there is none; further down, a player position of
        // 0 means that the run has no outcome.
        racers.push_back({{"name", r.name},
                          {"player", r.isPlayer},
                          {"position", r.position},
                          {"time", r.finished && r.finishTime ? *r.finishTime : -1.0},
                          {"progress", double(r.progress)},
                          {"resets", r.resets},
                          {"knockedOut", r.knockedOut},
                          {"dnf", r.dnfReason},
                          {"topSpeedKmh", double(r.topSpeed) * 3.6},
                          {"speedtrapKmh", double(r.speedtrapTotal()) * 3.6}});
    }
    // nlohmann's objects keep their keys sorted.
    const nlohmann::json report = {
        {"event", session.event.id},
        {"eventId", session.event.eventId},
        {"kind", std::string(RaceEvent::kindName(session.event.kind))},
        {"routeLength", double(session.routeLength())},
        {"dataLength", double(session.event.length)},
        {"legErrors", session.route.legErrors},
        {"gates", session.gates.size()},
        {"won", outcome && outcome->playerWon},
        {"playerPosition", outcome ? outcome->playerPosition : 0},
        {"playerTime", outcome && outcome->playerTime ? *outcome->playerTime : -1.0},
        {"racers", racers},
        {"cpuMedianMs", pct(cpuMs_, 0.5)},
        {"cpuP95Ms", pct(cpuMs_, 0.95)},
        {"gpuMedianMs", pct(gpuMs_, 0.5)},
        {"gpuP95Ms", pct(gpuMs_, 0.95)},
        {"log", log_->lines()},
    };
    // A report that cannot be written is said, but the race's outcome decides the exit status.
    writeReport(report, path);
}

int runRaceTest(const Options& options, const std::string& eventKey) {
    const std::unique_ptr<RaceTestMode> test = RaceTestMode::open(options, eventKey);
    if (!test) return 1;
    // The work is all in step, which answers false once the run is over; finish must come after
    // that, since it abandons a race that is still open.
    while (test->step()) {
    }
    return test->finish();
}

}  // namespace sorvanne
