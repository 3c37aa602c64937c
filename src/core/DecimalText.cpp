/*
 * Turns numbers into the shortest text that reads back the same, and floats into the double that
 * text stands for.
 */
#include "core/DecimalText.h"

#include <charconv>
#include <cmath>

namespace sorvanne {
namespace {

template <typename Real>
std::string shortestDecimal(Real value) {
    char text[32];
    // Without a precision, to_chars writes the shortest form, which fits 32 characters for a
    // double.
    std::string s(text, std::to_chars(text, text + sizeof text, value).ptr);
    // An exponent, inf or nan already reads as no whole number.
    if (s.find_first_of(".eni") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string decimalText(float value) { return shortestDecimal(value); }
std::string decimalText(double value) { return shortestDecimal(value); }

double decimalValue(float value) {
    if (!std::isfinite(value)) return double(value);
    const std::string text = decimalText(value);
    double out = 0;
    // Widening 0.1f directly gives 0.10000000149011612; going through "0.1" gives 0.1.
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

}  // namespace sorvanne
