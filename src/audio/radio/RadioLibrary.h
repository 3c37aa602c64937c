#pragma once

#include "core/SplitMix.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvanne {

namespace platform {
class MappedFile;
}

// A line's parameters: parameter key → value.
using RadioParams = std::map<int, int>;

// The police radio's vocabulary of one data folder: radio/radio.json (clips, phrase banks,
// events) and the speech clips of radio/COPSPEECH.BIG, mapped whole and decoded on demand into a
// small cache.
class RadioLibrary {
public:
    struct Bank {
        int phrase = 0;
        int key = 0;
        int first = 0;
        int count = 0;
        int dims = 0;
        std::optional<std::vector<std::vector<int64_t>>> values;
    };
    struct Piece {
        int phrase = 0;
        bool speaker = false;
        std::vector<std::vector<int64_t>> cond;  // [parameter key, bit mask]
    };
    struct Event {
        int id = 0;
        std::string name;
        int priority = 0;
        int params = 0;
        std::vector<std::vector<Piece>> alts;
    };
    struct Index {
        std::string lang;
        int64_t sampleRate = 0;  // Hz, above 0
        std::vector<std::vector<int64_t>> clips;  // [offset, length, sample count, …]
        std::vector<Bank> banks;
        std::vector<Event> events;
    };

    // Clips kept decoded, the oldest dropped first.
    static constexpr size_t kCacheClips = 64;

    // The library of the data folder `root`; none when either file is missing or unreadable or
    // radio.json does not decode (`why`, when given, then says which, naming the file).
    static std::shared_ptr<RadioLibrary> load(const std::filesystem::path& root, std::string* why = nullptr);

    // The clip numbers of one spoken line of `name` in `voice`, in playing order; none for an
    // unknown event (leaving `rng` untouched) or when no wording can be put together.
    std::optional<std::vector<int>> line(const std::string& name, int voice, const RadioParams& params,
                                         SplitMix& rng) const;
    // Clip `clip` decoded to mono −1…1 at its own rate; empty outside the index and for a clip that
    // does not decode. Any thread.
    std::vector<float> samples(int clip);
    // The sample count the index gives clip `clip`, within what a clip can hold; 0 for an entry
    // of fewer than three numbers or a clip outside the index.
    int64_t clipSamples(int clip) const;
    // The number of distinct voices: the most banks one phrase has, 1 when there are none.
    int voices() const;
    // Whether clip `clip` is in the cache now.
    bool cached(int clip) const;

    const Index& index() const { return index_; }
    const std::string& lang() const { return index_.lang; }
    const std::unordered_map<int, std::vector<int>>& banksByPhrase() const { return banksByPhrase_; }
    const std::unordered_map<std::string, Event>& eventsByName() const { return eventsByName_; }

private:
    RadioLibrary() = default;
    std::optional<std::vector<int>> assemble(const std::vector<Piece>& wording, int voice, const RadioParams& params,
                                             SplitMix& rng) const;

    Index index_;
    std::shared_ptr<const platform::MappedFile> big_;
    std::unordered_map<int, std::vector<int>> banksByPhrase_;
    std::unordered_map<std::string, Event> eventsByName_;

    mutable std::mutex cacheLock_;
    std::unordered_map<int, std::vector<float>> cache_;
    std::deque<int> cacheOrder_;
};

}  // namespace sorvanne
