/*
 * Computes a tyre's radius; 17 in, 225 mm and 45 % give about 0.317 m.
 */
#include "physics/VehicleSpecs.h"

#include "physics/PhysicsMath.h"

namespace sorvanne {

float VehicleSpecs::Tires::radius(int axle) const {
    return (RIM_SIZE[axle] * kInchToM + SECTION_WIDTH[axle] * 0.001f * 2 * ASPECT_RATIO[axle] * 0.01f) / 2;
}

}  // namespace sorvanne
