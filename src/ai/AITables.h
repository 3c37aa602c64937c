#pragma once

// Tuning data of traffic and police from ai.json: traffic patterns and the zones that select them,
// heat levels with their cops, formations and tuning values, support delays, per-vehicle
// attributes, vehicle models and infraction values. The reader never fails on content: a missing
// or mistyped entry reads as empty, zero or the getter's default, a heat-table name without its
// level is skipped, and each is said in `warnings`.

#include <filesystem>
#include <glm/vec2.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace sorvanne {

struct TrafficPattern {
    struct Vehicle {
        std::string name;
        std::string model;
        float rate = 0;
        int maxInstances = 0;
        int percent = 0;
    };
    std::string name;
    float spawnTime = 0;
    float speedStreet = 0;   // m/s
    float speedHighway = 0;  // m/s
    std::vector<Vehicle> vehicles;
};

struct PursuitLevel {
    struct Cop {
        std::string type;
        std::string model;
        int count = 0;
        int chance = 0;
    };
    struct Formation {
        int type = 0;
        float duration = 0;
        float frequency = 0;
    };
    // A tuning value as the file holds it: a number (booleans count as 1 or 0), a list of numbers,
    // or anything else, which no getter reads.
    using Value = std::variant<std::monostate, float, std::vector<float>>;

    std::string name;
    std::unordered_map<std::string, Value> raw;  // the whole level object
    std::vector<Cop> cops;
    std::vector<Formation> formations;

    // The value under key when it is a number; keys are case-sensitive.
    std::optional<float> number(const std::string& key) const;
    float num(const std::string& key, float fallback) const { return number(key).value_or(fallback); }

    float evadeTimeout() const { return num("evadetimeout", 60); }                              // s
    float frontLOS() const { return num("frontLOSdistance", 150); }                             // m
    float rearLOS() const { return num("rearLOSdistance", 50); }                                // m
    float evadeSuccessHeatAdjust() const { return num("EvadeSuccessHeatAdjust", 0.95f); }       // factor
    float timePerHeatLevel() const { return num("TimePerHeatLevel", 60); }                      // s
    float bustSpeedKmh() const { return num("BustSpeed", 5); }                                  // km/h
    float meterDeadZoneEvade() const { return num("MeterDeadZoneEvadeDist", 50); }              // m
    float meterDeadZoneBusted() const { return num("MeterDeadZoneBustedDistance", 35); }        // m
    float hiddenZoneTimeMultiplier() const { return num("HiddenZoneTimeMultiplier", 3); }       // factor
    float timeBetweenCopSpawn() const { return num("TimeBetweenCopSpawn", 10); }                // s
    float roadblockProbability() const { return num("roadblockprobability", 0); }               // percent
    float roadblockSpikeChance() const { return num("roadblockspikechance", 0); }               // percent
    float collapseSpeedKmh() const { return num("CollapseSpeed", 50); }                         // km/h
    float boxinTightness() const { return num("BoxinTightness", 0.5f); }                        // factor
    float searchModeCityMph() const { return num("SearchModeCityMPH", 50); }                    // mph
    // The factor on timePerHeatLevel for a heat-escalation bucket, clamped into the list; 1 without one.
    float scaleEscalation(int bucket) const;
};

struct AIVehicleAttribs {
    float maxSpeedKmh = 0;
    float topSpeedMultiplier = 0;
    float accelerationMultiplier = 0;
    std::vector<int> repPointsForDestroying;
};

struct AIZone {
    std::string type;  // "trafficPattern", "hidden", "pursuitStart", "noCopSpawn", …
    std::string data;
    glm::vec2 bboxMin{0.0f};
    glm::vec2 bboxMax{0.0f};
    std::vector<glm::vec2> points;  // polygon; fewer than 3 points contain nothing

    bool contains(glm::vec2 p) const;
};

class AITables {
public:
    // Throws Error naming the file only when it cannot be read or is not JSON.
    explicit AITables(const std::filesystem::path& file);
    // The same from the file's text.
    static AITables decode(std::string_view json, const std::string& fileName = "ai.json");

    // The level for a heat value: heat 1 up to below 2 is the first; lower heat, and heat that is
    // not a number, the first; higher heat the last. None without levels.
    const PursuitLevel* level(float heat) const;
    // The pattern of the first "trafficPattern" zone holding p, else "default", else the first by name.
    const TrafficPattern* pattern(glm::vec2 at) const;
    bool inZone(const std::string& type, glm::vec2 p) const;

    std::map<std::string, TrafficPattern> trafficPatterns;  // ordered, so the last resort is repeatable
    // Heat level 1 first; a name the table repeats shares its level.
    std::vector<std::shared_ptr<const PursuitLevel>> heatLevels;
    std::vector<float> supportDelay;                        // s, one per support-table name
    std::unordered_map<std::string, AIVehicleAttribs> aiVehicle;
    std::unordered_map<std::string, std::string> vehicleModel;
    std::unordered_map<std::string, float> infractions;
    std::vector<AIZone> zones;  // in file order
    std::vector<std::string> warnings;  // "ai.json: …", one per table read otherwise than written

private:
    AITables() = default;
};

}  // namespace sorvanne
