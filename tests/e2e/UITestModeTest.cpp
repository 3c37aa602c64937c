/*
 * Runs the game's --ui-test mode on single screens and compares a text dump of the drawn
 * interface, the console output and sometimes the pixels with what is expected. Most runs go
 * through runUITest, which fixes the size, time and frame count so that dumped positions and pixel
 * tests stay comparable. The last two tests cover failures, where a capture is still reported but
 * the status is 1.
 */
#include "support/RunProgram.h"
#include "support/SampleRun.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

// What one run leaves: the process result, the dump's text already read in, and the path of the
// picture, which tests open themselves if they need it.
struct UIRun {
    ProgramResult result;
    std::string dump;
    std::string png;
};

// The interface test on the sample city at the smallest useful size, with its package dump.
UIRun runUITest(const TempFolder& t, const std::string& screen) {
    UIRun run;
    // Both files are named after the screen, so runs of different screens can share one
    // TempFolder, while a second run of the same screen reuses the same paths.
    run.png = (t / (screen + ".png")).string();
    const std::string dump = (t / (screen + ".txt")).string();
    RunSettings settings;
    settings.env["SORVANNE_FE_DUMP"] = dump;
    run.result = runSorvanne({"--data", kMapData, "--ui-test", screen, "--size", "160x120", "--ui-time", "1000",
                              "--frames", "1", "--screenshot", run.png},
                             settings);
    // If no dump was written the stream does not open and the text stays empty; the failure then
    // shows in the caller's checks, not here.
    std::ifstream file(dump);
    run.dump.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return run;
}

TEST(UITestMode, DrawsEachMenuScreenAndDumpsWhatItDrew) {
    const struct {
        const char* screen;
        std::vector<std::string> lines;  // parts of the dump, in order
    } cases[] = {
        {"MainMenu@2",
         {"== MainMenu\n", "\"MENÚ PRINCIPAL\"", "5e7b09c9 \"CARRERA RÁPIDA\"",
          // option_4, option_5 at the centre at 48 × 48, option_6: 42 units apart, 36 × 36.
          "4b4e388b ICON_9a962438                [ 260, 262 →  296, 298]",
          "4b4e388c ICON_4e6fbb02                [ 296, 256 →  344, 304] a254",
          "4b4e388d ICON_b0c46023                [ 344, 262 →  380, 298]"}},
        {"Splash", {"== TQ_LS_Splash\n", "t1  19ae1394 TQ_LOGO                      [ 270, 215 →  370, 265]"}},
        {"Career", {"== MainMenu_Sub\n", "0dfb7a2e \"CONTINUAR\""}},
        {"Pause", {"== Pause_Main\n", "863404b5 \"PAUSA\""}},
        {"Dialog", {"== MainMenu\n", "== Dialog\n", "1e2640fa \"Próximamente.\""}},
    };
    TempFolder t;
    for (const auto& c : cases) {
        const UIRun run = runUITest(t, c.screen);
        EXPECT_EQ(run.result.status, 0) << c.screen << "\n" << run.result.err;
        EXPECT_TRUE(contains(run.result.out, "Captura: " + run.png)) << c.screen;
        // Each search starts where the last match ended, so the lines must appear in the listed
        // order. A line not found leaves the position alone, and the later ones are still looked
        // for.
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = run.dump.find(line, at);
            EXPECT_NE(found, std::string::npos) << c.screen << ": «" << line << "» in\n" << run.dump;
            if (found != std::string::npos) at = found + line.size();
        }
    }
    const UIRun splash = runUITest(t, "Splash");
    EXPECT_TRUE(contains(splash.dump, "scr 001744b3  < 25c2f576\n")) << "the logo's only parent, its group";
}

TEST(UITestMode, TheMenuBackingShowsInsideItsDumpedBox) {
    TempFolder t;
    const UIRun run = runUITest(t, "MainMenu");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_TRUE(contains(run.dump, "MENU_BACKING                 [ 120,  90 →  520, 390]")) << run.dump;
    const auto image = readPicture(run.png);
    ASSERT_TRUE(image);
    // A quarter canvas unit a pixel: the box is (30, 22.5)–(130, 97.5). The backing's dark blue panel.
    int inside = 0, insideLight = 0, outside = 0, outsideLight = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) {
            // Four bytes a pixel, rows of 160 as set by runUITest's --size: pixel (3, 2) starts at
            // (2 × 160 + 3) × 4 = 1292.
            const uint8_t* p = &image->rgba[(size_t(y) * 160 + size_t(x)) * 4];
            // True for a dark pixel with a blue cast: (10, 15, 30) counts, the near grey (20, 20,
            // 24) does not, as 24 is not above 26.
            const bool light = p[0] < 70 && p[1] < 70 && p[2] < 90 && p[2] > p[0] + 6;
            // Pixels within about a pixel or two of the box's edge count as neither inside nor
            // outside, so blended borders cannot tip the result.
            const bool in = x > 31 && x < 129 && y > 23 && y < 96;
            const bool out = x < 29 || x > 131 || y < 21 || y > 99;
            inside += in, insideLight += in && light, outside += out, outsideLight += out && light;
        }
    // The inside area has 97 × 72 = 6984 pixels, so more than 1396 must match; outside it is
    // 11063, with fewer than 221 allowed.
    EXPECT_GT(insideLight, inside / 5);
    EXPECT_LT(outsideLight, outside / 50);
}

TEST(UITestMode, AScreenThatDidNotOpenStillCapturesButFails) {
    TempFolder t;
    const UIRun run = runUITest(t, "NoSuchPackage");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_TRUE(contains(run.result.out, "Captura: " + run.png)) << run.result.out;
    EXPECT_TRUE(contains(run.result.err, "Pelm: no existe el paquete")) << run.result.err;
    // The refusal also lists the names that would do, hence the check for MainMenu below.
    EXPECT_TRUE(contains(run.result.err, "--ui-test: valor no válido «NoSuchPackage»; hay ")) << run.result.err;
    EXPECT_TRUE(contains(run.result.err, "MainMenu")) << run.result.err;
}

TEST(UITestMode, WithoutFrontEndDataItStillCapturesButFails) {
    TempFolder t;
    const auto data = t / "SLUS-24680";
    std::filesystem::copy(kMapData, data, std::filesystem::copy_options::recursive);
    // Deleted from a private copy, since the sample folder is shared with the other tests.
    std::filesystem::remove_all(data / "frontend");
    const std::string png = (t / "x.png").string();
    const ProgramResult r = runSorvanne({"--data", data.string(), "--ui-test", "MainMenu", "--size", "64x48",
                                         "--ui-time", "0", "--frames", "1", "--screenshot", png});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Captura: " + png)) << r.out;
    EXPECT_TRUE(contains(r.err, "Interfaz: faltan los datos de frontend/ (reconvierte con tools/: paso «frontend»). "
                                "Sin HUD.\n"))
        << r.err;
}

}  // namespace
}  // namespace sorvanne::test
