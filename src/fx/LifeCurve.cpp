/*
 * Fits a cubic per output component through four keyed values and evaluates it. The constructor
 * solves one 4 × 4 system for all four components at once; if the keys make it singular, it stores
 * the values for straight-line interpolation, and eval tests for that form first.
 */
#include "fx/LifeCurve.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sorvanne {

LifeCurve::LifeCurve(const std::array<glm::vec4, 4>& values, glm::vec4 keys) : keys(keys) {
    // Row j: (k³, k², k, 1) = values[j]. Gauss–Jordan with partial pivoting, in double.
    double a[4][4], s[4][4];
    for (int j = 0; j < 4; ++j) {
        const double k = keys[j];
        a[j][0] = k * k * k, a[j][1] = k * k, a[j][2] = k, a[j][3] = 1;
        for (int m = 0; m < 4; ++m) s[j][m] = values[size_t(j)][m];
    }
    for (int i = 0; i < 4; ++i) {
        int pivot = i;
        for (int r = i + 1; r < 4; ++r)
            if (std::fabs(a[r][i]) > std::fabs(a[pivot][i])) pivot = r;  // a tie keeps the upper row
        // Both sides swap together, or the values would no longer belong to their keys.
        std::swap(a[i], a[pivot]);
        std::swap(s[i], s[pivot]);
        // Also catches a pivot that overflowed to NaN: such keys cannot carry a cubic either.
        if (!(std::fabs(a[i][i]) >= 1e-9)) {
            // Turned round to one vector per component, the layout eval reads; `c` keeps its
            // defaults.
            std::array<glm::vec4, 4> byComponent;
            for (int m = 0; m < 4; ++m)
                byComponent[size_t(m)] = {values[0][m], values[1][m], values[2][m], values[3][m]};
            linear = byComponent;
            return;
        }
        // Clears the column above the pivot as well as below, so only the diagonal is left and the
        // end needs just one division per row.
        for (int r = 0; r < 4; ++r) {
            if (r == i) continue;
            const double f = a[r][i] / a[i][i];
            for (int m = 0; m < 4; ++m) {
                a[r][m] -= f * a[i][m];
                s[r][m] -= f * s[i][m];
            }
        }
    }
    for (int m = 0; m < 4; ++m)
        c[size_t(m)] = {float(s[0][m] / a[0][0]), float(s[1][m] / a[1][1]), float(s[2][m] / a[2][2]),
                        float(s[3][m] / a[3][3])};
}

glm::vec4 LifeCurve::eval(float x) const {
    if (linear) {
        const std::array<glm::vec4, 4>& v = *linear;
        if (x <= keys[0]) return {v[0][0], v[1][0], v[2][0], v[3][0]};
        if (x >= keys[3]) return {v[0][3], v[1][3], v[2][3], v[3][3]};
        // With keys (0, 0.5, 0.5, 1), x = 0.5 still falls in segment 0 and anything above it in
        // segment 2, so the empty middle segment is passed over.
        const int i = x > keys[2] ? 2 : x > keys[1] ? 1 : 0;
        // The floor keeps equal keys from dividing by zero.
        const float span = std::max(keys[i + 1] - keys[i], 1e-6f);
        glm::vec4 out;
        for (int m = 0; m < 4; ++m) {
            const float a = v[size_t(m)][i], b = v[size_t(m)][i + 1];
            out[m] = a + (x - keys[i]) * (b - a) / span;
        }
        return out;
    }
    const glm::vec4 p(x * x * x, x * x, x, 1.0f);
    return {c[0].x * p.x + c[0].y * p.y + c[0].z * p.z + c[0].w, c[1].x * p.x + c[1].y * p.y + c[1].z * p.z + c[1].w,
            c[2].x * p.x + c[2].y * p.y + c[2].z * p.z + c[2].w, c[3].x * p.x + c[3].y * p.y + c[3].z * p.z + c[3].w};
}

}  // namespace sorvanne
