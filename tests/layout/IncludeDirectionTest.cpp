// Folders of src/ include one another in one direction only, as the table beside this file says.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The build must define this root; both the table and the scanned src/ are found from it.
const fs::path kSource = SORVANNE_SOURCE_DIR;

// Layer of each folder named in the table.
std::map<std::string, int> readLayers(std::istream& in) {
    std::map<std::string, int> layers;
    std::string line;
    int layer = 0;
    while (std::getline(in, line)) {
        // Blank lines and notes do not advance the layer, so they can be added freely between
        // rows.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        // Folders on one line share a layer: "a b" followed by "c" gives a and b 0 and c 1. A
        // folder named twice keeps its last layer.
        for (std::string folder; words >> folder;) layers[folder] = layer;
        ++layer;
    }
    return layers;
}

// The table's folder that holds a path relative to src/ ("audio/sfx/X.h" → "audio/sfx",
// "platform/gpu/Device.h" → "platform"); none for a path outside every folder.
std::optional<std::string> folderOf(const std::string& path, const std::map<std::string, int>& layers) {
    const auto slash = path.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto second = path.find('/', slash + 1);
    // The two-part name is tried first, so a listed subfolder has its own layer even when its
    // parent is listed too.
    if (second != std::string::npos && layers.count(path.substr(0, second))) return path.substr(0, second);
    const std::string top = path.substr(0, slash);
    if (layers.count(top)) return top;
    return std::nullopt;
}

// The includes of src/ that break the table, as "file → included".
std::vector<std::string> upwardIncludes(const fs::path& root, const std::map<std::string, int>& layers) {
    // Only quoted includes match; those in angle brackets are ignored. The raw string needs its
    // "re" delimiter because the pattern itself contains a parenthesis followed by a quote, which
    // would end a plain one.
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> wrong;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        // The generic form uses "/" on every platform, which is what folderOf splits on.
        const std::string file = fs::relative(entry.path(), root).generic_string();
        const auto from = folderOf(file, layers);
        if (!from) {
            // A file whose folder is not in the table counts as a breach, so a new folder under
            // src/ must be given a layer.
            wrong.push_back(file + " → (carpeta fuera de la tabla)");
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        std::smatch match;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, match, include)) continue;
            const std::string included = match[1];
            const auto to = folderOf(included, layers);
            if (!to) continue;  // a file of the same folder, named without its folder
            // An equal layer is refused as well, so two folders on one line may not include each
            // other; only the file's own folder is exempt. Both at() calls find their key, since
            // folderOf returns only names from the table.
            if (*to != *from && layers.at(*to) >= layers.at(*from)) wrong.push_back(file + " → " + included);
        }
    }
    return wrong;
}

std::map<std::string, int> tableLayers() {
    std::ifstream in(kSource / "tests/layout/include-directions.txt");
    return readLayers(in);
}

TEST(IncludeDirection, NoFolderOfSrcIncludesOneAboveOrBesideIt) {
    const auto layers = tableLayers();
    // A table that cannot be opened reads as empty and stops the test here, before every source
    // file is reported as outside it.
    ASSERT_GT(layers.size(), 10u);
    std::string report;
    // Gathered into one string so that a failure shows all the breaches together.
    for (const std::string& line : upwardIncludes(kSource / "src", layers)) report += line + "\n";
    EXPECT_EQ(report, "");
}

TEST(IncludeDirection, TheTableRefusesTheIncludesThatOnceMadeACycle) {
    const auto layers = tableLayers();
    const fs::path root = fs::path(testing::TempDir()) / "include-direction";
    fs::remove_all(root);
    struct Case {
        std::string file;
        std::string include;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"core/Engine.cpp", "render/Renderer.h", false},
        {"core/GPUMesh.h", "render/TextureCache.h", false},
        {"input/Controllers.h", "vehicle/PadFeedback.h", false},
        {"physics/PhysicsTest.cpp", "app/Options.h", false},
        {"platform/gpu/RenderPipeline.cpp", "core/Error.h", false},
        {"render/Renderer.h", "input/KeySet.h", false},
        {"audio/sfx/SFXWorld.cpp", "audio/music/MusicSystem.h", false},
        {"vehicle/Car.h", "crash/Damage.h", false},
        {"engine/Engine.cpp", "render/Renderer.h", true},
        {"app/App.cpp", "engine/Engine.h", true},
        {"audio/music/MusicSystem.cpp", "audio/sfx/SFXWorld.h", true},
        {"platform/gpu/Device.cpp", "platform/gpu/Native.h", true},
        {"crash/CrashWorld.cpp", "ai/AIWorld.h", true},
    };
    for (const Case& c : cases) {
        // Emptied for each case, or a file left by an earlier one would be scanned again.
        fs::remove_all(root);
        fs::create_directories((root / c.file).parent_path());
        // The temporary stream closes at the end of this statement, so the text is written before
        // the scan. The included header need not exist, because only the include line is read.
        std::ofstream(root / c.file) << "#include \"" << c.include << "\"\n";
        EXPECT_EQ(upwardIncludes(root, layers).empty(), c.allowed) << c.file << " → " << c.include;
    }
    fs::remove_all(root);
}

}  // namespace
