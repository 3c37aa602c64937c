// sorvanne_fuzz READER SEED... [--seconds S] [--runs N] [--seed K]
//
// Feeds one data reader deterministic mutations of seed files (files, or folders read whole) for S
// seconds (3 by default) or N inputs. A reader may refuse an input with Error; anything else — a
// signal, another exception, an input that takes over 10 s — ends the run, and the input is kept
// in fuzz-<reader>-fallo.bin for the reader's test.
#include "ai/AITables.h"
#include "ai/PoliceHeli.h"
#include "ai/RoadNet.h"
#include "app/AppIcon.h"
#include "core/Collision.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/GLB.h"
#include "core/GameData.h"
#include "core/SplitMix.h"
#include "core/Warn.h"
#include "frontend/FEAssets.h"
#include "frontend/FEDrawList.h"
#include "frontend/FERuntime.h"
#include "fx/EffectsGPU.h"
#include "fx/EffectsLibrary.h"
#include "fx/ParticleSystem.h"
#include "crash/CrashData.h"
#include "input/LightBarConfig.h"
#include "physics/PhysicsFile.h"
#include "platform/gpu/DiskCache.h"
#include "race/RaceData.h"
#include "race/RaceWorld.h"
#include "render/TextureCache.h"
#include "vehicle/CarPresets.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace sorvanne;

