/*
 * Carries a radio line from request to sound. say() runs on the caller's thread: it tests the
 * channel, has the library choose clip numbers, marks the channel busy and hands the rest to the
 * queue work_. There the clips are decoded, turned into one transmission and passed to play(),
 * which picks a Bluetooth pad or leaves it to playLocal(), where the local output is opened when
 * needed. attach() has to bind a library before a line is accepted. The queue and the main thread
 * share the route and the output's existence, which routeLock_ guards for readers.
 */
#include "audio/radio/PoliceRadio.h"

#include "audio/pad/PadBluetoothAudio.h"
#include "audio/radio/AudioDevices.h"
#include "audio/radio/RadioDSP.h"
#include "core/CommandLine.h"
#include "core/Error.h"
#include "core/JsonRead.h"
#include "core/SettingsFile.h"
#include "core/WallClock.h"
#include "core/Warn.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioPlayer.h"

#include <cstdio>
#include <limits>

namespace sorvanne {
namespace {

std::string joined(const std::vector<int>& clips, const char* separator) {
    std::string out;
    for (size_t i = 0; i < clips.size(); ++i) out += (i ? separator : "") + std::to_string(clips[i]);
    return out;
}

}  // namespace

std::optional<nlohmann::json> PoliceRadio::storedSettings() { return SettingsFile::read("policeRadio"); }

PoliceRadio::Settings PoliceRadio::readSettings(const std::optional<nlohmann::json>& stored,
                                                const std::vector<std::string>& arguments) {
    Settings s;
    if (stored) {
        // All four keys or none: a record missing one, or holding one of another type, is no record.
        try {
            const JsonRead::Reader r(*stored, "policeRadio");
            s = {r.boolean("enabled"), r.string("output"), r.number("volume"), r.boolean("ambient")};
        } catch (const Error& e) {
            s = Settings{};
            SettingsFile::tellDefaults("policeRadio", *stored, e.what());
        }
    }
    // Applied after the stored record, so the command line wins. "off" clears enabled alone and
    // leaves the stored output name as it was.
    if (const auto out = CommandLine::valueAfter(arguments, "--radio-out")) {
        if (*out == "off") s.enabled = false;
        else s.output = *out;
    }
    return s;
}

// The environment variable counts by being set; its value is not looked at.
bool PoliceRadio::logRequested(const std::vector<std::string>& arguments) {
    return CommandLine::present(arguments, "--radio-log") || platform::environment("SORVANNE_RADIO_LOG").has_value();
}

// A function-local static is built once even if two threads arrive together. The wall clock seeds
// the generator, so the choice of wordings varies from run to run.
PoliceRadio& PoliceRadio::shared(const std::vector<std::string>& arguments) {
    // Never destroyed, like the sound world and the music: no audio output or queue is torn down
    // from a static destructor at exit while SDL or another service is already going.
    static PoliceRadio& radio = *new PoliceRadio(readSettings(storedSettings(), arguments),
                                                 logRequested(arguments), unixMilliseconds());
    return radio;
}

PoliceRadio::PoliceRadio(Settings settings, bool log, uint64_t seed)
    : settings(std::move(settings)), rng(seed), log(log), clock(platform::mediaTime),
      padSpeaker(&PadBluetoothAudio::shared()),
      work_(std::make_unique<platform::DispatchQueue>("sorvanne.radio", 1)) {}

PoliceRadio::~PoliceRadio() {
    // Queued tasks hold a bare `this` and use the output, so the queue has to be gone before the
    // output closes.
    work_.reset();
    output_.reset();
}

void PoliceRadio::attach(const std::filesystem::path& root) {
    if (triedRoot == root) return;
    // Remembered before the load, so a folder that failed is not read again on each call; a
    // different root is needed for a new attempt.
    triedRoot = root;
    std::string why;
    library = RadioLibrary::load(root, &why);
    // `silent` has to be set before this call to keep the pad service from starting. The volume is
    // handed over here, which is why play() gives the pad an unscaled signal.
    if (!silent && padSpeaker) {
        padSpeaker->volume = settings.volume;
        padSpeaker->start();
    }
    if (library)
        report("Radio de la policía: " + std::to_string(library->index().clips.size()) + " clips (" + library->lang() +
               "), " + std::to_string(library->index().events.size()) + " eventos");
    else if (log) {
        std::error_code error;
        // A radio folder that is there but unusable is named with its fault, not called missing.
        if (std::filesystem::exists(root / "radio", error)) report("Radio de la policía: " + why);
        else report("Radio de la policía: no hay " + root.string() + "/radio (vuelve a convertir el disco)");
    }
}

// Without `after`, a request is refused while a line of equal or higher priority holds the
// channel: during priority 2, another 2 is refused and a 3 accepted. With `after` that test is
// skipped and the line is delayed instead. Nothing here cancels a line already queued.
bool PoliceRadio::say(const std::string& name, int voice, const RadioParams& params, int priority, bool after) {
    if (!settings.enabled || !library) return false;
    const double now = clock();
    if (!after && now < busyUntil && currentPriority >= priority) return false;
    // Chosen after the channel test, so a refused request draws nothing from rng.
    const std::optional<std::vector<int>> clips = library->line(name, voice, params, rng);
    if (!clips) return false;
    int64_t samples = 0;
    for (const int clip : *clips) samples += library->clipSamples(clip);
    // The clip table's sample counts give the length without decoding. 48000 samples at 24000 Hz
    // make 2.0 + 0.35 = 2.35 s. The transmission adds 0.27 s of burst and tail and 40 ms between
    // clips, so 0.35 matches three clips exactly. load() leaves no rate of zero or below, so the
    // division holds.
    const double duration = double(samples) / library->index().sampleRate + 0.35;
    // Following the 2.35 s line at once, busyUntil is 2.95 s ahead and the wait 2.65 s, so the
    // reply starts 0.3 s after the first line's estimated end. If the channel is already free, the
    // wait is zero.
    const double wait = after ? std::max(busyUntil - now - 0.3, 0.0) : 0.0;
    busyUntil = now + wait + duration + 0.6;
    currentPriority = priority;
    if (log) {
        char tail[64];
        std::snprintf(tail, sizeof tail, " · %.1f s", duration);
        report("radio: " + name + " (voz " + std::to_string(voice) + ") → clips " + joined(*clips, ",") + tail);
    }
    // Returning only here keeps busy time, priority and log the same in a silent run; just the
    // decoding and playing are left out.
    if (silent) return true;
    // The noise gets its own generator, seeded by value, because rng belongs to the calling thread
    // and must not be drawn from on the queue.
    const uint64_t seed = uint64_t(clips->empty() ? 1 : clips->front()) * 0x9E3779B9ull + uint64_t(now * 1000);
    // The task owns a share of the library, so attaching another folder while the line waits does
    // not take its clips away.
    work_->asyncAfter(wait, [this, lib = library, clips = *clips, seed] {
        SplitMix noise(seed);
        std::vector<std::vector<float>> decoded;
        for (const int clip : clips) decoded.push_back(lib->samples(clip));
        play(RadioDSP::transmission(decoded, lib->index().sampleRate, noise));
    });
    return true;
}

void PoliceRadio::waitIdle() { work_->waitIdle(); }

void PoliceRadio::release() {
    // The old queue goes first: it drops what has not started and waits for what has, so no line
    // opens the output again behind this close.
    work_.reset();
    // A fresh queue, since the next say() posts to work_ without checking it.
    work_ = std::make_unique<platform::DispatchQueue>("sorvanne.radio", 1);
    const std::lock_guard guard(routeLock_);
    output_.reset();
    player_.reset();
    graph_.reset();
    route_ = "ninguna";
}

std::string PoliceRadio::route() const {
    const std::lock_guard guard(routeLock_);
    return route_;
}

bool PoliceRadio::outputOpen() const {
    const std::lock_guard guard(routeLock_);
    return output_ != nullptr;
}

// Only "mac" is compared by name; any other output value goes through the search for a pad.
void PoliceRadio::play(std::vector<float> signal) {
    // "auto" prefers a Bluetooth pad's speaker, then a wired pad's own audio device, then the
    // default output.
    if (settings.output == "mac") return playLocal(signal, {});
    if (padSpeaker) {
        padSpeaker->refreshIfChanged();
        const std::vector<PadBluetoothAudio::Pad> pads = padSpeaker->pads();
        if (!padSpeaker->failed() && !pads.empty()) {
            std::string line;
            {
                // The log text is built under the lock and reported after it, so route() does not
                // wait for the report.
                const std::lock_guard guard(routeLock_);
                const std::string now = std::string("mando por Bluetooth (") + PadBluetoothAudio::kindName(pads[0].kind) + ")";
                if (route_ != now) line = "radio: salida → " + now;
                route_ = now;
            }
            if (log && !line.empty()) report(line);
            padSpeaker->play(signal);
            return;
        }
    }
    {
        // Back from the pad: the local output is opened afresh so the route is said again.
        const std::lock_guard guard(routeLock_);
        if (route_.rfind("mando por Bluetooth", 0) == 0) output_.reset();
    }
    // An empty name stands for the default output in playLocal().
    const std::optional<AudioOutputDevice> pad = AudioDevices::controllerSpeaker();
    playLocal(signal, pad ? pad->name : std::string());
}

// Opens an output when there is none or another device is asked for, then schedules the signal. On
// later lines for the same device only the scheduling runs.
void PoliceRadio::playLocal(const std::vector<float>& signal, const std::string& device) {
    if (!output_ || device != engineDevice_) {
        std::unique_lock guard(routeLock_);
        // The old output closes before the graph it was opened on is replaced.
        output_.reset();
        graph_ = std::make_shared<platform::AudioGraph>();
        player_ = std::make_shared<platform::AudioPlayer>();
        graph_->attach(player_->source());
        std::string error;
        std::string chosen = device;
        if (!device.empty()) {
            output_ = platform::AudioOutput::open(graph_, device, error);
            if (!output_) {
                warn("Radio: no se pudo usar " + device + " (" + error + "); sale por el equipo");
                chosen.clear();
            }
        }
        if (!output_) output_ = platform::AudioOutput::open(graph_, error);
        if (!output_) {
            // This signal is lost; the next one tries again, and says again what became of it.
            warn("Radio: SDL no arranca: " + error);
            return;
        }
        // Keeps the device asked for, not the one obtained. After a fallback to the default
        // output, the next line for the same pad then matches and plays on, instead of trying the
        // pad and warning again.
        engineDevice_ = device;
        route_ = chosen.empty() ? "altavoces del equipo" : "altavoz del mando por USB (" + chosen + ")";
        const std::string line = "radio: salida → " + route_;
        guard.unlock();
        if (log) report(line);
    }
    // The gain is applied on this path alone; the pad service received the volume in attach().
    std::vector<float> gained(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) gained[i] = signal[i] * settings.volume;
    player_->schedule(gained, gained);
}

}  // namespace sorvanne
