/*
 * Plays whole careers through a rig: starting with or without a save, saving, new games, race
 * results and the list of rivals. A test usually prepares a save file or a new game, lets the
 * career act, and then compares the record, the lines logged, the file on disk and the bin's
 * effect on the world and the police. Start reads the save and settles what is wrong with it in
 * memory, while the player's file stays untouched until the first save sets it aside. Recording a
 * race changes the record, applies the bin again and saves. Bins count down from 16, the prologue,
 * through 15 to 1 for the rivals, to 0 when the list is finished.
 */
#include "career/Career.h"

#include "ai/PoliceManager.h"
#include "career/CareerTesting.h"
#include "core/Config.h"
#include "frontend/FEAssets.h"
#include "support/WriteFailure.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace sorvanne {
namespace {

using test::CareerRig;
namespace fs = std::filesystem;

// With no file the career begins at bin 16 with no cash, unlike a default CareerSave, which holds
// bin 15 and 30000. Starting alone creates no file, even though the career persists.
TEST(CareerStart, WithoutASaveStartsAtTheProloguesBinAndWritesNothing) {
    CareerRig rig;
    rig.career.persist = true;
    rig.career.start();
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"Carrera profesional: bin 16 · 0 $ · recompensa 0 · 0 pruebas ganadas"}));
    EXPECT_TRUE(rig.career.active);
    EXPECT_TRUE(rig.hasCar) << "the car is loaded";
    EXPECT_TRUE(rig.driving) << "and driven";
    // The preset is a global setting, so the career's choice of car is read there and not from the
    // rig.
    EXPECT_EQ(Config::playerPreset, "M3GTRCAREERSTART");
    EXPECT_FALSE(fs::exists(rig.career.saveURL));
    EXPECT_TRUE(rig.system.worldEvents.empty()) << "bin 16 offers no race";
}

TEST(CareerStart, ContinuesASavedCareerAndLeavesItsBytesAlone) {
    CareerRig rig;
    rig.career.persist = true;
    CareerSave saved;
    saved.currentBin = 12;
    saved.cash = 4321;
    saved.bounty = 77;
    saved.racesWon = {"W15", "W14"};
    // Saving also stamps the time into this record, so it can be compared whole with what the
    // career loads.
    saved.save(rig.career.saveURL);
    // Taken between the save and the start: an unchanged write time shows that continuing a career
    // does not write its file again.
    const auto before = fs::last_write_time(rig.career.saveURL);
    rig.career.start();
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"Carrera profesional: bin 12 · 4321 $ · recompensa 77 · 2 pruebas ganadas"}));
    EXPECT_EQ(rig.career.save, saved);
    EXPECT_EQ(fs::last_write_time(rig.career.saveURL), before);
    // Bin 12 offers the world races of bins 12 to 15.
    std::vector<std::string> offered;
    for (const RaceEvent& e : rig.system.worldEvents) offered.push_back(e.id);
    EXPECT_TRUE(offered.empty()) << "the hand-made races have no engage marker";
}

