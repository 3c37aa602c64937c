#pragma once

#include <filesystem>

namespace sample {

// scripts.json and gameplay.json of the data folder: the handlers of a test activity and its
// template chain (one entry with bad base64, one chunk that fails to load), its child and
// trigger collections, a 12-deep parent chain, a two-collection cycle and the race events' movie
// collections. The valid chunks also go to OUT/lua/ as fuzzing seeds.
void writeScripts(const std::filesystem::path& dataFolder, const std::filesystem::path& out);

}  // namespace sample
