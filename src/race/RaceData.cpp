/*
 * Turns races.json into a database of events, bins, milestones and barrier groups, with lookups by
 * key. Loading decodes the JSON through one reader function per record type, then indexes the
 * events and gathers warnings about repeated ids, and finally prints these and reports references
 * without a target. An Error while reading gives up the whole database, whereas repeats and
 * dangling references are only told. Indexing has to come before the reference check, which takes
 * the event names from the index.
 */
#include "race/RaceData.h"

#include "core/DataPath.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/References.h"
#include "core/Warn.h"
#include "platform/text/TextCase.h"
#include "vehicle/CarPresets.h"

#include <algorithm>

namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::Place;
using JsonRead::Reader;
namespace as = JsonRead::as;

// A JSON integer: 3 is one, 3.0 is not.
std::optional<int64_t> exactInteger(const Json& v, const Place& place) {
    // Unsigned values also count as integers below, so without this test 9223372036854775808, one
    // above INT64_MAX, would reach the int64_t conversion, where it does not fit.
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) place.fail(" es demasiado grande");
    if (!v.is_number_integer()) return place.mismatch(JsonRead::Says::whole);
    return v.get<int64_t>();
}

std::vector<float> position(const Reader& r) { return r.get("pos", JsonRead::each(as::number)); }

// The values are given by position, so their order must follow that of RaceMarker's members. The
// same holds for the other records built from a braced list. Such a list is evaluated from left to
// right, so of two bad fields the earlier one is met first.
RaceMarker readMarker(const Reader& r) {
    return {r.optionalString("name"),          position(r),
            r.number("yaw"),                   r.optional("dims", JsonRead::each(as::number)),
            r.optional("timeBonus", as::number), r.optional("radius", as::number),
            r.optional("width", as::number)};
}

RaceBarrierRef barrierRef(const Reader& r) { return {r.string("group"), r.boolean("flipped")}; }

RaceOpponent opponent(const Reader& r) {
    return {r.string("name"),
            r.optionalString("racerName"),
            r.optionalString("preset"),
            r.optionalString("carType"),
            r.optional("skill", as::number),
            r.optional("minPerformance", as::number),
            r.optional("boss", as::boolean)};
}

RaceEvent readEvent(const Reader& r) {
    RaceEvent e;
    e.id = r.string("id");
    e.eventId = r.string("eventId");
    const std::string kind = r.string("kind");
    const auto k = RaceEvent::kindNamed(kind);
    // One unknown kind costs the whole file: decode passes the Error on with the file name in
    // front, and load answers it with a warning and no database.
    if (!k) throw Error(r.path("kind") + " «" + kind + "» no es una clase de prueba");
    e.kind = *k;
    e.templateName = r.optionalString("template");
    e.bin = r.string("bin");
    // An event may go without a bin number, and the field then stays empty instead of taking a
    // default.
    e.binIndex = r.optional("binIndex", exactInteger);
    e.bossRace = r.boolean("bossRace");
    e.region = r.optionalString("region");
    e.laps = r.get("laps", exactInteger);
    e.length = r.number("length");
    e.cash = r.number("cash");
    e.reputation = r.number("reputation");
    e.looping = r.boolean("looping");
    e.knockoutsPerLap = r.get("knockoutsPerLap", exactInteger);
    e.timeLimit = r.number("timeLimit");
    e.copsInRace = r.boolean("copsInRace");
    e.scriptedCops = r.boolean("scriptedCops");
    e.pursuitRace = r.boolean("pursuitRace");
    e.trafficLevel = r.number("trafficLevel");
    e.maxHeat = r.number("maxHeat");
    e.forceHeat = r.number("forceHeat");
    e.useWorldHeat = r.boolean("useWorldHeat");
    e.doCountdown = r.boolean("doCountdown");
    e.rollingStart = r.boolean("rollingStart");
    e.initialSpeed = r.number("initialSpeed");
    e.playerCar = r.optionalString("playerCar");
    e.rankByPoints = r.boolean("rankByPoints");
    e.rivalBestTime = r.number("rivalBestTime");
    const Reader targets = r.child("targets");
    // Gold, silver, bronze is the order of the members being filled, not the order in the file,
    // which is read by name.
    e.targets = {targets.number("gold"), targets.number("silver"), targets.number("bronze")};
    const Reader catchUp = r.child("catchUp");
    e.catchUp = {catchUp.boolean("enabled"), catchUp.boolean("override"), catchUp.numbers("skill"),
                 catchUp.numbers("spread"),  catchUp.number("integral"),  catchUp.number("derivative")};
    e.availableQuickRace = r.boolean("availableQuickRace");
    e.initiallyUnlocked = r.boolean("initiallyUnlocked");
    e.challengeSeries = r.boolean("challengeSeries");
    e.unlockRaces = r.get("unlockRaces", JsonRead::each(as::text));
    e.checkpointsVisible = r.boolean("checkpointsVisible");
    // Either end may be absent. RaceCourse::startMarker then falls back on the first checkpoint or
    // the finish, and gateMarkers ends on the last checkpoint.
    e.start = r.optional("start", readMarker);
    e.finish = r.optional("finish", readMarker);
    e.checkpoints = r.list("checkpoints", readMarker);
    e.speedtraps = r.list("speedtraps", [](const Reader& t) {
        return RaceSpeedtrap{t.string("name"), position(t), t.number("radius"), t.number("threshold"),
                             t.number("bounty")};
    });
    e.shortcuts = r.list(
        "shortcuts", [](const Reader& s) { return RaceShortcut{position(s), s.number("min"), s.number("max")}; });
    e.resets = r.list("resets", readMarker);
    e.copSpawns = r.list("copSpawns", readMarker);
    e.opponents = r.list("opponents", opponent);
    e.barriers = r.list("barriers", barrierRef);
    e.engage = r.optional("engage",
                          [](const Reader& g) { return RaceEngage{g.string("name"), position(g), g.number("radius")}; });
    e.challenge = r.optional("challenge", [](const Reader& c) {
        return RaceChallenge{c.optionalString("milestone"), c.number("threshold"), c.boolean("biggerIsBetter"),
                             c.boolean("epic")};
    });
    return e;
}