TEST(CareerStart, ASaveThatCannotBeUsedIsToldAtStartAndSetAsideAtTheFirstSave) {
    const std::string good = CareerSave().encode();
    // A sound save with one key replaced, for a file that is valid JSON but does not hold a valid
    // record.
    auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json json = nlohmann::json::parse(good);
        json[key] = std::move(value);
        return json.dump();
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string why;  // @ stands for the file
    };
    // Returns a maker that keeps its own copy of the contents, since it runs long after this call
    // has returned.
    auto text = [](std::string contents) { return [contents](const fs::path& file) { std::ofstream(file) << contents; }; };
    // Bytes are counted from 1. The text cut short has 9 bytes, so the error is at byte 10, one
    // past its end, and an empty file fails at byte 1. The folder and the FIFO must be recognised
    // before they are opened for reading, as a FIFO would wait for a writer. The sparse file must
    // be refused by its size, without loading 2 GB.
    const Case cases[] = {
        {"cut short", text("{\"cash\": "), "@ no es JSON válido (byte 10)"},
        {"empty", text(""), "@ no es JSON válido (byte 1)"},
        {"not UTF-8", text("{\"currentCar\": \"\xff\"}"), "@ no es JSON válido (byte 17)"},
        {"100,000 deep", text(std::string(100000, '[') + std::string(100000, ']')), "@ anida más de 64 niveles"},
        {"a folder", [](const fs::path& file) { fs::create_directories(file / "inside"); }, "no se pudo leer @: no es un archivo normal"},
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }, "no se pudo leer @: no es un archivo normal"},
        {"2 GB, sparse", [](const fs::path& file) { std::ofstream(file) << "{"; fs::resize_file(file, int64_t(2) << 30); },
         "@ ocupa más de 8 MiB; no es una partida"},
        {"cash a text", text(with("cash", "100")), "@: cash debe ser un número entero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CareerRig rig;
        rig.career.persist = true;
        const fs::path file = rig.folder / "save.json";
        c.make(file);
        // Looks at the entry without opening it. A folder or a FIFO has no text to compare, so its
        // type is what shows that it is still there, and later that it was moved.
        const fs::file_type type = fs::symlink_status(file).type();
        ::testing::internal::CaptureStderr();
        rig.career.start();
        const std::string told = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(told.find("Partida: "), std::string::npos);
        std::string why = c.why;
        why.replace(why.find('@'), 1, file.string());
        // Skips whatever was printed before the career's message, then compares the rest exactly,
        // so nothing may follow it.
        EXPECT_EQ(told.substr(told.find("Partida: ")), "Partida: " + why +
                      "; empieza una carrera nueva y la partida se guardará aparte como " + file.string() + ".bad\n");
        EXPECT_EQ(rig.career.save.currentBin, 16) << "taken as no save";
        EXPECT_EQ(fs::symlink_status(file).type(), type) << "nothing is moved before a save";

        ::testing::internal::CaptureStderr();
        // The first save sets the unusable file aside and writes a new one. The second must do
        // neither again, and both stay silent because the player was told at start.
        rig.career.saveCareer();
        rig.career.saveCareer();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "told once, at start";
        EXPECT_EQ(fs::symlink_status(rig.folder / "save.json.bad").type(), type) << "kept whole";
        EXPECT_EQ(CareerSave::read(file).currentBin, 16);
    }
}

