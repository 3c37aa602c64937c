#include "physics/PTable.h"

#include <cmath>

namespace sorvanne {

float PTable::value(float x) const {
    const int last = static_cast<int>(data.size()) - 1;
    const float p = (x - minArg) * static_cast<float>(last) / (maxArg - minArg);
    // Written so that NaN and huge positions never reach the index conversion.
    if (!(p > 0)) return data[0];
    if (!(p < static_cast<float>(last))) return data[last];
    const int i = static_cast<int>(std::floor(p));
    const float f = p - static_cast<float>(i);
    return (1 - f) * data[i] + f * data[i + 1];
}

}  // namespace sorvanne
