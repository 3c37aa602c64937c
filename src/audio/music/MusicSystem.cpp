/*
 * Decides which music plays and how loud. observe() turns the scene into a MusicWorld, and step()
 * works from the stored `world`: it advances the pursuit flow in fixed steps, lets
 * updateMusicType() choose the type, sends the gain to the output and then updates the tracks. One
 * licensed track serves splash, songs and ambience, while pursuits have one track per interactive
 * project, used in rotation. prepare() must have loaded a library before step() does anything.
 * Tracks report back through musicCallback() and musicPart(), which feed the flow.
 */
#include "audio/music/MusicSystem.h"

#include "ai/AIVehicle.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "audio/music/AmbienceMap.h"
#include "audio/music/MusicOutput.h"
#include "core/CommandLine.h"
#include "core/OptionTable.h"
#include "core/Error.h"
#include "core/JsonRead.h"
#include "core/SettingsFile.h"
#include "core/WallClock.h"
#include "core/Warn.h"
#include "frontend/FEUI.h"
#include "platform/Dispatch.h"
#include "race/RaceSession.h"
#include "race/RaceSystem.h"
#include "vehicle/Car.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <limits>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace {

using Kind = MusicWorld::Place::Kind;

constexpr float kMphPerMps = 2.23694f;
// The front-end screens' ambience zone when no garage says otherwise.
constexpr int kMenuZone = 11;

// "AL" fits both places; a text other than the three known ones fits neither, which keeps the song
// out of both lists.
bool allows(const std::string& play, bool fe) { return play == "AL" || play == (fe ? "FE" : "IG"); }

// The volume in per cent, truncated, however large: the settings' volume may be any float.
std::string percentText(float volume) {
    // The product is rounded to float before it is truncated: 0.29f is slightly below 0.29, and in
    // double it would show 28, while in float it rounds to 29. Double is used only when the float
    // product overflows.
    const float scaled = volume * 100;
    const double v = std::isfinite(scaled) ? double(scaled) : double(volume) * 100;
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", std::trunc(v) + 0.0);  // no "-0"
    return text;
}

}  // namespace

const char* MusicSystem::name(MusicType type) {
    switch (type) {
    case MusicType::none: return "none";
    case MusicType::splash: return "splash";
    case MusicType::licensed: return "licensed";
    case MusicType::interactive: return "interactive";
    case MusicType::ambience: return "ambience";
    }
    return "";
}

std::optional<nlohmann::json> MusicSystem::storedSettings() { return SettingsFile::read("music"); }

MusicSystem::Settings MusicSystem::readSettings(const std::optional<nlohmann::json>& stored,
                                                const std::vector<std::string>& arguments) {
    Settings s;
    if (stored) {
        // All five keys or none: a record missing one, or holding one of another type, is no record.
        try {
            const JsonRead::Reader r(*stored, "music");
            // Everything is read into `read` and moved into `s` at the end, so an error halfway
            // through the playlist leaves no half-filled settings.
            Settings read{r.number("volume"), r.boolean("interactive"), r.boolean("marothTracks"), r.boolean("shuffle"), {}};
            const nlohmann::json& playlist = r.at("playlist");
            if (!playlist.is_object()) throw Error("music.playlist" + std::string(JsonRead::Says::object));
            for (const auto& item : playlist.items()) {
                if (!item.value().is_string()) throw Error("music.playlist." + item.key() + JsonRead::Says::text);
                read.playlist[item.key()] = item.value().get<std::string>();
            }
            s = std::move(read);
        } catch (const Error& e) {
            s = Settings{};
            SettingsFile::tellDefaults("music", *stored, e.what());
        }
    }
    // The command line is applied after the stored record and so overrides it. With both options
    // present, --music-volume wins because it is applied second.
    if (CommandLine::present(arguments, "--music-off")) s.volume = 0;
    if (const auto v = CommandLine::number(arguments, "--music-volume")) s.volume = float(*v);
    return s;
}

