#pragma once

// The whole persistent state of the player's career, and save.json, its file in the user folder.
// Frame thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

struct CareerSave {
    // The car every career starts with.
    static constexpr const char* kStartingCar = "M3GTRCAREERSTART";
    // The career's bins run from the prologue's down to 0, the list finished.
    static constexpr int64_t kPrologueBin = 16;
    // No save comes near this; a bigger file is refused rather than parsed.
    static constexpr int64_t kMaxBytes = int64_t(8) << 20;
    // The newest format this build understands; a save of a later one is played but not written.
    static constexpr int64_t kVersion = 1;

    int64_t version = 1;
    int64_t currentBin = 15;  // 16 the prologue, 15 … 1 the rivals, 0 the list finished
    int64_t cash = 30000;
    int64_t bounty = 0;
    std::vector<std::string> racesWon;        // event ids, in the order first won
    std::vector<std::string> milestonesDone;  // milestone ids
    std::vector<int64_t> rivalsDefeated;      // bin indices, in order
    std::vector<std::string> bossRacesWon;    // the current bin's only
    std::vector<std::string> cars{kStartingCar};
    std::string currentCar = kStartingCar;
    std::map<std::string, double> bestTimes;  // seconds by event id
    std::vector<std::string> challengesDone;
    std::optional<std::vector<std::string>> moviesSeen;
    std::optional<bool> prologueCarLost;
    std::string lastSaved;  // UTC to the second, "2026-05-01T12:00:00Z"

    // save.json in the user folder, computed on each use.
    static std::filesystem::path defaultURL();
    // No list of a save comes near this many entries.
    static constexpr size_t kMaxEntries = 4096;
    static constexpr size_t kMaxText = 256;

    // The record of a save's text; throws Error naming `fileName` when a required key is missing,
    // a value has the wrong type, or the text is not a JSON object. A value the career could not
    // have written (currentBin outside 0…16, a negative cash or bounty, a rival bin outside 1…15,
    // an entry twice in a list, a text over kMaxText bytes, a list over kMaxEntries, no car but in
    // the prologue that lost it, a key twice) is refused the same way; with `repairs` it is put
    // right instead and said there, one entry each. Keys it does not know are left out of the
    // record; with `ignored` their names are put there.
    static CareerSave decode(std::string_view text, const std::string& fileName,
                             std::vector<std::string>* repairs = nullptr, std::vector<std::string>* ignored = nullptr);
    // The record of a file; throws Error naming it when it cannot be read or decoded.
    static CareerSave read(const std::filesystem::path& file, std::vector<std::string>* repairs = nullptr,
                           std::vector<std::string>* ignored = nullptr);
    // Pretty-printed JSON with sorted keys; the optionals only when present.
    std::string encode() const;
    // Stamps lastSaved, then writes the file atomically, creating its folders. Never throws: a
    // failure is one "Partida: no se pudo guardar …" line on standard error, the old file kept,
    // and its reason returned; none when the file was written. With `keepOld` what is at `url` is
    // first kept aside for the player (replaceKeepingAside).
    std::optional<std::string> save(const std::filesystem::path& url, bool keepOld = false);

    // A save of a later format: what this build would write could mean something else to it.
    bool newer() const { return version > kVersion; }

    bool operator==(const CareerSave&) const = default;

private:
    static CareerSave decodeKeys(const nlohmann::json& json, const std::string& fileName,
                                 std::vector<std::string>* repairs, std::vector<std::string>* ignored);
};

// The current time as lastSaved holds it.
std::string isoTimeNow();

}  // namespace sorvanne
