#include "core/Percentile.h"

#include <algorithm>

namespace sorvanne {

double pct(const std::vector<double>& values, double p) {
    if (values.empty()) return 0.0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    const double position = static_cast<double>(sorted.size() - 1) * p + 0.5;
    // p outside 0…1 is clamped so the index always lies inside the list.
    const size_t last = sorted.size() - 1;
    const size_t i = !(position > 0) ? 0 : static_cast<size_t>(std::min(position, static_cast<double>(last)));
    return sorted[i];
}

}  // namespace sorvanne
