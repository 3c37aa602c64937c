// The windowless modes on the sample folder with one file made hostile: values no game holds,
// counts that would take gigabytes or minutes, files that are folders. Each run ends with its
// message and an exit status, never with a signal.
#include "support/DamagedFiles.h"
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace hostile_data {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using Damage = std::function<void(const fs::path& root)>;

// The file `name` under the data folder, changed as JSON.
Damage edit(const std::string& name, std::function<void(Json&)> change) {
    // Captures by value because the returned function runs later, from the case table, when the
    // arguments of this call are gone.
    return [name, change](const fs::path& root) {
        // The reading stream is a temporary and closes at the end of this statement, before the
        // same file is opened again for writing. A file that does not parse throws here, so the
        // sample must hold valid JSON under this name.
        Json json = Json::parse(std::ifstream(root / name));
        change(json);
        // This stream also closes with its statement, so the text is complete on disk before the
        // program starts.
        std::ofstream(root / name, std::ios::trunc) << json.dump();
    };
}

// Writes the text as it stands, which allows files that are not JSON at all; edit can only produce
// well-formed ones.
Damage replace(const std::string& name, const std::string& text) {
    return [name, text](const fs::path& root) { std::ofstream(root / name, std::ios::trunc) << text; };
}

// The name still exists afterwards but cannot be read as a file, which is a different failure from
// a missing one.
Damage folderFor(const std::string& name) {
    return [name](const fs::path& root) { replaceWithFolder(root / name); };
}

// The run a case goes through. It has to be one that reads the damaged file, or the expected
// message never comes.
enum class Mode { physics, traffic, crash, race, screenshot };

// Small pictures and short times keep the many runs quick. Pictures go to `out`, which the test
// keeps apart from the data copy; the physics and traffic runs name no picture.
std::vector<std::string> arguments(Mode mode, const fs::path& data, const fs::path& out) {
    switch (mode) {
    case Mode::physics: return {"--data", data.string(), "--physics-test"};
    case Mode::traffic: return {"--data", data.string(), "--traffic-test", "0.2", "--size", "160x90"};
    case Mode::crash:
        return {"--data", data.string(), "--crash-test", "frontal", "--size", "160x90", "--screenshot", (out / "c.png").string()};
    case Mode::race:
        // Race 1.2.1 is CIRCUITO_PLAZA, the entry events[1] of races.json, so the cases that
        // damage a single event change that one.
        return {"--data",    data.string(), "--race-test", "1.2.1", "--autodrive", "--seconds", "1",
                "--size",    "64x48",       "--screenshot", (out / "r.png").string()};
    case Mode::screenshot:
        return {"--data", data.string(), "--car", "--drive", "--car-preset", "M3GTRCAREERSTART", "--size", "160x90",
                "--frames", "2", "--screenshot", (out / "s.png").string()};
    }
    // Not reached for the modes above. Without a default label in the switch, compilers can warn
    // when a new mode has no arguments.
    return {};
}

TEST(HostileData, EachRunEndsWithTheMessageOfWhatItRefusedOrCut) {
    const struct {
        const char* name;
        Mode mode;
        Damage damage;
        std::string message;  // in standard error or output
    } cases[] = {
        // Engine speeds the file may hold: the car keeps its physics and the test runs to its end.
        {"an idle far below zero", Mode::physics,
         edit("physics.json", [](Json& j) { j["vehicles"]["bmwm3gtre46"]["engine"]["IDLE"] = -3e38; }),
         "kg · paso 1/60 s · plano sin muros"},
        {"a red line beyond any engine", Mode::physics,
         edit("physics.json", [](Json& j) { j["vehicles"]["bmwm3gtre46"]["engine"]["RED_LINE"] = 3e38; }),
         "kg · paso 1/60 s · plano sin muros"},
        {"a heat table of half a million names", Mode::traffic,
         edit("ai.json", [](Json& j) { j["heatTable"] = std::vector<std::string>(500000, j["heatTable"][0]); }),
         " · 500000 niveles de calor · "},
        {"ai.json of text only", Mode::traffic,
         edit("ai.json", [](Json& j) {
             // Keeps every top-level key and turns its value into text, so the file parses and the
             // wrong types are met one member at a time.
             for (auto& item : j.items()) item.value() = "texto";
         }),
         "IA: ai.json: trafficPatterns debe ser un objeto; se lee como tabla vacía"},
        {"a profile without lanes", Mode::traffic,
         edit("roads.json", [](Json& j) { j["profiles"][0]["lanes"] = Json::array(); }), " segmentos · "},
        {"a negative node profile other than the no-lanes -1", Mode::traffic,
         edit("roads.json", [](Json& j) { j["nodes"][0]["profile"] = -2; }),
         "IA: roads.json: nodes[0].profile = -2 no es un perfil"},
        {"a node profile at the top of int", Mode::traffic,
         edit("roads.json", [](Json& j) { j["nodes"][0]["profile"] = 2147483647; }),
         "IA: roads.json: nodes[0].profile = 2147483647 no es un perfil"},
        {"a lane as wide and as far out as a float", Mode::traffic,
         edit("roads.json",
              [](Json& j) {
                  // 3e38 still fits a 32-bit float, whose largest value is about 3.4e38, but
                  // arithmetic on it soon does not: the distance between 3e38 and -3e38 is 6e38,
                  // which becomes infinite.
                  j["profiles"][0]["lanes"][0]["width"] = 3e38;
                  j["profiles"][0]["lanes"][0]["offset"] = -3e38;
              }),
         " segmentos · "},
        {"roads.json that does not parse", Mode::traffic, replace("roads.json", "{\"nodes\": ["),
         "IA: roads.json no es JSON válido"},
        {"no ai.json", Mode::traffic, [](const fs::path& root) { fs::remove(root / "ai.json"); },
         " (falta ai.json; la conversión del disco los escribe"},
        {"a police car that cannot be damaged", Mode::crash,
         edit("physics.json", [](Json& j) { j["vehicles"]["copmidsize"]["damage"]["HIT_POINTS"] = -1; }),
         "Prueba de choques: "},
        {"bounds.json is a folder", Mode::crash, folderFor("bounds.json"), "bounds.json no es un archivo legible"},
        {"effects.json is a folder", Mode::crash, folderFor("effects.json"), "effects.json no es un archivo legible"},
        {"smackables.json is a folder", Mode::crash, folderFor("smackables.json"),
         "smackables.json no es un archivo legible"},
        {"a thousand opponents", Mode::race,
         edit("races.json",
              [](Json& j) { j["events"][1]["opponents"] = std::vector<Json>(1000, j["events"][1]["opponents"][0]); }),
         "events[1] «CIRCUITO_PLAZA» trae 1000 rivales: la parrilla monta los 256 primeros"},
        // A position is any number: the racing line finds no road to it and says so.
        {"a checkpoint off the map", Mode::race,
         edit("races.json", [](Json& j) { j["events"][1]["checkpoints"][0]["pos"] = {3e38, -3e38, 0}; }),
         "tramos sin camino 1"},
        {"a barrier line off the map", Mode::race,
         edit("races.json",
              [](Json& j) {
                  // Spoils the first line of each group. The message names one line and counts the
                  // others, so \"y 1 líneas más\" means two were left out. A sample with a
                  // different number of barrier groups would change that count.
                  for (auto& group : j["barrierGroups"].items()) group.value()["lines"][0] = {3e38, 0, -3e38, 1};
              }),
         "«BARRIER_LINES».lines[0] no está en el mapa (y 1 líneas más): se dejan fuera"},
        // At least one lap is raced whatever the file says.
        {"negative laps", Mode::race, edit("races.json", [](Json& j) { j["events"][1]["laps"] = -5; }),
         "Carrera 1.2.1 (CIRCUITO_PLAZA): 5 corredores"},
        {"a rim mask out of the data folder", Mode::screenshot,
         edit("presets.json", [](Json& j) { j["presets"][0]["rim"]["innerMask"] = "/etc/passwd"; }),
         "presets[0].rim.innerMask «/etc/passwd» debe ser una ruta dentro de la carpeta de datos; sin presets"},
        {"a vinyl image above the data folder", Mode::screenshot,
         edit("presets.json", [](Json& j) { j["presets"][0]["vinyl"]["image"] = "../../fuera.png"; }),
         "presets[0].vinyl.image «../../fuera.png» debe ser una ruta dentro de la carpeta de datos"},
        {"a paint that is no colour", Mode::screenshot,
         edit("presets.json", [](Json& j) { j["presets"][0]["paint"]["rgb"] = "rojo"; }),
         "presets[0].paint.rgb «rojo» no es un color hexadecimal; se usa negro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        const fs::path root = t / "datos";
        // Every case starts from a new copy, so damage never adds up from one case to the next.
        // The copy comes before the damage, and the damage before the run.
        fs::copy(kMapData, root, fs::copy_options::recursive);
        c.damage(root);
        // HOME points into the temporary folder and XDG_DATA_HOME is given no value, so the user's
        // own files and settings do not decide the outcome.
        const ProgramResult r = runSorvanne(arguments(c.mode, root, t.path()),
                                            {{{"HOME", t.path().string()}, {"XDG_DATA_HOME", std::nullopt}}, std::nullopt});
        // Skipping returns from the whole test, so the cases after this one do not run either. It
        // comes before the status checks because a run without a GPU says nothing about the
        // damaged file.
        if (r.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
        // A negative status stands for a signal, and shells report one as 128 plus its number,
        // such as 139 for signal 11; the two checks rule out both forms. Any status from 0 to 127
        // passes, since some damage is refused and some only cut down or ignored.
        EXPECT_GE(r.status, 0) << "ended by a signal\n" << r.err;
        EXPECT_LT(r.status, 128) << r.err;
        // The streams are joined because some messages are errors and others belong to the normal
        // report, such as the number of heat levels.
        EXPECT_TRUE(contains(r.err + r.out, c.message)) << r.err << r.out;
    }
}

}  // namespace hostile_data
}  // namespace sorvanne::test