namespace {

using Bytes = std::vector<uint8_t>;

std::string_view text(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Readers that load from a data folder get the input written into a scratch copy of the seed's
// folder, under the seed's own file name.
struct Scratch {
    fs::path roots[2];
    int turn = 0;
    bool placed = false;

    // The folder holding the input this time; two folders in turn, since some readers keep the
    // last folder they read.
    fs::path place(const fs::path& seed, const Bytes& input) {
        const fs::path& root = roots[turn++ % 2];
        writeFile(root / seed.filename(), input);
        placed = true;
        return root;
    }
    void restore(const fs::path& seed, const Bytes& original) {
        if (!placed) return;
        for (const fs::path& root : roots) writeFile(root / seed.filename(), original);
        placed = false;
    }
};

using Reader = std::function<void(const Bytes& input, const fs::path& seed, Scratch& scratch)>;

const std::map<std::string, Reader>& readers() {
    static const std::map<std::string, Reader> all = {
        {"glb", [](const Bytes& in, const fs::path&, Scratch&) { GLB::parse(in, "/fuzz"); }},
        {"collision", [](const Bytes& in, const fs::path&, Scratch&) { CollisionWorld::decodeTile(in, 0, 0); }},
        {"png", [](const Bytes& in, const fs::path&, Scratch&) { TextureCache::decodePNG(in); }},
        {"physics", [](const Bytes& in, const fs::path&, Scratch&) { PhysicsFile::decode(text(in)); }},
        {"roads", [](const Bytes& in, const fs::path&, Scratch&) { RoadNet::decode(text(in)); }},
        {"ai", [](const Bytes& in, const fs::path&, Scratch&) { AITables::decode(text(in)); }},
        // The flight sheet, then heights asked over it and far outside it.
        {"heli",
         [](const Bytes& in, const fs::path&, Scratch&) {
             const HeliSheet sheet = HeliSheet::decode(text(in));
             for (const float v : {-1e30f, -100.0f, 0.0f, 300.0f, 560.0f, 1e30f}) sheet.elevation(v, v);
         }},
        // world.json, zones.json or cars.json, by the seed's name.
        {"gamedata", [](const Bytes& in, const fs::path& seed, Scratch& s) { GameData data(s.place(seed, in)); }},
        // bounds.json, physics.json, effects.json or smackables.json, by the seed's name; never refuses.
        {"crash", [](const Bytes& in, const fs::path& seed, Scratch& s) { CrashData data(s.place(seed, in)); }},
        {"presets",
         [](const Bytes& in, const fs::path& seed, Scratch& s) { CarPresets::all(GameData(s.place(seed, in))); }},
        // A front-end package read, built and sent a message from every object to every address.
        {"fepackage",
         [](const Bytes& in, const fs::path&, Scratch&) {
             FEPackageRT rt(std::make_shared<const FEJPackage>(FEJPackage::decode(text(in), "fuzz.json")));
             rt.onGameMessage = [](uint32_t, FEObj*) {};
             for (const auto& obj : rt.all) {
                 for (const FEJResponse& r : obj->def->responses) rt.post(r.msg, obj->def->guid, obj.get());
                 obj->pos({1, 2, 3});
                 obj->setColor(0xFFFFFFFF);
                 rt.setVisible(obj.get(), true);
             }
             for (const FEJResponse& r : rt.def->responses) rt.post(r.msg, 0);
             for (int i = 0; i < 4 && !rt.queue.empty(); ++i) rt.processMessages();
             // Then what a drawn package meets every frame: script time and the draw lists.
             FEDrawList list;
             for (int frame = 0; frame < 3; ++frame) {
                 rt.advance(frame == 1 ? 1000000 : 33);
                 list.build({FEBatch{{&rt}, std::nullopt, std::nullopt}}, 640, 480);
             }
         }},
        // frontend/index.json, a font file, minimaps/index.json or a string table, by the seed's name.
        {"frontend",
         [](const Bytes& in, const fs::path& seed, Scratch&) {
             const std::string name = seed.filename().string(), folder = seed.parent_path().filename().string();
             if (folder == "strings") FEAssets::decodeStrings(text(in));
             else if (folder == "fonts") FEFont::build(FEJFont::decode(text(in), name), nullptr, 1, 1, false);
             else if (folder == "minimaps") FEAssets::MinimapIndex::decode(text(in), name);
             else FEJIndex::decode(text(in), name);
         }},
        // races.json, then what every race asks of its records: barrier lines and rival names.
        {"races",
         [](const Bytes& in, const fs::path&, Scratch&) {
             const RaceDatabase db = RaceDatabase::decode(text(in));
             std::vector<std::pair<std::string, const RaceBarrierGroup*>> groups;
             for (const auto& [name, group] : db.barrierGroups) groups.emplace_back(name, &group);
             const RaceBarrierLines lines(groups);
             for (const RaceBarrierLines::Line& line : lines.lines) lines.crosses(line.a - 1.0f, line.b + 1.0f);
             for (const RaceBin& bin : db.bins) bin.bossName();
         }},
        {"groupwalls", [](const Bytes& in, const fs::path&, Scratch&) { RaceWorld::decodeWalls(in); }},
        // The user's settings.json, as the light bar loads its record from it.
        {"settings",
         [](const Bytes& in, const fs::path&, Scratch& s) {
             setenv("XDG_DATA_HOME", s.roots[0].c_str(), 1);
             fs::create_directories(s.roots[0] / "Sorvanne");
             writeFile(s.roots[0] / "Sorvanne" / "settings.json", in);
             LightBar bar;
         }},
        // The icon's frontend/index.json, or a picture it names, by the seed's extension.
        {"appicon",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const fs::path root = s.roots[0] / "icono";
             fs::create_directories(root / "frontend" / "textures");
             if (seed.extension() == ".json") {
                 writeFile(root / "frontend" / "index.json", in);
             } else {
                 const std::string index = R"({"textures": {"fondo": {"name": "ENDGAME"}}})";
                 writeFile(root / "frontend" / "index.json", Bytes(index.begin(), index.end()));
                 writeFile(root / "frontend" / "textures" / "fondo.png", in);
             }
             AppIcon::texture("ENDGAME", root);
             AppIcon::texture("TQ_LOGO", root);
         }},
        // effects.json, then what the effects test and the world do with it: groups stepped for two
        // seconds among the world emitters, serviced around their own places, and every layer asked.
        {"effects",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const ReportCapture quiet([](const std::string&) {});
             const auto library = std::make_shared<const EffectsLibrary>(s.place(seed, in));
             ParticleSystem particles(library);
             int made = 0;
             for (const auto& [name, group] : library->groups)
                 if (made++ < 16)
                     if (const auto g = particles.makeGroup(name, EmitterFlags::alwaysNear, glm::mat4(1.0f))) g->autoUpdate = true;
             std::vector<glm::vec3> points;
             for (size_t i = 0; i < library->worldEmitters.size() && i < 8; ++i)
                 points.emplace_back(library->worldEmitters[i].matrix[3]);
             for (int step = 0; step < 60; ++step) {
                 particles.serviceWorld(points);
                 particles.update(1.0f / 30.0f);
             }
             for (const auto& [name, layer] : library->layers)
                 for (const float v : {-1e30f, 0.0f, 500.0f, 1e30f}) layer.setIndex(v, v);
         }},
        // A particle image as the effects' texture array takes it: decoded, dilated, resampled.
        {"particleimage",
         [](const Bytes& in, const fs::path&, Scratch&) {
             if (auto image = TextureCache::decodePNG(in)) {
                 TextureCache::dilate(*image, EffectsGPU::kDilatePasses);
                 EffectsGPU::resample(*image);
             }
         }},
        // An entry of the shader cache, read for the key its seed was written for.
        {"shadercache",
         [](const Bytes& in, const fs::path&, Scratch& s) {
             const platform::gpu::DiskCache cache(s.roots[0] / "cache");
             const fs::path entry = cache.file("spirv", "clave");
             fs::create_directories(entry.parent_path());
             writeFile(entry, in);
             cache.read("spirv", "clave");
         }},
    };
    return all;
}

