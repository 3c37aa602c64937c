#pragma once

#include "audio/music/MusicDecoder.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace sorvanne {

// One track's segments played back to back: the one sounding, those queued behind it and those
// fading out after a stop, each resampled from its own rate to `outRate`. Every field is guarded
// by `lock`, which the render thread holds for a render and the frame thread for each change; the
// owning track takes it itself to change the gain, the ramp or the queue.
class MusicChannel {
public:
    struct Segment {
        int id = 0;
        int node = 0;
        std::shared_ptr<const MusicPCM> pcm;
        double pos = 0;  // read position in source samples
    };
    struct Fading {
        Segment seg;
        float gain = 0;
        float step = 0;  // gain lost per output sample
    };
    struct Poll {
        std::optional<std::pair<int, int>> playing;  // id, node
        double remaining = 0;                        // seconds of the playing and queued audio left
        int queued = 0;
        std::vector<std::pair<int, int>> started;    // since the last consuming poll
    };

    MusicChannel();

    // The caller holds `lock` for none of these: each takes it.
    // Plays at once when nothing plays, else after what is queued.
    void enqueue(Segment seg);
    // The playing segment fades out over `fadeMs`; the queue empties; the gain is untouched.
    void stop(double fadeMs);
    Poll poll(bool consume);
    // Adds `count` output samples into both buffers.
    void render(float* left, float* right, int count);

    std::mutex lock;
    std::optional<Segment> playing;
    std::vector<Segment> queued;
    std::vector<Fading> fading;
    float gain = 1;
    float target = 1;
    float step = 0;  // change of `gain` per output sample; 0 without a ramp
    double outRate = 32000;
    std::vector<std::pair<int, int>> started;

private:
    // The next queued segment plays, or nothing.
    void promote();
    void advanceRamp(int samples);
};

}  // namespace sorvanne
