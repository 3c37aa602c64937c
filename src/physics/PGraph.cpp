/*
 * Evaluates a curve by finding the segment that holds x and interpolating between its ends; an
 * empty curve reads 0.
 */
#include "physics/PGraph.h"

#include <cmath>

namespace sorvanne {

float PGraph::value(float x) const {
    if (points.empty()) return 0;
    if (points.size() == 1 || x <= points.front().x) return points.front().y;
    if (x >= points.back().x) return points.back().y;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const glm::vec2 a = points[i], b = points[i + 1];
        if (a.x <= x && x < b.x) {
            const float t = std::fabs(b.x - a.x) <= 1e-6f ? 0.5f : (x - a.x) / (b.x - a.x);
            return a.y + (b.y - a.y) * t;
        }
    }
    // With rising x values, a NaN gets here, since it fails the comparisons above.
    return points.front().y;
}

}  // namespace sorvanne
