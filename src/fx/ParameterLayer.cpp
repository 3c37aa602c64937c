/*
 * Finds which parameter set applies at a world point by walking a quadtree down from its root,
 * halving the rectangle at each level until a leaf names the set.
 */
#include "fx/ParameterLayer.h"

#include <algorithm>
#include <cstdint>

namespace sorvanne {

int ParameterLayer::setIndex(float x, float y) const {
    if (quads.empty()) return 0;
    int64_t node = 0;
    float minX = rect.x, minY = rect.y, maxX = rect.z, maxY = rect.w;
    for (int level = 0; level < kMaxDepth; ++level) {
        // Child numbers come from the data, so each is checked before its entries are read.
        if (node < 0 || 4 * node + 3 >= int64_t(quads.size())) return 0;
        const int* q = &quads[size_t(4 * node)];
        // Without sets min() gives −1 and max() 0.
        if (q[0] == 0) return std::max(0, std::min(q[1], int(sets.size()) - 1));
        const float midX = (minX + maxX) * 0.5f, midY = (minY + maxY) * 0.5f;
        const bool high = x >= midX, far = y >= midY;
        node = q[(high ? 2 : 0) + (far ? 1 : 0)];
        (high ? minX : maxX) = midX;
        (far ? minY : maxY) = midY;
    }
    return 0;
}

}  // namespace sorvanne
