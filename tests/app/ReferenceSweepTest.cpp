// Structure rather than values: every kind of id a sample file names is pointed at a record that
// does not exist, and every record of the files whose records have ids is given twice, each loaded
// through the game's own reader. The game goes on with what it had, and one line names the file
// and the place of the id.

#include "audio/music/MusicLibrary.h"
#include "core/GameData.h"
#include "core/Warn.h"
#include "crash/CrashData.h"
#include "fx/EffectsLibrary.h"
#include "garage/CarTuning.h"
#include "garage/GarageInfo.h"
#include "movies/MovieLibrary.h"
#include "quickrace/QuickRaceFlow.h"
#include "race/RaceData.h"
#include "support/DamagedFiles.h"
#include "support/TempFolder.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sorvanne::test {
namespace refs {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Lines = std::vector<std::string>;

// The records a reader loaded from the data root; lines it keeps rather than warns go to `lines`.
using Load = std::function<size_t(const fs::path& root, Lines& lines)>;

std::string textOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t races(const fs::path& root, Lines&) {
    const auto db = RaceDatabase::load(GameData(root));
    return db ? db->events.size() + db->bins.size() + db->milestones.size() + db->barrierGroups.size() : 0;
}

size_t crash(const fs::path& root, Lines& lines) {
    const CrashData data(root);
    lines.insert(lines.end(), data.report.begin(), data.report.end());
    return data.smackables.size() + data.smackTypes.size();
}

size_t effects(const fs::path& root, Lines&) {
    const EffectsLibrary fx(root);
    return fx.emitters.size() + fx.groups.size() + fx.flares.size();
}

size_t music(const fs::path& root, Lines&) {
    const auto library = MusicLibrary::load(root);
    return library ? library->projects.size() : 0;
}

// One kind of id: the ids at `at` (a JSON pointer where "*" stands for any member or element).
struct Reference {
    const char* file;
    const char* at;
    Json missing;        // an id no record has
    const char* shown;   // as a line shows it
    Load load;
};

const std::vector<Reference>& references() {
    static const std::vector<Reference> all = {
        {"races.json", "/bins/*/worldRaces/*", "NO_EXISTE", "«NO_EXISTE»", races},
        {"races.json", "/bins/*/bossRaces/*", "NO_EXISTE", "«NO_EXISTE»", races},
        {"races.json", "/bins/*/milestones/*", "NO_EXISTE", "«NO_EXISTE»", races},
        {"races.json", "/bins/*/barriers/*/group", "NO_EXISTE", "«NO_EXISTE»", races},
        {"races.json", "/bins/*/bossPreset", "NO_EXISTE", "«NO_EXISTE»", races},
        {"races.json", "/events/*/barriers/*/group", "NO_EXISTE", "«NO_EXISTE»", races},
        {"races.json", "/barrierGroups/*/glb", "barriers/no_existe.glb", "«barriers/no_existe.glb»", races},
        {"effects.json", "/worldEmitters/*/group", "NO_EXISTE", "«NO_EXISTE»", effects},
        {"effects.json", "/smokeables/*/type", "NO_EXISTE", "«NO_EXISTE»", crash},
        {"smackables.json", "/objects/*/glb", "props/no_existe.glb", "«props/no_existe.glb»", crash},
        {"music/music.json", "/songs/*/pathEvent", 0xABCDEF, "«11259375»", music},
    };
    return all;
}

// The places in `tree` that `pattern` matches.
void matches(const Json& tree, const std::vector<std::string>& pattern, size_t depth, const Json::json_pointer& at,
             std::vector<Json::json_pointer>& out) {
    if (depth == pattern.size()) {
        out.push_back(at);
        return;
    }
    const std::string& token = pattern[depth];
    if (tree.is_array()) {
        for (size_t i = 0; i < tree.size(); ++i)
            if (token == "*" || token == std::to_string(i)) matches(tree[i], pattern, depth + 1, at / i, out);
    } else if (tree.is_object()) {
        for (const auto& [key, child] : tree.items())
            if (token == "*" || token == key) matches(child, pattern, depth + 1, at / key, out);
    }
}

std::vector<Json::json_pointer> matches(const Json& tree, const std::string& pattern) {
    std::vector<std::string> tokens;
    std::stringstream parts(pattern.substr(1));
    for (std::string token; std::getline(parts, token, '/');) tokens.push_back(token);
    std::vector<Json::json_pointer> out;
    matches(tree, tokens, 0, Json::json_pointer(), out);
    return out;
}

// The first, a middle and the last of `all` (sweeps stay within seconds).
std::vector<Json::json_pointer> sampled(const std::vector<Json::json_pointer>& all) {
    if (all.size() <= 3) return all;
    return {all.front(), all[all.size() / 2], all.back()};
}

// A pointer as lines name its place: "bins[2].worldRaces[0]", "barrierGroups.G.glb".
std::string placeOf(const Json& tree, const Json::json_pointer& at) {
    std::string place;
    const Json* node = &tree;
    std::stringstream parts(at.to_string().substr(1));
    for (std::string token; std::getline(parts, token, '/');) {
        if (node->is_array()) {
            place += "[" + token + "]";
            node = &(*node)[std::stoul(token)];
        } else {
            place += (place.empty() ? "" : ".") + token;
            node = &(*node)[token];
        }
    }
    return place;
}

// A copy of the sample in `t` for one file written anew, loaded each time under a root of its own
// name, so no cache keyed by the root answers from an earlier load.
class Copy {
public:
    Copy(const TempFolder& t, const std::string& file) : t_(t), folder_(t / ("m" + std::to_string(serial_++))) {
        file_ = linkedCopy(kSample, folder_, file);
        fs::remove(file_);
    }

