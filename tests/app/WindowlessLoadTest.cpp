#include "app/Options.h"
#include "app/WindowlessRun.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace windowless_load_test {

// A world still loading when the time is up is told in one line, and the run goes on.
TEST(WindowlessLoad, AWorldNotLoadedInTimeIsToldInOneLine) {
    const std::string data = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";
    const Options options = Options::parse({"sorvanne", "--data", data, "--size", "64x36"});
    ::testing::internal::CaptureStderr();
    const auto run = WindowlessRun::start(options, WindowlessRun::Needs::engine);
    const std::string started = ::testing::internal::GetCapturedStderr();
    if (started.find("sin GPU") != std::string::npos) GTEST_SKIP() << "no GPU";
    ASSERT_TRUE(run) << started;

    // No time at all: the first frame cannot have loaded the city. The plain run's wording, and
    // the one a mode asks for (the quick-race walk's).
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(run->waitForTiles(float(WindowlessRun::kStep), 0));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "aviso: tiempo de carga agotado\n");
    EXPECT_GT(run->clock, 0) << "a frame was drawn";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(run->waitForTiles(0, 0, "aviso: carga agotada"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "aviso: carga agotada\n");
}

}  // namespace windowless_load_test
}  // namespace sorvanne
