#include "quickrace/QRSettings.h"

#include "core/JsonRead.h"
#include "core/SettingsFile.h"
#include "quickrace/QROptionRows.h"

namespace sorvanne {

QRSettings QRSettings::decode(const JsonRead::Reader& r) {
    using namespace JsonRead;
    QRSettings s;
    s.mode = r.string("mode");
    s.region = r.integer("region");
    const Place byMode = r.place("eventByMode");
    for (const auto& item : object(r.at("eventByMode"), byMode.text()).items())
        s.eventByMode[item.key()] = *as::text(item.value(), byMode.member(item.key()));
    s.laps = r.integer("laps");
    s.traffic = r.integer("traffic");
    s.opponents = r.integer("opponents");
    s.splitOpponents = r.integer("splitOpponents");
    s.skill = r.integer("skill");
    s.catchUp = r.boolean("catchUp");
    s.police = r.boolean("police");
    s.reverse = r.boolean("reverse");
    s.cars = r.list("cars", as::text);
    if (s.cars.size() > kMaxCars) s.cars.resize(kMaxCars);
    return s;
}

QRSettings QRSettings::load() {
    using Kind = SettingsFile::Setting::Kind;
    static constexpr SettingsFile::Setting kTable[] = {
        {"", Kind::object},
        {"mode", Kind::text, 0, 0, 32},
        // 3 and past it are every area.
        {"region", Kind::integer, 0, double(regions.size())},
        {"eventByMode", Kind::textMap, 0, 0, 64},
        {"laps", Kind::integer, 1, QROptionRows::kMaxLaps},
        {"traffic", Kind::integer, 0, QROptionRows::kTrafficLevels - 1},
        {"opponents", Kind::integer, 0, QROptionRows::kGrid},
        {"splitOpponents", Kind::integer, 0, QROptionRows::kGrid},
        {"skill", Kind::integer, 0, QROptionRows::kSkillLevels - 1},
        {"catchUp", Kind::boolean},
        {"police", Kind::boolean},
        {"reverse", Kind::boolean},
        // Past the four raced the list is cut; one far longer is no player's.
        {"cars", Kind::texts, 0, 0, 64},
    };
    return SettingsFile::record("quickRace", kTable, &QRSettings::decode, &QRSettings::encode);
}

nlohmann::json QRSettings::encode() const {
    return {{"mode", mode},
            {"region", region},
            {"eventByMode", eventByMode},
            {"laps", laps},
            {"traffic", traffic},
            {"opponents", opponents},
            {"splitOpponents", splitOpponents},
            {"skill", skill},
            {"catchUp", catchUp},
            {"police", police},
            {"reverse", reverse},
            {"cars", cars}};
}

}  // namespace sorvanne
