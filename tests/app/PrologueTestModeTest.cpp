/*
 * Checks the bookkeeping of the scripted prologue run without starting the game: steps and log
 * lines are fed in by hand and the verdicts read back. A good run is built as plain data, spoiled
 * in one place per case, and judged by a static function that takes steps, lines and the final
 * standing. The other tests drive the same object the way a run would: the loop calls back once
 * per iteration, the callback records steps, and the closing summary turns the result into an exit
 * status. Printed lines go through a capture, so a test can compare or silence them. Purchase
 * choice, capture file names and the log file are tested apart, as they need no run.
 */
#include "app/PrologueTestMode.h"
#include "core/Warn.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>

namespace sorvanne {
namespace prologue_test_mode_test {

using Lines = std::vector<std::string>;

// A prologue that ran as it should: every step, every scripted moment, the car lost, bin 15.
struct Played {
    // The five races stand in the order the first check demands, followed by the car lot, the
    // drive and the end. Cases below insert and swap by position, so changing this list shifts
    // what they spoil.
    Lines steps = {"race:16.1.0", "race:16.2.2", "race:16.2.3", "race:16.1.1", "race:16.2.1", "carlot", "drive", "done"};
    // Each line here is needed by some check: removing the sabotage or the blown engine fails
    // check 4, and removing the message or the navigation fails check 7. The two leading spaces
    // are part of the text.
    Lines lines = {"  guion: llamada 10",   "16.1.0: terminada por el guion", "  guion: policía",
                   "  motor saboteado",     "  motor reventado",              "16.2.1: terminada por el guion",
                   "  guion: SMS 15",       "  guion: GPS al garaje (10, 20)", "Actividad: estado «at_target»"};
    // In order: bin, cash, cars owned and trials, as the summary prints them. The starting BMW is
    // absent from the cars because check 6 fails when it is still owned.
    PrologueTestMode::Standing standing{15, 1500, {"GTI"}, {"A", "B"}};
};

// Gives zero-based positions in the list of checks, so a case can state exactly which ones fail.
// The numbers mean something only while the order pinned by the next test holds.
std::set<size_t> failed(const Played& run) {
    std::set<size_t> indices;
    const auto checks = PrologueTestMode::checks(run.steps, run.lines, run.standing);
    for (size_t i = 0; i < checks.size(); ++i)
        if (!checks[i].passed) indices.insert(i);
    return indices;
}

Lines without(Lines lines, const std::string& text) {
    // Erases every element equal to the whole text. A text that matches nothing leaves the list as
    // it was, and the case using it would then fail for want of the expected index.
    std::erase(lines, text);
    return lines;
}

TEST(PrologueTestMode, TheChecksAreTheTenNamedInTheirOrder) {
    const Played run;
    const auto checks = PrologueTestMode::checks(run.steps, run.lines, run.standing);
    const Lines names = {"orden de sDDayRaces y pasos completos",
                         "16.1.0: llamada de Ilvy (ECellCall 10)",
                         "16.1.0: termina por el guion (fundido → postrace)",
                         "16.2.3: policía de guion",
                         "16.2.1: motor saboteado y reventado",
                         "16.2.1: termina por el guion",
                         "arresto: sin el BMW",
                         "drive_to_safe_house: SMS 15 y GPS",
                         "al llegar: estado at_target",
                         "Lista Negra: bin 15"};
    // Stops the test on a different count, since the loop below indexes the checks by the expected
    // names.
    ASSERT_EQ(checks.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(checks[i].name, names[i]);
        EXPECT_TRUE(checks[i].passed) << names[i];
    }
}

// Compares the whole set of failures, so a fault must trip its own check and leave the other nine
// passing. An immediate repeat of a race is a retry and passes: 16.1.0, 16.2.2, 16.2.2, 16.2.3 is
// in order, while 16.1.0 coming back after 16.2.2 fails check 0.
TEST(PrologueTestMode, EachCheckFailsOnTheFaultItWatches) {
    struct Case {
        const char* name;
        std::function<void(Played&)> spoil;
        std::set<size_t> failed;
    };
    const Case cases[] = {
        {"a race lost and run again at once counts once",
         [](Played& r) { r.steps.insert(r.steps.begin() + 1, "race:16.2.2"); }, {}},
        {"a race run again later", [](Played& r) { r.steps.insert(r.steps.begin() + 2, "race:16.1.0"); }, {0}},
        {"races out of order", [](Played& r) { std::swap(r.steps[2], r.steps[3]); }, {0}},
        {"a race that is not the prologue's", [](Played& r) { r.steps.insert(r.steps.begin() + 5, "race:16.3.1"); }, {0}},
        {"a race never started", [](Played& r) { r.steps = without(r.steps, "race:16.1.1"); }, {0}},
        {"no drive step", [](Played& r) { r.steps = without(r.steps, "drive"); }, {0}},
        {"never done", [](Played& r) { r.steps.pop_back(); }, {0}},
        {"no steps at all", [](Played& r) { r.steps.clear(); }, {0}},
        {"no call", [](Played& r) { r.lines = without(r.lines, "  guion: llamada 10"); }, {1}},
        {"16.1.0 not ended by its script", [](Played& r) { r.lines = without(r.lines, "16.1.0: terminada por el guion"); }, {2}},
        {"no scripted cop", [](Played& r) { r.lines = without(r.lines, "  guion: policía"); }, {3}},
        {"sabotaged but never blown", [](Played& r) { r.lines = without(r.lines, "  motor reventado"); }, {4}},
        {"blown without sabotage", [](Played& r) { r.lines = without(r.lines, "  motor saboteado"); }, {4}},
        {"16.2.1 not ended by its script", [](Played& r) { r.lines = without(r.lines, "16.2.1: terminada por el guion"); }, {5}},
        {"the starting car kept", [](Played& r) { r.standing.cars.push_back("M3GTRCAREERSTART"); }, {6}},
        {"no message", [](Played& r) { r.lines = without(r.lines, "  guion: SMS 15"); }, {7}},
        {"no navigation", [](Played& r) { r.lines = without(r.lines, "  guion: GPS al garaje (10, 20)"); }, {7}},
        {"never at the target", [](Played& r) { r.lines = without(r.lines, "Actividad: estado «at_target»"); }, {8}},
        {"still in the prologue's bin", [](Played& r) { r.standing.bin = 16; }, {9}},
        {"a text split over two lines is not found",
         [](Played& r) {
             // The two halves would form the wanted text if lines were joined, so this shows that
             // a check looks within single lines.
             r.lines = without(r.lines, "  guion: policía");
             r.lines.insert(r.lines.end(), {"  guion:", "policía"});
         },
         {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so one case's damage does not carry over to the next.
        Played run;
        c.spoil(run);
        EXPECT_EQ(failed(run), c.failed);
    }
}

TEST(PrologueTestMode, TheLoopStopsAtDoneOrAtTheLimit) {
    struct Case {
        const char* name;
        std::map<int, Lines> stepsAt;  // iteration → the steps the prologue takes there
        int iterations;
    };
    // The count returned is the iteration that ended the loop, counting from 1: done at 250 gives
    // 250. Done followed by drive within iteration 5 does not stop it, because done is then no
    // longer the last step when the iteration ends.
    const Case cases[] = {
        {"never done", {}, PrologueTestMode::kMaxIterations},
        {"every step but done", {{1, {"race:16.1.0"}}, {400, {"carlot"}}, {900, {"drive"}}},
         PrologueTestMode::kMaxIterations},
        {"done at once", {{1, {"done"}}}, 1},
        {"done after the drive", {{3, {"carlot"}}, {40, {"drive"}}, {250, {"done"}}}, 250},
        {"done not the last step of its iteration", {{5, {"done", "drive"}}}, PrologueTestMode::kMaxIterations},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrologueTestMode mode;
        // Recording a step also prints it; the empty handler swallows those lines.
        ReportCapture quiet([](const std::string&) {});
        int calls = 0, last = 0;
        const int count = mode.loop([&](int k) {
            ++calls;
            // With last starting at 0, this requires the numbers to run 1, 2, 3 without gaps or
            // repeats.
            EXPECT_EQ(k, last + 1);
            last = k;
            if (auto it = c.stepsAt.find(k); it != c.stepsAt.end())
                for (const std::string& step : it->second) mode.step(step);
        });
        EXPECT_EQ(count, c.iterations);
        EXPECT_EQ(calls, c.iterations);
    }
}

TEST(PrologueTestMode, ARunThatNeverReachesDoneFailsAfterThirtySimulatedMinutes) {
    PrologueTestMode mode;
    Lines printed;
    ReportCapture capture([&](const std::string& line) { printed.push_back(line); });
    const int iterations = mode.loop([&](int k) {
        if (k == 1) mode.step("race:16.1.0");
    });
    // The iteration count comes from the loop, so this ties the limit to the printed time: 108000
    // frames at 60 a second are 1800 seconds, or 30.0 minutes.
    const int status = mode.conclude({16, 30000, {"M3GTRCAREERSTART"}, {}}, iterations);
    EXPECT_EQ(status, 1);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.back(), "  108000 fotogramas (30.0 min simulados)");
}

TEST(PrologueTestMode, TheSummaryPrintsChecksStepsCareerAndFrames) {
    struct Case {
        const char* name;
        Played run;
        int iterations;
        int status;
        Lines tail;  // the lines after the ten checks
    };
    // Keeps the good lines, so only the step order and the bin fail; an empty car list still
    // passes the check on the BMW. One failed check is enough for status 1.
    Played bad;
    bad.standing = {16, 0, {}, {}};
    bad.steps = {"race:16.1.0"};
    const Case cases[] = {
        {"all well", Played{}, 250, 0,
         {"  pasos: race:16.1.0 → race:16.2.2 → race:16.2.3 → race:16.1.1 → race:16.2.1 → carlot → drive → done",
          "  partida: bin 15 · 1500 $ · coches [\"GTI\"] · pruebas [\"A\", \"B\"]", "  250 fotogramas (0.1 min simulados)"}},
        {"a failing run with empty lists", bad, 5400, 1,
         {"  pasos: race:16.1.0", "  partida: bin 16 · 0 $ · coches [] · pruebas []",
          "  5400 fotogramas (1.5 min simulados)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrologueTestMode mode;
        // Filled directly rather than through step and keep, which would add their own lines to
        // the log.
        mode.steps = c.run.steps;
        mode.lines = c.run.lines;
        Lines printed;
        ReportCapture capture([&](const std::string& line) { printed.push_back(line); });
        EXPECT_EQ(mode.conclude(c.run.standing, c.iterations), c.status);
        // One heading, ten checks and the tail. It must hold before the fixed offsets below are
        // used: checks start at 1 and the tail at 11.
        ASSERT_EQ(printed.size(), 1 + 10 + c.tail.size());
        EXPECT_EQ(printed[0], "\n── Prólogo: comprobaciones");
        const auto checks = PrologueTestMode::checks(c.run.steps, c.run.lines, c.run.standing);
        for (size_t i = 0; i < checks.size(); ++i)
            EXPECT_EQ(printed[1 + i], std::string(checks[i].passed ? "  ✔ " : "  ✘ ") + checks[i].name);
        EXPECT_EQ(Lines(printed.begin() + 11, printed.end()), c.tail);
    }
}

// A step is stored twice: its bare name among the steps, which the order check reads, and a
// prefixed line among the lines, which goes to the log.
TEST(PrologueTestMode, LinesAndStepsArePrintedAndKept) {
    PrologueTestMode mode;
    Lines printed;
    ReportCapture capture([&](const std::string& line) { printed.push_back(line); });
    mode.keep("Prólogo: 16.1.0 (CIRCUITO)");
    mode.step("race:16.1.0");
    EXPECT_EQ(printed, (Lines{"Prólogo: 16.1.0 (CIRCUITO)", "== paso: race:16.1.0"}));
    EXPECT_EQ(mode.lines, printed);
    EXPECT_EQ(mode.steps, Lines{"race:16.1.0"});
}

// Bins count down as the career advances, so a car is on sale when its bin is at or above the
// player's: one of bin 15 is not yet sold at 16, one of bin 16 still is at 15. When no car
// qualifies, the answer is the GTI at no cost, even with negative cash.
TEST(PrologueTestMode, ThePurchaseIsTheDearestAffordableCarOnSale) {
    using Car = GarageMenus::LotCar;
    struct Case {
        const char* name;
        std::vector<Car> stock;
        int64_t cash, bin;
        std::string car;
        int64_t cost;
    };
    const Case cases[] = {
        {"the dearest the cash pays for", {{"A", 1000, 16}, {"B", 5000, 16}, {"C", 9000, 16}}, 6000, 16, "B", 5000},
        {"exactly the cash", {{"A", 1000, 16}, {"B", 6000, 16}}, 6000, 16, "B", 6000},
        {"on sale only from a later bin", {{"A", 1000, 16}, {"B", 5000, 15}}, 6000, 16, "A", 1000},
        {"on sale since an earlier bin", {{"A", 1000, 16}, {"B", 5000, 16}}, 9000, 15, "B", 5000},
        {"of equally dear, the first listed", {{"A", 5000, 16}, {"B", 5000, 16}}, 6000, 16, "A", 5000},
        {"nothing affordable", {{"A", 7000, 16}}, 6000, 16, "GTI", 0},
        {"nothing on sale", {}, 6000, 16, "GTI", 0},
        {"in debt", {{"A", 1000, 16}}, -5, 16, "GTI", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrologueTestMode::Purchase p = PrologueTestMode::choosePurchase(c.stock, c.cash, c.bin);
        EXPECT_EQ(p.car, c.car);
        EXPECT_EQ(p.cost, c.cost);
    }
}

// Letters, digits, dots, hyphens and underscores stay, and each other byte becomes an underscore.
// Dots may stay because without a separator they cannot climb: ../../etc/passwd turns into one
// file name.
TEST(PrologueTestMode, ACaptureNameNeverLeavesTheCapturesFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"16.2.1", "/tmp/out/p-16.2.1.png"},
        {"Race_9-b", "/tmp/out/p-Race_9-b.png"},
        {"../../etc/passwd", "/tmp/out/p-.._.._etc_passwd.png"},
        {"/abs", "/tmp/out/p-_abs.png"},
        {"a b\\c\nd", "/tmp/out/p-a_b_c_d.png"},
        {"ñ", "/tmp/out/p-__.png"},  // each byte of a non-ASCII letter
        {std::string("x\0y", 3), "/tmp/out/p-x_y.png"},
        {"", "/tmp/out/p-.png"},
    };
    for (const auto& [id, expected] : cases) {
        const std::string name = PrologueTestMode::captureName("/tmp/out/p", id);
        EXPECT_EQ(name, expected) << id;
        // Checks the folder separately from the exact name, as that is the property the
        // replacement is there to keep.
        EXPECT_EQ(std::filesystem::path(name).parent_path(), "/tmp/out") << id;
    }
}

TEST(PrologueTestMode, TheLogFileHoldsTheKeptLinesAndAFailureIsIgnored) {
    test::TempFolder t;
    // The file starts with other content, so the comparison below also shows that writing replaces
    // it rather than appending.
    const std::filesystem::path file = t.write("p.log", "an older run");
    PrologueTestMode mode;
    mode.lines = {"Partida nueva: bin 16", "== paso: done"};
    mode.writeLog(file.string());
    std::ifstream in(file, std::ios::binary);
    // Lines are joined by newlines with none after the last.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Partida nueva: bin 16\n== paso: done");

    // A file stands where the folder should be.
    const std::filesystem::path blocked = t / "p.log" / "q.log";
    // The call has to return normally although the file cannot be created.
    mode.writeLog(blocked.string());
    EXPECT_FALSE(std::filesystem::exists(blocked));
}

}  // namespace prologue_test_mode_test
}  // namespace sorvanne
