/*
 * Mixes one track's segments into the output buffers, resampling each and applying the track's
 * gain ramp or its own fade. enqueue() starts a segment or lines it up, render() moves on to the
 * next as each runs out, and stop() turns the playing one into a fade that no longer follows the
 * track's gain. Each segment that starts is noted in `started`, which the frame side collects
 * through poll(). All of these share the state under `lock`.
 */
#include "audio/music/MusicChannel.h"

#include <algorithm>

namespace sorvanne {
namespace {

// Brings 16-bit samples into the range from -1 to just under 1.
constexpr float kSampleScale = 1.0f / 32768.0f;

// A ramp is done once within half a step of its target: float steps would otherwise leave it a
// sample short or long of the count it was set for.
bool rampDone(double gain, double target, double step) {
    // Rising from 0 to 1 in steps of 0.1, the ninth step (0.9) is short of 0.95 and the tenth ends
    // the ramp, even if rounding left it at 0.9999.
    return step > 0 ? gain >= target - 0.5 * step : gain <= target - 0.5 * step;
}

}  // namespace

MusicChannel::MusicChannel() {
    // The render thread appends here; room enough that it never has to grow.
    started.reserve(64);
}

void MusicChannel::enqueue(Segment seg) {
    std::lock_guard guard(lock);
    if (playing) {
        queued.push_back(std::move(seg));
        return;
    }
    // Noted when it starts to sound; a queued segment is noted later, by promote().
    started.emplace_back(seg.id, seg.node);
    playing = std::move(seg);
}

void MusicChannel::stop(double fadeMs) {
    std::lock_guard guard(lock);
    if (playing) {
        double samples = fadeMs / 1000.0 * outRate;
        // A fade of zero, a negative one or NaN becomes one sample, which also keeps the division
        // below from zero. 500 ms at 32000 gives 16000 samples.
        if (!(samples >= 1)) samples = 1;
        fading.push_back({std::move(*playing), gain, float(gain / samples)});
        // Moving the segment out leaves the optional engaged; without the reset the next enqueue
        // would queue behind an emptied segment.
        playing.reset();
    }
    queued.clear();
}

// The time left is in seconds of each segment's own rate: 48000 samples at 24000, read up to
// 12000, have 1.5 s left. A segment without audio adds nothing.
MusicChannel::Poll MusicChannel::poll(bool consume) {
    std::lock_guard guard(lock);
    Poll p;
    auto seconds = [](const Segment& s, double from) {
        return s.pcm && s.pcm->rate > 0 ? std::max(double(s.pcm->length()) - from, 0.0) / s.pcm->rate : 0.0;
    };
    if (playing) {
        p.playing = std::pair(playing->id, playing->node);
        p.remaining = seconds(*playing, playing->pos);
    }
    for (const Segment& s : queued) p.remaining += seconds(s, 0);
    p.queued = int(queued.size());
    if (consume) {
        // Copied and cleared, not moved out, so the vector keeps the room reserved for the render
        // thread.
        p.started = started;
        started.clear();
    }
    return p;
}

// Called with `lock` already held by render(); it must not take it again.
void MusicChannel::promote() {
    if (queued.empty()) {
        playing.reset();
        return;
    }
    playing = std::move(queued.front());
    queued.erase(queued.begin());
    started.emplace_back(playing->id, playing->node);
}

void MusicChannel::render(float* left, float* right, int count) {
    std::lock_guard guard(lock);
    if (count <= 0) return;

    // Fading segments: nearest sample, the gain falling a step a sample.
    for (Fading& f : fading) {
        const MusicPCM* w = f.seg.pcm.get();
        const int64_t length = w ? w->length() : 0;
        // With nothing to read the gain drops to 0, and the erase below removes the segment.
        if (!w || w->rate <= 0) {
            f.gain = 0;
            continue;
        }
        const int16_t* L = w->left->data();
        const int16_t* R = w->right->data();
        // Source samples read per output sample: 16000 into 32000 gives 0.5.
        const double r = w->rate / outRate, s = f.step;
        double g = f.gain, pos = f.seg.pos;
        for (int k = 0; k < count && g > 0; ++k) {
            const int64_t i = int64_t(pos);
            if (i >= length) {
                g = 0;
                break;
            }
            const float a = float(g) * kSampleScale;
            left[k] += a * L[i];
            right[k] += a * R[i];
            pos += r;
            g -= s;
            // Snaps a remainder under half a step to 0, so rounding adds no extra sample to the
            // fade.
            if (g < 0.5 * s) g = 0;
        }
        f.gain = float(g);
        f.seg.pos = pos;
    }
    std::erase_if(fading, [](const Fading& f) { return f.gain <= 0; });

    // The playing segment and those queued behind it, back to back.
    double g = gain, s = step;
    const double to = target;
    int k = 0;
    while (playing) {
        Segment& seg = *playing;
        const MusicPCM* w = seg.pcm.get();
        const int64_t length = w ? w->length() : 0;
        // Tested before the check for a full buffer, so a segment that ends exactly with the block
        // gives way in this render and not in the next. It also skips segments that have no audio.
        if (!w || w->rate <= 0 || int64_t(seg.pos) >= length) {
            promote();
            continue;
        }
        if (k >= count) break;
        const int16_t* L = w->left->data();
        const int16_t* R = w->right->data();
        const double r = w->rate / outRate;
        double pos = seg.pos;
        if (s == 0) {
            // A steady gain, the usual case: no ramp to follow sample by sample.
            const float a = float(g) * kSampleScale;
            if (r == 1) {
                // Stops at the end of the buffer or of the segment, whichever is nearer. With 512
                // wanted, 100 done and 300 left, it adds 300 and the outer loop fills the last 112
                // from the next segment.
                const int64_t i = int64_t(pos), n = std::min<int64_t>(count - k, length - i);
                for (int64_t m = 0; m < n; ++m) {
                    left[k + m] += a * L[i + m];
                    right[k + m] += a * R[i + m];
                }
                k += int(n);
                pos += double(n);
            } else {
                for (; k < count; ++k) {
                    const int64_t i = int64_t(pos);
                    if (i >= length) break;
                    // The last sample has no neighbour, so it blends with itself instead of
                    // reading past the end.
                    const int64_t j = std::min(i + 1, length - 1);
                    // At position 10.25 the output is three quarters of sample 10 and one quarter
                    // of sample 11.
                    const float t = float(pos - double(i));
                    left[k] += a * (L[i] + (L[j] - L[i]) * t);
                    right[k] += a * (R[i] + (R[j] - R[i]) * t);
                    pos += r;
                }
            }
            seg.pos = pos;
            continue;
        }
        for (; k < count; ++k) {
            const int64_t i = int64_t(pos);
            if (i >= length) break;
            const float a = float(g) * kSampleScale;
            if (r == 1) {
                left[k] += a * L[i];
                right[k] += a * R[i];
            } else {
                const int64_t j = std::min(i + 1, length - 1);
                const float t = float(pos - double(i));
                left[k] += a * (L[i] + (L[j] - L[i]) * t);
                right[k] += a * (R[i] + (R[j] - R[i]) * t);
            }
            // The ramp can end in mid-segment; the gain then holds at the target for the rest of
            // this loop.
            if (s != 0) {
                g += s;
                if (rampDone(g, to, s)) g = to, s = 0;
            }
            pos += r;
        }
        seg.pos = pos;
    }
    // A ramp runs on while nothing plays, so it ends on the same sample either way.
    if (s != 0 && k < count) {
        // Applies in one go the steps for the samples nothing filled: 312 of them when audio ran
        // out at 200 of 512. Any overshoot is cut back to the target.
        g += s * (count - k);
        if (rampDone(g, to, s)) g = to, s = 0;
    }
    // Stored for the next block, which carries the ramp on from here; a step of 0 tells it there
    // is none.
    gain = float(g);
    step = float(s);
}

}  // namespace sorvanne
