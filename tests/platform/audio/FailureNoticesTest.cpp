/*
 * Checks the filter that decides whether a device failure is still to be told: the first sight of
 * a device and failure pair answers true, repeats answer false, and a full list answers false to
 * new pairs too.
 */
#include "platform/audio/FailureNotices.h"

#include <gtest/gtest.h>

namespace sorvanne::platform {
namespace {

TEST(FailureNotices, EachFailureOfEachDeviceIsToldOnce) {
    FailureNotices notices;
    const struct {
        const char* device;
        const char* failure;
        bool told;
    } seen[] = {
        {"", "Audio device already open", true},
        {"", "Audio device already open", false},
        {"", "No such device", true},
        {"mando", "Audio device already open", true},
        {"mando", "Audio device already open", false},
        {"", "Audio device already open", false},
    };
    for (const auto& s : seen) EXPECT_EQ(notices.first(s.device, s.failure), s.told) << s.device << ": " << s.failure;
}

TEST(FailureNotices, TheListOfToldFailuresIsBounded) {
    FailureNotices notices;
    for (size_t i = 0; i < FailureNotices::kMaxKept; ++i) EXPECT_TRUE(notices.first("", "error " + std::to_string(i)));
    // The loop filled the list with kMaxKept distinct errors, so even a failure not seen before is
    // refused.
    EXPECT_FALSE(notices.first("", "one more"));
    EXPECT_FALSE(notices.first("", "error 0"));
}

}  // namespace
}  // namespace sorvanne::platform
