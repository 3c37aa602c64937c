/*
 * Mixes the music channels into stereo blocks and hands them to the platform's audio. A platform
 * source made by makeNode() pulls through the shared Link, which stays locked for the whole pull,
 * and calls render() slice by slice. render() copies the shared parameters under the output's
 * lock, lets the channels fill the buffers, then applies gain ramp, low-pass and soft clip. The
 * live gain and filter memory carry over from one call to the next, so renders must not overlap.
 */
#include "audio/music/MusicOutput.h"

#include "core/Warn.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace sorvanne {
namespace {

constexpr float kMusicLowestCutoff = 40;
constexpr float kMusicKnee = 0.8f;

// Below the knee samples pass unchanged; above it tanh bends them towards 1. An input of 1.0 gives
// 0.8 + 0.2 * tanh(1), about 0.952. The curve leaves the knee with slope 1, so there is no corner
// there.
float softClipMusic(float x) {
    const float a = std::fabs(x);
    if (a < kMusicKnee) return x;
    const float shaped = kMusicKnee + 0.2f * std::tanh((a - kMusicKnee) / 0.2f);
    return x < 0 ? -shaped : shaped;
}

}  // namespace

// Held by every source of the output: the output clears it on the way out, and a source renders
// only under its lock, so the output is never destroyed by (or during) a pull.
struct MusicOutput::Link {
    std::mutex lock;
    MusicOutput* output = nullptr;
};

struct MusicOutput::Engine {
    std::shared_ptr<platform::AudioGraph> graph;
    // Declared after the graph, so it is destroyed before this reference to the graph is dropped.
    std::unique_ptr<platform::AudioOutput> device;
};

MusicOutput::MusicOutput() : link_(std::make_shared<Link>()) {
    link_->output = this;
    // Room for 16 channels up front, so that copying the list in render() need not allocate on the
    // audio thread until there are more.
    rendering_.reserve(16);
}

MusicOutput::~MusicOutput() {
    {
        // Waits for a pull in progress. The block ends before the device is closed, because a pull
        // waiting on this lock must be able to go on and find no output; if closing waits for that
        // pull, holding the lock would deadlock.
        std::lock_guard guard(link_->lock);
        link_->output = nullptr;
    }
    engine_.reset();
}

std::shared_ptr<MusicChannel> MusicOutput::makeChannel() {
    auto channel = std::make_shared<MusicChannel>();
    std::lock_guard guard(lock);
    channels.push_back(channel);
    return channel;
}

void MusicOutput::start() {
    if (engine_) return;
    auto graph = std::make_shared<platform::AudioGraph>();
    graph->attach(makeNode());
    std::string error;
    std::unique_ptr<platform::AudioOutput> device = platform::AudioOutput::open(graph, error);
    if (!device) {
        warn("Música: SDL no arranca: " + error);
        return;
    }
    // Set only once the device is open, so after a failure running() stays false and the graph
    // made here is dropped.
    engine_ = std::make_unique<Engine>(Engine{std::move(graph), std::move(device)});
}

void MusicOutput::stop() { engine_.reset(); }

std::shared_ptr<platform::AudioSource> MusicOutput::makeNode() {
    // The source captures the Link by shared ownership and not `this`, so it may outlive the
    // output.
    return std::make_shared<platform::AudioSource>(kRate, [link = link_](float* left, float* right, int frames) {
        if (!left || !right) return;
        std::lock_guard guard(link->lock);
        if (!link->output) return;
        for (int done = 0; done < frames;) {
            // A pull of 2500 frames becomes slices of 1024, 1024 and 452, each with its own gain
            // ramp.
            const int n = std::min(kChunk, frames - done);
            link->output->render(left + done, right + done, n);
            done += n;
        }
    });
}

void MusicOutput::render(float* left, float* right, int count) {
    if (count <= 0) return;
    std::fill_n(left, count, 0.0f);
    std::fill_n(right, count, 0.0f);
    float target, cutoff;
    bool silent;
    {
        std::lock_guard guard(lock);
        target = gainTarget;
        cutoff = lowpassHz;
        silent = paused;
        rendering_.assign(channels.begin(), channels.end());
    }
    // During a pause the buffers stay zeroed and no channel renders; gainLive, the filter memory
    // and `peak` keep their last values.
    if (silent) return;
    for (const std::shared_ptr<MusicChannel>& channel : rendering_) channel->render(left, right, count);

    const bool filtering = cutoff < kUnfiltered;
    // The smoothing factor of a one-pole low-pass: a cut-off of 1000 at 32000 Hz gives 1 -
    // exp(-0.196), about 0.178. Cut-offs below 40, negative ones included, are raised to 40.
    const float k = filtering ? 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * std::max(cutoff, kMusicLowestCutoff) / float(rate)) : 0.0f;
    // The volume is any float, and the director's gain may overflow it: the target, the ramp and
    // the gained sample are held to the float range and the filter works in double, so no infinity
    // meets another and turns the output to NaN.
    constexpr float kLowest = std::numeric_limits<float>::lowest(), kHighest = std::numeric_limits<float>::max();
    target = std::clamp(target, kLowest, kHighest);
    const float from = gainLive;
    const float slope = float(std::clamp((double(target) - from) / count, double(kLowest), double(kHighest)));
    const auto gained = [](float x, float g) { return float(std::clamp(double(x) * g, double(kLowest), double(kHighest))); };
    float l = lpL, r = lpR, top = 0;
    for (int n = 0; n < count; ++n) {
        // The ramp stops one step short of the target: from 0 to 1 over 4 samples it gives 0,
        // 0.25, 0.5 and 0.75, and the next call starts at 1.
        const float g = std::clamp(from + float(n) * slope, kLowest, kHighest);
        float xl = gained(left[n], g), xr = gained(right[n], g);
        if (filtering) {
            l = float(l + (double(xl) - l) * k);
            r = float(r + (double(xr) - r) * k);
            xl = l;
            xr = r;
        } else {
            // The filter memory follows the signal while the filter is off, so switching it on
            // starts from the last sample and not from a stale value.
            l = xl;
            r = xr;
        }
        top = std::max({top, std::fabs(xl), std::fabs(xr)});
        left[n] = softClipMusic(xl);
        right[n] = softClipMusic(xr);
    }
    lpL = l;
    lpR = r;
    gainLive = target;
    peak.store(top);
}

}  // namespace sorvanne
