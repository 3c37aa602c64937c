#pragma once

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

namespace sorvanne::test {

// Component by component, so a failure names the axis.
inline void expectNear(glm::vec3 got, glm::vec3 want, float tolerance = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

}  // namespace sorvanne::test
