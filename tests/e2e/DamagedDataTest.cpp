// The windowless modes on the sample folder with one file damaged: each run ends with an exit
// status and, when it fails, a message; never with a signal.
#include "support/DamagedFiles.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Square-wide triangles: a few thousand fill every cell of the square.
std::vector<uint8_t> crowdedCollision() {
    // Each triangle takes 36 bytes after a 16-byte header, so the buffer is 16 + 36 × 5000 =
    // 180016 bytes. The vector starts zeroed, so header bytes 4–7 and 12–15 stay zero.
    const uint32_t count = 5000;
    std::vector<uint8_t> out(16 + 36 * size_t(count));
    std::memcpy(out.data(), "ZDRC", 4);
    // The number in the header and the size of the buffer both come from `count`, so changing that
    // one constant keeps the file consistent with itself.
    std::memcpy(&out[8], &count, 4);
    // Three corners of three floats, with legs 399 long. All the copies lie on top of each other,
    // so every cell this triangle touches gets 5000 entries.
    const float tri[9] = {0, 0, 0, 399, 0, 0, 0, 399, 0};
    for (uint32_t i = 0; i < count; ++i) std::memcpy(&out[16 + 36 * size_t(i)], tri, 36);
    return out;
}

// A small GLB whose 2000 nodes each instance a mesh of 200 primitives over the same 1000 vertices.
std::vector<uint8_t> instancedGLB() {
    // 1000 vertices of 12 bytes, left at zero, then three 32-bit indices: 12012 bytes. That is
    // already a multiple of four, so this chunk needs no padding, unlike the JSON one.
    std::vector<uint8_t> bin(12000 + 12, 0);
    const uint32_t triangle[3] = {0, 1, 2};
    std::memcpy(&bin[12000], triangle, 12);
    // Sharing the two accessors keeps the file small while its expansion is huge: 2000 nodes × 200
    // primitives × 1000 vertices is 400 million vertices, or 4.8 GB of positions alone if each
    // instance gets its own copy.
    Json primitive = {{"attributes", {{"POSITION", 0}}}, {"indices", 1}};
    // In nlohmann's brace lists, a list made only of pairs that start with a string becomes an
    // object, and other lists become arrays. The extra pair of braces around the mesh is what
    // makes "meshes" an array of one object.
    Json json = {{"asset", {{"version", "2.0"}}},
                 {"bufferViews", {{{"byteOffset", 0}, {"byteLength", 12000}}, {{"byteOffset", 12000}, {"byteLength", 12}}}},
                 {"accessors",
                  {{{"bufferView", 0}, {"componentType", 5126}, {"type", "VEC3"}, {"count", 1000}},
                   {{"bufferView", 1}, {"componentType", 5125}, {"type", "SCALAR"}, {"count", 3}}}},
                 {"meshes", {{{"primitives", Json::array()}}}}};
    for (int i = 0; i < 200; ++i) json["meshes"][0]["primitives"].push_back(primitive);
    Json children = Json::array();
    // "nodes" does not exist yet: the first push_back turns the null value into an array. Node i
    // is pushed in step with child index i, so the two lists must grow together.
    for (int i = 0; i < 2000; ++i) {
        json["nodes"].push_back({{"mesh", 0}, {"name", "BMWM3GTRE46_KIT00_BODY"}});
        children.push_back(i);
    }
    // This parent is pushed last and so has index 2000, the number the scene names. The scene
    // reaches nodes 0 to 1999 only through it, so changing the loop count means changing that
    // number too.
    json["nodes"].push_back({{"children", children}});
    json["scenes"] = {{{"nodes", {2000}}}};
    // GLB chunks must end on a four-byte boundary. The spaces go in before the length is written,
    // so the length counts them, and trailing blanks do not change the JSON.
    std::string text = json.dump();
    while (text.size() % 4) text.push_back(' ');
    std::vector<uint8_t> out = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0};
    // GLB words are little-endian, so the lowest byte goes first whatever the host's order: 12012
    // (0x2EEC) becomes EC 2E 00 00.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    // A chunk is its length, its four-letter type and then its data, and the format wants the JSON
    // chunk before the binary one.
    put32(uint32_t(text.size()));
    out.insert(out.end(), {'J', 'S', 'O', 'N'});
    out.insert(out.end(), text.begin(), text.end());
    put32(uint32_t(bin.size()));
    out.insert(out.end(), {'B', 'I', 'N', 0});
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

