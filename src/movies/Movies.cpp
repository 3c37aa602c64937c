/*
 * Queues movies by name and plays them one at a time. A playable name waits in the queue with its
 * callback; for any other name the callback runs at once, so the game never waits on a missing
 * movie. Each call of frame starts the next entry if none is playing, updates and draws it, and at
 * its end hands over to the entry's callback. The career calls sit on top of play and use the
 * save's list of seen movies. A library has to be prepared before a name can be queued.
 */
#include "movies/Movies.h"

#include "core/Error.h"
#include "core/JsonRead.h"
#include "core/SettingsFile.h"
#include "core/TextFormat.h"
#include "core/Warn.h"
#include "movies/MoviePlayer.h"
#include "movies/MovieRenderer.h"

#include <algorithm>
#include <cstdio>

namespace sorvanne {

namespace {

bool holds(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Changes ASCII letters only; other bytes pass through as they are, whatever the locale.
std::string upperMovieName(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

constexpr uint16_t kSkipKeys[] = {53, 36, 49};  // Escape, Return, Space

}  // namespace

Movies::Settings Movies::Settings::read(const std::filesystem::path& settingsFile,
                                        const std::vector<std::string>& arguments) {
    Settings s;
    // A record whole or not at all: a key missing or of another type leaves both defaults.
    if (const auto stored = SettingsFile::read(settingsFile, "movies")) {
        try {
            const JsonRead::Reader movies(*stored, "movies");
            s = Settings{movies.boolean("enabled"), movies.boolean("intro")};
        } catch (const Error& e) {
            SettingsFile::tellDefaults(settingsFile, "movies", *stored, e.what());
        }
    }
    if (holds(arguments, "--no-movies")) s.enabled = false;
    if (holds(arguments, "--skip-intro")) s.intro = false;
    return s;
}

bool Movies::SkipWatch::requested(const KeySet& held, bool pad) {
    bool fresh = false;
    // A key is fresh when it is held now and was not at the last call, so holding Escape down asks
    // only once. The pad flag is taken as it comes, without a memory of its own.
    for (const uint16_t key : kSkipKeys) fresh = fresh || (held.count(key) && !previous.count(key));
    previous = held;
    return fresh || pad;
}

Movies& Movies::shared() {
    static Movies service;
    return service;
}

Movies::Movies() = default;

Movies::Movies(Settings settings) : settings(settings) {}

Movies::~Movies() = default;

void Movies::configure(std::vector<std::string> args) {
    // Has to come before the move below, which empties args.
    settings = Settings::read(SettingsFile::path(), args);
    arguments = std::move(args);
}

void Movies::say(const std::string& line) {
    if (log) log(line);
    else report(line);
}

void Movies::play(const std::string& name, std::function<void()> then) {
    if (settings.enabled && library && library->info(name) && library->isoAvailable()) {
        // The name is stored in upper case, and startNext looks it up again in that form.
        queue.push_back({upperMovieName(name), std::move(then)});
        return;
    }
    // Told once per service, and only when a library is there without its disc image; a name the
    // library lacks says nothing by itself.
    if (!warned_ && settings.enabled && library && !library->isoAvailable()) {
        warned_ = true;
        say("Películas: no se reproducen (" + library->isoProblem.value_or("sin ISO") + "); el juego sigue sin ellas");
    }
    if (then) then();
}

void Movies::playSequence(const std::vector<std::string>& names, std::function<void()> then) {
    if (names.empty()) {
        if (then) then();
        return;
    }
    // Only the last name carries the callback: with three movies queued, it runs when the third
    // one ends.
    for (size_t i = 0; i + 1 < names.size(); ++i) play(names[i]);
    play(names.back(), std::move(then));
}

void Movies::careerContinue(int bin) {
    if (!gameMoments || bin < 1 || bin > 15) return;
    char name[16];
    // The number is padded to two digits, so bin 5 gives BLACKLIST_05. The range check above keeps
    // the text within the 16 bytes.
    std::snprintf(name, sizeof name, "BLACKLIST_%02d", bin);
    const auto* seen = career.moviesSeen ? career.moviesSeen() : nullptr;
    if (seen && *seen && holds(**seen, name)) return;
    play(name);
    markSeen(name);
}

void Movies::markSeen(const std::string& name) {
    auto* seen = career.moviesSeen ? career.moviesSeen() : nullptr;
    if (!seen) return;
    // The first mark creates the list in a save that has none; a name already in it is not added
    // twice.
    if (!*seen) *seen = std::vector<std::string>{};
    if (!holds(**seen, name)) (*seen)->push_back(name);
    if (career.save) career.save();
}

void Movies::raceIntro(const std::string& key, const std::string& otherKey,
                       const std::optional<std::string>& tutorial) {
    if (!gameMoments || !library) return;
    std::optional<std::string> intro = library->raceMovies(key).intro;
    if (!intro) intro = library->raceMovies(otherKey).intro;
    // The intro is upper-cased for the comparison, so the tutorial has to arrive in upper case.
    // When both are the same movie, only the intro branch below plays it.
    if (tutorial && upperMovieName(intro.value_or("")) != *tutorial) {
        const auto* seen = career.moviesSeen ? career.moviesSeen() : nullptr;
        if (!(seen && *seen && holds(**seen, *tutorial))) {
            play(*tutorial);
            markSeen(*tutorial);
        }
    }
    if (intro) {
        play(*intro);
        markSeen(*intro);
    }
}

void Movies::raceOutro(const std::string& key, const std::string& otherKey, std::function<void()> then) {
    std::optional<std::string> outro;
    if (gameMoments && library) {
        outro = library->raceMovies(key).outro;
        if (!outro) outro = library->raceMovies(otherKey).outro;
    }
    if (!outro) {
        if (then) then();
        return;
    }
    play(*outro, std::move(then));
    markSeen(*outro);
}

MovieLibrary* Movies::prepare(const std::filesystem::path& root, const std::optional<std::string>& language,
                              const MovieLibrary::Places& places) {
    // Only the folder is compared: a second call with another language or other places returns
    // what the first attempt gave, null included.
    if (triedRoot_ == root) return library.get();
    triedRoot_ = root;
    libraryProblem.clear();
    library = MovieLibrary::load(root, language, places, &libraryProblem);
    if (!library) {
        // An empty problem means there is no movies.json, which is not worth a warning.
        if (!libraryProblem.empty()) warn("Películas: " + libraryProblem + "; el juego sigue sin ellas");
        return nullptr;
    }
    const std::string image = library->isoAvailable() ? "ISO " + library->isoURL->filename().string()
                                                      : "sin ISO: " + library->isoProblem.value_or("");
    say("Películas: " + std::to_string(library->movies.size()) + " en movies.json · idioma " + library->language +
        " · " + image);
    return library.get();
}

bool Movies::startNext() {
    if (player) return true;
    while (!queue.empty() && library) {
        Entry entry = std::move(queue.front());
        // The entry leaves the queue before its callback can run, because the callback may call
        // play and add to the same vector.
        queue.erase(queue.begin());
        const MovieInfo* info = library->info(entry.name);
        if (!info) {
            // A library prepared since it was queued lacks it: the caller goes on.
            if (entry.then) entry.then();
            continue;
        }
        player = std::make_unique<MoviePlayer>(*info, *library, realtimePlayers);
        currentThen_ = std::move(entry.then);
        history.push_back(info->name);
        // Named as it was asked for, upper-cased; the length is the catalogue's, any number: written whole.
        say("Película: " + entry.name + " (" + library->audioLanguage(*info) + ", " +
            format("%.1f", info->video.duration) + " s)");
        return true;
    }
    return false;
}

void Movies::endCurrent() {
    if (player) player->stop();
    player.reset();
    // The callback is moved out and the player dropped before it runs, so it finds no movie
    // playing and can queue another. A moved-from std::function has no specified content, hence
    // the explicit null.
    std::function<void()> then = std::move(currentThen_);
    currentThen_ = nullptr;
    if (then) then();
}

void Movies::watchSplash(Host& host, float dt) {
    const bool idle = settings.enabled && !player && queue.empty() && host.atSplash && host.atSplash() &&
                      (!host.keys || host.keys->empty());
    // Any key, movie or departure from the splash starts the count again from zero.
    if (!idle) {
        splashIdle = 0;
        return;
    }
    splashIdle += dt;
    if (splashIdle <= kAttractIdle) return;
    // Cleared before preparing and playing, so when the attract movie cannot play, the next try
    // comes another 30 seconds later.
    splashIdle = 0;
    if (!library)
        prepare(host.root, host.language ? host.language() : std::nullopt, MovieLibrary::Places::current(arguments));
    play("ATTRACT_MOVIE");
}

bool Movies::frame(Host& host, platform::gpu::CommandBuffer* cb,
                   const std::shared_ptr<platform::gpu::Texture>& target, float dt) {
    static const KeySet kNoKeys;
    const KeySet& held = host.keys ? *host.keys : kNoKeys;
    if (!player && queue.empty()) watchSplash(host, dt);
    if (!startNext() || !player) {
        // Held keys are tracked between movies too; otherwise a Return still down from a menu
        // would count as fresh and skip the movie it started.
        skip_.previous = held;
        return false;
    }
    player->update();
    const bool pad = host.padSkip && host.padSkip();
    // The watch is asked first so that it sees each movie frame's keys, even while the movie
    // cannot be skipped yet.
    if (skip_.requested(held, pad) && player->skippable && player->clock() >= player->skipAfter) {
        char at[32];
        std::snprintf(at, sizeof at, "%.1f", player->clock());
        say("Película saltada: " + player->name + " a los " + at + " s");
        // The keys are taken out so that the press that ended the movie does not also act in the
        // game.
        if (host.keys)
            for (const uint16_t key : kSkipKeys) host.keys->erase(key);
        if (player->state() != MoviePlayer::State::finished) player->finish();
    }
    if (host.silenceGame) host.silenceGame();
    // Without a device or command buffer nothing is drawn, but the movie still advances and ends.
    if (host.device && cb) {
        if (!renderer) renderer = std::make_unique<MovieRenderer>(host.device);
        const auto* current = player->current();
        renderer->encode(*cb, target, current ? &current->image : nullptr, player->subtitle());
    }
    // Read after drawing, and the frame still belongs to the movie when it ends here; the game
    // resumes on the next call, unless another movie is queued.
    const MoviePlayer::State state = player->state();
    if (state == MoviePlayer::State::finished || state == MoviePlayer::State::failed) endCurrent();
    return true;
}

}  // namespace sorvanne
