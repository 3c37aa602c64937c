// What a prologue test run keeps (steps and log lines), its loop's end, and its judgement.
#include "app/PrologueTestMode.h"

#include "career/CareerSave.h"
#include "core/Error.h"
#include "core/FileWrite.h"
#include "core/TextFormat.h"
#include "core/Warn.h"

#include <algorithm>

namespace sorvanne {
namespace {

// The first kPrologueRaceSteps entries are the races in the order they must run;
// prologueStepsInOrder compares against that prefix, so a race added or moved here needs the count
// below to match. The last entry is the step that ends loop.
constexpr const char* kPrologueSteps[] = {"race:16.1.0", "race:16.2.2", "race:16.2.3", "race:16.1.1",
                                          "race:16.2.1", "carlot",      "drive",       "done"};
constexpr size_t kPrologueRaceSteps = 5;

std::string prologueJoined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    // The separator goes before each part but the first, so no parts give an empty text and the
    // result never ends in a separator.
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? separator : "") + parts[i];
    return text;
}

// ["a", "b"]
std::string prologueQuoted(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "\"" : ", \"") + item + "\"";
    return "[" + text + "]";
}

// Every step was kept, and the races ran in their order: a race repeated at once (lost and run
// again) counts once, one run again later does not.
bool prologueStepsInOrder(const std::vector<std::string>& steps) {
    // This pass asks only for presence. The places of "carlot", "drive" and "done" among the steps
    // are not checked.
    for (const char* expected : kPrologueSteps)
        if (std::find(steps.begin(), steps.end(), expected) == steps.end()) return false;
    std::vector<std::string> races;
    // Steps that are not races are skipped before the comparison, so race:16.2.2, carlot,
    // race:16.2.2 also counts as one run.
    for (const std::string& s : steps)
        if (s.starts_with("race:") && (races.empty() || races.back() != s)) races.push_back(s);
    // Both ranges are given by their ends, so a different number of races fails as well: the five
    // in order followed by race:16.1.0 again make six and do not match.
    return std::equal(races.begin(), races.end(), std::begin(kPrologueSteps),
                      std::begin(kPrologueSteps) + kPrologueRaceSteps) &&
           races.size() == kPrologueRaceSteps;
}

}  // namespace

void PrologueTestMode::keep(const std::string& line) {
    // checks searches the kept text for fixed phrases, so rewording a line at its source can turn
    // a check from pass to fail.
    report(line);
    lines.push_back(line);
}

void PrologueTestMode::step(const std::string& name) {
    // The bare name goes to steps, which loop and prologueStepsInOrder compare exactly; only the
    // copy in the log carries the prefix.
    steps.push_back(name);
    keep("== paso: " + name);
}

int PrologueTestMode::loop(const std::function<void(int k)>& iteration, int limit) {
    int k = 0;
    while (k < limit) {
        // The end is tested after the call, so the iteration that reaches "done" is included in
        // the count. A limit of 0 makes no call and answers 0.
        iteration(++k);
        if (!steps.empty() && steps.back() == "done") break;
    }
    return k;
}

std::vector<PrologueTestMode::Check> PrologueTestMode::checks(const std::vector<std::string>& steps,
                                                              const std::vector<std::string>& lines,
                                                              const Standing& standing) {
    // A line break between lines keeps a phrase from matching across the end of one line and the
    // start of the next.
    const std::string log = prologueJoined(lines, "\n");
    const auto logged = [&](const char* text) { return log.find(text) != std::string::npos; };
    const bool carKept = std::find(standing.cars.begin(), standing.cars.end(), CareerSave::kStartingCar) !=
                         standing.cars.end();
    // Two phrases joined in one check may stand on different lines and in either order; what is
    // tested is that both occur somewhere in the log.
    return {
        {"orden de sDDayRaces y pasos completos", prologueStepsInOrder(steps)},
        {"16.1.0: llamada de Ilvy (ECellCall 10)", logged("guion: llamada 10")},
        {"16.1.0: termina por el guion (fundido → postrace)", logged("16.1.0: terminada por el guion")},
        {"16.2.3: policía de guion", logged("guion: policía")},
        {"16.2.1: motor saboteado y reventado", logged("motor saboteado") && logged("motor reventado")},
        {"16.2.1: termina por el guion", logged("16.2.1: terminada por el guion")},
        {"arresto: sin el BMW", !carKept},
        {"drive_to_safe_house: SMS 15 y GPS", logged("SMS 15") && logged("GPS al garaje")},
        {"al llegar: estado at_target", logged("estado «at_target»")},
        {"Lista Negra: bin 15", standing.bin == 15},
    };
}

int PrologueTestMode::conclude(const Standing& standing, int iterations) const {
    const std::vector<Check> results = checks(steps, lines, standing);
    report("\n── Prólogo: comprobaciones");
    bool passed = true;
    for (const Check& check : results) {
        report(std::string("  ") + (check.passed ? "✔" : "✘") + " " + check.name);
        // The loop does not stop at a failure, so the output shows each check's own result.
        passed = passed && check.passed;
    }
    report("  pasos: " + prologueJoined(steps, " → "));
    report("  partida: bin " + std::to_string(standing.bin) + " · " + std::to_string(standing.cash) + " $ · coches " +
           prologueQuoted(standing.cars) + " · pruebas " + prologueQuoted(standing.racesWon));
    // 60 frames a second make 3600 a minute: the full 108000 iterations print as 30.0.
    report(format("  %d fotogramas (%.1f min simulados)", iterations, iterations / 3600.0));
    return passed ? 0 : 1;
}

void PrologueTestMode::writeLog(const std::string& path) const {
    try {
        writeFileAtomically(path, prologueJoined(lines, "\n"));
    } catch (const Error&) {
        // The run's verdict stands without its log file.
    }
}

PrologueTestMode::Purchase PrologueTestMode::choosePurchase(const std::vector<GarageMenus::LotCar>& stock,
                                                            int64_t cash, int64_t bin) {
    const GarageMenus::LotCar* best = nullptr;
    // Bins count down as the career advances: at bin 16 a car unlocked at 16 qualifies and one
    // unlocked at 15 does not. With 30000 in cash and qualifying cars at 25000, 28000 and 35000,
    // the one at 28000 wins. Between equal prices the first in stock stays.
    for (const GarageMenus::LotCar& car : stock)
        if (car.cost <= cash && car.unlockedAt >= bin && (!best || car.cost > best->cost)) best = &car;
    if (!best) return {kFallbackCar, 0};
    return {best->model, best->cost};
}

std::string PrologueTestMode::captureName(const std::string& base, const std::string& eventId) {
    // The replacement works byte by byte, so "16/2 1" becomes "16_2_1" and a letter of two bytes
    // in UTF-8 becomes two underscores.
    std::string name = eventId;
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (!plain) c = '_';
    }
    return base + "-" + name + ".png";
}

}  // namespace sorvanne
