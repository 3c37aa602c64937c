// Writes the synthetic sample data: a small city in the converter's output format, its variants
// and disc images. Deterministic: the same output every run.
#include "SampleFiles.h"
#include "SampleGarages.h"
#include "SampleRadio.h"
#include "SampleScripts.h"
#include "SampleSound.h"
#include "SampleStage.h"

#include <cstdio>
#include <exception>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "uso: sorvanne-sample-data CARPETA\n"
    "Escribe en CARPETA los datos de muestra: la ciudad sintética (map-data/SLUS-24680), sus variantes\n"
    "(variants/) y las imágenes de disco (discs/).\n";

}  // namespace

int main(int argc, char** argv) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && (first == "-h" || first == "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // An option is never taken for a folder: "./-x" names one that starts with a dash.
    if (argc != 2 || first.empty() || first[0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        const sample::fs::path out = sample::fs::absolute(argv[1]).lexically_normal();
        const sample::fs::path discs = out / "discs";
        sample::writeDiscImages(discs, sample::movieDiscFiles());
        const sample::fs::path data = out / "map-data" / "SLUS-24680";
        sample::writeDataFolder(data, "SLUS-24680", discs / "ntsc-u.iso");
        sample::writeFx(data);
        sample::writeTiles(data);
        sample::writeRoads(data);
        sample::writeAI(data);
        sample::writeRaces(data);
        const sample::fs::path broken = out / "variants" / "broken" / "SLUS-24680";
        sample::writeBrokenVariant(broken, discs / "ntsc-u.iso");
        sample::writeBrokenRoads(broken);
        sample::writeBrokenAI(broken);
        sample::writeLocatorVariants(out);
        sample::writeCollision(out);
        sample::writeFrontend(data);
        sample::writeCars(data);
        sample::writeInteriors(data);
        sample::writeAICars(data);
        sample::writePhysicsData(out);
        sample::writeCrashData(data);
        sample::writeEffects(data);
        sample::writeScripts(data, out);
        sample::writeMovies(out, data);
        sample::writeSound(data);
        sample::writeMusic(data);
        sample::writeRadio(data, out);
        sample::writeTuningPresets(data);
        sample::writeFECameras(data);
        sample::writeGarages(data, out);
        sample::writeGarageScenes(data);
        // Copies of the data folder come last, once it is complete.
        sample::writeVariantCopies(out);
        sample::writeSoundVariant(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sorvanne-sample-data: %s\n", e.what());
        return 1;
    }
    return 0;
}
