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
#include <nlohmann/json.hpp>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kSample = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// Square-wide triangles: a few thousand fill every cell of the square.
std::vector<uint8_t> crowdedCollision() {
    const uint32_t count = 5000;
    std::vector<uint8_t> out(16 + 36 * size_t(count));
    std::memcpy(out.data(), "ZDRC", 4);
    std::memcpy(&out[8], &count, 4);
    const float tri[9] = {0, 0, 0, 399, 0, 0, 0, 399, 0};
    for (uint32_t i = 0; i < count; ++i) std::memcpy(&out[16 + 36 * size_t(i)], tri, 36);
    return out;
}

// A small GLB whose 2000 nodes each instance a mesh of 200 primitives over the same 1000 vertices.
std::vector<uint8_t> instancedGLB() {
    std::vector<uint8_t> bin(12000 + 12, 0);
    const uint32_t triangle[3] = {0, 1, 2};
    std::memcpy(&bin[12000], triangle, 12);
    Json primitive = {{"attributes", {{"POSITION", 0}}}, {"indices", 1}};
    Json json = {{"asset", {{"version", "2.0"}}},
                 {"bufferViews", {{{"byteOffset", 0}, {"byteLength", 12000}}, {{"byteOffset", 12000}, {"byteLength", 12}}}},
                 {"accessors",
                  {{{"bufferView", 0}, {"componentType", 5126}, {"type", "VEC3"}, {"count", 1000}},
                   {{"bufferView", 1}, {"componentType", 5125}, {"type", "SCALAR"}, {"count", 3}}}},
                 {"meshes", {{{"primitives", Json::array()}}}}};
    for (int i = 0; i < 200; ++i) json["meshes"][0]["primitives"].push_back(primitive);
    Json children = Json::array();
    for (int i = 0; i < 2000; ++i) {
        json["nodes"].push_back({{"mesh", 0}, {"name", "BMWM3GTRE46_KIT00_BODY"}});
        children.push_back(i);
    }
    json["nodes"].push_back({{"children", children}});
    json["scenes"] = {{{"nodes", {2000}}}};
    std::string text = json.dump();
    while (text.size() % 4) text.push_back(' ');
    std::vector<uint8_t> out = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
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
    return [change](const fs::path& root) {
        Json physics = Json::parse(std::ifstream(root / "physics.json"));
        change(physics["vehicles"]["bmwm3gtre46"]);
        writeText(root / "physics.json", physics.dump());
    };
}

TEST(DamagedData, EveryWindowlessModeEndsWithAStatusNeverASignal) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
        const char* warning;  // expected in the driven screenshot's standard error; empty: none in particular
    } cases[] = {
        {"physics.json with a number beyond double",
         [](const fs::path& root) { writeText(root / "physics.json", R"({"vehicles": {"x": 1e400}})"); },
         "physics.json: "},
        {"a car that cannot drive", physicsEdit([](Json& car) { car["mass"] = 0; }),
         "vehicles.bmwm3gtre46.mass debe ser mayor que cero"},
        {"a non-finite spring", physicsEdit([](Json& car) { car["chassis"]["SPRING_STIFFNESS"][0] = 1e39; }),
         "SPRING_STIFFNESS[0] debe ser un número finito"},
        {"physics.json is a folder", [](const fs::path& root) { replaceWithFolder(root / "physics.json"); },
         "physics.json: "},
        {"a crowded collision square",
         [](const fs::path& root) {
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
        TempFolder t;
        const fs::path root = t / "datos";
        fs::copy(kSample, root, fs::copy_options::recursive);
        c.damage(root);
        const std::string data = root.string();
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
            const ProgramResult r =
                runSorvanne(run.args, {{{"HOME", t.path().string()}, {"XDG_DATA_HOME", std::nullopt}}, std::nullopt});
            if (r.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
            ASSERT_GE(r.status, 0) << run.mode << " ended by a signal\n" << r.err;
            // The audit lists its problems on standard output; the other modes say why on standard error.
            if (r.status != 0) {
                EXPECT_FALSE(r.err.empty() && r.out.empty()) << run.mode;
            }
            if (&run == &runs[0]) {
                EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
            }
        }
    }
}

}  // namespace
}  // namespace sorvanne::test