// Values the career could not have written are put right for the run, told in one line, and the
// player's file is kept whole beside the first save.
TEST(CareerStart, ASaveWithValuesThatCannotBeTrueIsPutRightToldAndKeptAside) {
    const auto contents = [](const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const nlohmann::json good = nlohmann::json::parse(CareerSave().encode());
    std::vector<std::string> manyWins;
    // The names repeat after 5000, so 200000 entries hold 5000 different ones and 195000 repeats,
    // the number the message has to give.
    for (int i = 0; i < 200000; ++i) manyWins.push_back("EVENT_" + std::to_string(i % 5000));
    // Each case damages one key and lists the repair. A bin out of range becomes 15 and a negative
    // amount becomes 0, not the default cash. Of the rivals 15, -3, 15, 14 and 99, the second 15,
    // the -3 and the 99 go, which makes 3 removed and leaves 15 and 14 in their order. A time of
    // -1 is dropped while the valid one beside it stays.
    const struct {
        const char* name;
        nlohmann::json changes;
        std::string told;
        std::function<void(const CareerSave&)> check;
    } cases[] = {
        {"currentBin 2^63-1", {{"currentBin", INT64_MAX}}, "«currentBin» debe estar entre 0 y 16 (es 9223372036854775807): se usa 15",
         [](const CareerSave& s) { EXPECT_EQ(s.currentBin, 15); }},
        {"currentBin -7", {{"currentBin", -7}}, "«currentBin» debe estar entre 0 y 16 (es -7): se usa 15",
         [](const CareerSave& s) { EXPECT_EQ(s.currentBin, 15); }},
        {"cash -2^63", {{"cash", INT64_MIN}}, "«cash» no puede ser negativo (es -9223372036854775808): se usa 0",
         [](const CareerSave& s) { EXPECT_EQ(s.cash, 0); }},
        {"bounty -1", {{"bounty", -1}}, "«bounty» no puede ser negativo (es -1): se usa 0",
         [](const CareerSave& s) { EXPECT_EQ(s.bounty, 0); }},
        {"no cars", {{"cars", nlohmann::json::array()}}, "«cars» no puede estar vacía fuera del prólogo: se pone «M3GTRCAREERSTART»",
         [](const CareerSave& s) { EXPECT_EQ(s.cars, std::vector<std::string>{"M3GTRCAREERSTART"}); }},
        {"rivals beaten twice or of no bin", {{"rivalsDefeated", {15, -3, 15, 14, 99}}},
         "«rivalsDefeated» tiene 3 entradas repetidas o fuera de 1…15: se quitan",
         [](const CareerSave& s) { EXPECT_EQ(s.rivalsDefeated, (std::vector<int64_t>{15, 14})); }},
        {"200,000 races won", {{"racesWon", manyWins}}, "«racesWon» tiene 195000 entradas repetidas, vacías o demasiado largas",
         [](const CareerSave& s) { EXPECT_LE(s.racesWon.size(), CareerSave::kMaxEntries); }},
        {"a time that is no time", {{"bestTimes", {{"A", -1}, {"B", 61.5}}}}, "«bestTimes» tiene tiempos que no son positivos",
         [](const CareerSave& s) { EXPECT_EQ(s.bestTimes, (std::map<std::string, double>{{"B", 61.5}})); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CareerRig rig;
        rig.career.persist = true;
        const fs::path file = rig.folder / "save.json";
        nlohmann::json json = good;
        json.update(c.changes);
        // The exact text is kept to show later that the copy set aside holds what the player had,
        // not the repaired values.
        const std::string original = json.dump();
        std::ofstream(file) << original;
        ::testing::internal::CaptureStderr();
        rig.career.start();
        const std::string told = ::testing::internal::GetCapturedStderr();
        const std::string line = told.substr(told.find("Partida: "));
        // The message has three parts: the file, the repairs in brackets, and where the file will
        // be kept. They are checked separately so that a case needs to state only its own repair.
        EXPECT_EQ(line.rfind("Partida: " + file.string() + " tiene valores que no pueden ser (", 0), 0u) << told;
        EXPECT_NE(line.find(c.told), std::string::npos) << told;
        EXPECT_NE(line.find("); se juega así y la partida se guardará aparte como " + file.string() + ".bad\n"),
                  std::string::npos)
            << told;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        c.check(rig.career.save);
        EXPECT_EQ(contents(file), original) << "nothing is moved before a save";

        ::testing::internal::CaptureStderr();
        // Here the player's values were already repaired in memory, so the new file reads
        // strictly, while the copy beside it still holds the bad value.
        rig.career.saveCareer();
        rig.career.saveCareer();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "told once, at start";
        EXPECT_EQ(contents(rig.folder / "save.json.bad"), original) << "kept whole";
        EXPECT_NO_THROW(CareerSave::read(file)) << "what is saved reads";
    }
}

TEST(CareerStart, AKeptCopyIsNeverWrittenOverByTheNextOne) {
    const auto contents = [](const fs::path& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    CareerRig rig;
    rig.career.persist = true;
    const fs::path file = rig.career.saveURL;
    // The first two names for a kept copy are taken, so the next free one is .bad.3. It is chosen
    // at start, because the message already names it, and the save has to use that same name.
    std::ofstream(rig.folder / "save.json.bad") << "first";
    std::ofstream(rig.folder / "save.json.bad.2") << "second";
    nlohmann::json repaired = nlohmann::json::parse(CareerSave().encode());
    repaired["bounty"] = -1;
    std::ofstream(file) << repaired.dump();
    ::testing::internal::CaptureStderr();
    rig.career.start();
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("se guardará aparte como " + file.string() + ".bad.3\n"), std::string::npos) << told;
    rig.career.saveCareer();
    EXPECT_EQ(contents(rig.folder / "save.json.bad"), "first");
    EXPECT_EQ(contents(rig.folder / "save.json.bad.2"), "second");
    EXPECT_EQ(contents(rig.folder / "save.json.bad.3"), repaired.dump()) << "the repaired save kept whole";
    EXPECT_NO_THROW(CareerSave::read(file));
}

// A save put right at start is kept aside at the first save; when that save fails the player's
// file stays under its name, copied once, and the next start continues the same career.
TEST(CareerSaving, ASaveThatFailsLeavesThePlayersFileAndTheNextStartContinuesIt) {
    const auto contents = [](const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    CareerRig rig;
    rig.career.persist = true;
    const fs::path file = rig.career.saveURL;
    CareerSave saved;
    saved.currentBin = 12;
    saved.cash = 4321;
    // NOEXISTE is a race the database does not have. CareerSave accepts the name, as it knows no
    // races, so it is the career's start that removes it and makes this a repaired save.
    saved.racesWon = {"W15", "NOEXISTE"};
    saved.save(file);
    const std::string original = contents(file);
    // Expected from both starts with the same .bad name. A second start that counted the copy
    // already made as another file would announce .bad.2.
    const std::string repaired = "«racesWon» nombra 1 pruebas que no existen: se quitan); se juega así y la partida se "
                                 "guardará aparte como " + file.string() + ".bad\n";
    using Kind = Career::SaveResult::Kind;
    ::testing::internal::CaptureStderr();
    rig.career.start();
    // What the career saves next outgrows the room left on the disk.
    for (int i = 0; i < 100; ++i) rig.career.save.milestonesDone.push_back("HITO_" + std::to_string(i));
    {
        // The hundred milestones take 989 bytes with their quotes and commas, so together with the
        // other keys the record cannot fit in 1024. The limit ends with this block, because the
        // last save of the test has to succeed.
        const test::FileSizeLimit fullDisk(1024);
        EXPECT_EQ(rig.career.saveCareer().kind, Kind::failed);
        EXPECT_EQ(rig.career.saveCareer().kind, Kind::failed);
    }
    std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(repaired), std::string::npos) << told;
    const std::string failed = "Partida: no se pudo guardar " + file.string() +
                               ": no se pudo escribir el archivo temporal: supera el tamaño de archivo permitido\n";
    // Each failed save tells its own failure. The two messages follow each other directly, so the
    // copy set aside is not mentioned again between them.
    EXPECT_NE(told.find(failed + failed), std::string::npos) << told;
    EXPECT_EQ(contents(file), original) << "the player's file under its name";
    EXPECT_EQ(contents(rig.folder / "save.json.bad"), original) << "kept aside";

    ::testing::internal::CaptureStderr();
    // Reads the player's file again, which drops the milestones that existed only in memory. Bin,
    // cash and races are those of the original save, with the unknown race removed once more.
    rig.career.start();
    told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(repaired), std::string::npos) << "the copy kept before is where it is kept\n" << told;
    EXPECT_EQ(rig.career.save.currentBin, 12);
    EXPECT_EQ(rig.career.save.cash, 4321);
    EXPECT_EQ(rig.career.save.racesWon, std::vector<std::string>{"W15"});
    EXPECT_EQ(rig.career.saveCareer().kind, Kind::written);
    EXPECT_EQ(CareerSave::read(file), rig.career.save);
    EXPECT_EQ(contents(rig.folder / "save.json.bad"), original);
    // The copy kept by the failed saves already holds these bytes, so the successful save makes no
    // other.
    EXPECT_FALSE(fs::exists(rig.folder / "save.json.bad.2")) << "kept once";
}

// A later version's save is played but never written over; keys of the current version that this
// build does not know are told once and left out of what the career saves.
TEST(CareerStart, ASaveItDoesNotFullyUnderstandIsToldOnce) {
    // Both cases carry the same two unknown keys and differ only in their version. For the later
    // version the message speaks of the version alone; for the current one it names the keys, in
    // alphabetical order.
    nlohmann::json later = nlohmann::json::parse(CareerSave().encode());
    later["version"] = 7;
    later["garageSlots"] = {1, 2};
    later["crew"] = {{"name", "Ana"}};
    nlohmann::json current = later;
    current["version"] = CareerSave::kVersion;
    struct Case {
        const char* name;
        std::string text;
        std::string told;  // @ stands for the file
        bool keptAsItIs;
    };
    const Case cases[] = {
        {"a later version", later.dump(),
         "Partida: @ es de la versión 7, posterior a la de este programa (1); se juega sin guardarla y el archivo "
         "queda como está (una carrera nueva lo guardará aparte como @.bad)\n",
         true},
        {"this version with unknown keys", current.dump(),
         "Partida: @ tiene claves que este programa no conoce («crew», «garageSlots»); se ignoran y no se "
         "escriben al guardar\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CareerRig rig;
        rig.career.persist = true;
        const fs::path file = rig.career.saveURL;
        std::ofstream(file) << c.text;
        ::testing::internal::CaptureStderr();
        rig.career.start();
        std::string told = c.told;
        // Fills in the path at each @, which occurs twice in the message for the later version.
        for (size_t at; (at = told.find('@')) != std::string::npos;) told.replace(at, 1, file.string());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), told);
        // Gives the career something new to save, so that a file left as it was can be told from
        // one written again.
        rig.career.save.cash += 500;

        ::testing::internal::CaptureStderr();
        rig.career.saveCareer();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "told once, at start";
        std::ifstream in(file);
        const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The later version's file must be the same byte for byte, with its unknown keys, although
        // the career has changed since.
        if (c.keptAsItIs) {
            EXPECT_EQ(now, c.text);
            continue;
        }
        const nlohmann::json saved = nlohmann::json::parse(now);
        EXPECT_FALSE(saved.contains("garageSlots"));
        EXPECT_FALSE(saved.contains("crew"));
        // The default cash of 30000 and the 500 added above, so the file is expected to hold
        // 30500.
        EXPECT_EQ(saved["cash"], current["cash"].get<int64_t>() + 500) << "the career saved";
    }
}

// Every writer hears what its save came to: a save that wrote nothing is never taken as written.
TEST(CareerSaving, ASaveSaysWhatItCameTo) {
    using Kind = Career::SaveResult::Kind;
    // One case for each outcome: written, off when the career does not persist, newerKept when the
    // record comes from a later version, and failed when the disk refuses. Only the first leaves a
    // file.
    const struct {
        const char* name;
        bool persist;
        int64_t version;
        const char* file;  // under the rig's folder
        Kind kind;
        bool written;
    } cases[] = {
        {"written", true, 1, "save.json", Kind::written, true},
        {"not persisting", false, 1, "save.json", Kind::off, false},
        {"a later version's save", true, 7, "save.json", Kind::newerKept, false},
        {"a folder that is a file", true, 1, "archivo/save.json", Kind::failed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CareerRig rig;
        // A plain file, so that no folder can be made at that path. It exists in each case, but
        // only the last one puts the save below it.
        std::ofstream(rig.folder / "archivo") << "x";
        rig.career.persist = c.persist;
        rig.career.saveURL = rig.folder / c.file;
        // The version held in memory is enough to stop the save; no later file has to be on the
        // disk.
        rig.career.save.version = c.version;
        ::testing::internal::CaptureStderr();
        const Career::SaveResult result = rig.career.saveCareer();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(fs::exists(rig.career.saveURL), c.written);
        // A reason comes only with a failure, and the same text goes to stderr. A save that was
        // skipped on purpose stays silent and gives no reason.
        if (c.kind == Kind::failed) {
            EXPECT_EQ(result.reason, "no se pudo crear la carpeta " + (rig.folder / "archivo").string() +
                                         ": parte de la ruta no es una carpeta");
            EXPECT_EQ(err, "Partida: no se pudo guardar " + rig.career.saveURL.string() + ": " + result.reason + "\n");
        } else {
            EXPECT_TRUE(result.reason.empty());
            EXPECT_EQ(err, "");
        }
    }
}

TEST(CareerStart, ANewCareerOverALaterVersionsSaveKeepsThatSaveAside) {
    CareerRig rig;
    rig.career.persist = true;
    nlohmann::json later = nlohmann::json::parse(CareerSave().encode());
    later["version"] = 7;
    std::ofstream(rig.career.saveURL) << later.dump();
    ::testing::internal::CaptureStderr();
    rig.career.start();
    ::testing::internal::GetCapturedStderr();
    // Saving the continued career would leave the file alone, but a new game replaces the record
    // with one this program can write. The later save is therefore moved to .bad and the new
    // career takes its name.
    rig.career.newGame(true);
    EXPECT_EQ(CareerSave::read(rig.folder / "save.json.bad").version, 7) << "kept whole";
    EXPECT_EQ(CareerSave::read(rig.career.saveURL), rig.career.save) << "the new career saved";
}

// A new career starts with no cash, so the 1500 is the sum of what the five prologue races pay.
// They are entered as won, and the career goes directly to bin 15.
TEST(CareerNewGame, SkippingThePrologueWinsItsFiveRacesAndTheirCash) {
    CareerRig rig;
    rig.career.persist = true;
    rig.career.newGame(true);
    EXPECT_EQ(rig.career.save.currentBin, 15);
    EXPECT_EQ(rig.career.save.racesWon, (std::vector<std::string>{"P0", "P1", "P2", "P3", "P4"}));
    EXPECT_EQ(rig.career.save.cash, 1500);
    EXPECT_EQ(CareerSave::read(rig.career.saveURL), rig.career.save) << "saved";
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"Carrera profesional: bin 15 · 1500 $ · recompensa 0 · 5 pruebas ganadas"}));
    EXPECT_EQ(rig.system.world.binGroups.size(), 1u) << "the bin's lock is up";
    // These settings are global and follow from the bin: bin 15 gives bucket 0, and the test that
    // beats its rival expects bucket 1 for bin 14.
    EXPECT_EQ(AIConfig::maxOpenWorldHeat, 4.0f);
    EXPECT_EQ(AIConfig::careerBucket, 0);
    EXPECT_EQ(rig.ai.world->police->heat, 2.0f) << "raised to the bin's base";

    rig.career.persist = false;
    // The file of the first new game has to go, or a write by the second one could not be noticed.
    fs::remove(rig.career.saveURL);
    rig.career.newGame(false);
    EXPECT_EQ(rig.career.save.currentBin, 16);
    EXPECT_EQ(rig.career.save.cash, 0);
    EXPECT_FALSE(fs::exists(rig.career.saveURL)) << "persist off writes nothing";
}

