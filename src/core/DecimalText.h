#pragma once

#include <string>

namespace sorvanne {

// The shortest text that reads back as the same number, with at least one decimal: 1450.0, 0.2,
// 1e+09. A float gives its own shortest text, not that of the double it widens to.
std::string decimalText(float value);
std::string decimalText(double value);

// The double that decimalText(value) reads back as: what a report holds for a float, 0.3 rather
// than the float's binary expansion.
double decimalValue(float value);

}  // namespace sorvanne
