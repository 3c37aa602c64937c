/*
 * Checks that decimalText writes the shortest text that reads back as the same number, and that
 * decimalValue turns a float into the double which that text denotes.
 */
#include "core/DecimalText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace sorvanne {
namespace decimal_text_test {

TEST(DecimalText, ShortestRoundTripWithAtLeastOneDecimal) {
    const std::pair<float, std::string> floats[] = {
        {1450.0f, "1450.0"},  // a car's mass in the physics bench's first line
        {0.1f, "0.1"},        // not the widened double's 0.10000000149011612
        {12.5f, "12.5"},
        {-3.0f, "-3.0"},
        {1e9f, "1e+09"},  // an exponent needs no decimal
        {std::numeric_limits<float>::infinity(), "inf"},
        {std::nanf(""), "nan"},
    };
    // The argument's type decides the digits: 0.1f needs just 0.1, while the double 0.1 + 0.2
    // below needs 17 digits to differ from 0.3.
    for (const auto& [value, text] : floats) EXPECT_EQ(decimalText(value), text) << text;

    const std::pair<double, std::string> doubles[] = {
        {10.0, "10.0"}, {0.2, "0.2"}, {60.0, "60.0"}, {0.1 + 0.2, "0.30000000000000004"}, {0.0, "0.0"},
    };
    for (const auto& [value, text] : doubles) EXPECT_EQ(decimalText(value), text) << text;
}

TEST(DecimalText, AFloatReadsBackAsTheDoubleOfItsText) {
    EXPECT_EQ(decimalValue(0.3f), 0.3);
    // Widened directly, 0.3f is about 0.3000000119, not the double nearest to 0.3.
    EXPECT_NE(double(0.3f), 0.3) << "the widened float is what a report must not show";
    EXPECT_EQ(decimalValue(1e9f), 1e9);
    EXPECT_EQ(decimalValue(-12.5f), -12.5);
    EXPECT_EQ(decimalValue(-std::numeric_limits<float>::infinity()), -std::numeric_limits<double>::infinity());
    // NaN is unequal to itself, so EXPECT_EQ could not pass here.
    EXPECT_TRUE(std::isnan(decimalValue(std::nanf(""))));
}

}  // namespace decimal_text_test
}  // namespace sorvanne