// ---- Mutation ----

const char* const kTokens[] = {"1e400", "-1e400", "1e39", "-0", "0", "-1", "2147483647", "-2147483648",
                               "4294967296", "9e18", "null", "true", "[]", "{}", "\"\"", "[[[[", "\"x\"", ","};
const uint32_t kWords[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x7F7FFFFF, 0x7F800000, 0x7FC00000, 65535, 16384};

void mutateOnce(Bytes& b, SplitMix& rng) {
    auto at = [&](size_t limit) { return limit == 0 ? size_t(0) : size_t(rng.nextBelow(limit)); };
    switch (rng.nextBelow(7)) {
        case 0:  // one bit
            if (!b.empty()) b[at(b.size())] ^= uint8_t(1u << rng.nextBelow(8));
            break;
        case 1:  // one byte
            if (!b.empty()) b[at(b.size())] = uint8_t(rng.next());
            break;
        case 2: {  // a 32-bit word that means something to binary readers
            if (b.size() < 4) break;
            const uint32_t w = kWords[rng.nextBelow(std::size(kWords))];
            std::memcpy(&b[at(b.size() - 3)], &w, 4);
            break;
        }
        case 3: {  // a JSON token over a stretch of text
            const std::string token = kTokens[rng.nextBelow(std::size(kTokens))];
            const size_t pos = at(b.size() + 1), len = std::min(at(8), b.size() - pos);
            b.erase(b.begin() + long(pos), b.begin() + long(pos + len));
            b.insert(b.begin() + long(pos), token.begin(), token.end());
            break;
        }
        case 4: {  // a stretch removed
            const size_t pos = at(b.size() + 1), len = std::min(at(64) + 1, b.size() - pos);
            b.erase(b.begin() + long(pos), b.begin() + long(pos + len));
            break;
        }
        case 5: {  // a stretch repeated
            if (b.empty() || b.size() > (size_t(1) << 24)) break;
            const size_t pos = at(b.size()), len = std::min(at(256) + 1, b.size() - pos);
            const Bytes copy(b.begin() + long(pos), b.begin() + long(pos + len));
            b.insert(b.begin() + long(at(b.size() + 1)), copy.begin(), copy.end());
            break;
        }
        default:  // cut short
            b.resize(at(b.size() + 1));
            break;
    }
}

// ---- Failure capture ----

