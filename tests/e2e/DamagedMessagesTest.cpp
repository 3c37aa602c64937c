// A file that is there but wrong is told as what it is, once, naming the file, through the mode
// that reads it; never as a missing file, and never passed over in silence.
#include "support/DamagedFiles.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The JSON file `name` of the folder with `change` made to it.
std::function<void(const fs::path&)> jsonEdit(std::string name, std::function<void(Json&)> change) {
    // Both arguments are captured by value, because the function runs only after the row that
    // built it is complete. `name` is relative to the damaged folder.
    return [name, change](const fs::path& root) {
        Json json = Json::parse(std::ifstream(root / name));
        change(json);
        // The whole file is written again from the parsed value, so the original must be valid
        // JSON. A finite 1e39 survives this, whereas dump() would write an infinity as null; that
        // is why the rows use large finite numbers.
        writeText(root / name, json.dump());
    };
}

std::function<void(const fs::path&)> cutTo(std::string name, uintmax_t bytes) {
    // resize_file also lengthens: a size above the file's own would pad it with zeros instead of
    // cutting it, so `bytes` must be smaller than the sample file.
    return [name, bytes](const fs::path& root) { fs::resize_file(root / name, bytes); };
}

// Counts occurrences, overlapping ones included, since each search resumes one character further
// on: "aa" is found twice in "aaa". An empty `part` matches at every position, giving 4 for "abc",
// so callers must not use it to mean "none".
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The same relative path names the file to damage and appears in the expected messages, so the two
// cannot drift apart.
const std::string kMainFont = "frontend/fonts/FONT_MAIN.json";

// The sample's own names for what the rows damage.
Json sampleFile(const std::string& name) { return Json::parse(std::ifstream(kSample / name)); }

// Finds the map's position in the undamaged sample. The damage and the expected message both use
// this index, so reordering the maps in the sample does not break the row.
size_t ambienceIndex() {
    const Json maps = sampleFile("effects.json")["parameterMaps"];
    // `maps` is const, and the const operator[] requires the key to exist, so every map in the
    // sample must have a name.
    for (size_t i = 0; i < maps.size(); ++i)
        if (maps[i]["name"] == "Ambience") return i;
    // The fatal ASSERT macros need a function that returns void, so the failure is only recorded
    // here and index 0 lets the table still be built.
    ADD_FAILURE() << "no Ambience map";
    return 0;
}

// The little-endian word at `at` of the file `name` set to `value`.
std::function<void(const fs::path&)> word32(std::string name, size_t at, uint32_t value) {
    return [name, at, value](const fs::path& root) {
        // Opening for both input and output keeps the existing contents; output alone would empty
        // the file. Only four bytes change and the length stays the same.
        std::fstream file(root / name, std::ios::binary | std::ios::in | std::ios::out);
        // The lowest byte goes first: 0x7FFFFFF0 is stored as F0 FF FF 7F and read back as the
        // 2147483632 in the expected message. The PNG width is big-endian, but the 0 written there
        // is the same in either order.
        const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
        // A GLB header takes 12 bytes, so offset 12 is the length of the first chunk. In a PNG the
        // width sits at offset 16, after the 8-byte signature and the length and type of the first
        // chunk.
        file.seekp(long(at)).write(bytes, 4);
    };
}

// The first script chunk's header with `from` replaced by `to` (base64 of bytes 3 to 8).
std::function<void(const fs::path&)> luaHeader(std::string from, std::string to) {
    return [from, to](const fs::path& root) {
        std::ifstream in(root / "scripts.json");
        // The file is edited as text, not parsed and dumped, so everything apart from the replaced
        // letters stays byte for byte the same.
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // Four base64 letters hold exactly three bytes, so the text after "G0x1" starts on a byte
        // boundary, and a `to` as long as `from` leaves the rest of the chunk aligned. If the
        // sample lacks the header, find gives npos and replace throws, so the row cannot pass
        // undamaged.
        text.replace(text.find("G0x1" + from), 4 + from.size(), "G0x1" + to);
        writeText(root / "scripts.json", text);
    };
}

