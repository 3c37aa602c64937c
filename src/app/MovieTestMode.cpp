#include "app/MovieTestMode.h"

#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "core/Warn.h"
#include "movies/MPEG2Decoder.h"
#include "movies/MovieError.h"
#include "movies/Movies.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace sorvanne {
namespace {

std::string format(const char* pattern, ...) {
    va_list args, copy;
    va_start(args, pattern);
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(size_t(std::max(length, 0)) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), pattern, args);
    va_end(args);
    text.resize(size_t(std::max(length, 0)));
    return text;
}

// A name padded with spaces to `width` characters (not bytes: names may hold accents).
std::string padded(const std::string& name, size_t width) {
    size_t characters = 0;
    for (const char c : name) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return name + std::string(width > characters ? width - characters : 0, ' ');
}

struct MovieCheck {
    int frames = 0;
    double videoSeconds = 0;
    bool passed = false;
};

MovieCheck checkMovie(const MovieLibrary& library, const MovieInfo& info, int& problems) {
    std::shared_ptr<const MPCFile> mpc;
    std::vector<std::vector<int16_t>> audio;
    std::optional<MPEG2Decoder> decoder;
    try {
        mpc = library.open(info);
        audio = mpc->decodeAudio();
        decoder.emplace(mpc);
    } catch (const Error& e) {
        ++problems;
        report("✗ " + info.name + ": " + e.what());
        return {};
    }
    decoder->recordOrder = true;
    MovieCheck check;
    bool ordered = true;
    int last = -1;
    while (const auto frame = decoder->nextFrame()) {
        ++check.frames;
        ordered = ordered && frame->pts > last;
        last = frame->pts;
    }
    const int pictures = int(mpc->pictures.size());
    check.videoSeconds = pictures / mpc->fps;
    const double audioSeconds = audio.empty() ? 0 : double(audio[0].size()) / mpc->sampleRate;
    check.passed = check.frames == pictures && decoder->decodeErrors == 0 && ordered &&
                   std::abs(audioSeconds - check.frames / mpc->fps) < 1.5;
    if (!check.passed) ++problems;

    std::string order;
    for (size_t i = 0; i < decoder->outputOrder.size() && i < 8; ++i)
        order += (i ? "," : "") + std::to_string(decoder->outputOrder[i]);
    report(format("%s %s %s · %4d/%4d imágenes · vídeo %6.2f s · audio %6.2f s (%d ch, %d Hz) · salida libavcodec %s…",
                  check.passed ? "✓" : "✗", padded(info.name, 22).c_str(), library.audioLanguage(info).c_str(),
                  check.frames, pictures, check.videoSeconds, audioSeconds, int(audio.size()), mpc->sampleRate,
                  order.c_str()));
    return check;
}

int all(MovieLibrary& library) {
    const double start = platform::mediaTime();
    int problems = 0, frames = 0;
    double videoSeconds = 0;
    for (const auto& [name, info] : library.movies) {
        const MovieCheck check = checkMovie(library, info, problems);
        frames += check.frames;
        videoSeconds += check.videoSeconds;
    }
    report("Películas de las pruebas (gameplay.json IntroMovie / OutroMovie):");
    for (const MovieLibrary::RaceRow& row : library.raceTable())
        report("  " + row.event + ": entrada " + row.intro.value_or("—") + " · salida " + row.outro.value_or("—"));
    const double elapsed = platform::mediaTime() - start;
    report(format("%d películas · %d imágenes (%.0f s de vídeo) en %.1f s (%.0f imágenes/s) · %d con problemas",
                  int(library.movies.size()), frames, videoSeconds, elapsed, frames / std::max(elapsed, 0.001),
                  problems));
    return problems > 0 ? 1 : 0;
}

bool isAll(const std::string& name) {
    return name.size() == 3 && std::tolower(static_cast<unsigned char>(name[0])) == 'a' &&
           std::tolower(static_cast<unsigned char>(name[1])) == 'l' &&
           std::tolower(static_cast<unsigned char>(name[2])) == 'l';
}

}  // namespace

int runMovieTest(const Options& options, const std::string& name) {
    const std::unique_ptr<WindowlessRun> run = WindowlessRun::start(options, WindowlessRun::Needs::folder);
    if (!run) return 1;
    Movies movies;
    MovieLibrary* library = movies.prepare(run->root, std::nullopt, MovieLibrary::Places::current(options.arguments));
    if (!library) {
        warn("No hay movies.json en " + run->root.string() + " (convierte con tools: movies)");
        return 1;
    }
    if (!library->isoAvailable()) {
        report("Sin ISO: " + library->isoProblem.value_or("?") + " — la app seguiría sin películas");
        return 2;
    }
    if (isAll(name)) return all(*library);
    // One movie on a simulated clock, in real time or inside the engine come with the player.
    warn("Sorvanne: --movie-test " + name + " aún no está disponible en esta versión.");
    return 1;
}

}  // namespace sorvanne
