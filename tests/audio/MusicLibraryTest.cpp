/*
 * Writes small JSON files and sample banks into a temporary folder, loads them through
 * MusicLibrary, MusicProject, MusicMix and AmbienceMap, and checks what is kept, what is refused
 * and what is told. The builders at the top give a valid project that a test then bends in one
 * place. Banks have to be on disk before the library is loaded, because loading looks for them.
 * Messages go either to the optional `why` string, when a load fails, or to stderr, which is
 * captured around the call that prints them.
 */
#include "audio/music/AmbienceMap.h"
#include "audio/music/MusicLibrary.h"
#include "sample-data/SampleMusicStream.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace {

using nlohmann::json;
using test::TempFolder;
// Lists spelt out: a braced list of one element may be taken for that element.
json arr(std::initializer_list<json> items) {
    // Starting from json::array() keeps an empty list a list, and push_back adds a json value
    // whole, so arr({arr({1})}) stays a list inside a list.
    json out = json::array();
    for (const json& item : items) out.push_back(item);
    return out;
}

// A project with one wave node, one event and one sample, its bank named `mus`.
json projectJson(const std::string& name, const std::string& mus) {
    // Braces whose elements are pairs led by a string become a JSON object. A sample row holds
    // offset, byte size, milliseconds, rate, channels and length in samples.
    return {{"name", name},
            {"mus", mus},
            {"nodes", arr({arr({1, 0, 0, 0, 0, 0, 0, 0})})},
            {"events", arr({json{{"index", 0}, {"id", 5}, {"name", "go"}, {"actions", arr({arr({4, 3, 0, 0})})}}})},
            {"samples", arr({arr({0, 100, 1, 32000, 1, 28})})}};
}

void writeBank(const TempFolder& t, const std::string& name) {
    const sample::music::Bytes bank = sample::music::stream({sample::music::PCM(28, 1000)}, {});
    // Building the string from iterators keeps zero bytes, which a C string would end at.
    t.write("music/" + name, std::string(bank.begin(), bank.end()));
}

// Takes the folder that contains `music`, not `music` itself, and replaces the index of an earlier
// call, so one TempFolder serves many cases. Any bank the index needs must already be written.
std::shared_ptr<MusicLibrary> loadLibrary(const TempFolder& t, const json& index, std::string* why = nullptr) {
    t.write("music/music.json", index.dump());
    return MusicLibrary::load(t.path(), why);
}