// Stricter than a search for the message: it has to appear exactly once, and the rows that list a
// misleading message also require that one to be absent.
TEST(DamagedData, AFileThatIsThereButWrongIsToldOnceAsWhatItIs) {
    // A race loads the scripts and the HUD its minimap; traffic the police and the collision squares.
    const std::vector<std::string> movies = {"--movie-test", "all"},
                                   race = {"--race-test", "1.1.1", "--autodrive", "--opponents", "0", "--size", "64x48"},
                                   garage = {"--garage-test", "X", "--garage-mode", "list", "--size", "64x48"},
                                   scene = {"--garage-test", "SAFEHOUSE_01", "--garage-mode", "inside", "--size", "64x48",
                                            "--screenshot", "garaje.png"},
                                   menus = {"--ui-test", "MainMenu", "--size", "64x48", "--ui-time", "0", "--frames", "1",
                                            "--screenshot", "ui.png"},
                                   police = {"--traffic-test", "0.2", "--size", "64x48"},
                                   physics = {"--physics-test"}, sound = {"--sound-test"},
                                   music = {"--music-test", "--seconds", "5"}, radio = {"--radio-test"},
                                   fx = {"--fx-test", "stats"}, sounds = {"--sound-dump"};
    // Both values come from the untouched sample because the expected messages quote them: the
    // index of the map and the id of the first tile.
    const std::string ambience = std::to_string(ambienceIndex()), firstTile = sampleFile("world.json")["tiles"][0]["id"];
    // Sizes for the half cuts are taken from the sample while the table is built, before any copy
    // exists. In the sound bank row, sound 2 needs 42880 + 12608 = 55488 bytes, so a cut at 50000
    // falls inside it.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
        // Refers to one of the mode vectors above instead of copying it, so they must stay alive
        // for as long as the table is used.
        const std::vector<std::string>& mode;
        std::string says;     // once in standard output and error, "<root>" standing for the damaged folder
        std::string notSays;  // the false message it once gave instead; empty: none
    } cases[] = {
        {"movies.json is a list", [](const fs::path& r) { writeText(r / "movies.json", "[]"); }, movies,
         "Películas: <root>/movies.json: el archivo debe ser un objeto", "No hay movies.json"},
        {"movies.json is cut short", cutTo("movies.json", 40), movies, "Películas: <root>/movies.json no es JSON válido",
         "No hay movies.json"},
        {"scripts.json is cut short", cutTo("scripts.json", 40), race,
         "Guiones: <root>/scripts.json no es JSON válido", ""},
        {"gameplay collections that are a number",
         jsonEdit("gameplay.json", [](Json& j) { j["collections"] = 7; }), race,
         "Guiones: <root>/gameplay.json: «collections» debe ser una lista", ""},
        {"garages.json is a list", [](const fs::path& r) { writeText(r / "garages.json", "[]"); }, garage,
         "garages.json: el archivo debe ser un objeto; no hay garajes", ""},
        {"a font file is a list", [](const fs::path& r) { writeText(r / kMainFont, "[]"); }, menus,
         "Pelm: <root>/" + kMainFont + " debe ser un objeto", ""},
        {"a glyph a million pixels wide",
         jsonEdit(kMainFont, [](Json& j) { j["glyphs"][1]["w"] = 1000000; }), menus,
         "Pelm: <root>/" + kMainFont + ": se omite glyphs[1]: ", ""},
        {"a font atlas of no width", jsonEdit(kMainFont, [](Json& j) { j["atlas"] = {{"w", 0}, {"h", 256}}; }), menus,
         "Pelm: <root>/" + kMainFont + ": se omite atlas: ", ""},
        {"the minimap index is a list", [](const fs::path& r) { writeText(r / "frontend/minimaps/index.json", "[]"); },
         race, "Pelm: <root>/frontend/minimaps/index.json debe ser un objeto; sin minimapas", ""},
        {"a garage scene description is a list",
         [](const fs::path& r) { writeText(r / "garage-scenes/SAFEHOUSE_01.json", "[]"); }, scene,
         "escena de garaje: <root>/garage-scenes/SAFEHOUSE_01.json: el archivo debe ser un objeto; se omite la escena", ""},
        {"a garage scene collision cut short", cutTo("garage-scenes/SAFEHOUSE_01.bin", 100), scene,
         "escena de garaje: <root>/garage-scenes/SAFEHOUSE_01.bin: está cortado: tiene 100 bytes", ""},
        {"a heat level that does not exist",
         jsonEdit("ai.json", [](Json& j) { j["heatTable"][1] = "heat9"; }), police,
         "IA: ai.json: heatTable[1]: «heat9» no está en pursuitLevels; se omite y los niveles siguientes bajan un puesto", ""},
        {"no heat level that exists",
         jsonEdit("ai.json", [](Json& j) { j["heatTable"] = {"x", "y"}; }), police,
         "IA: ai.json: ningún nombre de heatTable está en pursuitLevels; la policía no vendrá", ""},
        {"physics.json is a list", [](const fs::path& r) { writeText(r / "physics.json", "[]"); }, physics,
         "physics.json: el archivo debe ser un objeto", "registro de física en"},
        {"a collision square cut short", cutTo("collision/0_0.bin", 1000), police,
         "colisión: <root>/collision/0_0.bin: está cortado: tiene 1000 bytes", ""},
        {"a turbo charge time beyond float",
         jsonEdit("sound/sound.json", [](Json& j) { j["turbos"]["TURBO_MED"]["ChargeTime"] = 1e39; }), sound,
         "Sonido: <root>/sound/sound.json: turbos.TURBO_MED.ChargeTime debe ser un número finito: se usa 20", "terminate"},
        {"an engine's highest RPM beyond float",
         jsonEdit("sound/sound.json", [](Json& j) { j["engines"]["V8_SAMPLE"]["MaxRPM"] = 1e39; }), sound,
         "Sonido: <root>/sound/sound.json: engines.V8_SAMPLE.MaxRPM debe ser un número finito: se usa 8000", "terminate"},
        {"an ambience map bound beyond float",
         jsonEdit("effects.json", [](Json& j) { j["parameterMaps"][ambienceIndex()]["rect"][0] = 1e39; }), music,
         "Música: <root>/effects.json: parameterMaps[" + ambience + "].rect[0] 1e+39 no cabe en un float: sin zonas de ambiente",
         "terminate"},
        {"a parameter map bound beyond float",
         jsonEdit("effects.json", [](Json& j) { j["parameterMaps"][0]["rect"] = {1e39, 1e39, 1e39, 1e39}; }), fx,
         "effects.json: parameterMaps[0].rect no cabe en un float: se lee 0", "terminate"},
        {"an event of 1e308 laps", jsonEdit("races.json", [](Json& j) { j["events"][0]["laps"] = 1e308; }), race,
         "Carreras: races.json ilegible: <root>/races.json: events[0].laps debe ser un número entero", ""},
        {"an event of no kind the game knows", jsonEdit("races.json", [](Json& j) { j["events"][0]["kind"] = "rally"; }), race,
         "Carreras: races.json ilegible: <root>/races.json: events[0].kind «rally» no es una clase de prueba", ""},
        {"a radio rate of 0", jsonEdit("radio/radio.json", [](Json& j) { j["sampleRate"] = 0; }), radio,
         "<root>/radio/radio.json: sampleRate 0 no es una frecuencia; los clips se toman a 48000 Hz", "No hay radio/"},
        {"a car of one track width",
         jsonEdit("physics.json", [](Json& j) { j["vehicles"]["bmwm3gtre46"]["chassis"]["TRACK_WIDTH"] = {1.5}; }), physics,
         "physics.json: vehicles.bmwm3gtre46.chassis.TRACK_WIDTH necesita un valor por eje; se descarta «bmwm3gtre46»",
         "registro de física en"},
        {"a car mass as text", jsonEdit("physics.json", [](Json& j) { j["vehicles"]["bmwm3gtre46"]["mass"] = "1450"; }),
         physics, "physics.json: vehicles.bmwm3gtre46.mass debe ser un número; se descarta «bmwm3gtre46»",
         "registro de física en"},
        {"a movie of negative size",
         jsonEdit("movies.json",
                  [](Json& j) {
                      // Every language of the first movie gets the negative size, so the outcome
                      // does not depend on which language the mode picks.
                      for (auto& [language, audio] : j["movies"][0]["audioByLanguage"].items()) audio["size"] = -5;
                  }),
         movies, " fuera de la ISO (¿otra ISO?): movies.json da size -5, que no puede ser negativo", ""},
        {"a tile whose model lies outside the data folder", jsonEdit("world.json", [](Json& j) { j["tiles"][0]["near"] = "../x.glb"; }),
         physics, "world.json: se omite tiles[0] «" + firstTile + "»: tiles[0].near «../x.glb» es una ruta fuera de la carpeta de datos",
         ""},
        {"a heat value as text", jsonEdit("ai.json", [](Json& j) { j["pursuitLevels"]["heat1"]["BustSpeed"] = "5"; }), police,
         "IA: ai.json: pursuitLevels.heat1.BustSpeed debe ser un número o una lista de números; se lee como ausente", ""},
        {"bound half-sizes of \"NaN\"",
         jsonEdit("bounds.json", [](Json& j) { j["cars"][0]["bounds"][0]["halfDimensions"] = {"NaN", "NaN", "NaN"}; }), police,
         "Choques: bounds.json: cars[0].bounds[0].halfDimensions debe ser una lista de números: se usa el valor por defecto", ""},
        {"a tile whose JSON chunk runs past the end", word32("tiles/T0_0.glb", 12, 0x7FFFFFF0u), police,
         "casilla T0_0: <root>/tiles/T0_0.glb: GLB no soportado: byte 12: el bloque JSON dice 2147483632 bytes", ""},
        {"a texture of width 0", word32("tiles/textures/asfalto.png", 16, 0), police,
         "textura: <root>/tiles/textures/asfalto.png: byte 16: ancho 0; se dibuja sin ella", ""},
        {"a texture cut in half", cutTo("tiles/textures/fachada.png", fs::file_size(kSample / "tiles/textures/fachada.png") / 2),
         police, "textura: <root>/tiles/textures/fachada.png: byte ", ""},
        {"a font atlas cut short",
         cutTo("frontend/fonts/FONT_MAIN.sdf.png", fs::file_size(kSample / "frontend/fonts/FONT_MAIN.sdf.png") / 2), menus,
         "Pelm: <root>/frontend/fonts/FONT_MAIN.sdf.png: byte ", ""},
        {"a sound bank cut inside its last sound", cutTo("sound/IG_GLOBAL/SIREN_MB.ABK", 50000), sounds,
         "Sonido: <root>/sound/IG_GLOBAL/SIREN_MB.ABK: byte 50000: el sonido 2 pide 12608 bytes desde el byte 42880", ""},
        {"a script chunk for 8-byte size_t", luaHeader("YVABBAQE", "YVABBAgE"), race,
         "Guiones: Base_initial_enter: bytecode con size_t de 8 bytes (solo 4)", "bytecode truncado"},
        {"a big-endian script chunk", luaHeader("YVAB", "YVAA"), race,
         "Guiones: Base_initial_enter: bytecode big-endian (solo little-endian)", "bytecode truncado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder and the copy are made anew for each row, so a message can come only from that
        // row's damage.
        TempFolder t;
        const fs::path root = damagedCopy(t, c.damage);
        const ProgramResult r = runOnCopy(t, root, c.mode, {{"SORVANNE_ISO", std::nullopt}});
        // This leaves the whole test, including the rows whose modes might run without a GPU.
        if (r.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
        ASSERT_GE(r.status, 0) << "ended by a signal\n" << r.err;
        // Statuses from 128 up are how a shell passes on a child's death by signal, so they count
        // as a crash too.
        EXPECT_LT(r.status, 128);
        const std::string says = atRoot(c.says, root);
        // The two streams are joined before counting, so a message printed once on each counts as
        // two and fails.
        EXPECT_EQ(count(r.out + r.err, says), 1u) << says << "\n" << r.out << r.err;
        // An empty `notSays` must be skipped: the empty string is found at least once in any text,
        // so the count could never be 0.
        if (!c.notSays.empty()) {
            EXPECT_EQ(count(r.out + r.err, c.notSays), 0u) << r.err;
        }
    }
}

// The path of the disc image reaches the program either by argument or through install.ok. Both
// ways must end in the same line, naming the path and why it cannot be used.
TEST(DamagedData, ADiscImageThatIsNoFileIsNamedWithItsReason) {
    const struct {
        const char* name;
        // Creates the unusable image in `scratch` and returns its path, which the expected message
        // must quote. It may also edit `root`, as the install.ok row does.
        std::function<fs::path(const fs::path& root, const fs::path& scratch)> place;  // the image given
        bool byArgument;  // --iso; else install.ok
        const char* reason;
    } cases[] = {
        {"--iso names a folder",
         [](const fs::path&, const fs::path& s) {
             fs::create_directories(s / "disco");
             return s / "disco";
         },
         true, " es una carpeta, no una imagen de disco"},
        {"--iso names a FIFO",
         [](const fs::path&, const fs::path& s) {
             // EXPECT_EQ and not ASSERT_EQ, because this lambda returns a path and the fatal
             // macros work only where nothing is returned.
             EXPECT_EQ(mkfifo((s / "disco.iso").c_str(), 0600), 0);
             return s / "disco.iso";
         },
         true, " no es un archivo normal"},
        {"install.ok names a folder",
         [](const fs::path& root, const fs::path& s) {
             fs::create_directories(s / "disco");
             // jsonEdit only builds the edit; the trailing (root) runs it at once. That is why the
             // inner lambda can safely hold `s` by reference.
             jsonEdit("install.ok", [&](Json& j) { j["iso"] = (s / "disco").string(); })(root);
             return s / "disco";
         },
         false, " es una carpeta, no una imagen de disco"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        fs::path image;
        // `image` is filled in while the copy is being made, so it may be read only after this
        // line.
        const fs::path root = damagedCopy(t, [&](const fs::path& r) { image = c.place(r, t.path()); });
        std::vector<std::string> args = {"--data", root.string(), "--movie-test", "all"};
        // Without the argument, the path can be found only in the install.ok that `place` has
        // edited.
        if (c.byArgument) args.insert(args.end(), {"--iso", image.string()});
        const ProgramResult r = runSorvanne(args, {{{"HOME", t.path().string()},
                                                    {"XDG_DATA_HOME", (t / "usuario").string()},
                                                    {"SORVANNE_ISO", std::nullopt}},
                                                   t.path().string()});
        ASSERT_GE(r.status, 0) << "ended by a signal\n" << r.err;
        // The exact status is required here, unlike the tests above, which accept any status that
        // does not point to a signal.
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        // The text runs from "Sin ISO: " to the line break, so nothing can stand between the path,
        // its reason and the ending. For the folder given by argument it starts with the path of
        // "disco", followed by " es una carpeta, no una imagen de disco".
        const std::string says = "Sin ISO: " + image.string() + c.reason + " — la app seguiría sin películas\n";
        // Only standard output is searched, so the same line on standard error would not satisfy
        // this check.
        EXPECT_EQ(count(r.out, says), 1u) << says << "\n" << r.out << r.err;
    }
}

}  // namespace
}  // namespace sorvanne::test
