/*
 * Decides each frame which vehicles are heard, from where and how loudly, and keeps the mixer's
 * voices in step with that choice. `prepare` must have loaded the library and made the mixer
 * before voices can start. `update` settles the listeners first, because the distances and ranges
 * used afterwards are measured from them, then serves the cars, sirens, police engines and
 * traffic. Lasting voices are held per vehicle and stopped once the vehicle is no longer chosen,
 * while one-shots are handed to the mixer and left to end there. Parameters of a voice already in
 * the mixer are written under its lock.
 */
#include "audio/sfx/SFXWorld.h"

#include "ai/AIVehicle.h"
#include "audio/sfx/SFXCarSound.h"
#include "audio/sfx/SFXLibrary.h"
#include "audio/sfx/SFXMixer.h"
#include "audio/sfx/SFXVoice.h"
#include "core/CommandLine.h"
#include "core/OptionTable.h"
#include "core/JsonNumber.h"
#include "core/JsonRead.h"
#include "core/SettingsFile.h"
#include "crash/CrashSounds.h"
#include "physics/PVehicle.h"
#include "core/Warn.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioOutput.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <numeric>

namespace sorvanne {
namespace {

constexpr size_t kSirens = 4, kCopEngines = 3, kTrafficLoops = 6, kOpponents = 4;
constexpr float kSirenRange = 500, kCopEngineRange = 150, kTrafficRange = 70;
constexpr float kHeliRange = 600, kChopPeriod = 0.11764706f;

// A negative speed turns the velocity against the heading, so a reversing car is heard moving
// backwards. The vertical part is left at zero.
glm::vec3 soundVelocity(const AIVehicle& v) { return {std::cos(v.yaw) * v.speed, std::sin(v.yaw) * v.speed, 0.0f}; }

// Overwrites pitch and low-pass as well as both gains, so a caller with its own limits has to
// apply them after this call.
void place(SFXVoiceParams& params, const SFXSpace& s, float gain) {
    params.gainL = s.gainL * gain;
    params.gainR = s.gainR * gain;
    params.pitch = s.pitch;
    params.lowpass = s.lowpass;
}

// The integer part of `v` in digits, however large: a gain from the settings may be any float.
std::string wholePart(double v) {
    // The largest float times 100 has 41 digits, which fits here with a sign and the terminator.
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", std::trunc(v) + 0.0);  // no "-0"
    return text;
}

// Strips trailing digits so that numbered variants share one key: "hit1" and "hit02" both give
// "hit". A name made only of digits gives an empty key.
std::string stitchGroup(const std::string& name) {
    size_t end = name.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
    return name.substr(0, end);
}

}  // namespace

SFXWorld& SFXWorld::shared(const std::vector<std::string>& arguments) {
    // Never destroyed: closing the sound card from a static destructor at exit would wait for an
    // audio thread that a forked child or a library shut down first no longer has.
    static SFXWorld& world = *new SFXWorld(readSettings());
    // The first caller with a command line brings it, whichever mode runs; later ones would only
    // undo what the game changed since.
    static bool argumentsRead = false;
    if (!argumentsRead && !arguments.empty()) {
        argumentsRead = true;
        world.applyArguments(arguments);
    }
    return world;
}

SFXWorld::SFXWorld() : SFXWorld(Settings{}) {}

SFXWorld::SFXWorld(Settings s) : settings(s) {}

SFXWorld::~SFXWorld() {
    // The device stops pulling before the graph and the mixer go.
    output_.reset();
}

SFXWorld::Settings SFXWorld::readSettings() {
    namespace Says = JsonRead::Says;
    const Settings defaults;
    const std::optional<nlohmann::json> value = SettingsFile::read("sound");
    if (!value) return defaults;
    // The record is read whole: a field of another type costs both their defaults.
    const auto fallBack = [&](const std::string& place, std::string_view says) {
        warn(SettingsFile::path().string() + ": «" + place + "»" + std::string(says) +
             "; se usan los valores por defecto (true y 0.8)");
        return defaults;
    };
    if (!value->is_object()) return fallBack("sound", Says::object);
    // Both fields are checked for type before either absence counts, so a lone `master` that is
    // not a number is still reported, while a lone valid one quietly gives the defaults.
    const nlohmann::json* on = JsonRead::optional(*value, "enabled");
    const nlohmann::json* gain = JsonRead::optional(*value, "master");
    if (on && !on->is_boolean()) return fallBack("sound.enabled", Says::boolean);
    if (gain && !gain->is_number()) return fallBack("sound.master", Says::number);
    // Any gain a float holds is the player's; past float range it would be infinite.
    const std::optional<float> master = gain ? JsonRead::asFloat(JsonRead::Number::of(*gain)) : std::nullopt;
    if (gain && !master) return fallBack("sound.master", Says::finite);
    // A missing field keeps the defaults without a word.
    if (!on || !master) return defaults;
    return {on->get<bool>(), *master};
}

// An absent argument leaves its setting as it was, so sound disabled in the settings stays
// disabled whatever the volume given here.
void SFXWorld::applyArguments(Settings& s, const std::vector<std::string>& arguments) {
    if (CommandLine::present(arguments, "--sound-off")) s.enabled = false;
    if (const auto v = CommandLine::number(arguments, "--volume")) s.master = float(*v);
}

// Without a mixer only the settings change; `prepare` copies them over when it creates one.
void SFXWorld::applyArguments(const std::vector<std::string>& arguments) {
    applyArguments(settings, arguments);
    if (!mixer) return;
    std::lock_guard guard(mixer->lock);
    mixer->master = settings.master;
    mixer->muted = !settings.enabled;
}

// Loads the library when there is none or the root has changed. A failed load returns before the
// mixer is made and leaves `lib` empty, so the next call tries again. The mixer is created once
// and keeps the rate of that first call, whatever `outRate` later calls bring.
bool SFXWorld::prepare(const std::filesystem::path& root, double outRate) {
    if (!lib || triedRoot != root) {
        triedRoot = root;
        std::string why;
        lib = SFXLibrary::load(root, &why);
        if (!lib) {
            std::error_code error;
            // A sound folder that is there but whose index is unusable is named with its fault first.
            if (std::filesystem::exists(root / "sound", error)) report("Sonido: " + why);
            report("Sonido: no hay " + root.string() + "/sound (vuelve a convertir el disco)");
            return false;
        }
        // The table holds indices into the library just loaded, so entries from an earlier one
        // must not survive.
        stitchByName.clear();
        const auto& stitches = lib->stitches();
        for (size_t i = 0; i < stitches.size(); ++i)
            if (stitches[i] && stitches[i]->name) stitchByName[stitchGroup(*stitches[i]->name)].push_back(int(i));
        report("Sonido: " + std::to_string(lib->bankNames().size()) + " bancos, " +
               std::to_string(lib->varnoNames().size()) + " motores, " + std::to_string(lib->cars().size()) +
               " coches · volumen " + wholePart(double(settings.master) * 100) + " %" +
               (settings.enabled ? "" : " (apagado)"));
    }
    if (!mixer) {
        mixer = std::make_shared<SFXMixer>(outRate);
        mixer->master = settings.master;
        mixer->muted = !settings.enabled;
    }
    return true;
}

// Does nothing before `prepare` has made the mixer or while a device is open. The graph outlives
// `stopOutput`, so a restart reuses it and the mixer's node is attached just once; a second node
// would render the same voices twice. A failed open leaves `output_` empty, and a later call may
// try again.
void SFXWorld::startOutput() {
    if (!mixer || output_) return;
    if (!graph_) {
        graph_ = std::make_shared<platform::AudioGraph>();
        graph_->attach(mixer->makeNode());
    }
    std::string error;
    output_ = platform::AudioOutput::open(graph_, error);
    if (!output_) {
        std::fprintf(stderr, "Sonido: SDL no arranca: %s\n", error.c_str());
        std::fflush(stderr);
    }
}

void SFXWorld::stopOutput() { output_.reset(); }

// Distance to the nearest listener. With no listeners it is 0, which falls inside the ranges
// tested in this file.
float SFXWorld::listenerDistance(glm::vec3 p) const {
    if (listeners.empty()) return 0;
    float d = glm::length(p - listeners.front().position);
    for (const SFXListener& l : listeners) d = std::min(d, glm::length(p - l.position));
    return d;
}

SFXListener SFXWorld::cameraListener(const Frame& f) {
    SFXListener l;
    l.position = f.carCamEye ? *f.carCamEye : f.drive ? f.chasePos : f.camPos;
    // While driving, the direction follows the chase camera even when the position comes from
    // `carCamEye`. The tiny upward offset keeps normalize from dividing by zero when the camera
    // sits on its target.
    if (f.drive)
        l.forward = glm::normalize(f.chaseTarget - f.chasePos + glm::vec3(0, 0, 0.0001f));
    else
        l.forward = {std::cos(f.pitch) * std::cos(f.yaw), std::cos(f.pitch) * std::sin(f.yaw), std::sin(f.pitch)};
    // Needs an earlier position and a positive dt; otherwise the listener keeps its default
    // velocity. Moving 2 units in 0.1 gives 20.
    if (lastListenerPos && f.dt > 0) l.velocity = (l.position - *lastListenerPos) / f.dt;
    lastListenerPos = l.position;
    return l;
}

// Places local cars by their index instead of their position. Of two, the first gets gains of
// about 0.87 left and 0.49 right and the second the reverse; three or more all sit in the centre
// at about 0.71. Taking cosine and sine of one angle keeps the summed power at 1.
SFXSpace SFXWorld::localSpace(int i, int count) {
    if (count < 2) return {};
    const float theta = count == 2 ? (i == 0 ? 0.5105088f : 1.0602875f) : 0.7853981f;
    SFXSpace s;
    s.gainL = std::cos(theta);
    s.gainR = std::sin(theta);
    return s;
}

// The order of the steps matters: listeners before any distance, `soundingCars` before
// `updateCarSounds`, which walks it in parallel, and `clock` last, so the siren times of one frame
// share a single reading.
void SFXWorld::update(const Frame& f) {
    if (mixer) {
        std::lock_guard guard(mixer->lock);
        // A held game is muted, not stopped: the mixer glides to silence over one block and goes
        // on rendering, so looping voices are still there on release.
        mixer->muted = !settings.enabled || f.held;
    }
    std::vector<SFXListener> provided;
    if (listenersProvider) provided = listenersProvider();
    if (!provided.empty())
        listeners = std::move(provided);
    else
        listeners.assign(1, cameraListener(f));

    std::vector<std::shared_ptr<Car>> cars;
    if (localCarsProvider)
        cars = localCarsProvider();
    else if (f.drive && f.player)
        cars.push_back(f.player);
    // Marks the border in `cars`: indices below it are local, and the opponents appended
    // afterwards are not.
    const size_t locals = cars.size();
    std::vector<std::pair<float, std::shared_ptr<Car>>> opponents;
    for (const std::shared_ptr<Car>& car : f.racers)
        if (car && std::find(cars.begin(), cars.end(), car) == cars.end())
            opponents.emplace_back(listenerDistance(car->position), car);
    // Comparing distance alone, with a stable sort, leaves equally distant cars in the order of
    // `racers` rather than of their addresses.
    std::stable_sort(opponents.begin(), opponents.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // An opponent pushed out of the nearest four is missing from `cars`, and `updateCarSounds`
    // removes its sound for that reason.
    for (size_t k = 0; k < std::min(opponents.size(), kOpponents); ++k) cars.push_back(opponents[k].second);

    aiPositions.clear();
    for (const std::shared_ptr<AIVehicle>& v : f.ai) aiPositions.push_back(v->pos);
    // A null car still takes a slot, at the origin, so car i stays at index f.ai.size() + i.
    for (const std::shared_ptr<Car>& car : cars) aiPositions.push_back(car ? car->position : glm::vec3(0.0f));

    soundingCars.clear();
    for (size_t i = 0; i < cars.size(); ++i) {
        const std::shared_ptr<Car>& car = cars[i];
        // `updateCarSounds` skips by this same test, and the two must agree. Skipped cars still
        // count in i and `locals`, so the second of two local cars keeps its side when the first
        // is null.
        if (!car || !car->vehicle) continue;
        const bool local = i < locals;
        soundingCars.push_back({car, local,
                                local ? localSpace(int(i), int(locals)) : space(car->position, car->velocity(), 10, 400)});
    }
    crashSounds_ = f.crashSounds;
    crashTime_ = f.crashTime;
    updateCarSounds(cars, locals, f.dt);
    // Held only while the cars use it: the crash world may go before the next frame.
    crashSounds_ = nullptr;

    updateAI(f.ai, f.player.get(), f.dt);
    if (mixer && !output_) trimUnheard();
    clock += f.dt;
}

// Finds or makes a sound for each car, updates it, then removes the sounds whose car was not in
// the list. `soundingCars` must have been built from the same `cars`, as its places are taken in
// order.
void SFXWorld::updateCarSounds(const std::vector<std::shared_ptr<Car>>& cars, size_t locals, float dt) {
    // Compares ownership, not addresses: the weak pointer keeps its control block alive, so a new
    // car at a freed car's address is not taken for the old one, and an expired entry can still be
    // compared.
    const auto sameCar = [](const std::weak_ptr<const Car>& a, const std::shared_ptr<Car>& b) {
        return !a.owner_before(b) && !b.owner_before(a);
    };
    std::vector<bool> seen(carSounds.size(), false);
    auto sounding = soundingCars.begin();
    for (size_t i = 0; i < cars.size(); ++i) {
        const std::shared_ptr<Car>& car = cars[i];
        if (!car || !car->vehicle) continue;
        // Advanced before the later `continue` statements, so a car left silent does not shift the
        // places of those after it.
        const SFXSpace& where = (sounding++)->space;
        auto entry = std::find_if(carSounds.begin(), carSounds.end(), [&](const CarSoundEntry& e) { return sameCar(e.car, car); });
        if (entry != carSounds.end()) {
            seen[size_t(entry - carSounds.begin())] = true;
        } else {
            if (!lib || !mixer) continue;
            const bool local = i < locals;
            std::unique_ptr<SFXCarSound> sound =
                SFXCarSound::make(*this, car->specs ? car->specs->model : std::string(), local, 7919 * uint64_t(i + 1));
            if (!sound) sound = SFXCarSound::make(*this, kFallbackCar, local, uint64_t(i + 1));
            // Without the fallback's record either the car stays silent and is tried again next frame.
            if (!sound) continue;
            carSounds.push_back({car, std::move(sound)});
            // Grows together with `carSounds`; the sweep below indexes both with the same k.
            seen.push_back(true);
            entry = carSounds.end() - 1;
        }
        entry->sound->update(SFXCarState(*car->vehicle), dt, where);
    }
    // Running backwards, an erase moves only entries already examined, so the remaining indices
    // still match `seen`.
    for (size_t k = carSounds.size(); k-- > 0;)
        if (!seen[k]) {
            carSounds[k].sound->remove();
            carSounds.erase(carSounds.begin() + std::ptrdiff_t(k));
        }
}

// `update` sets `crashSounds_` just around `updateCarSounds` and clears it afterwards, so outside
// that span the answer is no.
bool SFXWorld::crashSoundNear(glm::vec3 p) const { return crashSounds_ && crashSounds_->playedRecently(p, crashTime_); }

// With no device pulling blocks, stopped voices would not get to play their fade-out and one-shots
// would pile up, so both are cut here. This writes `finished`, which otherwise belongs to the
// audio thread, and therefore must run only while no output is open.
void SFXWorld::trimUnheard() {
    std::lock_guard guard(mixer->lock);
    std::erase_if(mixer->voices, [](const std::shared_ptr<SFXVoice>& v) { return v->params.stop || v->finished; });
    size_t oneShots = 0;
    // New voices are appended, so counting from the back spares the latest: with a limit of 3 and
    // five one-shots, the oldest two go. Loops and engine voices are not counted.
    for (auto it = mixer->voices.rbegin(); it != mixer->voices.rend(); ++it) {
        const auto* sample = dynamic_cast<const SFXSampleVoice*>(it->get());
        if (sample && !sample->loop && ++oneShots > kMaxUnheardOneShots) (*it)->finished = true;
    }
    std::erase_if(mixer->voices, [](const std::shared_ptr<SFXVoice>& v) { return v->finished; });
}

// Requests a fade: the mixer glides the gains to zero over one block, then drops the voice. It
// takes the mixer's lock, which is not recursive, so the caller must not hold it.
void SFXWorld::stop(const std::shared_ptr<SFXSampleVoice>& voice) {
    std::lock_guard guard(mixer->lock);
    voice->params.stop = true;
}

// Ranks the police cars by distance once and fills both lists from that order, so each gets the
// nearest that qualify and one car may be in both. A car with its lights off does not use up a
// siren place.
void SFXWorld::updateAI(std::span<const std::shared_ptr<AIVehicle>> vehicles, const Car* player, float dt) {
    if (!lib || !mixer) return;
    std::vector<std::pair<float, const AIVehicle*>> near;
    for (const std::shared_ptr<AIVehicle>& v : vehicles)
        if (v->isCop()) near.emplace_back(listenerDistance(v->pos), v.get());
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const bool anywhere = listeners.empty();

    std::vector<const AIVehicle*> sirenCops, engineCops;
    for (const auto& [d, cop] : near) {
        if (sirenCops.size() < kSirens && cop->lights && (anywhere || d < kSirenRange)) sirenCops.push_back(cop);
        if (engineCops.size() < kCopEngines && (anywhere || d < kCopEngineRange)) engineCops.push_back(cop);
    }
    // These run with empty lists too, because that is how the last siren or engine gets stopped.
    updateSirens(sirenCops);
    updateCopEngines(engineCops);
    updateTraffic(vehicles, player, dt);
}

// Keeps one voice per chosen police car: stops those no longer chosen, starts or alternates the
// rest, then places them for this frame.
void SFXWorld::updateSirens(std::span<const AIVehicle* const> cops) {
    const auto chosen = [&](int64_t id) {
        return std::any_of(cops.begin(), cops.end(), [id](const AIVehicle* v) { return v->id == id; });
    };
    for (auto it = sirens.begin(); it != sirens.end();) {
        if (chosen(it->first)) {
            ++it;
            continue;
        }
        stop(it->second.voice);
        it = sirens.erase(it);
    }
    const std::optional<std::string> bank = lib->miscBank("SIREN_MB");
    if (!bank) return;
    for (const AIVehicle* cop : cops) {
        auto entry = sirens.find(cop->id);
        if (entry == sirens.end() || entry->second.switchAt < clock) {
            // A new siren draws its first sound, with a wail at odds of 0.7; after that each
            // switch takes the other one.
            const bool wail = entry != sirens.end() ? !entry->second.wail : rng.nextFloat() < 0.7f;
            if (entry != sirens.end()) {
                // The old voice fades while its successor starts. The entry is erased before the
                // sample is looked up, so if none is found the car is silent and starts afresh
                // next frame.
                stop(entry->second.voice);
                sirens.erase(entry);
                entry = sirens.end();
            }
            if (auto sample = lib->sample(*bank, wail ? 2 : 0)) {
                // A random start in the first half of the sample keeps sirens that begin together
                // out of step: 40000 frames start somewhere in the first 20000.
                const double at = double(rng.nextFloat()) * double(sample->data.size() / 2);
                auto voice = std::make_shared<SFXSampleVoice>(sample, sample->loop.has_value(),
                                                              "siren" + std::to_string(cop->id), at);
                // Added with default gains of 0, so a block rendered before the parameters are
                // written below is silent and the next one glides up.
                mixer->add(voice);
                // For a draw between 0 and 1, a wail lasts 5 to 8 on `clock` and the other sound
                // 2.5 to 5.5.
                const float switchAt = clock + (wail ? 5.0f : 2.5f) + rng.nextFloat() * 3;
                entry = sirens.emplace(cop->id, Siren{std::move(voice), wail, switchAt}).first;
            }
        }
        if (entry == sirens.end()) continue;
        // Computed before the lock is taken, which keeps the audio thread's wait short.
        const SFXSpace s = space(cop->pos + glm::vec3(0, 0, 1.5f), soundVelocity(*cop), 18, kSirenRange);
        std::lock_guard guard(mixer->lock);
        SFXVoiceParams& p = entry->second.voice->params;
        place(p, s, 0.55f);
        // A siren cuts through: never muffled below 2500 Hz.
        p.lowpass = std::max(s.lowpass, 2500.0f);
    }
}

// Imitates gear changes: the load climbs from 0.35 towards 0.9 over each 45 of k, then drops back.
// Speed 20 gives k = 72, which is 27 into the second climb, so 0.6 * 0.55 + 0.35 = 0.68. Anything
// below k = 5, reversing included, idles at 0.02.
float SFXWorld::copEngineLoad(float speed) {
    const float k = speed * 3.6f;
    return k < 5 ? 0.02f : std::fmod(k, 45.0f) / 45 * 0.55f + 0.35f;
}

void SFXWorld::updateCopEngines(std::span<const AIVehicle* const> cops) {
    for (auto it = copEngines.begin(); it != copEngines.end();) {
        const bool chosen = std::any_of(cops.begin(), cops.end(), [&](const AIVehicle* v) { return v->id == it->first; });
        if (chosen) {
            ++it;
            continue;
        }
        {
            // Written out here because `stop` accepts only sample voices.
            std::lock_guard guard(mixer->lock);
            it->second->params.stop = true;
        }
        it = copEngines.erase(it);
    }
    for (const AIVehicle* cop : cops) {
        auto entry = copEngines.find(cop->id);
        if (entry == copEngines.end()) {
            // The type name leads to a car record, that to an engine name, and the engine's record
            // to a bank. A gap at any link leaves `bank` null; the car is then silent and looked
            // up again next frame.
            const SFXRecord* car = lib->carSounds(cop->typeName);
            const std::optional<std::string> engine = car ? car->text("engine") : std::nullopt;
            const auto record = engine ? lib->engines().find(*engine) : lib->engines().end();
            const std::optional<std::string> file =
                record != lib->engines().end() ? record->second.text("Filename_VarnoAccel") : std::nullopt;
            const std::shared_ptr<const VarnoData> bank = file ? lib->varno(*file) : nullptr;
            if (!bank) continue;
            auto voice = std::make_shared<SFXVarnoVoice>(bank, "cop" + std::to_string(cop->id));
            mixer->add(voice);
            entry = copEngines.emplace(cop->id, std::move(voice)).first;
        }
        const SFXSpace s = space(cop->pos, soundVelocity(*cop), 10, kCopEngineRange);
        const VarnoData& bank = *entry->second->voice.synth.data;
        const float t = copEngineLoad(cop->speed);
        std::lock_guard guard(mixer->lock);
        SFXVoiceParams& p = entry->second->params;
        // The load is a fraction of the bank's range: from 1000 to 8000, a load of 0.68 gives
        // 5760.
        p.varnoFreq = bank.minFrequency + t * (bank.maxFrequency - bank.minFrequency);
        place(p, s, 0.75f * 0.6f);
    }
}

// Gives the nearest traffic vehicles in range a looping sound and, now and then, a horn. Only
// those chosen vehicles reach the horn code, so the cooldown of the others stands still.
void SFXWorld::updateTraffic(std::span<const std::shared_ptr<AIVehicle>> vehicles, const Car* player, float dt) {
    const std::optional<std::string> bank = lib->miscBank("TRAFFIC_MB");
    if (!bank) return;
    std::vector<std::pair<float, const AIVehicle*>> near;
    for (const std::shared_ptr<AIVehicle>& v : vehicles) {
        if (v->kind != AIVehicle::Kind::traffic) continue;
        const float d = listenerDistance(v->pos);
        if (listeners.empty() || d < kTrafficRange) near.emplace_back(d, v.get());
    }
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    near.resize(std::min(near.size(), kTrafficLoops));
    for (auto it = traffic.begin(); it != traffic.end();) {
        const bool chosen = std::any_of(near.begin(), near.end(), [&](const auto& n) { return n.second->id == it->first; });
        if (chosen) {
            ++it;
            continue;
        }
        stop(it->second);
        it = traffic.erase(it);
    }
    for (const auto& [d, car] : near) {
        auto entry = traffic.find(car->id);
        // The id's parity picks the sample, so a vehicle gets the same one each time. Adding 2
        // folds negative remainders back: id -3 gives -1, then 1.
        if (entry == traffic.end())
            if (auto sample = lib->sample(*bank, int(((car->id % 2) + 2) % 2))) {
                const double at = double(rng.nextFloat()) * double(sample->data.size() / 2);
                auto voice = std::make_shared<SFXSampleVoice>(sample, sample->loop.has_value(),
                                                              "traffic" + std::to_string(car->id), at);
                mixer->add(voice);
                entry = traffic.emplace(car->id, std::move(voice)).first;
            }
        const glm::vec3 velocity = soundVelocity(*car);
        if (entry != traffic.end()) {
            const SFXSpace s = space(car->pos, velocity, 8, kTrafficRange);
            // Signed: a car backing up sounds lower and quieter than one standing.
            const float speed = car->speed;
            std::lock_guard guard(mixer->lock);
            SFXVoiceParams& p = entry->second->params;
            // Speed 0 gives a gain of 0.0875, 10 about 0.22, and 20 or more 0.35. The pitch must
            // follow `place`, which would overwrite it; its factor rises from 0.8 at rest to 1.2
            // at 25.
            place(p, s, (std::min(speed / 20, 1.0f) * 0.75f + 0.25f) * 0.35f);
            p.pitch = s.pitch * (std::min(speed / 25, 1.0f) * 0.4f + 0.8f);
        }

        float& cooldown = hornCooldown[car->id];
        cooldown -= dt;
        // The random draw comes last, so it is spent only when the player is fast and close
        // enough. A honk waits 6 before the next chance; any other outcome at zero waits 0.5.
        const bool honks = player && cooldown <= 0 && std::abs(player->speed) > 18 &&
                           glm::length(player->position - car->pos) < 9 && rng.nextFloat() < 0.35f;
        if (honks) {
            const SFXRecord* record = lib->carSounds(car->typeName);
            const nlohmann::json* horn = record && record->json().is_object() ? JsonRead::optional(record->json(), "horn") : nullptr;
            const bool eleven = horn && JsonRead::as::integer(*horn, JsonRead::kLoose) == 11;
            if (auto sample = lib->sample(*bank, eleven ? 3 : 2)) {
                const SFXSpace s = space(car->pos, velocity, 12, 120);
                // Up to 0.15 seconds of delay: at most 7200 frames at a rate of 48000.
                const int delay = int(std::floor(double(rng.nextFloat()) * mixer->outRate * 0.15));
                auto voice = std::make_shared<SFXSampleVoice>(sample, false, "horn" + std::to_string(car->id), 0, delay);
                // No lock is needed yet, as the mixer does not hold the voice until `add`.
                place(voice->params, s, 0.6f);
                // Undoes the low-pass `place` just wrote: 24000 is above the mixer's filter
                // threshold, so horns are not muffled.
                voice->params.lowpass = 24000;
                mixer->add(std::move(voice));
            }
            cooldown = 6;
        } else if (cooldown <= 0) {
            cooldown = 0.5f;
        }
    }
}

// Picks a random entry of the group and starts each of its pieces as a separate one-shot, with its
// own delay, level and pitch. All randomness comes from `r`, so the caller's generator decides the
// variation.
void SFXWorld::playStitch(const std::string& prefix, const SFXSpace& where, SplitMix& r) {
    if (!lib || !mixer) return;
    const std::optional<std::string> bank = lib->globalBank("stitch", 0);
    const auto group = stitchByName.find(prefix);
    if (!bank || group == stitchByName.end() || group->second.empty()) return;
    const std::vector<int>& entries = group->second;
    const std::optional<SFXStitch>& entry = lib->stitches()[size_t(entries[r.next() % entries.size()])];
    if (!entry || !entry->refs) return;
    // Values straight from the data, any 64-bit integers: worked in double, so none overflows.
    const double volume = double(entry->volume) / 32767;
    for (const std::vector<int64_t>& piece : *entry->refs) {
        // Fields are read by position: sample index, level, pitch, delay in milliseconds, largest
        // random cut, and random pitch spread.
        if (piece.size() < 7) continue;
        // The range is checked in 64 bits before the cast to int, which could otherwise turn a
        // huge index into a valid one.
        const bool known = piece[0] >= 0 && piece[0] < lib->soundCount(*bank);
        const std::shared_ptr<const SFXSample> sample = known ? lib->sample(*bank, int(piece[0])) : nullptr;
        if (!sample) continue;
        // Draws from 0 to piece[4] inclusive; adding 1 as unsigned cannot overflow. A negative
        // limit gives a cut of 0 but still uses one draw.
        const uint64_t cut = r.next() % (piece[4] >= 0 ? uint64_t(piece[4]) + 1 : 1);
        const double level = (double(piece[1]) - double(cut)) / 32767;
        const double p = double(piece[2]) + std::trunc(double(r.nextFloat()) * double(piece[5]));
        // A delay of 250 at a rate of 48000 becomes 12000 frames.
        auto voice = std::make_shared<SFXSampleVoice>(sample, false, "stitch", 0,
                                                      delayFrames(double(piece[3]) / 1000 * mixer->outRate));
        // A cut larger than the level gives silence instead of an inverted signal.
        const float gain = float(volume * std::max(level, 0.0) * 0.8);
        voice->params.gainL = where.gainL * gain;
        voice->params.gainR = where.gainR * gain;
        // 4096 stands for unchanged pitch, so 2048 plays at half speed. The floor of 0.25 keeps a
        // zero or negative value from stalling the voice.
        voice->params.pitch = float(std::max(p / 4096, 0.25)) * where.pitch;
        voice->params.lowpass = where.lowpass;
        mixer->add(std::move(voice));
    }
}

// Starts at most one chop per call. The timer and index are the caller's, so each helicopter given
// its own pair keeps its own beat.
void SFXWorld::heliSound(float dt, glm::vec3 pos, glm::vec3 vel, float& chopTimer, int64_t& chopIndex) {
    if (!lib || !mixer) return;
    const std::optional<std::string> bank = lib->miscBank("FX_HELICOPTER");
    if (!bank) return;
    chopTimer -= dt;
    if (chopTimer > 0) return;
    // Adding the period instead of resetting carries lateness over: a timer at -0.01 goes to about
    // 0.108. It comes before the range test, so the beat keeps time out of earshot.
    chopTimer += kChopPeriod;
    if (listenerDistance(pos) >= kHeliRange) return;
    // Cycles through twelve samples; the index advances only when one was found.
    const std::shared_ptr<const SFXSample> sample = lib->sample(*bank, int(chopIndex % 12));
    if (!sample) return;
    ++chopIndex;
    const SFXSpace s = space(pos, vel, 35, kHeliRange);
    auto voice = std::make_shared<SFXSampleVoice>(sample, false, "heli");
    place(voice->params, s, 0.495f);
    voice->params.lowpass = std::max(s.lowpass, 1500.0f);
    mixer->add(std::move(voice));
}

}  // namespace sorvanne
