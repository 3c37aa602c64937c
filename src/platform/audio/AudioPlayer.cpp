/*
 * Plays queued stereo buffers back to back. schedule appends them under a lock, and the source's
 * callback drains the queue from its front through render, which takes the same lock.
 */
#include "platform/audio/AudioPlayer.h"

#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioSource.h"

#include <algorithm>

namespace sorvanne::platform {

AudioPlayer::AudioPlayer()
    : source_(std::make_shared<AudioSource>(AudioGraph::kRate,
                                            [this](float* left, float* right, int frames) { render(left, right, frames); })) {}

void AudioPlayer::schedule(std::vector<float> left, std::vector<float> right) {
    const size_t frames = std::max(left.size(), right.size());
    if (frames == 0) return;
    // render measures a buffer by its left channel alone, so both must have the same length.
    left.resize(frames, 0.0f);
    right.resize(frames, 0.0f);
    const std::lock_guard guard(lock_);
    queue_.push_back({std::move(left), std::move(right)});
    pending_ += int64_t(frames);
}

int64_t AudioPlayer::pending() const {
    const std::lock_guard guard(lock_);
    return pending_;
}

void AudioPlayer::render(float* left, float* right, int frames) {
    const std::lock_guard guard(lock_);
    for (int done = 0; done < frames && !queue_.empty();) {
        const Buffer& front = queue_.front();
        // With 512 frames wanted and 100 of a 300-frame buffer already played, n is 200; the
        // buffer is dropped and the other 312 come from the next one.
        const size_t n = std::min(size_t(frames - done), front.left.size() - played_);
        std::copy_n(front.left.begin() + std::ptrdiff_t(played_), n, left + done);
        std::copy_n(front.right.begin() + std::ptrdiff_t(played_), n, right + done);
        played_ += n;
        done += int(n);
        pending_ -= int64_t(n);
        if (played_ == front.left.size()) {
            queue_.pop_front();
            played_ = 0;
        }
    }
}

}  // namespace sorvanne::platform
