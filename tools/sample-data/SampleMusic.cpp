// music/ of the sample data: music.json with the licensed project (three songs, looping
// ambiences, the title music and the pursuit cues) and two pursuit projects, their banks of streams, and mixmaps.json; and the
// "Ambience" map that effects.json carries.
//
// The streams cover what the reader must handle: raw and coded frames, mono and stereo, 32000 and
// 22050 Hz, a last block whose count is not a multiple of 28, an "SCCl" between data blocks, and
// one wave longer than 4 s. The city ambience is a 1 kHz tone at 22050 Hz, a whole number of
// periods long, so it loops without a seam.
#include "SampleFiles.h"
#include "SampleMusicStream.h"

#include <cmath>
#include <numbers>

namespace sample {
namespace {

using music::Bytes;
using music::PCM;
using music::StreamShape;

// Event ids of the licensed project, as the songs and ambience zones name them.
constexpr int kSongCalleCero = 0x10001, kSongLuces = 0x10002, kAmbienceCity = 0x10003, kAmbienceFE = 0x10004,
              kSongMenu = 0x10005, kSongEnd = 0x10006, kAmbienceSafehouse = 0x10007, kAmbienceShop = 0x10008,
              kAmbienceLot = 0x10009, kCueFirst = 0x10010, kReservedFirst = 0x10100;
// The title screen's event, as the director sends it.
constexpr int kTitle = 29704135;

// A chord of sines with a slow swell, each side its own mix of the notes.
std::vector<PCM> musicChord(int rate, double seconds, const std::vector<double>& notes, bool stereo, double amplitude) {
    const size_t frames = size_t(std::lround(rate * seconds));
    std::vector<PCM> sides(stereo ? 2 : 1, PCM(frames));
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate, swell = 0.75 + 0.25 * std::sin(2 * std::numbers::pi * 0.5 * t);
        for (size_t s = 0; s < sides.size(); ++s) {
            double v = 0;
            for (size_t n = 0; n < notes.size(); ++n) {
                const double weight = stereo ? ((n + s) % 2 ? 0.4 : 1.0) : 1.0;
                v += weight * std::sin(2 * std::numbers::pi * notes[n] * t);
            }
            sides[s][i] = int16_t(std::lround(amplitude * swell * v / double(notes.size())));
        }
    }
    return sides;
}

// A steady tone: no swell, so its end meets its start when it holds whole periods.
PCM musicTone(int rate, int frames, double hz, double amplitude) {
    PCM out(size_t(frames), 0);
    for (int i = 0; i < frames; ++i) out[size_t(i)] = int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
    return out;
}

// One bank file and the sample arrays of its streams.
struct MusicBank {
    Bytes bytes;
    Json samples = Json::array();

