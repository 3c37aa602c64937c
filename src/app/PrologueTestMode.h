#pragma once

// The prologue test (--prologue-test): a new career plays the whole prologue with nobody at the
// wheel. The race autopilot drives, Return gets past the menus, a car is bought at the car lot and
// the car is put at the GPS target of the drive to the safehouse; ten checks then say whether the
// story ran as it should. Captures and the kept log go beside the --screenshot path.

#include "garage/GarageMenus.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorvanne {

struct Options;

// Exit status 0 when all ten checks pass; 1 when one fails or the set-up fails (said on standard
// error). The player's save and tunes are never read or written.
int runPrologueTest(const Options& options);

// What a run keeps and how it is judged, apart from the engine that plays it.
class PrologueTestMode {
public:
    static constexpr int kMaxIterations = 108000;  // 30 simulated minutes at 60 frames a second
    static constexpr const char* kFallbackCar = "GTI";

    struct Check {
        std::string name;
        bool passed = false;
    };
    // The career as the run left it.
    struct Standing {
        int64_t bin = 0, cash = 0;
        std::vector<std::string> cars, racesWon;
    };
    struct Purchase {
        std::string car;
        int64_t cost = 0;
    };

    // A line of the race system, the prologue or the career: printed and kept.
    void keep(const std::string& line);
    // A step of the prologue: kept, and logged as "== paso: " + the step.
    void step(const std::string& name);
    // Calls `iteration` with k = 1, 2, … until the last step kept is "done" or `limit` calls were
    // made; answers how many were.
    int loop(const std::function<void(int k)>& iteration, int limit = kMaxIterations);
    // Prints the checks, the steps, the career and the frame count; 0 when every check passes.
    int conclude(const Standing& standing, int iterations) const;
    // The kept lines as one file, replaced atomically; a failure is ignored.
    void writeLog(const std::string& path) const;

    // The ten checks in their order, over the kept steps and lines and the career left behind.
    static std::vector<Check> checks(const std::vector<std::string>& steps, const std::vector<std::string>& lines,
                                     const Standing& standing);
    // Of the cars on sale, the most expensive the cash pays for among those on sale from `bin` on;
    // the fallback car for nothing when none is.
    static Purchase choosePurchase(const std::vector<GarageMenus::LotCar>& stock, int64_t cash, int64_t bin);
    // base + "-" + the event id + ".png", with every character of the id other than a letter, a
    // digit, ".", "-" or "_" made "_": an id from the data never names another folder.
    static std::string captureName(const std::string& base, const std::string& eventId);

    std::vector<std::string> steps, lines;
};

}  // namespace sorvanne
