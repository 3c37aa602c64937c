/*
 * Runs the program's --movie-test on sample data and checks its exit status, its printed report
 * and the files it leaves. The runs cover the check of all movies, one movie on a simulated clock,
 * one inside the engine, and real time. Each test's temporary folder is home and working folder,
 * so captures, sound and statistics are looked for there under .build/movie-test. For damaged
 * movies, damagedDisc copies the disc image and a damage function edits the copy in place. The
 * statuses expected are 0 for success, 1 for a fault in a movie, its name or the data, and 2 when
 * no image is found.
 */
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <span>

namespace sorvanne::test {
namespace movie_test_mode_test {

const std::string kSample = SORVANNE_SAMPLE_DIR;

// The movie test on a data folder, with a home of its own and no disc image from the environment.
ProgramResult movieTest(const TempFolder& home, const std::string& data, std::vector<std::string> extra = {},
                        std::optional<std::string> isoVariable = std::nullopt, const char* audioDriver = "dummy") {
    // The extra arguments follow --movie-test directly, so their first one is its value: a movie's
    // name or "all".
    std::vector<std::string> args = {"--data", data, "--movie-test"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The home folder is the working folder too: the captures land under it.
    return runSorvanne(args, {{{"HOME", home.path().string()},
                               {"XDG_DATA_HOME", std::nullopt},
                               {"SORVANNE_DATA", std::nullopt},
                               {"SORVANNE_ISO", isoVariable},
                               {"SDL_AUDIODRIVER", audioDriver}},
                              home.path().string()});
}

// A final line end adds no empty line, while an empty line in the middle is kept: "a\n\nb\n" gives
// "a", "" and "b". The line counts in the tests rely on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

// The movie test takes over before the music test and the help.
TEST(MovieTestMode, ChecksEveryMovieOfTheSampleDisc) {
    TempFolder home;
    const ProgramResult r = movieTest(home, kMapData, {"all", "--music-test", "-h"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines(r.out);
    // One heading, seven movies, the heading of the events, three events and the summary make 13.
    // The fixed indices below need exactly this, hence the assertion.
    ASSERT_EQ(out.size(), 13u) << r.out;
    EXPECT_EQ(out[0], "Películas: 7 en movies.json · idioma SPANISH · ISO ntsc-u.iso");
    // The groups are the name, the language, the pictures decoded, the pictures expected, the
    // channels and the rate.
    const std::regex movie(R"(✓ (\S+) +(ENGLISH|SPANISH) · +(\d+)/ +(\d+) imágenes · vídeo +[\d.]+ s · audio +[\d.]+ s \((\d) ch, (\d+) Hz\) · salida libavcodec [\d,]+…)");
    const char* names[] = {"ATTRACT_MOVIE", "BLACKLIST_15",    "DRAG_TUTORIAL", "MAROTHLOGO",
                           "PSA",           "STORYFMV_BLA134", "STORYFMV_SAF25"};
    for (int i = 0; i < 7; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out[1 + i], m, movie)) << out[1 + i];
        EXPECT_EQ(m[1], names[i]);
        EXPECT_EQ(m[3], m[4]);
    }
    EXPECT_EQ(out[1].rfind("✓ ATTRACT_MOVIE          ENGLISH · ", 0), 0u) << out[1];
    EXPECT_TRUE(contains(out[1], "audio   1.00 s (1 ch, 22050 Hz)"));
    EXPECT_TRUE(contains(out[4], "audio   0.00 s (0 ch, 48000 Hz)"));  // no audio at all
    EXPECT_TRUE(contains(out[5], "(2 ch, 48000 Hz)"));                 // no audio header
    // The story movies, the prologue's end among them, in Spanish.
    for (const int story : {2, 6, 7})
        EXPECT_TRUE(contains(out[story], "SPANISH ·   50/  50 imágenes · vídeo   2.00 s · audio   2.00 s (2 ch, 48000 Hz)"))
            << out[story];
    EXPECT_EQ(out[8], "Películas de las pruebas (gameplay.json IntroMovie / OutroMovie):");
    // 1.9.1 stands before 1.10.1, an order that comparing the ids as plain text would reverse. A
    // dash marks the side of an event that has no movie.
    EXPECT_EQ(out[9], "  1.9.1: entrada DRAG_TUTORIAL · salida —");
    EXPECT_EQ(out[10], "  1.10.1: entrada — · salida ATTRACT_MOVIE");
    EXPECT_EQ(out[11], "  15.1.1: entrada STORYFMV_BLA134 · salida PSA");
    // 250 pictures at 25 a second are the 10 s of video; only the times and speeds, which depend
    // on the machine, are left open.
    EXPECT_TRUE(std::regex_match(out[12], std::regex(R"(7 películas · 250 imágenes \(10 s de vídeo\) en [\d.]+ s \(\d+ imágenes/s\) · 0 con problemas)")))
        << out[12];
}

TEST(MovieTestMode, NamesEachBrokenMovieAndFails) {
    TempFolder home;
    const ProgramResult r = movieTest(home, kSample + "/variants/movies-broken/SLUS-24680", {"all"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::vector<std::string> out = lines(r.out);
    // Heading, three movies, the events' heading and the summary. PSA still passes between two
    // broken neighbours, so one bad movie does not end the check.
    ASSERT_EQ(out.size(), 6u) << r.out;
    EXPECT_TRUE(std::regex_match(out[1], std::regex(R"(✗ MAROTHLOGO: bloque MPCh @\d+ de \d+ B fuera del archivo)"))) << out[1];
    EXPECT_EQ(out[2].rfind("✓ PSA ", 0), 0u) << out[2];
    EXPECT_EQ(out[3], "✗ STORYFMV_BLA134: STORYFMV_BLA134_ENGLISH.MPC fuera de la ISO (¿otra ISO?)");
    EXPECT_TRUE(contains(out[5], "3 películas · 25 imágenes (1 s de vídeo) en ")) << out[5];
    EXPECT_TRUE(contains(out[5], " · 2 con problemas")) << out[5];
}

TEST(MovieTestMode, WithoutADiscImageSaysWhereItLookedAndEndsWithTwo) {
    TempFolder home;
    const std::string data = kSample + "/variants/movies-no-iso/SLUS-24680";
    // The places that come from the data folder, in the order they are tried. The later run
    // expects --iso and the variable ahead of them.
    const std::string places = kSample + "/discs/missing.iso · " + kSample + "/variants/original/SLUS-24680.iso";
    ProgramResult r = movieTest(home, data, {"all"});
    // Status 2 keeps a missing image apart from a broken movie, which gives 1. The explanation
    // goes to standard output, and standard error stays empty.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.out, "\nSin ISO: no encuentro la ISO (" + places + ") — la app seguiría sin películas\n")) << r.out;
    EXPECT_EQ(r.err, "");

    // --iso (with its "~") comes before SORVANNE_ISO; any name of a movie ends the same way.
    r = movieTest(home, data, {"PSA", "--iso", "~/x.iso"}, "/nowhere/y.iso");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.out, "Sin ISO: no encuentro la ISO (" + (home.path() / "x.iso").string() +
                                    " · /nowhere/y.iso · " + places + ")"))
        << r.out;

    // The image named by the variable is used.
    r = movieTest(home, data, {"all"}, kSample + "/discs/ntsc-u.iso");
    // The same data folder that failed above now passes, so the variable alone made the
    // difference.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "✓ PSA ")) << r.out;
}

TEST(MovieTestMode, NeedsAMoviesFile) {
    TempFolder home;
    const std::string data = kSample + "/variants/two-discs/SLUS-24680";
    const ProgramResult r = movieTest(home, data, {"all"});
    EXPECT_EQ(r.status, 1);
    // The run stops before any report: the data folder's lack of movies.json is told on standard
    // error alone, with status 1 and not the 2 of a missing image.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No hay movies.json en " + data + " (convierte con tools: movies)\n");
}

struct Wav {
    int channels = 0, rate = 0;
    double seconds = 0;
    int peak = 0;  // largest sample magnitude
};

// Reads a WAV of 16-bit samples whose header is the plain 44 bytes: channels at byte 22, rate at
// 24, length of the data at 40, samples from 44 on. Other chunks before the data would shift these
// places. A shorter or absent file gives all zeros, which the callers' checks of the rate then
// reject.
Wav readWav(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (b.size() < 44) return {};
    const auto u16 = [&](size_t at) { return int(b[at] | b[at + 1] << 8); };
    // Joined in 64 bits, since a high half of 0x8000 or more shifted by 16 would not fit an int.
    const auto u32 = [&](size_t at) { return int64_t(u16(at)) | int64_t(u16(at + 2)) << 16; };
    Wav w{u16(22), int(u32(24)), 0};
    // Two bytes a sample: 384000 bytes in stereo at 48000 Hz are 384000 / (2 * 2 * 48000) = 2 s.
    w.seconds = double(u32(40)) / (2.0 * w.channels * w.rate);
    // The cast to int16_t restores the sign before the magnitude is taken: 0xE0C0 reads as 57536,
    // becomes -8000 and counts as 8000.
    for (size_t at = 44; at + 1 < b.size(); at += 2) w.peak = std::max(w.peak, std::abs(int(int16_t(u16(at)))));
    return w;
}

TEST(MovieTestMode, PlaysOneMovieOnASimulatedClockWithCapturesSoundAndStatistics) {
    TempFolder home;
    const ProgramResult r = movieTest(home, kMapData, {"STORYFMV_BLA134", "--size", "160x90"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "STORYFMV_BLA134 · audio SPANISH · 50 imágenes a 25 fps · 2.0 s · carga ")) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(Imágenes: (\d+) mostradas, (\d+) saltadas, 0 errores · orden de presentación correcto · )")))
        << r.out;
    // How many pictures are skipped may vary, but each of the 50 must be either shown or skipped.
    EXPECT_EQ(std::stoi(m[1]) + std::stoi(m[2]), 50);
    EXPECT_TRUE(contains(r.out, "Subtítulos vistos (2):\n  · La lista no espera.\n  · Llegas tarde. / Otra vez.\n")) << r.out;

    const auto out = home / ".build/movie-test/STORYFMV_BLA134";
    // The capture at 0.0 s, at the size asked for with --size.
    const auto picture = readPicture(out / "frame-000.0.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 160);
    EXPECT_EQ(picture->height, 90);
    // Points at the red byte of a pixel; the width of 160 is the one checked just above.
    const auto pixel = [&](int x, int y) { return &picture->rgba[(size_t(y) * 160 + size_t(x)) * 4]; };
    // Near both side edges, half-way down, the frame is pure black: the movie is narrower than the
    // 160x90 frame and must be neither stretched nor cropped to fill it.
    for (const int x : {2, 157}) EXPECT_EQ(pixel(x, 45)[0] + pixel(x, 45)[1] + pixel(x, 45)[2], 0) << x;
    int lit = 0;
    // Forty points from x 20 to 137 along the middle row; more than half must show something,
    // which leaves room for dark parts of the picture.
    for (int x = 20; x < 140; x += 3) lit += pixel(x, 45)[0] + pixel(x, 45)[1] + pixel(x, 45)[2] > 0;
    EXPECT_GT(lit, 20);
    const Wav wav = readWav(out / "audio.wav");
    EXPECT_EQ(wav.rate, 48000);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_NEAR(wav.seconds, 2.0, 0.05);
    // The sample's tones peak at 8000 and this movie plays at 80/127 of full volume.
    EXPECT_NEAR(wav.peak, 8000 * 80 / 127, 250);
    // The statistics file must agree with the printed report: right order, no errors, the same two
    // subtitles.
    const nlohmann::json stats = readReport(out / "stats.json");
    EXPECT_EQ(stats["presentationOrderOK"], true);
    EXPECT_EQ(stats["decodeErrors"], 0);
    EXPECT_EQ(stats["screenshots"], 1);
    EXPECT_EQ(stats["subtitlesShown"].size(), 2u);
}

TEST(MovieTestMode, RecordsAt48000HzAndKeepsEachMoviesLanguageAndSubtitles) {
    TempFolder home;
    // Mono at 22050 Hz: each step pulls 800 samples of the track and the WAV keeps them at 48000
    // Hz, so its second of clock passes in 28 steps. Seconds that are not a number count as absent:
    // the whole movie plays.
    ProgramResult r = movieTest(home, kMapData, {"ATTRACT_MOVIE", "--size", "64x48", "--seconds", "abc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto out = home / ".build/movie-test/ATTRACT_MOVIE";
    // 22050 / 800 is 27.56, so the track runs out during step 28, and at 60 steps a second that is
    // 28 / 60 = 0.467 s.
    const double simulated = readReport(out / "stats.json")["simulatedSeconds"];
    EXPECT_NEAR(simulated, 28 / 60.0, 1e-9);
    const Wav wav = readWav(out / "audio.wav");
    EXPECT_EQ(wav.rate, 48000);
    // Exact but for rounding: 28 steps of 800 samples are 22400, and 22400 / 48000 is again 28 /
    // 60. Samples dropped or added on the way to the file would show here.
    EXPECT_NEAR(wav.seconds, simulated, 1e-9);
    EXPECT_GT(wav.peak, 1000);

    // The language is given in small letters and still picks the English subtitles.
    r = movieTest(home, kMapData, {"DRAG_TUTORIAL", "--size", "64x48", "--lang", "english"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Subtítulos vistos (1):\n  · Shift at the green light. / Watch the rev counter.\n")) << r.out;

    r = movieTest(home, kMapData, {"STORYFMV_BLA134", "--lang", "spanish", "--seconds", "0.3", "--size", "64x48"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "STORYFMV_BLA134 · audio SPANISH · ")) << r.out;

    // The name is a folder: only the library's own plain names are taken; every mode says so.
    const std::string none = "No hay película «../x». Hay: ATTRACT_MOVIE, BLACKLIST_15, DRAG_TUTORIAL, MAROTHLOGO, PSA, "
                             "STORYFMV_BLA134, STORYFMV_SAF25\n";
    // The simulated and engine modes list the names there are; real time gives only the short
    // line.
    const std::pair<std::vector<std::string>, std::string> unknown[] = {
        {{}, none}, {{"--engine"}, none}, {{"--realtime", "--mute"}, "No hay película «../x»\n"}};
    for (const auto& [mode, err] : unknown) {
        std::vector<std::string> args = {"../x", "--size", "64x48"};
        args.insert(args.end(), mode.begin(), mode.end());
        r = movieTest(home, kMapData, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, err);
    }
    // The earlier runs in this home made .build/movie-test, so the path resolves to .build/x,
    // which is where captures would land if the name were joined to the folder unchecked.
    EXPECT_FALSE(std::filesystem::exists(home / ".build/movie-test/../x"));
}

// A copy of the sample disc image in `home` whose STORYFMV_BLA134 (its Spanish version, the one
// the tests play) was changed by `damage`.
std::string damagedDisc(const TempFolder& home, const std::function<void(std::span<uint8_t>)>& damage) {
    std::ifstream moviesFile(kMapData + "/movies.json");
    const nlohmann::json movies = nlohmann::json::parse(moviesFile);
    // An offset of -1 means the movie was not found in movies.json.
    int64_t offset = -1, size = 0;
    for (const nlohmann::json& movie : movies["movies"])
        if (movie["name"] == "STORYFMV_BLA134") {
            offset = movie["audioByLanguage"]["SPANISH"]["isoOffset"];
            size = movie["audioByLanguage"]["SPANISH"]["size"];
        }
    // A fatal assertion needs a function returning void, so this one only records the failure. The
    // empty path returned below is what callers must test for.
    EXPECT_GE(offset, 0);
    std::ifstream in(kSample + "/discs/ntsc-u.iso", std::ios::binary);
    std::vector<uint8_t> iso((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (offset < 0 || offset + size > int64_t(iso.size())) return "";
    // The span covers only this movie's bytes and points into the copy, so the damage cannot
    // change its length or reach its neighbours, and the offsets in movies.json stay right.
    damage(std::span(iso).subspan(size_t(offset), size_t(size)));
    const std::filesystem::path out = home / "damaged.iso";
    // The temporary stream closes at the end of this statement, so the image is complete on disk
    // before its path is handed to the program.
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(iso.data()), std::streamsize(iso.size()));
    return out.string();
}

// Each chunk of a container with that tag: its payload.
std::vector<std::span<uint8_t>> chunks(std::span<uint8_t> container, const std::string& tag) {
    // The spans returned point into the container, so writing through them changes it. They last
    // only as long as its bytes do.
    std::vector<std::span<uint8_t>> out;
    for (size_t at = 0; at + 8 <= container.size();) {
        // A chunk is a 4-byte tag, a 4-byte size with the lowest byte first, and the payload. The
        // size counts the 8 header bytes: 40 means 32 bytes of payload and the next chunk 40
        // further on.
        const size_t size = container[at + 4] | container[at + 5] << 8 | container[at + 6] << 16 | size_t(container[at + 7]) << 24;
        // A size under 8 could leave the loop standing still, at 0 for ever, and one past the end
        // would make a span outside the container. Either ends the walk with the chunks found so
        // far.
        if (size < 8 || at + size > container.size()) break;
        if (std::equal(tag.begin(), tag.end(), container.begin() + std::ptrdiff_t(at)))
            out.push_back(container.subspan(at + 8, size - 8));
        at += size;
    }
    return out;
}

// Rewrites the audio header's rate tag (0x84) in place.
std::function<void(std::span<uint8_t>)> audioRate(uint32_t rate) {
    // The rate is captured by value because the function runs long after audioRate has returned.
    // Returning nothing, it may use the fatal assertions.
    return [rate](std::span<uint8_t> container) {
        const auto headers = chunks(container, "SCHl");
        ASSERT_FALSE(headers.empty());
        const std::span<uint8_t> tags = headers[0];
        // The list of tags starts after the byte 0xFD. Each entry is a tag, a length and that many
        // bytes, so the walk moves on by 2 plus the length, up to 0x84 or the closing 0xFF.
        // Without an 0xFD the position falls past the end and the assertion below fails.
        size_t c = size_t(std::find(tags.begin(), tags.end(), uint8_t(0xFD)) - tags.begin()) + 1;
        while (c + 1 < tags.size() && tags[c] != 0x84 && tags[c] != 0xFF) c += 2 + tags[c + 1];
        ASSERT_TRUE(c + 1 < tags.size() && tags[c] == 0x84 && tags[c + 1] >= 4);
        // Highest byte first, filling the length already there so that nothing after it moves.
        // With four bytes, 2147483647 becomes 7F FF FF FF and 1 becomes 00 00 00 01. In a longer
        // field the leading bytes are zero, which also keeps the shift at 24 or less.
        for (int i = 0; i < tags[c + 1]; ++i) tags[c + 2 + size_t(i)] = uint8_t(i < tags[c + 1] - 4 ? 0 : rate >> (8 * (tags[c + 1] - 1 - i)));
    };
}

// A container's audio rate is taken as it stands: "all" holds the track's length against the
// pictures, and a player plays any rate its clock can run on; one it cannot is told once and the
// pictures play without sound.
TEST(MovieTestMode, TakesAnyAudioRateAndTellsDamagedPictures) {
    // Expected once and as the whole of standard error, in simulated and in real time alike.
    const std::string silent = "Películas: STORYFMV_BLA134: audio a 2147483647 Hz, que no se puede reproducir; "
                               "sigue sin sonido\n";
    struct Case {
        const char* what;
        std::function<void(std::span<uint8_t>)> damage;
        std::string allLine;   // STORYFMV_BLA134's line of "all", as a pattern
        int oneStatus;         // of the one-movie test
        std::string oneError;  // its standard error; none: only damaged pictures are looked for
        std::string wholeRun;  // the one-movie test's report without --seconds, as a pattern; none: not run
    };
    // The track holds 95984 samples, close to 2 s at 48000 Hz. Read at 1 Hz they last 95984 s, and
    // at 2147483647 Hz they round to 0.00 s, so "all" finds both at odds with 2 s of pictures.
    // Playing at 1 Hz still pulls 800 samples a step: 95984 / 800 is just under 120, hence 120
    // captures and 2.0 s.
    const Case cases[] = {
        {"a rate near 2^31", audioRate(2147483647),
         "✗ STORYFMV_BLA134 +SPANISH · +50/  50 imágenes · vídeo   2.00 s · audio   0.00 s \\(2 ch, 2147483647 Hz\\) · .*",
         0, silent, ""},
        {"a rate of 1 Hz", audioRate(1),
         "✗ STORYFMV_BLA134 +SPANISH · +50/  50 imágenes · vídeo   2.00 s · audio 95984.00 s \\(2 ch, 1 Hz\\) · .*", 0,
         "", "Imágenes: \\d+ mostradas, \\d+ saltadas, 0 errores .* audio 95984\\.00 s.*\nSimulado 2\\.0 s .* · 120 capturas y audio.wav en "},
        {"300 bytes inverted in the pictures",
         [](std::span<uint8_t> container) {
             const auto pictures = chunks(container, "MPCh");
             // Goes round the pictures in turn, so the damage is spread over the movie and not
             // heaped on the first one.
             for (size_t k = 0; k < 300; ++k) {
                 const std::span<uint8_t> p = pictures[k % pictures.size()];
                 // The first 20 bytes of a payload are left alone, and the size test keeps the
                 // remainder's divisor above 20. For 100 bytes and k = 50 the byte is 20 + 350 %
                 // 80 = 50.
                 if (p.size() > 40) p[20 + (k * 7) % (p.size() - 20)] ^= 0xFF;
             }
         },
         "✗ STORYFMV_BLA134 +SPANISH · +\\d+/  50 imágenes · vídeo .*\n  [1-9]\\d* imágenes dañadas", 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder home;
        const std::string iso = damagedDisc(home, c.damage);
        // Empty when the movie was not found or does not fit in the image; the runs below would
        // mean nothing.
        ASSERT_FALSE(iso.empty());
        ProgramResult r = movieTest(home, kMapData, {"all", "--iso", iso});
        // Checking all movies fails in every case, even for the rates with which the single movie
        // still plays and ends with 0.
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::vector<std::string> out = lines(r.out);
        ASSERT_GE(out.size(), 6u) << r.out;
        // The dot does not match a line end, so the pattern between two line ends holds to one
        // line, except where it spells out a second.
        EXPECT_TRUE(std::regex_search(r.out, std::regex("\n" + c.allLine + "\n"))) << r.out;
        EXPECT_TRUE(contains(r.out, " · 1 con problemas")) << r.out;

        r = movieTest(home, kMapData, {"STORYFMV_BLA134", "--iso", iso, "--seconds", "1", "--size", "64x48"});
        EXPECT_EQ(r.status, c.oneStatus) << r.out << r.err;
        // With damaged pictures only the count of errors and the line about them matter; the runs
        // further down are for the rates.
        if (c.oneStatus == 1) {
            EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\d+ errores · orden[^\n]*\n  [1-9]\d* imágenes dañadas\n)"))) << r.out;
            continue;
        }
        EXPECT_EQ(r.err, c.oneError);
        // The whole movie ends at its length, however long its track lasts at the header's rate:
        // 800 samples a step, every picture shown or passed. (A silent one keeps the wall's time.)
        if (!c.wholeRun.empty()) {
            r = movieTest(home, kMapData, {"STORYFMV_BLA134", "--iso", iso, "--size", "64x48"});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(std::regex_search(r.out, std::regex(c.wholeRun))) << r.out;
        }
        // In real time the same rule holds.
        r = movieTest(home, kMapData, {"STORYFMV_BLA134", "--iso", iso, "--realtime", "--mute", "--seconds", "1"});
        EXPECT_EQ(r.err, c.oneError);
    }
}

TEST(MovieTestMode, TheGameStandsStillWhileAMoviePlaysInTheEngine) {
    TempFolder home;
    const ProgramResult r = movieTest(home, kMapData, {"storyfmv_bla134", "--engine", "--size", "160x120"});
    // The name in small letters is accepted, and the history below gives it in the library's
    // capitals.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(Motor: (\d+) fotogramas de película en [\d.]+ s · ganchos del juego durante la película: 0 · después: (\d+) · historial: STORYFMV_BLA134\n)")))
        << r.out;
    // Zero game hooks during the movie would also be true of a game that never ran, so the count
    // afterwards must be above zero, as must the movie's own frames.
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_GT(std::stoi(m[2]), 0);
    EXPECT_TRUE(contains(r.out, "Película terminada: vuelve el juego\n"));
    const auto movie = readPicture(home / ".build/movie-test/engine-STORYFMV_BLA134/movie.png");
    const auto after = readPicture(home / ".build/movie-test/engine-STORYFMV_BLA134/after.png");
    ASSERT_TRUE(movie && after);
    // If the last picture of the movie stayed on the screen, the two captures would be equal.
    EXPECT_NE(movie->rgba, after->rgba);
}

TEST(MovieTestMode, RealTimeRunsOnTheDummyDriverAndWithoutAnyOutput) {
    TempFolder home;
    // A driver that does not exist leaves no sound output at all, and playback must still advance.
    for (const char* driver : {"dummy", "no-such-driver"}) {
        const ProgramResult r = movieTest(home, kMapData, {"PSA", "--realtime", "--mute", "--seconds", "0.5"},
                                          std::nullopt, driver);
        // No particular message is asked for: success and a clock that has reached at least 0.50
        // s, but not 1 s, are enough with either driver.
        EXPECT_EQ(r.status, 0) << driver << r.out << r.err;
        EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(PSA en tiempo real: reloj del audio 0\.[5-9]\d s en )"))) << r.out;
    }
}

}  // namespace movie_test_mode_test
}  // namespace sorvanne::test
