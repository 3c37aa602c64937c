/*
 * Runs the game's movies without a window and turns what it measures into a printed report and an
 * exit status. runMovieTest finds the data folder, prepares the shared Movies object and takes the
 * library from it, then hands over to one of four runs: a decode check of the whole library, one
 * movie on a simulated clock, one in real time, or one inside a running engine. The simulated and
 * real-time runs drive a MoviePlayer of their own: wait until it has loaded, look at its load
 * error, then update it and read its clock and picture until it ends. The engine run plays through
 * the shared Movies object instead and watches whether the game holds still meanwhile.
 */
#include "app/MovieTestMode.h"

#include "app/AudioTests.h"
#include "app/Options.h"
#include "app/WindowlessRun.h"
#include "core/CommandLine.h"
#include "core/OptionTable.h"
#include "core/DataPath.h"
#include "core/FileWrite.h"
#include "core/TextFormat.h"
#include "core/Warn.h"
#include "engine/Engine.h"
#include "frontend/FEAssets.h"
#include "frontend/FEUI.h"
#include "movies/MPEG2Decoder.h"
#include "movies/MovieError.h"
#include "movies/MoviePlayer.h"
#include "movies/MovieRenderer.h"
#include "movies/Movies.h"
#include "platform/Dispatch.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PixelFormat.h"
#include "platform/gpu/Texture.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <set>
#include <thread>