char gFailurePath[512];
const Bytes* gCurrent = nullptr;

// Async-signal-safe: keeps the input that brought the signal, then dies of it as before.
extern "C" void onFatalSignal(int sig) {
    if (gCurrent) {
        const int fd = open(gFailurePath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            size_t done = 0;
            while (done < gCurrent->size()) {
                const ssize_t n = write(fd, gCurrent->data() + done, gCurrent->size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            close(fd);
        }
        static const char note[] = "fuzz: entrada guardada en el archivo de fallo\n";
        (void)!write(STDOUT_FILENO, note, sizeof note - 1);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void addSeeds(const fs::path& path, std::vector<std::pair<fs::path, Bytes>>& seeds) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(path, error))
            if (entry.is_regular_file(error)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());  // the same order on every machine
        for (const fs::path& f : files) addSeeds(f, seeds);
        return;
    }
    if (auto bytes = readFile(path)) seeds.emplace_back(path, std::move(*bytes));
}

int usage() {
    std::string names;
    for (const auto& [name, reader] : readers()) names += " " + name;
    std::fprintf(stderr, "uso: sorvanne_fuzz LECTOR SEMILLA... [--seconds S] [--runs N] [--seed K]\nlectores:%s\n",
                 names.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string name = argv[1];
    const auto reader = readers().find(name);
    if (reader == readers().end()) return usage();

    double seconds = 3;
    long long runs = -1;
    uint64_t seed = 1;
    std::vector<std::pair<fs::path, Bytes>> seeds;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--seconds" || a == "--runs" || a == "--seed") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "--seconds") seconds = std::stod(v);
            if (a == "--runs") runs = std::stoll(v);
            if (a == "--seed") seed = std::stoull(v);
        } else {
            addSeeds(a, seeds);
        }
    }
    if (seeds.empty()) {
        std::fprintf(stderr, "fuzz %s: ninguna semilla legible\n", name.c_str());
        return 2;
    }

    std::snprintf(gFailurePath, sizeof gFailurePath, "fuzz-%s-fallo.bin", name.c_str());
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGALRM}) std::signal(sig, onFatalSignal);

    // Folder readers work on a scratch copy of the first seed's folder.
    Scratch scratch;
    const fs::path scratchBase = fs::temp_directory_path() / ("sorvanne-fuzz-" + std::to_string(getpid()));
    for (int k = 0; k < 2; ++k) {
        scratch.roots[k] = scratchBase / std::to_string(k);
        fs::create_directories(scratch.roots[k]);
        for (const auto& [path, bytes] : seeds) writeFile(scratch.roots[k] / path.filename(), bytes);
        for (const char* file : {"world.json", "zones.json", "cars.json"})
            if (fs::exists(seeds.front().first.parent_path() / file) && !fs::exists(scratch.roots[k] / file))
                fs::copy_file(seeds.front().first.parent_path() / file, scratch.roots[k] / file);
    }

    // Warnings of readers that go on would flood the terminal; the summary goes to standard output.
    std::fflush(stderr);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDERR_FILENO);

    SplitMix rng(seed);
    const auto start = std::chrono::steady_clock::now();
    long long done = 0, refused = 0;
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    while (runs >= 0 ? done < runs : elapsed() < seconds) {
        const auto& [path, original] = seeds[rng.nextBelow(seeds.size())];
        Bytes input = original;
        const int count = 1 + int(rng.nextBelow(4));
        for (int m = 0; m < count; ++m) mutateOnce(input, rng);
        gCurrent = &input;
        alarm(10);
        try {
            reader->second(input, path, scratch);
        } catch (const Error&) {
            ++refused;
        }
        alarm(0);
        gCurrent = nullptr;
        scratch.restore(path, original);
        ++done;
    }
    fs::remove_all(scratchBase);
    std::printf("fuzz %s: %lld entradas en %.1f s, %lld rechazadas, ningún fallo\n", name.c_str(), done, elapsed(), refused);
    return 0;
}
