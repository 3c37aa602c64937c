// Files made to hurt: a data folder or a user folder holding one, and the run that meets it. Each
// run ends with an exit status and its message; never with a signal, a hang or all the memory.
#include "support/DamagedFiles.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;

const std::string kEndgame = "frontend/textures/8e197c10.png";

// Every entry of the shader cache replaced by what `make(path)` puts there.
void replaceEveryEntry(const fs::path& cache, const std::function<void(const fs::path&)>& make) {
    std::vector<fs::path> entries;
    for (const auto& file : fs::recursive_directory_iterator(cache))
        if (file.is_regular_file()) entries.push_back(file.path());
    ASSERT_FALSE(entries.empty());
    for (const fs::path& file : entries) {
        fs::remove(file);
        make(file);
    }
}

TEST(HostileFiles, MakeIconSaysWhichFileWillNotRead) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::string file;  // of the data folder, named by the message
        std::string says;
    } cases[] = {
        // 50,000 deep (100 KB), the copy of its tree once overflowed the stack.
        {"index.json nested 50,000 deep",
         [](const fs::path& root) {
             writeText(root / "frontend/index.json",
                       R"({"textures": )" + std::string(50000, '[') + std::string(50000, ']') + "}");
         },
         "frontend/index.json", " anida más de 64 niveles"},
        {"index.json is a folder",
         [](const fs::path& root) {
             fs::remove(root / "frontend/index.json");
             fs::create_directories(root / "frontend/index.json/dentro");
         },
         "frontend/index.json", ": no es un archivo normal"},
        {"index.json is cut short",
         [](const fs::path& root) { writeText(root / "frontend/index.json", R"({"textures": {)"); },
         "frontend/index.json", " no es JSON válido (byte 15)"},
        // Its header declares a gigabyte; its chunks end cut short.
        {"the background declares a gigabyte", [](const fs::path& root) { writeBytes(root / kEndgame, hugePNG()); },
         kEndgame, ": byte 32793: el bloque ???? dice 0 bytes y con su CRC quedan 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        const fs::path root = t / "datos";
        fs::create_directories(root);
        fs::copy(kSample / "frontend", root / "frontend", fs::copy_options::recursive);
        c.damage(root);
        const ProgramResult r = runSorvanne({"--make-icon", root.string(), (t / "icono.png").string()},
                                            {{{"HOME", t.path().string()}, {"XDG_DATA_HOME", std::nullopt}}, std::nullopt});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find((root / c.file).string() + c.says), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(t / "icono.png"));
    }
}

TEST(HostileFiles, AShaderCacheOfStrangeEntriesIsRebuilt) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> entry;
    } cases[] = {
        // Opened for reading, a FIFO waited for a writer for ever.
        {"FIFOs", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
        // Read whole, /dev/zero took memory until allocation failed.
        {"links to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder t;
        const fs::path cache = t / "cache";
        auto run = [&] {
            return runSorvanne({"--data", kSample.string(), "--car", "--drive", "--size", "160x90", "--frames", "1",
                                "--screenshot", (t / "shot.png").string()},
                               {{{"HOME", t.path().string()},
                                 {"XDG_DATA_HOME", std::nullopt},
                                 {"XDG_CACHE_HOME", cache.string()}},
                                std::nullopt});
        };
        const ProgramResult first = run();
        if (first.err.find("sin GPU Vulkan") != std::string::npos) GTEST_SKIP() << "no hay GPU Vulkan";
        ASSERT_EQ(first.status, 0) << first.err;
        // The driver keeps a cache of its own beside ours.
        replaceEveryEntry(cache / "Sorvanne", c.entry);
        const ProgramResult again = run();
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.out.find("Captura: "), std::string::npos) << again.out;
        for (const auto& file : fs::recursive_directory_iterator(cache / "Sorvanne"))
            EXPECT_FALSE(file.is_symlink() || file.is_fifo()) << file.path() << " was not rebuilt";
    }
}

}  // namespace
}  // namespace sorvanne::test
