/*
 * Plays through a career without driving: it starts a new game in a save file of its own, then
 * walks the current rival bin again and again, recording made-up results on the shared Career
 * until no bin is left or the walk limit is reached. CareerTest holds the checks and one list of
 * problems; a failed check is noted and the walk goes on, so later bins are tested too. The save
 * is read back only after the last walk, while the career in memory still holds what it should
 * match. That list alone decides the exit status once the walk has begun.
 */
#include "app/CareerTestMode.h"

#include "app/Options.h"
#include "app/RaceAudit.h"
#include "app/WindowlessRun.h"
#include "career/Career.h"
#include "core/Collision.h"
#include "core/Error.h"
#include "core/FileWrite.h"
#include "core/GameData.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "platform/Paths.h"
#include "race/RaceSystem.h"
#include "race/RaceTestOptions.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>
#include <variant>

namespace sorvanne {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxBins = 40;
// Bounds the races won against one rival in a walk, so a bin that does not move on cannot hold the
// loop for ever.
constexpr int kMaxBossRaces = 10;
// Only barrier groups with this prefix are compared between the world and a bin; other active
// names are ignored.
constexpr const char* kLockPrefix = "BARRIER_LOCKED";

// The system's temporary folder: the first of these variables that is set, else /tmp.
fs::path temporaryFolder() {
    // The order matters, as the first hit wins; a variable set to empty text counts as not set.
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if (const std::optional<std::string> value = platform::environment(name); value && !value->empty())
            return *value;
    return "/tmp";
}

// A fresh file of the temporary folder that no other process can own or point elsewhere; the
// reason when none could be made.
std::variant<fs::path, std::string> freshSaveFile() {
    const fs::path folder = temporaryFolder();
    std::string name = (folder / "sorvanne-career-test-XXXXXX.json").string();
    // mkstemps writes over the six X's in place, so it needs the string's own buffer; 5 is the
    // length of ".json", the ending it must leave alone. It creates the file as it picks the name.
    const int fd = mkstemps(name.data(), 5);
    if (fd < 0) return folder.string() + ": " + systemReason(errno);
    // Only the name is wanted. The empty file stays behind and keeps the name taken.
    close(fd);
    return fs::path(name);
}

int clampedInt(double amount) {
    // Clamping leaves NaN as it is, and converting NaN or an out-of-range double to int is
    // undefined. So NaN gives 0 and 3e9 gives 2147483647.
    if (std::isnan(amount)) return 0;
    return int(std::clamp(amount, double(INT_MIN), double(INT_MAX)));
}

std::string joined(const std::vector<std::string>& words, const std::string& none) {
    if (words.empty()) return none;
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

std::vector<std::string> locks(const RaceSystem& races) {
    std::vector<std::string> active;
    for (const std::string& name : races.world.activeNames())
        if (name.starts_with(kLockPrefix)) active.push_back(name);
    std::sort(active.begin(), active.end());
    return active;
}

class CareerTest {
public:
    CareerTest(Engine& engine, Career& career) : engine_(engine), career_(career) {}

    // A failure is printed at once, under the bin being walked, and kept for the closing list.
    // Code that adds to `problems` directly shows up only in that list.
    void check(bool condition, const std::string& message) {
        if (condition) return;
        problems.push_back(message);
        report("  ✗ " + message);
    }

    // A won career race of `event` with that time, paying what the event pays.
    void win(const RaceEvent& event, double seconds) {
        // Everything goes through Career::record, so the test relies on the career's own
        // bookkeeping for what a win changes, the current bin included.
        RaceOutcome outcome;
        outcome.event = event;
        outcome.context = RaceContext::career;
        outcome.playerWon = true;
        outcome.playerPosition = 1;
        outcome.playerTime = seconds;
        outcome.cash = clampedInt(event.cash);
        outcome.bounty = clampedInt(event.reputation);
        career_.record(outcome);
    }

    // One rival's bin.
    void walkBin(const RaceSystem& races, const RaceBin& bin) {
        // The order of the steps is the test: compare the locks, see that the rival is still
        // closed, meet the requirements, see that he is open, then beat him. Recording any win
        // earlier could open him before the first check.
        const std::string n = std::to_string(bin.binIndex);
        const std::vector<std::string> active = locks(races);
        report("Bin " + n + " · rival " + bin.bossName() + " (" + bin.bossPreset.value_or("—") +
               ") · candados activos: " + joined(active, "ninguno") + " · muros dinámicos " +
               std::to_string(engine_.collision->dynamicWalls.size()));
        std::set<std::string> own;
        for (const RaceBarrierRef& ref : bin.barriers)
            if (ref.group.starts_with(kLockPrefix)) own.insert(ref.group);
        // Sets make the comparison work both ways, so a missing lock fails as much as an extra
        // one, and several barriers of one group count once.
        check(std::set<std::string>(active.begin(), active.end()) == own, "bin " + n + ": candados distintos de los del bin");
        // A bin can ask for nothing more on arrival, for example no races, no challenges and a
        // bounty of 5000 when the save already has 5000. The rival may then be open from the
        // start, so the check is waived.
        const bool free = bin.requiredRacesWon == 0 && bin.requiredChallenges == 0 &&
                          career_.save.bounty >= bin.requiredBounty;
        check(free || !career_.canChallengeRival(), "bin " + n + ": rival disponible antes de cumplir requisitos");

        // Kept within the list, so the index below is valid: 6 required with 4 listed gives 4
        // wins, and a negative number gives none.
        const size_t wins = size_t(std::clamp<int64_t>(bin.requiredRacesWon, 0, int64_t(bin.worldRaces.size())));
        for (size_t i = 0; i < wins; ++i) {
            const std::string& id = bin.worldRaces[i];
            if (const RaceEvent* event = races.db->event(id))
                win(*event, 120);
            else
                problems.push_back("bin " + n + ": falta la prueba " + id);
        }
        const size_t challenges = size_t(std::clamp<int64_t>(bin.requiredChallenges, 0, int64_t(bin.milestones.size())));
        CareerSave& save = career_.save;
        for (size_t i = 0; i < challenges; ++i) {
            const std::string& id = bin.milestones[i];
            const RaceMilestone* milestone = races.db->milestone(id);
            // Milestones already done are passed over, so their bounty is not paid twice and no id
            // is listed twice.
            if (!milestone || std::find(save.milestonesDone.begin(), save.milestonesDone.end(), id) != save.milestonesDone.end())
                continue;
            save.milestonesDone.push_back(id);
            save.bounty = Career::addAmount(save.bounty, Career::wholeAmount(milestone->bounty));
        }
        // Tops the bounty up only where it falls short: 3000 becomes the required 5000, while 7000
        // stays.
        save.bounty = std::max(save.bounty, bin.requiredBounty);
        // Every writer of the record saves it.
        career_.saveCareer();
        report("  " + career_.progressText());
        check(career_.canChallengeRival(), "bin " + n + ": requisitos cumplidos pero el rival no está disponible");

        const int64_t before = save.currentBin;
        // Ends as soon as the current bin changes, so no win is recorded here for the bin after
        // it.
        for (int i = 0; i < kMaxBossRaces && save.currentBin == before; ++i) {
            const RaceEvent* boss = career_.nextBossRace();
            if (!boss) break;
            // A copy, so the event stays whole whatever recording the win does to what `boss`
            // points to.
            const RaceEvent event = *boss;
            report("  carrera del rival: " + event.eventId + " " + std::string(RaceEvent::kindName(event.kind)) + " (" +
                   event.id + ")");
            win(event, 100);
        }
        const bool beaten = std::find(save.rivalsDefeated.begin(), save.rivalsDefeated.end(), bin.binIndex) !=
                            save.rivalsDefeated.end();
        check(beaten, "bin " + n + ": rival no vencido tras ganar sus carreras");
        // A bin without a preset names no car to win, so there is nothing to check.
        if (bin.bossPreset && !bin.bossPreset->empty())
            check(std::find(save.cars.begin(), save.cars.end(), *bin.bossPreset) != save.cars.end(),
                  "bin " + n + ": no se ganó el coche " + *bin.bossPreset);
    }

    std::vector<std::string> problems;

private:
    Engine& engine_;
    Career& career_;
};

}  // namespace

int runCareerTest(const Options& options) {
    const std::unique_ptr<WindowlessRun> run = makeTestEngine(options);
    if (!run) return 1;
    Engine& engine = *run->engine;
    if (!engine.races) {
        warn(RaceDatabase::kUnavailable);
        return 1;
    }
    Career& career = Career::shared();
    const std::optional<std::string> given = RaceTestOptions::value(options.arguments, "--save");
    std::optional<fs::path> path = given;
    if (!path) {
        std::variant<fs::path, std::string> fresh = freshSaveFile();
        if (const std::string* why = std::get_if<std::string>(&fresh)) {
            warn("Prueba de carrera profesional: no se pudo crear la partida en la carpeta temporal " + *why);
            return 1;
        }
        path = std::get<fs::path>(fresh);
    }
    // Path and persistence are set before the new game, so whatever it saves goes to this file and
    // not to the path held before.
    career.saveURL = *path;
    career.persist = true;
    career.newGame(true);
    report("Prueba de carrera profesional · partida en " + path->string());

    CareerTest test(engine, career);
    // A bin whose rival still stands is walked again, each time with its problems, up to 40 walks.
    for (int walked = 0; career.save.currentBin >= 1 && walked < kMaxBins; ++walked) {
        const int64_t index = career.save.currentBin;
        // Null unless the shared career is attached to this very engine; the walk then ends with
        // the missing-bin problem below instead of testing another engine's data.
        const RaceSystem* races = career.engine() == &engine ? engine.races.get() : nullptr;
        const RaceBin* bin = races ? races->db->bin(index) : nullptr;
        if (!bin) {
            test.problems.push_back("falta el bin " + std::to_string(index));
            break;
        }
        test.walkBin(*races, *bin);
    }

    try {
        // A failed read throws and is turned into a problem, so the summary is still printed. Only
        // the bin, the bounty and the cars are compared.
        const CareerSave loaded = CareerSave::read(*path);
        test.check(loaded.currentBin == career.save.currentBin && loaded.bounty == career.save.bounty &&
                       loaded.cars == career.save.cars,
                   "la partida cargada no coincide");
    } catch (const Error&) {
        test.check(false, "no se pudo leer la partida guardada");
    }
    const CareerSave& save = career.save;
    std::string cars;
    for (const std::string& car : save.cars) cars += (cars.empty() ? "" : ", ") + car;
    report("Final: bin " + std::to_string(save.currentBin) + " · rivales vencidos " +
           std::to_string(save.rivalsDefeated.size()) + " · coches " + cars + " · " + std::to_string(save.cash) +
           " $ · recompensa " + std::to_string(save.bounty));
    report("Candados al terminar: " + joined(locks(*engine.races), "ninguno (ciudad abierta)"));
    if (test.problems.empty()) {
        report("Carrera profesional: todo bien");
    } else {
        report("Problemas (" + std::to_string(test.problems.size()) + "):");
        for (const std::string& problem : test.problems) report("  " + problem);
    }
    // Switched off before the file is removed, so a later save of the shared career does not bring
    // it back.
    career.persist = false;
    // A file that cannot be removed does not change the result.
    std::error_code ignored;
    fs::remove(*path, ignored);
    return test.problems.empty() ? 0 : 1;
}

}  // namespace sorvanne
