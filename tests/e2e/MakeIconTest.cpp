/*
 * Runs the program with --make-icon, a data folder and an output path, and checks the picture
 * written or the reason given for writing none. Each run has a temporary folder as both home and
 * working folder, so a relative output such as icon.png is looked for there. The failing cases
 * build a small data folder by hand that lacks just one thing, and compare standard error word for
 * word.
 */
#include "platform/image/PNG.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace sorvanne::test {
namespace make_icon {

const std::string kSample = std::string(SORVANNE_SAMPLE_DIR) + "/map-data/SLUS-24680";

// The data folder variables get no value, so the folder under test is the one named on the command
// line.
RunSettings isolated(const TempFolder& home) {
    return {{{"HOME", home.path().string()}, {"XDG_DATA_HOME", std::nullopt}, {"SORVANNE_DATA", std::nullopt}},
            home.path().string()};
}

std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(MakeIcon, WritesTheSampleIconAsA1024SquareRGBAPNG) {
    TempFolder home;
    const ProgramResult r = runSorvanne({"--make-icon", kSample, "icon.png"}, isolated(home));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Icono: icon.png\n");
    EXPECT_EQ(r.err, "");

    const std::vector<uint8_t> png = readBytes(home / "icon.png");
    // Guards the two reads below. A PNG opens with 8 signature bytes, 8 of chunk length and type,
    // and 4 each of width and height, which puts the bit depth at byte 24 and the colour type at
    // 25.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], 8) << "bits per sample";
    EXPECT_EQ(png[25], 6) << "RGBA";
    const auto icon = platform::PNG::decode(png);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 1024);
    EXPECT_EQ(icon->height, 1024);
    // Four bytes a pixel, alpha last: (512, 512) is byte (512 * 1024 + 512) * 4 + 3 = 2099203.
    auto alpha = [&](int x, int row) { return icon->rgba[(size_t(row) * 1024 + size_t(x)) * 4 + 3]; };
    // Two opposite corners are clear and the centre is solid.
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(1023, 1023), 0);
    EXPECT_EQ(alpha(512, 512), 255);
}

TEST(MakeIcon, WithoutTheLogoItNamesTheFolderAndFails) {
    TempFolder home;
    const std::string data = (home / "datos").string();
    // The index names the background texture but no TQ_LOGO, and the background's picture is
    // really there, so the logo is the one thing missing.
    home.write("datos/frontend/index.json", R"({"textures": {"8e197c10": {"name": "ENDGAME"}}})");
    std::filesystem::create_directories(data + "/frontend/textures");
    std::filesystem::copy_file(kSample + "/frontend/textures/8e197c10.png", data + "/frontend/textures/8e197c10.png");
    const ProgramResult r = runSorvanne({"--make-icon", data, "icon.png"}, isolated(home));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No encuentro ENDGAME / TQ_LOGO en " + data + "/frontend\n");
    EXPECT_FALSE(std::filesystem::exists(home / "icon.png"));
}

TEST(MakeIcon, AnUnreadableLogoGivesTheMissingLineAfterItsReason) {
    TempFolder home;
    const std::string data = (home / "datos").string();
    home.write("datos/frontend/index.json",
               R"({"textures": {"8e197c10": {"name": "ENDGAME"}, "roto": {"name": "TQ_LOGO"}}})");
    // Plain text under a picture's name, so decoding stops at byte 0. This write also makes the
    // textures folder that the copy below needs.
    home.write("datos/frontend/textures/roto.png", "no es una imagen");
    std::filesystem::copy_file(kSample + "/frontend/textures/8e197c10.png", data + "/frontend/textures/8e197c10.png");
    const ProgramResult r = runSorvanne({"--make-icon", data, "icon.png"}, isolated(home));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "no se pudo leer " + data + "/frontend/textures/roto.png: byte 0: no es PNG\n" +
                         "No encuentro ENDGAME / TQ_LOGO en " + data + "/frontend\n");
    EXPECT_FALSE(std::filesystem::exists(home / "icon.png"));
}

TEST(MakeIcon, AnOutputThatCannotBeWrittenFails) {
    TempFolder home;
    // The folder no-existe is not there, and the run must fail instead of making it.
    const ProgramResult r = runSorvanne({"--make-icon", kSample, "no-existe/icon.png"}, isolated(home));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No puedo escribir el icono en no-existe/icon.png\n");
}

TEST(MakeIcon, AMissingArgumentIsNamedAndMakesNothing) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--make-icon", kSample},
                                                 std::vector<std::string>{"--make-icon"}}) {
        TempFolder home;
        const ProgramResult r = runSorvanne(args, isolated(home));
        // The usage line goes to standard error, yet the run still ends with 0.
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "--make-icon: faltan argumentos; se usa así: --make-icon <carpeta de datos> <icono.png>\n");
        // The home is the working folder too, so this covers a stray icon as well as settings.
        EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    }
}

}  // namespace make_icon
}  // namespace sorvanne::test
