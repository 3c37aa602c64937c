#pragma once

// The race test (--race-test): one race of the race database run windowless from its grid to its
// outcome at a fixed 60 frames a second, optionally with the player's car on the autopilot. It
// prints the set-up, loading, standings and timing lines, and with --screenshot saves captures
// beside the given path and a JSON report.

#include "race/RaceRacer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class RaceSession;
class WindowlessRun;
struct Options;

// The race's log lines as the report keeps them: the first lines up to a count and a size, then
// one line telling how many more were printed but not kept, so a script that floods the log
// cannot fill memory.
class RaceTestLog {
public:
    static constexpr size_t kMaxLines = 5000;
    static constexpr size_t kMaxBytes = size_t(4) << 20;

    void add(const std::string& line);
    // The kept lines, and "… N líneas omitidas" after them when some were not kept.
    std::vector<std::string> lines() const;

private:
    std::vector<std::string> kept_;
    size_t bytes_ = 0;
    int64_t omitted_ = 0;
};

class RaceTestMode {
public:
    // The engine, the race of `eventKey` (an id or an eventId) on its grid and the loaded world
    // around it. None after saying why on standard error.
    static std::unique_ptr<RaceTestMode> open(const Options& options, const std::string& eventKey);
    ~RaceTestMode();

    // One frame of the race and what the test does after it; false once the run is over: 31 frames
    // after the outcome, or with the frame budget spent.
    bool step();
    // After the last step: the time-out, which abandons the race, the last capture, the timing line
    // and the report. The exit status: 0 with an outcome, also the abandon's, 2 without one.
    int finish();

    // The run's limit in seconds: --seconds as given, or with its default 20 the time a car at
    // 28 m/s needs for the route (none: a route without points), at least 60 s, plus 20 s for the
    // start and the finish, never more than 10 minutes.
    static double timeLimit(double seconds, std::optional<double> routeLength);

    // CPU time of each frame so far, ms: from the start of the frame to its commit.
    const std::vector<double>& cpuTimes() const { return cpuMs_; }

private:
    RaceTestMode() = default;
    void standings();
    void debugLine() const;
    void saveReport(const std::string& path) const;

    std::unique_ptr<WindowlessRun> run_;
    std::shared_ptr<RaceSession> session_;  // goes before the engine: its cars stand on the engine's ground
    std::shared_ptr<RaceTestLog> log_ = std::make_shared<RaceTestLog>();
    std::shared_ptr<std::optional<RaceOutcome>> outcome_ = std::make_shared<std::optional<RaceOutcome>>();
    std::optional<std::string> base_;  // captures and report
    double limit_ = 0;                 // seconds
    int budget_ = 0;                   // frames
    int frame_ = 0;
    std::optional<int> outcomeFrame_;
    int resultsFrames_ = 0;  // frames the session has spent on its results
    int lastMark_ = 0;  // the last 10-second standings printed
    bool midShot_ = false;
    bool over_ = false;
    bool debug_ = false;
    std::vector<double> cpuMs_, gpuMs_;
};

// --race-test: RaceTestMode from opening to finish; exit status 1 when the race cannot be opened.
int runRaceTest(const Options& options, const std::string& eventKey);

}  // namespace sorvanne
