#pragma once

#include "SampleLua.h"

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sample {

// One handler of scripts.json: its chunk defines `name` as the function `body`.
struct ScriptHandler {
    std::string name, owner, state, message;
    lua::Func body;
};

// The prologue's handlers: three bin-16 races and the drive to the safehouse.
std::vector<ScriptHandler> prologueHandlers();
// The collections those handlers refer to: the scripted cop's place, the drive's template chain and
// its trigger at the safehouse garage.
nlohmann::json prologueCollections();

// scripts.json and gameplay.json of the data folder: the handlers of a test activity and its
// template chain (one entry with bad base64, one chunk that fails to load), its child and
// trigger collections, a 12-deep parent chain, a two-collection cycle, the race events' movie
// collections and the prologue's scripts. The valid chunks also go to OUT/lua/ as fuzzing seeds.
void writeScripts(const std::filesystem::path& dataFolder, const std::filesystem::path& out);

}  // namespace sample
