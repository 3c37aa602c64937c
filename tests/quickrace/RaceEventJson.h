/*
 * Builds events and bins as JSON objects and turns lists of them into a RaceDatabase. A test takes
 * the object from raceEventJson or raceBinJson, changes the keys it cares about, and passes the
 * lists to raceDatabaseOf. Changes must come before that call, because the database is decoded
 * from a text copy.
 */
#pragma once

// The races.json pieces the quick-race tests build their own databases from: an event and a bin
// with every field the reader requires.

#include "race/RaceData.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace sorvanne::test {

// An open quick-race event of `kind`, outside the challenge series.
inline nlohmann::json raceEventJson(const std::string& id, const std::string& kind, const std::string& eventId) {
    // Start, finish, region and engage are absent here, which the reader accepts. A field that
    // becomes required must be added to this text, or the databases built from it stop decoding.
    nlohmann::json e = nlohmann::json::parse(R"({"bin":"B","bossRace":false,"laps":2,"length":1200,"cash":0,
        "reputation":0,"looping":false,"knockoutsPerLap":0,"timeLimit":0,"copsInRace":false,"scriptedCops":false,
        "pursuitRace":false,"trafficLevel":0,"maxHeat":1,"forceHeat":0,"useWorldHeat":false,"doCountdown":true,
        "rollingStart":false,"initialSpeed":0,"rankByPoints":false,"rivalBestTime":0,
        "targets":{"gold":0,"silver":0,"bronze":0},
        "catchUp":{"enabled":false,"override":false,"skill":[],"spread":[],"integral":0,"derivative":0},
        "initiallyUnlocked":true,"unlockRaces":[],"checkpointsVisible":true,"checkpoints":[],"speedtraps":[],
        "shortcuts":[],"resets":[],"copSpawns":[],"opponents":[],"barriers":[],"challengeSeries":false,
        "availableQuickRace":true})");
    e["id"] = id;
    e["eventId"] = eventId;
    e["kind"] = kind;
    return e;
}

// Bin `index` with its world and boss races.
inline nlohmann::json raceBinJson(int index, const std::vector<std::string>& world,
                                  const std::vector<std::string>& boss = {}) {
    // Inner pairs that begin with a string make the library read the braces as an object. The id
    // derives from the index, so two bins of index 3 are both B3.
    return {{"id", "B" + std::to_string(index)}, {"binIndex", index}, {"worldRaces", world}, {"bossRaces", boss},
            {"requiredBounty", 0}, {"requiredRacesWon", 0}, {"requiredChallenges", 0},
            {"barriers", nlohmann::json::array()}, {"heat", {{"base", 1}, {"max", 2}, {"scale", 1}}},
            {"rewards", nlohmann::json::array()}, {"milestones", nlohmann::json::array()}};
}

inline RaceDatabase raceDatabaseOf(const nlohmann::json& events, const nlohmann::json& bins) {
    // Milestones and barrier groups are empty but present, because the reader refuses a file
    // without its top-level keys.
    return RaceDatabase::decode(nlohmann::json{{"events", events},
                                               {"bins", bins},
                                               {"milestones", nlohmann::json::array()},
                                               {"barrierGroups", nlohmann::json::object()}}
                                    .dump());
}

}  // namespace sorvanne::test
