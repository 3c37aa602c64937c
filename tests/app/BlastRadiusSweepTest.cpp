// One field of one record of every sample file that holds records, damaged at a time and loaded
// through the game's reader: every other record still loads. A reader that refuses the whole file
// for one bad value switches off a subsystem on a disc with one stray value; only the files whose
// readers are defined to fail whole are exempt, and the table says so.

#include "ai/AITables.h"
#include "ai/RoadNet.h"
#include "audio/music/MusicLibrary.h"
#include "audio/sfx/SFXLibrary.h"
#include "core/Error.h"
#include "core/Warn.h"
#include "crash/CrashData.h"
#include "fx/EffectsLibrary.h"
#include "movies/MovieLibrary.h"
#include "physics/PhysicsFile.h"
#include "race/RaceData.h"
#include "render/SceneShading.h"
#include "script/ScriptLibrary.h"
#include "support/DamagedFiles.h"
#include "support/TempFolder.h"

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sorvanne::test {
namespace blast {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Counts = std::vector<size_t>;

// Reads the bytes as stored, without newline translation. A file that cannot be opened gives an
// empty text.
std::string textOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A list of records in a file: an array, or an object whose members are the records.
struct Records {
    const char* at;    // JSON pointer
    size_t weight = 1; // loaded entries one record makes (a bounds entry is kept by name and by hash)
};

// One file, the lists in it to damage, and a loader that reports how much of each list survived.
// The counts must come back in the order of the lists, since the sweep compares them by position.
struct Row {
    const char* file;  // relative to the data folder
    std::vector<Records> records;
    // The entries loaded from each list of `records`, in order, from the data root `root`.
    std::function<Counts(const fs::path& root)> count;
    // The fields whose damage the file's rules let cost more (a regular expression over the
    // field's pointer), and why.
    const char* wider = nullptr;
    const char* why = nullptr;
    // A value of another type makes the whole file unusable, as the file's rules say: only values
    // of the right type are damaged.
    bool typed = false;
};

// Built once, on first use. A file may have several rows when different readers take different
// parts of it: effects.json is read by EffectsLibrary for five lists and by CrashData for the
// smackable types, and each row is judged by its own reader.
const std::vector<Row>& rows() {
    static const std::vector<Row> all = {
        {"roads.json", {{"/nodes"}, {"/profiles"}, {"/segments"}}, [](const fs::path& root) {
             const RoadNet net(root / "roads.json");
             return Counts{net.nodePos.size(), net.profiles.size(), net.segs.size()};
         }, "/nodes/[0-9]+/p|/segments/[0-9]+/(nodes(/[0-9]+)?|startControl|endControl)",
         "sin tres números de posición o de control, o sin sus dos nodos, un tramo no forma grafo", true},
        {"ai.json", {{"/trafficPatterns"}, {"/aiVehicle"}, {"/zones"}, {"/vehicles"}}, [](const fs::path& root) {
             const AITables ai(root / "ai.json");
             return Counts{ai.trafficPatterns.size(), ai.aiVehicle.size(), ai.zones.size(), ai.vehicleModel.size()};
         }, "/zones/[0-9]+", "una zona que no es un objeto vacía la lista entera, como dicen las reglas del archivo"},
        {"bounds.json", {{"/cars"}, {"/world", 2}}, [](const fs::path& root) {
             const CrashData crash(root);
             return Counts{crash.carBounds.size(), crash.worldBounds.size()};
         }},
        {"smackables.json", {{"/objects"}}, [](const fs::path& root) {
             return Counts{CrashData(root).smackables.size()};
         }},
        {"physics.json", {{"/vehicles"}}, [](const fs::path& root) {
             // Counts only vehicles whose specs could be built. An entry that is still listed by
             // name but has no usable specs is counted as lost, and a file refused whole gives 0.
             size_t usable = 0;
             if (const auto physics = PhysicsFile::load(root))
                 for (const auto& [name, v] : physics->vehicles) usable += v.specs.has_value();
             return Counts{usable};
         }},
        {"effects.json",
         {{"/library/emitterData"}, {"/library/emitterGroups"}, {"/worldEmitters"}, {"/flares"}, {"/parameterMaps"}},
         [](const fs::path& root) {
             const EffectsLibrary fx(root);
             return Counts{fx.emitters.size(), fx.groups.size(), fx.worldEmitters.size(), fx.flares.size(),
                           fx.layers.size()};
         }},
        {"effects.json", {{"/library/smackableTypes"}}, [](const fs::path& root) {
             return Counts{CrashData(root).smackTypes.size()};
         }},
        {"races.json", {{"/events"}, {"/bins"}, {"/milestones"}, {"/barrierGroups"}}, [](const fs::path& root) {
             const RaceDatabase races(root / "races.json");
             return Counts{races.events.size(), races.bins.size(), races.milestones.size(), races.barrierGroups.size()};
         }, "/events/[0-9]+/kind", "un «kind» fuera de los siete nombres inutiliza el archivo", true},
        {"movies.json", {{"/movies"}}, [](const fs::path& root) {
             return Counts{MoviesFile::decode(textOf(root / "movies.json")).movies.size()};
         }, nullptr, nullptr, true},
        {"music/music.json", {{"/projects"}, {"/songs"}, {"/ambience"}}, [](const fs::path& root) {
             const auto music = MusicLibrary::load(root);
             // A refused library still reports one zero per list. The sizes then match, and the
             // loss shows up as a total one in every list.
             if (!music) return Counts{0, 0, 0};
             return Counts{music->projects.size(), music->songs.size(), music->ambienceEvents.size()};
         }},
        {"sound/sound.json", {{"/engines"}, {"/cars"}, {"/banks"}}, [](const fs::path& root) {
             const auto sound = SFXLibrary::load(root);
             if (!sound) return Counts{0, 0, 0};
             return Counts{sound->engines().size(), sound->cars().size(), sound->bankNames().size()};
         }},
        {"scripts.json", {{"/handlers"}}, [](const fs::path& root) {
             // This reader also serves the gameplay.json row. Each row damages just its own file,
             // so the handlers are counted here and the collections there.
             const auto scripts = ScriptLibrary::read(root);
             return Counts{scripts ? scripts->handlers.size() : 0};
         }, "/handlers/[0-9]+", "la lista de manejadores es de objetos o no hay guiones"},
        {"gameplay.json", {{"/collections"}}, [](const fs::path& root) {
             const auto scripts = ScriptLibrary::read(root);
             return Counts{scripts ? scripts->collections.size() : 0};
         }, "/collections/[0-9]+", "la lista de colecciones es de objetos o no hay guiones"},
        {"fx/fx.json", {{"/lightMaterials"}, {"/suns"}}, [](const fs::path& root) {
             const FXData fx(root / "fx");
             return Counts{fx.materials.size(), fx.sunLayers.size()};
         }, "/lightMaterials/[^/]+|/suns/1(/name|/layers)?",
         "un material que no es un objeto vacía la tabla de materiales; sin el sol MIDDAY vale el primero"},
    };
    return all;
}

// The sample's JSON files the table leaves out, and why.
const std::map<std::string, const char*>& outside() {
    // Each entry pairs a path relative to the sample folder with the reason it is not swept. The
    // test looks up the path alone; the reason is for whoever edits the table.
    static const std::map<std::string, const char*> all = {
        {"garages.json", "una clave obligatoria que falta o es de otro tipo en cualquier garaje inutiliza el archivo"},
        {"world.json", "una casilla con una clave que falta o es de otro tipo inutiliza el archivo"},
        {"zones.json", "una zona mal formada deja la lista vacía"},
        {"cars.json", "un coche mal formado deja la tabla vacía"},
        {"presets.json", "un preajuste mal formado inutiliza el archivo"},
        {"radio/radio.json", "una clave obligatoria que falta o es de otro tipo deja la radio sin biblioteca"},
        {"frontend/index.json", "una clave que falta o es de otro tipo inutiliza el archivo"},
        {"frontend/strings/english.json", "un archivo que no es un objeto de textos es una tabla vacía"},
        {"garage-scenes/index.json", "nadie lee sus claves"},
        {"frontend/minimaps/index.json", "un solo registro"},
        {"effects/heli-sheet.json", "un solo registro"},
        {"music/mixmaps.json", "un solo registro"},
        {"fe-cameras.json", "poses de cámara con valores por defecto, sin registros que perder"},
        {"frontend/strings/spanish.json", "un archivo que no es un objeto de textos es una tabla vacía"},
    };
    return all;
}

// The damages of the hostile-value sweep that fit a single field.
enum class Damage { otherType, nanText, huge, minusOne, emptyText, emptyList, count };
// Indexed by the value of Damage, so the order must follow the enumerators; the closing `count`
// has no name because it is only the number of damages.
const char* const kDamageNames[] = {"otro tipo", "\"NaN\"", "1e39", "-1", "\"\"", "[]"};

// A damage that keeps the value's type: out of every range a reader might invent, within the type.
std::optional<std::pair<Json, std::string>> sameType(const Json& v, int k) {
    // Floats are tested first because is_number() is true for them as well. The order keeps a
    // decimal a decimal and an integer an integer.
    if (v.is_number_float()) return k == 0 ? std::pair{Json(-1e30), "-1e30"} : std::pair{Json(1e30), "1e30"};
    if (v.is_number()) return k == 0 ? std::pair{Json(-1), "-1"} : std::pair{Json(2147483647), "2147483647"};
    if (v.is_string()) return k == 0 ? std::pair{Json(""), "\"\""} : std::pair{Json(std::string(300, 'x')), "texto largo"};
    // An array has only one such damage, being emptied. For the second round, and for objects,
    // booleans and null, there is no result and the sweep skips the case.
    if (v.is_array() && k == 0) return std::pair{Json::array(), "[]"};
    return std::nullopt;
}

// Replaces a value whatever its type, except for otherType, which looks at the type to be sure of
// changing it: text becomes a number, a number or boolean becomes text, an object becomes a list,
// and a list or null becomes an object. The others may hit a value that already equals the damage,
// such as an empty text, and then change nothing.
Json damaged(const Json& v, Damage d) {
    switch (d) {
    case Damage::otherType:
        if (v.is_string()) return 12;
        if (v.is_number()) return "12";
        if (v.is_boolean()) return "1";
        if (v.is_object()) return Json::array({1});
        return Json::object({{"a", 1}});
    case Damage::nanText: return "NaN";
    // Too large for a 32-bit float but not for a double, so it parses as valid JSON and causes
    // trouble only when narrowed.
    case Damage::huge: return 1e39;
    case Damage::minusOne: return -1;
    case Damage::emptyText: return "";
    case Damage::emptyList: return Json::array();
    case Damage::count: break;
    }
    // Reached only with `count`, which the sweep's remainder never produces.
    return v;
}

// Every value inside one record, as pointers relative to the file.
void fieldsOf(const Json& v, const Json::json_pointer& at, std::vector<Json::json_pointer>& out) {
    // Walks depth first and lists containers as well as what they hold, each container before its
    // contents. For {"p": [1, 2]} at /nodes/0 it adds /nodes/0/p, /nodes/0/p/0 and /nodes/0/p/1.
    // The starting value itself is not added, and a plain value adds nothing.
    if (v.is_object())
        for (const auto& [k, child] : v.items()) {
            out.push_back(at / k);
            fieldsOf(child, at / k, out);
        }
    else if (v.is_array())
        for (size_t i = 0; i < v.size(); ++i) {
            out.push_back(at / i);
            fieldsOf(v[i], at / i, out);
        }
}

// The records a sweep damages: the first, one in the middle and the last (sweeps stay within seconds).
std::vector<Json::json_pointer> sampled(const Json& list, const Json::json_pointer& at) {
    std::vector<Json::json_pointer> keys;
    if (list.is_array())
        for (size_t i = 0; i < list.size(); ++i) keys.push_back(at / i);
    else if (list.is_object())
        for (const auto& [k, v] : list.items()) keys.push_back(at / k);
    // Short lists are taken whole, which also keeps an empty one from reaching front(). From ten
    // records it picks 0, 5 and 9; from four, 0, 2 and 3.
    if (keys.size() <= 3) return keys;
    return {keys.front(), keys[keys.size() / 2], keys.back()};
}

// Fields a record gets damaged at most: a stride over larger records.
constexpr size_t kFieldsPerRecord = 40;

// One damage that cost too much, kept with the counts on both sides so that all of them can be
// reported after the sweep.
struct Finding {
    std::string file, field, damage;
    Counts before, after;
};

std::string shown(const Counts& c) {
    std::string s;
    for (size_t n : c) s += (s.empty() ? "" : ", ") + std::to_string(n);
    return "[" + s + "]";
}

// Loads once with warnings silenced. Stderr is captured around the reader, and reports go to a
// callback that drops them, since thousands of damaged loads would bury the findings.
Counts counted(const Row& row, const fs::path& root) {
    testing::internal::CaptureStderr();
    Counts counts;
    {
        const ReportCapture quiet([](const std::string&) {});
        try {
            counts = row.count(root);
        } catch (const Error&) {
            // A reader that throws has lost everything: one zero per list, the same form as a
            // loader that returns nothing.
            counts.assign(row.records.size(), 0);
        }
    }
    (void)testing::internal::GetCapturedStderr();
    return counts;
}

// Guards the tables themselves: a JSON file added to the sample fails here until it gets a row or
// a reason for being left out.
TEST(BlastRadiusSweep, EverySampleFileOfRecordsIsSweptOrSaysWhyNot) {
    std::set<std::string> swept;
    for (const Row& row : rows()) swept.insert(row.file);
    for (const auto& entry : fs::recursive_directory_iterator(kSample)) {
        // Generic form uses forward slashes on every system, matching the way the tables write
        // their paths.
        const std::string file = fs::relative(entry.path(), kSample).generic_string();
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        // Packages, fonts and scene files are one record each.
        if (file.starts_with("frontend/packages/") || file.starts_with("frontend/fonts/") ||
            (file.starts_with("garage-scenes/") && file != "garage-scenes/index.json"))
            continue;
        EXPECT_TRUE(swept.contains(file) || outside().contains(file)) << file;
    }
}

TEST(BlastRadiusSweep, OneDamagedRecordCostsOnlyItselfInEveryFileOfRecords) {
    const TempFolder t;
    ScopedEnv env;
    // Home and user data folders point into the temporary folder, so that files kept by whoever
    // runs the test cannot take part in a load.
    env.set("HOME", (t / "home").string()).set("XDG_DATA_HOME", (t / "xdg").string());
    std::vector<Finding> findings;
    // The serial number is shared by the working folders and the aliases and never goes back, so
    // no name is used twice.
    size_t cases = 0, serial = 0;
    for (const Row& row : rows()) {
        const fs::path folder = t / ("m" + std::to_string(serial++));
        const fs::path file = linkedCopy(kSample, folder, row.file);
        // Removing the path deletes a link but not its target, so the writes that follow create a
        // separate file instead of changing the sample.
        fs::remove(file);
        const std::string original = textOf(kSample / row.file);
        const Json tree = Json::parse(original);
        // Each load gets a root of its own name: caches keyed by the root never answer it.
        const auto load = [&](const std::string& text) {
            writeText(file, text);
            const fs::path alias = t / ("r" + std::to_string(serial++));
            fs::create_directory_symlink(folder, alias);
            return counted(row, alias);
        };
        const std::optional<std::regex> wider = row.wider ? std::optional(std::regex(row.wider)) : std::nullopt;
        // The baseline goes through the same path as the damaged loads, so the two differ only in
        // the text of one file.
        const Counts before = load(original);
        ASSERT_EQ(before.size(), row.records.size()) << row.file;
        for (size_t list = 0; list < row.records.size(); ++list) {
            const Json::json_pointer listAt(row.records[list].at);
            ASSERT_TRUE(tree.contains(listAt)) << row.file << " " << row.records[list].at;
            // A list that loads nothing would pass every comparison, as no count can fall below
            // zero; the sweep would prove nothing.
            ASSERT_GT(before[list], 0u) << row.file << " " << row.records[list].at << " loads nothing undamaged";
            for (const Json::json_pointer& record : sampled(tree[listAt], listAt)) {
                // The record itself comes first, so it is also replaced as a whole and not just
                // field by field.
                std::vector<Json::json_pointer> fields = {record};
                fieldsOf(tree[record], record, fields);
                // Division rounded up: 40 fields or fewer give a stride of 1, 41 give 2, and 100
                // give 3, which tries 34 of them. The starting index 0 keeps the whole record
                // among those tried.
                const size_t stride = (fields.size() + kFieldsPerRecord - 1) / kFieldsPerRecord;
                for (size_t f = 0; f < fields.size(); f += stride) {
                    const Json::json_pointer& at = fields[f];
                    // The expression must match the entire pointer. The pattern for /nodes/3/p
                    // exempts that list but not the number at /nodes/3/p/0.
                    if (wider && std::regex_match(at.to_string(), *wider)) continue;
                    for (int k = 0; k < 2; ++k) {
                        // The field's own pointer picks the damage, which spreads the six kinds
                        // over the fields without trying all of them on each. The second round
                        // lies three places on, so a field always gets two different kinds: a
                        // remainder of 4 gives emptyText, then nanText. The standard does not fix
                        // the values of std::hash, so another library may pair fields and damages
                        // differently.
                        const auto d = Damage((std::hash<std::string>{}(at.to_string()) + size_t(k) * 3) %
                                              size_t(Damage::count));
                        // A fresh copy each time keeps the damages from adding up: exactly one
                        // value differs from the sample.
                        Json changed = tree;
                        std::string name = kDamageNames[int(d)];
                        if (!row.typed) {
                            changed[at] = damaged(tree[at], d);
                        } else if (const auto same = sameType(tree[at], k)) {
                            changed[at] = same->first;
                            name = same->second;
                        } else {
                            continue;
                        }
                        const Counts after = load(changed.dump());
                        ++cases;
                        bool kept = after.size() == before.size();
                        for (size_t i = 0; kept && i < before.size(); ++i) {
                            // Only the damaged list may shrink, and by no more than one record's
                            // weight; every other list must keep its full count. With [5, 20]
                            // before and a damaged world bound of weight 2, [5, 18] is accepted
                            // while [5, 17] and [4, 20] are findings.
                            const size_t cost = i == list ? row.records[i].weight : 0;
                            // The cost is added on the left instead of subtracted on the right
                            // because the counts are unsigned: 1 − 2 would wrap to a huge number.
                            kept = after[i] + cost >= before[i];
                        }
                        if (!kept) findings.push_back({row.file, at.to_string(), name, before, after});
                    }
                }
            }
        }
    }
    // Findings are reported only now, so one run shows every field that costs too much; the number
    // of cases is printed even when there are none.
    std::printf("radio de daño: %zu casos, %zu hallazgos\n", cases, findings.size());
    for (const Finding& f : findings)
        ADD_FAILURE() << f.file << " " << f.field << " = " << f.damage << ": cargados " << shown(f.after)
                      << " de " << shown(f.before);
}

}  // namespace blast
}  // namespace sorvanne::test
