#pragma once

#include <functional>
#include <vector>

namespace sorvanne::platform {

// A pull source of the audio graph: a render callback at its own rate that fills two
// non-interleaved float channels. The graph asks it for at most kMaxPull frames at a time and
// resamples it linearly to the graph's rate. A source belongs to one graph at a time.
class AudioSource {
public:
    using Render = std::function<void(float* left, float* right, int frames)>;
    static constexpr int kMaxPull = 1024;

    AudioSource(double rate, Render render);

    double rate() const { return rate_; }

    // Adds `frames` frames at `outRate` into the two channels (the graph's render thread).
    void addInto(float* left, float* right, int frames, double outRate);

private:
    double rate_;
    Render render_;
    // Source frames pulled and not yet passed: index 0 is the last frame of the pull before, so
    // interpolation runs on across pulls.
    std::vector<float> inL_, inR_;
    int held_ = 0;
    double pos_ = 0;  // read position in the held frames
};

}  // namespace sorvanne::platform