    // The records `load` gave with `text` as the file, and every line told.
    std::pair<size_t, std::string> load(const std::string& text, const Load& load) {
        writeText(file_, text);
        const fs::path alias = t_ / ("r" + std::to_string(serial_++));
        fs::create_directory_symlink(folder_, alias);
        Lines lines;
        size_t records = 0;
        testing::internal::CaptureStderr();
        {
            const ReportCapture quiet([](const std::string&) {});
            records = load(alias, lines);
        }
        std::string told = testing::internal::GetCapturedStderr();
        for (const std::string& line : lines) told += line + "\n";
        return {records, told};
    }

private:
    const TempFolder& t_;
    fs::path folder_, file_;
    static inline int serial_ = 0;
};

// The line of `told` that holds every one of `parts`; empty when none does.
std::string lineWith(const std::string& told, const std::vector<std::string>& parts) {
    std::stringstream lines(told);
    for (std::string line; std::getline(lines, line);)
        if (std::all_of(parts.begin(), parts.end(), [&](const std::string& p) { return line.find(p) != std::string::npos; }))
            return line;
    return {};
}

TEST(ReferenceSweep, AnIdOfEveryKindNamingNothingIsToldWithItsFileAndPlaceAndTheRestLoads) {
    const TempFolder t;
    ScopedEnv env;
    env.set("HOME", (t / "home").string()).set("XDG_DATA_HOME", (t / "xdg").string());
    size_t cases = 0;
    for (const Reference& row : references()) {
        Copy copy(t, row.file);
        const Json tree = Json::parse(textOf(kSample / row.file));
        const auto [before, quiet] = copy.load(tree.dump(), row.load);
        ASSERT_GT(before, 0u) << row.file;
        EXPECT_EQ(lineWith(quiet, {" nombra "}), "") << row.file << ": the sample names what it lacks";
        const std::vector<Json::json_pointer> ids = matches(tree, row.at);
        ASSERT_FALSE(ids.empty()) << row.file << " " << row.at << ": the sample names no such id";
        for (const Json::json_pointer& at : sampled(ids)) {
            Json changed = tree;
            changed[at] = row.missing;
            const auto [after, told] = copy.load(changed.dump(), row.load);
            ++cases;
            EXPECT_EQ(after, before) << row.file << " " << at.to_string();
            const std::string file = fs::path(row.file).filename().string();
            EXPECT_NE(lineWith(told, {file + ": " + placeOf(tree, at) + " nombra", row.shown}), "")
                << row.file << " " << at.to_string() << " told:\n" << told;
        }
    }
    std::printf("referencias: %zu casos\n", cases);
}

// A list of records with ids; `grows` when the file's rules keep a repeat as a record of its own
// (lookups by id still give the first).
struct Repeated {
    const char* file;
    const char* list;
    Load load;
    bool grows = false;
};

const std::vector<Repeated>& repeated() {
    static const std::vector<Repeated> all = {
        {"world.json", "/tiles", [](const fs::path& root, Lines&) { return GameData(root).world.tiles.size(); }},
        {"races.json", "/events", races, true},
        {"races.json", "/bins", races, true},
        {"races.json", "/milestones", races, true},
        {"garages.json", "/garages",
         [](const fs::path& root, Lines&) {
             const auto garages = GarageInfo::load(root);
             return garages ? garages->size() : 0;
         }},
        {"movies.json", "/movies",
         [](const fs::path& root, Lines&) {
             const auto library = MovieLibrary::load(root, std::string("english"), MovieLibrary::Places{{}, {}, root});
             return library ? library->movies.size() : 0;
         }},
        {"smackables.json", "/objects", crash},
    };
    return all;
}

TEST(ReferenceSweep, EveryRecordGivenTwiceIsToldWithItsFileAndPlaceAndLoadsOnce) {
    const TempFolder t;
    ScopedEnv env;
    env.set("HOME", (t / "home").string()).set("XDG_DATA_HOME", (t / "xdg").string());
    size_t cases = 0;
    for (const Repeated& row : repeated()) {
        Copy copy(t, row.file);
        const Json tree = Json::parse(textOf(kSample / row.file));
        const Json::json_pointer listAt(row.list);
        const Json& list = tree.at(listAt);
        ASSERT_TRUE(list.is_array() && !list.empty()) << row.file << " " << row.list;
        const auto [before, quiet] = copy.load(tree.dump(), row.load);
        ASSERT_GT(before, 0u) << row.file;
        EXPECT_EQ(lineWith(quiet, {"repite"}), "") << row.file;
        std::vector<Json::json_pointer> records;
        for (size_t i = 0; i < list.size(); ++i) records.push_back(listAt / i);
        for (const Json::json_pointer& record : sampled(records)) {
            Json changed = tree;
            changed[listAt].push_back(tree[record]);
            const auto [after, told] = copy.load(changed.dump(), row.load);
            ++cases;
            EXPECT_EQ(after, before + (row.grows ? 1 : 0)) << row.file << " " << record.to_string();
            const std::string repeat = placeOf(tree, listAt) + "[" + std::to_string(list.size()) + "]";
            const std::string file = fs::path(row.file).filename().string();
            EXPECT_NE(lineWith(told, {file + ": " + repeat, "repite", placeOf(tree, record)}), "")
                << row.file << " " << record.to_string() << " told:\n" << told;
        }
    }
    std::printf("registros repetidos: %zu casos\n", cases);
}

// The user's own files name data too: a stored quick race and a car's tune.
TEST(ReferenceSweep, UserFilesNamingWhatTheDataLacksAreToldAndPassedOver) {
    const TempFolder t;
    ScopedEnv env;
    env.set("HOME", (t / "home").string()).set("XDG_DATA_HOME", (t / "xdg").string());
    const fs::path root = t / "datos";
    fs::create_directory_symlink(kSample, root);
    const GameData data(root);

    testing::internal::CaptureStderr();
    const auto db = RaceDatabase::load(data);
    ASSERT_TRUE(db);
    QRSettings settings;
    settings.mode = "sprint";
    settings.eventByMode = {{"sprint", "NO_EXISTE"}};
    EXPECT_EQ(QuickRaceFlow::storedEvent(settings, *db), nullptr);

    const std::optional<std::map<std::string, CarTune>> kept = CarTuning::file;
    CarTune donorMissing;
    donorMissing.rims = "NO_EXISTE_LLANTA";
    CarTuning::file = std::map<std::string, CarTune>{{"NO_EXISTE_COCHE", CarTune{}}, {"M3GTRCAREERSTART", donorMissing}};
    const std::optional<CarPreset> preset = CarTuning::preset("M3GTRCAREERSTART", data, donorMissing);
    CarTuning::file = kept;
    const std::string told = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(preset);
    for (const std::vector<std::string>& parts :
         {std::vector<std::string>{"settings.json: quickRace.eventByMode.sprint nombra la prueba «NO_EXISTE»", "races.json"},
          {"garage.json: cars.NO_EXISTE_COCHE nombra el coche «NO_EXISTE_COCHE»", "presets.json"},
          {"garage.json: cars.M3GTRCAREERSTART.rims nombra el preajuste «NO_EXISTE_LLANTA»", "presets.json"}})
        EXPECT_NE(lineWith(told, parts), "") << parts.front() << " told:\n" << told;
}

}  // namespace refs
}  // namespace sorvanne::test