namespace sorvanne {
namespace {

// A name padded with spaces to `width` characters (not bytes: names may hold accents).
std::string uppercased(std::string text) {
    // toupper takes only values that fit an unsigned char (or EOF), so a byte of an accented
    // letter, negative where char is signed, has to be cast first.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string padded(const std::string& name, size_t width) {
    size_t characters = 0;
    // In UTF-8 the bytes that continue a character look like 10xxxxxx, so the mask gives 0x80 for
    // them and they are not counted. "é" is C3 A9: C3 counts, A9 does not, which makes one
    // character.
    for (const char c : name) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // A name as long as `width` or longer gets no spaces; without the test the unsigned
    // subtraction would wrap to a huge count.
    return name + std::string(width > characters ? width - characters : 0, ' ');
}

// What `all` adds up for its totals. A movie that cannot be opened comes back with zeros and so
// adds nothing.
struct MovieCheck {
    int frames = 0;
    double videoSeconds = 0;
    bool passed = false;
};

// Decodes one movie from end to end and holds the result against the picture list, frame rate and
// sample rate of its own file. `problems` rises by one at most for a movie, whether it fails to
// open or fails the checks.
MovieCheck checkMovie(const MovieLibrary& library, const MovieInfo& info, int& problems) {
    std::shared_ptr<const MPCFile> mpc;
    std::vector<std::vector<int16_t>> audio;
    // Optional because the decoder can only be built inside the try, from an opened file, yet is
    // used after it.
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
    // Set before the first picture is asked for, as the order line below is read from outputOrder.
    decoder->recordOrder = true;
    MovieCheck check;
    bool ordered = true;
    // Starting at −1 lets a first picture with pts 0 pass. The comparison is strict, so a repeated
    // pts breaks the order as much as a falling one.
    int last = -1;
    while (const auto frame = decoder->nextFrame()) {
        ++check.frames;
        ordered = ordered && frame->pts > last;
        last = frame->pts;
    }
    const int pictures = int(mpc->pictures.size());
    // Taken from the pictures the file lists, not from those decoded, so a movie that breaks off
    // early still reports its full length.
    check.videoSeconds = pictures / mpc->fps;
    // One channel's sample count over the rate gives the length. Without channels it is 0 s, which
    // then passes the check below only for a movie shorter than 1.5 s.
    const double audioSeconds = audio.empty() ? 0 : double(audio[0].size()) / mpc->sampleRate;
    const std::optional<std::string> audioProblem = mpc->audioProblem();
    // The sound may differ from the decoded pictures by less than 1.5 s: 300 pictures at 30 fps
    // last 10 s, so 8.6 s of sound passes and 8.5 s does not.
    check.passed = check.frames == pictures && decoder->decodeErrors == 0 && decoder->damaged == 0 && ordered &&
                   std::abs(audioSeconds - check.frames / mpc->fps) < 1.5 && !audioProblem;
    if (!check.passed) ++problems;

    std::string order;
    for (size_t i = 0; i < decoder->outputOrder.size() && i < 8; ++i)
        order += (i ? "," : "") + std::to_string(decoder->outputOrder[i]);
    report(format("%s %s %s · %4d/%4d imágenes · vídeo %6.2f s · audio %6.2f s (%d ch, %lld Hz) · salida libavcodec %s…",
                  check.passed ? "✓" : "✗", padded(info.name, 22).c_str(), library.audioLanguage(info).c_str(),
                  check.frames, pictures, check.videoSeconds, audioSeconds, int(audio.size()),
                  static_cast<long long>(mpc->sampleRate), order.c_str()));
    if (decoder->damaged > 0) report(format("  %d imágenes dañadas", decoder->damaged));
    if (audioProblem) report("  " + info.name + ": audio: " + *audioProblem);
    return check;
}

// A bad movie does not end the run: the rest are still checked, and the status is 1 if `problems`
// counted at least one.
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
    // These lines are for reading only; an event without an intro or outro shows a dash and does
    // not count as a problem.
    for (const MovieLibrary::RaceRow& row : library.raceTable())
        report("  " + row.event + ": entrada " + row.intro.value_or("—") + " · salida " + row.outro.value_or("—"));
    const double elapsed = platform::mediaTime() - start;
    // The floor of a millisecond keeps the pictures-per-second figure finite when there was
    // nothing to decode.
    report(format("%d películas · %d imágenes (%.0f s de vídeo) en %.1f s (%.0f imágenes/s) · %d con problemas",
                  int(library.movies.size()), frames, videoSeconds, elapsed, frames / std::max(elapsed, 0.001),
                  problems));
    return problems > 0 ? 1 : 0;
}

namespace gpu = platform::gpu;

// Takes the names from the entries rather than from the map's keys and sorts them itself, so the
// list does not depend on the map's order.
std::string sortedNames(const MovieLibrary& library) {
    std::vector<std::string> names;
    for (const auto& [key, info] : library.movies) names.push_back(info.name);
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list;
}

// Each step stands for a sixtieth of a second of output at 48000 Hz: 800 samples of the track,
// whatever its rate, recorded as they come. A run so ends after at most the track's samples / 800
// steps, however slow a rate its header gives.
constexpr int kWavRate = 48000;
constexpr int kPerStep = kWavRate / 60;

// The renderer draws into this texture and the captures are read from it. The result can be null,
// which the caller has to test.
std::shared_ptr<gpu::Texture> movieTarget(gpu::Device& device, std::pair<int, int> size) {
    return device.makeTexture({gpu::PixelFormat::bgra8Unorm, size.first, size.second, 1,
                               gpu::TextureUsage::shaderReadRenderTarget});
}

// Merges the player's statistics into `extra`; where both have a key, the player's value wins. The
// key is captured under a new name because a C++17 lambda cannot capture a structured binding
// directly.
bool writeStats(const MoviePlayer& player, nlohmann::json extra, const std::filesystem::path& path) {
    nlohmann::json out = std::move(extra);
    for (const auto& [key, value] : player.stats())
        std::visit([&, k = key](const auto& v) { out[k] = v; }, value);
    // By default dump throws on text that is not valid UTF-8, such as a badly encoded subtitle;
    // with `replace` the bad bytes are substituted and the file is still written.
    return writeOutput(path, out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

// The run's output folder, made before any work: a run that can keep nothing says so and stops.
bool makeOutputFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error)) return true;
    // With no error code to explain the failure, the path is taken to exist as something other
    // than a folder, and ENOTDIR supplies the wording.
    warn("Película: no se pudo crear la carpeta " + folder.string() + ": " +
         systemReason(error ? error.value() : ENOTDIR));
    return false;
}

