// Stand-in for the disc converter in the installer's tests: same arguments, progress lines and
// markers, with the data copied from the sample folder. SORVANNE_TEST_CONVERT picks how it ends:
//   ok (default)  a finished data folder, status 0
//   fail          the data is written but the run ends with status 1
//   unfinished    status 0 without install.ok
//   hang          writes converter.pid into the destination and waits to be stopped
//   hang-path     the same, its step naming the image: "Leyendo <ISO>"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "install") {
        std::fprintf(stderr, "uso: sorvanne-convert install ISO SERIE DESTINO\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string iso = argv[2], serial = argv[3];
    const fs::path dest = argv[4];
    const char* modeVariable = std::getenv("SORVANNE_TEST_CONVERT");
    const std::string mode = modeVariable ? modeVariable : "ok";

    fs::create_directories(dest);
    fs::remove(dest / "install.ok");
    std::ofstream log(dest / "install.log");
    log << "sorvanne-convert " << serial << " " << iso << "\n";
    std::printf("Convirtiendo %s (%s) en %s\n", iso.c_str(), serial.c_str(), dest.c_str());

    // The pid is on disk before the first step is announced, so a test that saw the step can read it.
    const bool hang = mode == "hang" || mode == "hang-path";
    if (hang) std::ofstream(dest / "converter.pid") << getpid();
    std::printf("PASO 1/3 · Leyendo %s\n", mode == "hang-path" ? iso.c_str() : "la ISO");
    if (hang)
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));

    std::printf("PASO 2/3 · Copiando los datos del mundo\n");
    for (const auto& entry : fs::directory_iterator(SORVANNE_SAMPLE_DATA)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("install.", 0) != 0)
            fs::copy(entry.path(), dest / name, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    std::printf("PASO 3/3 · Terminando\n");
    if (mode != "unfinished")
        std::ofstream(dest / "install.ok") << R"({"formatVersion":12,"iso":")" << iso << "\"}";
    if (mode == "fail") {
        std::fprintf(stderr, "error: la comprobación final ha fallado\n");
        log << "error: la comprobación final ha fallado\n";
        return 1;
    }
    log << "listo\n";
    return 0;
}
