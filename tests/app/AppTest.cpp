#include "app/App.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

TEST(AppDelegate, ResolutionScaleFollowsTheGPUTime) {
    struct Case {
        double gpuMs;
        std::optional<float> fixed;
        int frames;
        float start, expected;
    };
    const Case cases[] = {
        {20, std::nullopt, 1, 1.0f, 0.96f},             // 4 % down per slow frame
        {20, std::nullopt, 100, 1.0f, 0.5f},            // resting at half resolution
        {5, std::nullopt, 1, 0.5f, 0.505f},             // 1 % up per fast frame
        {5, std::nullopt, 100, 0.5f, 1.0f},             // resting at full resolution
        {13.5, std::nullopt, 10, 0.8f, 0.8f},           // both ends of the band hold it
        {9.45, std::nullopt, 10, 0.8f, 0.8f},
        {0, std::nullopt, 1, 1.0f, 1.0f},               // no measurement yet
        {20, 0.7f, 50, 1.0f, 0.7f},                     // --scale fixes it
        {5, 2.0f, 50, 1.0f, 2.0f},                      // unclamped
    };
    for (const Case& c : cases) {
        float scale = c.start;
        for (int i = 0; i < c.frames; ++i) scale = AppDelegate::nextScale(scale, c.gpuMs, c.fixed);
        EXPECT_FLOAT_EQ(scale, c.expected) << c.gpuMs << " ms, " << c.frames << " fotogramas";
    }
}

}  // namespace
}  // namespace sorvanne