// Only the first call reads the settings and looks at `arguments`; later calls return the same
// director whatever they pass.
MusicSystem& MusicSystem::shared(const std::vector<std::string>& arguments) {
    // Never destroyed: its output must not close the sound card from a static destructor at exit.
    static MusicSystem& director = *new MusicSystem(readSettings(storedSettings(), arguments), unixSeconds());
    return director;
}

MusicSystem::MusicSystem(Settings settings, uint64_t seed)
    : settings(std::move(settings)), lastWall(platform::mediaTime()), rng(seed),
      log([](const std::string& line) { report(line); }) {
    // The flow keeps a plain pointer back to this object, so the object must stay at its address.
    flow.system = this;
}

// The tracks go before the output whose channels they fill.
MusicSystem::~MusicSystem() {
    licensed.reset();
    interactive.clear();
}

MusicWorld MusicSystem::observe(const Scene& scene) const {
    MusicWorld w;
    if (!scene.ui) {
        w.place.kind = scene.drive ? Kind::game : Kind::none;
    } else {
        switch (scene.ui->state) {
        case FEUI::State::splash: w.place.kind = Kind::splash; break;
        // An overlay such as the pause screen or a modal still counts as the game, so opening one
        // does not switch to front-end music.
        case FEUI::State::game:
        case FEUI::State::pause:
        case FEUI::State::modal: w.place.kind = Kind::game; break;
        case FEUI::State::menu:
        case FEUI::State::garage:
            w.place.kind = Kind::frontend;
            w.place.zone = kMenuZone;
            // The zone is narrowed in order: the fixed menu zone, then the stage's, then, in the
            // garage, the garage's own. A hook that is unset or returns nothing leaves the earlier
            // value. Calling an empty std::function would throw, hence the tests.
            if (hooks.stageZone)
                if (const auto zone = hooks.stageZone()) w.place.zone = *zone;
            if (scene.ui->state == FEUI::State::garage && hooks.garageZone)
                if (const auto zone = hooks.garageZone()) w.place.zone = *zone;
            break;
        }
    }
    if (scene.car) {
        w.carPosition = glm::vec2(scene.car->position);
        // From metres per second to miles per hour: a speed of 30 becomes about 67.1.
        w.playerSpeedMPH = glm::length(scene.car->velocity()) * kMphPerMps;
    }
    w.topSpeedMPH = 160;
    if (scene.ai && scene.ai->police) {
        const PoliceManager& police = *scene.ai->police;
        using State = PoliceManager::State;
        // States other than chase and cooldown count as inactive, busted included; that one is
        // passed on through its own flag below.
        w.pursuit = police.state == State::chase      ? MusicWorld::Pursuit::active
                    : police.state == State::cooldown ? MusicWorld::Pursuit::searching
                                                      : MusicWorld::Pursuit::inactive;
        w.cooldown = police.state == State::cooldown;
        w.busted = police.state == State::busted;
        for (const auto& v : scene.ai->vehicles)
            if (v->isCop() && v->copRole == AIVehicle::CopRole::pursuit) {
                const float d = glm::length(v->pos - scene.ai->player.pos);
                // A negative distance stands for no pursuing cop found yet, so the first one sets
                // it and a nearer one replaces it.
                if (w.pursuitDistance < 0 || d < w.pursuitDistance) w.pursuitDistance = d;
            }
        w.perpLostTime = police.timeSinceSeen;
        w.collapseActive = police.bustTimer > 0;
        // Counts down from 5 as the bust timer grows: a timer of 1.5 leaves 3.5.
        w.timeUntilBusted = 5 - police.bustTimer;
        w.highIntensity = police.heat >= 4;
    }
    w.speech = scene.now < scene.radioBusyUntil;
    w.noLicensed = scene.races && scene.races->session && scene.races->session->event.kind == RaceEvent::Kind::drag;
    w.splitScreen = hooks.splitScreen && hooks.splitScreen();
    return w;
}

