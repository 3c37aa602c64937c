#pragma once

// What a running race tells each human player's head-up display, and the values it hands to the
// results screen. A race never draws: every HUD implements RaceHUD and never calls back into the
// race. Frame thread only.

#include "race/RaceData.h"

#include <array>
#include <cstdint>
#include <glm/vec3.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sorvanne {

enum class RaceKind { circuit, sprint, drag, knockout, speedtrap, tollbooth, pursuit };

inline constexpr std::array<RaceKind, 7> kRaceKinds = {RaceKind::circuit,   RaceKind::sprint,    RaceKind::drag,
                                                        RaceKind::knockout,  RaceKind::speedtrap, RaceKind::tollbooth,
                                                        RaceKind::pursuit};
std::string_view raceKindName(RaceKind kind);
// The kind of one of the seven names, matched exactly.
std::optional<RaceKind> raceKindNamed(std::string_view name);
// The HUD's kind of an event: the same name, a challenge being a pursuit.
RaceKind raceKindOf(RaceEvent::Kind kind);

struct RaceHUDRacer {
    std::string name;
    bool isPlayer = false;    // this line is the HUD's own player
    bool knockedOut = false;  // knocked out or did not finish
    float gap = 0;            // metres of progress ahead of the HUD's player
    int position = 0;
    float speedTrapMps = 0;

    bool operator==(const RaceHUDRacer&) const = default;
};

struct RaceHUDSetup {
    RaceKind kind = RaceKind::sprint;
    int laps = 1;
    std::vector<RaceHUDRacer> racers;
    std::string eventName;
    uint32_t eventNameHash = 0;
    bool showMinimap = true;
    std::optional<double> timeLimit;
    int checkpointCount = 0;
    std::string eventID;
};

struct RaceHUDMessage {
    struct KnockedOut {
        std::string name;
        bool operator==(const KnockedOut&) const = default;
    };
    struct Speedtrap {
        float mps = 0;
        bool operator==(const Speedtrap&) const = default;
    };
    struct Tollbooth {
        double timeAdded = 0;
        bool operator==(const Tollbooth&) const = default;
    };
    struct WrongWay {
        bool on = false;
        bool operator==(const WrongWay&) const = default;
    };
    struct Text {
        uint32_t hash = 0;
        bool operator==(const Text&) const = default;
    };
    struct Custom {
        std::string text;
        bool operator==(const Custom&) const = default;
    };
    struct Checkpoint {
        bool operator==(const Checkpoint&) const = default;
    };
    struct FinalLap {
        bool operator==(const FinalLap&) const = default;
    };

    std::variant<KnockedOut, Speedtrap, Tollbooth, WrongWay, Text, Custom, Checkpoint, FinalLap> value;

    bool operator==(const RaceHUDMessage&) const = default;
};

struct RaceResultRow {
    int position = 0;
    std::string name;
    bool isPlayer = false;  // any human player
    std::optional<double> totalTime;
    std::optional<double> bestLap;
    std::optional<float> speedTrapMps;

    bool operator==(const RaceResultRow&) const = default;
};

struct RaceResults {
    RaceKind kind = RaceKind::sprint;
    std::string eventName;
    uint32_t eventNameHash = 0;
    bool playerWon = false;
    std::vector<RaceResultRow> rows;
    int cash = 0;
    int bounty = 0;
};

// One rival of the rival list, as the career sees it.
struct ZuredurovRival {
    int rank = 0;
    std::string name;
    std::string carName;
    int racesWon = 0, racesRequired = 0;
    int milestonesDone = 0, milestonesRequired = 0;
    int64_t bounty = 0, bountyRequired = 0;
    bool defeated = false;
    bool unlocked = false;  // may be challenged

    bool operator==(const ZuredurovRival&) const = default;
};

// One human player's head-up display during a race.
class RaceHUD {
public:
    virtual ~RaceHUD() = default;
    virtual void beginRace(const RaceHUDSetup& setup) = 0;
    virtual void endRace() = 0;
    // 3, 2, 1, 0 at the start signal, −1 to remove the countdown.
    virtual void showCountdown(int value) = 0;
    virtual void setPosition(int position, int of) = 0;
    virtual void setLap(int lap, int of) = 0;
    virtual void setTimer(double raceTime, std::optional<double> lapTime, std::optional<double> bestLap) = 0;
    virtual void setProgress(float percent) = 0;
    virtual void setRacers(const std::vector<RaceHUDRacer>& racers) = 0;
    virtual void setNextCheckpoint(std::optional<glm::vec3> position) = 0;
    virtual void setRoute(const std::vector<glm::vec3>& points) = 0;
    virtual void setRacerBlips(const std::vector<glm::vec3>& positions) = 0;
    virtual void setSpeedtrap(float totalMps, int passed, int of) = 0;
    // The last up-shift on the HUD's scale (0 none yet, 1 fair, 2 good, 3 bad) and the engine's
    // heat 0 … 1.
    virtual void setDrag(int shiftQuality, float engineTemp) = 0;
    virtual void showMessage(const RaceHUDMessage& message) = 0;
};

}  // namespace sorvanne