    void add(const std::vector<PCM>& channels, const StreamShape& shape) {
        const Bytes s = music::stream(channels, shape);
        const int64_t frames = int64_t(channels.front().size());
        samples.push_back({int64_t(bytes.size()), int64_t(s.size()), frames * 1000 / shape.rate, shape.rate,
                           int64_t(channels.size()), frames});
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
};

// A wave node, its own part; one that loops goes back to itself whatever the control (the
// greatest bound wins).
Json musicNode(int wave, int ref, bool loops = false) {
    Json n = Json::array({wave, 0, loops ? 248 : 0, 0, 0, ref, 0, 0});
    if (loops) n.push_back(Json::array({Json::array({0, 127, ref})}));
    return n;
}

Json branch(int min, int max, int dest) { return Json::array({min, max, dest}); }

// [wave, section, b3, b4, flags, ref, -, event, branches]
Json graphNode(int wave, int ref, Json branches, int router = 0, int event = 0) {
    return Json::array({wave, 0, 0, router, 0, ref, 0, event, std::move(branches)});
}

Json action(int type, int sub, int index, int value) { return Json::array({type, sub, index, value}); }
Json jump(int node) { return action(4, 3, node, 0); }
// Conditions: 9 «if =», 10 «else if =»; operand source 13 reads the track (3 its part, 4 playing).
Json ifEqual(int source, int index, int value) { return action(1, 9 << 4 | source, index, value); }
Json elseIfEqual(int source, int index, int value) { return action(1, 10 << 4 | source, index, value); }
Json endIf() { return action(1, 0x40, 0, 0); }
// A game callback: the director hears `id` with `param`.
Json callback(int id, int param) { return action(13, 15, param, id); }
// The channel's volume: at once, or ramped over `ms`.
Json volumeNow(int volume) { return action(8, 13, volume, 0); }
Json volumeRamp(int volume, int ms) { return action(5, 12, volume, ms); }

Json programEvent(int index, int id, const std::string& name, Json actions) {
    return {{"index", index}, {"id", id}, {"name", name}, {"actions", std::move(actions)}};
}

// The licensed project's nodes by number.
enum LicensedNode { kNodeCalleCero, kNodeLuces, kNodeCity, kNodeFE, kNodeMenuSong, kNodeSongEnd, kNodeTitle, kNodeCue };
// Its variables by number.
enum LicensedVar { kVarAmbState, kVarRapSheet };

// A song starts at full volume and runs into the marker that says it ended.
Json songProgram(int node) { return Json::array({volumeNow(127), jump(node)}); }

// A zone's ambience: a change of zone inside ambience ("ambstate" 1) swells in from half volume,
// anything else comes in at once.
Json ambienceProgram(int node, int volume) {
    return Json::array({ifEqual(0, kVarAmbState, 1), volumeNow(volume / 2), volumeRamp(volume, 1200), elseIfEqual(0, kVarAmbState, 0),
                        volumeNow(volume), endIf(), jump(node)});
}

Json licensedProject(const fs::path& dir) {
    MusicBank bank;
    // Song: five seconds of stereo, long enough to decode off the frame thread.
    bank.add(musicChord(32000, 5.0, {220, 277.18, 329.63}, true, 9000), {.rate = 32000, .blockSamples = 28 * 256, .countBlock = true});
    // Song: mono at 22050 Hz opening on raw frames; 66150 samples end on a partial frame.
    bank.add(musicChord(22050, 3.0, {196, 246.94, 293.66}, false, 8000), {.rate = 22050, .blockSamples = 28 * 100, .rawFrames = 4});
    // City ambience: the 1 kHz tone, 1000 periods.
    bank.add({musicTone(22050, 22050, 1000, 6000)}, {.rate = 22050, .blockSamples = 28 * 128});
    // Front-end ambience, all raw frames; without a rate or channel tag (32000 Hz mono).
    bank.add(musicChord(32000, 1.5, {130.81, 164.81}, false, 5000),
             {.rate = 32000, .rateTag = false, .channelsTag = false, .blockSamples = 28 * 200, .rawFrames = 1 << 20});
    // The menus' song, the title music and the short cue that ends a pursuit.
    bank.add(musicChord(32000, 2.5, {261.63, 329.63, 392}, true, 8000), {.rate = 32000, .blockSamples = 28 * 250});
    bank.add(musicChord(32000, 2.0, {174.61, 220, 261.63}, true, 7000), {.rate = 32000, .blockSamples = 28 * 250});
    bank.add(musicChord(32000, 0.5, {440, 554.37}, false, 7000), {.rate = 32000, .blockSamples = 28 * 100});
    writeBytes(dir / "LICENSED.mus", bank.bytes);

    const Json toSongEnd = Json::array({branch(0, 127, kNodeSongEnd)});
    const Json nodes = Json::array({
        graphNode(1, kNodeCalleCero, toSongEnd), graphNode(2, kNodeLuces, toSongEnd), musicNode(3, kNodeCity, true),
        musicNode(4, kNodeFE, true), graphNode(5, kNodeMenuSong, toSongEnd),
        graphNode(-3, kNodeSongEnd, Json::array(), 0, kSongEnd), musicNode(6, kNodeTitle, true), graphNode(7, kNodeCue, Json::array()),
    });
    Json events = Json::array({
        programEvent(0, kSongCalleCero, "song_calle_cero", songProgram(kNodeCalleCero)),
        programEvent(1, kSongLuces, "song_luces", songProgram(kNodeLuces)),
        programEvent(2, kAmbienceCity, "amb_city", ambienceProgram(kNodeCity, 127)),
        programEvent(3, kAmbienceFE, "amb_fe", ambienceProgram(kNodeFE, 127)),
        programEvent(4, kSongMenu, "song_menu", songProgram(kNodeMenuSong)),
        programEvent(5, kSongEnd, "song_end", Json::array({callback(1, 0)})),
        // The title music: quieter when the player has a rap sheet to show.
        programEvent(6, kTitle, "title", Json::array({ifEqual(0, kVarRapSheet, 0), volumeNow(127), elseIfEqual(0, kVarRapSheet, 1),
                                                      volumeNow(90), endIf(), jump(kNodeTitle)})),
        programEvent(7, kAmbienceSafehouse, "amb_safehouse", ambienceProgram(kNodeFE, 100)),
        programEvent(8, kAmbienceShop, "amb_shop", ambienceProgram(kNodeFE, 110)),
        programEvent(9, kAmbienceLot, "amb_lot", ambienceProgram(kNodeCity, 90)),
    });
    // The pursuit cues sit at positions 50 and up, two per pursuit project; the places before them
    // are held by events nothing sends.
    for (int i = int(events.size()); i < 50; ++i)
        events.push_back(programEvent(i, kReservedFirst + i, "reserved_" + std::to_string(i), Json::array()));
    for (int k = 0; k < 4; ++k)
        events.push_back(programEvent(50 + k, kCueFirst + k, std::string("cue_") + char('a' + k / 2) + (k % 2 ? "_busted" : "_escape"),
                                      Json::array({volumeNow(k % 2 ? 80 : 127), jump(kNodeCue)})));
    return {{"name", "LICENSED"},
            {"mus", "LICENSED.mus"},
            {"nodes", nodes},
            {"events", events},
            {"samples", bank.samples},
            {"vars", Json::array({Json{{"name", "ambstate"}, {"value", 0}}, Json{{"name", "rapsheet"}, {"value", 0}}})}};
}

// The Wayloom ids of the pursuit flow's events, as the pursuit projects answer them.
constexpr int kFlowStop = 46398097, kFlowNeutral = 46193775, kFlowLose = 48833071, kFlowWin = 38898709, kFlowElude = 45323833,
              kFlowEndWin = 48398670, kFlowEndBusted = 38561910, kFlowStart = 40792706;
constexpr int kPursuitIntro = 0x20002;

// The pursuit graph's nodes by number.
enum PursuitNode {
    kIntro, kNeutralA, kNeutralB, kLoseA, kLoseB, kWinA, kWinB, kEludeA, kEludeB,
    kWinEnd, kLoseEnd, kEludeEnd, kEndPause1, kEndPause2, kLoseVia, kOffGraph = 99
};

Json pursuitEvent(int index, int id, const char* name, Json actions) {
    return {{"index", index}, {"id", id}, {"name", name}, {"actions", std::move(actions)}};
}

// A pursuit project's bank: three intensities of one theme, an ending and a quiet pause. Each part
// loops on its own waves, the control value choosing between them; the flow's events jump to the
// parts, the intro marker's program sets the variables the later events test, and the endings run
// into a pause part and off the graph.
Json pursuitProject(const fs::path& dir, const std::string& name, double root) {
    MusicBank bank;
    bank.add(musicChord(32000, 2.0, {root, root * 1.5}, true, 7000), {.rate = 32000, .blockSamples = 28 * 300});
    bank.add(musicChord(32000, 2.0, {root, root * 1.25, root * 1.5, root * 2}, true, 9000), {.rate = 32000, .blockSamples = 28 * 300, .countBlock = true});
    bank.add(musicChord(22050, 1.0, {root * 2}, false, 6000), {.rate = 22050, .blockSamples = 28 * 90});
    bank.add(musicChord(32000, 3.0, {root * 0.75, root, root * 1.5}, true, 8000), {.rate = 32000, .blockSamples = 28 * 300});
    bank.add(musicChord(32000, 1.5, {root * 0.5, root * 0.75}, true, 3000), {.rate = 32000, .blockSamples = 28 * 300});
    writeBytes(dir / (name + ".mus"), bank.bytes);

    const Json nodes = Json::array({
        graphNode(-3, kNeutralA, Json::array({branch(0, 127, kNeutralA)}), 0, kPursuitIntro),
        // Calm at a low control value, the fuller wave above it; both leave through router 1.
        graphNode(1, kNeutralA, Json::array({branch(0, 63, kNeutralA), branch(63, 127, kNeutralB)}), 1),
        graphNode(2, kNeutralA, Json::array({branch(0, 127, kNeutralA)}), 1),
        graphNode(2, kLoseA, Json::array({branch(0, 90, kLoseA), branch(90, 127, kLoseB)})),
        graphNode(3, kLoseA, Json::array({branch(0, 127, kLoseA)})),
        graphNode(1, kWinA, Json::array({branch(0, 40, kWinA), branch(40, 127, kWinB)})),
        graphNode(2, kWinA, Json::array({branch(0, 127, kWinA)})),
        graphNode(3, kEludeA, Json::array({branch(0, 64, kEludeA), branch(64, 127, kEludeB)})),
        graphNode(1, kEludeA, Json::array({branch(0, 127, kEludeA)})),
        graphNode(4, kWinEnd, Json::array({branch(0, 127, kEndPause2)})),
        graphNode(4, kLoseEnd, Json::array({branch(0, 127, kEndPause1)})),
        graphNode(4, kEludeEnd, Json::array({branch(0, 127, kEndPause1)})),
        graphNode(5, kEndPause1, Json::array({branch(0, 127, kOffGraph)})),
        graphNode(5, kEndPause2, Json::array({branch(0, 127, kOffGraph)})),
        // The short stinger between neutral and lose.
        graphNode(3, kLoseA, Json::array({branch(0, 127, kLoseA)})),
    });
    // Variables: 0 the section reached, 1 set half a second into the pursuit.
    const Json events = Json::array({
        pursuitEvent(0, kFlowStart, "EVT_START", Json::array({jump(kIntro)})),
        pursuitEvent(1, kPursuitIntro, "intro",
                     Json::array({action(8, 6, 0, 1), action(13, 15, 0, 1), action(2, 12, 500, 0), action(8, 6, 1, 1)})),
        pursuitEvent(2, kFlowNeutral, "EVT_NEUTRAL", Json::array({jump(kNeutralA)})),
        pursuitEvent(3, kFlowLose, "EVT_LOSE", Json::array({ifEqual(0, 0, 1), jump(kLoseA), endIf()})),
        pursuitEvent(4, kFlowWin, "EVT_WIN", Json::array({jump(kWinA), action(8, 6, 0, 3)})),
        pursuitEvent(5, kFlowElude, "EVT_ELUDE", Json::array({jump(kEludeA)})),
        // From elude the escape ends on its own ending; only music that plays has one.
        // Each ending asks the licensed project for its cue: 0 an escape, 1 an arrest.
        pursuitEvent(6, kFlowEndWin, "EVT_ENDWIN",
                     Json::array({ifEqual(13, 3, kEludeA), jump(kEludeEnd), elseIfEqual(13, 4, 1), jump(kWinEnd), endIf(), callback(3, 0)})),
        pursuitEvent(7, kFlowEndBusted, "EVT_ENDBUSTED", Json::array({ifEqual(13, 4, 1), jump(kLoseEnd), endIf(), callback(3, 1)})),
        pursuitEvent(8, kFlowStop, "EVT_STOP", Json::array({action(4, 15, 0, 0)})),
    });
    return {{"name", name},
            {"mus", name + ".mus"},
            {"nodes", nodes},
            {"events", events},
            {"samples", bank.samples},
            {"vars", Json::array({Json{{"name", "seccion"}, {"value", 0}}, Json{{"name", "listo"}, {"value", 0}}})},
            {"routers", Json::array({Json::array({Json::array({kLoseVia, kLoseA})})})},
            {"parts", {{"NEUTRAL", kNeutralA}, {"LOSE", kLoseA}, {"WIN", kWinA}, {"ELUDE", kEludeA}, {"WIN_END", kWinEnd},
                       {"LOSE_END", kLoseEnd}, {"ELUDE_END", kEludeEnd}, {"ENDPAUSE_1", kEndPause1}, {"END_PAUSE_2", kEndPause2}}}};
}

// A mix level word: bits 16–31 the level, bits 0–15 another field. Converters write the word as
// 32 unsigned bits or as a signed 32-bit number; the sample writes both.
uint32_t packed(int high, int low) { return uint32_t(uint16_t(high)) << 16 | uint16_t(low); }
int32_t packedSigned(int high, int low) { return int32_t(packed(high, low)); }

Json mixChannel(const char* name, const char* input, int level, bool asSigned = false) {
    const Json word = asSigned ? Json(packedSigned(level, 7)) : Json(packed(level, 7));
    return {{"name", name}, {"inputNames", Json::array({input})}, {"values", {0, word}}};
}

Json mixMaps() {
    const Json channels =
        Json::array({mixChannel("FE", "Licensed", -1000), mixChannel("In Game", "Licensed", 150),
                     mixChannel("FE", "Composed", -200, true), mixChannel("In Game", "Composed", 0),
                     mixChannel("Ambience", "Ambience", -450, true), mixChannel("IG Ambience", "Ambience", -650)});
    const Json ducker = {{"name", "Speech Ducker"}, {"values", {0, packedSigned(-3, -555)}}};
    return {{"maps",
             {{"MAPOUTPUT",
               {{"states", Json::array({Json{{"name", "MUSIC"}, {"masterChannels", channels}},
                                        Json{{"name", "MAIN"}, {"eventCtls", Json::array({ducker})}}})}}}}}};
}

}  // namespace

Json ambienceParameterMap() {
    // Over the city and well beyond: the south-west quarter is the city's zone 1, the north-east
    // one zone 2 (the music test's car stands at 1660, 2410), the south-east zone 3 has no event.
    return {{"name", "Ambience"},
            {"rect", {0.0, 0.0, 3200.0, 3200.0}},
            {"sets", Json::array({Json::array({0}), Json::array({1}), Json::array({2}), Json::array({3})})},
            {"quads", {1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0}}};
}

void writeMusic(const fs::path& dataFolder) {
    const fs::path dir = dataFolder / "music";
    const Json projects = Json::array({licensedProject(dir), pursuitProject(dir, "PURSUIT_A", 110), pursuitProject(dir, "PURSUIT_B", 146.83)});
    const Json songs = Json::array({Json{{"index", 0}, {"artist", "Los Semáforos"}, {"title", "Calle Cero"}, {"album", "Noche"}, {"defPlay", "AL"}, {"pathEvent", kSongCalleCero}},
                                    Json{{"index", 1}, {"artist", "Marea Baja"}, {"title", "Luces del Puerto"}, {"album", "Muelle"}, {"defPlay", "IG"}, {"pathEvent", kSongLuces}},
                                    Json{{"index", 2}, {"artist", "Club Dársena"}, {"title", "Garaje Abierto"}, {"album", "Menú"}, {"defPlay", "FE"}, {"pathEvent", kSongMenu}}});
    // The city's zones, then the front end's: 9 the safehouse, 10 the shops, 11 the menus, 12 the car lot.
    const Json ambience = Json::array({Json{{"zone", 1}, {"id", kAmbienceCity}}, Json{{"zone", 2}, {"id", kAmbienceCity}},
                                       Json{{"zone", 9}, {"id", kAmbienceSafehouse}}, Json{{"zone", 10}, {"id", kAmbienceShop}},
                                       Json{{"zone", 11}, {"id", kAmbienceFE}}, Json{{"zone", 12}, {"id", kAmbienceLot}}});
    writeJson(dir / "music.json", {{"projects", projects}, {"songs", songs}, {"ambience", ambience}});
    writeJson(dir / "mixmaps.json", mixMaps());
}

}  // namespace sample