bool MusicSystem::prepare(const std::filesystem::path& root) {
    if (triedRoot == root) return lib != nullptr;
    // Remembered before loading, so that a root whose load fails is not read again from disk at
    // each call.
    triedRoot = root;
    std::shared_ptr<MusicLibrary> loaded = MusicLibrary::load(root, &failure);
    if (!loaded) {
        std::error_code error;
        // A music folder that is there but unusable is named with its fault, then as missing.
        if (std::filesystem::exists(root / "music", error)) log("Música: " + failure);
        log("Música: no hay " + root.string() + "/music (vuelve a convertir el disco)");
        return false;
    }
    // From here on the load has succeeded; until this point the tracks, output and library in use
    // were left alone.
    failure.clear();
    // The old tracks fill the old output's channels: they go first.
    licensed.reset();
    interactive.clear();
    lib = loaded;
    output = std::make_unique<MusicOutput>();
    // The output opens at the settings' gain: with music off nothing may sound before the first step.
    output->gainTarget = output->gainLive = currentGain();
    // The first project is the licensed one: songs() checks events against the same front(), and
    // musicCallback() takes its cues from it.
    licensed = std::make_unique<MusicTrack>(lib->projects.front(), output->makeChannel());
    licensed->delegate = this;
    for (const auto& project : lib->interactive()) {
        auto track = std::make_unique<MusicTrack>(project, output->makeChannel());
        track->control = 0;
        track->delegate = this;
        interactive.push_back(std::move(track));
    }
    // A random project opens the rotation. The max with 1 avoids a modulo by zero when there are
    // no interactive projects; the index is then 0, which pursuitTrack() turns into null.
    interactiveIndex = int(rng.next() % uint64_t(std::max<size_t>(interactive.size(), 1)));
    ambienceMap = AmbienceMap::load(root);
    const std::string pursuit = interactive.empty() ? "—" : interactive[size_t(interactiveIndex)]->project().name;
    log("Música: " + std::to_string(lib->songs.size()) + " canciones, " + std::to_string(lib->projects.size()) +
        " proyectos Wayloom (persecución: " + pursuit + ") · mezcla " + (lib->mix.fromFile ? "MAPOUTPUT" : "propia") +
        " · volumen " + percentText(settings.volume) + " %");
    return true;
}

// Null when there is no interactive project, so callers must test the result.
MusicTrack* MusicSystem::pursuitTrack() {
    if (interactiveIndex < 0 || size_t(interactiveIndex) >= interactive.size()) return nullptr;
    return interactive[size_t(interactiveIndex)].get();
}

void MusicSystem::step(double dt, double frameSeconds) {
    if (!lib || !licensed) return;
    // The tracks queue their next segment this far ahead of the output; a frame longer than that
    // leaves the output dry. While frames run long they queue past the longest of them, and
    // after some seconds of ordinary frames back to the usual look-ahead.
    const double frame = std::isfinite(frameSeconds) && frameSeconds >= 0 ? frameSeconds : dt;
    // A held maximum that decays: a longer frame raises it at once, and without one it falls by a
    // factor of e per kLongFrameMemory seconds. Twice this value is the look-ahead asked for, so a
    // 0.3 s frame asks for 0.6 s before the clamp.
    longFrame = std::max(frame, longFrame * std::exp(-frame / kLongFrameMemory));
    const double lookahead = std::clamp(2 * longFrame, MusicTrack::kLookahead, kMaxLookahead);
    licensed->lookahead = lookahead;
    for (const auto& track : interactive) track->lookahead = lookahead;
    // No hook runs while a movie plays: the first step after it finds the service idle.
    if (moviePaused && !(hooks.moviePending && hooks.moviePending())) moviePaused = false;
    clock += dt;
    flowAccum += dt;
    // The flow advances in whole steps of kFlowStep whatever the frame rate, and the remainder
    // waits for the next call. The time is used up even when no pursuit music plays; otherwise a
    // backlog would run through the flow at once when a pursuit begins.
    while (flowAccum >= kFlowStep) {
        flowAccum -= kFlowStep;
        if (type == MusicType::interactive) flow.update(world, settings);
    }
    // Maps the flow's intensity to the track's 0 to 127 control, truncating: 0.5 becomes 63.
    // Values outside the range are clamped.
    if (type == MusicType::interactive)
        if (MusicTrack* track = pursuitTrack()) track->control = std::clamp(int(flow.intensity * 127), 0, 127);
    // The type is settled before the gain, because currentGain() picks its level by type.
    updateMusicType();
    // The gain of the music about to be queued goes out before its first segment can.
    applyOutput();
    // The tracks' programs wait in the output's time, which a long frame does not stop.
    const double trackDt = frameSeconds >= 0 && std::isfinite(frameSeconds) ? std::clamp(frame, dt, kMaxLookahead) : dt;
    licensed->update(trackDt);
    for (const auto& track : interactive) track->update(trackDt);
}

