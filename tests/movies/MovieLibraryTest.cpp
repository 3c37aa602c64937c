/*
 * Builds throwaway data folders, loads a movie library from them and checks which disc image and
 * language it settles on, what it opens from the image and the exact text of its refusals.
 * MovieFolder writes the catalogue and passes the arguments, the image path from the environment
 * and the home folder into the load, so the results don't depend on the machine running them.
 * ImageFolder adds a small disc image, and openError turns a failed open into a code and message
 * to compare. Files a test adds must be written before its load call, and a changed file is
 * checked through a new load.
 */
#include "core/FileRead.h"
#include "movies/MovieLibrary.h"
#include "movies/MovieError.h"
#include "movies/Movies.h"
#include "movies/MovieBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Offset and size go into the JSON unchecked, so tests can write negative or overflowing places.
// The path is fixed because the expected messages quote it.
json audioEntry(int64_t offset, int64_t size) { return {{"path", "M/X.MPC"}, {"isoOffset", offset}, {"size", size}}; }

// Gives an entry that loads as it stands, so a test changing one value knows that value caused the
// result. The video block is valid.
json movie(const std::string& name, json audio, json subtitles = nullptr) {
    json m = {{"name", name},
              {"kind", "story"},
              {"audioByLanguage", std::move(audio)},
              {"video", {{"width", 64}, {"height", 32}, {"fps", 25.0}, {"frames", 2}, {"duration", 0.08}}}};
    // With no subtitles given the key is left out altogether, rather than written as a JSON null.
    if (!subtitles.is_null()) m["subtitles"] = std::move(subtitles);
    return m;
}

// A data folder map-data/DISC under a temporary folder, with its movies.json.
struct MovieFolder {
    TempFolder tmp;
    // Must stay below tmp, since members are initialised in declaration order and this path is
    // built from it. The two levels matter too: the default image place, original/DISC.iso, is
    // expected beside map-data, and so still inside the temporary folder.
    fs::path root = tmp / "map-data" / "DISC";

    explicit MovieFolder(const json& movies) {
        tmp.write("map-data/DISC/movies.json", movies.dump());
    }
    // The defaults name no image: no --iso and no environment value. A test using them gets a
    // library whose isoProblem lists the places tried, unless it has put a file at one of them.
    // The home folder is the one a leading tilde expands to.
    std::unique_ptr<MovieLibrary> load(std::vector<std::string> arguments = {"sorvanne"},
                                       std::optional<std::string> env = std::nullopt,
                                       std::optional<std::string> language = std::nullopt) const {
        return MovieLibrary::load(root, language, {std::move(arguments), std::move(env), tmp / "home"});
    }
};

TEST(MovieLibrary, SearchesTheDiscImageInOrderAndExpandsATilde) {
    const MovieFolder f(json{{"movies", json::array()}});
    const fs::path home = f.tmp / "home" / "a.iso", env = f.tmp / "env.iso", marked = f.tmp / "marked.iso",
                   standard = f.tmp / "original" / "DISC.iso";
    f.tmp.write("map-data/DISC/install.ok", json{{"iso", marked.string()}}.dump());
    const std::vector<std::string> withISO = {"sorvanne", "--iso", "~/a.iso"};
    struct Case {
        std::vector<fs::path> existing;
        std::optional<fs::path> chosen;
    };
    const Case cases[] = {
        {{home, env, marked, standard}, home},
        {{env, marked, standard}, env},
        {{marked, standard}, marked},
        {{standard}, standard},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The cases share one folder, so images left by the last one are cleared first. Removing a
        // path that doesn't exist is no error, which the first round relies on.
        for (const fs::path& p : {home, env, marked, standard}) fs::remove(p);
        for (const fs::path& p : c.existing) f.tmp.write(fs::relative(p, f.tmp.path()).string(), "image");
        const auto library = f.load(withISO, env.string());
        ASSERT_TRUE(library);
        EXPECT_EQ(library->isoURL, c.chosen);
        EXPECT_EQ(library->isoAvailable(), c.chosen.has_value());
        if (!c.chosen) {
            // With nothing found, the message lists the four places in search order, the first
            // with its tilde already expanded.
            EXPECT_EQ(library->isoProblem, "no encuentro la ISO (" + home.string() + " · " + env.string() + " · " +
                                               marked.string() + " · " + standard.string() + ")");
        }
    }
    // Without --iso, SORVANNE_ISO or an install.ok naming one, only the default place is tried.
    fs::remove(f.root / "install.ok");
    // Relies on the last case above having created no image; a leftover DISC.iso would be found
    // and there would be no problem to read.
    EXPECT_EQ(f.load()->isoProblem, "no encuentro la ISO (" + standard.string() + ")");
}

