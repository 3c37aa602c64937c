#include "garage/InteriorLibrary.h"

#include "core/GLB.h"
#include "garage/GarageTesting.h"
#include "render/GPUMesh.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace interiorlibrary {

const std::filesystem::path kInteriorData = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";

std::vector<std::string> rangeNames(const GPUMesh& mesh) {
    std::vector<std::string> names;
    for (const DrawRange& range : mesh.draws) names.push_back(range.name);
    return names;
}

bool hasName(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(InteriorBackdrop, OnlyTheBackdropNodesSkyAndOfficePicturesAreLeftOut) {
    const struct {
        const char* node;
        const char* material;
        bool backdrop;
    } cases[] = {
        {"BACKDROP_CURRGEN", "CAR_LOT_SKY", true},       {"BACKDROP_CURRGEN", "lot_sky", true},
        {"BACKDROP_CURRGEN", "FE_MIDDAYSKY_B", true},    {"BACKDROP_CURRGEN", "office_texture_2", true},
        {"BACKDROP_CURRGEN", "CAR_LOT_WALL", false},     {"BACKDROP_CURRGEN", "SKYLINE", false},
        {"CAR_LOT_ROOM", "CAR_LOT_SKY", false},          {"backdrop_currgen", "CAR_LOT_SKY", false},
    };
    for (const auto& c : cases) {
        GLBFile file;
        file.materials.push_back({});
        file.materials[0].name = c.material;
        GLBPrimitive primitive;
        primitive.nodeName = c.node;
        EXPECT_EQ(InteriorLibrary::backdrop(primitive, file), c.backdrop) << c.node << " " << c.material;
        primitive.material = 1;  // names no material
        EXPECT_FALSE(InteriorLibrary::backdrop(primitive, file)) << c.node << " " << c.material;
    }
}

using InteriorLibraryTest = TextureCacheTest;

TEST_F(InteriorLibraryTest, InTheCityARoomKeepsItsGlassAndGrilleButNotItsSky) {
    InteriorLibrary library(device, kInteriorData, textures);
    const auto whole = library.mesh("CAR_LOT");
    ASSERT_TRUE(whole);
    const auto wholeNames = rangeNames(*whole);
    for (const char* name : {"CAR_LOT_SKY", "CAR_LOT_GLASS", "CAR_LOT_GRILLE", "CAR_LOT_DOOR"})
        EXPECT_TRUE(hasName(wholeNames, name)) << name;

    const auto inCity = library.worldMesh("CAR_LOT");
    ASSERT_TRUE(inCity);
    const auto cityNames = rangeNames(*inCity);
    EXPECT_FALSE(hasName(cityNames, "CAR_LOT_SKY"));
    EXPECT_TRUE(hasName(cityNames, "CAR_LOT_GLASS"));
    EXPECT_TRUE(hasName(cityNames, "CAR_LOT_GRILLE"));
    EXPECT_EQ(inCity->triangles, whole->triangles - 2);  // the backdrop is one quad
    // Built once per name.
    EXPECT_EQ(library.mesh("CAR_LOT"), whole);
    EXPECT_EQ(library.worldMesh("CAR_LOT"), inCity);

    // Floor, ten wall and ceiling quads and the grille: the glass and the door are not solid, so the
    // doorway stays open, and the sky, 4 m outside the window, is not part of the room.
    const std::vector<glm::vec3> points = library.triangles("CAR_LOT");
    EXPECT_EQ(points.size(), size_t(3 * 2 * (1 + 10 + 1)));
    for (const glm::vec3& p : points) EXPECT_LE(p.x, 10.0f);
}

TEST_F(InteriorLibraryTest, AMissingUnreadableOrStrayNameIsSaidOnceAndGivesNothing) {
    TempFolder t;
    t.write("interiors/BROKEN.glb", "no es un modelo");
    // Readable models outside interiors/, and one the name would reach if the system cut the path
    // at its NUL byte: the name alone must keep them out.
    std::filesystem::copy_file(kInteriorData / "interiors/CAR_LOT.glb", t / "BEHIND.glb");
    std::filesystem::copy_file(kInteriorData / "interiors/CAR_LOT.glb", t / "interiors/ROOM");
    InteriorLibrary library(device, t.path(), textures);
    for (const std::string& name :
         {std::string("NOPE"), std::string("BROKEN"), std::string("../BEHIND"), std::string("ROOM\0", 5)}) {
        const std::string path = InteriorLibrary::path(t.path(), name).string();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.mesh(name)) << name;
        EXPECT_FALSE(library.worldMesh(name)) << name;
        EXPECT_TRUE(library.triangles(name).empty()) << name;
        // A file that is there but no model says why.
        const std::string why = name == "BROKEN" ? ": no es GLB: " + (t.path() / "interiors").string() : "";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "garaje: no se pudo leer " + path + why + "\n");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(library.mesh(name)) << name;
        EXPECT_FALSE(library.worldMesh(name)) << name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << name;
    }
}

// interiors/<name>.glb as written: a name with folders finds its model in them, and a leading "/"
// stays under interiors/.
TEST_F(InteriorLibraryTest, ANameWithFoldersFindsItsModelInThem) {
    TempFolder t;
    std::filesystem::create_directories(t / "interiors/mods/azul");
    std::filesystem::copy_file(kInteriorData / "interiors/CAR_LOT.glb", t / "interiors/mods/azul/ROOM.glb");
    InteriorLibrary library(device, t.path(), textures);
    for (const char* name : {"mods/azul/ROOM", "/mods/azul/ROOM", "mods//azul/ROOM"}) {
        EXPECT_EQ(InteriorLibrary::path(t.path(), name), std::filesystem::path((t / "interiors").string() + "/" + name + ".glb"));
        EXPECT_TRUE(library.mesh(name)) << name;
        EXPECT_TRUE(library.worldMesh(name)) << name;
        EXPECT_FALSE(library.triangles(name).empty()) << name;
    }
}

}  // namespace interiorlibrary
}  // namespace sorvanne::test