void MusicSystem::applyOutput() {
    if (!output) return;
    // Worked out before the lock is taken, so the audio thread waits only for three assignments.
    // currentGain() also moves the duck on by one step, so each call of this method counts.
    const float gain = currentGain();
    std::lock_guard guard(output->lock);
    output->gainTarget = gain;
    // At or above MusicOutput::kUnfiltered, so the low-pass stays off.
    output->lowpassHz = 65535;
    output->paused = moviePaused;
}

// Runs once per step and moves between the music types by the place the player is in. Many
// branches simply return because the right music is already playing; a licensed track that has
// stopped is what lets the next song or a fresh ambience start.
void MusicSystem::updateMusicType() {
    if (!licensed) return;
    switch (world.place.kind) {
    case Kind::none: return;
    case Kind::splash:
        if (type == MusicType::splash) return;
        // Must come before `type` changes, since stopInteractive() acts only while the type is
        // still interactive.
        stopInteractive();
        type = MusicType::splash;
        currentSong.reset();
        licensed->setVar("rapsheet", 0);
        licensed->event(kSplashEvent);
        trace("tipo → SPLASH (pantalla de inicio)");
        return;
    case Kind::frontend: {
        stopInteractive();
        // lastPlaceFE is unset at first and then differs from both true and false, so the first
        // visit counts as a change. The running song is checked against the list on a change of
        // place, not on each step.
        if (lastPlaceFE != true) {
            lastPlaceFE = true;
            songFitsPlace(true);
        }
        const int zone = world.place.zone;
        if (settings.marothTracks && settings.volume > 0 && !songs(true).empty()) {
            // Starts a song when other music was playing or when the last song has stopped, which
            // is how one song follows another.
            if (!(type == MusicType::licensed && !licensed->stopped)) startLicensed();
            return;
        }
        if (type == MusicType::ambience && ambienceZone == zone && !licensed->stopped) return;
        startAmbience(zone);
        return;
    }
    case Kind::game: break;
    }
    if (lastPlaceFE != false) {
        lastPlaceFE = false;
        songFitsPlace(false);
    }
    // Without a map or a car position the zone is 0.
    const int64_t zone = ambienceMap && world.carPosition ? ambienceMap->zone(world.carPosition->x, world.carPosition->y) : 0;
    const bool songsAllowed = settings.marothTracks && settings.volume > 0 && !world.noLicensed && !songs(false).empty();
    switch (type) {
    case MusicType::none:
    case MusicType::splash:
    case MusicType::licensed:
        // The pursuit test comes before the songs, so a pursuit interrupts a song and keeps a new
        // one from starting.
        if (testToPursuit()) return;
        if (songsAllowed) {
            if (!(type == MusicType::licensed && !licensed->stopped)) startLicensed();
            return;
        }
        startAmbience(zone);
        // Sets the start far in the past, so the 40-second wait in the ambience case is normally
        // over already and a song can begin as soon as songs are allowed.
        ambienceStart = -1000;
        return;
    case MusicType::interactive: {
        const MusicTrack* track = pursuitTrack();
        const bool playing = track && !track->stopped;
        // A track that ended or failed outside its own ending never reports the part the flow
        // waits for: past a short grace (a program may still restart it) the pursuit is left to
        // the ambience, and this pursuit asks for no more pursuit music.
        if (playing || clock - interactiveStart <= 2) deadSince.reset();
        else if (!deadSince) deadSince = clock;
        const bool dead = deadSince && clock - *deadSince > kDeadTrackGrace;
        // Pursuit music goes on while the pursuit is active and the flow is not in transition,
        // while the track still sounds, or in its first 2 seconds, when the track may not have
        // started. A dead track or music switched off in the settings ends it regardless.
        const bool goesOn = settings.interactive && settings.volume != 0 && !dead &&
                            ((flow.state != MusicFlow::State::transition && world.pursuit != MusicWorld::Pursuit::inactive) ||
                             playing || clock - interactiveStart <= 2);
        if (goesOn) return;
        if (dead) {
            trace("la música de persecución se acabó sin su final: vuelve la normal");
            // If the pursuit is still on, testToPursuit() would bring the same music back at the
            // next step; the flag blocks that until the pursuit turns inactive.
            pursuitMusicGone = world.pursuit != MusicWorld::Pursuit::inactive;
        }
        deadSince.reset();
        stopInteractive();
        startAmbience(zone);
        // Counts from now, unlike the -1000 above: after a pursuit, ambience holds for 40 seconds
        // before a song may start.
        ambienceStart = clock;
        return;
    }
    case MusicType::ambience:
        if (testToPursuit()) return;
        if (songsAllowed && clock - ambienceStart > 40) {
            startLicensed();
            return;
        }
        if (ambienceZone != zone || licensed->stopped) startAmbience(zone);
        return;
    }
}