RaceBin readBin(const Reader& r) {
    RaceBin b;
    b.id = r.string("id");
    // Required here, unlike in an event: bin() finds the record by this number, and bossName()
    // builds its fallback from it.
    b.binIndex = r.get("binIndex", exactInteger);
    b.boss = r.optionalString("boss");
    b.bossPreset = r.optionalString("bossPreset");
    b.bossSkill = r.optional("bossSkill", as::number);
    b.bossRacerName = r.optionalString("bossRacerName");
    b.worldRaces = r.get("worldRaces", JsonRead::each(as::text));
    b.bossRaces = r.get("bossRaces", JsonRead::each(as::text));
    // The three requirements are whole numbers read as exact integers, so a value such as 5.0 is a
    // mismatch here, while plain amounts like cash go through number().
    b.requiredBounty = r.get("requiredBounty", exactInteger);
    b.requiredRacesWon = r.get("requiredRacesWon", exactInteger);
    b.requiredChallenges = r.get("requiredChallenges", exactInteger);
    b.barriers = r.list("barriers", barrierRef);
    const Reader heat = r.child("heat");
    b.heat = {heat.number("base"), heat.number("max"), heat.number("scale")};
    b.debugSpawn = r.optional("debugSpawn", readMarker);
    b.rewards = r.list("rewards", [](const Reader& w) {
        return RaceBinReward{w.string("id"), w.optionalString("type"), w.number("cash"), w.optionalString("carType")};
    });
    b.milestones = r.get("milestones", JsonRead::each(as::text));
    return b;
}

RaceMilestone readMilestone(const Reader& r) {
    return {r.string("id"),
            r.get("binIndex", exactInteger),
            r.string("type"),
            r.number("goalEasy"),
            r.number("goalHard"),
            r.number("bounty"),
            r.optional("pos", JsonRead::each(as::number)),
            r.optional("radius", as::number)};
}

// The group's name is not among these fields: decode takes it from the JSON member that holds the
// group and uses it as the map key.
RaceBarrierGroup barrierGroup(const Reader& r) {
    RaceBarrierGroup g;
    g.hash = r.string("hash");
    g.number = r.optional("number", exactInteger);
    g.glb = r.optionalString("glb");
    g.driveThrough = r.boolean("driveThrough");
    g.min = r.optional("min", JsonRead::each(as::number));
    g.max = r.optional("max", JsonRead::each(as::number));
    g.lines = r.list("lines", JsonRead::each(as::number));
    return g;
}

