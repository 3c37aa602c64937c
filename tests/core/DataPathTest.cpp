/*
 * Checks three path rules of rising tolerance: a single file name, a relative path without ..
 * parts, and a path that may use .. as long as it ends inside its folder.
 */
#include "core/DataPath.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvanne {
namespace {

TEST(DataPath, APlainFileNameCannotReachAnotherFolder) {
    for (const char* good : {"CAR_LOT", "a.b", "..x", "x..", "nombre con espacios"})
        EXPECT_TRUE(isPlainFileName(good)) << good;
    // The explicit length 3 keeps the zero byte in the string; built from the literal alone it
    // would be just "a", a good name.
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "../x", "a/b", "/etc/passwd", "x\\y", std::string("a\0b", 3)})
        EXPECT_FALSE(isPlainFileName(bad)) << bad;
}

TEST(DataPath, ARelativePathStaysInsideTheDataFolder) {
    for (const char* good : {"cars/x.glb", "b..c/..d", "x"}) EXPECT_TRUE(isSafeRelativePath(good)) << good;
    // a/../b is refused here although it ends inside, whereas standardInside below turns it into
    // b.
    for (const char* bad : {"", "/etc/passwd", "../x", "a/../b", "a/.."}) EXPECT_FALSE(isSafeRelativePath(bad)) << bad;
}

TEST(DataPath, APathIsStandardisedWhenItEndsInsideItsFolder) {
    const struct {
        std::string path;
        std::optional<std::filesystem::path> inside;
    } cases[] = {
        {"cars/x.glb", "cars/x.glb"},
        {"a/../b", "b"},
        {"./a//b/./c", "a/b/c"},
        {"a/b/../../c/..d", "c/..d"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"a/..", std::nullopt},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    // a/b/../../c/..d climbs back to the start and leaves c/..d; a/.. ends at the folder itself,
    // which names nothing inside it.
    for (const auto& c : cases) EXPECT_EQ(standardInside(c.path), c.inside) << c.path;
}

}  // namespace
}  // namespace sorvanne