bool MusicSystem::testToPursuit() {
    if (world.pursuit == MusicWorld::Pursuit::inactive) pursuitMusicGone = false;
    // Written as a negated comparison, the volume test turns away zero, negative values and NaN
    // alike.
    if (pursuitMusicGone || !settings.interactive || !(settings.volume > 0) || world.splitScreen || world.pursuit == MusicWorld::Pursuit::inactive ||
        interactive.empty())
        return false;
    licensed->stop(250);
    currentSong.reset();
    type = MusicType::interactive;
    interactiveStart = clock;
    // reset() goes first so that it cannot undo the state, speed and timer set after it. The timer
    // starts at the flow's own present time, so waiting is measured from here.
    flow.reset();
    flow.setState(MusicFlow::State::waiting);
    flow.topSpeed = world.topSpeedMPH > 0 ? world.topSpeedMPH : 160;
    flow.timer = flow.now;
    flow.startDelay = true;
    const MusicTrack* track = pursuitTrack();
    trace("tipo → INTERACTIVE (" + (track ? track->project().name : std::string("—")) + ")");
    return true;
}

void MusicSystem::stopInteractive() {
    if (type != MusicType::interactive) return;
    // The track must be stopped before the index moves on, because pursuitTrack() looks it up by
    // that index. With three projects, index 2 goes back to 0.
    if (MusicTrack* track = pursuitTrack()) track->stop(400);
    flow.reset();
    interactiveIndex = int((interactiveIndex + 1) % int(std::max<size_t>(interactive.size(), 1)));
    type = MusicType::none;
}

// The pointers lead into lib->songs, so they hold only as long as that library does.
std::vector<const MusicSong*> MusicSystem::songs(bool fe) const {
    std::vector<const MusicSong*> out;
    if (!lib) return out;
    for (const MusicSong& song : lib->songs) {
        // A song whose event the licensed project lacks never starts: picked, it would stop at
        // once and the next frame would pick again, frame after frame.
        if (lib->projects.empty() || !lib->projects.front()->event(song.pathEvent)) continue;
        // The playlist is keyed by the song's index as decimal text, so song 12 is found under
        // "12". An entry there replaces the song's own default; without one the default applies.
        const auto entry = settings.playlist.find(std::to_string(song.index));
        if (allows(entry != settings.playlist.end() ? entry->second : song.defPlay, fe)) out.push_back(&song);
    }
    return out;
}