// What the front end asks before a new career writes over the player's file.
TEST(CareerNewGame, ASaveIsThereOnlyWhenTheCareerPersistsAndItsFileExists) {
    CareerRig rig;
    const struct {
        bool persist, file, saved;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    // The answer is yes only if both hold. With persisting off, a file on the disk does not count,
    // since the career would not write over it.
    for (const auto& c : cases) {
        fs::remove(rig.career.saveURL);
        if (c.file) CareerSave().save(rig.career.saveURL);
        rig.career.persist = c.persist;
        EXPECT_EQ(rig.career.hasSave(), c.saved) << c.persist << " " << c.file;
    }
    // A file that does not read is still the player's.
    std::ofstream(rig.career.saveURL) << "{";
    // The file holds a lone brace, which cannot be decoded. It is asked about by its existence,
    // not its contents, so the player is still warned before losing it.
    rig.career.persist = true;
    EXPECT_TRUE(rig.career.hasSave());
}

TEST(CareerNewGame, AmountsFromTheDatabaseAreWholeDollarsHeldWithin64Bits) {
    RaceDatabase db = test::careerDatabase();
    // Far beyond what 64 bits hold, so the first prologue race alone fills the cash to its
    // maximum. Adding the other four must stay at that value instead of overflowing.
    db.events[0].cash = 1e30f;
    CareerRig rig(std::move(db));
    rig.career.newGame(true);
    EXPECT_EQ(rig.career.save.cash, std::numeric_limits<int64_t>::max()) << "and the other prologue races add nothing past it";
    // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Something that is no number
    // gives 0, amounts out of range stop at the nearest limit, and 9.2e18 still fits and is kept.
    const std::pair<double, int64_t> cases[] = {{2.9, 2},   {-2.9, -2},  {std::nan(""), 0},
                                                {1e30, INT64_MAX}, {-1e30, INT64_MIN}, {9.2e18, 9200000000000000000}};
    for (const auto& [amount, whole] : cases) EXPECT_EQ(Career::wholeAmount(amount), whole) << amount;
}

// Bin 15 has two boss races here. The first one only adds to the record; the second beats the
// rival, adds the bonus and moves the career to bin 14.
TEST(CareerRecord, RaceOutcomesAddUpAndTheLastBossRaceBeatsTheRival) {
    CareerRig rig;
    rig.career.newGame(true);
    // The rival's car is already owned before he is beaten, so winning it must not list it a
    // second time.
    rig.career.save.cars.push_back("COCHE_RIVAL");
    rig.takeLines();

    // The arguments after the race are its time, cash and bounty. The 1500 from the prologue and
    // 2000 make the 3500 expected below, and the bounty goes from 0 to 500.
    rig.career.record(rig.won("JEFE15", 100, 2000, 500));
    EXPECT_EQ(rig.career.save.bossRacesWon, (std::vector<std::string>{"JEFE15"})) << "not the bin's last: only recorded";
    EXPECT_EQ(rig.career.save.currentBin, 15);
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"Carrera profesional: 15.3.1 ganada · 3500 $ · recompensa 500 · "
                                                         "bin 15 (pruebas 0/1 · hitos 0/0 · recompensa 500/0)"}));

    rig.career.record(rig.won("JEFE15B", 90, 2000, 0));
    const CareerSave& s = rig.career.save;
    EXPECT_EQ(s.currentBin, 14);
    // Boss races won count toward the current rival only, so the list is emptied when the career
    // moves to the next one.
    EXPECT_TRUE(s.bossRacesWon.empty());
    EXPECT_EQ(s.rivalsDefeated, (std::vector<int64_t>{15}));
    EXPECT_EQ(std::count(s.cars.begin(), s.cars.end(), "COCHE_RIVAL"), 1) << "the car won is added once";
    // The first race left 3500; this one adds its own 2000 and a bonus of 5000 for the rival,
    // which gives 10500.
    EXPECT_EQ(s.cash, 3500 + 2000 + 5000) << "only the cash bonus pays";
    // The rival's defeat is logged before the race. The race's line is made after the move, so it
    // already shows bin 14 and the final cash.
    EXPECT_EQ(rig.takeLines(),
              (std::vector<std::string>{"Lista Negra: ¡El Primero (nº 15) vencido! Coche ganado: COCHE_RIVAL",
                                        "Carrera profesional: 15.3.2 ganada · 10500 $ · recompensa 500 · bin 14 "
                                        "(pruebas 0/1 · hitos 0/0 · recompensa 500/0)"}));
    ASSERT_EQ(rig.carWon.size(), 1u);
    EXPECT_EQ(rig.carWon[0].car, "COCHE_RIVAL");
    EXPECT_EQ(rig.carWon[0].rival, "El Primero");
    EXPECT_EQ(rig.carWon[0].rank, 1) << "without the rival's texts, the first picture";
    EXPECT_TRUE(rig.system.world.binGroups.empty()) << "bin 14 re-applied: its lock is gone";
    EXPECT_EQ(AIConfig::careerBucket, 1);
}

