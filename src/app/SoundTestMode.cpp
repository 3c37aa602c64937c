/*
 * Drives a simulated car on flat ground and makes its engine heard, either through the sound card
 * in real time or offline as a measured recording. setUp() fills a Rig and must report ready
 * before its vehicle is used. Each step then keeps one order: driver input moves the vehicle, the
 * vehicle's state updates the car's sound and, offline, only then are the step's frames mixed, so
 * that sound and physics stay together. The offline mode gathers those frames in one Recording,
 * which the police pass-by extends and from which the WAV file is written.
 */
#include "app/SoundTestMode.h"

#include "app/AudioTests.h"
#include "app/SoundDumpMode.h"
#include "audio/sfx/SFXAnalysis.h"
#include "audio/sfx/SFXCarSound.h"
#include "audio/sfx/SFXLibrary.h"
#include "audio/sfx/SFXMixer.h"
#include "audio/sfx/SFXVoice.h"
#include "audio/sfx/SFXWorld.h"
#include "audio/sfx/VarnoSynth.h"
#include "core/CommandLine.h"
#include "core/OptionTable.h"
#include "core/Error.h"
#include "core/GameData.h"
#include "input/DriverInput.h"
#include "physics/FlatGround.h"
#include "physics/PVehicle.h"
#include "physics/PhysicsFile.h"
#include "platform/Dispatch.h"
#include "platform/audio/AudioGraph.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <glm/geometric.hpp>
#include <map>
#include <set>
#include <thread>

