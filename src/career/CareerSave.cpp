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
#include <set>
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

// A value the career could not have written: refused without `repairs`, else put right by the
// caller and said there as "WHAT: FIX".
void impossible(std::vector<std::string>* repairs, const std::string& what, const std::string& fix) {
    if (!repairs) throw Error(what);
    repairs->push_back(what + ": " + fix);
}

// A list of ids holds each once, none longer than any id, and no more than any career reaches.
void tidy(std::vector<std::string>* repairs, const char* key, std::vector<std::string>& list) {
    const size_t before = list.size();
    std::vector<std::string> kept;
    std::set<std::string_view> seen;
    for (const std::string& id : list)
        if (!id.empty() && id.size() <= CareerSave::kMaxText && seen.insert(id).second) kept.push_back(id);
    if (kept.size() != before)
        impossible(repairs, "«" + std::string(key) + "» tiene " + std::to_string(before - kept.size()) +
                                " entradas repetidas, vacías o demasiado largas", "se quitan");
    if (kept.size() > CareerSave::kMaxEntries) {
        impossible(repairs, "«" + std::string(key) + "» tiene " + std::to_string(kept.size()) + " entradas",
                   "se quedan las " + std::to_string(CareerSave::kMaxEntries) + " primeras");
        kept.resize(CareerSave::kMaxEntries);
    }
    list = std::move(kept);
}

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

CareerSave CareerSave::decode(std::string_view text, const std::string& fileName, std::vector<std::string>* repairs,
                              std::vector<std::string>* ignored) {
    JsonRead::Repeated repeated;
    const Json json = JsonRead::parse(text, fileName, &repeated);
    try {
        for (const std::string& place : repeated.places)
            impossible(repairs, "la clave «" + place + "» está repetida", "se toma el último valor");
        if (repeated.count > repeated.places.size())
            impossible(repairs, "y " + std::to_string(repeated.count - repeated.places.size()) + " claves repetidas más",
                       "se toma el último valor de cada una");
        return decodeKeys(json, fileName, repairs, ignored);
    } catch (const Error& e) {
        // A value of the wrong type is told by its key alone.
        const std::string why = e.what();
        if (why.find(fileName) != std::string::npos) throw;
        throw Error(fileName + ": " + why);
    }
}

CareerSave CareerSave::decodeKeys(const nlohmann::json& json, const std::string& fileName,
                                  std::vector<std::string>* repairs, std::vector<std::string>* ignored) {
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
    if (ignored)
        for (const auto& item : json.items())
            if (!known(item.key())) ignored->push_back(item.key());
    // A save the career could not have written is refused whole, or put right: carried on as it
    // is, it would be written back and the career would run on from an impossible state.
    const CareerSave fresh;
    if (s.currentBin < 0 || s.currentBin > kPrologueBin) {
        impossible(repairs,
                   "«currentBin» debe estar entre 0 y " + std::to_string(kPrologueBin) + " (es " +
                       std::to_string(s.currentBin) + ")",
                   "se usa " + std::to_string(fresh.currentBin));
        s.currentBin = fresh.currentBin;
    }
    for (auto [key, amount] : {std::pair{"cash", &s.cash}, std::pair{"bounty", &s.bounty}})
        if (*amount < 0) {
            impossible(repairs, "«" + std::string(key) + "» no puede ser negativo (es " + std::to_string(*amount) + ")",
                       "se usa 0");
            *amount = 0;
        }
    for (auto [key, list] : {std::pair{"racesWon", &s.racesWon}, std::pair{"milestonesDone", &s.milestonesDone},
                             std::pair{"bossRacesWon", &s.bossRacesWon}, std::pair{"cars", &s.cars},
                             std::pair{"challengesDone", &s.challengesDone}})
        tidy(repairs, key, *list);
    if (s.moviesSeen) tidy(repairs, "moviesSeen", *s.moviesSeen);
    const size_t rivals = s.rivalsDefeated.size();
    std::vector<int64_t> beaten;
    for (const int64_t bin : s.rivalsDefeated)
        if (bin >= 1 && bin < kPrologueBin && std::find(beaten.begin(), beaten.end(), bin) == beaten.end())
            beaten.push_back(bin);
    if (beaten.size() != rivals) {
        impossible(repairs,
                   "«rivalsDefeated» tiene " + std::to_string(rivals - beaten.size()) +
                       " entradas repetidas o fuera de 1…15",
                   "se quitan");
        s.rivalsDefeated = std::move(beaten);
    }
    if (std::erase_if(s.bestTimes, [](const auto& time) { return !(time.second > 0) || time.first.size() > kMaxText; }))
        impossible(repairs, "«bestTimes» tiene tiempos que no son positivos", "se quitan");
    if (s.bestTimes.size() > kMaxEntries) {
        impossible(repairs, "«bestTimes» tiene " + std::to_string(s.bestTimes.size()) + " tiempos",
                   "se quedan los " + std::to_string(kMaxEntries) + " primeros");
        s.bestTimes.erase(std::next(s.bestTimes.begin(), kMaxEntries), s.bestTimes.end());
    }
    if (s.currentCar.empty() || s.currentCar.size() > kMaxText) {
        impossible(repairs, "«currentCar» no nombra un coche", std::string("se usa ") + kStartingCar);
        s.currentCar = kStartingCar;
    }
    // Only the prologue takes the one car away, until the player buys another.
    if (s.cars.empty() && !(s.currentBin == kPrologueBin && s.prologueCarLost == true)) {
        impossible(repairs, "«cars» no puede estar vacía fuera del prólogo", "se pone «" + s.currentCar + "»");
        s.cars.push_back(s.currentCar);
    }
    return s;
}

CareerSave CareerSave::read(const std::filesystem::path& file, std::vector<std::string>* repairs,
                            std::vector<std::string>* ignored) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (!error && size > uint64_t(kMaxBytes)) throw Error(file.string() + " ocupa más de 8 MiB; no es una partida");
    std::vector<uint8_t> bytes = readFileOrThrow(file);
    // It may have grown since.
    if (int64_t(bytes.size()) > kMaxBytes) throw Error(file.string() + " ocupa más de 8 MiB; no es una partida");
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string(), repairs,
                  ignored);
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
    // Keys come out sorted; a text that is not UTF-8 is mended rather than losing the save.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<std::string> CareerSave::save(const std::filesystem::path& url, bool keepOld) {
    lastSaved = isoTimeNow();
    try {
        if (keepOld)
            replaceKeepingAside(url, encode());
        else
            writeFileAtomically(url, encode());
        return std::nullopt;
    } catch (const Error& e) {
        warn("Partida: no se pudo guardar " + url.string() + ": " + e.what());
        return std::string(e.what());
    }
}

}  // namespace sorvanne