// Plays one movie as fast as it can be worked through: each turn of the loop updates the player
// and pulls 1/60 s of its sound, with no sleep to match the wall clock. `name` is what the user
// typed and serves only the messages, as `info` is null when nothing matched it.
int one(const MovieLibrary& library, const MovieInfo* info, const std::string& name, std::optional<double> seconds,
        std::pair<int, int> size) {
    if (!info) {
        warn("No hay película «" + name + "». Hay: " + sortedNames(library));
        return 1;
    }
    // The name becomes a folder under .build/movie-test, so one that is not a plain file name is
    // refused before a path is built from it.
    if (!isPlainFileName(info->name)) {
        warn("No hay película «" + name + "»: su nombre no sirve de carpeta");
        return 1;
    }
    const auto device = gpu::Device::makeDefault();
    const auto queue = device ? device->makeCommandQueue() : nullptr;
    // One test covers both failures, as the queue is also null when there is no device.
    if (!queue) {
        warn("sin GPU Vulkan");
        return 1;
    }
    const std::filesystem::path out = std::filesystem::path(".build/movie-test") / info->name;
    if (!makeOutputFolder(out)) return 1;

    const double loadStart = platform::mediaTime();
    // The last argument is false here and true in `realtime`: this run pulls the sound itself. The
    // error is looked at only once loaded() is true.
    MoviePlayer player(*info, library, false);
    while (!player.loaded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (const auto error = player.loadError()) {
        warn("Error: " + info->name + ": " + *error);
        return 1;
    }
    const double loadMs = (platform::mediaTime() - loadStart) * 1000;
    const std::string language = library.audioLanguage(*info);
    const int pictures = player.videoFrames();
    report(format("%s · audio %s · %d imágenes a %.0f fps · %.1f s · carga %.0f ms · subtítulos visibles: %d",
                  info->name.c_str(), language.c_str(), pictures, player.fps(), pictures / player.fps(), loadMs,
                  int(player.cues.size())));

    const auto target = movieTarget(*device, size);
    if (!target) {
        warn("sin GPU Vulkan");
        return 1;
    }
    MovieRenderer renderer(device);
    // The extra half second leaves the player room to reach its finished state by itself; 1e300
    // stands for no limit. A 20 s movie stops by 20.5 s, or at 5 s with --seconds 5.
    const double endTime = std::min(player.duration() + 0.5, seconds.value_or(1e300));
    std::vector<float> left(kPerStep), right(kPerStep), recording;
    // The set drops repeats, as the same subtitle is met on many steps. It also sorts them, so the
    // list at the end is alphabetical, not in order of appearance.
    std::set<std::string> subtitles;
    int steps = 0, captures = 0;
    bool captureFailed = false;
    double nextCapture = 0;
    const double wallStart = platform::mediaTime();
    for (;;) {
        // Called before update on every turn; `realtime`, which paces itself by sleeping, does
        // without it.
        player.headlessWait();
        player.update();
        // Tested right after update, so that nothing is drawn or pulled from a player that has
        // just ended.
        if (player.state() == MoviePlayer::State::finished || player.state() == MoviePlayer::State::failed) break;
        const auto subtitle = player.subtitle();
        if (subtitle) subtitles.insert(*subtitle);
        const double clock = player.clock();
        // One capture every 2 s of movie time, the first at the first picture. While there is no
        // picture the capture stays due. The name is padded with zeros, 12.5 s giving
        // frame-012.5.png, which keeps the files in time order.
        if (clock >= nextCapture && player.current()) {
            auto cb = queue->commandBuffer();
            renderer.encode(*cb, target, &player.current()->image, subtitle);
            cb->commit();
            // The PNG is read back from `target` next, so the GPU must have finished drawing;
            // without the wait the file could show an unfinished or earlier picture.
            cb->waitUntilCompleted();
            // After a capture that cannot be written the rest are not tried: one line says it.
            if (!captureFailed && writePNG(target, *device, (out / format("frame-%05.1f.png", clock)).string()))
                ++captures;
            else captureFailed = true;
            nextCapture += 2;
        }
        player.pullAudio(left.data(), right.data(), kPerStep);
        // The WAV is written with two channels, so the samples are stored alternately, left first.
        for (int i = 0; i < kPerStep; ++i) {
            recording.push_back(left[size_t(i)]);
            recording.push_back(right[size_t(i)]);
        }
        ++steps;
        if (player.clock() >= endTime) {
            // Here the player is stopped in mid-play and has to be told; the break above is for
            // one that has already finished or failed.
            player.finish();
            break;
        }
    }
    const double wallSeconds = platform::mediaTime() - wallStart;
    const double simulated = steps / 60.0;
    const bool audioWritten =
        AudioTests::writeWav(recording, 2, kWavRate, 32767, out / "audio.wav");

    std::vector<std::string> seen(subtitles.begin(), subtitles.end());
    const auto stats = player.stats();
    const bool statsWritten = writeStats(player,
               {{"language", language},
                {"simulatedSeconds", simulated},
                {"wallSeconds", wallSeconds},
                {"loadMs", loadMs},
                {"subtitlesShown", seen},
                {"screenshots", captures}},
               out / "stats.json");

    // Reads a statistic of whatever type as a double, and one that is not a number as 0. The
    // choice is made at compile time because the cast need not compile for the other types. A key
    // that is not there makes `at` throw.
    const auto number = [&](const char* key) {
        return std::visit([](const auto& v) -> double {
            if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>) return double(v);
            else return 0.0;
        }, stats.at(key));
    };
    const int errors = std::get<int>(stats.at("decodeErrors"));
    const int damaged = player.damaged();
    report(format("Imágenes: %d mostradas, %d saltadas, %d errores · orden de presentación %s · A/V: audio "
                  "%.2f s, vídeo %.2f s (Δ %.0f ms) · desfase medio %.1f ms, adelanto máx %.1f ms, retraso máx %.1f ms",
                  player.shown, player.skipped, errors, player.ptsOrderOK ? "correcto" : "MAL",
                  number("audioSeconds"), number("videoSeconds"), number("avLengthDiffMs"),
                  number("meanAbsOffsetMs"), number("maxLeadMs"), number("maxLagMs")));
    if (damaged > 0) report(format("  %d imágenes dañadas", damaged));
    report(format("Simulado %.1f s en %.1f s (%.0f× tiempo real) · %d capturas%s en %s", simulated, wallSeconds,
                  simulated / std::max(wallSeconds, 0.001), captures, audioWritten ? " y audio.wav" : "",
                  out.string().c_str()));
    if (!seen.empty()) {
        report("Subtítulos vistos (" + std::to_string(seen.size()) + "):");
        for (size_t i = 0; i < seen.size() && i < 6; ++i) {
            std::string line = seen[i];
            // Puts a subtitle of several lines on one. Each search starts from the beginning
            // again, which ends because the replacement has no line break in it.
            for (size_t at; (at = line.find('\n')) != std::string::npos;) line.replace(at, 1, " / ");
            report("  · " + line);
        }
    }
    if (errors > 0 || damaged > 0 || !player.ptsOrderOK || captureFailed || !audioWritten || !statsWritten) return 1;
    // Only a run without --seconds is expected to get through the whole movie, and one picture may
    // be missing at the end: of 300, 299 shown or skipped pass and 298 fail.
    if (!seconds && player.shown + player.skipped < pictures - 1) return 1;
    return 0;
}

