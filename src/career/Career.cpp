/*
 * Keeps the player's career record and moves it forward. Race outcomes, evaded pursuits and speed
 * traps add cash, bounty and finished ids to `save`, and winning the last boss race of a bin opens
 * the next lower one. The engine is reached through the callbacks in `host_`, which attach must
 * set before start or newGame can enter the career. Both fill `save` and then call enter, which
 * turns updateFreeRoam on and lets applyBin hand the bin to the race world, the police and the
 * event list. Bins count down, from the prologue at 16 through 15 to 0.
 */
#include "career/Career.h"

#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "career/Prologue.h"
#include "core/Config.h"
#include "core/Error.h"
#include "core/FileWrite.h"
#include "core/TextFormat.h"
#include "core/Warn.h"
#include "frontend/FEAssets.h"
#include "race/RaceData.h"
#include "race/RaceRacer.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cctype>
#include <glm/geometric.hpp>
#include <cmath>
#include <limits>
#include <system_error>

namespace sorvanne {
namespace {

constexpr int kRivals = 15;
// One above the highest rival. Since applyBin offers races from the current bin up to the one
// below this, a career still at 16 is offered none.
constexpr int64_t kPrologueBin = 16;

template <class T>
bool holds(const std::vector<T>& list, const T& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

template <class T>
void appendOnce(std::vector<T>& list, const T& value) {
    if (!holds(list, value)) list.push_back(value);
}

// The sizes are compared first because std::equal would otherwise run past a shorter `b`. The
// characters are taken as unsigned because std::tolower is undefined for most negative values.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

CareerSave newRecord() {
    CareerSave record;
    record.currentBin = kPrologueBin;
    record.cash = 0;
    return record;
}

// Cooldown counts as part of the pursuit, so a chase that cools down and flares up again keeps the
// counters taken at its start.
bool pursuing(PoliceManager::State state) {
    return state == PoliceManager::State::chase || state == PoliceManager::State::cooldown;
}

}  // namespace

Career& Career::shared() {
    static Career career;
    return career;
}

Career::Career() {
    log = [](const std::string& line) { report(line); };
}

// The record in `save` is left alone, and updateFreeRoam does nothing until enter sets `active`
// again.
void Career::attach(Host host) {
    host_ = std::move(host);
    // A new engine's world has seen nothing of the last one's pursuits and traps.
    active = false;
    wasInPursuit = false;
    pursuitBase.reset();
    lastTrap.reset();
}

void Career::attachMovies(const void* engine, CareerMovies movies) {
    if (host_.engine == engine) host_.movies = std::move(movies);
}

// The pointer is only compared, never followed. An engine that is torn down after another has
// attached therefore leaves the newer host in place.
void Career::detach(const void* engine) {
    if (host_.engine != engine) return;
    host_ = Host{};
    active = false;
}

// Null without an engine or a race callback. A bin from currentBin implies that this is not null,
// which is why some callers use the result unchecked once they hold a bin.
RaceSystem* Career::races() const { return host_.engine && host_.races ? host_.races() : nullptr; }

const RaceBin* Career::currentBin() const {
    RaceSystem* system = races();
    return system ? system->db->bin(save.currentBin) : nullptr;
}

// Cuts toward zero, so 1250.9 becomes 1250. The limits are tested first because converting a
// double outside the range of int64 is undefined behaviour.
int64_t Career::wholeAmount(double amount) {
    if (std::isnan(amount)) return 0;
    // 2^63 is the first double past the largest int64.
    if (amount >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (amount <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return int64_t(amount);
}

int64_t Career::addAmount(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum overflows only when both amounts have the same sign, so the sign of `b` tells which
    // end was passed.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

Career::SaveResult Career::saveCareer() {
    if (!persist) return {SaveResult::Kind::off, {}};
    // Kept as it is: this build cannot tell what its own record would mean to the later version.
    if (save.newer()) return {SaveResult::Kind::newerKept, {}};
    // The player's old progress is kept beside the new career rather than written over.
    const bool keepOld = unreadSave_ && *unreadSave_ == saveURL;
    if (std::optional<std::string> failed = save.save(saveURL, keepOld))
        return {SaveResult::Kind::failed, std::move(*failed)};
    // Forgotten only after a successful write, so a failed one asks again for the old file to be
    // kept.
    if (keepOld) unreadSave_.reset();
    return {SaveResult::Kind::written, {}};
}

bool Career::hasSave() const {
    std::error_code error;
    // The link itself is examined, not its target, so a save path that is a dangling link still
    // counts as a save. The error code keeps a failed lookup from throwing.
    return persist && std::filesystem::exists(std::filesystem::symlink_status(saveURL, error));
}

void Career::tellUnknown(const CareerSave& loaded, const std::vector<std::string>& ignored) {
    if (loaded.newer()) {
        // A new career started over it keeps it aside, as it does a save that does not read.
        unreadSave_ = saveURL;
        warn("Partida: " + saveURL.string() + " es de la versión " + std::to_string(loaded.version) +
             ", posterior a la de este programa (" + std::to_string(CareerSave::kVersion) +
             "); se juega sin guardarla y el archivo queda como está (una carrera nueva lo guardará aparte como " +
             saveURL.string() + ".bad)");
        return;
    }
    if (ignored.empty()) return;
    std::string list;
    for (const std::string& key : ignored) list += (list.empty() ? "«" : ", «") + key + "»";
    warn("Partida: " + saveURL.string() + " tiene claves que este programa no conoce (" + list +
         "); se ignoran y no se escriben al guardar");
}

// Checks a record that was read against the cars and events of the loaded data, changing the copy
// in memory and not the file. Each line added to `repairs` also makes start keep the player's file
// aside at the next save.
void Career::repairFromData(CareerSave& loaded, std::vector<std::string>& repairs) const {
    const auto exists = [&](const std::string& key) { return host_.carExists(key); };
    // Data without the car every career starts with cannot say which cars there are.
    if (host_.carExists && exists(CareerSave::kStartingCar)) {
        const size_t owned = loaded.cars.size();
        std::erase_if(loaded.cars, [&](const std::string& key) { return !exists(key); });
        if (loaded.cars.size() != owned)
            repairs.push_back("«cars» nombra " + std::to_string(owned - loaded.cars.size()) +
                              " coches que no existen: se quitan");
        // Runs after the missing cars are removed, so the first car left in the list is known to
        // exist and can serve as the fallback.
        if (!exists(loaded.currentCar)) {
            const std::string fallback = loaded.cars.empty() ? std::string(CareerSave::kStartingCar) : loaded.cars.front();
            repairs.push_back("«currentCar» nombra un coche que no existe (" + loaded.currentCar + "): se usa " +
                              fallback);
            loaded.currentCar = fallback;
        }
        // An empty garage gets the current car back, except in the prologue once its car has been
        // lost, where owning none is a valid state.
        if (loaded.cars.empty() && !(loaded.currentBin == kPrologueBin && loaded.prologueCarLost == true))
            loaded.cars.push_back(loaded.currentCar);
    }
    if (RaceSystem* system = races())
        for (auto [key, list] : {std::pair{"racesWon", &loaded.racesWon}, std::pair{"bossRacesWon", &loaded.bossRacesWon}}) {
            const size_t before = list->size();
            // An id without an event would otherwise stay in the list and count as a win for any
            // bin that still names it.
            std::erase_if(*list, [&](const std::string& id) { return !system->db->event(id); });
            if (list->size() != before)
                repairs.push_back("«" + std::string(key) + "» nombra " + std::to_string(before - list->size()) +
                                  " pruebas que no existen: se quitan");
        }
}

// Reads and repairs the save before anything else uses it, then enters the career and picks the
// prologue or the story film of the current bin. With `persist` off nothing is read and the career
// begins from a new record. A file that does not read ends the same way, but is remembered in
// `unreadSave_`.
void Career::start() {
    std::optional<CareerSave> loaded;
    if (persist) {
        std::error_code error;
        const bool there = std::filesystem::exists(std::filesystem::symlink_status(saveURL, error));
        std::vector<std::string> repairs, ignored;
        try {
            if (there) loaded = CareerSave::read(saveURL, &repairs, &ignored);
            if (loaded) repairFromData(*loaded, repairs);
            if (!repairs.empty()) {
                // Played as put right; the player's own file is kept whole beside the next save.
                unreadSave_ = saveURL;
                std::string list;
                for (const std::string& repair : repairs) list += (list.empty() ? "" : "; ") + repair;
                warn("Partida: " + saveURL.string() + " tiene valores que no pueden ser (" + list +
                     "); se juega así y la partida se guardará aparte como " + asidePath(saveURL).string());
            }
        } catch (const Error& e) {
            // Taken as no save, but not written over unseen; the player hears of it now, not at
            // the first save.
            unreadSave_ = saveURL;
            warn("Partida: " + std::string(e.what()) + "; empieza una carrera nueva y la partida se guardará aparte como " +
                 asidePath(saveURL).string());
        }
        if (loaded) tellUnknown(*loaded, ignored);
    }
    save = loaded ? *loaded : newRecord();
    enter();
    if (save.currentBin > 15)
        Prologue::shared().run();
    else if (persist)
        host_.movies.careerContinue(int(std::max<int64_t>(save.currentBin, 0)));
}

// Replaces the record in memory at once and saves it before entering. Skipping the prologue starts
// at bin 15 with its events already won and their cash paid, so the player begins with what
// playing it would have recorded for those wins.
void Career::newGame(bool skipPrologue) {
    save = newRecord();
    // Nothing of the career played before carries into this one.
    wasInPursuit = false;
    pursuitBase.reset();
    lastTrap.reset();
    if (skipPrologue) {
        save.currentBin = 15;
        if (RaceSystem* system = races())
            for (const char* key : kPrologueEvents)
                if (const RaceEvent* event = system->db->event(key)) {
                    // The id stored is the event's own, not the key it was looked up by, because
                    // the other lists of wins are matched against that id.
                    appendOnce(save.racesWon, event->id);
                    save.cash = addAmount(save.cash, wholeAmount(event->cash));
                }
    }
    saveCareer();
    enter();
    if (!skipPrologue) {
        Prologue::shared().run();
    } else if (persist && host_.movies.storyMovies()) {
        host_.movies.playSequence({"STORYFMV_SAF25", "BLACKLIST_15"}, nullptr);
        host_.movies.markSeen("STORYFMV_SAF25");
        host_.movies.markSeen("BLACKLIST_15");
    }
}

void Career::enter() {
    // Without a race system the career stays inactive, though `save` is already filled.
    if (!races()) return;
    active = true;
    // A car is loaded only when the host reports none. One that is already there is kept,
    // whichever car the record names.
    if (host_.car && !host_.car()) {
        Config::playerPreset = save.currentCar;
        if (host_.loadCar) host_.loadCar();
    }
    // The callback toggles, so calling it while already driving would leave driving mode.
    if (host_.driving && !host_.driving() && host_.toggleMode) host_.toggleMode();
    applyBin();
    log("Carrera profesional: bin " + std::to_string(save.currentBin) + " · " + std::to_string(save.cash) +
        " $ · recompensa " + std::to_string(save.bounty) + " · " + std::to_string(save.racesWon.size()) +
        " pruebas ganadas");
}

// Hands the current bin to the systems that depend on it, and has to run again whenever
// `save.currentBin` changes. Without a bin the barrier groups are emptied, while heat and career
// bucket keep their last values.
void Career::applyBin() {
    RaceSystem* system = races();
    if (!system) return;
    const RaceBin* bin = currentBin();
    system->world.binGroups = bin ? bin->barriers : std::vector<RaceBarrierRef>{};
    system->world.apply();
    AIWorld* world = host_.ai ? host_.ai() : nullptr;
    if (bin && world) {
        AIConfig::maxOpenWorldHeat = std::max(bin->heat.max, 1.0f);
        // Heat is raised to the bin's base, never lowered.
        if (world->police) world->police->heat = std::max(world->police->heat, std::max(bin->heat.base, 1.0f));
        // Counts up as the bins count down: bin 15 gives 0 and bin 10 gives 5. The prologue at 16
        // would give -1 and is held at 0.
        AIConfig::careerBucket = std::max<int64_t>(15 - bin->binIndex, 0);
    }
    std::vector<RaceEvent> offered;
    for (const RaceBin& b : system->db->bins) {
        // Bins already beaten stay on offer. At bin 12 the events of 12, 13, 14 and 15 are listed,
        // whether won or not.
        if (b.binIndex < save.currentBin || b.binIndex >= kPrologueBin) continue;
        for (const std::string& id : b.worldRaces)
            if (const RaceEvent* event = system->db->event(id)) offered.push_back(*event);
    }
    system->setWorldEvents(offered);
}

// Walks the bin's own list rather than the record's, so wins that belong to other bins do not
// count here. milestonesDone works the same way.
int Career::racesWon(const RaceBin& bin) const {
    return int(std::count_if(bin.worldRaces.begin(), bin.worldRaces.end(),
                             [&](const std::string& id) { return holds(save.racesWon, id); }));
}

int Career::milestonesDone(const RaceBin& bin) const {
    return int(std::count_if(bin.milestones.begin(), bin.milestones.end(),
                             [&](const std::string& id) { return holds(save.milestonesDone, id); }));
}

// All three requirements must hold together. The bounty compared is the career's total, not what
// was earned since the bin began.
bool Career::canChallengeRival() const {
    const RaceBin* bin = currentBin();
    if (!bin) return false;
    return racesWon(*bin) >= bin->requiredRacesWon && milestonesDone(*bin) >= bin->requiredChallenges &&
           save.bounty >= bin->requiredBounty;
}

// The first boss race, in the bin's order, that is not yet won. An id without an event is passed
// over, so it cannot block the rival. record takes null after a boss win as the sign that the
// rival is beaten.
const RaceEvent* Career::nextBossRace() const {
    const RaceBin* bin = currentBin();
    if (!bin) return nullptr;
    for (const std::string& id : bin->bossRaces) {
        if (holds(save.bossRacesWon, id)) continue;
        if (const RaceEvent* event = races()->db->event(id)) return event;
    }
    return nullptr;
}

// One row for each rank from 1 to 15 whose bin exists, so the result can be shorter than 15 and a
// row's index does not give its rank.
std::vector<ZuredurovRival> Career::rivals() const {
    std::vector<ZuredurovRival> rows;
    RaceSystem* system = races();
    if (!system) return rows;
    const bool challengeable = canChallengeRival();
    for (int rank = 1; rank <= kRivals; ++rank) {
        const RaceBin* bin = system->db->bin(rank);
        if (!bin) continue;
        ZuredurovRival row;
        row.rank = rank;
        row.name = bin->bossName();
        if (bin->bossPreset && host_.presetCar) row.carName = host_.presetCar(*bin->bossPreset).value_or("");
        row.racesWon = racesWon(*bin);
        // Held within int before narrowing, so a huge or negative requirement in the data cannot
        // wrap round.
        row.racesRequired = int(std::clamp<int64_t>(bin->requiredRacesWon, 0, std::numeric_limits<int>::max()));
        row.milestonesDone = milestonesDone(*bin);
        row.milestonesRequired = int(std::clamp<int64_t>(bin->requiredChallenges, 0, std::numeric_limits<int>::max()));
        row.bounty = save.bounty;
        row.bountyRequired = bin->requiredBounty;
        row.defeated = holds(save.rivalsDefeated, int64_t(rank));
        // Only the current bin's row can be unlocked, since canChallengeRival speaks for that bin
        // alone.
        row.unlocked = rank == save.currentBin && challengeable;
        rows.push_back(std::move(row));
    }
    return rows;
}

// An abandoned race changes nothing and is not saved. A lost one earns nothing but is still
// logged, saved and followed by applyBin.
void Career::record(const RaceOutcome& outcome) {
    if (outcome.abandoned) return;
    const RaceEvent& event = outcome.event;
    if (outcome.playerWon) {
        save.cash = addAmount(save.cash, outcome.cash);
        save.bounty = addAmount(save.bounty, outcome.bounty);
        // A time that is not finite is no time: the file could not hold it.
        if (outcome.playerTime && std::isfinite(*outcome.playerTime)) {
            const auto stored = save.bestTimes.find(event.id);
            const double best = stored == save.bestTimes.end() ? std::numeric_limits<double>::max() : stored->second;
            // The first win is compared with the largest double and so is stored as it is. Later,
            // 95.2 replaces a stored 97.0, but 98.5 does not.
            save.bestTimes[event.id] = std::min(*outcome.playerTime, best);
        }
        appendOnce(save.racesWon, event.id);
        if (event.challengeSeries) appendOnce(save.challengesDone, event.id);
        const RaceBin* bin = currentBin();
        if (bin && holds(bin->bossRaces, event.id) && !holds(save.bossRacesWon, event.id)) {
            // Added before nextBossRace is asked, because that method looks in this list. The
            // other way round, the race just won would be found as the next one.
            save.bossRacesWon.push_back(event.id);
            if (!nextBossRace()) defeatRival(*bin);
        }
    }
    log(format("Carrera profesional: %s %s · %lld $ · recompensa %lld · bin %lld (%s)", event.eventId.c_str(),
               outcome.playerWon ? "ganada" : "perdida", (long long)save.cash, (long long)save.bounty,
               (long long)save.currentBin, progressText().c_str()));
    saveCareer();
    // Comes after defeatRival may have moved `currentBin`, so the new bin's barriers, heat and
    // events take effect straight away.
    applyBin();
}

// Finds the rival's number by comparing the name with the nickname texts 01 to 15, ignoring case.
// Missing texts or a name that matches none give picture 1.
int Career::rivalPicture(const std::string& name) const {
    if (!host_.string) return 1;
    for (int n = 1; n <= kRivals; ++n)
        if (const auto nickname = host_.string(feHash(format("BLACKLIST_RIVAL_%02d_AKA", n)));
            nickname && equalIgnoringCase(*nickname, name))
            return n;
    return 1;
}

// Pays out the rival and moves to the next bin, without saving: record does that once it returns.
// A bin without a boss preset gives no car, and rewards other than a cash bonus are passed over
// here.
void Career::defeatRival(const RaceBin& bin) {
    save.rivalsDefeated.push_back(bin.binIndex);
    std::string carWon;
    if (bin.bossPreset && !bin.bossPreset->empty()) {
        carWon = *bin.bossPreset;
        appendOnce(save.cars, carWon);
    }
    for (const RaceBinReward& reward : bin.rewards)
        if (reward.type == "cash_bonus") save.cash = addAmount(save.cash, wholeAmount(reward.cash));
    const std::string name = bin.bossName();
    log("Lista Negra: ¡" + name + " (nº " + std::to_string(bin.binIndex) + ") vencido! Coche ganado: " +
        (carWon.empty() ? "—" : carWon));
    // Bin 15 leads to 14, and bin 1 to 0, which nextRivalMovies treats as having no rival to
    // introduce.
    const int64_t next = bin.binIndex > 1 ? bin.binIndex - 1 : 0;
    // The next bin is captured by value because the callback can run long after this method has
    // returned.
    if (host_.showCarWon) host_.showCarWon(carWon, name, rivalPicture(name), [this, next] { nextRivalMovies(next); });
    // The list covers the current bin only, so the next rival starts with no boss race won.
    save.bossRacesWon.clear();
    save.currentBin = next;
    if (bin.binIndex <= 1) log("Lista Negra completada");
}

void Career::nextRivalMovies(int64_t bin) {
    // The screen is accepted later: what holds then decides.
    if (!persist || bin <= 0 || !host_.movies.storyMovies()) return;
    // The names carry two digits: 9 becomes BLACKLIST_09 and 12 becomes BLACKLIST_12.
    const std::string rival = (bin < 10 ? "BLACKLIST_0" : "BLACKLIST_") + std::to_string(bin);
    host_.movies.play(rival, nullptr);
    host_.movies.markSeen(rival);
    if (bin == 13) playOnce("STORYFMV_RAP30");
}

// A record without the list counts as having seen no film.
bool Career::seen(const std::string& movie) const { return save.moviesSeen && holds(*save.moviesSeen, movie); }

void Career::playOnce(const std::string& movie) {
    if (!persist || !host_.movies.storyMovies() || seen(movie)) return;
    host_.movies.play(movie, nullptr);
    host_.movies.markSeen(movie);
}

std::string Career::progressText() const {
    const RaceBin* bin = currentBin();
    if (!bin) return "Lista Negra completada";
    std::string text = "pruebas " + std::to_string(racesWon(*bin)) + "/" + std::to_string(bin->requiredRacesWon) +
                       " · hitos " + std::to_string(milestonesDone(*bin)) + "/" +
                       std::to_string(bin->requiredChallenges) + " · recompensa " + std::to_string(save.bounty) + "/" +
                       std::to_string(bin->requiredBounty);
    if (canChallengeRival()) text += " · RIVAL DISPONIBLE";
    return text;
}

// Watches the police state for changes from one call to the next. Entering a pursuit stores the
// counters to measure from, and leaving it by evasion pays out through pursuitEvaded. Speed traps
// are checked on every call, pursuit or not, as long as there is a car and a current bin.
void Career::updateFreeRoam(float) {
    if (!active || !host_.engine) return;
    AIWorld* world = host_.ai ? host_.ai() : nullptr;
    if (!world || !world->police) return;
    const Car* car = host_.car ? host_.car() : nullptr;
    if (car)
        if (const RaceBin* bin = currentBin()) speedTraps(*bin, *car);

    const PoliceManager& police = *world->police;
    const PoliceManager::State state = police.state;
    if (pursuing(state) && !wasInPursuit) {
        // A copy, because the counters keep rising through the career while measure needs what
        // this pursuit alone added.
        pursuitBase = world->stats;
        playOnce("PURSUIT_TUTORIAL");
    }
    if (wasInPursuit) {
        if (state == PoliceManager::State::none || state == PoliceManager::State::busted)
            log("Persecución terminada sin evasión: no hay recompensa");
        else if (state == PoliceManager::State::evaded)
            pursuitEvaded(police, world->stats);
    }
    // Set last, since both tests above need the state of the previous call. It also makes the end
    // of a pursuit count once, even if the police stay in the evaded state.
    wasInPursuit = pursuing(state);
}

// Checks the car against each unfinished speed trap of the bin. Traps without a full position are
// passed over.
void Career::speedTraps(const RaceBin& bin, const Car& car) {
    const RaceDatabase& db = *races()->db;
    for (const std::string& id : bin.milestones) {
        if (holds(save.milestonesDone, id)) continue;
        const RaceMilestone* trap = db.milestone(id);
        if (!trap || trap->type != "speedtrap" || !trap->pos || trap->pos->size() < 3) continue;
        const std::vector<float>& p = *trap->pos;
        const float dx = car.position.x - p[0], dy = car.position.y - p[1];
        // The zone is an upright cylinder: distance is measured in x and y, and height in z on its
        // own.
        const bool inside = std::sqrt(dx * dx + dy * dy) < trap->radius.value_or(kTrapRadius) &&
                            std::abs(car.position.z - p[2]) < kTrapHeight;
        if (!inside) continue;
        // From metres per second to km/h: 50 m/s is 180 km/h. The goal is compared in km/h, while
        // the message takes metres per second again.
        const float kmh = glm::length(car.velocity()) * 3.6f;
        // Keeps the message and the log line from repeating on every call spent inside the same
        // trap.
        if (lastTrap != id) {
            lastTrap = id;
            if (hasFrontEnd()) host_.showMessage({RaceHUDMessage::Speedtrap{kmh / 3.6f}});
            log(format("Radar %s: %.0f km/h (objetivo %.0f)", id.c_str(), double(kmh), double(trap->goalEasy)));
        }
        // Tested on every call inside the zone, not just on entry, so a car that reaches the goal
        // before leaving still earns it. The id added here makes the next call skip the trap, so
        // its bounty is paid once.
        if (kmh >= trap->goalEasy) {
            save.milestonesDone.push_back(id);
            save.bounty = addAmount(save.bounty, wholeAmount(trap->bounty));
            log("Desafío cumplido: " + id + " · " + progressText());
            saveCareer();
        }
    }
}

// Turns a milestone type into the number that meets compares with the goal. Time, cost and
// infractions come from the police as they stand, while the AI counters are taken relative to
// `base`, or from zero without one. An unknown type measures 0 and so meets no goal above zero.
float Career::measure(const std::string& type, const PoliceManager& police, const AIStats& stats,
                      const std::optional<AIStats>& base) {
    auto since = [&](int64_t AIStats::*counter) {
        return float(stats.*counter - (base ? (*base).*counter : 0));
    };
    if (type == "pursuit_length" || type == "pursuit_evasion_time") return police.pursuitTime;
    if (type == "cops_damaged") return since(&AIStats::copsDamaged);
    if (type == "cops_destroyed") return since(&AIStats::copsDestroyed);
    if (type == "bounty_in_pursuit" || type == "cost_to_state_in_pursuit" || type == "cost_to_state")
        return float(police.costToState);
    // Spike strips are counted with the roadblocks they belong to.
    if (type == "roadblocks_dodged" || type == "tire_spikes_dodged" || type == "spike_strips_dodged")
        return since(&AIStats::roadblocksDodged);
    if (type == "total_infractions" || type == "infractions") return float(police.infractions.size());
    return 0;
}

bool Career::meets(const std::string& type, float value, float goal) {
    // Here less is better: 45 against a goal of 60 passes, 75 does not, and 0 means that no time
    // was measured.
    if (type == "pursuit_evasion_time") return value > 0 && value <= goal;
    return value >= goal;
}

// The pursuit's cost is paid as bounty whether or not a milestone is met. The milestones of the
// current bin are then measured against the counters stored when the pursuit began, and one save
// at the end covers them all.
void Career::pursuitEvaded(const PoliceManager& police, const AIStats& stats) {
    const int64_t gain = police.costToState;
    save.bounty = addAmount(save.bounty, gain);
    if (gain >= 1) playOnce("BOUNTY_TUTORIAL");
    std::vector<std::string> met;
    RaceSystem* system = races();
    if (const RaceBin* bin = currentBin()) {
        for (const std::string& id : bin->milestones) {
            if (holds(save.milestonesDone, id)) continue;
            const RaceMilestone* milestone = system->db->milestone(id);
            // Speed traps are won by driving through them and are left to speedTraps.
            if (!milestone || milestone->type == "speedtrap") continue;
            if (!meets(milestone->type, measure(milestone->type, police, stats, pursuitBase), milestone->goalEasy))
                continue;
            save.milestonesDone.push_back(id);
            save.bounty = addAmount(save.bounty, wholeAmount(milestone->bounty));
            met.push_back(id);
            if (hasFrontEnd()) host_.showMessage({RaceHUDMessage::Custom{"Hito: " + milestone->type}});
        }
    }
    std::string list;
    for (const std::string& id : met) list += (list.empty() ? "" : ", ") + id;
    log("Persecución evadida: +" + std::to_string(gain) + " de recompensa · hitos nuevos: " +
        (list.empty() ? "ninguno" : list) + " · " + progressText());
    saveCareer();
}

}  // namespace sorvanne
