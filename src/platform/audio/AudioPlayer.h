#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace sorvanne::platform {

class AudioSource;

// A player source: stereo buffers at 48000 Hz played one after another, each once, silence when
// none is left. Buffers are scheduled from any thread; the graph pulls on its render thread. Its
// source calls back into the player: detach it (or close the output) before the player goes.
class AudioPlayer {
public:
    AudioPlayer();

    // The source to attach to a graph.
    const std::shared_ptr<AudioSource>& source() const { return source_; }
    // Queues a buffer behind those scheduled before; the shorter channel is padded with silence.
    void schedule(std::vector<float> left, std::vector<float> right);
    // Frames scheduled and not yet played.
    int64_t pending() const;

private:
    void render(float* left, float* right, int frames);

    struct Buffer {
        std::vector<float> left, right;
    };
    mutable std::mutex lock_;
    std::deque<Buffer> queue_;
    size_t played_ = 0;  // frames of the front buffer already played
    int64_t pending_ = 0;
    std::shared_ptr<AudioSource> source_;
};

}  // namespace sorvanne::platform
