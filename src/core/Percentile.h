#pragma once

#include <vector>

namespace sorvanne {

// Percentile of timings, p in 0…1: the element at round-half-up((count − 1)·p) of the sorted list.
double pct(const std::vector<double>& values, double p);

}  // namespace sorvanne
