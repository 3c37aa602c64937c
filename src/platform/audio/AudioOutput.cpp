/*
 * Plays an AudioGraph through an SDL device. SDL calls callback() when it needs samples; that
 * renders the graph into separate left and right buffers and interleaves them into SDL's stream.
 * open() fills in the object before it starts playback, and the destructor closes the device
 * before the buffers are freed.
 */
#include "platform/audio/AudioOutput.h"

#include "platform/audio/AudioGraph.h"

#include <SDL2/SDL.h>
#include <algorithm>

namespace sorvanne::platform {
namespace {

constexpr int kDeviceFrames = 1024;

}  // namespace

AudioOutput::AudioOutput(std::shared_ptr<AudioGraph> graph, int frames)
    : graph_(std::move(graph)), left_(size_t(frames)), right_(size_t(frames)) {}

std::unique_ptr<AudioOutput> AudioOutput::open(std::shared_ptr<AudioGraph> graph, std::string& error) {
    return open(std::move(graph), std::string(), error);
}

std::unique_ptr<AudioOutput> AudioOutput::open(std::shared_ptr<AudioGraph> graph, const std::string& name,
                                               std::string& error) {
    if (!graph) {
        error = "no audio graph";
        return nullptr;
    }
    // Each output holds the audio subsystem once, so the driver is chosen afresh when none is open.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<AudioOutput> out(new AudioOutput(std::move(graph), kDeviceFrames));
    SDL_AudioSpec want{};
    want.freq = int(AudioGraph::kRate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = &AudioOutput::callback;
    // SDL keeps this raw pointer, so the object must stay at one address until the device is
    // closed.
    want.userdata = out.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the card takes.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
    if (device == 0) {
        error = SDL_GetError();
        // The destructor quits the subsystem only for a non-zero device_, so this path has to
        // balance the init itself.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    out->device_ = device;
    // One device buffer in seconds: 1024 samples at 48000 Hz are about 0.021.
    if (have.freq > 0) out->latency_ = double(have.samples) / have.freq;
    // SDL opens devices paused, so the callback starts only now, with device_ and latency_ already
    // set.
    SDL_PauseAudioDevice(device, 0);
    return out;
}

AudioOutput::~AudioOutput() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::callback(void* self, uint8_t* stream, int bytes) {
    auto& out = *static_cast<AudioOutput*>(self);
    float* interleaved = reinterpret_cast<float*>(stream);
    const int frames = bytes / int(2 * sizeof(float));
    const int chunk = int(out.left_.size());
    for (int done = 0; done < frames;) {
        // The channel buffers have a fixed size, so a longer request is rendered in pieces: 2500
        // frames go as 1024, 1024 and 452.
        const int n = std::min(chunk, frames - done);
        out.graph_->render(out.left_.data(), out.right_.data(), n);
        for (int i = 0; i < n; ++i) {
            interleaved[2 * (done + i)] = out.left_[size_t(i)];
            interleaved[2 * (done + i) + 1] = out.right_[size_t(i)];
        }
        done += n;
    }
    out.pulled_ += frames;
}

}  // namespace sorvanne::platform
