/*
 * Shows where report sends a line: to standard output, or to the callback of the ReportCapture
 * built last and still alive.
 */
#include "core/Warn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvanne {
namespace {

TEST(Report, StatusLinesGoToStandardOutputOrToTheInnermostCapture) {
    ::testing::internal::CaptureStdout();
    report("IA: 1 segmentos");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "IA: 1 segmentos\n");

    std::vector<std::string> outer, inner;
    ::testing::internal::CaptureStdout();
    {
        ReportCapture a([&](const std::string& line) { outer.push_back(line); });
        report("uno");
        {
            // While b lives it takes the lines alone and a does not see "dos"; once b is
            // destroyed, a receives "tres" again.
            ReportCapture b([&](const std::string& line) { inner.push_back(line); });
            report("dos");
        }
        report("tres");
    }
    report("cuatro");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "cuatro\n");
    EXPECT_EQ(outer, (std::vector<std::string>{"uno", "tres"}));
    EXPECT_EQ(inner, (std::vector<std::string>{"dos"}));
}

}  // namespace
}  // namespace sorvanne
