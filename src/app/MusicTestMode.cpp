/*
 * Plays the pursuit music either live for a few seconds or offline from a script, and judges the
 * result. Offline, simulate walks a MusicWorld through timed phases, steps the MusicSystem sixty
 * times per simulated second and renders the matching number of samples, gathering samples,
 * levels, state times and traced lines in a Simulation. Then offline writes music.wav and log.txt
 * and takes its verdict from the measured levels and from the text of the log. Both ways work on
 * the one shared MusicSystem, which must be prepared before its output is used.
 */
#include "app/MusicTestMode.h"

#include "app/AudioTests.h"
#include "app/WindowlessRun.h"
#include "audio/music/MusicOutput.h"
#include "audio/music/MusicSystem.h"
#include "core/CommandLine.h"
#include "core/FileWrite.h"
#include "core/OptionTable.h"
#include "core/TextFormat.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <thread>

namespace sorvanne::MusicTests {
namespace {

using Pursuit = MusicWorld::Pursuit;
using Arguments = std::vector<std::string>;

// Long enough for the whole escape script, whose last phase starts at 120 s, with 55 s of free
// roam after it.
constexpr double kDefaultSeconds = 175;
constexpr double kDefaultLive = 5;
constexpr double kStep = 1.0 / 60;
// Music never falls silent for longer: its pauses between parts and its start delay are shorter.
constexpr double kLongestSilence = 2;
constexpr float kSilent = 1e-4f;
// What ends the time at the head of every traced log line.
constexpr std::string_view kTraced = " s  ";

// Free roam at the city's test corner, where zone 2's ambience plays.
MusicWorld testWorld(float topSpeed) {
    MusicWorld w;
    w.place = {MusicWorld::Place::Kind::game, 0};
    w.carPosition = glm::vec2(1660, 2410);
    w.topSpeedMPH = topSpeed;
    return w;
}

// One phase of a script: from `start` on, `change` is applied every step with the seconds since
// the phase began; what it leaves alone keeps the value an earlier phase gave it.
struct Phase {
    // Starts must rise through a script and the first must be 0, as simulate takes the last phase
    // whose start has been reached.
    double start;
    const char* note;
    void (*change)(MusicWorld& w, double t);
};

const std::vector<Phase> kEscape = {
    {0, "zona libre a 60 mph", [](MusicWorld& w, double) { w.pursuit = Pursuit::inactive, w.playerSpeedMPH = 60; }},
    {15, "persecución: la policía pegada (15–25 m)",
     [](MusicWorld& w, double) { w.pursuit = Pursuit::active, w.playerSpeedMPH = 70, w.pursuitDistance = 18, w.perpLostTime = 0; }},
    {60, "huida a 150 mph, policía a 90 m",
     [](MusicWorld& w, double) { w.pursuit = Pursuit::active, w.playerSpeedMPH = 150, w.pursuitDistance = 90, w.perpLostTime = 0; }},
    {95, "enfriamiento, aún rápido",
     [](MusicWorld& w, double t) {
         w.pursuit = Pursuit::searching, w.cooldown = true, w.playerSpeedMPH = 120, w.pursuitDistance = -1, w.perpLostTime = float(t);
     }},
    {105, "escondido y parado",
     [](MusicWorld& w, double t) {
         // The phase before counted perpLostTime from 0 for its 10 s; adding 10 carries the count
         // on without a jump.
         w.pursuit = Pursuit::searching, w.cooldown = true, w.playerSpeedMPH = 0, w.pursuitDistance = -1, w.perpLostTime = float(t + 10);
     }},
    {120, "evadido: fin de la persecución",
     [](MusicWorld& w, double) { w.pursuit = Pursuit::inactive, w.cooldown = false, w.playerSpeedMPH = 40, w.pursuitDistance = -1; }},
};

const std::vector<Phase> kBusted = {
    {0, "zona libre a 60 mph", [](MusicWorld& w, double) { w.pursuit = Pursuit::inactive, w.playerSpeedMPH = 60; }},
    {15, "persecución: la policía pegada (15–25 m)",
     [](MusicWorld& w, double) { w.pursuit = Pursuit::active, w.playerSpeedMPH = 70, w.pursuitDistance = 18; }},
    {70, "encerrado: parado, la policía encima",
     [](MusicWorld& w, double t) {
         w.pursuit = Pursuit::active, w.playerSpeedMPH = 2, w.pursuitDistance = 4, w.collapseActive = true, w.highIntensity = true;
         // Counts down from 5 to 0 over the phase's five seconds, from 70 s to 75 s: at t = 2 it
         // is 3. It is held at 0 so that a last step past the end cannot make it negative.
         w.timeUntilBusted = float(std::max(5 - t, 0.0));
     }},
    {75, "arrestado",
     [](MusicWorld& w, double) {
         w.pursuit = Pursuit::inactive, w.busted = true, w.collapseActive = false, w.playerSpeedMPH = 0, w.pursuitDistance = -1;
     }},
    {80, "de vuelta en la zona libre", [](MusicWorld& w, double) { w.busted = false, w.playerSpeedMPH = 30; }},
};

// Empty when no data folder is found. `quiet` holds back the list of places searched, for a caller
// with its own message.
std::optional<std::filesystem::path> musicFolder(const Arguments& arguments, bool quiet) {
    const DataLocator::Found found = WindowlessRun::findData(CommandLine::valueAfter(arguments, "--data"), std::nullopt);
    if (!found.root && !quiet) {
        std::fprintf(stderr, "%s\n", DataLocator::searchedMessage(found).c_str());
    }
    return found.root;
}

int live(const Arguments& arguments) {
    const double seconds = CommandLine::number(arguments, "--music-live").value_or(kDefaultLive);
    const auto root = musicFolder(arguments, true);
    MusicSystem& music = MusicSystem::shared(arguments);
    // The order matters: the folder is needed by prepare, and the output is looked at only after
    // prepare has succeeded.
    if (!root || !music.prepare(*root) || !music.output) {
        std::fprintf(stderr, "sin música\n");
        return 1;
    }
    music.output->start();
    music.world = testWorld(160);
    const double start = platform::mediaTime();
    float peak = 0;
    while (platform::mediaTime() - start < seconds) {
        const double now = platform::mediaTime();
        // The first time is capped at kMaxStep, so a stalled loop does not advance the music in
        // one leap; the second is the real time that passed. lastWall changes only after both have
        // been worked out from it.
        music.step(std::min(now - music.lastWall, MusicSystem::kMaxStep), now - music.lastWall);
        music.lastWall = now;
        peak = std::max(peak, music.output->peak.load());
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
    const bool running = music.output->running();
    const std::string song = music.currentSong ? music.currentSong->artist + " – " + music.currentSong->title : "—";
    std::printf("Música en tiempo real %.0f s: salida %s · %s · pico %.3f\n", seconds, running ? "en marcha" : "PARADA",
                song.c_str(), double(peak));
    // Only the output's running state decides; the peak is printed for the reader, so a silent run
    // can still pass.
    return running ? 0 : 1;
}

std::string totals(const std::map<std::string, double>& byName) {
    std::string out;
    for (const auto& [name, seconds] : byName) out += (out.empty() ? "" : " · ") + format("%s %.0f s", name.c_str(), seconds);
    return out;
}

// Simulates the music faster than real time where the machine allows, writes the recording and
// log, and returns 0 only if the music passed and both files were written.
int offline(const Arguments& arguments) {
    const auto root = musicFolder(arguments, false);
    if (!root) return 1;
    const double seconds = CommandLine::number(arguments, "--seconds").value_or(kDefaultSeconds);
    if (seconds > kMaxRecorded)
        std::fprintf(stderr, "--seconds: music.wav guarda los primeros %.0f s; el resto se simula y se mide sin guardarlo\n",
                     kMaxRecorded);
    MusicSystem& music = MusicSystem::shared(arguments);
    // Set before prepare: simulated time does not wait for the wall clock, so samples decoded
    // alongside it could arrive too late and make the result depend on the machine's speed.
    MusicTrack::synchronousDecode = true;
    if (!music.prepare(*root) || !music.output) {
        std::error_code error;
        // Music data that is there but unusable is named with its fault first.
        if (!music.failure.empty() && std::filesystem::exists(*root / "music", error))
            std::fprintf(stderr, "%s\n", music.failure.c_str());
        std::fprintf(stderr, "No hay music/ en %s\n", root->c_str());
        return 1;
    }
    // In double: any whole number chooses, the nearest project for one past either end.
    if (const auto n = CommandLine::number(arguments, "--project"))
        music.interactiveIndex = int(std::max(0.0, std::min(*n - 1, double(music.interactive.size()) - 1)));
    const std::filesystem::path folder = AudioTests::outDir("music-test");

    // The index can be past the end: with no projects loaded, --project is clamped to 0, which is
    // not a valid index in an empty list.
    const std::string project = music.interactiveIndex < int(music.interactive.size())
                                    ? music.interactive[size_t(music.interactiveIndex)]->project().name
                                    : "—";
    const double started = platform::mediaTime();
    Simulation run = simulate(music, seconds, CommandLine::present(arguments, "--busted"));
    const double elapsed = platform::mediaTime() - started;

    bool written = true;
    const std::vector<float>& left = run.left;
    const std::vector<std::string>& log = run.log;
    std::vector<float> stereo(2 * left.size());
    // Interleaves the two sides for a two-channel WAV. Only the kept samples are here; the levels
    // below also cover what was simulated past that limit.
    for (size_t i = 0; i < left.size(); ++i) stereo[2 * i] = left[i], stereo[2 * i + 1] = run.right[i];
    const std::filesystem::path wav = folder / "music.wav", text = folder / "log.txt";
    if (!AudioTests::writeWav(stereo, 2, int(MusicOutput::kRate), 32767, wav)) written = false;
    {
        std::string joined;
        for (size_t i = 0; i < log.size(); ++i) joined += (i ? "\n" : "") + log[i];
        if (!writeOutput(text, joined)) written = false;
    }

    auto has = [](const std::string& line, const char* piece) { return line.find(piece) != std::string::npos; };
    // These counts search the log for pieces of the messages the music system traces, so rewording
    // a message there changes the verdict here.
    int waves = 0, flowEvents = 0, routers = 0, diedEarly = 0;
    // A sample is told on every attempt; each counts once, by its project and number.
    std::set<std::string> unreadable;
    for (const std::string& line : log) {
        waves += has(line, ": onda ");
        if (has(line, " ilegible")) {
            // Cuts off the time, so the same message traced at 12.50 s and at 14.00 s falls
            // together in the set.
            const size_t text = line.find(kTraced);
            unreadable.insert(text == std::string::npos ? line : line.substr(text + kTraced.size()));
        }
        // Pursuit music that died before its ending.
        diedEarly += has(line, "sin su final");
        flowEvents += has(line, "MusicFlow → evento");
        routers += has(line, "router");
    }
    const Levels& levels = run.levels;
    // Levels sums the energy of one sample in 16, so the divisor is the count over 16: 48000
    // samples give 3000. The floor of 16 keeps it at 1 or more when nothing was rendered.
    const double peak = levels.peak, rms = std::sqrt(levels.energy / double(std::max<size_t>(levels.samples, 16) / 16));
    const size_t longest = levels.longest, longestEnd = levels.longestEnd;
    const double silence = double(longest) / MusicOutput::kRate;

    std::printf("Música · proyecto de persecución %s · %.0f s simulados en %.1f s (paso máx. %.1f ms)\n", project.c_str(), seconds,
                elapsed, run.longestStep * 1000);
    // Leaves out queued waves and ordinary events, which only log.txt shows, but keeps MusicFlow's
    // events and the router lines.
    for (const std::string& line : log)
        if (has(line, "MusicFlow → evento") || has(line, "router") || (!has(line, ": onda ") && !has(line, "evento ")))
            std::printf("%s\n", line.c_str());
    std::printf("Ondas encoladas: %d · eventos de MusicFlow: %d · routers: %d · RMS %.3f, pico %.3f\n", waves, flowEvents, routers,
                rms, peak);
    std::printf("Silencio más largo: %.2f s, desde %.2f s (como mucho %.0f s)\n", silence,
                double(longestEnd - longest) / MusicOutput::kRate, kLongestSilence);
    std::printf("Tiempo por tipo: %s\n", totals(run.byType).c_str());
    std::printf("Tiempo por estado de MusicFlow: %s\n", totals(run.byState).c_str());
    std::printf("Salida: %s/music.wav y log.txt (%zu líneas)\n", folder.c_str(), log.size());
    std::fflush(stdout);
    // A sample that does not decode is a gap in the music, however well the rest plays.
    if (!unreadable.empty()) std::fprintf(stderr, "%zu muestra(s) ilegible(s): ver el registro\n", unreadable.size());
    // Needs more than 30 s of interactive music, so a run with --seconds 30 or less cannot pass.
    // Indexing byType adds a missing entry as 0, which then fails the test as it should.
    const bool passed = flowEvents >= 2 && run.byType["interactive"] > 30 && rms > 0.005 &&
                        silence <= kLongestSilence && unreadable.empty() && diedEarly == 0;
    return passed && written ? 0 : 1;
}

}  // namespace

// Takes one sample of each side. Peak and energy look at the left side only and at every 16th
// sample, while silence is followed on each sample and needs both sides quiet.
void Levels::add(float l, float r) {
    if (samples % 16 == 0) {
        peak = std::max(peak, double(std::fabs(l)));
        energy += double(l) * l;
    }
    ++samples;
    // Below −80 dBFS on both sides counts as silence; the director's own pauses are far shorter.
    quiet = std::fabs(l) < kSilent && std::fabs(r) < kSilent ? quiet + 1 : 0;
    // Updated while the silence still lasts, so one that runs to the end of the recording counts
    // too. longestEnd is the number of samples so far, so longestEnd − longest is where the
    // silence began.
    if (quiet > longest) longest = quiet, longestEnd = samples;
}

// Runs the chosen script from 0 to `seconds` of simulated time. The system must be prepared and
// have an output, as nothing here tests for it.
Simulation simulate(MusicSystem& music, double seconds, bool busted) {
    Simulation run;
    double t = 0;
    // Holds `t` and `run` by reference, so each line is stamped with the simulated time at which
    // it was traced.
    music.setTrace([&](const std::string& line) { run.log.push_back(format("%7.2f s  %s", t, line.c_str())); });
    MusicWorld world = testWorld(180);
    const std::vector<Phase>& script = busted ? kBusted : kEscape;
    const size_t kept = size_t(kMaxRecorded * MusicOutput::kRate);
    // The clamp keeps a negative or huge `seconds` from turning into an absurd reservation; the
    // limit of `kept` samples applies on top.
    const size_t reserve = size_t(std::clamp(seconds, 0.0, kMaxRecorded) * MusicOutput::kRate) + MusicOutput::kChunk;
    run.left.reserve(std::min(reserve, kept));
    run.right.reserve(std::min(reserve, kept));
    std::vector<float> scratchL(MusicOutput::kChunk), scratchR(MusicOutput::kChunk);
    // Carries the part of a sample left over from one step to the next: if a step's share were
    // 800.5, it would render 800 samples and then 801, and so not drift from the clock.
    double pending = 0;
    const Phase* phase = nullptr;
    for (; t < seconds; t += kStep) {
        const Phase* now = &script.front();
        for (const Phase& p : script)
            if (p.start <= t) now = &p;
        // `phase` is null before the first step, so the note of the opening phase is logged as
        // well.
        if (now != phase) run.log.push_back(std::string("— ") + now->note);
        phase = now;
        // Runs on every step, not just at the change of phase, because some phases count with the
        // time. The result is copied to the system before its step, which then sees the state of
        // this moment.
        phase->change(world, t - phase->start);
        music.world = world;
        const double before = platform::mediaTime();
        music.step(kStep);
        // Times the step alone; rendering the samples is not part of it.
        run.longestStep = std::max(run.longestStep, platform::mediaTime() - before);
        run.byState[MusicFlow::name(music.flow.state)] += kStep;
        run.byType[MusicSystem::name(music.type)] += kStep;
        pending += MusicOutput::kRate / 60;
        int n = int(pending);
        pending -= n;
        // The scratch buffers hold kChunk samples, so a larger share is rendered in several
        // pieces.
        while (n > 0) {
            const int count = std::min(n, MusicOutput::kChunk);
            music.output->render(scratchL.data(), scratchR.data(), count);
            // Measured for all that is rendered, so peak and silence also cover the time past the
            // recording's limit.
            for (int i = 0; i < count; ++i) run.levels.add(scratchL[size_t(i)], scratchR[size_t(i)]);
            // The subtraction cannot wrap, as no more than the remaining room is ever added; once
            // the recording is full it gives 0 and nothing is appended.
            const size_t keep = std::min(size_t(count), kept - run.left.size());
            run.left.insert(run.left.end(), scratchL.begin(), scratchL.begin() + ptrdiff_t(keep));
            run.right.insert(run.right.end(), scratchR.begin(), scratchR.begin() + ptrdiff_t(keep));
            n -= count;
        }
    }
    // The trace refers to locals of this function, so it must be taken off before returning.
    music.setTrace(nullptr);
    return run;
}

// An empty result means that neither option was given and the caller should go on. With both, the
// live run wins.
std::optional<int> handle(const Arguments& arguments) {
    if (CommandLine::present(arguments, "--music-live")) return live(arguments);
    if (CommandLine::present(arguments, "--music-test")) return offline(arguments);
    return std::nullopt;
}

}  // namespace sorvanne::MusicTests
