#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sorvanne::platform {

class AudioGraph;

// The sound card: one SDL output device (32-bit float, stereo, 48000 Hz) whose audio thread
// pulls a graph. The driver is SDL's choice, or the one SDL_AUDIODRIVER names.
class AudioOutput {
public:
    // Opens and starts the device; none with SDL's error text in `error` when it does not open.
    static std::unique_ptr<AudioOutput> open(std::shared_ptr<AudioGraph> graph, std::string& error);
    // The same on the output device of that name in SDL's list (outputDevices), SDL's default
    // for an empty name.
    static std::unique_ptr<AudioOutput> open(std::shared_ptr<AudioGraph> graph, const std::string& device,
                                             std::string& error);
    // Stops the device; the graph is not pulled again once this returns.
    ~AudioOutput();

    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Frames pulled from the graph since the device started.
    int64_t framesPulled() const { return pulled_.load(); }
    // Seconds from a pull to the moment its first frame is heard: the device buffer it fills
    // plays after the one playing now.
    double presentationLatency() const { return latency_; }

private:
    AudioOutput(std::shared_ptr<AudioGraph> graph, int frames);
    static void callback(void* self, uint8_t* stream, int bytes);

    std::shared_ptr<AudioGraph> graph_;
    uint32_t device_ = 0;
    double latency_ = 0;
    std::vector<float> left_, right_;  // one device buffer, allocated at open
    std::atomic<int64_t> pulled_ = 0;
};

}  // namespace sorvanne::platform
