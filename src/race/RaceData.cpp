#include "race/RaceData.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/Warn.h"

#include <algorithm>

namespace sorvanne {
namespace {

using JsonRead::Json;

std::string entryName(const std::string& list, size_t i) { return list + "[" + std::to_string(i) + "]"; }

// One record of the file: keys read strictly, `where` names the record in messages.
class RaceRecord {
public:
    // `top` marks the file itself: its keys are named alone.
    RaceRecord(const Json& value, std::string place, bool top = false)
        : json_(JsonRead::object(value, place)), where_(std::move(place)), top_(top) {}

    std::string path(const char* key) const { return top_ ? std::string(key) : where_ + "." + key; }
    const Json& at(const char* key) const { return JsonRead::required(json_, key, where_); }
    const Json* optional(const char* key) const { return JsonRead::optional(json_, key); }

    std::string string(const char* key) const { return JsonRead::string(at(key), path(key)); }
    float number(const char* key) const { return JsonRead::number(at(key), path(key)); }
    bool boolean(const char* key) const { return booleanValue(at(key), path(key)); }
    int64_t integer(const char* key) const { return integerValue(at(key), path(key)); }
    std::vector<float> numbers(const char* key) const { return JsonRead::numbers(at(key), path(key)); }
    std::vector<std::string> strings(const char* key) const {
        const Json& list = JsonRead::array(at(key), path(key));
        std::vector<std::string> out;
        out.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) out.push_back(JsonRead::string(list[i], entryName(path(key), i)));
        return out;
    }
    RaceRecord child(const char* key) const { return RaceRecord(at(key), path(key)); }

    std::optional<std::string> optionalString(const char* key) const {
        const Json* v = optional(key);
        return v ? std::optional(JsonRead::string(*v, path(key))) : std::nullopt;
    }
    std::optional<float> optionalNumber(const char* key) const {
        const Json* v = optional(key);
        return v ? std::optional(JsonRead::number(*v, path(key))) : std::nullopt;
    }
    std::optional<bool> optionalBoolean(const char* key) const {
        const Json* v = optional(key);
        return v ? std::optional(booleanValue(*v, path(key))) : std::nullopt;
    }
    std::optional<int64_t> optionalInteger(const char* key) const {
        const Json* v = optional(key);
        return v ? std::optional(integerValue(*v, path(key))) : std::nullopt;
    }
    std::optional<std::vector<float>> optionalNumbers(const char* key) const {
        const Json* v = optional(key);
        return v ? std::optional(JsonRead::numbers(*v, path(key))) : std::nullopt;
    }

    // Each element of the array under `key` read by `read`.
    template <class T, class F>
    std::vector<T> list(const char* key, F read) const {
        const Json& list = JsonRead::array(at(key), path(key));
        std::vector<T> out;
        out.reserve(list.size());
        for (size_t i = 0; i < list.size(); ++i) out.push_back(read(RaceRecord(list[i], entryName(path(key), i))));
        return out;
    }

private:
    static bool booleanValue(const Json& v, const std::string& where) {
        if (!v.is_boolean()) throw Error(where + " debe ser true o false");
        return v.get<bool>();
    }
    // A JSON integer: 3 is one, 3.0 is not.
    static int64_t integerValue(const Json& v, const std::string& where) {
        if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) throw Error(where + " es demasiado grande");
        if (!v.is_number_integer()) throw Error(where + " debe ser un número entero");
        return v.get<int64_t>();
    }

    const Json& json_;
    std::string where_;
    bool top_;
};

RaceMarker readMarker(const RaceRecord& r) {
    return {r.optionalString("name"), r.numbers("pos"),         r.number("yaw"),           r.optionalNumbers("dims"),
            r.optionalNumber("timeBonus"), r.optionalNumber("radius"), r.optionalNumber("width")};
}

std::optional<RaceMarker> optionalMarker(const RaceRecord& r, const char* key) {
    const Json* v = r.optional(key);
    return v ? std::optional(readMarker(RaceRecord(*v, r.path(key)))) : std::nullopt;
}

RaceBarrierRef barrierRef(const RaceRecord& r) { return {r.string("group"), r.boolean("flipped")}; }

RaceOpponent opponent(const RaceRecord& r) {
    return {r.string("name"),          r.optionalString("racerName"), r.optionalString("preset"),
            r.optionalString("carType"), r.optionalNumber("skill"),     r.optionalNumber("minPerformance"),
            r.optionalBoolean("boss")};
}

