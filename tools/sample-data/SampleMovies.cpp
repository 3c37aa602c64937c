#include "SampleFiles.h"
#include "SampleMovieEncoder.h"

#include <algorithm>

namespace sample {
namespace {

constexpr int kWidth = 160, kHeight = 96;
constexpr size_t kMovieSector = 2048;

struct MovieVersion {
    std::string language;
    ContainerAudio audio;
    bool withAudio = true;
    int seed = 0;
};

struct MovieSpec {
    std::string name, kind;
    int pictures = 25;
    std::vector<MovieVersion> versions;
    Json subtitles;  // null: none
};

ContainerAudio tone(int channels, int rate, double seconds, double hertz) {
    return {toneTrack(channels, rate, seconds, hertz), rate};
}

Json cue(double start, double end, Json text, Json textB = nullptr) {
    Json c = {{"start", start}, {"end", end}, {"label", "cue"}, {"text", std::move(text)}};
    if (!textB.is_null()) c["textB"] = std::move(textB);
    return c;
}

std::vector<MovieSpec> movieSpecs() {
    std::vector<MovieSpec> specs;
    // The default movie of the movie test: 2 s, two language versions, subtitles.
    MovieSpec story{"STORYFMV_BLA134", "story", 50, {}, nullptr};
    story.versions.push_back({"ENGLISH", tone(2, 48000, 2.0, 440), true, 1});
    story.versions.push_back({"SPANISH", tone(2, 48000, 2.0, 330), true, 1});
    story.versions[0].audio.rawEvery = 40;
    story.versions[1].audio.rawEvery = 40;
    story.subtitles = {{"tutorial", false},
                       {"cues", {cue(0.2, 0.9, {{"SPANISH", "  Llegas tarde.  ^  Otra vez. "}, {"ENGLISH", "Late again."}}),
                                 cue(1.0, 1.8, {{"SPANISH", " \t\n"}}),
                                 cue(1.2, 1.9, {{"SPANISH", "La lista no espera."}})}}};
    specs.push_back(story);
    // No audio at all, 1 s.
    specs.push_back({"MAROTHLOGO", "logo", 25, {{"ENGLISH", {}, false, 2}}, nullptr});
    // Audio blocks without an "SCHl": 48 kHz stereo by default.
    MovieSpec psa{"PSA", "logo", 25, {{"ENGLISH", tone(2, 48000, 1.0, 550), true, 3}}, nullptr};
    psa.versions[0].audio.header = false;
    specs.push_back(psa);
    // Mono at 22050 Hz.
    MovieSpec attract{"ATTRACT_MOVIE", "attract", 25, {{"ENGLISH", tone(1, 22050, 1.0, 660), true, 4}}, nullptr};
    attract.versions[0].audio.codec = 2;
    specs.push_back(attract);
    // A tutorial: subtitles in English too, with their second text.
    MovieSpec drag{"DRAG_TUTORIAL", "tutorial", 25, {{"ENGLISH", tone(2, 48000, 1.0, 770), true, 5}}, nullptr};
    drag.subtitles = {{"tutorial", true},
                      {"cues", {cue(0.1, 0.5, {{"ENGLISH", "Shift at the green light."}, {"SPANISH", "Cambia con la luz verde."}},
                                    {{"ENGLISH", "Watch the rev counter."}, {"SPANISH", "Mira el cuentavueltas."}})}}};
    specs.push_back(drag);
    // The prologue's end at the safehouse, then the list's last rival: 2 s each, a title card in
    // the subtitles, a tone in each language.
    const auto titled = [](const std::string& name, const std::string& kind, int seed, double hertz, Json title) {
        MovieSpec spec{name, kind, 50, {}, nullptr};
        spec.versions.push_back({"ENGLISH", tone(2, 48000, 2.0, hertz), true, seed});
        spec.versions.push_back({"SPANISH", tone(2, 48000, 2.0, hertz * 0.75), true, seed});
        spec.subtitles = {{"tutorial", false}, {"cues", {cue(0.1, 1.9, std::move(title))}}};
        return spec;
    };
    specs.push_back(titled("STORYFMV_SAF25", "story", 6, 392,
                           {{"SPANISH", "El refugio^Aquí guardas la partida"}, {"ENGLISH", "The safehouse^Your game is saved here"}}));
    specs.push_back(titled("BLACKLIST_15", "blacklist", 7, 494,
                           {{"SPANISH", "Lista Negra · 15^El último de la lista te espera"},
                            {"ENGLISH", "Blacklist · 15^The last on the list is waiting"}}));
    return specs;
}

struct PlacedMovie {
    std::string movie, language, path;
    Bytes bytes;
    int64_t offset = 0;
};

Json movieEntry(const MovieSpec& spec, const std::vector<PlacedMovie>& movieFiles) {
    Json audio = Json::object();
    for (const PlacedMovie& p : movieFiles)
        if (p.movie == spec.name)
            audio[p.language] = {{"path", p.path}, {"isoOffset", p.offset}, {"size", p.bytes.size()},
                                 {"identicalToEnglish", p.language == "ENGLISH"}};
    Json entry = {{"name", spec.name},
                  {"kind", spec.kind},
                  {"audioByLanguage", audio},
                  // A whole rate goes out as an integer here and as a decimal in the damaged variant.
                  {"video", {{"width", kWidth}, {"height", kHeight}, {"fps", 25}, {"frames", spec.pictures},
                             {"duration", spec.pictures / 25.0}}}};
    if (!spec.subtitles.is_null()) entry["subtitles"] = spec.subtitles;
    return entry;
}

// The containers in the order they lie on the disc, from the first free sector on.
std::vector<PlacedMovie> placeMovies() {
    std::vector<PlacedMovie> movieFiles;
    size_t sector = 20;
    for (const MovieSpec& spec : movieSpecs())
        for (const MovieVersion& v : spec.versions) {
            const std::vector<Bytes> pictures = encodeMPEG2(kWidth, kHeight, spec.pictures, v.seed);
            PlacedMovie p{spec.name, v.language, spec.name + "_" + v.language + ".MPC",
                     container(pictures, v.withAudio ? &v.audio : nullptr), int64_t(sector * kMovieSector)};
            sector += (p.bytes.size() + kMovieSector - 1) / kMovieSector;
            movieFiles.push_back(std::move(p));
        }
    return movieFiles;
}

const std::vector<PlacedMovie>& placedMovies() {
    static const std::vector<PlacedMovie> movieFiles = placeMovies();
    return movieFiles;
}

}  // namespace

Json movieCollections() {
    auto collection = [](Json values) { return Json{{"values", std::move(values)}}; };
    return {collection({{"EventID", "15.1.1"}, {"IntroMovie", "storyfmv_bla134"}, {"OutroMovie", "PSA"}}),
            collection({{"EventID", "1.10.1"}, {"CollectionName", "C1_10"}, {"OutroMovie", "ATTRACT_MOVIE"}}),
            collection({{"EventID", "1.9.1"}, {"IntroMovie", "DRAG_TUTORIAL"}}),
            // A name movies.json lacks is not stored.
            collection({{"EventID", "2.1.1"}, {"IntroMovie", "NO_SUCH_MOVIE"}})};
}

std::vector<DiscFile> movieDiscFiles() {
    std::vector<DiscFile> files;
    for (const PlacedMovie& p : placedMovies()) files.push_back({p.path + ";1", uint32_t(p.offset / kMovieSector), p.bytes});
    return files;
}

void writeMovies(const fs::path& out, const fs::path& dataFolder) {
    const std::vector<PlacedMovie>& movieFiles = placedMovies();
    Json movies = Json::array();
    for (const MovieSpec& spec : movieSpecs()) movies.push_back(movieEntry(spec, movieFiles));
    writeJson(dataFolder / "movies.json", {{"disc", "SLUS-24680"}, {"movies", movies}});
    // The containers loose as well: seeds for the container fuzzer.
    for (const PlacedMovie& p : movieFiles) writeBytes(out / "discs" / "movies" / p.path, p.bytes);

    // A disc image with a container whose last chunk runs past its end, and an entry past the
    // image's end.
    const fs::path variants = out / "variants";
    const fs::path brokenISO = out / "discs" / "movies-broken.iso";
    auto file = [&](const std::string& movie) -> const PlacedMovie& {
        return *std::find_if(movieFiles.begin(), movieFiles.end(), [&](const PlacedMovie& p) { return p.movie == movie; });
    };
    const PlacedMovie& good = file("PSA");
    const PlacedMovie& logo = file("MAROTHLOGO");
    const PlacedMovie& story = file("STORYFMV_BLA134");
    Bytes image = good.bytes;
    const int64_t brokenAt = int64_t(image.size());
    image.insert(image.end(), logo.bytes.begin(), logo.bytes.end());
    image.pop_back();  // the logo's last chunk now runs one byte past its container
    writeBytes(brokenISO, image);
    const fs::path brokenData = variants / "movies-broken" / "SLUS-24680";
    writeDataFolder(brokenData, "SLUS-24680", brokenISO);
    auto entry = [](const std::string& name, const std::string& path, int64_t offset, int64_t size) {
        return Json{{"name", name},
                    {"kind", "logo"},
                    {"audioByLanguage", {{"ENGLISH", {{"path", path}, {"isoOffset", offset}, {"size", size}}}}},
                    {"video", {{"width", kWidth}, {"height", kHeight}, {"fps", 25.0}, {"frames", 25}, {"duration", 1.0}}}};
    };
    writeJson(brokenData / "movies.json",
              {{"movies",
                {entry("PSA", good.path, 0, int64_t(good.bytes.size())),
                 entry("MAROTHLOGO", logo.path, brokenAt, int64_t(image.size()) - brokenAt),
                 entry("STORYFMV_BLA134", story.path, int64_t(image.size()) - 10, int64_t(story.bytes.size()))}}});

    // movies.json of the sample disc without any disc image: install.ok names one that is not there.
    const fs::path noISO = variants / "movies-no-iso" / "SLUS-24680";
    writeDataFolder(noISO, "SLUS-24680", out / "discs" / "missing.iso");
    writeJson(noISO / "movies.json", {{"movies", {entry("PSA", good.path, good.offset, int64_t(good.bytes.size()))}}});
}

}  // namespace sample
