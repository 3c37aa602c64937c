#pragma once

// The AI switches that options, races and the career set, and the AI world's counters that races,
// the career, the HUD and the test reports read.

#include <cstdint>
#include <set>
#include <string>

namespace sorvanne {

// Process-wide; written and read on the frame thread only.
namespace AIConfig {
inline bool police = true;
inline float density = 1.0f;  // traffic density, 0 … 1
inline int64_t maxTraffic = 20;
inline float maxOpenWorldHeat = 5.0f;
inline int64_t careerBucket = 0;
}  // namespace AIConfig

// Callers copy it to take snapshots.
struct AIStats {
    int64_t trafficSpawned = 0;
    int64_t trafficDespawned = 0;
    int64_t maxTrafficActive = 0;
    int64_t copsSpawned = 0;
    int64_t maxCopsActive = 0;
    int64_t laneSnaps = 0;        // lane steps whose lateral offset jumped by more than 0.6 m
    int64_t wallCrossings = 0;    // lane steps whose movement crossed a world wall
    int64_t offGroundFrames = 0;  // lane steps that found no ground
    int64_t laneFrames = 0;       // lane steps in total (car·frames)
    int64_t aiOverlaps = 0;
    int64_t playerHitsTraffic = 0;
    int64_t playerHitsCops = 0;
    int64_t copsDamaged = 0;
    int64_t copsDestroyed = 0;
    int64_t carImpacts = 0;
    int64_t smackablesHit = 0;
    int64_t breakersTriggered = 0;
    int64_t copsImmobilized = 0;
    int64_t heliSpawned = 0;
    int64_t pursuitsStarted = 0;
    int64_t evaded = 0;
    int64_t busted = 0;
    float maxHeat = 1;
    int64_t roadblocks = 0;
    int64_t roadblocksDodged = 0;
    int64_t spikesHit = 0;
    std::set<std::string> patternsUsed;
    std::set<std::string> modelsUsed;

    bool operator==(const AIStats&) const = default;
};

}  // namespace sorvanne
