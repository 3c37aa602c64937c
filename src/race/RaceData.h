#pragma once

// The race database, races.json: race events, rival bins, bounty milestones and barrier groups.
// The reader is strict: a missing required key, a wrong type or an unknown kind makes the whole
// file unreadable. Every value of the right type is kept as written; the operations that use a
// record apply its defaults and floors.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvanne {

class GameData;

// Positions are as many numbers as the file gives (x, y, z in metres when complete).
struct RaceMarker {
    std::optional<std::string> name;
    std::vector<float> pos;
    float yaw = 0;  // degrees
    std::optional<std::vector<float>> dims;
    std::optional<float> timeBonus;
    std::optional<float> radius;
    std::optional<float> width;
};

struct RaceSpeedtrap {
    std::string name;
    std::vector<float> pos;
    float radius = 0;
    float threshold = 0;
    float bounty = 0;
};

struct RaceShortcut {
    std::vector<float> pos;
    float min = 0;
    float max = 0;
};

struct RaceEngage {
    std::string name;
    std::vector<float> pos;
    float radius = 0;
};

struct RaceCatchUp {
    bool enabled = false;
    bool override = false;
    std::vector<float> skill;
    std::vector<float> spread;
    float integral = 0;
    float derivative = 0;
};

struct RaceChallenge {
    std::optional<std::string> milestone;
    float threshold = 0;
    bool biggerIsBetter = false;
    bool epic = false;
};

struct RaceTargets {
    float gold = 0, silver = 0, bronze = 0;
};

struct RaceBarrierRef {
    std::string group;
    bool flipped = false;
};

struct RaceOpponent {
    std::string name;
    std::optional<std::string> racerName;
    std::optional<std::string> preset;
    std::optional<std::string> carType;
    std::optional<float> skill;
    std::optional<float> minPerformance;
    std::optional<bool> boss;
};

struct RaceEvent {
    enum class Kind { sprint, circuit, knockout, drag, speedtrap, tollbooth, challenge };
    // The kind of one of the seven names, matched exactly.
    static std::optional<Kind> kindNamed(std::string_view name);
    // The file's name of a kind.
    static std::string_view kindName(Kind kind);

    std::string id;
    std::string eventId;
    Kind kind = Kind::sprint;
    std::optional<std::string> templateName;  // the file's "template"
    std::string bin;
    std::optional<int64_t> binIndex;
    bool bossRace = false;
    std::optional<std::string> region;
    int64_t laps = 0;
    float length = 0;
    float cash = 0;
    float reputation = 0;
    bool looping = false;
    int64_t knockoutsPerLap = 0;
    float timeLimit = 0;
    bool copsInRace = false;
    bool scriptedCops = false;
    bool pursuitRace = false;
    float trafficLevel = 0;
    float maxHeat = 0;
    float forceHeat = 0;
    bool useWorldHeat = false;
    bool doCountdown = false;
    bool rollingStart = false;
    float initialSpeed = 0;
    std::optional<std::string> playerCar;
    bool rankByPoints = false;
    float rivalBestTime = 0;
    RaceTargets targets;
    RaceCatchUp catchUp;
    bool availableQuickRace = false;
    bool initiallyUnlocked = false;
    bool challengeSeries = false;
    std::vector<std::string> unlockRaces;
    bool checkpointsVisible = false;
    std::optional<RaceMarker> start;
    std::optional<RaceMarker> finish;
    std::vector<RaceMarker> checkpoints;
    std::vector<RaceSpeedtrap> speedtraps;
    std::vector<RaceShortcut> shortcuts;
    std::vector<RaceMarker> resets;
    std::vector<RaceMarker> copSpawns;
    std::vector<RaceOpponent> opponents;
    std::vector<RaceBarrierRef> barriers;
    std::optional<RaceEngage> engage;
    std::optional<RaceChallenge> challenge;