void MusicSystem::songFitsPlace(bool fe) {
    if (type != MusicType::licensed || !currentSong) return;
    const std::vector<const MusicSong*> list = songs(fe);
    if (std::any_of(list.begin(), list.end(), [&](const MusicSong* s) { return s->index == currentSong->index; })) return;
    // Only stops the song. The next one is picked in updateMusicType() when it finds the licensed
    // track stopped.
    licensed->stop(1500);
    trace("la canción no es de esta lista: siguiente");
}

// Plays each listed song once before a new cycle, with separate cycles for front end and driving.
// Without shuffle, a list of 1, 2, 3 plays in that order; the second cycle drops the 3 just heard
// and gives 1, 2; the third drops 2 and goes on with 3, 1, so the order carries across cycles.
std::optional<MusicSong> MusicSystem::nextSong(bool fe) {
    const std::vector<const MusicSong*> list = songs(fe);
    if (list.empty()) return std::nullopt;
    std::set<int> indices;
    for (const MusicSong* s : list) indices.insert(s->index);
    std::set<int> remaining;
    // Keeps only what is still listed, so a song taken out of the playlist in mid-cycle is
    // dropped. One added in mid-cycle waits for the next cycle.
    for (const int i : playBits[fe])
        if (indices.contains(i)) remaining.insert(i);
    const auto last = lastSong.find(fe);
    if (remaining.empty()) {
        remaining = indices;
        // A new cycle never opens with the song that closed the last one.
        if (list.size() > 1 && last != lastSong.end()) remaining.erase(last->second);
    }
    int pick = 0;
    // Still empty only if several listed songs share the single index that was just played.
    if (remaining.empty()) return std::nullopt;
    if (settings.shuffle) {
        pick = *std::next(remaining.begin(), long(rng.next() % uint64_t(remaining.size())));
    } else {
        const int after = last != lastSong.end() ? last->second : -1;
        // The next higher index after the last one played, or the lowest left when there is none.
        const auto it = remaining.upper_bound(after);
        pick = it != remaining.end() ? *it : *remaining.begin();
    }
    remaining.erase(pick);
    playBits[fe] = remaining;
    lastSong[fe] = pick;
    for (const MusicSong* s : list)
        if (s->index == pick) return *s;
    return std::nullopt;
}

void MusicSystem::startLicensed() {
    if (!licensed) return;
    // Any place but the game draws from the front-end list.
    const bool fe = world.place.kind != Kind::game;
    const std::optional<MusicSong> song = nextSong(fe);
    if (!song) return;
    stopInteractive();
    // `type` must still hold the old value here, since leaving ambience uses a different stop from
    // going song to song. The stop comes before the event so that it does not hit the song being
    // started.
    licensed->stop(type == MusicType::ambience ? 1500 : 60);
    licensed->event(song->pathEvent);
    type = MusicType::licensed;
    currentSong = song;
    ambienceZone = -1;
    log("Música: ♪ " + song->artist + " – " + song->title);
    trace("tipo → LICENCED: " + song->artist + " – " + song->title + " (" + song->defPlay + ")");
}

void MusicSystem::startAmbience(int64_t zone) {
    if (!lib || !licensed) return;
    const auto event = lib->ambienceEvents.find(zone);
    // A zone without an event changes nothing: the music and its type stay, and the caller tries
    // again on a later step.
    if (event == lib->ambienceEvents.end()) return;
    if (type == MusicType::licensed) licensed->stop(1500);
    // 1 when moving from one zone to another with ambience still sounding, 0 when ambience starts
    // afresh. It has to be worked out before `type` is overwritten below.
    licensed->setVar("ambstate", type == MusicType::ambience && !licensed->stopped ? 1 : 0);
    licensed->event(event->second);
    type = MusicType::ambience;
    currentSong.reset();
    ambienceZone = zone;
    trace("tipo → AMBIENCE zona " + std::to_string(zone));
}