RaceEvent readEvent(const RaceRecord& r) {
    RaceEvent e;
    e.id = r.string("id");
    e.eventId = r.string("eventId");
    const std::string kind = r.string("kind");
    const auto k = RaceEvent::kindNamed(kind);
    if (!k) throw Error(r.path("kind") + " «" + kind + "» no es una clase de prueba");
    e.kind = *k;
    e.templateName = r.optionalString("template");
    e.bin = r.string("bin");
    e.binIndex = r.optionalInteger("binIndex");
    e.bossRace = r.boolean("bossRace");
    e.region = r.optionalString("region");
    e.laps = r.integer("laps");
    e.length = r.number("length");
    e.cash = r.number("cash");
    e.reputation = r.number("reputation");
    e.looping = r.boolean("looping");
    e.knockoutsPerLap = r.integer("knockoutsPerLap");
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
    const RaceRecord targets = r.child("targets");
    e.targets = {targets.number("gold"), targets.number("silver"), targets.number("bronze")};
    const RaceRecord catchUp = r.child("catchUp");
    e.catchUp = {catchUp.boolean("enabled"), catchUp.boolean("override"), catchUp.numbers("skill"),
                 catchUp.numbers("spread"),  catchUp.number("integral"),  catchUp.number("derivative")};
    e.availableQuickRace = r.boolean("availableQuickRace");
    e.initiallyUnlocked = r.boolean("initiallyUnlocked");
    e.challengeSeries = r.boolean("challengeSeries");
    e.unlockRaces = r.strings("unlockRaces");
    e.checkpointsVisible = r.boolean("checkpointsVisible");
    e.start = optionalMarker(r, "start");
    e.finish = optionalMarker(r, "finish");
    e.checkpoints = r.list<RaceMarker>("checkpoints", readMarker);
    e.speedtraps = r.list<RaceSpeedtrap>("speedtraps", [](const RaceRecord& t) {
        return RaceSpeedtrap{t.string("name"), t.numbers("pos"), t.number("radius"), t.number("threshold"),
                             t.number("bounty")};
    });
    e.shortcuts = r.list<RaceShortcut>(
        "shortcuts", [](const RaceRecord& s) { return RaceShortcut{s.numbers("pos"), s.number("min"), s.number("max")}; });
    e.resets = r.list<RaceMarker>("resets", readMarker);
    e.copSpawns = r.list<RaceMarker>("copSpawns", readMarker);
    e.opponents = r.list<RaceOpponent>("opponents", opponent);
    e.barriers = r.list<RaceBarrierRef>("barriers", barrierRef);
    if (const Json* v = r.optional("engage")) {
        const RaceRecord g(*v, r.path("engage"));
        e.engage = RaceEngage{g.string("name"), g.numbers("pos"), g.number("radius")};
    }
    if (const Json* v = r.optional("challenge")) {
        const RaceRecord c(*v, r.path("challenge"));
        e.challenge = RaceChallenge{c.optionalString("milestone"), c.number("threshold"), c.boolean("biggerIsBetter"),
                                    c.boolean("epic")};
    }
    return e;
}

RaceBin readBin(const RaceRecord& r) {
    RaceBin b;
    b.id = r.string("id");
    b.binIndex = r.integer("binIndex");
    b.boss = r.optionalString("boss");
    b.bossPreset = r.optionalString("bossPreset");
    b.bossSkill = r.optionalNumber("bossSkill");
    b.bossRacerName = r.optionalString("bossRacerName");
    b.worldRaces = r.strings("worldRaces");
    b.bossRaces = r.strings("bossRaces");
    b.requiredBounty = r.integer("requiredBounty");
    b.requiredRacesWon = r.integer("requiredRacesWon");
    b.requiredChallenges = r.integer("requiredChallenges");
    b.barriers = r.list<RaceBarrierRef>("barriers", barrierRef);
    const RaceRecord heat = r.child("heat");
    b.heat = {heat.number("base"), heat.number("max"), heat.number("scale")};
    b.debugSpawn = optionalMarker(r, "debugSpawn");
    b.rewards = r.list<RaceBinReward>("rewards", [](const RaceRecord& w) {
        return RaceBinReward{w.string("id"), w.optionalString("type"), w.number("cash"), w.optionalString("carType")};
    });
    b.milestones = r.strings("milestones");
    return b;
}

RaceMilestone readMilestone(const RaceRecord& r) {
    return {r.string("id"),         r.integer("binIndex"), r.string("type"),          r.number("goalEasy"),
            r.number("goalHard"),   r.number("bounty"),    r.optionalNumbers("pos"), r.optionalNumber("radius")};
}

