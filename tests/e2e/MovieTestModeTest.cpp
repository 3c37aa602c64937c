#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <regex>

namespace sorvanne::test {
namespace movie_test_mode_test {

const std::string kSample = SORVANNE_SAMPLE_DIR;

// The movie test on a data folder, with a home of its own and no disc image from the environment.
ProgramResult movieTest(const TempFolder& home, const std::string& data, std::vector<std::string> extra = {},
                        std::optional<std::string> isoVariable = std::nullopt) {
    std::vector<std::string> args = {"--data", data, "--movie-test"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runSorvanne(args, {{{"HOME", home.path().string()},
                               {"XDG_DATA_HOME", std::nullopt},
                               {"SORVANNE_DATA", std::nullopt},
                               {"SORVANNE_ISO", isoVariable}},
                              std::nullopt});
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

TEST(MovieTestMode, ChecksEveryMovieOfTheSampleDisc) {
    TempFolder home;
    const ProgramResult r = movieTest(home, kMapData, {"all"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 11u) << r.out;
    EXPECT_EQ(out[0], "Películas: 5 en movies.json · idioma SPANISH · ISO ntsc-u.iso");
    const std::regex movie(R"(✓ (\S+) +(ENGLISH|SPANISH) · +(\d+)/ +(\d+) imágenes · vídeo +[\d.]+ s · audio +[\d.]+ s \((\d) ch, (\d+) Hz\) · salida libavcodec [\d,]+…)");
    const char* names[] = {"ATTRACT_MOVIE", "DRAG_TUTORIAL", "MAROTHLOGO", "PSA", "STORYFMV_BLA134"};
    for (int i = 0; i < 5; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out[1 + i], m, movie)) << out[1 + i];
        EXPECT_EQ(m[1], names[i]);
        EXPECT_EQ(m[3], m[4]);
    }
    EXPECT_EQ(out[1].rfind("✓ ATTRACT_MOVIE          ENGLISH · ", 0), 0u) << out[1];
    EXPECT_TRUE(contains(out[1], "audio   1.00 s (1 ch, 22050 Hz)"));
    EXPECT_TRUE(contains(out[3], "audio   0.00 s (0 ch, 48000 Hz)"));  // no audio at all
    EXPECT_TRUE(contains(out[4], "(2 ch, 48000 Hz)"));                 // no audio header
    EXPECT_TRUE(contains(out[5], "SPANISH ·   50/  50 imágenes · vídeo   2.00 s · audio   2.00 s (2 ch, 48000 Hz)"));
    EXPECT_EQ(out[6], "Películas de las pruebas (gameplay.json IntroMovie / OutroMovie):");
    EXPECT_EQ(out[7], "  1.9.1: entrada DRAG_TUTORIAL · salida —");
    EXPECT_EQ(out[8], "  1.10.1: entrada — · salida ATTRACT_MOVIE");
    EXPECT_EQ(out[9], "  15.1.1: entrada STORYFMV_BLA134 · salida PSA");
    EXPECT_TRUE(std::regex_match(out[10], std::regex(R"(5 películas · 150 imágenes \(6 s de vídeo\) en [\d.]+ s \(\d+ imágenes/s\) · 0 con problemas)")))
        << out[10];
}

TEST(MovieTestMode, NamesEachBrokenMovieAndFails) {
    TempFolder home;
    const ProgramResult r = movieTest(home, kSample + "/variants/movies-broken/SLUS-24680", {"all"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::vector<std::string> out = lines(r.out);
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
    const std::string places = kSample + "/discs/missing.iso · " + kSample + "/variants/original/SLUS-24680.iso";
    ProgramResult r = movieTest(home, data, {"all"});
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
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "✓ PSA ")) << r.out;
}

TEST(MovieTestMode, NeedsAMoviesFile) {
    TempFolder home;
    const std::string data = kSample + "/variants/two-discs/SLUS-24680";
    const ProgramResult r = movieTest(home, data, {"all"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No hay movies.json en " + data + " (convierte con tools: movies)\n");
}

}  // namespace movie_test_mode_test
}  // namespace sorvanne::test
