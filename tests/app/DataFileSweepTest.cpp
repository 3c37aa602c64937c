// Every key of every JSON file of the sample folder and of the user folder, given hostile values
// and loaded through the reader the game uses for that file: no exception escapes, and whatever
// is told names the file and never calls a file that is there missing.

#include "ai/AITables.h"
#include "ai/PoliceHeli.h"
#include "ai/RoadNet.h"
#include "audio/music/MusicLibrary.h"
#include "audio/music/MusicMix.h"
#include "audio/radio/RadioLibrary.h"
#include "audio/sfx/SFXLibrary.h"
#include "audio/sfx/SFXWorld.h"
#include "career/CareerSave.h"
#include "core/Error.h"
#include "core/GameData.h"
#include "core/Warn.h"
#include "crash/CrashData.h"
#include "frontend/FEAssets.h"
#include "frontend/FEJPackage.h"
#include "fx/EffectsLibrary.h"
#include "fx/LightFlares.h"
#include "garage/CarTuning.h"
#include "garage/FECameraAngle.h"
#include "garage/GarageInfo.h"
#include "garage/GarageMenus.h"
#include "garage/GarageScene.h"
#include "movies/MovieLibrary.h"
#include "physics/PhysicsFile.h"
#include "quickrace/QRSettings.h"
#include "quickrace/QuickRaceData.h"
#include "race/RaceData.h"
#include "render/SceneShading.h"
#include "script/ScriptLibrary.h"
#include "support/DamagedFiles.h"
#include "support/TempFolder.h"
#include "vehicle/CarPresets.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace sorvanne::test {
namespace sweep {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Lines = std::vector<std::string>;

// Reads in binary so that the bytes come through unchanged. A file that cannot be opened gives an
// empty string, not an error.
std::string textOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the game does with a thrown reader error where it reads the file: tells it in a line.
Lines toldIfThrown(const std::function<Lines()>& load) {
    // Only the game's own Error becomes a line. Another exception, such as one thrown by the JSON
    // library, goes on to sweepFile and is counted there as escaped.
    try {
        return load();
    } catch (const Error& e) {
        return {e.what()};
    }
}
// An empty reason means the reader had nothing to tell, and adds no line.
Lines with(Lines lines, const std::string& why) {
    if (!why.empty()) lines.push_back(why);
    return lines;
}

// One reader of one kind of file: `load` reads the file as the game does from the data root (or,
// for a user file, the user folder) and gives back the lines it returned rather than printed.
struct Row {
    // Matched against the whole relative path, so a folder has to be spelled out. Several rows may
    // match one file, and each of them then sweeps it.
    const char* pattern;  // the file's path in its folder, as a regular expression
    const char* reader;
    std::function<Lines(const fs::path& root, const fs::path& file)> load;
    // The keys of the file another reader reads, or that take any value of their type (a regular
    // expression over their shapes).
    const char* othersKeys = nullptr;
};

const std::vector<Row>& rows() {
    // Built once and never changed, so the pointers to rows that the test collects stay valid.
    static const std::vector<Row> all = {
        {"ai\\.json", "AITables", [](const fs::path&, const fs::path& f) {
             return toldIfThrown([&] { return AITables(f).warnings; });
         }},
        {"roads\\.json", "RoadNet", [](const fs::path&, const fs::path& f) {
             return toldIfThrown([&] { return RoadNet(f).warnings; });
         }},
        {"bounds\\.json", "CrashData", [](const fs::path& root, const fs::path&) { return CrashData(root).report; }},
        {"smackables\\.json", "CrashData", [](const fs::path& root, const fs::path&) { return CrashData(root).report; }},
        {"physics\\.json", "PhysicsFile", [](const fs::path& root, const fs::path&) {
             (void)PhysicsFile::load(root);
             // No line is returned here: what the loader prints is picked up by sweepFile from
             // stderr, and an exception it lets out counts as escaped because this row has no
             // toldIfThrown.
             return Lines{};
         },
         "\\.rigidbodyspecs\\..*|\\.vehicles\\.[^.]+\\.(damage|behaviors|playerUsable|upgrades)(\\..*)?|"
         "\\.vehicles\\.[^.]+\\.rigidbody\\.(DRAG|DRAG_ANGULAR|IMMOBILE_OBJECT_COLLISIONS|OBJ_[A-Z_]+|SLEEP_VELOCITY)"},
        {"(cars|zones)\\.json", "GameData", [](const fs::path& root, const fs::path&) {
             return toldIfThrown([&] {
                 // Building the GameData is the whole read. The object is dropped, since only the
                 // error it may throw matters here.
                 GameData data(root);
                 return Lines{};
             });
         }},
        {"world\\.json", "GameData", [](const fs::path& root, const fs::path&) {
             return toldIfThrown([&] {
                 GameData data(root);
                 return Lines{};
             });
         }},
        {"presets\\.json", "CarPresets", [](const fs::path& root, const fs::path&) {
             return toldIfThrown([&] {
                 (void)CarPresets::all(GameData(root));
                 return Lines{};
             });
         }},
        {"effects\\.json", "EffectsLibrary", [](const fs::path& root, const fs::path&) {
             // Two readers share effects.json. This row excuses silence on smackableTypes,
             // smokeables and positionMarkers; the CrashData row below, through a negative
             // lookahead, excuses nearly everything else. The key .library itself is judged in
             // both.
             return toldIfThrown([&] {
                 (void)EffectsLibrary(root);
                 return Lines{};
             });
         }, "\\.library\\.smackableTypes.*|\\.(smokeables|positionMarkers).*"},
        {"effects\\.json", "CrashData", [](const fs::path& root, const fs::path&) { return CrashData(root).report; },
         "(?!\\.library\\.smackableTypes|\\.smokeables|\\.positionMarkers|\\.library$).*"},
        {"effects/heli-sheet\\.json", "HeliSheet", [](const fs::path& root, const fs::path&) {
             (void)HeliSheet::load(root);
             return Lines{};
         }},
        {"fe-cameras\\.json", "FECameraAngle, GarageMenus", [](const fs::path& root, const fs::path&) {
             return toldIfThrown([&] {
                 const GameData data(root);
                 // Both readers take their part from the same GameData. If the first throws, the
                 // second is not reached for that hostile value.
                 FECameraAngle::load(data);
                 (void)GarageMenus::lotCars(data);
                 return Lines{};
             });
         }},
        {"frontend/index\\.json", "FEJIndex", [](const fs::path&, const fs::path& f) {
             // The decoder sees only text, so it is handed a name to use in its errors; the sweep
             // later looks for the file's name in what was told.
             return toldIfThrown([&] {
                 (void)FEJIndex::decode(textOf(f), "frontend/index.json");
                 return Lines{};
             });
         }},
        {"frontend/strings/.*\\.json", "FEAssets::decodeStrings", [](const fs::path&, const fs::path& f) {
             // This decoder gives its reason through a pointer instead of throwing, and the reason
             // is turned into a line like the others.
             std::string why;
             (void)FEAssets::decodeStrings(textOf(f), f.filename().string(), &why);
             return with({}, why);
         }},
        {"frontend/minimaps/index\\.json", "MinimapIndex", [](const fs::path&, const fs::path& f) {
             return toldIfThrown([&] {
                 (void)FEAssets::MinimapIndex::decode(textOf(f), "minimaps/index.json");
                 return Lines{};
             });
         }},
        {"frontend/packages/.*\\.json", "FEJPackage", [](const fs::path&, const fs::path& f) {
             return toldIfThrown([&] {
                 (void)FEJPackage::decode(textOf(f), f.filename().string());
                 return Lines{};
             });
         }},
        {"frontend/fonts/.*\\.json", "FEJFont", [](const fs::path&, const fs::path& f) {
             // A font can load in part: the entries it skipped come back as lines, and a thrown
             // Error becomes the only line.
             return toldIfThrown([&] { return FEJFont::decode(textOf(f), f.filename().string()).skipped; });
         }},
        {"fx/fx\\.json", "FXData", [](const fs::path& root, const fs::path&) {
             (void)FXData(root / "fx");
             return Lines{};
         }, "\\.attribs\\.light_flares_cg.*"},
        {"fx/fx\\.json", "LightFlares", [](const fs::path&, const fs::path& f) {
             // The two fx.json rows split the keys between them: the shapes under
             // .attribs.light_flares_cg are judged here and excused above, and the rest the other
             // way round.
             return toldIfThrown([&] {
                 (void)LightFlares::readLooks(f);
                 return Lines{};
             });
         }, "(?!\\.attribs\\.light_flares_cg).*"},
        // A collection's values hold any JSON value: what one means is for the script, trigger or
        // movie library that reads it.
        {"gameplay\\.json|scripts\\.json", "ScriptLibrary", [](const fs::path& root, const fs::path&) {
             std::string why;
             (void)ScriptLibrary::read(root, &why);
             return with({}, why);
         }, "\\.collections\\[\\]\\.values\\..*"},
        // Only its existence counts: no reader reads its keys.
        {"garage-scenes/index\\.json", "GarageScenes", [](const fs::path&, const fs::path&) { return Lines{}; },
         ".*"},
        {"garage-scenes/.*\\.json", "GarageSceneInfo", [](const fs::path&, const fs::path& f) {
             return toldIfThrown([&] {
                 (void)GarageSceneInfo::decode(textOf(f), f.string());
                 return Lines{};
             });
         }},
        {"garages\\.json", "GarageInfo", [](const fs::path& root, const fs::path&) {
             (void)GarageInfo::load(root);
             return Lines{};
         }},
        // The catalogue carries any number as a movie's frame rate and length.
        {"movies\\.json", "MoviesFile", [](const fs::path&, const fs::path& f) {
             return toldIfThrown([&] {
                 (void)MoviesFile::decode(textOf(f));
                 return Lines{};
             });
         }, "\\.movies\\[\\]\\.video\\.(fps|duration)"},
        {"music/mixmaps\\.json", "MusicMix", [](const fs::path& root, const fs::path&) {
             (void)MusicMix(root / "music");
             return Lines{};
         }},
        {"music/music\\.json", "MusicLibrary", [](const fs::path& root, const fs::path&) {
             std::string why;
             (void)MusicLibrary::load(root, &why);
             return with({}, why);
         }},
        {"races\\.json", "RaceDatabase", [](const fs::path&, const fs::path& f) {
             return toldIfThrown([&] { return RaceDatabase::decode(textOf(f)).warnings; });
         }},
        {"radio/radio\\.json", "RadioLibrary", [](const fs::path& root, const fs::path&) {
             std::string why;
             (void)RadioLibrary::load(root, &why);
             return with({}, why);
         }},
        // The values inside acceltrans, surfaces and varnos records are read by nothing.
        {"sound/sound\\.json", "SFXLibrary", [](const fs::path& root, const fs::path&) {
             std::string why;
             (void)SFXLibrary::load(root, &why);
             return with({}, why);
         }, "\\.(acceltrans|surfaces)\\.[^.]+\\..+|\\.varnos\\..+\\.VRN\\..+"},
    };
    return all;
}

// The user folder's files, as the game writes them.
const std::vector<Row>& userRows() {
    // The readers of settings.json take no path. They find the file through the user folder, which
    // the test moves into its temporary folder by setting HOME and XDG_DATA_HOME before the sweep.
    static const std::vector<Row> all = {
        {"settings\\.json", "SFXWorld, QRSettings", [](const fs::path&, const fs::path&) {
             (void)SFXWorld::readSettings();
             (void)QuickRaceData::loadSettings();
             return Lines{};
         }},
        {"save\\.json", "CareerSave", [](const fs::path&, const fs::path& f) {
             return toldIfThrown([&] {
                 (void)CareerSave::read(f);
                 return Lines{};
             });
         }},
        {"garage\\.json", "CarTuning", [](const fs::path&, const fs::path& f) {
             return toldIfThrown([&] {
                 (void)CarTuning::decodeStore(textOf(f));
                 return Lines{};
             });
         }},
    };
    return all;
}

// The sweep can only damage keys that stand in the text, so each file gets some content: both
// sections of the settings, a save with money and a garage with one car. The game's own encoders
// write most of it, which keeps the keys in step with the readers.
std::map<std::string, std::string> userFiles() {
    Json settings = {{"sound", {{"enabled", true}, {"master", 0.8}}}, {"quickRace", QRSettings{}.encode()}};
    CareerSave save;
    save.cash = 1000;
    return {{"settings.json", settings.dump(1)},
            {"save.json", save.encode()},
            {"garage.json", CarTuning::encodeStore({{"CAR", CarTune{"RED", "", "", "", 2}}})}};
}

// The hostile values; each key gets some of them, the same ones every run.
enum class Hostile {
    // The order matters: the numbers index kHostileNames, and sweepFile replaces longText and
    // longList by the value that follows each, so a cheap one has to stand there. count stays
    // last.
    otherType, nanText, huge, hugeNegative, nearMax, minusOne, zero, emptyText, longText, emptyList, longList,
    twice, count
};
// One name for each value of Hostile, in the same order; a finding is printed with it.
const char* const kHostileNames[] = {"otro tipo", "\"NaN\"", "1e39", "-1e39", "1e308", "-1", "0", "\"\"",
                                     "texto largo", "[]", "lista de 100000", "clave repetida"};
constexpr int kHostiles = int(Hostile::count);

// Picks a value of another JSON type. A number becomes the text "12", which a reader that converts
// texts would accept without a word, and an object becomes a list. Lists and nulls reach the last
// line and become an object.
Json otherType(const Json& v) {
    if (v.is_string()) return 12;
    if (v.is_number()) return "12";
    // Some files take a number as a flag: a text is another type for every reader.
    if (v.is_boolean()) return "1";
    if (v.is_object()) return Json::array({1});
    return Json::object({{"a", 1}});
}

// Whether a value may never be taken as it stands, whatever the key: told or refused.
bool neverValid(Hostile h, const Json& original) {
    switch (h) {
    case Hostile::otherType:
    case Hostile::twice: return true;
    // Where the key held a text, "NaN" is just another text and may be taken.
    case Hostile::nanText: return !original.is_string();
    case Hostile::huge:
    case Hostile::hugeNegative:
    // 1e39 is beyond the largest float, about 3.4e38, and 1e308 is close to the largest double,
    // about 1.8e308. They are judged only on keys that held a number; wrong types are otherType's
    // task.
    case Hostile::nearMax: return original.is_number();
    // -1, 0, empty and very long values can be right for some keys, so silence about them is no
    // finding.
    default: return false;
    }
}

// One key of a file: the first place it stands, its key and its shape (list indices left out).
struct Key {
    Json::json_pointer at;
    std::string name;
    // The path of keys with [] for each list, such as .movies[].video.fps. The same key in a
    // hundred list elements therefore has one shape.
    std::string shape;
};

// Collects one Key for each shape, in the order first met. The count of values is added to what
// the caller passes in, and it includes the root, objects and lists as well as plain values.
std::vector<Key> keysOf(const Json& tree, size_t& values) {
    std::vector<Key> keys;
    std::set<std::string> seen;
    // A std::function, because the lambda has to call itself by name.
    const std::function<void(const Json&, const Json::json_pointer&, const std::string&, const std::string&)> walk =
        [&](const Json& v, const Json::json_pointer& at, const std::string& shape, const std::string& name) {
            ++values;
            if (v.is_object()) {
                for (const auto& [k, child] : v.items()) {
                    const std::string s = shape + "." + k;
                    // Only the first place of a shape is kept, but the walk still goes into later
                    // ones: a key that stands only in the third element of a list is found too.
                    if (seen.insert(s).second) keys.push_back({at / k, k, s});
                    walk(child, at / k, s, k);
                }
            } else if (v.is_array()) {
                // List elements are not keys themselves; they pass on the name of the list and
                // extend the shape with [].
                for (size_t i = 0; i < v.size(); ++i) walk(v[i], at / i, shape + "[]", name);
            }
        };
    walk(tree, Json::json_pointer(), "", "");
    return keys;
}

// The file's text with `key` given value `h`.
std::string hostileText(Json tree, const Key& key, Hostile h) {
    // The tree was passed by value, so the change stays in this copy and the caller's tree serves
    // the next key.
    Json& v = tree[key.at];
    // Copied before the switch overwrites it; the long list and the repeated key are built from
    // it.
    const Json original = v;
    switch (h) {
    case Hostile::otherType: v = otherType(original); break;
    case Hostile::nanText: v = "NaN"; break;
    case Hostile::huge: v = 1e39; break;
    case Hostile::hugeNegative: v = -1e39; break;
    case Hostile::nearMax: v = 1e308; break;
    case Hostile::minusOne: v = -1; break;
    case Hostile::zero: v = 0; break;
    case Hostile::emptyText: v = ""; break;
    case Hostile::longText: v = std::string(100000, 'x'); break;
    case Hostile::emptyList: v = Json::array(); break;
    case Hostile::longList: {
        // Repeats the list's own first element when that is a plain value, so that the length is
        // what is hostile and not the type. Otherwise the list is filled with zeros.
        const Json element = original.is_array() && !original.empty() && original[0].is_primitive() ? original[0] : Json(0);
        v = Json::array();
        // Fills the underlying vector in one step instead of 100,000 separate appends.
        v.get_ref<Json::array_t&>().assign(100000, element);
        break;
    }
    case Hostile::twice: {
        // A parsed object cannot hold a key twice, so the repeat is made in the text. The mark
        // stands in for the value, the tree is dumped, and the mark is replaced: {"a":1} becomes
        // {"a":mark} and then {"a":1,"a":1}.
        const std::string mark = "\x01twice\x01";
        v = mark;
        std::string text = tree.dump();
        // Dumped like the tree, because the control characters are written as escapes and the raw
        // mark would not be found.
        const std::string quoted = Json(mark).dump();
        const std::string same = original.dump();
        // Both copies carry the original value, so the repeated key is the only thing wrong with
        // the file.
        text.replace(text.find(quoted), quoted.size(), same + "," + Json(key.name).dump() + ":" + same);
        return text;
    }
    case Hostile::count: break;
    }
    return tree.dump();
}

// How many hostile values a key of a file this big gets: the sweep stays within seconds.
int hostilesPerKey(size_t bytes) { return bytes < 8 * 1024 ? 2 : 1; }

// The key is kept as its shape, the value as its name in kHostileNames, and the lines as told when
// the finding was made.
struct Finding {
    std::string file, key, value, what, lines;
};

// Used in two ways: one for the whole run, which counts files, keys and values, and one for each
// row, which gathers cases and findings until the test adds them up.
struct Tally {
    size_t files = 0, keys = 0, values = 0, cases = 0;
    std::vector<Finding> findings;
};

// Looks for the bare file name, so a line may give a full path, a relative one or just the name.
bool names(const std::string& lines, const std::string& file) {
    return lines.find(fs::path(file).filename().string()) != std::string::npos;
}

// Sweeps one file: `place(text)` writes the hostile text and gives the root to load from.
void sweepFile(const std::string& file, const std::string& original, const Row& row,
               const std::function<fs::path(const std::string&)>& place, const fs::path& loadedFile, Tally& tally) {
    const Json tree = Json::parse(original);
    size_t values = 0;
    const std::vector<Key> keys = keysOf(tree, values);
    // A file of 8,191 bytes gets two hostile values a key, one of 8,192 bytes gets one.
    const int per = hostilesPerKey(original.size());
    // Compiled once for the file instead of once for each case.
    const std::optional<std::regex> others = row.othersKeys ? std::optional(std::regex(row.othersKeys)) : std::nullopt;
    const std::string base = fs::path(file).filename().string();
    // A 100,000-element list or text costs milliseconds to write and read: a few keys a file get one.
    int costly = 3;
    for (size_t k = 0; k < keys.size(); ++k) {
        const Key& key = keys[k];
        for (int j = 0; j < per; ++j) {
            // The choice follows from the shape alone, not from the key's place in the file. With
            // a hash that leaves 7 the first value is the empty text, and the second is (7 + 5) %
            // 12 = 0, another type. The step of 5 keeps the two apart.
            Hostile h = Hostile((std::hash<std::string>{}(key.shape) + size_t(j) * 5) % kHostiles);
            if (h == Hostile::longText || h == Hostile::longList) {
                // Once three costly values are spent, the next one in the enum takes over: a long
                // text turns into an empty list, a long list into a repeated key.
                if (costly == 0) h = Hostile(int(h) + 1);
                else --costly;
            }
            const fs::path root = place(hostileText(tree, key, h));

            Lines lines, status;
            std::string escaped;
            testing::internal::CaptureStderr();
            {
                // Reported status lines are kept apart from the reader's own: they do not count as
                // having told about the bad value. The inner scope ends the capture before the
                // results are judged.
                const ReportCapture capture([&](const std::string& line) { status.push_back(line); });
                try {
                    // Lines the reader returned come first, and those it printed are added after
                    // them from stderr. Either way of telling counts.
                    for (std::string& line : row.load(root, loadedFile)) lines.push_back(std::move(line));
                } catch (const std::exception& e) {
                    escaped = e.what();
                } catch (...) {
                    // Something other than a std::exception has no text to show, but escaped must
                    // not stay empty or the case would look caught.
                    escaped = "?";
                }
            }
            std::istringstream err(testing::internal::GetCapturedStderr());
            for (std::string line; std::getline(err, line);) lines.push_back(line);
            ++tally.cases;
            std::string all;
            for (const std::string& line : lines) all += line + "\n";
            // Takes the joined text by reference, so a finding holds the lines gathered up to the
            // moment it is made.
            const auto find = [&](const std::string& what) {
                tally.findings.push_back({file, key.shape, kHostileNames[int(h)], what, all});
            };
            // The checks form a chain, and a case gives at most one finding here: an escape first,
            // then silence about a value that is never valid, then lines without the file's name,
            // then lines without the key's.
            if (!escaped.empty()) find("excepción sin capturar: " + escaped);
            else if (lines.empty() && neverValid(h, tree[key.at]) && !(others && std::regex_match(key.shape, *others)))
                find("tomado sin una palabra");
            else if (!lines.empty() && !names(all, file)) find("las líneas no nombran el archivo");
            else if (!lines.empty() && all.find(key.name) == std::string::npos) find("las líneas no nombran la clave");
            // Added only now, after the checks above, so a status line cannot stand in for the
            // reader's own words. It is still searched for a false claim that the file is missing,
            // which can add a second finding.
            for (const std::string& line : status) all += line + "\n";
            if (all.find("falta " + base) != std::string::npos || all.find("falta " + file) != std::string::npos)
                find("dice que falta un archivo que está");
        }
    }
}

TEST(DataFileSweep, EveryKeyOfEveryFileTakesHostileValuesWithoutEscapingOrFalseLines) {
    // Declared before the environment, so the folder is destroyed after it.
    const TempFolder t;
    ScopedEnv env;
    // Both variables point into the temporary folder, which keeps the player's real files out of
    // the sweep.
    env.set("HOME", (t / "home").string()).set("XDG_DATA_HOME", (t / "xdg").string());
    Tally tally;
    std::map<std::string, Tally> byRow;
    size_t serial = 0;

    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(kSample))
        if (entry.is_regular_file() && entry.path().extension() == ".json")
            files.push_back(fs::relative(entry.path(), kSample).generic_string());
    // Directory iteration has no set order; sorting makes each run go the same way.
    std::sort(files.begin(), files.end());
    // Without this an empty or missing sample would pass with nothing swept.
    ASSERT_FALSE(files.empty());

