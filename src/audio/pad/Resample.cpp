#include "audio/pad/Resample.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace sorvanne::Resample {

std::vector<float> linear(const std::vector<float>& x, int n) {
    assert(n >= 0);
    n = std::max(n, 0);
    if (x.size() < 2 || n < 1) return std::vector<float>(size_t(n), x.empty() ? 0.0f : x[0]);
    if (size_t(n) == x.size()) return x;
    std::vector<float> out(static_cast<size_t>(n));
    const double step = double(x.size() - 1) / double(std::max(n, 2) - 1);
    for (int i = 0; i < n; ++i) {
        const double p = step * i;
        const size_t k = size_t(p);
        const float f = float(p - double(k));
        out[size_t(i)] = k + 1 < x.size() ? (1 - f) * x[k] + f * x[k + 1] : x.back();
    }
    return out;
}

std::vector<float> rate(const std::vector<float>& x, int from, int to) {
    // A rate of 0 or less is no rate: nothing sensible comes of dividing by it.
    if (from == to || x.empty() || from <= 0 || to <= 0) return x;
    const double count = std::round(double(x.size()) * double(to) / double(from));
    // A count past what a list can hold comes only from a rate no caller passes.
    return linear(x, int(std::clamp(count, 1.0, double(1 << 30))));
}

}  // namespace sorvanne::Resample
