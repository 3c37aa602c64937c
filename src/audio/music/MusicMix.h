#pragma once

#include <filesystem>

namespace sorvanne {

// The output levels of the music categories and the speech duck, in hundredths of a decibel,
// from music/mixmaps.json: "maps" → "MAPOUTPUT" → "states", whose "MUSIC" state gives each
// channel's level in bits 16–31 of its values[1] and whose "MAIN" state's "Speech Ducker" gives
// the duck in bits 0–15 of its values[1], both signed.
struct MusicMix {
    int licensedFE = -1100;
    int licensedIG = 200;
    int composedFE = -100;
    int composedIG = 0;
    int ambienceFE = -400;
    int ambienceIG = -700;
    int speechDuck = -555;
    bool fromFile = false;  // the "MUSIC" state's channels were read

    MusicMix() = default;
    // The levels of `dir`/mixmaps.json; the defaults where the file or a part of it is missing or
    // malformed (a file that is not JSON is told on standard error). Never fails.
    explicit MusicMix(const std::filesystem::path& dir);
};

}  // namespace sorvanne