// The bytes of the UTF-8 character that starts `word`; 0 when it is not well formed.
size_t firstCharacterBytes(std::string_view word) {
    // `word` must not be empty, since its first byte is read before any length is looked at. The
    // pieces bossName passes down meet this, because splitPieces drops empty ones.
    const auto lead = static_cast<unsigned char>(word[0]);
    // The lead byte gives the length: below 0x80 one byte, C2 to DF two, E0 to EF three, F0 to F4
    // four. Continuation bytes (80 to BF) and the leads C0, C1 and F5 upward, which valid UTF-8
    // never uses, give 0. For «ñ», bytes C3 B1, the result is 2.
    const size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                     : lead >= 0xF0 && lead < 0xF5  ? 4
                                                                    : 0;
    // A word cut off in the middle of its first character is refused here, which also keeps the
    // loop below inside the view.
    if (n == 0 || n > word.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

// Needs a word of at least one byte. Only the first character goes to upperCase, taken with all
// its bytes: for «ángel» that is the two bytes of «á», and «ngel» is appended unchanged.
std::string capitalised(std::string_view word) {
    const size_t first = firstCharacterBytes(word);
    // Bytes that do not start a well-formed character are returned untouched, so upperCase is
    // never handed half a character.
    if (first == 0) return std::string(word);
    return platform::upperCase(word.substr(0, first)) + std::string(word.substr(first));
}

// The pieces are views into `text`, so its characters must outlive the result. Empty pieces are
// left out: "/a//b/" split at '/' gives "a" and "b", and an empty text gives an empty list.
std::vector<std::string_view> splitPieces(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= text.size()) {
        // Without a further separator find returns npos, and min brings it back to the end of the
        // text. The next start is then size + 1, which ends the loop; npos + 1 would wrap to 0 and
        // begin again.
        const size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

namespace {

// "events[<i>] «<id>»".
std::string entry(size_t i, const RaceEvent& e) { return "events[" + std::to_string(i) + "] «" + e.id + "»"; }

// Read in both directions, by kindNamed and by kindName. A kind added to the enum needs a row
// here, or its name is rejected in the file and kindName calls it "sprint".
constexpr std::pair<std::string_view, RaceEvent::Kind> kKindNames[] = {
    {"sprint", RaceEvent::Kind::sprint},       {"circuit", RaceEvent::Kind::circuit},
    {"knockout", RaceEvent::Kind::knockout},   {"drag", RaceEvent::Kind::drag},
    {"speedtrap", RaceEvent::Kind::speedtrap}, {"tollbooth", RaceEvent::Kind::tollbooth},
    {"challenge", RaceEvent::Kind::challenge}};

// What the records name of each other and of the data folder, handed to the folder's check: the
// operations that follow a reference pass over one without a target, so each is only told.
void tellReferences(const RaceDatabase& db, const std::filesystem::path& root) {
    const std::string& file = db.fileName;
    std::vector<References::Name> names;
    // `place` says where in the file the name stands, and `then` is the text for what happens when
    // its target is missing.
    const auto add = [&](const char* kind, const std::string& id, const std::string& place, const char* then) {
        names.push_back({kind, id, file + ": " + place, then});
    };
    // Shared by bins and events, whose barrier lists have the same shape. For the third barrier of
    // the first bin the place reads "bins[0].barriers[2].group".
    const auto barriers = [&](const std::vector<RaceBarrierRef>& refs, const std::string& owner) {
        for (size_t j = 0; j < refs.size(); ++j)
            add("el grupo de barreras", refs[j].group, owner + ".barriers[" + std::to_string(j) + "].group",
                "no se cierra");
    };
    const auto each = [&](const std::vector<std::string>& ids, const char* kind, const std::string& place) {
        for (size_t j = 0; j < ids.size(); ++j)
            add(kind, ids[j], place + "[" + std::to_string(j) + "]", "se pasa por alto");
    };
    for (size_t i = 0; i < db.bins.size(); ++i) {
        const RaceBin& b = db.bins[i];
        const std::string at = "bins[" + std::to_string(i) + "]";
        each(b.worldRaces, "la prueba", at + ".worldRaces");
        each(b.bossRaces, "la prueba", at + ".bossRaces");
        each(b.milestones, "el hito", at + ".milestones");
        barriers(b.barriers, at);
    }
    for (size_t i = 0; i < db.events.size(); ++i) barriers(db.events[i].barriers, "events[" + std::to_string(i) + "]");
    for (const auto& [name, group] : db.barrierGroups)
        if (const auto inside = group.glb ? standardInside(*group.glb) : std::nullopt)
            add(References::kFile, inside->string(), "barrierGroups." + name + ".glb", "el grupo se queda sin modelo");

    std::vector<std::string> events, milestones, groups;
    // The keys of byId hold both the ids and the eventIds, so a bin may name a race by either one.
    // This is why index() must have run before.
    for (const auto& [key, index] : db.byId) events.push_back(key);
    for (const RaceMilestone& m : db.milestones) milestones.push_back(m.id);
    for (const auto& [name, group] : db.barrierGroups) groups.push_back(name);
    // The kind strings here are the same as those given to add above. They tie names to targets,
    // so a change of wording must be made in both places.
    References::define(root, "la prueba", file + " (events)", events);
    References::define(root, "el hito", file + " (milestones)", milestones);
    References::define(root, "el grupo de barreras", file + " (barrierGroups)", groups);
    References::name(root, file, std::move(names));
}

}  // namespace

// The comparison is exact, upper and lower case included: "sprint" is found, "Sprint" is not.
std::optional<RaceEvent::Kind> RaceEvent::kindNamed(std::string_view name) {
    for (const auto& [n, k] : kKindNames)
        if (n == name) return k;
    return std::nullopt;
}

std::string_view RaceEvent::kindName(Kind kind) {
    for (const auto& [n, k] : kKindNames)
        if (k == kind) return n;
    return "sprint";
}

// Takes the last folder of the boss path and turns its underscores into spaces between capitalised
// words: "crew/big_lou" gives "Big Lou". Without a boss, or with a path made only of slashes, bin
// 7 gives "Rival 7".
std::string RaceBin::bossName() const {
    if (boss) {
        const std::vector<std::string_view> folders = splitPieces(*boss, '/');
        if (!folders.empty()) {
            std::string name;
            for (const std::string_view word : splitPieces(folders.back(), '_'))
                name += (name.empty() ? "" : " ") + capitalised(word);
            return name;
        }
    }
    return "Rival " + std::to_string(binIndex);
}

// The result is null when the file is absent or cannot be decoded, with a warning in both cases,
// so callers have to be ready for a game without races.
std::shared_ptr<const RaceDatabase> RaceDatabase::load(const GameData& data) {
    const std::filesystem::path file = data.root / "races.json";
    std::error_code error;
    // With the error_code overload a failing status does not throw. Only not_found counts as
    // absent; a file that exists but cannot be examined goes on to the read below, and an Error
    // from there gets the other warning.
    if (std::filesystem::status(file, error).type() == std::filesystem::file_type::not_found) {
        warn("Carreras: falta races.json en " + data.root.string() +
             " (lo escribe el paso de carreras del convertidor, ejecutado sobre la imagen del disco y su ID)");
        return nullptr;
    }
    try {
        auto built = std::make_shared<RaceDatabase>(file);
        // The root is set while the object can still be changed; from the next statement on it is
        // shared as const. Decoding knows only the file's name, not the data folder.
        built->root = data.root;
        std::shared_ptr<const RaceDatabase> db = std::move(built);
        // These lines were gathered by index() and tellRepeats() during decoding, which prints
        // nothing itself.
        for (const std::string& line : db->warnings) warn("Carreras: " + line);
        tellReferences(*db, data.root);
        // Presets are looked up directly in CarPresets, apart from the names gathered by
        // tellReferences. A bin with no preset, or an empty one, is passed over, and a failed
        // lookup is told without giving up the database.
        for (size_t i = 0; i < db->bins.size(); ++i)
            if (const std::optional<std::string>& preset = db->bins[i].bossPreset; preset && !preset->empty() &&
                                                                                     !CarPresets::named(*preset, data))
                References::unknown(data.root,
                                    {"el preajuste", *preset, db->fileName + ": bins[" + std::to_string(i) + "].bossPreset",
                                     "el coche ganado no tiene preajuste"},
                                    "presets.json (presets)");
        return db;
    } catch (const Error& e) {
        // Only Error ends here as a warning and null; an exception of another type passes on to
        // the caller.
        warn(std::string("Carreras: races.json ilegible: ") + e.what());
        return nullptr;
    }
}


RaceDatabase::RaceDatabase(const std::filesystem::path& file) {
    // The view given to decode points into `bytes`, which lives until the constructor ends. The
    // assignment replaces the whole object, root included, so a root can only be set afterwards,
    // as load does.
    const std::vector<uint8_t> bytes = readFileOrThrow(file);
    *this = decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string());
}

RaceDatabase RaceDatabase::decode(std::string_view text, const std::string& fileName) {
    // Parsing stands outside the try because it is given the file name itself; inside, its errors
    // would go through the catch, which puts that name in front.
    const Json json = JsonRead::parse(text, fileName);
    RaceDatabase db;
    try {
        const Reader top = Reader::file(json, "el archivo");
        db.events = top.list("events", readEvent);
        db.bins = top.list("bins", readBin);
        db.milestones = top.list("milestones", readMilestone);
        top.members("barrierGroups", [&](const std::string& name, const Reader& group) {
            // emplace does not overwrite: a name already in the map keeps its first group.
            db.barrierGroups.emplace(name, barrierGroup(group));
        });
    } catch (const Error& e) {
        // The readers know only a place inside the document, so the file name is added here.
        throw Error(fileName + ": " + e.what());
    }
    // Must be set before the next two calls, which begin their warnings with it. The event list
    // must be complete by then as well, since index() records positions in it.
    db.fileName = fileName;
    db.index();
    db.tellRepeats();
    return db;
}

// Gives each event up to two keys, its id and its eventId. The map holds positions in `events`,
// not pointers, so it stays right when the database is moved or assigned, as the constructor does
// with decode's result.
void RaceDatabase::index() {
    // A later id takes its key over; an eventId only fills a free one. Either clash is told.
    for (size_t i = 0; i < events.size(); ++i) {
        const RaceEvent& e = events[i];
        // try_emplace leaves an existing key alone and returns its entry, so the previous owner
        // can still be named in the warning before it is replaced.
        const auto [at, fresh] = byId.try_emplace(e.id, i);
        if (!fresh) {
            const RaceEvent& before = events[at->second];
            // The key may have been taken as an id or as an eventId. Say events[0] has id A and
            // eventId X, and events[1] has id X: the clash is with an eventId, and X then leads to
            // events[1].
            const std::string what = before.id == e.id ? "el id" : "como id el eventId";
            warnings.push_back(fileName + ": " + entry(i, e) + " repite " + what + " de " + entry(at->second, before) +
                               ": la clave «" + e.id + "» lleva a la última");
            // Done after the warning, which still needs the old position.
            at->second = i;
        }
        // An event whose two names are equal already has its key and would otherwise clash with
        // itself.
        if (e.eventId == e.id) continue;
        const auto [owner, free] = byId.try_emplace(e.eventId, i);
        // A whole event written twice is told once, by its id.
        if (!free && events[owner->second].id != e.id)
            warnings.push_back(fileName + ": " + entry(i, e) + ".eventId «" + e.eventId + "» ya es clave de " +
                               entry(owner->second, events[owner->second]) + ": se queda con esa");
    }
}

void RaceDatabase::tellRepeats() {
    // milestone() and bin() give the first in file order: a repeat is never reached.
    std::vector<std::string> ids;
    for (const RaceMilestone& m : milestones) ids.push_back(m.id);
    // `entry` is the position of the repeat and `first` that of the record it repeats. Both count
    // along `ids`, which therefore needs one element per record, in file order.
    for (const References::Repeat r : References::repeats(ids))
        warnings.push_back(References::repeatLine(fileName + ": milestones[" + std::to_string(r.entry) + "]", ids[r.entry],
                                                  "milestones[" + std::to_string(r.first) + "]", "vale el primero"));
    ids.clear();
    // The numbers become text so that the same search for repeats serves bins too.
    for (const RaceBin& b : bins) ids.push_back(std::to_string(b.binIndex));
    for (const References::Repeat r : References::repeats(ids))
        warnings.push_back(fileName + ": bins[" + std::to_string(r.entry) + "] repite el binIndex " + ids[r.entry] +
                           " de bins[" + std::to_string(r.first) + "]; vale el primero");
}

// The position comes from the index, so for a repeated id it is that of the last event bearing it,
// whichever copy is passed in.
std::string RaceDatabase::entryName(const RaceEvent& event) const {
    const auto it = byId.find(event.id);
    return fileName + ": " + entry(it == byId.end() ? 0 : it->second, event);
}

// `key` may be an id or an eventId. The pointer leads into `events` and lasts only as long as the
// database and that list stay as they are; an unknown key gives null.
const RaceEvent* RaceDatabase::event(const std::string& key) const {
    const auto it = byId.find(key);
    return it == byId.end() ? nullptr : &events[it->second];
}

// Compares the number stored in the record, not its place in the list: bin(15) may well be
// bins[0]. Null when no bin bears it.
const RaceBin* RaceDatabase::bin(int64_t binIndex) const {
    for (const RaceBin& b : bins)
        if (b.binIndex == binIndex) return &b;
    return nullptr;
}

// The id must match exactly. As with events, the pointer belongs to the database, and null means
// there is no such milestone.
const RaceMilestone* RaceDatabase::milestone(const std::string& id) const {
    for (const RaceMilestone& m : milestones)
        if (m.id == id) return &m;
    return nullptr;
}

}  // namespace sorvanne
