#pragma once

#include "audio/radio/RadioLibrary.h"
#include "core/SplitMix.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class PadBluetoothAudio;

namespace platform {
class AudioGraph;
class AudioOutput;
class AudioPlayer;
class DispatchQueue;
}  // namespace platform

// Speaks police-radio lines: decides whether the channel is free, picks the line from the radio
// library, keeps the channel busy for its length and, on its own queue, decodes the clips, gives
// them the transmission sound and plays them on the computer or a wired pad's speaker.
class PoliceRadio {
public:
    struct Settings {
        bool enabled = true;
        std::string output = "auto";  // "mac": always the default output (the file's own word)
        float volume = 0.8f;
        bool ambient = true;
    };

    // settings.json's "policeRadio" value, each key of the wrong type or range told and replaced by
    // its default.
    static std::optional<nlohmann::json> storedSettings();
    // The value stored under "policeRadio" (all four keys, or the defaults whole), then
    // "--radio-out": "off" silences the radio, anything else names the output.
    static Settings readSettings(const std::optional<nlohmann::json>& stored, const std::vector<std::string>& arguments);
    // "--radio-log" on the command line or SORVANNE_RADIO_LOG in the environment.
    static bool logRequested(const std::vector<std::string>& arguments);

    // The process's radio, created on first use from the settings file, the environment and
    // `arguments` (the process's command line); later calls do not read their arguments.
    static PoliceRadio& shared(const std::vector<std::string>& arguments);

    PoliceRadio(Settings settings, bool log, uint64_t seed);
    // Lines not yet processed are dropped; the one being processed finishes first.
    ~PoliceRadio();
    PoliceRadio(const PoliceRadio&) = delete;
    PoliceRadio& operator=(const PoliceRadio&) = delete;

    // Binds the radio to a data folder; the same folder again does nothing.
    void attach(const std::filesystem::path& root);
    // Whether the line was accepted. Main thread.
    bool say(const std::string& name, int voice, const RadioParams& params, int priority, bool after);
    // Returns once every accepted line, delayed ones too, has been processed.
    void waitIdle();
    // Closes the local output: the lines not yet processed are dropped, the one being processed
    // finishes first. The next line opens an output again. Main thread.
    void release();

    // What the radio's queue plays on now ("ninguna" before the first line).
    std::string route() const;
    // Whether a local output has been opened.
    bool outputOpen() const;

    const Settings settings;
    std::shared_ptr<RadioLibrary> library;
    std::optional<std::filesystem::path> triedRoot;
    double busyUntil = 0;  // seconds of `clock`
    int currentPriority = 0;
    SplitMix rng;
    const bool log;
    bool silent = false;
    // Seconds of system uptime; tests replace it.
    std::function<double()> clock;
    // The Bluetooth pad speaker (the process's own); tests give theirs before attach.
    PadBluetoothAudio* padSpeaker;

private:
    void play(std::vector<float> signal);  // on the queue
    void playLocal(const std::vector<float>& signal, const std::string& device);

    mutable std::mutex routeLock_;
    std::string route_ = "ninguna";
    // The local output, touched only on the queue.
    std::shared_ptr<platform::AudioGraph> graph_;
    std::shared_ptr<platform::AudioPlayer> player_;
    std::unique_ptr<platform::AudioOutput> output_;
    std::string engineDevice_;  // empty: the default output
    // Last, so it goes first: no task outlives the radio.
    std::unique_ptr<platform::DispatchQueue> work_;
};

}  // namespace sorvanne
