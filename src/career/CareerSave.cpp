#include "career/CareerSave.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/FileWrite.h"
#include "core/JsonRead.h"
#include "core/Warn.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <system_error>

namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::Reader;
namespace as = JsonRead::as;

std::vector<std::string> texts(const Reader& r, std::string_view key) { return r.get(key, JsonRead::each(as::text)); }

// Every key the record reads and writes.
constexpr std::string_view kKeys[] = {"version",  "currentBin",     "cash",         "bounty",         "racesWon",
                                      "cars",     "milestonesDone", "bossRacesWon", "rivalsDefeated", "currentCar",
                                      "bestTimes", "challengesDone", "moviesSeen",  "prologueCarLost", "lastSaved"};

bool known(std::string_view key) { return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys); }

}  // namespace

std::string isoTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::filesystem::path CareerSave::defaultURL() { return platform::userDataFolder() / "save.json"; }

CareerSave CareerSave::decode(std::string_view text, const std::string& fileName) {
    const Json json = JsonRead::parse(text, fileName);
    try {
        return decodeKeys(json, fileName);
    } catch (const Error& e) {
        // A value of the wrong type is told by its key alone.
        const std::string why = e.what();
        if (why.find(fileName) != std::string::npos) throw;
        throw Error(fileName + ": " + why);
    }
}

CareerSave CareerSave::decodeKeys(const nlohmann::json& json, const std::string& fileName) {
    const Reader r = Reader::file(json, fileName);
    CareerSave s;
    s.version = r.get("version", as::whole);
    s.currentBin = r.get("currentBin", as::whole);
    s.cash = r.get("cash", as::whole);
    s.bounty = r.get("bounty", as::whole);
    s.racesWon = texts(r, "racesWon");
    s.milestonesDone = texts(r, "milestonesDone");
    s.rivalsDefeated = r.get("rivalsDefeated", JsonRead::each(as::whole));
    s.bossRacesWon = texts(r, "bossRacesWon");
    s.cars = texts(r, "cars");
    s.currentCar = r.string("currentCar");
    s.bestTimes.clear();
    const Json& times = r.at("bestTimes");
    const JsonRead::Place place = r.place("bestTimes");
    if (!times.is_object()) place.fail(JsonRead::Says::object);
    for (const auto& item : times.items()) s.bestTimes[item.key()] = *as::real(item.value(), place.member(item.key()));
    s.challengesDone = texts(r, "challengesDone");
    s.moviesSeen = r.optional("moviesSeen", JsonRead::each(as::text));
    s.prologueCarLost = r.optional("prologueCarLost", as::boolean);
    s.lastSaved = r.string("lastSaved");
    for (const auto& item : json.items())
        if (!known(item.key()))
            s.unknownKeys[item.key()] = item.value().dump(-1, ' ', false, Json::error_handler_t::replace);
    // A save the career could not have written is refused whole: carried on, it would be written
    // back and the career would run on from an impossible state.
    if (s.currentBin < 0 || s.currentBin > kPrologueBin)
        throw Error("«currentBin» debe estar entre 0 y " + std::to_string(kPrologueBin) + " (es " +
                    std::to_string(s.currentBin) + ")");
    if (s.cash < 0) throw Error("«cash» no puede ser negativo (es " + std::to_string(s.cash) + ")");
    if (s.bounty < 0) throw Error("«bounty» no puede ser negativo (es " + std::to_string(s.bounty) + ")");
    // Only the prologue takes the one car away, until the player buys another.
    if (s.cars.empty() && !(s.currentBin == kPrologueBin && s.prologueCarLost == true))
        throw Error("«cars» no puede estar vacía fuera del prólogo");
    return s;
}

CareerSave CareerSave::read(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (!error && size > uint64_t(kMaxBytes)) throw Error(file.string() + " ocupa más de 8 MiB; no es una partida");
    std::vector<uint8_t> bytes = readFileOrThrow(file);
    // It may have grown since.
    if (int64_t(bytes.size()) > kMaxBytes) throw Error(file.string() + " ocupa más de 8 MiB; no es una partida");
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string());
}

std::string CareerSave::encode() const {
    Json times = Json::object();
    // JSON has no infinity: a time that is not finite would make the whole file unreadable.
    for (const auto& [event, seconds] : bestTimes)
        if (std::isfinite(seconds)) times[event] = seconds;
    Json json{{"version", version},
              {"currentBin", currentBin},
              {"cash", cash},
              {"bounty", bounty},
              {"racesWon", racesWon},
              {"milestonesDone", milestonesDone},
              {"rivalsDefeated", rivalsDefeated},
              {"bossRacesWon", bossRacesWon},
              {"cars", cars},
              {"currentCar", currentCar},
              {"bestTimes", times},
              {"challengesDone", challengesDone},
              {"lastSaved", lastSaved}};
    if (moviesSeen) json["moviesSeen"] = *moviesSeen;
    if (prologueCarLost) json["prologueCarLost"] = *prologueCarLost;
    for (const auto& [key, value] : unknownKeys)
        if (!known(key)) json[key] = JsonRead::treeIfValid(value).value_or(Json(value));
    // Keys come out sorted; a text that is not UTF-8 is mended rather than losing the save.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

void CareerSave::save(const std::filesystem::path& url) {
    lastSaved = isoTimeNow();
    try {
        writeFileAtomically(url, encode());
    } catch (const Error& e) {
        warn("Partida: no se pudo guardar " + url.string() + ": " + e.what());
    }
}

}  // namespace sorvanne
