#pragma once

#include "movies/MPCFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

namespace platform {
class MappedFile;
}

// Where one language version of a movie lies in the disc image.
struct MovieAudioInfo {
    std::string path;  // inside the image, for messages
    int64_t isoOffset = 0;
    int64_t size = 0;
    std::optional<bool> identicalToEnglish;
};

struct MovieCue {
    double start = 0, end = 0;  // shown while start ≤ clock < end
    std::optional<std::string> label;
    std::map<std::string, std::string> text;   // by language; "^" breaks a line
    std::map<std::string, std::string> textB;  // shown below text, in tutorials only
};

struct MovieSubtitles {
    bool tutorial = false;  // subtitles in every language, English too, with their second text
    std::vector<MovieCue> cues;
};

struct MovieInfo {
    // Only duration is used (it is logged); the rest is carried as the converter wrote it.
    struct Video {
        int64_t width = 0, height = 0;
        double fps = 0;
        int64_t frames = 0;
        double duration = 0;
    };
    std::string name;
    std::string kind;
    std::map<std::string, MovieAudioInfo> audioByLanguage;  // upper-case language names
    std::optional<MovieSubtitles> subtitles;
    Video video;
};

// movies.json as the converter writes it.
struct MoviesFile {
    std::optional<std::string> disc;  // names the default disc image
    std::vector<MovieInfo> movies;

    // Throws Error naming the place of a missing or mistyped value: the whole file is unusable.
    static MoviesFile decode(std::string_view text);
};

struct SubtitleCue {
    double start = 0, end = 0;
    std::string text;  // lines joined by "\n"
};

// The movie catalogue of one data folder (movies.json), the disc image its movies are read from,
// their subtitles and volumes, and the race movies of gameplay.json.
class MovieLibrary {
public:
    // What the search for the disc image and the language look at besides the data folder.
    struct Places {
        std::vector<std::string> arguments;  // --iso, --lang
        std::optional<std::string> envISO;   // SORVANNE_ISO
        std::filesystem::path home;          // for a leading "~" of --iso

        static Places current(std::vector<std::string> arguments);
    };

    struct RaceMovies {
        std::optional<std::string> intro, outro;
    };
    struct RaceRow {
        std::string event;
        std::optional<std::string> intro, outro;
    };

    // None when movies.json is missing or unusable; `why` then says what is wrong with a file that
    // is there, and stays as it was for a missing one.
    static std::unique_ptr<MovieLibrary> load(const std::filesystem::path& root,
                                              const std::optional<std::string>& language, const Places& places,
                                              std::string* why = nullptr);
    // The language when the caller gives none: --lang as typed, the front end's first language,
    // "english".
    static std::string uiLanguage(const std::filesystem::path& root, const std::vector<std::string>& arguments);
    // Linear gain of the movie's volume on a scale of 127.
    static float volume(const MovieInfo& info);

    bool isoAvailable() const { return iso_ != nullptr; }
    // The entry named so in any case, or none.
    const MovieInfo* info(std::string_view name) const;
    // The language version open reads: the library's language when the movie has it, else ENGLISH.
    std::string audioLanguage(const MovieInfo& info) const;
    // The container of the movie's language version, copied out of the image and parsed; throws
    // MovieError "Movies" (1 no image, 2 no version, 3 outside the image) or the container's own.
    std::shared_ptr<const MPCFile> open(const MovieInfo& info) const;
    // `open` for one movie, holding by value what it reads: it still opens once this library is
    // replaced (a player's loader runs on its own queue).
    using Opener = std::function<std::shared_ptr<const MPCFile>()>;
    Opener opener(const MovieInfo& info) const;
    std::vector<SubtitleCue> subtitleCues(const MovieInfo& info) const;
    // The intro and outro of a race key (EventID, CollectionName or Name); gameplay.json is read
    // on first use.
    RaceMovies raceMovies(const std::string& key);
    // Every race key with a "." and its movies, in numeric order of its parts.
    std::vector<RaceRow> raceTable();

    std::filesystem::path root;
    std::map<std::string, MovieInfo> movies;  // by upper-cased name
    std::string disc;
    std::string language;  // upper case
    std::optional<std::filesystem::path> isoURL;
    std::optional<std::string> isoProblem;  // why there is no image: none found, or the one found will not map

private:
    MovieLibrary() = default;
    void locateISO(const Places& places);
    void loadRaceMovies();

    std::shared_ptr<const platform::MappedFile> iso_;
    bool raceMoviesLoaded_ = false;
    std::map<std::string, std::string> intro_, outro_;
};

}  // namespace sorvanne