TEST(MusicLibrary, NeedsTwoProjectsAndTheFirstOnesBank) {
    TempFolder t;
    writeBank(t, "A.mus");
    writeBank(t, "B.mus");
    t.write("outside.mus", "x");
    struct Case {
        const char* name;
        json projects;
        bool loads;
    };
    const Case cases[] = {
        {"dos", {projectJson("L", "A.mus"), projectJson("P", "B.mus")}, true},
        {"uno", arr({projectJson("L", "A.mus")}), false},
        // A project without its bank still counts; only the first one's must exist.
        {"sin banco el segundo", {projectJson("L", "A.mus"), projectJson("P", "nada.mus")}, true},
        {"sin banco el primero", {projectJson("L", "nada.mus"), projectJson("P", "B.mus")}, false},
        // Names that leave the music folder are no bank, even of a file that exists.
        {"sube", {projectJson("L", "../outside.mus"), projectJson("P", "B.mus")}, false},
        {"absoluto", {projectJson("L", (t.path() / "outside.mus").string()), projectJson("P", "B.mus")}, false},
        // One project left out (no "mus") leaves one.
        {"uno malo", {projectJson("L", "A.mus"), json{{"name", "P"}, {"nodes", json::array()}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const auto library = loadLibrary(t, {{"projects", c.projects}}, &why);
        EXPECT_EQ(bool(library), c.loads) << why;
        // A refused load has to say why, and the reason names the index file.
        if (!library) {
            EXPECT_NE(why.find("music.json"), std::string::npos) << why;
        }
    }
    std::string why;
    // Valid JSON without `projects` and JSON cut off halfway fail for different reasons: the first
    // message names the key, the second the file.
    EXPECT_FALSE(loadLibrary(t, {{"songs", json::array()}}, &why));
    EXPECT_NE(why.find("projects"), std::string::npos);
    t.write("music/music.json", "{\"projects\": [");
    EXPECT_FALSE(MusicLibrary::load(t.path(), &why));
    EXPECT_NE(why.find("music.json"), std::string::npos);
}

TEST(MusicLibrary, AProjectWhoseBankIsMissingNamesTheBank) {
    TempFolder t;
    writeBank(t, "A.mus");
    const std::string index = (t.path() / "music/music.json").string(), missing = (t.path() / "music/nada.mus").string();
    // The warning is printed during the load, so the capture starts before it. Comparing the whole
    // output also shows that nothing else was said.
    testing::internal::CaptureStderr();
    const auto library = loadLibrary(t, {{"projects", {projectJson("L", "A.mus"), projectJson("P", "nada.mus")}}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              index + ": no existe el banco " + missing + " del proyecto P; sus muestras no suenan\n");
    ASSERT_TRUE(library);
    EXPECT_FALSE(library->projects[1]->hasBank());

    std::string why;
    // The same missing bank is fatal when it belongs to the first project, and the text then comes
    // back through `why`.
    EXPECT_FALSE(loadLibrary(t, {{"projects", {projectJson("L", "nada.mus"), projectJson("P", "A.mus")}}}, &why));
    EXPECT_EQ(why, index + ": no existe el banco " + missing + " del proyecto L");
}

// The licensed project L with events of the ids given, in order.
json licensed(std::initializer_list<int> ids) {
    json l = projectJson("L", "A.mus");
    l["events"] = json::array();
    // The size is read before the new event is added, so `index` equals the event's position: ids
    // 5 and 7 get indexes 0 and 1.
    for (const int id : ids) l["events"].push_back({{"index", l["events"].size()}, {"id", id}, {"actions", json::array()}});
    return l;
}

TEST(MusicLibrary, ReadsSongsAmbienceAndTheInteractiveProjects) {
    TempFolder t;
    writeBank(t, "A.mus");
    // The string among the projects and the number among the songs are dropped, while an empty
    // object still counts as a song with default values. Event 0 is listed because a song without
    // pathEvent reads as 0. In the ambience list, zone 4 has no id and zone 5 a fractional one, so
    // zone 2 alone remains.
    const auto library = loadLibrary(t, {{"projects", {licensed({5, 0x123456, 0}), json("no"), projectJson("P1", "A.mus"), projectJson("P2", "A.mus")}},
                                  {"songs", {{{"index", 3}, {"artist", "Grupo"}, {"title", "Tema"}, {"pathEvent", 0x7123456}}, json(1), json::object()}},
                                  {"ambience", {{{"zone", 2}, {"id", 0x1000009}}, {{"zone", 4}}, {{"zone", 5}, {"id", 1.5}}}}});
    ASSERT_TRUE(library);
    ASSERT_EQ(library->projects.size(), 3u);
    // The first project is the licensed one and is left out here, which makes P1 the first
    // interactive project.
    ASSERT_EQ(library->interactive().size(), 2u);
    EXPECT_EQ(library->interactive()[0]->name, "P1");
    ASSERT_EQ(library->songs.size(), 2u);
    EXPECT_EQ(library->songs[0].index, 3);
    EXPECT_EQ(library->songs[0].artist, "Grupo");
    // Event ids keep their low 24 bits: 0x7123456 becomes 0x123456, and ambience id 0x1000009
    // becomes 9.
    EXPECT_EQ(library->songs[0].pathEvent, 0x123456);
    EXPECT_EQ(library->songs[1].defPlay, "AL");
    EXPECT_EQ(library->ambienceEvents, (std::map<int64_t, int>{{2, 9}}));
    // No mixmaps.json was written, so the mix stands on its defaults.
    EXPECT_FALSE(library->mix.fromFile);
}

// A song the licensed project has no event for can never start: it is told, once.
TEST(MusicLibrary, ASongWhosePathEventTheLicensedProjectLacksIsTold) {
    TempFolder t;
    writeBank(t, "A.mus");
    testing::internal::CaptureStderr();
    // Songs 2 and 4 have no event: id 6 is not listed, and a missing pathEvent reads as 0. Song 3
    // does have one, since 0x1000007 is 7 in its low 24 bits.
    const auto library = loadLibrary(t, {{"projects", {licensed({5, 7}), projectJson("P", "A.mus")}},
                                         {"songs", arr({json{{"index", 1}, {"pathEvent", 5}}, json{{"index", 2}, {"pathEvent", 6}},
                                                        json{{"index", 3}, {"pathEvent", 0x1000007}}, json{{"index", 4}}})}});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(library);
    std::vector<int64_t> kept;
    for (const MusicSong& song : library->songs) kept.push_back(song.index);
    // A song that cannot sound is told but stays in the list, so the others keep their places.
    EXPECT_EQ(kept, (std::vector<int64_t>{1, 2, 3, 4}));
    const std::string file = (t / "music" / "music.json").string();
    for (const std::string& line : {file + ": songs[1].pathEvent nombra el evento «6», que no está en " + file +
                                       " (events del proyecto «L», por «id» e «index»); la canción no suena\n",
                                   file + ": songs[3].pathEvent nombra el evento «0»"})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
}

TEST(MusicLibrary, TellsEachValueOfAnotherTypeWithItsFileAndPlace) {
    TempFolder t;
    writeBank(t, "A.mus");
    json bad = projectJson("P", "A.mus");
    // Three faults in one project, each of which costs just its own field: the project still
    // loads. 1e39 is a whole number, but far beyond 64 bits, so it is refused as an integer.
    bad["routers"] = "NaN";
    bad["parts"] = {{"LOSE", 1e39}};
    bad["events"][0]["actions"] = "NaN";
    // The first row gives an object where a list belongs; the others are lists with a bad field or
    // a bad element, told with its position.
    const struct {
        json songs;
        std::vector<std::string> told;  // each after the file's path
    } cases[] = {
        {json{{"index", 1}}, {": songs debe ser una lista"}},
        {arr({json{{"artist", 12}, {"pathEvent", "x"}}}), {": songs[0].artist", ": songs[0].pathEvent"}},
        {arr({json(3)}), {": songs[0] debe ser un objeto"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.songs.dump());
        testing::internal::CaptureStderr();
        const auto library = loadLibrary(t, {{"projects", {projectJson("L", "A.mus"), bad}}, {"songs", c.songs}});
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(library);
        const std::string file = (t / "music" / "music.json").string();
        // The faults of the project are the same in each row, so their messages are added to those
        // of the songs.
        std::vector<std::string> told = c.told;
        told.insert(told.end(), {": proyecto.routers debe ser una lista", ": proyecto.parts.LOSE",
                                 ": proyecto.events[0].actions debe ser una lista"});
        for (const std::string& line : told) EXPECT_NE(err.find(file + line), std::string::npos) << line << "\n" << err;
        EXPECT_TRUE(library->projects[1]->parts.empty());
    }
}

TEST(MusicProject, ReadsItsGraphProgramsAndTables) {
    TempFolder t;
    // Good and bad entries are mixed on purpose. Of the second node's branches, the four-number
    // one is kept without its extra number, while the two-number one and the string are dropped.
    const json j = {{"name", "P"},
                    {"mus", "B.mus"},
                    {"nodes", {{1, 2, 248, 1, 0, 7, 99, 0x2000003}, {0, 0, 0, 0, 0, 0, 0, 0, {{0, 50, 1}, {50, 127, 0, 9}, {1, 2}, "x"}}, {"a", 1.5, 3, 0, 0, 0, 0, 0}}},
                    {"events",
                     {{{"index", 0}, {"id", 7}, {"name", "primero"}, {"actions", {{4, 3, 1, 0}, {1, "x"}}}},
                      {{"index", 1}, {"id", 0x1000007}},
                      {{"index", 9}, {"id", 8}}}},
                    {"samples", arr({arr({0, 1, 2, 3, 4, 5, 6})})},
                    {"vars", {{{"value", 3}}, {{"name", "rapsheet"}, {"value", 1}}, json(2)}},
                    {"routers", {{{1, 2}, {3}}, "r"}},
                    {"parts", {{"NEUTRAL", 1}, {"ELUDE", "x"}}}};
    // No B.mus exists in this folder; make still returns a project, one that has no bank and
    // decodes nothing.
    const auto p = MusicProject::make(j, t.path());
    ASSERT_TRUE(p);
    ASSERT_EQ(p->nodes.size(), 3u);
    // An 8-element node has no branches, and its seventh element is not read.
    EXPECT_TRUE(p->nodes[0].branches.empty());
    EXPECT_EQ(p->nodes[0].b3, 248);
    EXPECT_EQ(p->nodes[0].ref, 7);
    // 0x2000003 loses its high bits and leaves 3.
    EXPECT_EQ(p->nodes[0].event, 3);
    ASSERT_EQ(p->nodes[1].branches.size(), 2u);
    EXPECT_EQ(p->nodes[1].branches[1].dest, 0);
    // Numbers that are not integers, here "a" and 1.5, read as 0 without costing the node its
    // other values.
    EXPECT_EQ(p->nodes[2].wave, 0);
    EXPECT_EQ(p->nodes[2].section, 0);
    EXPECT_EQ(p->nodes[2].b3, 3);
    // Duplicate ids: the later; an id with high bits set finds its low 24 bits; an index outside
    // the events finds nothing.
    ASSERT_TRUE(p->event(7));
    // Lookup goes from id to the stored index and from there to the events list. Both 7 and
    // 0x1000007 come down to 7, and the later entry leads to index 1; id 8 points to index 9 of a
    // three-event list and finds nothing.
    EXPECT_EQ(p->event(7)->index, 1);
    EXPECT_EQ(p->event(0x5000007), p->event(7));
    EXPECT_FALSE(p->event(8));
    EXPECT_FALSE(p->event(6));
    // The action with a string in it becomes an empty list rather than vanishing, so the actions
    // after it would keep their positions.
    EXPECT_EQ(p->events[0].actions, (std::vector<std::vector<int64_t>>{{4, 3, 1, 0}, {}}));
    EXPECT_EQ(p->samples[0].offset, 0);
    EXPECT_EQ(p->samples[0].ms, 2);
    // Variables keep their places too: one without a name gets an empty name, and an entry that is
    // no object becomes an empty name with value 0.
    EXPECT_EQ(p->vars, (std::vector<std::pair<std::string, int64_t>>{{"", 3}, {"rapsheet", 1}, {"", 0}}));
    ASSERT_EQ(p->routers.size(), 2u);
    // Inside a router a pair that is too short is dropped, but a router that is no list stays as
    // an empty one, so router numbers do not shift.
    EXPECT_EQ(p->routers[0], (std::vector<std::pair<int64_t, int64_t>>{{1, 2}}));
    EXPECT_TRUE(p->routers[1].empty());
    EXPECT_EQ(p->parts, (std::map<std::string, int64_t>{{"NEUTRAL", 1}}));
    EXPECT_FALSE(p->hasBank());
    EXPECT_FALSE(p->decode(0));
}

// The integers of music.json are any integral number that fits 64 bits, each read as it stands.
TEST(AllowanceMusic, ProjectIntegersAcrossSixtyFourBitsAreReadUnchanged) {
    // The values lie just outside the signed 32-bit range, at 2^53 and at both ends of 64 bits. A
    // trip through double would turn the largest, 2^63 - 1, into 2^63.
    for (const int64_t v : {int64_t(4294967295), int64_t(-2147483649), int64_t(1) << 53, std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()}) {
        SCOPED_TRACE(v);
        TempFolder t;
        writeBank(t, "A.mus");
        json p = projectJson("P", "A.mus");
        // This node comes after the one from projectJson, hence nodes[1] below.
        p["nodes"].push_back(arr({v, v, v, v, v, v, v, v, arr({arr({v, v, v})})}));
        p["events"][0]["index"] = v;
        p["events"][0]["actions"] = arr({arr({v, v, v, v})});
        p["vars"] = arr({json{{"name", "x"}, {"value", v}}});
        p["routers"] = arr({arr({arr({v, v})})});
        p["parts"] = {{"NEUTRAL", v}};
        const auto library = loadLibrary(t, {{"projects", {projectJson("L", "A.mus"), p}},
                                             {"songs", arr({json{{"index", v}, {"pathEvent", 5}}})},
                                             {"ambience", arr({json{{"zone", v}, {"id", 9}}})}});
        ASSERT_TRUE(library);
        const MusicProject& q = *library->projects[1];
        const MusicNode& n = q.nodes[1];
        EXPECT_EQ(std::vector<int64_t>({n.wave, n.section, n.b3, n.b4, n.flags, n.ref}), std::vector<int64_t>(6, v));
        // The event is the one field of the node that is cut to 24 bits: 4294967295 gives
        // 16777215, and 2^53 gives 0.
        EXPECT_EQ(n.event, int(v & 0xFFFFFF));
        ASSERT_EQ(n.branches.size(), 1u);
        EXPECT_EQ(std::vector<int64_t>({n.branches[0].min, n.branches[0].max, n.branches[0].dest}), std::vector<int64_t>(3, v));
        EXPECT_EQ(q.events[0].index, v);
        EXPECT_EQ(q.events[0].actions, (std::vector<std::vector<int64_t>>{{v, v, v, v}}));
        EXPECT_EQ(q.vars, (std::vector<std::pair<std::string, int64_t>>{{"x", v}}));
        EXPECT_EQ(q.routers, (std::vector<std::vector<std::pair<int64_t, int64_t>>>{{{v, v}}}));
        EXPECT_EQ(q.parts, (std::map<std::string, int64_t>{{"NEUTRAL", v}}));
        EXPECT_EQ(library->songs[0].index, v);
        EXPECT_EQ(library->ambienceEvents, (std::map<int64_t, int>{{v, 9}}));
    }
}

// An action that is no list of integers (one number past 64 bits) is told with its place and costs
// only itself: the program keeps its other actions, in place.
TEST(MusicProject, AnActionThatIsNoListOfIntegersCostsOnlyItself) {
    TempFolder t;
    writeBank(t, "A.mus");
    json p = projectJson("P", "A.mus");
    // 1e20 is past the 64-bit limit of about 9.2e18 and "siete" is no number. Both spoil an action
    // that lies between two good ones, so a shift in position would show.
    p["events"][0]["actions"] = arr({arr({8, 6, 0, 5}), arr({8, 6, 1, 1e20}), arr({8, 6, 2, "siete"}), arr({8, 6, 2, 7})});
    testing::internal::CaptureStderr();
    const auto library = loadLibrary(t, {{"projects", {projectJson("L", "A.mus"), p}}});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(library);
    EXPECT_EQ(library->projects[1]->events[0].actions,
              (std::vector<std::vector<int64_t>>{{8, 6, 0, 5}, {}, {}, {8, 6, 2, 7}}));
    const std::string file = (t / "music" / "music.json").string();
    // Two line ends mean one message for each bad action and nothing more.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    for (const char* place : {"proyecto.events[0].actions[1]", "proyecto.events[0].actions[2]"})
        EXPECT_NE(err.find(file + ": " + place + " debe ser una lista de números enteros"), std::string::npos)
            << place << "\n" << err;
}

TEST(MusicProject, RefusesMissingKeysAndArraysTooShortToRead) {
    const json good = projectJson("P", "B.mus");
    // `says` is the place the reason must contain, such as nodes[0] for a node of seven numbers
    // where eight are needed.
    struct Case {
        const char* name;
        const char* key;
        json value;
        const char* says;
    };
    const Case cases[] = {
        {"sin nombre", "name", nullptr, "name"},
        {"mus no es texto", "mus", 3, "mus"},
        {"nodos no lista", "nodes", json::object(), "nodes"},
        {"nodo corto", "nodes", arr({arr({1, 0, 0, 0, 0, 0, 0})}), "nodes[0]"},
        {"evento no objeto", "events", arr({1}), "events[0]"},
        {"muestra corta", "samples", arr({arr({0, 1, 2, 3, 4})}), "samples[0]"},
        {"muestra no entera", "samples", arr({arr({0, 1, 2, 3, 4, 5.5})}), "samples[0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json j = good;
        // A null value in the table stands for a key to remove, not for a null to write.
        if (c.value.is_null()) j.erase(c.key);
        else j[c.key] = c.value;
        std::string why;
        // The folder plays no part here: a missing bank does not make a project fail, so each
        // refusal comes from the JSON itself.
        EXPECT_FALSE(MusicProject::make(j, "/tmp", &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}

TEST(MusicProject, DecodesItsSamplesFromTheMappedBank) {
    TempFolder t;
    const sample::music::Bytes first = sample::music::stream({sample::music::PCM(56, 1200)}, {.rate = 22050});
    const sample::music::Bytes second = sample::music::stream({sample::music::PCM(28, -700), sample::music::PCM(28, 700)}, {});
    // Two streams lie back to back in one bank, so the second sample's offset is the size of the
    // first stream.
    std::string bank(first.begin(), first.end());
    bank.append(second.begin(), second.end());
    t.write("music/B.mus", bank);
    json j = projectJson("P", "B.mus");
    // The last two rows are unreadable: one starts 15 bytes before the end of the bank, the other
    // at offset -1. They do not stop the project from loading; decode gives nothing for them.
    j["samples"] = {{0, first.size(), 2, 22050, 1, 56}, {first.size(), second.size(), 1, 32000, 2, 28}, {bank.size() - 15, 15, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0}};
    const auto p = MusicProject::make(j, t.path() / "music");
    ASSERT_TRUE(p && p->hasBank());
    const auto a = p->decode(0), b = p->decode(1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->rate, 22050);
    EXPECT_EQ(a->length(), 56);
    // A mono stream fills both sides with the same samples, while the second stream has -700 on
    // one side and 700 on the other.
    EXPECT_EQ(a->left, a->right);
    EXPECT_NE(b->left, b->right);
    EXPECT_EQ(b->length(), 28);
    // Fewer than 16 bytes at the offset, a negative offset, an index outside the samples.
    EXPECT_FALSE(p->decode(2));
    EXPECT_FALSE(p->decode(3));
    EXPECT_FALSE(p->decode(4));
    EXPECT_FALSE(p->decode(-1));
}

// A rate tag of 0 Hz names no rate: the project's own rate for the sample stands in, or without one
// the default; either is told once, with the bank, the byte and the sample.
TEST(MusicProject, AStreamOfNoRateTakesTheRateItsProjectListsAndSaysSo) {
    // The rate written into the stream itself is 0, so what is played depends on the rate listed
    // in the project.
    const sample::music::Bytes stream = sample::music::stream({sample::music::PCM(28, 1000)}, {.rate = 0});
    const struct {
        int64_t listed, plays;
        std::string says;
    } cases[] = {
        {22050, 22050, "suena a 22050 Hz, la de su proyecto"},
        {0, 32000, "suena a 32000 Hz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed);
        json j = projectJson("P" + std::to_string(c.listed), "B.mus");
        j["samples"] = {{0, stream.size(), 1, c.listed, 1, 28}};
        // Each case its own folder: what is told is told once per bank and sample.
        const TempFolder own;
        own.write("music/B.mus", std::string(stream.begin(), stream.end()));
        const auto p = MusicProject::make(j, own.path() / "music");
        ASSERT_TRUE(p);
        testing::internal::CaptureStderr();
        // Decoding twice must give the same rate both times, but just one message.
        const auto first = p->decode(0), again = p->decode(0);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(first && again);
        EXPECT_EQ(first->rate, c.plays);
        EXPECT_EQ(again->rate, c.plays);
        EXPECT_EQ(first->length(), 28);
        EXPECT_EQ(err, "Música: " + (own.path() / "music/B.mus").string() +
                           ": byte 0: la frecuencia de la muestra 0 es 0 Hz; " + c.says + "\n");
    }
}

// A mix channel with values[1] = (high << 16) | low, as 32 bits.
json channel(const char* name, const char* input, int high, int low) {
    // The casts to uint16_t keep a negative low half from spilling into the high one: 150 and -1
    // give 0x0096FFFF. The cast to int32_t then makes the word negative when the high half is, as
    // a signed 32-bit file value would be.
    const int64_t word = int64_t(int32_t(uint32_t(uint16_t(high)) << 16 | uint16_t(low)));
    return {{"name", name}, {"inputNames", arr({input})}, {"values", {0, word}}};
}

// The MUSIC state comes first and the caller's state second, which is why messages below speak of
// states[0] and states[1].
json mixFile(json channels, json mainState) {
    return {{"maps", {{"MAPOUTPUT", {{"states", {{{"name", "MUSIC"}, {"masterChannels", channels}}, mainState}}}}}}};
}

TEST(MusicMix, LevelsComeFromBitFieldsWithDefaultsForWhatIsMissing) {
    TempFolder t;
    // Each call overwrites the same file and reads it anew, so a mix never sees the channels of
    // the one before.
    auto mixOf = [&](const json& file) {
        t.write("mixmaps.json", file.dump());
        return MusicMix(t.path());
    };
    // The ducker's level sits in the low half of its word, unlike a channel's, which sits in the
    // high half. Reading the wrong half would give 32767 instead of -555.
    const json ducker = {{"name", "MAIN"},
                         {"eventCtls", arr({json{{"name", "Speech Ducker"}, {"values", {1, uint32_t(0x7FFF) << 16 | uint16_t(-555)}}}})}};
    // FE and In Game channels are told apart by their input, Licensed or Composed. The two
    // ambience channels count whatever their input is called, as "Otro" and "X" show.
    const MusicMix m = mixOf(mixFile({channel("FE", "Licensed", -1000, 7), channel("In Game", "Licensed", 150, -1),
                                      channel("FE", "Composed", -1, 0), channel("In Game", "Composed", 32767, 0),
                                      channel("Ambience", "Otro", -300, 0), channel("IG Ambience", "X", -600, 0),
                                      // Last of several wins; too few values or no inputs: ignored.
                                      channel("FE", "Licensed", -1001, 0), {{"name", "FE"}, {"inputNames", arr({"Licensed"})}, {"values", arr({0})}},
                                      {{"name", "FE"}, {"values", {0, 0}}}},
                                     ducker));
    EXPECT_TRUE(m.fromFile);
    EXPECT_EQ(m.licensedFE, -1001);
    EXPECT_EQ(m.licensedIG, 150);
    EXPECT_EQ(m.composedFE, -1);
    EXPECT_EQ(m.composedIG, 32767);
    EXPECT_EQ(m.ambienceFE, -300);
    EXPECT_EQ(m.ambienceIG, -600);
    EXPECT_EQ(m.speechDuck, -555);

    // A second state that is an empty object does not disturb the levels of the first.
    EXPECT_EQ(mixOf(mixFile(arr({channel("FE", "Licensed", -1000, 7)}), json::object())).licensedFE, -1000);
    // A MUSIC state without channels is enough for the mix to count as read from the file; the
    // duck level is then the default.
    const MusicMix noDuck = mixOf(mixFile(json::array(), {{"name", "MAIN"}}));
    EXPECT_TRUE(noDuck.fromFile);
    EXPECT_EQ(noDuck.speechDuck, -555);
    // The last of these has a proper list of states but no MUSIC state, so the file does not count
    // and the defaults stay.
    for (const json& broken : {json::array(), json{{"maps", 1}}, json{{"maps", {{"MAPOUTPUT", {{"states", arr({json{{"name", "MAIN"}}})}}}}}}}) {
        const MusicMix d = mixOf(broken);
        EXPECT_FALSE(d.fromFile);
        EXPECT_EQ(d.licensedFE, -1100);
        EXPECT_EQ(d.ambienceIG, -700);
    }
    // A file that is there but unusable is said in one line naming it; a missing one is not.
    for (const char* unusable : {"{", "[]", "7"}) {
        t.write("mixmaps.json", unusable);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(MusicMix(t.path()).fromFile) << unusable;
        const std::string err = testing::internal::GetCapturedStderr();
        // The message must begin with the path and hold one line end, so there is exactly one
        // line.
        EXPECT_TRUE(err.starts_with((t / "mixmaps.json").string()) && std::count(err.begin(), err.end(), '\n') == 1)
            << unusable << ": " << err;
    }
    // A part of another type is told with its place, and the music keeps its own level for it.
    const struct {
        json file;
        std::string told;
    } wrong[] = {
        {json{{"maps", {{"MAPOUTPUT", arr({1})}}}}, ": maps.MAPOUTPUT debe ser un objeto"},
        {json{{"maps", {{"MAPOUTPUT", {{"states", {{"a", 1}}}}}}}}, ": maps.MAPOUTPUT.states debe ser una lista"},
        {mixFile("NaN", ducker), ": maps.MAPOUTPUT.states[0].masterChannels debe ser una lista"},
        {mixFile(arr({json{{"name", "FE"}, {"inputNames", "NaN"}, {"values", {0, 0}}}}), ducker),
         ": maps.MAPOUTPUT.states[0].masterChannels[0].inputNames debe ser una lista"},
        {mixFile(arr({json{{"name", "FE"}, {"inputNames", arr({"Licensed"})}, {"values", {0, "x"}}}}), ducker),
         ": maps.MAPOUTPUT.states[0].masterChannels[0].values[1] debe ser un número entero"},
        {mixFile(json::array(), {{"name", "MAIN"}, {"eventCtls", arr({json{{"name", "Speech Ducker"}, {"values", "x"}}})}}),
         ": maps.MAPOUTPUT.states[1].eventCtls[0].values debe ser una lista"},
    };
    // The message is searched for, not compared whole. In each row the licensed level stays at its
    // default of -1100, even where the bad value belongs to the Licensed channel itself.
    for (const auto& c : wrong) {
        testing::internal::CaptureStderr();
        const MusicMix d = mixOf(c.file);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.licensedFE, -1100);
        EXPECT_NE(err.find((t / "mixmaps.json").string() + c.told), std::string::npos) << c.told << "\n" << err;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(MusicMix(t.path() / "nada").fromFile);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AmbienceMap, ZonesFromTheQuadtree) {
    TempFolder t;
    auto mapOf = [&](const json& entry) {
        // An entry of another name goes first, so the map has to be found by name, and its place
        // in messages is parameterMaps[1].
        t.write("effects.json", json{{"parameterMaps", {json{{"name", "Normal Fog"}, {"sets", arr({arr({0.5})})}}, entry}}}.dump());
        return AmbienceMap::load(t.path());
    };
    // The root's south-west quarter is split again; its other quarters are leaves of sets 1, 2, 3.
    const auto map = mapOf({{"name", "Ambience"},
                            {"rect", {0, 0, 100, 100}},
                            {"sets", arr({arr({0}), arr({11, 5}), arr({12}), arr({13}), json::array(), arr({14})})},
                            {"quads", {1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0,
                                       0, 4, 0, 0, 0, -1, 0, 0}}});
    ASSERT_TRUE(map);
    struct Case {
        float x, y;
        int zone;
    };
    const Case cases[] = {
        {75, 25, 12}, {75, 75, 13}, {25, 75, 11},
        // On a middle line: the upper child.
        {50, 50, 13}, {50, 10, 12}, {10, 50, 11},
        // The south-west quarter's children: set 9 (none), set 5, set 4 (empty), set −1.
        {10, 10, 0}, {10, 30, 14}, {30, 10, 0}, {30, 30, 0},
        // Outside the rect the walk still picks quarters.
        {-500, 900, 11},
    };
    for (const Case& c : cases) EXPECT_EQ(map->zone(c.x, c.y), c.zone) << c.x << ", " << c.y;

    // Without quads, set 0's zone everywhere; a child loop ends after 64 levels; a child outside.
    EXPECT_EQ(mapOf({{"name", "Ambience"}, {"rect", {0, 0, 1, 1}}, {"sets", arr({arr({8, 1})})}, {"quads", json::array()}})->zone(0.5f, 3), 8);
    // The first number is 0, so the root is itself a leaf of set 0.
    EXPECT_EQ(mapOf({{"name", "Ambience"}, {"rect", {0, 0, 1, 1}}, {"sets", arr({arr({8})})}, {"quads", {0, 0, 0, 0}}})->zone(0.1f, 0.1f), 8);
    // The root's north-east child is the root again, so (0.9, 0.9) goes round until the level
    // limit ends the walk with zone 0.
    EXPECT_EQ(mapOf({{"name", "Ambience"}, {"rect", {0, 0, 1, 1}}, {"sets", arr({arr({8})})}, {"quads", {0 + 1, 0, 0, 0, 1, 1, 1, 1}}})->zone(0.9f, 0.9f), 0);
    EXPECT_EQ(mapOf({{"name", "Ambience"}, {"rect", {0, 0, 1, 1}}, {"sets", arr({arr({8})})}, {"quads", {7, 7, 7, 7}}})->zone(0.1f, 0.1f), 0);
    // A rect of two numbers still gives a map, unlike the string below. Child 1 lies past the
    // single node, so the zone is 0.
    EXPECT_EQ(mapOf({{"name", "Ambience"}, {"rect", {0, 0}}, {"sets", arr({arr({8})})}, {"quads", {1, 1, 1, 1}}})->zone(0.1f, 0.1f), 0);
    // What gives no map at all.
    EXPECT_FALSE(mapOf({{"name", "Otro"}, {"rect", {0, 0, 1, 1}}, {"sets", arr({arr({1})})}}));
    // A rect that is no list, a set with a fractional number and an entry without sets each leave
    // no map, where the short rect above did not.
    EXPECT_FALSE(mapOf({{"name", "Ambience"}, {"rect", "x"}, {"sets", arr({arr({1})})}}));
    EXPECT_FALSE(mapOf({{"name", "Ambience"}, {"rect", {0, 0, 1, 1}}, {"sets", arr({arr({1.5})})}}));
    EXPECT_FALSE(mapOf({{"name", "Ambience"}, {"rect", {0, 0, 1, 1}}}));
    EXPECT_FALSE(AmbienceMap::load(t.path() / "nada"));

    // A bound beyond float range is told with its place, and there is no map.
    testing::internal::CaptureStderr();
    // 1e39 fits a double, so the JSON holds it, but the largest float is about 3.4e38.
    EXPECT_FALSE(mapOf({{"name", "Ambience"}, {"rect", {0, 0, 1e39, 1}}, {"sets", arr({arr({1})})}}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Música: " + (t / "effects.json").string() + ": parameterMaps[1].rect[2] 1e+39 no cabe en un float: sin zonas de ambiente\n");
}

}  // namespace
}  // namespace sorvanne