// physics.json with the player's car record changed.
std::function<void(const fs::path&)> physicsEdit(std::function<void(Json&)> change) {
    // `change` is captured by value because the returned function runs later, once the copy of the
    // sample exists. The edit touches that copy, never the sample itself.
    return [change](const fs::path& root) {
        Json physics = Json::parse(std::ifstream(root / "physics.json"));
        // operator[] creates a missing key instead of failing, so a car renamed in the sample
        // would leave the edit on a new, unrelated entry.
        change(physics["vehicles"]["bmwm3gtre46"]);
        writeText(root / "physics.json", physics.dump());
    };
}

// Every case runs all three modes on one damaged copy. A failing exit is acceptable here; ending
// by a signal, or failing without a word, is not.
TEST(DamagedData, EveryWindowlessModeEndsWithAStatusNeverASignal) {
    // The numbers sit at different limits: 1e400 is too big for a double, so the parser itself
    // refuses it and it has to be written as raw text, while 1e39 is a valid double that overflows
    // a float (about 3.4e38).
    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* warning;  // expected in the driven screenshot's standard error; empty: none in particular
    } cases[] = {
        {"physics.json with a number beyond double",
         [](const fs::path& root) { writeText(root / "physics.json", R"({"vehicles": {"x": 1e400}})"); },
         "physics.json no es JSON válido"},
        {"a car that cannot drive", physicsEdit([](Json& car) { car["chassis"]["TRACK_WIDTH"] = {1.5}; }),
         "vehicles.bmwm3gtre46.chassis.TRACK_WIDTH necesita un valor por eje"},
        {"a non-finite spring", physicsEdit([](Json& car) { car["chassis"]["SPRING_STIFFNESS"][0] = 1e39; }),
         "SPRING_STIFFNESS[0] debe ser un número finito"},
        {"physics.json is a folder", [](const fs::path& root) { replaceWithFolder(root / "physics.json"); },
         "physics.json: "},
        {"a crowded collision square",
         [](const fs::path& root) {
             // The paths are collected before any square is rewritten, because a directory
             // iterator gives no promise about entries that change while it walks.
             std::vector<fs::path> squares;
             for (const auto& square : fs::directory_iterator(root / "collision")) squares.push_back(square.path());
             for (const fs::path& square : squares) writeBytes(square, crowdedCollision());
         },
         "entradas de celda"},
        {"a collision square is a folder",
         [](const fs::path& root) { replaceWithFolder(root / "collision" / "0_0.bin"); }, ""},
        {"the car model instances itself to gigabytes",
         [](const fs::path& root) { writeBytes(root / "cars" / "BMWM3GTRE46.glb", instancedGLB()); }, "coche: "},
        {"a tile texture declares a gigabyte",
         [](const fs::path& root) { writeBytes(root / "tiles" / "textures" / "asfalto.png", hugePNG()); }, ""},
        {"the vinyl declares a gigabyte",
         [](const fs::path& root) { writeBytes(root / "cars" / "vinyls" / "FRANJAS.png", hugePNG()); }, ""},
        {"a preset gloss at the top of int",
         [](const fs::path& root) {
             Json presets = Json::parse(std::ifstream(root / "presets.json"));
             // INT32_MAX is 2147483647, so the value still reads as an int, but adding even one to
             // it would overflow.
             presets["presets"][0]["paint"]["gloss"] = INT32_MAX;
             writeText(root / "presets.json", presets.dump());
         },
         ""},
        {"races.json with a kind in capitals",
         [](const fs::path& root) {
             Json races = Json::parse(std::ifstream(root / "races.json"));
             races["events"][0]["kind"] = "Sprint";
             writeText(root / "races.json", races.dump());
         },
         "Carreras: races.json ilegible: "},
        {"races.json is a folder", [](const fs::path& root) { replaceWithFolder(root / "races.json"); },
         "Carreras: races.json ilegible: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps one case's damage out of the next.
        TempFolder t;
        const fs::path root = damagedCopy(t, c.damage);
        const std::string data = root.string();
        // The screenshot run has to stay first: the warning check below recognises it by its
        // position in this array.
        const struct {
            const char* mode;
            std::vector<std::string> args;
        } runs[] = {
            {"screenshot",
             {"--data", data, "--car", "--drive", "--car-preset", "M3GTRCAREERSTART", "--size", "160x90", "--frames",
              "2", "--screenshot", (t / "shot.png").string()}},
            {"audit", {"--data", data, "--audit"}},
            {"physics test", {"--data", data, "--physics-test"}},
        };
        for (const auto& run : runs) {
            // HOME points to this case's temporary folder, so whatever the program looks up there
            // does not come from the account that runs the tests.
            const ProgramResult r =
                runSorvanne(run.args, {{{"HOME", t.path().string()}, {"XDG_DATA_HOME", std::nullopt}}, std::nullopt});
            // Skipping returns from the whole test, not just from this case, because the remaining
            // cases would need the same GPU.
            if (r.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
            // A negative status stands for death by a signal. The assertion ends the test at once,
            // so later cases do not run after such a failure.
            ASSERT_GE(r.status, 0) << run.mode << " ended by a signal\n" << r.err;
            // The audit lists its problems on standard output; the other modes say why on standard error.
            if (r.status != 0) {
                EXPECT_FALSE(r.err.empty() && r.out.empty()) << run.mode;
            }
            // Comparing addresses works only because the loop takes `run` by reference; a copy
            // would never match. A case with an empty warning passes on any output, since find("")
            // returns 0.
            if (&run == &runs[0]) {
                EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
            }
        }
    }
}

// Every file under `folder` whose name ends in `suffix`.
std::vector<fs::path> filesEnding(const fs::path& folder, const std::string& suffix) {
    // The full list is built before the caller touches a file, so callers can rewrite or cut the
    // results freely. The suffix is case-sensitive, and a missing folder throws instead of giving
    // an empty list.
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().string().ends_with(suffix)) found.push_back(entry.path());
    return found;
}