// Plays against the wall clock, with the player made for real-time output, and judges how well
// pictures keep up with the sound. Passes if at least one picture was shown and the largest lag
// stayed under 0.1 s.
int realtime(const MovieLibrary& library, const MovieInfo* info, const std::string& name, double seconds) {
    if (!info) {
        warn("No hay película «" + name + "»");
        return 1;
    }
    MoviePlayer player(*info, library, true);
    while (!player.loaded()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (const auto error = player.loadError()) {
        warn("Error: " + info->name + ": " + *error);
        return 1;
    }
    const double start = platform::mediaTime();
    int late = 0;
    while (player.state() != MoviePlayer::State::finished && player.state() != MoviePlayer::State::failed) {
        // A second limit by the wall clock, 10 s for the default 8, so that the loop ends even if
        // the player's clock stands still.
        if (platform::mediaTime() - start >= seconds + 2) break;
        player.update();
        if (player.state() == MoviePlayer::State::playing && player.clock() >= seconds) break;
        // A picture with pts 30 at 30 fps is due at 1.0 s and counts as late once the clock is
        // past 1.08 s. This counts turns of the loop, so one picture that stays up late can count
        // several times.
        if (const auto* frame = player.current())
            if (frame->pts / player.fps() < player.clock() - 0.08) ++late;
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
    const auto stats = player.stats();
    const double mean = std::visit([](const auto& v) -> double {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>) return double(v);
        else return 0.0;
    }, stats.at("meanAbsOffsetMs"));
    report(format("%s en tiempo real: reloj del audio %.2f s en %.2f s de pared · %d imágenes mostradas, %d saltadas · "
                  "desfase medio %.1f ms (adelanto máx %.1f, retraso máx %.1f) · fotogramas con imagen > 80 ms tarde: %d",
                  info->name.c_str(), player.clock(), platform::mediaTime() - start, player.shown, player.skipped, mean,
                  player.maxLead * 1000, player.maxLag * 1000, late));
    // Comes after the report, which still reads the player's clock.
    player.finish();
    return player.shown > 0 && player.maxLag < 0.1 ? 0 : 1;
}

// Checks that a movie holds the game: a frame hook counts its calls, which must stand still while
// the movie is active and move again once it is over. `name` must already be known to be a library
// name and a plain file name, since it also names the folder.
int engineTest(const Options& options, const std::string& name, std::pair<int, int> size) {
    // A copy, so that the windowless run starts with the test's picture size while the caller's
    // options stay as they were.
    Options sized = options;
    sized.size = size;
    const std::unique_ptr<WindowlessRun> run = WindowlessRun::start(sized, WindowlessRun::Needs::engine);
    if (!run) {
        warn("motor: no arranca");
        return 1;
    }
    Engine& engine = *run->engine;
    const auto ui = engine.enableUI(run->target->pixelFormat());
    if (ui) ui->showSplash();
    engine.aspect = float(size.first) / float(size.second);
    Movies& movies = Movies::shared();
    // runMovieTest prepared the movies without a language; this second call passes the one the
    // UI's assets are in, when there are any.
    movies.prepare(run->root, ui && ui->assets ? std::optional<std::string>(ui->assets->language()) : std::nullopt,
                   MovieLibrary::Places::current(options.arguments));
    engine.attachMovies(movies);
    int hookCalls = 0;
    const auto hook = engine.frameHooks.add([&hookCalls](float) { ++hookCalls; });
    movies.play(name, [] { report("Película terminada: vuelve el juego"); });
    const std::filesystem::path out = std::filesystem::path(".build/movie-test") / ("engine-" + uppercased(name));
    if (!makeOutputFolder(out)) return 1;

    const double start = platform::mediaTime();
    int movieFrames = 0, duringMovie = 0;
    bool captured = false;
    // Gives up after 300 s of wall time, so a movie that does not end cannot hang the test.
    while (platform::mediaTime() - start < 300) {
        const int before = hookCalls;
        run->frame(float(WindowlessRun::kStep));
        // Leaves before the hook calls are added: the game may already run again in the very frame
        // that ends the movie, and that must not count against it.
        if (!movies.active()) break;
        duringMovie += hookCalls - before;
        // Waits for 1.5 s or half the movie, whichever is less: a 2 s movie is captured after 1 s,
        // a 20 s one after 1.5 s. A capture that fails is tried again on the next frame.
        if (!captured && movies.player && movies.player->state() == MoviePlayer::State::playing &&
            movies.player->clock() > std::min(1.5, movies.player->duration() / 2))
            captured = run->capture((out / "movie.png").string());
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        ++movieFrames;
    }
    // Frames after the movie, in which the game's hooks have to be called again for the test to
    // pass.
    for (int i = 0; i < 30; ++i) run->frame(float(WindowlessRun::kStep));
    run->capture((out / "after.png").string());
    std::string history;
    for (const std::string& h : movies.history) history += (history.empty() ? "" : ", ") + h;
    report(format("Motor: %d fotogramas de película en %.1f s · ganchos del juego durante la película: %d · después: %d · "
                  "historial: %s",
                  movieFrames, platform::mediaTime() - start, duringMovie, hookCalls, history.c_str()));
    // Only movie.png counts towards the status; whether after.png could be written does not.
    return movieFrames > 0 && duringMovie == 0 && hookCalls > 0 && captured ? 0 : 1;
}

bool isAll(const std::string& name) {
    // The length is tested first, so the three indexes below are in range.
    return name.size() == 3 && std::tolower(static_cast<unsigned char>(name[0])) == 'a' &&
           std::tolower(static_cast<unsigned char>(name[1])) == 'l' &&
           std::tolower(static_cast<unsigned char>(name[2])) == 'l';
}

}  // namespace

