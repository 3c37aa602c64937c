#pragma once

#include <span>

namespace sorvanne::SFXAnalysis {

// The lag in lo…hi (inclusive) with the highest normalised autocorrelation of `samples`, the
// first of equals; `lo` when the samples are too short for `hi` or no lag correlates above −1.
int period(std::span<const float> samples, int lo, int hi);

}  // namespace sorvanne::SFXAnalysis
