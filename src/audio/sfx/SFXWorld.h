#pragma once

// The one sound-effects world of the process: the sound library and mixer of the current data
// folder, the listeners of the frame, the AI cars' voices and the stitched sounds. Every
// positional sound is placed through `space`. Frame thread only; voices change under the mixer's
// lock.

#include "core/SplitMix.h"
#include "crash/SoundSpace.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <glm/vec3.hpp>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvanne {

namespace platform {
class AudioGraph;
class AudioOutput;
}  // namespace platform

class AIVehicle;
class Car;
class CrashSounds;
class SFXCarSound;
class SFXLibrary;
class SFXMixer;
class SFXSampleVoice;
class SFXVarnoVoice;

class SFXWorld {
public:
    // The "sound" key of settings.json.
    struct Settings {
        bool enabled = true;
        float master = 0.8f;  // a linear gain; 1 leaves the mix as it is
    };

    // What the frame gives the world, filled in by its hook-up.
    struct Frame {
        float dt = 0;
        bool held = false;  // the front end holds the game: paused, modal or in a garage
        bool drive = false;
        std::optional<glm::vec3> carCamEye;  // the car-mounted camera's eye, world
        glm::vec3 chasePos{0.0f}, chaseTarget{0.0f};
        glm::vec3 camPos{0.0f};
        float yaw = 0, pitch = 0;        // the fly camera
        std::shared_ptr<Car> player;     // the engine's player car
        std::vector<std::shared_ptr<Car>> racers;  // the running race's cars that are not players
        std::span<const std::shared_ptr<AIVehicle>> ai;
        const CrashSounds* crashSounds = nullptr;  // the engine's crash world's, with its clock
        double crashTime = 0;
    };

    // A car that sounds this frame, and where. Held weakly: a car that goes is never mistaken for
    // a new one made at its address.
    struct SoundingCar {
        std::weak_ptr<const Car> car;
        bool local = false;
        SFXSpace space;
    };

    // The sound of one car, made the first frame the car sounds and removed the first it does not.
    struct CarSoundEntry {
        std::weak_ptr<const Car> car;
        std::unique_ptr<SFXCarSound> sound;
    };

    struct Siren {
        std::shared_ptr<SFXSampleVoice> voice;
        bool wail = false;
        float switchAt = 0;
    };

    // Made on first use with the user's settings, then "--sound-off" and "--volume" of the first
    // command line given (the process's own: every mode passes it).
    static SFXWorld& shared(const std::vector<std::string>& arguments = {});
    SFXWorld();
    explicit SFXWorld(Settings settings);
    ~SFXWorld();
    SFXWorld(const SFXWorld&) = delete;
    SFXWorld& operator=(const SFXWorld&) = delete;

    // settings.json's "sound" value: both keys, else the defaults for both; a field of another
    // type is told.
    static Settings readSettings();
    // "--sound-off" mutes; "--volume V" sets the master within 0…1 when V is a number.
    static void applyArguments(Settings& settings, const std::vector<std::string>& arguments);
    // The same on this world, its mixer included.
    void applyArguments(const std::vector<std::string>& arguments);

    // The library of the data folder `root` (loaded once per folder) and the mixer; false, after
    // one line, when the folder has no sound data.
    bool prepare(const std::filesystem::path& root, double outRate);
    // One-shots a mixer nobody pulls keeps at most.
    static constexpr size_t kMaxUnheardOneShots = 64;

    // The mixer on the sound card; one line on standard error when it does not start.
    void startOutput();
    // Closes the sound card; startOutput opens it again.
    void stopOutput();
    bool outputRunning() const { return output_ != nullptr; }
    // One frame: mute, listeners, sounding cars, the AI cars' voices, the clock.
    void update(const Frame& frame);

    SFXSpace space(glm::vec3 p, glm::vec3 v, float ref, float maxDistance) const {
        return soundSpace(listeners, p, v, ref, maxDistance);
    }
    // To the nearest listener; 0 without listeners.
    float listenerDistance(glm::vec3 p) const;

    // Sirens, police engines, traffic loops and horns of the nearest AI cars.
    void updateAI(std::span<const std::shared_ptr<AIVehicle>> vehicles, const Car* player, float dt);
    // Whether the frame's crash world started a crash sound near p just now; false without one.
    bool crashSoundNear(glm::vec3 p) const;
    // One entry of the stitch group `prefix`, its pieces at `space`.
    void playStitch(const std::string& prefix, const SFXSpace& space, SplitMix& rng);
    // The helicopter's rotor: a chop 8.5 times a second within 600 m of a listener.
    void heliSound(float dt, glm::vec3 pos, glm::vec3 vel, float& chopTimer, int64_t& chopIndex);

    // The camera listener of a frame, moving since `lastListenerPos`.
    SFXListener cameraListener(const Frame& frame);
    // The space of local car i of `count`: centred alone, split left and right for two, centred
    // for more.
    static SFXSpace localSpace(int i, int count);
    // A police engine's place between its bank's lowest and highest RPM at `speed` m/s: rising
    // through each 45 km/h band like the gears, nearly idle when standing.
    static float copEngineLoad(float speed);

    Settings settings;
    std::shared_ptr<SFXLibrary> lib;
    std::shared_ptr<SFXMixer> mixer;
    std::optional<std::filesystem::path> triedRoot;
    std::function<std::vector<std::shared_ptr<Car>>()> localCarsProvider;  // the split screen's players
    std::function<std::vector<SFXListener>()> listenersProvider;          // one per split-screen player
    std::vector<SoundingCar> soundingCars;
    std::vector<CarSoundEntry> carSounds;
    // The car sounds' fallback for a model without a record of its own.
    static constexpr const char* kFallbackCar = "BMWM3GTRE46";
    std::map<int64_t, std::shared_ptr<SFXVarnoVoice>> copEngines;
    std::map<int64_t, Siren> sirens;
    std::map<int64_t, std::shared_ptr<SFXSampleVoice>> traffic;
    std::unordered_map<int64_t, float> hornCooldown;
    std::vector<SFXListener> listeners{SFXListener{}};
    std::optional<glm::vec3> lastListenerPos;
    float clock = 0;
    SplitMix rng{658704};
    std::map<std::string, std::vector<int>> stitchByName;
    std::vector<glm::vec3> aiPositions;

private:
    void updateCarSounds(const std::vector<std::shared_ptr<Car>>& cars, size_t locals, float dt);
    void updateSirens(std::span<const AIVehicle* const> cops);
    void updateCopEngines(std::span<const AIVehicle* const> cops);
    void updateTraffic(std::span<const std::shared_ptr<AIVehicle>> vehicles, const Car* player, float dt);
    void stop(const std::shared_ptr<SFXSampleVoice>& voice);
    // Without a device pulling the mixer no voice ever ends: stopped ones and the oldest
    // one-shots beyond a few dozen go here instead.
    void trimUnheard();

    const CrashSounds* crashSounds_ = nullptr;
    double crashTime_ = 0;
    std::shared_ptr<platform::AudioGraph> graph_;
    std::unique_ptr<platform::AudioOutput> output_;
};

}  // namespace sorvanne