RaceBarrierGroup barrierGroup(const RaceRecord& r) {
    RaceBarrierGroup g;
    g.hash = r.string("hash");
    g.number = r.optionalInteger("number");
    g.glb = r.optionalString("glb");
    g.driveThrough = r.boolean("driveThrough");
    g.min = r.optionalNumbers("min");
    g.max = r.optionalNumbers("max");
    const Json& lines = JsonRead::array(r.at("lines"), r.path("lines"));
    g.lines.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) g.lines.push_back(JsonRead::numbers(lines[i], entryName(r.path("lines"), i)));
    return g;
}

// Upper case of a word's first character: ASCII and the Latin-1 letters names use.
std::string capitalised(std::string word) {
    const auto c = static_cast<unsigned char>(word[0]);
    if (c >= 'a' && c <= 'z') {
        word[0] = char(c - 32);
    } else if (c == 0xC3 && word.size() > 1) {
        const auto d = static_cast<unsigned char>(word[1]);
        if (d >= 0xA0 && d <= 0xBE && d != 0xB7) word[1] = char(d - 32);  // à…þ but ÷
    }
    return word;
}

}  // namespace

std::vector<std::string_view> splitPieces(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

namespace {

constexpr std::pair<std::string_view, RaceEvent::Kind> kKindNames[] = {
    {"sprint", RaceEvent::Kind::sprint},       {"circuit", RaceEvent::Kind::circuit},
    {"knockout", RaceEvent::Kind::knockout},   {"drag", RaceEvent::Kind::drag},
    {"speedtrap", RaceEvent::Kind::speedtrap}, {"tollbooth", RaceEvent::Kind::tollbooth},
    {"challenge", RaceEvent::Kind::challenge}};

}  // namespace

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

std::string RaceBin::bossName() const {
    if (boss) {
        const std::vector<std::string_view> folders = splitPieces(*boss, '/');
        if (!folders.empty()) {
            std::string name;
            for (const std::string_view word : splitPieces(folders.back(), '_'))
                name += (name.empty() ? "" : " ") + capitalised(std::string(word));
            return name;
        }
    }
    return "Rival " + std::to_string(binIndex);
}

std::shared_ptr<const RaceDatabase> RaceDatabase::load(const GameData& data) {
    const std::filesystem::path file = data.root / "races.json";
    std::error_code error;
    if (std::filesystem::status(file, error).type() == std::filesystem::file_type::not_found) {
        warn("Carreras: falta races.json en " + data.root.string() +
             " (lo escribe el paso de carreras del convertidor, ejecutado sobre la imagen del disco y su ID)");
        return nullptr;
    }
    try {
        return std::make_shared<const RaceDatabase>(file);
    } catch (const Error& e) {
        warn(std::string("Carreras: races.json ilegible: ") + e.what());
        return nullptr;
    }
}

RaceDatabase::RaceDatabase(const std::filesystem::path& file) {
    const std::vector<uint8_t> bytes = readFileOrThrow(file);
    *this = decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string());
}

RaceDatabase RaceDatabase::decode(std::string_view text, const std::string& fileName) {
    const Json json = JsonRead::parse(text, fileName);
    RaceDatabase db;
    try {
        const RaceRecord top(json, "el archivo", true);
        db.events = top.list<RaceEvent>("events", readEvent);
        db.bins = top.list<RaceBin>("bins", readBin);
        db.milestones = top.list<RaceMilestone>("milestones", readMilestone);
        const Json& groups = JsonRead::object(top.at("barrierGroups"), top.path("barrierGroups"));
        for (const auto& [name, value] : groups.items())
            db.barrierGroups.emplace(name, barrierGroup(RaceRecord(value, "barrierGroups." + name)));
    } catch (const Error& e) {
        throw Error(fileName + ": " + e.what());
    }
    for (size_t i = 0; i < db.events.size(); ++i) {
        db.byId[db.events[i].id] = i;
        db.byId.try_emplace(db.events[i].eventId, i);
    }
    return db;
}

const RaceEvent* RaceDatabase::event(const std::string& key) const {
    const auto it = byId.find(key);
    return it == byId.end() ? nullptr : &events[it->second];
}

const RaceBin* RaceDatabase::bin(int64_t binIndex) const {
    for (const RaceBin& b : bins)
        if (b.binIndex == binIndex) return &b;
    return nullptr;
}

const RaceMilestone* RaceDatabase::milestone(const std::string& id) const {
    for (const RaceMilestone& m : milestones)
        if (m.id == id) return &m;
    return nullptr;
}

}  // namespace sorvanne
