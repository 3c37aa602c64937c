/*
 * Checks movieTestSize against whole command lines: a well-formed --size comes back as a pair of
 * width and height, and the other cases give 1280 by 800.
 */
#include "app/MovieTestMode.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace movie_test_size_test {
namespace {

TEST(MovieTestSize, TakesWxHWithALowerCaseXAndFallsBackTo1280x800) {
    struct Case {
        std::vector<std::string> arguments;
        std::pair<int, int> size;
    };
    // 16385x16 is refused though its area is smaller than that of 640x480, so the limit of 16384
    // is on a side.
    const Case cases[] = {
        {{"sorvanne", "--movie-test", "PSA", "--size", "640x480"}, {640, 480}},
        {{"sorvanne", "--size", "640X480"}, {1280, 800}},
        {{"sorvanne", "--movie-test", "PSA"}, {1280, 800}},
        {{"sorvanne", "--size"}, {1280, 800}},
        {{"sorvanne", "--size", "0x480"}, {1280, 800}},
        {{"sorvanne", "--size", "640x480x2"}, {1280, 800}},
        {{"sorvanne", "--size", "16385x16"}, {1280, 800}},
        {{"sorvanne", "--size", "16384x1"}, {16384, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(movieTestSize(c.arguments), c.size) << c.arguments.back();
}

}  // namespace
}  // namespace movie_test_size_test
}  // namespace sorvanne