// Whatever cannot be used gives the fallback without a message.
std::pair<int, int> movieTestSize(const std::vector<std::string>& arguments) {
    const std::pair<int, int> fallback{1280, 800};
    const auto text = CommandLine::valueAfter(arguments, "--size");
    if (!text) return fallback;
    // "1920x1080" splits at index 4 into "1920" and "1080". With the "x" at the very end the
    // second part is empty, which substr allows.
    const size_t x = text->find('x');
    if (x == std::string::npos) return fallback;
    const auto w = readInt(std::string_view(*text).substr(0, x));
    const auto h = readInt(std::string_view(*text).substr(x + 1));
    constexpr int kLargest = 16384;
    // Both sides must lie in 1 to 16384; a single bad one discards the pair, so width and height
    // always come from the same source.
    if (!w || !h || *w < 1 || *h < 1 || *w > kLargest || *h > kLargest) return fallback;
    return {*w, *h};
}

// Sets up what the four runs share and picks one. The first match decides: "all", then --engine,
// then --realtime, and otherwise the simulated clock.
int runMovieTest(const Options& options, const std::string& name) {
    const std::unique_ptr<WindowlessRun> run = WindowlessRun::start(options, WindowlessRun::Needs::folder);
    if (!run) return 1;
    Movies& movies = Movies::shared();
    movies.configure(options.arguments);
    // Installed before prepare, so that lines the movies log from then on reach the report.
    movies.log = [](const std::string& line) { report(line); };
    MovieLibrary* library = movies.prepare(run->root, std::nullopt, MovieLibrary::Places::current(options.arguments));
    if (!library) {
        // A file that is there but unusable has been told by prepare.
        if (movies.libraryProblem.empty())
            warn("No hay movies.json en " + run->root.string() + " (convierte con tools: movies)");
        return 1;
    }
    if (!library->isoAvailable()) {
        report("Sin ISO: " + library->isoProblem.value_or("?") + " — la app seguiría sin películas");
        return 2;
    }
    const auto& args = options.arguments;
    // A value that is not a number counts as absent (the parser has told it already).
    const auto secondsText = CommandLine::valueAfter(args, "--seconds");
    std::optional<double> seconds;
    if (secondsText) seconds = readDouble(*secondsText);
    // Comes before the lookup, so "all" in upper or lower case always means the whole library;
    // --seconds, --size and the mode options have no effect on it.
    if (isAll(name)) return all(*library);
    // Null for an unknown name. `one` and `realtime` report that themselves; the engine branch has
    // to do it here, as engineTest is given only the name.
    const MovieInfo* info = library->info(name);
    const std::pair<int, int> size = movieTestSize(args);
    if (CommandLine::present(args, "--engine")) {
        // The name also makes a folder: only the library's own names are played.
        if (!info || !isPlainFileName(info->name)) {
            warn("No hay película «" + name + "». Hay: " + sortedNames(*library));
            return 1;
        }
        MoviePlayer::gainScale = 0;
        return engineTest(options, name, size);
    }
    if (CommandLine::present(args, "--realtime")) {
        // gainScale is shared by all players and is set before `realtime` makes its own.
        MoviePlayer::gainScale = CommandLine::present(args, "--mute") ? 0.0f : 1.0f;
        return realtime(*library, info, name, seconds.value_or(8));
    }
    return one(*library, info, name, seconds, size);
}

}  // namespace sorvanne
