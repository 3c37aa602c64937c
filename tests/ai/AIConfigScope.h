#pragma once

#include "ai/AIConfig.h"

namespace sorvanne::test {

// Restores the process-wide AI switches that a test, or the options and races it runs, changed.
struct AIConfigScope {
    bool police = AIConfig::police;
    float density = AIConfig::density;
    int64_t maxTraffic = AIConfig::maxTraffic;
    float maxOpenWorldHeat = AIConfig::maxOpenWorldHeat;
    int64_t careerBucket = AIConfig::careerBucket;
    ~AIConfigScope() {
        AIConfig::police = police;
        AIConfig::density = density;
        AIConfig::maxTraffic = maxTraffic;
        AIConfig::maxOpenWorldHeat = maxOpenWorldHeat;
        AIConfig::careerBucket = careerBucket;
    }
};

}  // namespace sorvanne::test
