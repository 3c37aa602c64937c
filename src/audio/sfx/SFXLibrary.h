#pragma once

#include "audio/sfx/VarnoData.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvanne {

namespace platform {
class MappedFile;
}

// One decoded sound: the average of its channels, scaled to −1…1.
struct SFXSample {
    std::vector<float> data;
    int rate = 0;                           // samples per second
    std::optional<std::pair<int, int>> loop;  // first and last sample of the loop, both inclusive
};

// A named record of the sound index (an engine, turbo, shift, car…), kept as read for the readers
// of its own keys.
class SFXRecord {
public:
    explicit SFXRecord(std::shared_ptr<const nlohmann::json> value) : value_(std::move(value)) {}
    const nlohmann::json& json() const { return *value_; }
    // The member `key` when it is a text.
    std::optional<std::string> text(std::string_view key) const;

private:
    std::shared_ptr<const nlohmann::json> value_;
};

// A stitched sound: pieces of the "stitch" bank played together. An entry keeps what it has of the
// right type; what is not is absent.
struct SFXStitch {
    std::optional<std::string> name;
    std::optional<std::vector<std::vector<int64_t>>> refs;  // none unless a list of lists of integers
    int64_t volume = 32767;
};

// The sound-effect data of one data folder: the index sound/sound.json, the bank files it names
// (mapped on first use) and the sounds and engine banks decoded from them, each once. The index's
// tables never change after loading and are read without a lock; the caches grow under the
// library's mutex, which is held for a whole decode.
class SFXLibrary {
public:
    using Records = std::map<std::string, SFXRecord>;

    // The library of the data folder `root`; none when sound/sound.json cannot be read or is not
    // a JSON object (`why`, when given, then says which, naming the file).
    static std::shared_ptr<SFXLibrary> load(const std::filesystem::path& root, std::string* why = nullptr);
    // The one library of a data folder in this process, loaded on first use (a folder whose index
    // cannot be read keeps having none).
    static std::shared_ptr<SFXLibrary> shared(const std::filesystem::path& root);

    ~SFXLibrary();

    // Sound `index` of `bank`; none for an unknown bank or index, an unusable entry, a bank file
    // that cannot be read or a count of more samples than the whole bank could hold. A sound
    // whose blocks run past the bank's end plays what is there and then silence. Either is told
    // once on standard error with the bank and the byte offset. Decoded once; an unreadable bank
    // file is tried again.
    std::shared_ptr<const SFXSample> sample(const std::string& bank, int index);
    // The engine bank in the file `name` (relative to sound/); none when it cannot be read or parsed,
    // which is told once on standard error; such a bank is tried again on the next call.
    std::shared_ptr<const VarnoData> varno(const std::string& name);

    // The number of sound entries of `bank`; 0 for an unknown bank.
    int soundCount(const std::string& bank) const;
    // Element `index` of the "global" list `key`; none outside the list or for a non-text element.
    std::optional<std::string> globalBank(const std::string& key, int index) const;
    // The first bank of the "global" list "misc" whose name contains `text`.
    std::optional<std::string> miscBank(std::string_view text) const;
    // The record of "cars" for `car` in any letter case, else for its attribute alias.
    const SFXRecord* carSounds(std::string_view car) const;

    const std::filesystem::path& root() const { return root_; }  // the sound/ folder
    std::vector<std::string> bankNames() const;                   // in ascending order
    const std::vector<std::string>& varnoNames() const { return varnoNames_; }  // ascending
    const Records& engines() const { return engines_; }
    const Records& turbos() const { return turbos_; }
    const Records& shifts() const { return shifts_; }
    const Records& acceltrans() const { return acceltrans_; }
    const Records& cars() const { return cars_; }
    const Records& surfaces() const { return surfaces_; }
    const std::map<std::string, std::vector<std::optional<std::string>>>& global() const { return global_; }
    const std::vector<std::optional<SFXStitch>>& stitches() const { return stitches_; }

    // The most samples one decoded sound may hold (256 MiB, 23 minutes at 48000 Hz): the count is
    // the index's word, and its zeros alone could otherwise fill memory whatever the bank holds.
    static constexpr int kMaxSoundSamples = 1 << 26;

    // One sound entry of a bank, as the index gives it; `usable` is false for one that cannot be
    // decoded whatever the bank holds.
    struct Entry {
        bool usable = false;
        bool xa2 = false;
        int rate = 0;
        int count = 0;
        std::vector<int64_t> offsets;  // of each channel's first block
        int loopStart = 0, loopEnd = -1;
        std::string why;  // of an entry that is no sound: after its place, why
    };

private:
    SFXLibrary() = default;
    std::shared_ptr<const platform::MappedFile> file(const std::string& name);  // under lock_
    std::shared_ptr<const SFXSample> decode(const Entry& entry, const platform::MappedFile& bank, const std::string& name,
                                           int index) const;

    std::filesystem::path root_;
    std::map<std::string, std::vector<Entry>> banks_;
    std::vector<std::string> varnoNames_;
    Records engines_, turbos_, shifts_, acceltrans_, cars_, surfaces_;
    std::map<std::string, std::vector<std::optional<std::string>>> global_;
    std::vector<std::optional<SFXStitch>> stitches_;

    std::mutex lock_;
    std::map<std::string, std::shared_ptr<const platform::MappedFile>> files_;
    std::map<std::string, std::shared_ptr<const SFXSample>> samples_;
    std::map<std::string, std::shared_ptr<const VarnoData>> varnoCache_;
    std::set<std::string> toldVarnos_;  // banks that did not read, told once
    std::set<std::string> toldBanks_;   // sound banks that did not open, told once
};

}  // namespace sorvanne