TEST(CareerRecord, LostRacesAreLoggedAndSavedAbandonedOnesLeaveNoTrace) {
    CareerRig rig;
    rig.career.persist = true;
    rig.career.newGame(true);
    rig.takeLines();
    const CareerSave before = rig.career.save;

    // The rig builds a won race, so the flags are turned round afterwards. Abandoned is separate
    // from lost: it must change neither record nor file and log nothing.
    RaceOutcome abandoned = rig.won("W15");
    abandoned.playerWon = false;
    abandoned.abandoned = true;
    // With the file gone, its absence after the call shows that no save took place.
    fs::remove(rig.career.saveURL);
    rig.career.record(abandoned);
    EXPECT_TRUE(rig.takeLines().empty());
    EXPECT_EQ(rig.career.save, before);
    EXPECT_FALSE(fs::exists(rig.career.saveURL));

    // The outcome carries 1000 in cash and 100 in bounty, but a lost race pays neither, so the
    // line still shows 1500 and 0.
    RaceOutcome lost = rig.won("W15", 130, 1000, 100);
    lost.playerWon = false;
    // Removes the bin's lock by hand. Finding it again afterwards shows that the bin was applied
    // anew, even though the race was lost.
    rig.system.world.binGroups.clear();
    rig.career.record(lost);
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"Carrera profesional: 15.1.1 perdida · 1500 $ · recompensa 0 · "
                                                         "bin 15 (pruebas 0/1 · hitos 0/0 · recompensa 0/0)"}));
    EXPECT_EQ(rig.career.save.racesWon, before.racesWon) << "nothing added";
    EXPECT_EQ(rig.career.save.cash, before.cash);
    EXPECT_TRUE(fs::exists(rig.career.saveURL)) << "saved";
    EXPECT_EQ(rig.system.world.binGroups.size(), 1u) << "the bin re-applied";
}

