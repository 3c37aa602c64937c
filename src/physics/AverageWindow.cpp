#include "physics/AverageWindow.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {

AverageWindow::AverageWindow(float windowSeconds, float rate) : window(windowSeconds) {
    // At least one slot, so a tiny window still has somewhere to write.
    const int n = std::max(1, static_cast<int>(std::floor(windowSeconds * rate + 0.5f)));
    data.assign(n, 0.0f);
    times.assign(n, 0.0f);
}

void AverageWindow::reset(float x) {
    std::fill(data.begin(), data.end(), x);
    std::fill(times.begin(), times.end(), 0.0f);
    total = x * static_cast<float>(data.size());
    samples = current = oldest = 0;
    value = 0;
}

void AverageWindow::record(float v, float t) {
    const int n = static_cast<int>(data.size());
    if (data[current] != 0 || times[current] != 0)
        total -= data[current];
    else
        samples += 1;
    total += v;
    data[current] = v;
    times[current] = t;

    // Expire from the oldest slot; one lap at most, which also ends a loop on a negative window.
    for (int visited = 0; visited < n && t - times[oldest] > window; ++visited) {
        if (times[oldest] > 0) {
            total -= data[oldest];
            data[oldest] = times[oldest] = 0;
            samples -= 1;
        }
        oldest = (oldest + 1) % n;
    }

    current = (current + 1) % n;
    value = total / static_cast<float>(samples < 2 ? 1 : samples);
}

}  // namespace sorvanne
