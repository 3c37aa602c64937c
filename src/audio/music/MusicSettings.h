#pragma once

#include <map>
#include <string>

namespace sorvanne {

// The "music" key of settings.json.
struct MusicSettings {
    float volume = 0.8f;
    bool interactive = true;
    bool marothTracks = true;
    bool shuffle = true;
    std::map<std::string, std::string> playlist;  // song index in decimal → "AL", "FE" or "IG"
};

}  // namespace sorvanne