TEST(CareerRecord, ABestTimeIsReplacedOnlyByASmallerOne) {
    CareerRig rig;
    rig.career.newGame(true);
    // The steps run on one career, each against the best time left by the one before. 120 does not
    // replace 100, 99.5 does, and a missing or infinite time changes nothing.
    const std::pair<std::optional<double>, double> steps[] = {
        {100.0, 100}, {120.0, 100}, {99.5, 99.5}, {std::nullopt, 99.5}, {std::numeric_limits<double>::infinity(), 99.5}};
    for (const auto& [time, best] : steps) {
        rig.career.record(rig.won("W15", time));
        EXPECT_EQ(rig.career.save.bestTimes.at("W15"), best) << (time ? *time : -1);
    }
    // The five prologue races and W15, which was won five times.
    EXPECT_EQ(rig.career.save.racesWon.size(), 6u) << "a race won again is listed once";
}

TEST(CareerRecord, BeatingTheLastRivalEndsTheList) {
    CareerRig rig;
    // Sets the bin directly, without a new game, so the record still has its default cash of
    // 30000, as the last line shows. This rival has no car to give, which is logged as a dash.
    rig.career.save.currentBin = 1;
    rig.career.record(rig.won("JEFE1"));
    EXPECT_EQ(rig.career.save.currentBin, 0);
    EXPECT_EQ(rig.takeLines(), (std::vector<std::string>{"Lista Negra: ¡Corredor 1 (nº 1) vencido! Coche ganado: —",
                                                         "Lista Negra completada",
                                                         "Carrera profesional: 1.3.1 ganada · 30000 $ · recompensa 0 · "
                                                         "bin 0 (Lista Negra completada)"}));
    EXPECT_EQ(rig.career.progressText(), "Lista Negra completada");
    // At bin 0 nobody is left to challenge. The question has to answer no and the next race has to
    // be null, so callers must check it before use.
    EXPECT_FALSE(rig.career.canChallengeRival());
    EXPECT_EQ(rig.career.nextBossRace(), nullptr);
}

