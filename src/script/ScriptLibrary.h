#pragma once

// The mission scripts and the gameplay collections they refer to, read from scripts.json and
// gameplay.json of a data folder. Without either file there is no library and scripting is off.

#include "script/Lua50.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace sorvanne {

class GameData;

// A value of a gameplay collection as JSON gave it. Of a list only what the scripts' host reads
// is kept: its length and its first three numeric elements.
struct GameplayValue {
    enum class Kind : uint8_t { null, boolean, number, text, list, object };
    Kind kind = Kind::null;
    bool flag = false;
    double number = 0;
    std::string text;
    size_t length = 0;            // elements of a list
    std::vector<float> numbers;   // its first three numbers, booleans as 1 or 0
};

class ScriptLibrary {
public:
    struct Handler {
        std::string name;     // the global function the chunk defines
        std::string owner;    // the activity or template it belongs to
        std::string state;    // the activity state it answers in
        std::string message;  // the message it answers
        std::shared_ptr<const LuaProto> proto;
    };
    struct Collection {
        std::string name;
        std::optional<std::string> parent;
        std::map<std::string, GameplayValue> values;
    };

    // Templates are followed no further than this many parents.
    static constexpr size_t kMaxTemplates = 8;

    std::vector<Handler> handlers;                                // in file order
    std::map<std::string, Collection> collections;                // by name
    std::map<std::string, std::vector<std::string>> childrenOf;   // direct children, in file order

    // The library of the data folder, read on first use and kept for the process; none when
    // either file is missing or malformed (a later call tries again and prints the failure line
    // again).
    static std::shared_ptr<const ScriptLibrary> load(const GameData& data);
    // The two files read now, with the summary line; the failure line is printed, or set in
    // `failure` when given. What load keeps.
    static std::shared_ptr<const ScriptLibrary> read(const std::filesystem::path& root,
                                                     std::string* failure = nullptr);

    bool hasHandlers(const std::string& owner) const;
    // The parent chain from the immediate parent on, at most kMaxTemplates names, stopping at a
    // cycle or at a parent that is not a collection (which is still listed).
    std::vector<std::string> templates(const std::string& name) const;
    // The collection's values over those of its parent chain: the nearest definition wins.
    std::map<std::string, GameplayValue> values(const std::string& name) const;
    // The collection's own value under `key`, or none.
    const GameplayValue* own(const std::string& collection, const std::string& key) const;

    // A gameplay number as a 32-bit float: beyond the float range an infinity, as it would round.
    static float toFloat(double number);
    // The first three numbers of a list of more than two elements; none otherwise.
    static std::optional<glm::vec3> vec3(const GameplayValue* value);
};

}  // namespace sorvanne
