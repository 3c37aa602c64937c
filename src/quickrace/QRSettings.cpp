/*
 * Turns the quick-race choices into a JSON record and back, with SettingsFile keeping it under
 * "quickRace". encode writes the very keys that decode asks for, so a field added to one has to be
 * added to the other.
 */
#include "quickrace/QRSettings.h"

#include "core/JsonRead.h"
#include "core/SettingsFile.h"

namespace sorvanne {

QRSettings QRSettings::decode(const JsonRead::Reader& r) {
    using namespace JsonRead;
    QRSettings s;
    s.mode = r.string("mode");
    s.region = r.integer("region");
    // The place follows the reader down into the map, so each mode's value is read under its own
    // key.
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
    return s;
}

QRSettings QRSettings::load() { return SettingsFile::record("quickRace", &QRSettings::decode); }

nlohmann::json QRSettings::encode() const {
    // Leaving out a key here would make decode reject the stored record, and load would then
    // return the defaults.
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