namespace sorvanne::SFXTests {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultCar = "BMWM3GTRE46";
constexpr float kStep = 1.0f / 60;
constexpr int kRate = 48000;
constexpr int kStepFrames = 800;  // 1/60 s at 48000 Hz
// The size of the offline buffers, and so the upper limit for a single OfflineRender::render()
// call; the steps here ask for 800.
constexpr int kRenderFrames = 4096;
// About 540 steps of 800 frames, which leaves room for the two 3 s windows that the pass-by
// compares.
constexpr float kPassBySeconds = 9;
constexpr int64_t kWindow = 144000;  // 3 s
constexpr int kEngineWindowSteps = 30;  // the engine's level is watched in half seconds
constexpr const SFXSpace kNeutral{};

// The first snprintf only measures: 12 characters give a string of 12, and the second call writes
// 13 bytes, the last being the terminator std::string already has room for. A failed measurement
// is negative and becomes an empty string.
std::string printed(const char* pattern, auto... values) {
    const int n = std::snprintf(nullptr, 0, pattern, values...);
    std::string out(size_t(std::max(n, 0)), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, values...);
    return out;
}

// The separator goes before every part but the first, so one part stands alone and an empty list
// gives an empty string.
std::string joinList(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

// Padded to `width` characters, not bytes: the labels are Spanish.
std::string padded(const std::string& text, size_t width) {
    // UTF-8 continuation bytes have the top bits 10 and are not counted. "ralentí" is 8 bytes but
    // 7 characters, so a width of 40 adds 33 spaces. Text already wider is returned uncut.
    size_t characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return text + std::string(width > characters ? width - characters : 0, ' ');
}

// One stretch of the drive script. The input function gets the time since its own phase began, so
// a phase can be moved without changing its function.
struct Phase {
    float duration;
    const char* label;
    std::function<DriverInput(float t)> input;
};

// Eight phases, 26 s together, run in this order on one vehicle, so each begins with the speed,
// gear and engine speed the one before left behind. The array is built once, on the first call.
const std::array<Phase, 8>& script() {
    static const std::array<Phase, 8> phases{{
        {2.0f, "ralentí", [](float) { return DriverInput{}; }},
        {11.0f, "a fondo (cambios automáticos)", [](float) { return DriverInput{.gas = 1}; }},
        {2.5f, "suelta (retención)", [](float) { return DriverInput{}; }},
        {3.0f, "a fondo con nitro", [](float) { return DriverInput{.gas = 1, .nos = true}; }},
        {1.0f, "suelta", [](float) { return DriverInput{}; }},
        {2.0f, "frenada fuerte", [](float) { return DriverInput{.brake = 1}; }},
        {2.5f, "gas y freno de mano girando (derrape)",
         [](float t) {
             // For 0.6 s the throttle is half open against the hand brake, then full. The hand
             // brake lets go at 0.8 s, so both overlap for 0.2 s, with the steering hard right
             // throughout.
             return DriverInput{.gas = t < 0.6f ? 0.5f : 1.0f, .steerRight = 1, .handBrake = t < 0.8f ? 1.0f : 0.0f};
         }},
        {2.0f, "ralentí", [](float) { return DriverInput{}; }},
    }};
    return phases;
}

// What both modes drive: the car's physics on a flat plane and the sound world's library and mixer.
struct Rig {
    // The world is referred to, not owned, so it and its mixer outlive the rig.
    explicit Rig(const std::vector<std::string>& arguments) : world(SFXWorld::shared(arguments)) {}
    fs::path root;
    // Declared before the vehicle, which is built on it, so that it is destroyed after the
    // vehicle.
    FlatGround ground{0};
    std::unique_ptr<PVehicle> vehicle;
    SFXWorld& world;
};

// The causes are kept apart so that test() can say which data is missing; live() turns everything
// but ready into exit status 1.
enum class SetUp { ready, failed, noPhysics, noSound };

// Each check builds on the ones before: the folder, the car's physics, the sound world at 48000
// Hz, the car's sounds. The vehicle is made last, so rig.vehicle stays null after any result but
// ready.
SetUp setUp(Rig& rig, const std::vector<std::string>& arguments, const std::string& car) {
    const std::optional<fs::path> root = SFXTests::root(arguments);
    if (!root) return SetUp::failed;
    rig.root = *root;
    try {
        // Built only to see whether it throws; the object is gone at the end of the block and
        // nothing is read from it.
        GameData data(*root);
    } catch (const Error&) {
        return SetUp::noPhysics;
    }
    // An undecodable physics.json is named by the loader itself.
    const std::shared_ptr<const PhysicsFile> physics = PhysicsFile::load(*root);
    // A file that did not load and a car it does not list both end up as an empty optional here.
    const std::optional<VehicleSpecs> specs = physics ? physics->specs(car) : std::nullopt;
    if (!specs) return SetUp::noPhysics;
    // lib and mixer are checked here once, which lets both modes dereference them without checks
    // of their own.
    if (!rig.world.prepare(*root, kRate) || !rig.world.lib || !rig.world.mixer) return SetUp::failed;
    if (!rig.world.lib->carSounds(car)) return SetUp::noSound;
    rig.vehicle = std::make_unique<PVehicle>(*specs, glm::vec3(0.92f, 0.65f, 2.3f), rig.ground);
    rig.vehicle->place({0, 0, 0}, 0, 5);
    return SetUp::ready;
}

// 1 m/s is 3.6 km/h, so 20 m/s gives 72. The length takes in all three axes, so vertical movement
// counts too.
double kmh(const PVehicle& v) { return double(glm::length(v.rb.linearVel)) * 3.6; }

// The render pull of the test: the mixer on a graph of its own, pulled on this thread.
struct OfflineRender {
    std::shared_ptr<platform::AudioGraph> graph;
    std::vector<float> left, right;

    // Returns the error text, or nothing on success. It has to succeed before render() is called,
    // because it makes the graph and sizes the buffers.
    std::optional<std::string> start(SFXMixer& mixer) {
        try {
            graph = std::make_shared<platform::AudioGraph>();
            const std::shared_ptr<platform::AudioSource> node = mixer.makeNode();
            graph->attach(node);
            left.assign(kRenderFrames, 0);
            right.assign(kRenderFrames, 0);
            // Asks for zero frames, which tries the graph before the first real step without
            // needing any audio from it.
            if (!graph->attached(node) || !graph->renderOffline(left.data(), right.data(), 0))
                return std::string("la mezcla no se pudo conectar");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    }
    // Each pull writes from the start of the same two buffers, so a caller copies them before the
    // next one. frames must not exceed kRenderFrames.
    bool render(int frames) { return graph->renderOffline(left.data(), right.data(), frames); }
};

// Both channels grow by the same count, so the length of left stands for the pair.
struct Recording {
    std::vector<float> left, right;
    void append(const OfflineRender& r, int frames) {
        left.insert(left.end(), r.left.begin(), r.left.begin() + frames);
        right.insert(right.end(), r.right.begin(), r.right.begin() + frames);
    }
    int64_t frames() const { return int64_t(left.size()); }
};

// Left over right in dB over [from, to), cut at the end of the recording.
double balance(const Recording& r, int64_t from, int64_t to) {
    // Sums of squares, compared as a power ratio: four times the energy on the left gives about 6
    // dB, and a negative result means the right is louder. The floors keep a silent right side
    // from dividing by zero and limit the result to −90 dB, which is also what an empty window
    // gives.
    double l = 0, rr = 0;
    for (int64_t k = from; k < std::min(to, r.frames()); ++k) {
        l += double(r.left[size_t(k)]) * r.left[size_t(k)];
        rr += double(r.right[size_t(k)]) * r.right[size_t(k)];
    }
    return 10 * std::log10(std::max(l / std::max(rr, 1e-9), 1e-9));
}

// Reads the pitch back from the bank's cycle length at the synthesiser's current position, not
// from the samples; varnoPitchCheck() measures the samples themselves.
std::string pitchLine(const std::shared_ptr<const VarnoData>& bank, const std::string& label) {
    VarnoSynth synth(bank);
    synth.start(bank->minFrequency);
    std::vector<int16_t> packet(1024);
    std::vector<std::string> items;
    double worst = 0;
    for (int j = 0; j <= 6; ++j) {
        // Seven evenly spaced targets with both ends included: a bank from 1000 to 7000 rpm is
        // tried at 1000, 2000 and so on up to 7000.
        const float target = bank->minFrequency + (bank->maxFrequency - bank->minFrequency) * float(j) / 6;
        synth.update(target, 60);
        // One synthesiser carries on from target to target, so 40 packets go by first to give it
        // time to reach the new one. Their samples are not used.
        for (int k = 0; k < 40; ++k) synth.nextPacket(packet);
        // One engine cycle is two turns.
        const double measured = double(bank->sampleRate) / double(bank->cyclePeriod(synth.currentCycle + 0.5f)) * 120;
        items.push_back(printed("%.0f→%.0f", double(target), measured));
        worst = std::max(worst, std::abs(measured - target) / target);
    }
    return printed("Varno %s: RPM pedida → sintetizada %s · error máx. %.1f %%", label.c_str(), joinList(items, " ").c_str(),
                  worst * 100);
}

struct PassBy {
    double farBehind = 0, crossing = 0;
};

// A police car passes on the listener's left at 35 m/s, crashes follow and a horn sounds.
PassBy policePassBy(SFXWorld& world, OfflineRender& render, Recording& recording) {
    SFXLibrary& lib = *world.lib;
    SFXMixer& mixer = *world.mixer;
    // Replaces the shared world's list with one default listener, so that nothing left in it takes
    // part in the pass.
    world.listeners.assign(1, SFXListener{});
    std::shared_ptr<SFXSampleVoice> siren;
    if (const auto bank = lib.miscBank("SIREN_MB"))
        if (const auto sample = lib.sample(*bank, 2)) {
            siren = std::make_shared<SFXSampleVoice>(sample, sample->loop.has_value(), "test-siren");
            mixer.add(siren);
        }
    std::shared_ptr<SFXVarnoVoice> cop;
    // Each lookup may come up empty. Without a record, engine, file name or bank the pass goes on
    // without this voice, as it does without the siren.
    if (const SFXRecord* record = lib.carSounds("copmidsize"))
        if (const auto engine = record->text("engine"))
            if (const auto entry = lib.engines().find(*engine); entry != lib.engines().end())
                if (const auto file = entry->second.text("Filename_VarnoAccel"))
                    if (const auto bank = lib.varno(*file)) {
                        cop = std::make_shared<SFXVarnoVoice>(bank, "test-cop");
                        mixer.add(cop);
                    }
    // A fixed seed, so that the random choices made for the crashes repeat from run to run.
    SplitMix rng(99);
    const char* severities[] = {"VLIT", "LIT", "MED", "HRD"};
    int crashes = 0;
    bool honked = false;
    std::shared_ptr<SFXSampleVoice> horn;
    const int64_t start = recording.frames();
    for (float t = 0; t < kPassBySeconds; t += kStep) {
        // x starts at −160 m and reaches 0 after 160 / 35, about 4.6 s, while y stays at 8.
        const SFXSpace s = world.space({35 * t - 160, 8, 1}, {35, 0, 0}, 18, 500);
        {
            // Both voices are already in the mixer, so their parameters change together under its
            // lock. The lock is released again before the mixer is pulled on this same thread.
            std::lock_guard guard(mixer.lock);
            if (siren) {
                siren->params.gainL = s.gainL * 0.55f, siren->params.gainR = s.gainR * 0.55f;
                siren->params.pitch = s.pitch, siren->params.varnoFreq = 5200;
                siren->params.lowpass = std::max(s.lowpass, 2500.0f);
            }
            if (cop) {
                cop->params.gainL = s.gainL * 0.45f, cop->params.gainR = s.gainR * 0.45f;
                cop->params.pitch = s.pitch, cop->params.varnoFreq = 5200;
                cop->params.lowpass = s.lowpass;
            }
        }
        // Four crashes of rising severity, at 5.0, 5.6, 6.2 and 6.8 s. crashes is both the count
        // so far and the index of the next severity, and the first condition keeps that index
        // inside the array.
        while (crashes < 4 && t >= 5 + 0.6f * float(crashes))
            world.playStitch(std::string("CRSH_CAR_2_WALL_FRNT_") + severities[crashes++], world.space({3, 0, 0}, {}, 10, 400),
                             rng);
        if (!honked && t >= 8) {
            honked = true;
            if (const auto bank = lib.miscBank("TRAFFIC_MB"))
                if (const auto sample = lib.sample(*bank, 2)) {
                    const SFXSpace h = world.space({-6, 4, 1}, {}, 12, 400);
                    horn = std::make_shared<SFXSampleVoice>(sample, false, "test-horn");
                    // The gains are set before the voice is added, so the mixer does not see it
                    // with its default level.
                    horn->params.gainL = h.gainL * 0.6f, horn->params.gainR = h.gainR * 0.6f;
                    mixer.add(horn);
                }
        }
        // A failed pull ends the pass early; balance() then works with the frames there are.
        if (!render.render(kStepFrames)) break;
        recording.append(render, kStepFrames);
    }
    {
        std::lock_guard guard(mixer.lock);
        for (SFXVoice* v : {static_cast<SFXVoice*>(siren.get()), static_cast<SFXVoice*>(cop.get()),
                            static_cast<SFXVoice*>(horn.get())})
            if (v) v->params.stop = true;
    }
    // In the first 3 s the car goes from x = −160 to −55, in the next 3 s from −55 to 50, which
    // takes in the crossing. start skips the drive script that the recording already holds.
    return {balance(recording, start, start + kWindow), balance(recording, start + kWindow, start + 2 * kWindow)};
}

std::string upper(std::string text) {
    // toupper() is defined only for values of unsigned char and EOF, so a negative char has to be
    // converted first.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::optional<int> handleDrive(const std::vector<std::string>& arguments) {
    // Checked first, so --sound-live wins when both options are given. Without a number it runs
    // for 3 s.
    if (CommandLine::present(arguments, "--sound-live")) {
        return live(arguments, CommandLine::number(arguments, "--sound-live").value_or(3));
    }
    if (CommandLine::present(arguments, "--sound-test"))
        return test(arguments, CommandLine::optionalValueAfter(arguments, "--sound-test").value_or(kDefaultCar));
    return std::nullopt;
}

int live(const std::vector<std::string>& arguments, double seconds) {
    Rig rig(arguments);
    if (setUp(rig, arguments, kDefaultCar) != SetUp::ready) return 1;
    SFXWorld& world = rig.world;
    const std::unique_ptr<SFXCarSound> sound = SFXCarSound::make(world, kDefaultCar, true, 3);
    if (!sound) return 1;
    world.startOutput();
    const auto begin = std::chrono::steady_clock::now();
    // A negative length is raised to 0; the loop then does not run and the report shows 0 steps.
    const auto end = begin + std::chrono::duration<double>(std::max(seconds, 0.0));
    int steps = 0;
    float peak = 0;
    while (std::chrono::steady_clock::now() < end) {
        rig.vehicle->step(DriverInput{.gas = 1});
        sound->update(SFXCarState(*rig.vehicle), kStep, kNeutral);
        {
            std::lock_guard guard(world.mixer->lock);
            // The output runs by itself meanwhile, so the mixer's peak is looked at once per step
            // and the highest value kept.
            peak = std::max(peak, world.mixer->peak.load());
        }
        ++steps;
        // The sleep comes on top of the step's work and may overrun, so 3 s give at most about 180
        // steps; the number reached is part of the report.
        std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / 60));
    }
    float master = 0;
    {
        std::lock_guard guard(world.mixer->lock);
        master = world.mixer->master;
    }
    std::printf("Sonido en tiempo real: %s · %d pasos · %.0f rpm al final · pico de la mezcla antes del volumen %.2f "
                "(volumen %.0f %%)\n",
                world.outputRunning() ? "SDL sonando" : "SDL NO arrancó", steps, double(rig.vehicle->engine.rpm),
                double(peak), double(master) * 100);
    std::fflush(stdout);
    sound->remove();
    return 0;
}

int test(const std::vector<std::string>& arguments, const std::string& car) {
    Rig rig(arguments);
    // Only ready leaves the switch. Past it the library, the mixer, the car's sounds and the
    // vehicle are known to exist.
    switch (setUp(rig, arguments, car)) {
    case SetUp::ready: break;
    case SetUp::failed: return 1;
    case SetUp::noPhysics: std::fprintf(stderr, "Sin physics.json o sin el coche %s\n", car.c_str()); return 1;
    case SetUp::noSound: std::fprintf(stderr, "sound.json no tiene el coche %s\n", car.c_str()); return 1;
    }
    SFXWorld& world = rig.world;
    SFXLibrary& lib = *world.lib;
    SFXMixer& mixer = *world.mixer;
    {
        std::lock_guard guard(mixer.lock);
        // Full volume and no mute, so that the measured levels and the WAV file do not depend on
        // the settings the shared mixer came with.
        mixer.master = 1;
        mixer.muted = false;
    }
    const std::unique_ptr<SFXCarSound> sound = SFXCarSound::make(world, car, true, 1);
    // setUp() has already found this car in the library, so the pointer is not null.
    const SFXRecord& record = *lib.carSounds(car);
    const auto named = [](const std::optional<std::string>& s, const char* missing) { return s.value_or(missing); };
    const std::optional<EngineAudioSpec> spec = sound->engine ? std::optional(sound->engine->spec) : std::nullopt;
    std::printf("Prueba de sonido · %s · motor %s (%s / %s) · turbo %s · cambio %s\n", car.c_str(),
                named(record.text("engine"), "-").c_str(), named(spec ? spec->accel : std::nullopt, "-").c_str(),
                named(spec ? spec->decel : std::nullopt, "-").c_str(), named(record.text("turbo"), "no").c_str(),
                named(record.text("shift"), "-").c_str());
    std::fflush(stdout);

    OfflineRender render;
    if (const std::optional<std::string> error = render.start(mixer)) {
        std::fprintf(stderr, "SDL (render manual): %s\n", error->c_str());
        return 1;
    }

    Recording recording;
    PVehicle& vehicle = *rig.vehicle;
    std::vector<std::string> trace;
    double logic = 0, mix = 0, loudest = 0;
    float scriptTime = 0;
    int64_t step = 0;
    // The engine layer on its own: what its two voices put into the mix.
    const auto engineHeard = [&sound] {
        // heard is a running total, so the loop below subtracts the previous reading to get the
        // energy of one step. A voice the car lacks adds nothing.
        double e = 0;
        for (const auto& v : {sound->accelV, sound->decelV})
            if (v) e += v->heard;
        return e;
    };
    // Mean energy per frame in decibels: 12000 over 24000 frames is 0.5, about −3 dBFS. The floors
    // prevent a division by zero and hold silence at −120 dB.
    const auto dBFS = [](double energy, double frames) { return 10 * std::log10(std::max(energy / std::max(frames, 1.0), 1e-12)); };
    double engineSoFar = engineHeard();
    for (const Phase& phase : script()) {
        double energy = 0, peak = 0;
        // Over the phase and its quietest half second.
        double engineEnergy = 0, engineWindow = 0, engineLowest = INFINITY;
        // Starts from zero in each phase. A window that is not full when the phase ends is left
        // out of the minimum.
        int windowSteps = 0;
        float lowRPM = INFINITY, highRPM = -INFINITY;
        std::set<int> gears;
        int64_t frames = 0;
        for (float t = 0; t < phase.duration; t += kStep) {
            // t0 to t1 covers the input, the physics and the sound's update, and the time after t1
            // the mixing alone. Copying and measuring the frames counts in neither.
            const double t0 = platform::mediaTime();
            vehicle.step(phase.input(t));
            sound->update(SFXCarState(vehicle), kStep, kNeutral);
            const double t1 = platform::mediaTime();
            if (!render.render(kStepFrames)) {
                std::fprintf(stderr, "render manual falló\n");
                return 1;
            }
            mix += platform::mediaTime() - t1;
            logic += t1 - t0;
            recording.append(render, kStepFrames);
            const double engineNow = engineHeard();
            engineEnergy += engineNow - engineSoFar;
            engineWindow += engineNow - engineSoFar;
            engineSoFar = engineNow;
            if (++windowSteps == kEngineWindowSteps) {
                engineLowest = std::min(engineLowest, dBFS(engineWindow, kEngineWindowSteps * kStepFrames));
                engineWindow = 0;
                windowSteps = 0;
            }
            for (int k = 0; k < kStepFrames; ++k) {
                const double l = render.left[size_t(k)], r = render.right[size_t(k)];
                // The two channels are averaged, so a signal equal on both sides reads the same as
                // one of them measured alone.
                energy += (l * l + r * r) / 2;
                peak = std::max({peak, std::abs(l), std::abs(r)});
            }
            frames += kStepFrames;
            lowRPM = std::min(lowRPM, vehicle.engine.rpm);
            highRPM = std::max(highRPM, vehicle.engine.rpm);
            // Shown one below the engine's own number: its gear 2 appears as 1. The set keeps each
            // gear once, in ascending order.
            gears.insert(vehicle.engine.gear - 1);
            // The first step and every 30th after it: twice a second.
            if (step++ % 30 == 0) {
                const EngineAudioOut out = sound->engine ? sound->engine->out : EngineAudioOut{};
                trace.push_back(printed("  t %5.1f  %6.0f rpm  marcha %d  %5.1f km/h  audio %5.0f  VARNO %5.0f  acel %.2f  "
                                       "desac %.2f  par %3.0f%s",
                                       double(scriptTime), double(vehicle.engine.rpm), vehicle.engine.gear - 1, kmh(vehicle),
                                       double(out.audioRPM), double(out.varnoFreq), double(out.accelGain),
                                       double(out.decelGain), double(out.torque),
                                       sound->engine && sound->engine->shifting() ? "  (cambio)" : ""));
            }
            scriptTime += kStep;
        }
        std::vector<std::string> gearList;
        for (const int g : gears) gearList.push_back(std::to_string(g));
        loudest = std::max(loudest, peak);
        std::printf("  %s %4.1f s · %5.0f–%5.0f rpm · marchas %s · nivel %5.1f dBFS · pico %.2f · %3.0f km/h al final\n",
                    padded(phase.label, 40).c_str(), double(phase.duration), double(lowRPM), double(highRPM),
                    joinList(gearList, ",").c_str(), 10 * std::log10(std::max(energy / double(std::max<int64_t>(frames, 1)), 1e-12)),
                    peak, kmh(vehicle));
        // The engine layer on its own line, so the phase line keeps its format.
        std::printf("    motor %5.1f dBFS, mín. %5.1f\n", dBFS(engineEnergy, double(frames)),
                    std::isfinite(engineLowest) ? engineLowest : dBFS(engineEnergy, double(frames)));
    }
    // The trace is gathered on every run, about 52 lines for the 26 s script, and printed only on
    // request.
    if (CommandLine::present(arguments, "--sound-trace")) std::printf("%s\n", joinList(trace, "\n").c_str());
    std::vector<std::string> events;
    for (const auto& [name, count] : sound->events) events.push_back(name + " ×" + std::to_string(count));
    std::printf("Sonidos lanzados: %s\n", joinList(events, " · ").c_str());
    std::fflush(stdout);

    // Runs after the script's levels are printed, so siren and crashes do not enter them, and
    // before the WAV file is written, which therefore ends with the pass.
    const PassBy passBy = policePassBy(world, render, recording);
    std::printf("Pasada de policía (sirena + motor): izquierda − derecha %.1f dB lejos detrás y %.1f dB al cruzar (pasa por "
                "la izquierda: debe subir) · golpes VLIT→HRD y claxon\n",
                passBy.farBehind, passBy.crossing);

    const fs::path wav = AudioTests::outDir("sound-test") / (upper(car) + ".wav");
    std::vector<float> interleaved;
    // Two values per frame, left then right: 35 s at 48000 Hz come to 3360000.
    interleaved.reserve(size_t(recording.frames()) * 2);
    for (int64_t k = 0; k < recording.frames(); ++k) {
        interleaved.push_back(recording.left[size_t(k)]);
        interleaved.push_back(recording.right[size_t(k)]);
    }
    if (!AudioTests::writeWav(interleaved, 2, kRate, 32767, wav)) return 1;
    const double length = double(recording.frames()) / kRate;
    size_t voices = 0;
    {
        std::lock_guard guard(mixer.lock);
        voices = mixer.voices.size();
    }
    std::printf("WAV: %s (%.1f s, pico %.2f) · coste: lógica %.1f ms + mezcla %.1f ms por segundo de audio (%.2f %% de un "
                "núcleo) · %zu voces\n",
                wav.c_str(), length, loudest, logic * 1000 / length, mix * 1000 / length, (logic + mix) / length * 100, voices);

    // An engine bank that does not read has no pitch to check; the library has said why.
    if (spec && spec->accel)
        if (const std::shared_ptr<const VarnoData> bank = lib.varno(*spec->accel)) {
            std::printf("%s\n", pitchLine(bank, *spec->accel).c_str());
            std::printf("%s\n", varnoPitchCheck(bank, *spec->accel).c_str());
        }
    std::fflush(stdout);
    sound->remove();
    return 0;
}

std::string varnoPitchCheck(const std::shared_ptr<const VarnoData>& bank, const std::string& label) {
    // Only the last 16000 samples are examined. Sixty packets give up to 61440, so the start-up is
    // then left out; a shorter output is used whole.
    constexpr size_t kKept = 16000;
    std::vector<std::string> items;
    double worst = 0;
    for (const float f : {0.1f, 0.35f, 0.6f, 0.85f}) {
        // With a bank from 1000 to 8000 rpm, 0.1 gives 1700 and 0.85 gives 6950; the ends
        // themselves are not tried.
        const float target = bank->minFrequency + (bank->maxFrequency - bank->minFrequency) * f;
        VarnoSynth synth(bank);
        // A new synthesiser for each target, started right on it, so nothing carries over from the
        // previous measurement.
        synth.start(target);
        std::vector<int16_t> packet(1024, 0);
        std::vector<float> output;
        for (int k = 0; k < 60; ++k) {
            const int length = synth.nextPacket(packet);
            // Takes only as many samples as the packet is said to hold; the clamp keeps a count
            // outside the buffer from reading past it.
            output.insert(output.end(), packet.begin(), packet.begin() + std::clamp(length, 0, int(packet.size())));
        }
        if (output.size() > kKept) output.erase(output.begin(), output.end() - std::ptrdiff_t(kKept));
        // One cycle is two turns, so there are rpm / 120 cycles a second. At 32000 samples per
        // second and 3000 rpm a cycle lasts 1280 samples.
        const double cycle = double(bank->sampleRate) * 120 / target;
        // The search covers 0.8 to 1.25 cycles, 1024 to 1600 samples in that example, so that half
        // or double the period, which can also correlate well, is out of reach.
        const int lag = SFXAnalysis::period(output, int(std::floor(cycle * 0.8)), int(std::floor(cycle * 1.25)));
        // In the same example a lag of 1290 samples reads as about 2977 rpm, an error of 0.8 %.
        // The floor of 1 guards the division.
        const double measured = double(bank->sampleRate) * 120 / std::max(lag, 1);
        items.push_back(printed("%.0f→%.0f", double(target), measured));
        worst = std::max(worst, std::abs(measured - target) / target);
    }
    return printed("Varno %s (salida medida, ciclo por autocorrelación): %s · error máx. %.1f %%", label.c_str(),
                  joinList(items, " ").c_str(), worst * 100);
}

}  // namespace sorvanne::SFXTests