    const auto rowsFor = [](const std::vector<Row>& table, const std::string& file) {
        std::vector<const Row*> found;
        for (const Row& row : table)
            if (std::regex_match(file, std::regex(row.pattern))) found.push_back(&row);
        return found;
    };
    // Called once for each file, however many rows read it, so the keys and values are not counted
    // twice.
    const auto count = [&](const std::string& text) {
        ++tally.files;
        tally.keys += keysOf(Json::parse(text), tally.values).size();
    };
    const auto rowName = [](const Row& row) { return std::string(row.pattern) + " " + row.reader; };
    for (const std::string& file : files) {
        const std::vector<const Row*> readers = rowsFor(rows(), file);
        // A new JSON file in the sample fails here until a row for it is added to the table.
        ASSERT_FALSE(readers.empty()) << file << " has no reader in the sweep's table";
        const fs::path mirrored = linkedCopy(kSample, t / "mirror" / file, file);
        // If the mirrored entry is a link, this removes the link and not its target, so the
        // hostile texts written next do not reach the sample.
        fs::remove(mirrored);
        const std::string original = textOf(kSample / file);
        count(original);
        for (const Row* row : readers)
            // Each load gets a root of its own name: caches keyed by the root never answer it.
            sweepFile(file, original, *row,
                      [&](const std::string& text) {
                          writeText(mirrored, text);
                          // The serial runs on over the whole test and is never reset, so no two
                          // loads share a root: r0, r1 and so on, all leading to the same mirror.
                          const fs::path alias = t / ("r" + std::to_string(serial++));
                          fs::create_directory_symlink(t / "mirror" / file, alias);
                          return alias;
                      },
                      mirrored, byRow[rowName(*row)]);
    }
    // Where the game looks for its user files under XDG_DATA_HOME; the rows that read without a
    // path depend on this name.
    const fs::path user = t / "xdg" / "Sorvanne";
    for (const auto& [name, text] : userFiles()) {
        const std::vector<const Row*> readers = rowsFor(userRows(), name);
        ASSERT_FALSE(readers.empty()) << name;
        const fs::path file = user / name;
        count(text);
        for (const Row* row : readers)
            sweepFile(name, text, *row,
                      [&](const std::string& hostile) {
                          fs::create_directories(user);
                          writeText(file, hostile);
                          // The user rows ignore the root, so the unchanged sample will do.
                          return kSample;
                      },
                      file, byRow[rowName(*row)]);
    }

    // Adds the rows' counts to the run's totals. The map is ordered by row name, which groups the
    // findings by reader.
    for (const auto& [reader, one] : byRow) {
        tally.cases += one.cases;
        tally.findings.insert(tally.findings.end(), one.findings.begin(), one.findings.end());
    }
    std::printf("barrido: %zu archivos, %zu claves, %zu valores, %zu casos, %zu hallazgos\n", tally.files, tally.keys,
                tally.values, tally.cases, tally.findings.size());
    // The failures come only after the whole sweep and do not stop the test, so one run shows
    // every finding with the lines that were told.
    for (const Finding& f : tally.findings)
        ADD_FAILURE() << f.file << " " << f.key << " = " << f.value << ": " << f.what << "\n" << f.lines;
}

}  // namespace sweep
}  // namespace sorvanne::test
