#pragma once

#include <vector>

namespace sorvanne {

// The running mean of the values recorded within the last `window` seconds, kept in a ring of
// window · rate slots.
class AverageWindow {
public:
    AverageWindow(float window, float rate);

    // Every slot holds x at time 0 (an empty slot when x is 0); the mean restarts at 0.
    void reset(float x);
    void record(float v, float t);

    std::vector<float> data;
    std::vector<float> times;  // 0 marks an empty slot
    float window = 0;
    float total = 0;
    int samples = 0;
    int current = 0;
    int oldest = 0;
    float value = 0;
};

}  // namespace sorvanne
