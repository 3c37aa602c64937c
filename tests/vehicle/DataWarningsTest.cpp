// What the optional files of a data folder say when they are there but unusable.
#include "physics/PhysicsFile.h"
#include "render/SceneShading.h"
#include "vehicle/CarPresets.h"

#include "vehicle/CarTesting.h"

#include <gtest/gtest.h>

#include <functional>

namespace sorvanne::test {
namespace {

// Capture starts before the folder is opened, so warnings from building GameData are returned
// together with those that `load` causes. The whole text comes back, which lets callers detect
// extra lines as well as missing ones.
std::string warningsOf(const DataFolder& folder, const std::function<void(const GameData&)>& load) {
    testing::internal::CaptureStderr();
    const GameData data = folder.data();
    load(data);
    return testing::internal::GetCapturedStderr();
}

TEST(DataWarnings, MalformedFilesSayWhatIsWrongAndTheLoadGoesOn) {
    // For files that GameData reads by itself: opening the folder is enough to produce the
    // warning.
    const auto none = [](const GameData&) {};
    const auto presets = [](const GameData& d) { EXPECT_TRUE(CarPresets::all(d).empty()); };
    const auto fx = [](const GameData& d) { EXPECT_FALSE(FXData::shared(d)->loaded); };
    // Both outcomes are accepted: no file at all when the JSON is unusable, or a file without
    // specs for "car" when only that entry is discarded.
    const auto physics = [](const GameData& d) {
        const auto file = PhysicsFile::load(d.root);
        if (file) {
            EXPECT_FALSE(file->specs("car"));
        }
    };
    struct Case {
        const char* file;
        const char* contents;  // nullptr: a folder of that name
        std::function<void(const GameData&)> load;
        std::string warning;   // "@" stands for the data folder
    };
    // The brackets balance, so this is valid JSON and only its depth of 70, past the limit of 64,
    // can make it fail.
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    // Follows the specific complaint in both fx rows, so each of them expects two lines.
    const std::string kNoFX = "fx: no hay fx/fx.json (datos anteriores al formato 8): luz por defecto";
    // Byte positions count from 1. In "{oops" the parser stops at the first o, byte 2; the
    // truncated physics text is 14 bytes long, so its error is at byte 15, just past the end.
    const Case cases[] = {
        {"zones.json", "{oops", none, "zones.json no es JSON válido (byte 2); sin zonas"},
        {"zones.json", R"({"zones":5})", none, "zones.json: zones debe ser una lista; sin zonas"},
        {"zones.json", R"({"zones":[{"collection":"A","zoneType":"x"}]})", none,
         "falta «position» en zones.json: zones[0]; sin zonas"},
        {"cars.json", R"({"cars":{"a":{"spokes":"five"}}})", none,
         "cars.json: cars.a.spokes debe ser un número entero; sin atributos de coches"},
        {"cars.json", nullptr, none, "no se pudo leer @/cars.json: no es un archivo normal; sin atributos de coches"},
        {"presets.json", R"({"presets":[{"name":"X"}]})", presets, "falta «car» en presets.json: presets[0]; sin presets"},
        {"presets.json", "[]", presets, "presets.json debe ser un objeto; sin presets"},
        {"fx/fx.json", "[1, 2]", fx, "fx: fx/fx.json debe ser un objeto\n" + kNoFX},
        {"fx/fx.json", "{oops", fx, "fx: fx.json no es JSON válido (byte 2)\n" + kNoFX},
        {"physics.json", R"({"vehicles":{"car":{"model":"CAR"}}})", physics,
         "physics.json: falta «mass» en vehicles.car; se descarta «car»"},
        {"physics.json", "1e999", physics, "physics.json no es JSON válido"},
        {"physics.json", deep.c_str(), physics, "physics.json anida más de 64 niveles"},
        {"physics.json", "{\"vehicles\": {", physics, "physics.json no es JSON válido (byte 15)"},
    };
    for (const Case& c : cases) {
        // A new folder for each row keeps one row's broken file from adding warnings to the next.
        DataFolder folder;
        // Null contents make a directory where the file should be, which exists but cannot be read
        // as one.
        if (c.contents)
            folder.write(c.file, c.contents);
        else
            std::filesystem::create_directories(folder / c.file);
        std::string expected = c.warning;
        // The folder's path is known only at run time. Just the first "@" is replaced, so a
        // warning can name the folder once.
        if (const size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, folder.path().string());
        // Compares the complete output, final newline included, so a repeated or additional
        // warning fails the row.
        EXPECT_EQ(warningsOf(folder, c.load), expected + "\n") << c.file << ": " << (c.contents ? c.contents : "folder");
    }
}

TEST(DataWarnings, MissingOptionalFilesStaySilent) {
    DataFolder folder;
    // An empty object is enough for the effects data to count as loaded, which avoids the
    // default-light warning; the other files are left out altogether.
    folder.write("fx/fx.json", "{}");
    EXPECT_EQ(warningsOf(folder,
                         [](const GameData& d) {
                             EXPECT_TRUE(d.zones.empty() && d.cars.empty());
                             EXPECT_TRUE(CarPresets::all(d).empty());
                             // A missing physics file gives an empty result, as a malformed one
                             // may, but here nothing may be printed.
                             EXPECT_FALSE(PhysicsFile::load(d.root));
                             EXPECT_TRUE(FXData::shared(d)->loaded);
                         }),
              "");
}

}  // namespace
}  // namespace sorvanne::test
