/*
 * Checks where the shader cache lives, how DiskCache stores and refuses entries, and how devices
 * use it. An entry is found by kind and key; one that is damaged, foreign or no regular file must
 * read as absent and be replaced by the next write. The ShaderCache tests show the same through
 * real pipelines: each new device on the same folder stands for a new run, and the files' times
 * and contents tell whether an entry was read or written again.
 */
#include "platform/GPUTesting.h"
#include "platform/Paths.h"
#include "platform/gpu/DiskCache.h"
#include "platform/gpu/GPUError.h"
#include "platform/gpu/RenderPipeline.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sys/stat.h>

namespace sorvanne::test {
namespace {

namespace gpu = platform::gpu;
namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the bytes can be read back as soon
// as this returns.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(UserCacheFolder, FollowsXDGCacheHomeElseHome) {
    ScopedEnv env;
    // The answer has to change between calls within one process, so userCacheFolder cannot keep
    // its first result.
    env.set("HOME", "/home/ana").set("XDG_CACHE_HOME", "/var/cache/ana");
    EXPECT_EQ(platform::userCacheFolder(), fs::path("/var/cache/ana/Sorvanne"));
    env.set("XDG_CACHE_HOME", "relativo");  // XDG: a relative path is ignored
    EXPECT_EQ(platform::userCacheFolder(), fs::path("/home/ana/.cache/Sorvanne"));
    env.set("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ(platform::userCacheFolder(), fs::path("/home/ana/.cache/Sorvanne"));
}

TEST(DiskCache, DamagedOrForeignEntriesReadAsAbsentAndAreWrittenAgain) {
    TempFolder t;
    const gpu::DiskCache cache(t.path());
    const std::vector<uint8_t> payload{1, 2, 3, 4, 5, 6, 7, 8};
    const std::string key = "clave A";
    ASSERT_TRUE(cache.write("spirv", key, payload));
    ASSERT_EQ(cache.read("spirv", key), payload);
    EXPECT_EQ(cache.read("spirv", "clave B"), std::nullopt);
    // The kind is part of the lookup: the same key under another kind is absent.
    EXPECT_EQ(cache.read("pipelines", key), std::nullopt);

    const std::string intact = readFile(cache.file("spirv", key));
    // Each case spoils an entry in one way. The payload is the last 8 bytes, so size() - 9 is the
    // final byte of the key. The last case is an undamaged file in the wrong place, which the key
    // stored inside it must give away.
    const struct {
        const char* what;
        std::function<std::string(std::string)> damage;
    } cases[] = {
        {"empty", [](std::string) { return std::string(); }},
        {"truncated", [](std::string s) { return s.substr(0, s.size() - 3); }},
        {"longer", [](std::string s) { return s + "x"; }},
        {"payload byte flipped", [](std::string s) { s.back() ^= 0x40; return s; }},
        {"key byte flipped", [](std::string s) { s[s.size() - 9] ^= 0x01; return s; }},  // the 8 last are payload
        {"other magic", [](std::string s) { s[0] = 'X'; return s; }},
        {"huge key length", [](std::string s) { s[15] = '\x7f'; return s; }},
        {"another key's entry", [&](std::string) {
             const gpu::DiskCache other(t / "otra");
             other.write("spirv", "clave B", payload);
             return readFile(other.file("spirv", "clave B"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round starts from the intact bytes, so damage does not add up from case to case.
        writeFile(cache.file("spirv", key), c.damage(intact));
        EXPECT_EQ(cache.read("spirv", key), std::nullopt);
        ASSERT_TRUE(cache.write("spirv", key, payload));
        EXPECT_EQ(cache.read("spirv", key), payload);
    }
}

TEST(DiskCache, WhatIsNoRegularFileOfSensibleSizeReadsAsAbsentAndIsReplaced) {
    TempFolder t;
    const gpu::DiskCache cache(t.path());
    const std::vector<uint8_t> payload{1, 2, 3};
    // The path an entry would have is known before anything is written, so an obstacle can be put
    // there first.
    const fs::path entry = cache.file("spirv", "clave");
    // The obstacles appear after the cache was opened, so read has to notice them itself and
    // cannot lean on the cleaning done at opening.
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        // Opened for reading, it would wait for a writer for ever.
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0); }},
        // Read whole, it would take memory until none was left.
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", entry); }},
        {"a link to an intact entry", [&] {
             // The target is a good entry for the same kind and key, so only its being a link can
             // cause the refusal.
             const gpu::DiskCache other(t / "otra");
             ASSERT_TRUE(other.write("spirv", "clave", payload));
             fs::create_symlink(other.file("spirv", "clave"), entry);
         }},
        {"a file of 300 MiB", [&] {
             writeFile(entry, "");
             fs::resize_file(entry, uintmax_t(300) << 20);  // sparse: no disk is taken
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the round before. remove_all deletes a link and not what it points to, so
        // /dev/zero is left alone.
        fs::remove_all(t / "spirv");
        fs::create_directories(entry.parent_path());
        c.make();
        EXPECT_EQ(cache.read("spirv", "clave"), std::nullopt);
        ASSERT_TRUE(cache.write("spirv", "clave", payload));
        // symlink_status looks at the path itself; fs::status would follow a link that had been
        // left in place and report on its target.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry)));
        EXPECT_EQ(cache.read("spirv", "clave"), payload);
    }
}

TEST(DiskCache, OpeningTheCacheRemovesEveryLinkAndFIFOWhateverItsKey) {
    TempFolder t;
    const fs::path kind = t / "cache" / "pipelines";
    fs::create_directories(kind);
    writeFile(kind / "entrada.bin", "x");
    ASSERT_EQ(mkfifo((kind / "fifo.bin").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", kind / "cero.bin");
    fs::create_symlink("/dev/zero", t / "cache" / "arriba.bin");
    // The constructor does the cleaning, so the folder has to be laid out before this line.
    const gpu::DiskCache cache(t / "cache");
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(t / "cache"))
        left.push_back(fs::relative(entry.path(), t / "cache").string());
    // Directory iteration has no fixed order.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"pipelines", "pipelines/entrada.bin"}));
    EXPECT_NO_THROW(gpu::DiskCache(t / "no-existe")) << "a folder not made yet is no error";
}

TEST(DiskCache, AnUnwritableFolderOnlyLosesTheEntry) {
    TempFolder t;
    // A plain file in the folder's place makes every path below it impossible, for root too, which
    // taking away permissions would not.
    writeFile(t / "fichero", "no es una carpeta");
    const gpu::DiskCache cache(t / "fichero");
    EXPECT_FALSE(cache.write("spirv", "clave", {1, 2, 3, 4}));
    EXPECT_EQ(cache.read("spirv", "clave"), std::nullopt);
}

// Positions come from gl_VertexIndex alone, so makePipeline needs no vertex layout or buffers.
const char* const kVertex = R"GLSL(
#version 450
void main() { gl_Position = vec4(float(gl_VertexIndex & 1), float(gl_VertexIndex >> 1), 0.0, 1.0); }
)GLSL";
const char* const kFragment = R"GLSL(
#version 450
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(1.0, 0.5, 0.25, 1.0); }
)GLSL";

// Every test has an empty folder of its own, so the numbers of files are exact; the cache behind
// gpuDevice is shared and may hold entries from earlier runs.
class ShaderCache : public ::testing::Test {
protected:
    // A device of its own, as a new process would make it, keeping its cache in the test's folder.
    std::shared_ptr<gpu::Device> device() {
        auto made = gpu::Device::makeDefault({.cacheFolder = t.path()});
        if (!made) ADD_FAILURE() << "no device";
        return made;
    }
    // The shared device serves only to learn whether the machine has one; the tests work with
    // those from device().
    void SetUp() override {
        if (!gpuDevice()) GTEST_SKIP() << "no hay ningún dispositivo Vulkan 1.3 en esta máquina";
    }
    // A kind without a folder counts as having no files.
    std::vector<fs::path> files(const std::string& kind) const {
        std::vector<fs::path> out;
        if (fs::exists(t / kind))
            for (const auto& entry : fs::directory_iterator(t / kind)) out.push_back(entry.path());
        return out;
    }
    // The sources are the same on each call, so a second device looks for the entries the first
    // one left: two stages and one pipeline.
    void makePipeline(gpu::Device& d) {
        gpu::RenderPipelineDescriptor p;
        p.label = "prueba";
        p.vertexFunction = d.makeFunction("vs", gpu::ShaderStage::vertex, kVertex);
        p.fragmentFunction = d.makeFunction("fs", gpu::ShaderStage::fragment, kFragment);
        p.colorFormat = gpu::PixelFormat::rgba8Unorm;
        EXPECT_TRUE(d.makeRenderPipeline(p));
    }
    TempFolder t;
};

TEST_F(ShaderCache, CompiledStagesAreReadBackNotCompiledAgain) {
    {
        // The scope releases the device before the files are counted, as at the end of a run, so
        // whatever it saves on the way out is there too.
        auto d = device();
        makePipeline(*d);
    }
    const auto spirv = files("spirv");
    ASSERT_EQ(spirv.size(), 2u);
    EXPECT_EQ(files("pipelines").size(), 1u);
    // An entry that is read is not written again.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& f : spirv) fs::last_write_time(f, old);
    {
        auto d = device();
        makePipeline(*d);
    }
    for (const auto& f : spirv) EXPECT_EQ(fs::last_write_time(f), old) << f;

    // Another source is another entry; a source that does not compile still fails.
    auto d = device();
    d->makeFunction("fs2", gpu::ShaderStage::fragment, std::string(kFragment) + "// otro\n");
    EXPECT_EQ(files("spirv").size(), 3u);
    // x is not declared, and the compiler's refusal must reach the caller as a GPUError.
    EXPECT_THROW(d->makeFunction("roto", gpu::ShaderStage::fragment, "#version 450\nvoid main() { x; }\n"),
                 gpu::GPUError);
}

TEST_F(ShaderCache, DamagedEntriesAreIgnoredAndRewritten) {
    {
        auto d = device();
        makePipeline(*d);
    }
    // Contents by path, so that each file can be compared with itself later: two stages and one
    // pipeline make 3.
    std::map<fs::path, std::string> intact;
    for (const std::string kind : {"spirv", "pipelines"})
        for (const auto& f : files(kind)) intact[f] = readFile(f);
    ASSERT_EQ(intact.size(), 3u);
    // Half of every entry overwritten: words that are no stage's SPIR-V, data of no device.
    std::map<fs::path, std::string> damaged;
    for (const auto& [f, bytes] : intact) {
        std::string d = bytes;
        // The size and the first half stay as they were, so a check of the length alone would not
        // notice the damage.
        for (size_t i = bytes.size() / 2; i < bytes.size(); ++i) d[i] = char(i * 31);
        writeFile(f, d);
        damaged[f] = d;
    }
    {
        auto d = device();
        makePipeline(*d);
    }
    for (const auto& [f, bytes] : intact) {
        EXPECT_NE(readFile(f), damaged[f]) << f;
        // The same source must compile to the same SPIR-V, byte for byte. Pipeline data comes from
        // the driver, which need not repeat itself, so for that entry it is enough that the
        // damaged bytes are gone.
        if (f.parent_path().filename() == "spirv") {
            EXPECT_EQ(readFile(f), bytes) << f;
        }
    }
}

}  // namespace
}  // namespace sorvanne::test