    bool isLapRace() const { return kind == Kind::circuit || kind == Kind::knockout; }
};

struct RaceBinHeat {
    float base = 0, max = 0, scale = 0;
};

struct RaceBinReward {
    std::string id;
    std::optional<std::string> type;
    float cash = 0;
    std::optional<std::string> carType;
};

struct RaceBin {
    std::string id;
    int64_t binIndex = 0;
    std::optional<std::string> boss;
    std::optional<std::string> bossPreset;
    std::optional<float> bossSkill;
    std::optional<std::string> bossRacerName;
    std::vector<std::string> worldRaces;
    std::vector<std::string> bossRaces;
    int64_t requiredBounty = 0;
    int64_t requiredRacesWon = 0;
    int64_t requiredChallenges = 0;
    std::vector<RaceBarrierRef> barriers;
    RaceBinHeat heat;
    std::optional<RaceMarker> debugSpawn;
    std::vector<RaceBinReward> rewards;
    std::vector<std::string> milestones;

    // The rival's display name: the last folder-free piece of `boss` with its words capitalised
    // and spaced, else "Rival " and the bin index.
    std::string bossName() const;
};

struct RaceMilestone {
    std::string id;
    int64_t binIndex = 0;
    std::string type;
    float goalEasy = 0;
    float goalHard = 0;
    float bounty = 0;
    std::optional<std::vector<float>> pos;
    std::optional<float> radius;
};

struct RaceBarrierGroup {
    std::string hash;
    std::optional<int64_t> number;
    std::optional<std::string> glb;
    bool driveThrough = false;
    std::optional<std::vector<float>> min;
    std::optional<std::vector<float>> max;
    std::vector<std::vector<float>> lines;
};

// Immutable once read.
class RaceDatabase {
public:
    // races.json of the data folder; none after one "Carreras: " line on standard error when the
    // file is missing or unreadable.
    static std::shared_ptr<const RaceDatabase> load(const GameData& data);
    // What a mode that needs races says without a database, whatever load told before it.
    static constexpr const char* kUnavailable = "Carreras no disponibles (falta races.json)";
    // Throws Error naming the file when it cannot be read or decoded.
    explicit RaceDatabase(const std::filesystem::path& file);
    // The same from the file's text; `fileName` names it in messages.
    static RaceDatabase decode(std::string_view text, const std::string& fileName = "races.json");

    // By `id`, else by `eventId`; exact keys. Null when unknown.
    const RaceEvent* event(const std::string& key) const;
    // The first in file order with that index or id; null when none.
    const RaceBin* bin(int64_t binIndex) const;
    const RaceMilestone* milestone(const std::string& id) const;

    std::vector<RaceEvent> events;
    std::vector<RaceBin> bins;
    std::vector<RaceMilestone> milestones;
    std::unordered_map<std::string, RaceBarrierGroup> barrierGroups;
    // An id beats an eventId; a later id replaces an earlier one; an eventId only fills a free key.
    std::unordered_map<std::string, size_t> byId;
    // Each key two events claim, and each milestone id or bin index given twice, one line each
    // ("<file>: …").
    std::vector<std::string> warnings;
    // The file as its messages name it.
    std::string fileName;
    // The data folder it was loaded from; empty when decoded from text.
    std::filesystem::path root;

    // "<file>: events[<index>] «<id>»" of the event the lookup gives for its own id.
    std::string entryName(const RaceEvent& event) const;

private:
    RaceDatabase() = default;
    // Builds byId, telling each key two events claim.
    void index();
    // Tells each milestone id and bin index that an earlier record has.
    void tellRepeats();
};

// The non-empty pieces of a name between separators ("a//b" gives "a", "b").
std::vector<std::string_view> splitPieces(std::string_view text, char separator);

// A word with its first character upper case (the full mapping: ß becomes SS), the rest as it is.
std::string capitalised(std::string_view word);

}  // namespace sorvanne