// Stream-buffer iterators take every byte as it is, white space included. A file that cannot be
// opened gives an empty vector, not an error.
std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each music stream header's two-byte rate tag set to `rate`.
std::function<void(const fs::path&)> musicRate(uint16_t rate) {
    return [rate](const fs::path& root) {
        for (const fs::path& bank : filesEnding(root / "music", ".mus")) {
            std::vector<uint8_t> bytes = readBytes(bank);
            // Writing the bound as i + 4 <= size avoids an unsigned underflow for files shorter
            // than four bytes, which are simply left alone.
            for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
                // The rate is stored high byte first: 7D 00 is 32000 and 56 22 is 22050. Requiring
                // one of these two values as well as the tag bytes keeps a chance match in the
                // audio data from being overwritten.
                const int value = bytes[i + 2] << 8 | bytes[i + 3];
                if (bytes[i] == 0x84 && bytes[i + 1] == 2 && (value == 32000 || value == 22050)) {
                    bytes[i + 2] = uint8_t(rate >> 8);
                    bytes[i + 3] = uint8_t(rate);
                }
            }
            writeBytes(bank, bytes);
        }
    };
}

// Each engine bank's sample rate (header bytes 28–31) set to `rate`.
void engineRate(const fs::path& root, uint32_t rate) {
    for (const fs::path& bank : filesEnding(root / "sound", ".VRN")) {
        std::vector<uint8_t> bytes = readBytes(bank);
        // This writes bytes 28 to 31 in the host's byte order, so a bank must hold at least 32
        // bytes.
        std::memcpy(&bytes[28], &rate, 4);
        writeBytes(bank, bytes);
    }
}

// A mod folder "m" in <root>/mods changing these garages.
void writeMod(const fs::path& root, const Json& garages) {
    fs::create_directories(root / "mods" / "m");
    // For {"nowhere": {"name": "N"}} the file reads {"garages":{"nowhere":{"name":"N"}},"id":"m"},
    // as the library sorts the keys of an object.
    writeText(root / "mods" / "m" / "mod.json", Json{{"id", "m"}, {"garages", garages}}.dump());
}

