#include "core/TextFormat.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

TEST(TextFormat, PrintsLikePrintfWithoutALengthLimit) {
    EXPECT_EQ(format("%d %.2f %s", 7, 0.5, "ñu"), "7 0.50 ñu");
    EXPECT_EQ(format("%s", ""), "");
    // Longer than the fixed buffers the log lines used to go through: nothing is cut.
    const std::string name(3000, 'x');
    const std::string text = format("<%s|%s>", name.c_str(), "é");
    EXPECT_EQ(text, "<" + name + "|é>");
}

}  // namespace
}  // namespace sorvanne
