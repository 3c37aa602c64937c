// Movies' hook-up: the windowed game attaches the movie service, which then gets the first look at
// every frame; while a movie plays the rest of the game stands still.
#include "engine/Engine.h"

#include "audio/music/MusicSystem.h"
#include "audio/sfx/SFXMixer.h"
#include "audio/sfx/SFXWorld.h"
#include "career/Career.h"
#include "core/GameData.h"
#include "frontend/FEAssets.h"
#include "frontend/FEUI.h"
#include "input/Controllers.h"
#include "movies/Movies.h"
#include "race/RaceData.h"
#include "race/RaceSystem.h"

#include <mutex>

namespace sorvanne {

void Engine::attachMovies(Movies& movies) {
    movies_ = &movies;
    // Every movie frame silences the sound world and tells the music, when they were attached
    // before; the music looks for the movie service to resume once it is idle.
    SFXWorld* sound = soundHook_ ? &SFXWorld::shared() : nullptr;
    MusicSystem* music = musicHook_ ? &MusicSystem::shared(arguments) : nullptr;
    if (music) music->hooks.moviePending = [&movies] { return movies.active(); };
    movieSilence_ = nullptr;
    if (sound || music)
        movieSilence_ = [sound, music] {
            if (sound && sound->mixer) {
                std::lock_guard guard(sound->mixer->lock);
                sound->mixer->muted = true;  // the sound hook sets it back on its next run
            }
            if (music) music->setMoviePlaying(true);
        };
    // The movies seen are the career's, kept in its save; none while no career runs.
    movies.career.moviesSeen = []() -> std::optional<std::vector<std::string>>* {
        Career& career = Career::shared();
        return career.active ? &career.save.moviesSeen : nullptr;
    };
    movies.career.save = [] { Career::shared().saveCareer(); };
    // The career's story and tutorial movies, while it serves this engine; its detach drops them.
    CareerMovies forCareer;
    forCareer.storyMovies = [&movies] { return movies.gameMoments; };
    forCareer.play = [&movies](const std::string& name, CareerMovies::Then then) { movies.play(name, std::move(then)); };
    forCareer.playSequence = [&movies](const std::vector<std::string>& names, CareerMovies::Then then) {
        movies.playSequence(names, std::move(then));
    };
    forCareer.markSeen = [&movies](const std::string& name) { movies.markSeen(name); };
    forCareer.careerContinue = [&movies](int bin) { movies.careerContinue(bin); };
    Career::shared().attachMovies(this, std::move(forCareer));
    if (races) {
        races->host.introMovies = [&movies](const RaceEvent& event) {
            std::optional<std::string> tutorial;
            if (event.kind == RaceEvent::Kind::drag) tutorial = "DRAG_TUTORIAL";
            if (event.kind == RaceEvent::Kind::speedtrap) tutorial = "SPEEDTRAP_TUTORIAL";
            if (event.kind == RaceEvent::Kind::tollbooth) tutorial = "TOLLBOOTH_TUTORIAL";
            movies.raceIntro(event.eventId, event.id, tutorial);
        };
        races->host.outroMovies = [&movies](const RaceEvent& event, std::function<void()> then) {
            movies.raceOutro(event.eventId, event.id, std::move(then));
        };
    }
}

bool Engine::updateMovies(platform::gpu::CommandBuffer& cb, const std::shared_ptr<platform::gpu::Texture>& target,
                          float dt) {
    if (!movies_) return false;
    Movies::Host host;
    host.device = device;
    host.keys = &keys;
    host.padSkip = [] {
        const MenuButtons pressed = Controllers::shared().pollMenu();
        return pressed.accept || pressed.start;
    };
    host.atSplash = [this] { return ui && ui->state == FEUI::State::splash; };
    host.language = [this]() -> std::optional<std::string> {
        if (ui && ui->assets) return ui->assets->language();
        return std::nullopt;
    };
    host.root = data->root;
    host.silenceGame = movieSilence_;
    return movies_->frame(host, &cb, target, dt);
}

}  // namespace sorvanne
