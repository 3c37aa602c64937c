#pragma once

#include <vector>

// The linear resampler of mono sample lists: the pad speaker's blocks, the radio's speech and the
// audio tests.
namespace sorvanne::Resample {

// `x` stretched or squeezed to `n` samples (n ≥ 0), its first and last samples kept; with fewer
// than two samples, n copies of the first (of 0 when there is none).
std::vector<float> linear(const std::vector<float>& x, int n);
// `x` from `from` Hz to `to` Hz; unchanged when the rates match or it is empty.
std::vector<float> rate(const std::vector<float>& x, int from, int to);

}  // namespace sorvanne::Resample
