#pragma once

#include "audio/music/MusicDecoder.h"
#include "audio/music/MusicMix.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sorvanne {

namespace platform {
class MappedFile;
}

// The integers of music.json are any integral JSON number that fits 64 signed bits.
struct MusicBranch {
    int64_t min = 0, max = 0, dest = 0;
};

// One node of a project's graph; elements of its array that are not integers read as 0.
struct MusicNode {
    int64_t wave = 0;     // > 0: plays sample wave − 1; 0: routing; −3: event marker; other < 0: silent routing
    int64_t section = 0;
    int64_t b3 = 0;       // 248: the branch with the greatest upper bound; else by the track's control
    int64_t b4 = 0;       // router number from 1, 0 for none
    int64_t flags = 0;
    int64_t ref = 0;      // the part node this node belongs to
    int event = 0;        // low 24 bits of the id a marker posts
    std::vector<MusicBranch> branches;
};

struct MusicEventDef {
    int64_t index = 0;  // its position in the project's events
    int id = 0;         // low 24 bits
    std::string name;
    std::vector<std::vector<int64_t>> actions;  // an action whose elements are not all integers is empty
};

// Where a sample's stream lies in its bank file, and what the index says of it.
struct MusicSampleRef {
    int64_t offset = 0;  // of its "SCHl" block
    int64_t bytes = 0;
    int64_t ms = 0;
    int64_t rate = 0;
    int64_t channels = 0;
    int64_t samples = 0;
};

struct MusicSong {
    int64_t index = 0;
    std::string artist, title, album;
    std::string defPlay = "AL";
    int pathEvent = 0;  // low 24 bits: the licensed project's event that plays it
};

// One interactive-music project: its graph, programs, variables and samples, and its bank file,
// mapped when the project is built so the frame thread and the decode queue only ever read it.
class MusicProject {
public:
    // The project of one entry of music.json's "projects", its bank named relative to `dir`; none
    // with `why` set when a required key is missing or of the wrong type, or a node or sample
    // array is too short to read. A bank name that is absolute or climbs out of `dir` is no bank.
    static std::shared_ptr<MusicProject> make(const nlohmann::json& json, const std::filesystem::path& dir,
                                              std::string* why = nullptr);
    ~MusicProject();

    // The event whose id is the low 24 bits of `id`.
    const MusicEventDef* event(int64_t id) const;
    // Sample `sample` of the bank decoded; none outside the samples or without a bank, and none
    // told on standard error with the bank and the byte offset when its stream does not decode
    // (MusicDecoder::decodeStream). Any thread.
    std::optional<MusicPCM> decode(int64_t sample) const;
    // The bank file mapped when the project was built.
    bool hasBank() const { return bank_ != nullptr; }

    std::string name;
    std::filesystem::path musURL;
    std::vector<MusicNode> nodes;
    std::vector<MusicEventDef> events;
    std::vector<MusicSampleRef> samples;
    std::vector<std::pair<std::string, int64_t>> vars;
    std::vector<std::vector<std::pair<int64_t, int64_t>>> routers;  // (via, target) pairs
    std::map<std::string, int64_t> parts;
    std::unordered_map<int, int64_t> byId;  // event id → index

private:
    MusicProject() = default;
    std::shared_ptr<const platform::MappedFile> bank_;
};

// The music of one data folder: music/music.json with its projects (the first plays the licensed
// songs, the others are pursuit music), songs, zone ambience events and mix levels.
class MusicLibrary {
public:
    // None, with `why` naming the file, when music.json cannot be read or is not an object, has no
    // "projects" list, fewer than two projects build, or the first project's bank is missing.
    // Each project left out is told on standard error.
    static std::shared_ptr<MusicLibrary> load(const std::filesystem::path& root, std::string* why = nullptr);

    // The projects after the first.
    std::span<const std::shared_ptr<MusicProject>> interactive() const {
        return std::span(projects).subspan(projects.empty() ? 0 : 1);
    }

    std::filesystem::path root;
    std::vector<std::shared_ptr<MusicProject>> projects;
    std::vector<MusicSong> songs;
    std::map<int64_t, int> ambienceEvents;  // zone → event id
    MusicMix mix;
};

}  // namespace sorvanne