// The disc name becomes part of a path, so one that holds a separator or is a parent step falls
// back to DISC.iso. No image exists here, so the chosen path is read out of the message.
TEST(MovieLibrary, TakesTheDiscNameOnlyWhenItIsOnePlainName) {
    for (const auto& [disc, file] : std::vector<std::pair<json, std::string>>{
             {"SLES-1", "SLES-1.iso"}, {"../../etc/x", "DISC.iso"}, {"a/b", "DISC.iso"}, {"..", "DISC.iso"}, {"", "DISC.iso"}}) {
        const MovieFolder f(json{{"disc", disc}, {"movies", json::array()}});
        const auto library = f.load();
        ASSERT_TRUE(library) << disc;
        EXPECT_EQ(library->isoProblem, "no encuentro la ISO (" + (f.tmp / "original" / file).string() + ")") << disc;
    }
}

TEST(MovieLibrary, IsNoneWithoutAUsableMoviesFileAndSaysWhatIsWrongWithIt) {
    // Swaps a single video value in an otherwise good movie. The braces around m make a
    // one-element array, which is why the messages speak of movies[0].
    const auto withVideo = [](const char* key, const json& value) {
        json m = movie("A", json::object());
        m["video"][key] = value;
        return json{{"movies", {m}}}.dump();
    };
    const json missingVideo = {{"movies", {{{"name", "A"}, {"kind", "k"}, {"audioByLanguage", json::object()}}}}};
    // The last two values are refused for different reasons: 64.5 has a fraction, while 1e19 is
    // whole but above the int64_t maximum of about 9.2e18. Both are told as not being an integer.
    const struct {
        std::string text;
        std::string why;  // after the file's path
    } cases[] = {
        {"[]", ": el archivo debe ser un objeto"},
        {R"({"movies": [)", " no es JSON válido"},
        {missingVideo.dump(), ": falta «video» en movies[0]"},
        {json{{"movies", {movie("A", {{"ENGLISH", {{"path", 1}}}})}}}.dump(), ": movies[0]"},
        {withVideo("fps", "25"), ": movies[0].video.fps debe ser un número"},
        {withVideo("width", 64.5), ": movies[0].video.width debe ser un número entero"},
        {withVideo("frames", 1e19), ": movies[0].video.frames debe ser un número entero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TempFolder t;
        t.write("movies.json", c.text);
        std::string why;
        EXPECT_FALSE(MovieLibrary::load(t.path(), std::nullopt, {}, &why));
        // Only the start of the message is compared: rfind with position 0 can match nowhere else.
        // What follows, such as the parser's own detail, is free to change.
        EXPECT_EQ(why.rfind((t / "movies.json").string() + c.why, 0), 0u) << why;
    }
    // The control: the same movie unaltered loads, so the refusals above come from the changed
    // values.
    EXPECT_TRUE(MovieFolder(json{{"movies", {movie("A", json::object())}}}).load());
    TempFolder empty;
    // The text is set beforehand so that a load which leaves it alone can be told from one that
    // clears it.
    std::string why = "antes";
    EXPECT_FALSE(MovieLibrary::load(empty.path(), std::nullopt, {}, &why));
    EXPECT_EQ(why, "antes") << "a missing file is not told here";
    // A folder under the file's name exists but can't be read as a file, and unlike a missing file
    // this is reported.
    fs::create_directories(empty / "movies.json");
    EXPECT_FALSE(MovieLibrary::load(empty.path(), std::nullopt, {}, &why));
    EXPECT_EQ(why.rfind("no se pudo leer " + (empty / "movies.json").string(), 0), 0u) << why;
    // Decoding directly throws, where load returns nothing and passes the reason out through its
    // last argument.
    EXPECT_THROW(MoviesFile::decode("{\"movies\": [{}]}"), Error);
}

TEST(MovieLibrary, ADiscImageThatIsNoFileIsItsProblem) {
    const MovieFolder f(json{{"movies", json::array()}});
    fs::create_directories(f.tmp / "carpeta");
    // Opening a pipe for reading normally blocks until something writes to it, so the kind of file
    // has to be known before any such open, or this test would hang.
    ASSERT_EQ(mkfifo((f.tmp / "tubo").c_str(), 0600), 0);
    const struct {
        const char* given;
        const char* says;
    } cases[] = {{"carpeta", " es una carpeta, no una imagen de disco"}, {"tubo", " no es un archivo normal"}};
    for (const auto& c : cases) {
        const std::string given = (f.tmp / c.given).string();
        const auto library = f.load({"sorvanne", "--iso", given});
        ASSERT_TRUE(library);
        EXPECT_FALSE(library->isoAvailable());
        // The library still loads, only without an image. The message is about the given path
        // alone, not the list of places tried.
        EXPECT_EQ(library->isoProblem, given + c.says);
    }
}

// A library over an image of `image` bytes holding a two-picture container at offset 16.
struct ImageFolder : MovieFolder {
    // Static, so tests can take its size before they build the folder whose catalogue needs it.
    // Each picture is a chunk of 8 header and 12 payload bytes, so the container has 40 bytes and
    // the whole image 56.
    static inline const MovieBytes kContainer = stillPictures(2);
    explicit ImageFolder(const json& movies) : MovieFolder(movies) {
        // The filler keeps the container away from offset 0, so a read that ignores the offset
        // gets bytes that are no container.
        MovieBytes image(16, 0xAB);
        image = image + kContainer;
        // The stream is a temporary, closed and flushed at the end of this statement, so the file
        // is complete before a load looks at it.
        std::ofstream(tmp / "disc.iso", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    // Hides the base class's load, so a test that wants no image, or arguments of its own, must
    // call MovieFolder::load by its full name.
    std::unique_ptr<MovieLibrary> load(std::optional<std::string> language = std::nullopt) const {
        return MovieFolder::load({"sorvanne", "--iso", (tmp / "disc.iso").string()}, std::nullopt, language);
    }
};

// Returns the code and message of a failed open, or nothing on success. The name must be in the
// catalogue, since info gives null for an unknown one and the result is dereferenced. Errors of
// another domain fail the check inside, so a container error has to be caught by the test itself.
std::optional<std::pair<int, std::string>> openError(const MovieLibrary& library, const std::string& name) {
    try {
        library.open(*library.info(name));
    } catch (const MovieError& e) {
        EXPECT_EQ(e.domain, "Movies");
        return std::make_pair(e.code, std::string(e.what()));
    }
    return std::nullopt;
}

TEST(MovieLibrary, OpensOnlyWhatLiesInsideTheImage) {
    // The image ends at 16 + 40 = 56. An entry at 16 ends exactly there and opens; one at 17 would
    // end at 57 and is refused.
    const int64_t size = int64_t(ImageFolder::kContainer.size()), end = 16 + size;
    const ImageFolder f(json{{"movies",
                          {movie("exact", {{"ENGLISH", audioEntry(16, size)}}),
                           movie("pastEnd", {{"ENGLISH", audioEntry(17, size)}}),
                           movie("negativeOffset", {{"ENGLISH", audioEntry(-1, 4)}}),
                           movie("negativeSize", {{"ENGLISH", audioEntry(end, -1)}}),
                           movie("wraps", {{"ENGLISH", audioEntry(INT64_MAX, INT64_MAX)}}),
                           movie("noEnglish", {{"FRENCH", audioEntry(16, size)}}),
                           movie("notAContainer", {{"ENGLISH", audioEntry(0, 16)}})}}});
    const auto library = f.load();
    ASSERT_TRUE(library && library->isoAvailable());
    EXPECT_EQ(openError(*library, "EXACT"), std::nullopt);
    EXPECT_EQ(library->open(*library->info("exact"))->pictures.size(), 2u);
    const std::pair<int, std::string> outside(3, "M/X.MPC fuera de la ISO (¿otra ISO?)");
    // For "wraps" the sum of offset and size doesn't fit in int64_t. Wrapped round it would be -2,
    // which looks as if it were inside the image, so the bounds check can't rest on that sum.
    for (const char* name : {"pastEnd", "wraps"}) EXPECT_EQ(openError(*library, name), outside) << name;
    // A negative place is told as the index's, not blamed on the image.
    EXPECT_EQ(openError(*library, "negativeOffset"),
              std::pair(3, std::string("M/X.MPC fuera de la ISO (¿otra ISO?): movies.json da isoOffset -1, que no puede ser negativo")));
    // Offset 56 and size -1 add up to 55, which is within the image, so only a check of the sign
    // catches this entry.
    EXPECT_EQ(openError(*library, "negativeSize"),
              std::pair(3, std::string("M/X.MPC fuera de la ISO (¿otra ISO?): movies.json da size -1, que no puede ser negativo")));
    EXPECT_EQ(openError(*library, "noEnglish"), std::pair(2, std::string("noEnglish: sin archivo")));
    try {
        library->open(*library->info("notAContainer"));
        FAIL();
    } catch (const MovieError& e) {
        EXPECT_EQ(e.domain, "MPC");
    }

    // An image past the limit of a data file (sparse: it takes no room), read whole.
    const ImageFolder huge(json{{"movies", {movie("all", {{"ENGLISH", audioEntry(0, kMaxFileBytes + 1)}})}}});
    // The image grows to exactly the entry's size, so the entry lies inside it and the size limit
    // is the only ground for refusal.
    fs::resize_file(huge.tmp / "disc.iso", kMaxFileBytes + 1);
    EXPECT_EQ(openError(*huge.load(), "all"), std::pair(3, std::string("M/X.MPC ocupa más de 1 GiB")));

    const auto noImage = f.MovieFolder::load();
    ASSERT_FALSE(noImage->isoAvailable());
    // Opening without an image gives code 1 and repeats the library's own isoProblem.
    EXPECT_EQ(openError(*noImage, "exact"), std::pair(1, *noImage->isoProblem));
}

// A dual-layer disc image runs past 4 GiB, and its movies may lie anywhere in it (sparse: the
// image takes no room).
TEST(MovieLibrary, OpensAContainerLyingPastFourGiBOfTheImage) {
    const int64_t size = int64_t(ImageFolder::kContainer.size());
    // Cut to 32 bits this offset would be 14336, which lies in the empty part of the image, so a
    // narrowed offset would read zeros instead of the container.
    const int64_t offset = (int64_t(1) << 32) + 7 * 2048;
    const MovieFolder f(json{{"movies", {movie("late", {{"ENGLISH", audioEntry(offset, size)}})}}});
    const fs::path iso = f.tmp / "disc.iso";
    // Creates the file first, as resize_file needs an existing one.
    std::ofstream(iso, std::ios::binary).put(0);
    fs::resize_file(iso, uint64_t(offset));
    {
        // Opened for both reading and writing, because writing alone would truncate the image and
        // lose the size just set.
        std::fstream out(iso, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(offset);
        out.write(reinterpret_cast<const char*>(ImageFolder::kContainer.data()), std::streamsize(size));
        ASSERT_TRUE(out.good());
    }
    const auto library = f.load({"sorvanne", "--iso", iso.string()});
    ASSERT_TRUE(library && library->isoAvailable());
    EXPECT_EQ(library->open(*library->info("LATE"))->pictures.size(), 2u);
}

TEST(MovieLibrary, OpensTheLanguageVersionOrElseEnglish) {
    const int64_t size = int64_t(ImageFolder::kContainer.size());
    // The Spanish place, 999, is past the end of the 56-byte image. Code 3 therefore shows that a
    // bad entry in the chosen language is reported and not replaced by the English one, which
    // would open.
    const ImageFolder f(json{{"movies",
                          {movie("Both", {{"ENGLISH", audioEntry(16, size)}, {"SPANISH", audioEntry(999, 1)}}),
                           movie("EnglishOnly", {{"ENGLISH", audioEntry(16, size)}})}}});
    const auto library = f.load("spanish");
    EXPECT_EQ(library->language, "SPANISH");
    EXPECT_EQ(library->audioLanguage(*library->info("both")), "SPANISH");
    EXPECT_EQ(openError(*library, "both")->first, 3);  // the Spanish entry was read
    EXPECT_EQ(library->audioLanguage(*library->info("ENGLISHONLY")), "ENGLISH");
    EXPECT_EQ(openError(*library, "englishonly"), std::nullopt);
    EXPECT_EQ(library->info("nothing"), nullptr);
}

// What the catalogue only carries is taken as the converter wrote it: one odd entry costs nothing.
TEST(AllowanceMovies, VideoValuesAreCarriedAsTheyStand) {
    struct Case {
        const char* key;
        json value;
    };
    const Case cases[] = {
        {"width", 0},          {"width", -1},       {"width", INT64_MAX}, {"height", 0},     {"height", INT64_MIN},
        {"fps", 0},            {"fps", -25.0},      {"fps", 1e308},       {"frames", -1},    {"frames", INT64_MAX},
        {"duration", -1.5},    {"duration", 1e308}, {"duration", 0},
    };
    json movies = json::array();
    for (size_t i = 0; i < std::size(cases); ++i) {
        json m = movie("M" + std::to_string(i), json::object());
        m["video"][cases[i].key] = cases[i].value;
        movies.push_back(m);
    }
    movies.push_back(movie("PLAIN", json::object()));
    const auto library = MovieFolder(json{{"movies", movies}}).load();
    ASSERT_TRUE(library);
    // No odd entry is dropped and none spoils its neighbours: 13 cases and the plain movie make
    // 14.
    EXPECT_EQ(library->movies.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const MovieInfo::Video& v = library->info("M" + std::to_string(i))->video;
        const std::map<std::string, json> read = {{"width", v.width}, {"height", v.height}, {"fps", v.fps},
                                                  {"frames", v.frames}, {"duration", v.duration}};
        // Compared as JSON numbers, so the integer 0 written for fps equals the 0.0 read back as a
        // floating-point value.
        EXPECT_EQ(read.at(c.key), c.value) << c.key;
    }
}

// --lang is taken as typed, known to the front end or not: movies without that language open
// their ENGLISH version.
TEST(AllowanceMovies, AnyLanguageOnTheCommandLineIsTaken) {
    TempFolder tmp;
    tmp.write("frontend/index.json", R"({"languages": ["german", "english"]})");
    for (const char* typed : {"Italian", "klingon", "", "ENGLISH"}) {
        testing::internal::CaptureStderr();
        // The front end lists german first, so a fallback to it would show here. The typed word
        // comes back with its case unchanged.
        EXPECT_EQ(MovieLibrary::uiLanguage(tmp.path(), {"sorvanne", "--lang", typed}), typed);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << typed;
    }
    const int64_t size = int64_t(ImageFolder::kContainer.size());
    const ImageFolder f(json{{"movies", {movie("A", {{"ENGLISH", audioEntry(16, size)}})}}});
    // No language is passed to the load, so it comes from --lang and is kept in upper case.
    const auto library = f.MovieFolder::load({"sorvanne", "--iso", (f.tmp / "disc.iso").string(), "--lang", "klingon"});
    ASSERT_TRUE(library);
    EXPECT_EQ(library->language, "KLINGON");
    EXPECT_EQ(library->audioLanguage(*library->info("A")), "ENGLISH");
    EXPECT_EQ(openError(*library, "A"), std::nullopt);
}

// Goes down the ranking: the word after --lang, then the first language the front end lists, then
// english when the file is missing or its list is empty. A --lang with nothing after it counts as
// not given.
TEST(MovieLibrary, ChoosesTheLanguageFromTheCommandLineTheFrontEndOrEnglish) {
    TempFolder tmp;
    EXPECT_EQ(MovieLibrary::uiLanguage(tmp.path(), {"sorvanne"}), "english");
    tmp.write("frontend/index.json", R"({"languages": []})");
    EXPECT_EQ(MovieLibrary::uiLanguage(tmp.path(), {"sorvanne"}), "english");
    tmp.write("frontend/index.json", R"({"languages": ["german", "english"]})");
    EXPECT_EQ(MovieLibrary::uiLanguage(tmp.path(), {"sorvanne"}), "german");
    EXPECT_EQ(MovieLibrary::uiLanguage(tmp.path(), {"sorvanne", "--lang", "English"}), "English");
    EXPECT_EQ(MovieLibrary::uiLanguage(tmp.path(), {"sorvanne", "--lang"}), "german");
}

TEST(MovieLibrary, PreparesSubtitleCuesForItsLanguage) {
    // The first text exercises the clean-up: the caret becomes a line break, runs of spaces shrink
    // and the ends are trimmed, giving "Uno" and "dos" on two lines. The second holds only white
    // space and yields no cue.
    const json cues = {
        {{"start", 1.0}, {"end", 2.0}, {"text", {{"SPANISH", "  Uno   ^  dos  "}, {"ENGLISH", "One"}}},
         {"textB", {{"SPANISH", "Abajo"}, {"ENGLISH", "Below"}}}},
        {{"start", 3.0}, {"end", 4.0}, {"text", {{"SPANISH", " \t\n "}}}},
        {{"start", 5.0}, {"end", 6.0}, {"textB", {{"SPANISH", "Solo B"}, {"ENGLISH", "B only"}}}},
    };
    const MovieFolder f(json{{"movies",
                          {movie("story", json::object(), {{"tutorial", false}, {"cues", cues}}),
                           movie("tutorial", json::object(), {{"tutorial", true}, {"cues", cues}}),
                           movie("plain", json::object())}}});
    struct Case {
        const char* language;
        const char* name;
        std::vector<std::string> texts;
    };
    // A tutorial movie joins textB below text, while a story movie uses text alone, so its third
    // cue disappears. In English a story movie gets no cues even though the text exists; a
    // tutorial still does.
    const Case cases[] = {
        {"SPANISH", "story", {"Uno\ndos"}},
        {"SPANISH", "tutorial", {"Uno\ndos\nAbajo", "Solo B"}},
        {"ENGLISH", "story", {}},
        {"ENGLISH", "tutorial", {"One\nBelow", "B only"}},
        {"SPANISH", "plain", {}},
    };
    for (const Case& c : cases) {
        const auto library = f.load({"sorvanne"}, std::nullopt, c.language);
        std::vector<std::string> texts;
        for (const SubtitleCue& cue : library->subtitleCues(*library->info(c.name))) texts.push_back(cue.text);
        EXPECT_EQ(texts, c.texts) << c.language << " " << c.name;
    }
    const auto library = f.load({"sorvanne"}, std::nullopt, "spanish");
    const auto first = library->subtitleCues(*library->info("tutorial"));
    // Index 1 is the third cue in the file, as the blank one was dropped; the times must move
    // along with the text.
    EXPECT_EQ(first[1].start, 5.0);
    EXPECT_EQ(first[1].end, 6.0);
}

TEST(MovieLibrary, ReadsRaceMoviesOfKnownNamesWithTheLaterCollectionWinning) {
    const MovieFolder f(json{{"movies", {movie("Intro_A", json::object()), movie("INTRO_B", json::object()),
                                     movie("Outro", json::object())}}});
    auto values = [](json v) { return json{{"values", std::move(v)}}; };
    f.tmp.write("map-data/DISC/gameplay.json",
                json{{"collections",
                      {values({{"EventID", "1.10.1"}, {"IntroMovie", "intro_a"}, {"Name", "ten"}}),
                       values({{"EventID", "1.9.1"}, {"OutroMovie", "outro"}}),
                       values({{"EventID", "1.10.1"}, {"IntroMovie", "INTRO_B"}}),
                       values({{"EventID", "1.10.1"}, {"IntroMovie", "MISSING"}}),
                       values({{"EventID", "2.x.1"}, {"IntroMovie", 7}, {"OutroMovie", "Outro"}}),
                       values({{"EventID", 3}, {"IntroMovie", "INTRO_A"}}), json("loose"), json{{"values", 1}}}}}
                    .dump());
    auto library = f.load();
    // The later INTRO_B replaces intro_a, but the still later MISSING names no movie in the
    // catalogue and so doesn't displace it.
    EXPECT_EQ(library->raceMovies("1.10.1").intro, "INTRO_B");
    // A row can also be found by its Name. Only the first collection has this one, so it keeps
    // that collection's movie although the event id has since moved on.
    EXPECT_EQ(library->raceMovies("ten").intro, "INTRO_A");
    EXPECT_EQ(library->raceMovies("1.9.1").outro, "OUTRO");
    EXPECT_FALSE(library->raceMovies("1.9.1").intro);
    EXPECT_FALSE(library->raceMovies("1.10.1").outro);
    std::vector<std::string> events;
    for (const auto& row : library->raceTable()) events.push_back(row.event);
    // Ids are ordered by number, part by part: 9 comes before 10, which plain text order would
    // reverse. Rows with a numeric EventID or malformed values are skipped, while 2.x.1 stays for
    // its outro although its intro is no string.
    EXPECT_EQ(events, (std::vector<std::string>{"1.9.1", "1.10.1", "2.x.1"}));

    f.tmp.write("map-data/DISC/gameplay.json", "not json");
    // A broken gameplay.json costs only the race table; the library itself still loads.
    EXPECT_TRUE(f.load()->raceTable().empty());
}

TEST(MovieLibrary, KeysMoviesByUpperCaseNameTheLaterEntryWinning) {
    const MovieFolder f(json{{"movies", {movie("psa", {{"ENGLISH", audioEntry(1, 1)}}), movie("PSA", json::object()),
                                     movie("Attract_Movie", json::object()), movie("STORYFMV_X", json::object()),
                                     movie("other", json::object())}}});
    // The warning about a repeated id goes to standard error, so it has to be captured around the
    // load.
    testing::internal::CaptureStderr();
    const auto library = f.load();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find((f.root / "movies.json").string() + ": movies[1] repite el id «PSA» de movies[0]; vale el último\n"),
              std::string::npos)
        << told;
    ASSERT_EQ(library->movies.size(), 4u);
    // The first entry had an English file and the second none, so an empty map shows that the
    // second won.
    EXPECT_TRUE(library->info("Psa")->audioByLanguage.empty());
    // The volume follows from the movie's name: 50, 65 or 80 out of 127, where a name without a
    // level of its own gets the same 80 as a story movie.
    EXPECT_FLOAT_EQ(MovieLibrary::volume(*library->info("psa")), 50.0f / 127.0f);
    EXPECT_FLOAT_EQ(MovieLibrary::volume(*library->info("attract_movie")), 65.0f / 127.0f);
    EXPECT_FLOAT_EQ(MovieLibrary::volume(*library->info("storyfmv_x")), 80.0f / 127.0f);
    EXPECT_FLOAT_EQ(MovieLibrary::volume(*library->info("other")), 80.0f / 127.0f);
}

TEST(Movies, PreparesEachFolderOnceWithOneLine) {
    const MovieFolder f(json{{"movies", {movie("A", json::object())}}});
    Movies movies;
    std::vector<std::string> lines;
    movies.log = [&](const std::string& line) { lines.push_back(line); };
    const MovieLibrary::Places places{{"sorvanne", "--lang", "spanish"}, std::nullopt, f.tmp / "home"};
    const MovieLibrary* library = movies.prepare(f.root, std::nullopt, places);
    ASSERT_TRUE(library);
    // The same pointer and no second log line show that the folder was loaded once and its library
    // kept.
    EXPECT_EQ(movies.prepare(f.root, std::nullopt, places), library);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Películas: 1 en movies.json · idioma SPANISH · sin ISO: no encuentro la ISO (" +
                            (f.tmp / "original" / "DISC.iso").string() + ")");
    TempFolder empty;
    // A folder without movies.json gives null and stays silent, on the first call as on the
    // second.
    EXPECT_FALSE(movies.prepare(empty.path(), std::nullopt, places));
    EXPECT_FALSE(movies.prepare(empty.path(), std::nullopt, places));
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace sorvanne::test