// Combines the type's mix level, the speech duck and the volume setting. A level of -1100 is a
// factor of 10^(-0.55), about 0.282; with volume 0.8 and the fixed half, an unducked gain comes to
// about 0.113.
float MusicSystem::currentGain() {
    if (!lib) return 0;
    // A place of kind none takes the in-game levels.
    const bool fe = world.place.kind == Kind::frontend || world.place.kind == Kind::splash;
    const MusicMix& mix = lib->mix;
    int level = 0;
    switch (type) {
    case MusicType::none: level = 0; break;
    case MusicType::splash:
    case MusicType::licensed: level = fe ? mix.licensedFE : mix.licensedIG; break;
    case MusicType::interactive: level = fe ? mix.composedFE : mix.composedIG; break;
    case MusicType::ambience: level = fe ? mix.ambienceFE : mix.ambienceIG; break;
    }
    const float duck = !fe && world.speech ? std::pow(10.0f, float(mix.speechDuck) / 2000) : 1.0f;
    // Closes 15 per cent of the remaining distance per call, so the pace depends on how often this
    // is called. With the default duck of -555 the goal is about 0.528, and from 1 the first two
    // calls give about 0.929 and 0.869.
    duckGain += (duck - duckGain) * 0.15f;
    return duckGain * std::pow(10.0f, float(level) / 2000) * settings.volume * 0.5f;
}

void MusicSystem::setMoviePlaying(bool playing) {
    moviePaused = playing;
    // Applied at once rather than left to step(), so the pause reaches the output without waiting
    // for the next frame.
    applyOutput();
}

void MusicSystem::setTrace(std::function<void(const std::string&)> sink) {
    traceSink = sink;
    if (licensed) licensed->trace = sink;
    for (const auto& track : interactive) track->trace = sink;
}

void MusicSystem::trace(const std::string& line) {
    if (traceSink) traceSink(line);
}

void MusicSystem::sendFlowEvent(int event) {
    MusicTrack* track = pursuitTrack();
    const int wayloom = MusicFlow::wayloomEvent(event);
    // An event number of 0 means the flow event has no counterpart in the track, so nothing is
    // sent.
    if (!track || wayloom == 0) return;
    trace("MusicFlow → evento " + MusicFlow::eventName(event));
    track->event(wayloom);
}

void MusicSystem::musicCallback(MusicTrack&, int64_t id, int64_t param) {
    switch (id) {
    case 1: trace("fin de canción"); break;
    case 2:
        trace("InteractiveDone");
        // The flow is cleared, but `type` stays interactive: updateMusicType() makes the change
        // once its own conditions for going on fail.
        flow.reset();
        ambienceStart = clock;
        break;
    case 3: {
        if (!lib || !licensed) break;
        // The cue of the pursuit project in use, one of two per project.
        const int64_t k = 50 + 2 * int64_t(interactiveIndex) + (param & 1);
        // Cues are found by position in the event list: project index 2 with an odd param gives 50
        // + 4 + 1 = 55. A position past the end of the list plays nothing.
        const auto& events = lib->projects.front()->events;
        if (k >= 0 && size_t(k) < events.size()) licensed->event(events[size_t(k)].id);
        break;
    }
    default: break;
    }
}

// Translates a track's part node into the flow's part number, by way of the part's name in the
// project and its position in kParts. Reports from a track other than the pursuit track in use are
// ignored, as are nodes whose name is not in kParts.
void MusicSystem::musicPart(MusicTrack& track, int64_t partNode) {
    if (type != MusicType::interactive || &track != pursuitTrack()) return;
    for (const auto& [name, node] : track.project().parts) {
        if (node != partNode) continue;
        for (size_t i = 0; i < std::size(MusicFlow::kParts); ++i)
            if (name == MusicFlow::kParts[i]) return flow.newPart(int(i));
        return;
    }
}

}  // namespace sorvanne