// The key of the first garage of garages.json: the last part of its collection.
std::string firstGarageKey(const fs::path& root) {
    const std::string collection = Json::parse(std::ifstream(root / "garages.json"))["garages"][0]["collection"];
    // "a/b/c" gives "c". Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole
    // name is kept.
    return collection.substr(collection.rfind('/') + 1);
}

// Each row pairs one damaged file with a mode that reads it, and looks for a message that names
// the trouble. Rows with `fails` unset check the message and the absence of a crash, but do not
// demand status 0.
TEST(DamagedData, EachDamagedFileIsToldThroughTheModeThatReadsIt) {
    const std::vector<std::string> sound = {"--sound-test"}, music = {"--music-test", "--seconds", "5"},
                                   fx = {"--fx-test", "stats"}, radio = {"--radio-test"},
                                   ui = {"--ui-test", "MainMenu", "--size", "64x48", "--ui-time", "0", "--frames", "1", "--screenshot", "ui.png"},
                                   garage = {"--garage-test", "X", "--garage-mode", "list", "--size", "64x48"};
    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
        // A reference to one of the vectors above, which therefore have to be declared before the
        // table and outlive it.
        const std::vector<std::string>& mode;
        std::string says;  // in standard output or error, "<root>" standing for the damaged folder
        bool fails;        // the mode's test fails; else the run goes on without what the file gave
    } cases[] = {
        {"sound.json is a list", [](const fs::path& r) { writeText(r / "sound/sound.json", "[]"); }, sound,
         "Sonido: <root>/sound/sound.json no es un objeto JSON", true},
        {"sound.json is empty", [](const fs::path& r) { writeText(r / "sound/sound.json", ""); }, sound,
         "Sonido: <root>/sound/sound.json ", true},
        {"sound.json is a folder", [](const fs::path& r) { replaceWithFolder(r / "sound/sound.json"); }, sound,
         "Sonido: no se pudo leer <root>/sound/sound.json: no es un archivo normal", true},
        {"sound.json is not UTF-8", [](const fs::path& r) { writeText(r / "sound/sound.json", "{\"banks\": \"\xff\xfe\"}"); },
         sound, "Sonido: <root>/sound/sound.json ", true},
        {"engine banks of garbage",
         [](const fs::path& r) {
             // The banks keep their names, so they are still found and opened; only their contents
             // are wrong.
             for (const fs::path& bank : filesEnding(r / "sound", ".VRN")) writeText(bank, std::string(4096, 'x'));
         },
         sound, ": no es un banco de motor Vrno2; el motor queda mudo", false},
        {"engine banks at 0 Hz", [](const fs::path& r) { engineRate(r, 0); }, sound,
         ": frecuencia de muestreo menor que 1 Hz; el motor queda mudo", false},
        {"music.json that does not parse", [](const fs::path& r) { writeText(r / "music/music.json", "{\"projects\": ["); },
         music, "<root>/music/music.json no es JSON válido", true},
        {"music streams cut to 100 bytes",
         [](const fs::path& r) {
             for (const fs::path& bank : filesEnding(r / "music", ".mus")) fs::resize_file(bank, 100);
         },
         music, " muestra(s) ilegible(s): ver el registro", true},
        // Any rate a stream gives is played as given.
        {"music streams at 1 Hz", musicRate(1), music, "Salida: ", false},
        {"music streams at 65535 Hz", musicRate(65535), music, "Salida: ", false},
        {"mixmaps.json is a list", [](const fs::path& r) { writeText(r / "music/mixmaps.json", "[]"); }, music,
         "<root>/music/mixmaps.json no es un objeto JSON: la música usa sus propios niveles", false},
        {"radio banks past the clip table",
         [](const fs::path& r) {
             Json index = Json::parse(std::ifstream(r / "radio/radio.json"));
             // The number of clips is one past the last valid index: with 10 clips, numbered 0 to
             // 9, every bank would start at 10.
             for (Json& bank : index["banks"]) bank["first"] = index["clips"].size();
             writeText(r / "radio/radio.json", index.dump());
         },
         radio, "<root>/radio/radio.json: banks[0]: sus clips ", false},
        {"effects.json is a list", [](const fs::path& r) { writeText(r / "effects.json", "[]"); }, fx,
         "efectos: effects.json no es un objeto JSON\nefectos: no hay effects.json (datos anteriores al formato 9)", true},
        // The light flares are built with the engine, which the statistics of --fx-test never start.
        {"fx.json cut short",
         [](const fs::path& r) { fs::resize_file(r / "fx/fx.json", fs::file_size(r / "fx/fx.json") / 2); }, ui,
         "destellos: <root>/fx/fx.json no es JSON válido", false},
        {"frontend/index.json is a list", [](const fs::path& r) { writeText(r / "frontend/index.json", "[]"); }, ui,
         "Interfaz: <root>/frontend/index.json", true},
        {"front-end strings of garbage",
         [](const fs::path& r) {
             for (const fs::path& strings : filesEnding(r / "frontend/strings", ".json")) writeText(strings, "\x01 basura");
         },
         ui, "Interfaz: <root>/frontend/strings/", false},
        {"fe-cameras.json that does not parse", [](const fs::path& r) { writeText(r / "fe-cameras.json", "{\"angles\""); },
         garage, "Cámaras: <root>/fe-cameras.json ", false},
        {"mod.json is a FIFO",
         [](const fs::path& r) {
             // Opening a FIFO for reading waits until somebody writes to it, so a program that did
             // not check the file type first would hang here.
             fs::create_directories(r / "mods/m");
             // ASSERT_EQ returns only from this lambda. If mkfifo fails, the failure is recorded
             // but the case still runs.
             ASSERT_EQ(mkfifo((r / "mods/m/mod.json").c_str(), 0600), 0);
         },
         garage, "mods: se omite <root>/mods/m/mod.json: no es un archivo normal", false},
        {"mod.json is a link to /dev/zero",
         [](const fs::path& r) {
             fs::create_directories(r / "mods/m");
             // /dev/zero never reaches an end, so reading it whole would not finish. The check has
             // to follow the link to see that its target is not a regular file.
             fs::create_symlink("/dev/zero", r / "mods/m/mod.json");
         },
         garage, "mods: se omite <root>/mods/m/mod.json: no es un archivo normal", false},
        {"a mod of no garage", [](const fs::path& r) { writeMod(r, {{"nowhere", {{"name", "N"}}}}); }, garage,
         "mods: «m»: garages.nowhere no es ningún garaje de garages.json; se ignora", false},
        {"a mod tint of zzz", [](const fs::path& r) { writeMod(r, {{firstGarageKey(r), {{"tint", "zzz"}}}}); }, garage,
         ".tint «zzz» no es un color hexadecimal; queda blanco", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        const fs::path root = damagedCopy(t, c.damage);
        const ProgramResult r = runOnCopy(t, root, c.mode, {{"SORVANNE_MODS", (root / "mods").string()}});
        if (r.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
        ASSERT_GE(r.status, 0) << "ended by a signal\n" << r.err;
        // A shell reports a child killed by signal N as 128 + N, for example 139 for signal 11, so
        // this also catches a crash passed on as an ordinary status.
        EXPECT_LT(r.status, 128);
        if (c.fails) {
            EXPECT_NE(r.status, 0) << r.out;
        }
        // The table cannot know the temporary folder's path when it is built, so "<root>" is
        // filled in only now.
        const std::string says = atRoot(c.says, root);
        // Both streams are joined, so a row need not say which one carries its message. A row
        // whose text contains a line break also requires its two lines to follow each other
        // directly.
        EXPECT_NE((r.out + r.err).find(says), std::string::npos) << says << "\n" << r.out << r.err;
    }
}

TEST(DamagedData, AMissingDataFolderIsToldBeforeAnotherIsUsed) {
    TempFolder t;
    // This path is only named and never created, which is what makes it missing.
    const std::string missing = (t / "no-existe").string();
    const ProgramResult r = runSorvanne({"--sound-dump", "--data", missing},
                                        {{{"HOME", t.path().string()}, {"XDG_DATA_HOME", (t / "usuario").string()}},
                                         t.path().string()});
    ASSERT_GE(r.status, 0) << r.err;
    // The search text stops after the colon, so the reason that follows may change its wording
    // without breaking this test.
    EXPECT_NE(r.err.find("--data «" + missing + "» no se usa: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace sorvanne::test
