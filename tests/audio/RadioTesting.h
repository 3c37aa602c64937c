#pragma once

// A small radio/ folder for the radio tests: one short PCM clip's bytes shared by every index entry.

#include "audio/SpeechTesting.h"
#include "support/TempFolder.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorvanne::test {

// radio/ under `folder` with `index` (sampleRate, clips and lang added when missing) and a BIG
// file of one clip of `samples` samples; every entry of `clips` clips points at it.
inline void writeRadioFolder(const TempFolder& folder, nlohmann::json index, int clips, int samples = 100) {
    const Bytes clip = pcmSpeechClip({std::vector<int16_t>(size_t(samples), 1200)});
    if (!index.contains("lang")) index["lang"] = "english";
    if (!index.contains("sampleRate")) index["sampleRate"] = 22050;
    if (!index.contains("clips")) {
        index["clips"] = nlohmann::json::array();
        for (int i = 0; i < clips; ++i) index["clips"].push_back({0, clip.size(), samples});
    }
    for (const char* key : {"banks", "events"})
        if (!index.contains(key)) index[key] = nlohmann::json::array();
    folder.write("radio/radio.json", index.dump());
    folder.write("radio/COPSPEECH.BIG", std::string(clip.begin(), clip.end()));
}

inline nlohmann::json radioBank(int phrase, int first, int count = 1) {
    return {{"phrase", phrase}, {"key", 0}, {"first", first}, {"count", count}, {"dims", 0}};
}

inline nlohmann::json radioPiece(int phrase, bool speaker, nlohmann::json cond = nlohmann::json::array()) {
    return {{"phrase", phrase}, {"speaker", speaker}, {"cond", cond}};
}

inline nlohmann::json radioEvent(const std::string& name, nlohmann::json alts) {
    return {{"id", 0}, {"name", name}, {"priority", 1}, {"params", 0}, {"alts", alts}};
}

}  // namespace sorvanne::test
