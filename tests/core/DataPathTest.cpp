#include "core/DataPath.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvanne {
namespace {

TEST(DataPath, APlainFileNameCannotReachAnotherFolder) {
    for (const char* good : {"CAR_LOT", "a.b", "..x", "x..", "nombre con espacios"})
        EXPECT_TRUE(isPlainFileName(good)) << good;
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "../x", "a/b", "/etc/passwd", "x\\y", std::string("a\0b", 3)})
        EXPECT_FALSE(isPlainFileName(bad)) << bad;
}

TEST(DataPath, ARelativePathStaysInsideTheDataFolder) {
    for (const char* good : {"cars/x.glb", "b..c/..d", "x"}) EXPECT_TRUE(isSafeRelativePath(good)) << good;
    for (const char* bad : {"", "/etc/passwd", "../x", "a/../b", "a/.."}) EXPECT_FALSE(isSafeRelativePath(bad)) << bad;
}

}  // namespace
}  // namespace sorvanne