TEST(CareerRecord, TheRivalsPictureIsTheOneWhoseNicknameIsHisName) {
    CareerRig rig;
    rig.strings[feHash("BLACKLIST_RIVAL_03_AKA")] = "Otro";
    // The picture is found by comparing nicknames without regard to case, so it is number 7
    // although the rival stands at 15. The nickname stored under 03 belongs to somebody else and
    // must be passed over.
    rig.strings[feHash("BLACKLIST_RIVAL_07_AKA")] = "EL PRIMERO";
    rig.career.newGame(true);
    rig.career.record(rig.won("JEFE15"));
    rig.career.record(rig.won("JEFE15B"));
    ASSERT_EQ(rig.carWon.size(), 1u);
    EXPECT_EQ(rig.carWon[0].rank, 7);
}

TEST(CareerRivals, FifteenRowsInRankOrderAndOnlyTheCurrentOneUnlocked) {
    CareerRig rig;
    rig.career.newGame(true);
    rig.career.save.bounty = 40;
    // Rows are in order of rank starting from 1, so the row of rank 15 has index 14.
    std::vector<ZuredurovRival> rows = rig.career.rivals();
    ASSERT_EQ(rows.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(rows[size_t(i)].rank, i + 1);
    EXPECT_FALSE(rows[14].unlocked) << "no world race won yet";
    EXPECT_EQ(rows[14].name, "El Primero");
    EXPECT_EQ(rows[14].carName, "RIVALCOUPE");
    EXPECT_EQ(rows[13].carName, "") << "no preset";
    // The bounty in a row is the player's own, so the 40 also appears for a rival who is not the
    // current one.
    EXPECT_EQ(rows[3].bounty, 40);

    // Bin 15 asks for one world race and for no milestones or bounty, so this single win makes the
    // rival available.
    rig.career.record(rig.won("W15"));
    EXPECT_TRUE(rig.career.canChallengeRival());
    EXPECT_EQ(rig.career.nextBossRace()->id, "JEFE15");
    EXPECT_EQ(rig.career.progressText(), "pruebas 1/1 · hitos 0/0 · recompensa 40/0 · RIVAL DISPONIBLE");
    rows = rig.career.rivals();
    // Meeting the requirements unlocks the current rival alone; the other fourteen rows stay
    // locked.
    for (const ZuredurovRival& row : rows) EXPECT_EQ(row.unlocked, row.rank == 15) << row.rank;
    EXPECT_EQ(rows[14].racesWon, 1);
    EXPECT_EQ(rows[14].racesRequired, 1);
}

TEST(CareerWithoutRaces, KeepsTheRecordButEntersNothing) {
    CareerRig rig;
    // Detaching takes the race system away before the new game. Skipping the prologue still moves
    // the record to bin 15, but there are no races to enter as won and no world to enter, so the
    // career stays inactive and logs nothing.
    rig.career.detach(&rig);
    rig.career.newGame(true);
    EXPECT_EQ(rig.career.save.currentBin, 15);
    EXPECT_TRUE(rig.career.save.racesWon.empty());
    EXPECT_FALSE(rig.career.active);
    EXPECT_TRUE(rig.takeLines().empty());
    // With no race data there is no rival to look up, and the text is the same as for a finished
    // list, even though the bin is 15.
    EXPECT_EQ(rig.career.progressText(), "Lista Negra completada");
    EXPECT_TRUE(rig.career.rivals().empty());
}

}  // namespace
}  // namespace sorvanne
