/*
 * Finds the lag at which a signal best matches itself by trying each one in turn, at a cost of
 * samples times lags.
 */
#include "audio/sfx/SFXAnalysis.h"

#include <cmath>

namespace sorvanne::SFXAnalysis {

int period(std::span<const float> x, int lo, int hi) {
    // The same n pairs serve each lag, so j + lag stays inside x up to hi.
    const long n = long(x.size()) - hi;
    if (n <= 0 || lo < 0) return lo;
    double best = -1;
    int bestLag = lo;
    for (int lag = lo; lag <= hi; ++lag) {
        double e = 0, a = 0, b = 0;
        for (long j = 0; j < n; ++j) {
            const double u = x[size_t(j)], v = x[size_t(j + lag)];
            e += u * v;
            a += u * u;
            b += v * v;
        }
        const double norm = std::sqrt(a * b);
        const double c = e / (norm >= 1e-9 ? norm : 1e-9);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    return bestLag;
}

}  // namespace sorvanne::SFXAnalysis
