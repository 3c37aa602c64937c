#pragma once

// A player driving the sample city's avenues x = 400, y = 700, x = 700 and y = 100 in their inner
// right-hand lanes, round and round: through the downtown pattern around the safehouse and out.

#include "ai/AIWorld.h"
#include "core/MathUtil.h"

#include <array>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

namespace sorvanne::test {

struct CityLoop {
    static constexpr std::array<glm::vec2, 4> corners{glm::vec2(401.8f, 101.8f), glm::vec2(401.8f, 698.2f),
                                                      glm::vec2(698.2f, 698.2f), glm::vec2(698.2f, 101.8f)};
    float speed = 20;

    // The player `distance` metres round the loop from the start at (401.8, 120), heading north.
    AIPlayer at(float distance) const {
        float length = 0;
        for (size_t i = 0; i < corners.size(); ++i) length += glm::length(corners[(i + 1) % 4] - corners[i]);
        float along = std::fmod(distance + 18.2f, length);
        for (size_t i = 0;; i = (i + 1) % 4) {
            const glm::vec2 a = corners[i], b = corners[(i + 1) % 4];
            const float leg = glm::length(b - a);
            if (along <= leg) {
                const glm::vec2 p = a + (b - a) * (along / leg);
                AIPlayer player;
                player.exists = true;
                player.pos = {p, 0.0f};
                player.yaw = std::atan2(b.y - a.y, b.x - a.x);
                player.speed = speed;
                return player;
            }
            along -= leg;
        }
    }

    // A chase camera's view-projection: 6 m behind and 2.5 m above the car, 90° wide, reverse depth.
    static glm::mat4 chaseView(const AIPlayer& player) {
        const glm::vec3 ahead(std::cos(player.yaw), std::sin(player.yaw), 0);
        glm::mat4 projection(0.0f);
        projection[0][0] = 1;
        projection[1][1] = 16.0f / 9.0f;
        projection[2][3] = -1;
        projection[3][2] = 0.1f;
        return projection * lookAt(player.pos - ahead * 6.0f + glm::vec3(0, 0, 2.5f), player.pos + ahead * 10.0f, {0, 0, 1});
    }
};

}  // namespace sorvanne::test
