// The data readers as libFuzzer targets: $SORVANNE_FUZZ_READER names the reader, and
// $SORVANNE_FUZZ_SEED a seed file whose name and folder tell a reader of several files which one
// the input stands for. A reader may refuse an input with Error; anything else — a sanitizer
// report, another exception, a signal, a slow input — is a finding. scripts/fuzz runs them.
#include "ai/AIModel.h"
#include "ai/AITables.h"
#include "ai/AIVehicle.h"
#include "ai/PoliceHeli.h"
#include "ai/RoadNet.h"
#include "app/AppIcon.h"
#include "app/Options.h"
#include "app/Startup.h"
#include "audio/music/AmbienceMap.h"
#include "audio/music/MusicDecoder.h"
#include "audio/music/MusicLibrary.h"
#include "audio/music/MusicMix.h"
#include "audio/music/MusicSystem.h"
#include "audio/music/MusicTrack.h"
#include "audio/radio/PoliceRadio.h"
#include "audio/radio/RadioLibrary.h"
#include "audio/radio/Sibilon.h"
#include "audio/sfx/EngineAudioSpec.h"
#include "audio/sfx/SFXCodec.h"
#include "audio/sfx/SFXLibrary.h"
#include "audio/sfx/SFXMixer.h"
#include "audio/sfx/SFXWorld.h"
#include "audio/sfx/TurboAudio.h"
#include "audio/sfx/VarnoData.h"
#include "audio/sfx/VarnoSynth.h"
#include "career/Career.h"
#include "career/CareerSave.h"
#include "core/Collision.h"
#include "core/DataLocator.h"
#include "core/DiscProbe.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/GLB.h"
#include "core/GameData.h"
#include "core/JsonParse.h"
#include "core/OptionTable.h"
#include "core/SettingsFile.h"
#include "core/Warn.h"
#include "frontend/FEAssets.h"
#include "frontend/FEDrawList.h"
#include "frontend/FERuntime.h"
#include "fx/EffectsGPU.h"
#include "fx/CarMarkers.h"
#include "fx/EffectsLibrary.h"
#include "fx/LightFlares.h"
#include "fx/ParticleSystem.h"
#include "garage/CarTuning.h"
#include "garage/FECameraMover.h"
#include "garage/GarageInfo.h"
#include "garage/GarageMenus.h"
#include "garage/GarageMods.h"
#include "garage/GarageScene.h"
#include "crash/CrashData.h"
#include "input/LightBarConfig.h"
#include "movies/MPEG2Decoder.h"
#include "movies/MovieLibrary.h"
#include "movies/MoviePlayer.h"
#include "movies/Movies.h"
#include "physics/FlatGround.h"
#include "physics/PhysicsFile.h"
#include "platform/gpu/DiskCache.h"
#include "quickrace/MultiplayerSettings.h"
#include "quickrace/QuickRaceData.h"
#include "race/RaceCourse.h"
#include "race/RaceData.h"
#include "race/RaceDriver.h"
#include "race/RaceGrid.h"
#include "race/RaceRoute.h"
#include "race/RaceWorld.h"
#include "render/SceneShading.h"
#include "render/TextureCache.h"
#include "script/Lua50.h"
#include "script/LuaVM.h"
#include "script/RaceScriptActivity.h"
#include "script/ScriptActivity.h"
#include "vehicle/Car.h"
#include "vehicle/CarPresets.h"
#include "vehicle/CarSkin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;
using namespace sorvanne;

namespace {

using Bytes = std::vector<uint8_t>;

// A rule the user's files must keep was broken: a finding, as a crash is.
[[noreturn]] void lost(const std::string& what) {
    std::fprintf(stderr, "hallazgo: %s\n", what.c_str());
    std::abort();
}

// Times the lua target calls each function a chunk defines, as a handler is called frame after
// frame, and how many of its functions it calls: each call has the full budget, so more would make
// one input take seconds under the sanitizers.
constexpr int kHoardingFrames = 3;
constexpr size_t kHoardingFunctions = 4;

// An offset whose block end passes the top of the signed 64-bit range.
constexpr int64_t kFarOffset = std::numeric_limits<int64_t>::max() - 8;

std::string_view text(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Readers that load from a data folder get the input written into a scratch copy of the seed's
// folder, under the seed's own file name.
struct Scratch {
    fs::path roots[2];
    int turn = 0;
    bool placed = false;

    // The folder holding the input this time; two folders in turn, since some readers keep the
    // last folder they read.
    fs::path place(const fs::path& seed, const Bytes& input) {
        const fs::path& root = roots[turn++ % 2];
        writeFile(root / seed.filename(), input);
        placed = true;
        return root;
    }
    void restore(const fs::path& seed, const Bytes& original) {
        if (!placed) return;
        for (const fs::path& root : roots) writeFile(root / seed.filename(), original);
        placed = false;
    }
};

using Reader = std::function<void(const Bytes& input, const fs::path& seed, Scratch& scratch)>;

// The roads and the first car of the seed's data folder, read once: what the autopilot drives on.
struct RaceRig {
    std::optional<RoadNet> net;
    std::optional<VehicleSpecs> specs;
};

const RaceRig& raceRig(const fs::path& seed) {
    static const RaceRig rig = [&] {
        RaceRig r;
        const fs::path data = seed.parent_path();
        try {
            const std::vector<uint8_t> roads = readFileOrThrow(data / "roads.json");
            r.net.emplace(RoadNet::decode(text(roads)));
            const std::vector<uint8_t> physics = readFileOrThrow(data / "physics.json");
            for (const auto& [model, entry] : PhysicsFile::decode(text(physics)).vehicles)
                if (entry.specs && !r.specs) r.specs = entry.specs;
        } catch (const Error& e) {
            std::fprintf(stderr, "fuzz: sin carreteras o coche para las carreras: %s\n", e.what());
        }
        return r;
    }();
    return rig;
}

// The first events with a start, each laid out as a race lays it out and driven by the autopilot
// for a second, from a rolling start when the event has one.
void driveEvents(const RaceDatabase& db, const RaceBarrierLines& barriers, const RaceRig& rig) {
    constexpr float kDt = 1.0f / 60;
    if (!rig.net || !rig.specs) return;
    FlatGround ground;
    int driven = 0;
    for (const RaceEvent& event : db.events) {
        const RaceMarker* start = RaceCourse::startMarker(event);
        if (!start) continue;
        if (driven++ == 2) break;
        const int laps = RaceCourse::laps(event, std::nullopt);
        const RaceRoute route(*rig.net, barriers, *start, RaceCourse::gateMarkers(event), laps);
        const std::vector<RaceCourse::Gate> gates = RaceCourse::gates(event, laps, route.gateDistances, route.length());
        if (!gates.empty() && gates.back().lap != laps) lost("the last gate is not on the last lap");
        Car car;
        car.specs = rig.specs;
        const RaceRoute::Point head = route.sample(0);
        car.place(head.p + glm::vec3(0, 0, RaceGrid::kDropHeight), std::atan2(head.tangent.y, head.tangent.x), ground, 3);
        if (const std::optional<float> speed = RaceGrid::rollingStartSpeed(event)) RaceGrid::startRolling(car, *speed);
        const RaceOpponent rival = event.opponents.empty() ? RaceOpponent{} : event.opponents.front();
        RaceDriver driver(car, route, RaceGrid::skill(rival, false, 0, true), RaceGrid::catchUp(event, std::nullopt), 0,
                          event.kind == RaceEvent::Kind::drag, nullptr, rival.minPerformance.value_or(0.0f));
        float progress = 0;
        for (int frame = 0; frame < 60; ++frame) {
            driver.catchUpStep(kDt, progress + 50, progress, route.length(), event.kind == RaceEvent::Kind::speedtrap);
            Car::Input input;
            input.driver = driver.drive(kDt, progress, 0, {}, false, frame < 2);
            car.update(kDt, input, ground);
            progress = std::max(progress, route.project(car.position, progress, 40, 120).dist);
        }
    }
}

const std::map<std::string, Reader>& readers() {
    static const std::map<std::string, Reader> all = {
        {"glb", [](const Bytes& in, const fs::path&, Scratch&) { GLB::parse(in, "/fuzz"); }},
        {"collision", [](const Bytes& in, const fs::path&, Scratch&) { CollisionWorld::decodeTile(in, 0, 0); }},
        {"png", [](const Bytes& in, const fs::path&, Scratch&) { TextureCache::decodePNG(in); }},
        {"physics", [](const Bytes& in, const fs::path&, Scratch&) { PhysicsFile::decode(text(in)); }},
        {"roads", [](const Bytes& in, const fs::path&, Scratch&) { RoadNet::decode(text(in)); }},
        {"ai", [](const Bytes& in, const fs::path&, Scratch&) { AITables::decode(text(in)); }},
        // The flight sheet, then heights asked over it and far outside it.
        {"heli",
         [](const Bytes& in, const fs::path&, Scratch&) {
             const HeliSheet sheet = HeliSheet::decode(text(in));
             for (const float v : {-1e30f, -100.0f, 0.0f, 300.0f, 560.0f, 1e30f}) sheet.elevation(v, v);
         }},
        // world.json, zones.json or cars.json, by the seed's name.
        {"gamedata", [](const Bytes& in, const fs::path& seed, Scratch& s) { GameData data(s.place(seed, in)); }},
        // bounds.json, physics.json, effects.json or smackables.json, by the seed's name; never refuses.
        {"crash", [](const Bytes& in, const fs::path& seed, Scratch& s) { CrashData data(s.place(seed, in)); }},
        {"presets",
         [](const Bytes& in, const fs::path& seed, Scratch& s) { CarPresets::all(GameData(s.place(seed, in))); }},
        // A front-end package read, built and sent a message from every object to every address.
        {"fepackage",
         [](const Bytes& in, const fs::path&, Scratch&) {
             FEPackageRT rt(std::make_shared<const FEJPackage>(FEJPackage::decode(text(in), "fuzz.json")));
             rt.onGameMessage = [](uint32_t, FEObj*) {};
             for (const auto& obj : rt.all) {
                 for (const FEJResponse& r : obj->def->responses) rt.post(r.msg, obj->def->guid, obj.get());
                 obj->pos({1, 2, 3});
                 obj->setColor(0xFFFFFFFF);
                 rt.setVisible(obj.get(), true);
             }
             for (const FEJResponse& r : rt.def->responses) rt.post(r.msg, 0);
             for (int i = 0; i < 4 && !rt.queue.empty(); ++i) rt.processMessages();
             // Then what a drawn package meets every frame: script time and the draw lists.
             FEDrawList list;
             for (int frame = 0; frame < 3; ++frame) {
                 rt.advance(frame == 1 ? 1000000 : 33);
                 list.build({FEBatch{{&rt}, std::nullopt, std::nullopt}}, 640, 480);
             }
         }},
        // frontend/index.json, a font file, minimaps/index.json or a string table, by the seed's name.
        {"frontend",
         [](const Bytes& in, const fs::path& seed, Scratch&) {
             const std::string name = seed.filename().string(), folder = seed.parent_path().filename().string();
             std::string why;
             if (folder == "strings") FEAssets::decodeStrings(text(in), name, &why);
             else if (folder == "fonts") FEFont::build(FEJFont::decode(text(in), name), nullptr, 1, 1, false);
             else if (folder == "minimaps") FEAssets::MinimapIndex::decode(text(in), name);
             else FEJIndex::decode(text(in), name);
         }},
        // races.json, then what every race asks of its records: barrier lines, rival names, and the
        // first events' courses driven a little by the autopilot on the sample city's roads.
        {"races",
         [](const Bytes& in, const fs::path& seed, Scratch&) {
             const RaceDatabase db = RaceDatabase::decode(text(in));
             std::vector<std::pair<std::string, const RaceBarrierGroup*>> groups;
             for (const auto& [name, group] : db.barrierGroups) groups.emplace_back(name, &group);
             const RaceBarrierLines lines(groups);
             for (const RaceBarrierLines::Line& line : lines.lines) lines.crosses(line.a - 1.0f, line.b + 1.0f);
             for (const RaceBin& bin : db.bins) bin.bossName();
             driveEvents(db, lines, raceRig(seed));
         }},
        {"groupwalls", [](const Bytes& in, const fs::path&, Scratch&) { RaceWorld::decodeWalls(in); }},
        // A command line, one argument a line: the parse, the choice of mode and every option's
        // checked read end, and what a number or names row gives back is one it allows.
        {"options",
         [](const Bytes& in, const fs::path&, Scratch&) {
             std::vector<std::string> args = {"sorvanne"};
             const std::string_view all = text(in);
             for (size_t start = 0; start < all.size();) {
                 const size_t end = std::min(all.find('\n', start), all.size());
                 args.emplace_back(all.substr(start, end - start));
                 start = end + 1;
             }
             // Help is printed and ends the process.
             std::erase_if(args, [](const std::string& a) { return a == "-h" || a == "--help"; });
             selectMode(args, Options::parse(args));
             for (const OptionRow& row : optionRows()) {
                 if (row.kind == ValueKind::integer || row.kind == ValueKind::real) {
                     const std::optional<double> n = CommandLine::number(args, row.name);
                     if (n && !std::isnan(*n) && !(*n >= row.low && *n <= row.high))
                         lost(std::string(row.name) + " gave a number outside its range");
                 } else if (row.kind == ValueKind::names) {
                     const std::vector<std::string> names = optionNames(row);
                     if (const auto name = CommandLine::name(args, row.name))
                         if (std::find(names.begin(), names.end(), *name) == names.end())
                             lost(std::string(row.name) + " gave a name it does not have");
                 } else {
                     CommandLine::text(args, row.name);
                 }
             }
         }},
        // The user's settings.json, as the light bar loads its record from it; then another
        // feature saves its key, and every key the player had must still be somewhere: in the
        // new file, or in the unreadable file kept aside whole.
        {"settings",
         [](const Bytes& in, const fs::path&, Scratch& s) {
             setenv("XDG_DATA_HOME", s.roots[0].c_str(), 1);
             const fs::path file = s.roots[0] / "Sorvanne" / "settings.json", aside = file.string() + ".bad";
             fs::create_directories(file.parent_path());
             fs::remove(aside);
             writeFile(file, in);
             LightBar bar;
             SettingsFile::update("fuzzKey", 1);
             const auto written = readFile(file);
             const std::optional<JsonRead::Json> now = written ? JsonRead::treeIfValid(text(*written)) : std::nullopt;
             if (!now || !now->is_object() || now->value("fuzzKey", 0) != 1) lost("the new key was not saved");
             if (fs::exists(aside)) {
                 if (readFile(aside) != in) lost("the file kept aside is not the player's");
                 return;
             }
             const std::optional<JsonRead::Json> before = JsonRead::treeIfValid(text(in));
             if (!before || !before->is_object()) lost("an unusable file was written over");
             for (const auto& [key, value] : before->items())
                 if (key != "fuzzKey" && (!now->contains(key) || (*now)[key] != value)) lost("key " + key + " dropped");
         }},
        // The user's settings.json, as the sound and the police radio read theirs.
        {"audiosettings",
         [](const Bytes& in, const fs::path&, Scratch& s) {
             setenv("XDG_DATA_HOME", s.roots[0].c_str(), 1);
             fs::create_directories(s.roots[0] / "Sorvanne");
             writeFile(s.roots[0] / "Sorvanne" / "settings.json", in);
             SFXWorld::Settings sound = SFXWorld::readSettings();
             SFXWorld::applyArguments(sound, {"--volume", "0.5"});
             PoliceRadio::readSettings(SettingsFile::read("policeRadio"), {"--radio-log"});
         }},
        // The user's settings.json as the movie service reads its "movies" section.
        {"moviesettings",
         [](const Bytes& in, const fs::path&, Scratch& s) {
             writeFile(s.roots[0] / "settings.json", in);
             Movies::Settings::read(s.roots[0] / "settings.json", {});
         }},
        // The user's settings.json, as the quick race and the split screen read their records.
        {"quickracesettings",
         [](const Bytes& in, const fs::path&, Scratch& s) {
             setenv("XDG_DATA_HOME", s.roots[0].c_str(), 1);
             fs::create_directories(s.roots[0] / "Sorvanne");
             writeFile(s.roots[0] / "Sorvanne" / "settings.json", in);
             QuickRaceData::loadSettings();
             MultiplayerSettings({}).displaysFor(4);
         }},
        // The icon's frontend/index.json, or a picture it names, by the seed's extension.
        {"appicon",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const fs::path root = s.roots[0] / "icono";
             fs::create_directories(root / "frontend" / "textures");
             if (seed.extension() == ".json") {
                 writeFile(root / "frontend" / "index.json", in);
             } else {
                 const std::string index = R"({"textures": {"fondo": {"name": "ENDGAME"}}})";
                 writeFile(root / "frontend" / "index.json", Bytes(index.begin(), index.end()));
                 writeFile(root / "frontend" / "textures" / "fondo.png", in);
             }
             AppIcon::texture("ENDGAME", root);
             AppIcon::texture("TQ_LOGO", root);
         }},
        // effects.json, then what the effects test and the world do with it: groups stepped for two
        // seconds among the world emitters, serviced around their own places, and every layer asked.
        {"effects",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const ReportCapture quiet([](const std::string&) {});
             const auto library = std::make_shared<const EffectsLibrary>(s.place(seed, in));
             ParticleSystem particles(library);
             int made = 0;
             for (const auto& [name, group] : library->groups)
                 if (made++ < 16)
                     if (const auto g = particles.makeGroup(name, EmitterFlags::alwaysNear, glm::mat4(1.0f))) g->autoUpdate = true;
             std::vector<glm::vec3> points;
             for (size_t i = 0; i < library->worldEmitters.size() && i < 8; ++i)
                 points.emplace_back(library->worldEmitters[i].matrix[3]);
             for (int step = 0; step < 60; ++step) {
                 particles.serviceWorld(points);
                 particles.update(1.0f / 30.0f);
             }
             for (const auto& [name, layer] : library->layers)
                 for (const float v : {-1e30f, 0.0f, 500.0f, 1e30f}) layer.setIndex(v, v);
         }},
        // A movie container: its audio decoded and every picture through the decoder, then up to
        // ten seconds of it through a headless player, a sixtieth of a second a step as the movie
        // test runs its clock.
        {"mpc",
         [](const Bytes& in, const fs::path&, Scratch&) {
             const auto mpc = std::make_shared<const MPCFile>(in);
             mpc->decodeAudio();
             MPEG2Decoder decoder(mpc);
             while (decoder.nextFrame()) {
             }
             MovieInfo info;
             info.name = "FUZZ";
             MoviePlayer player(info, {}, [mpc] { return mpc; }, false);
             std::vector<float> left, right;
             for (int step = 0; step < 600; ++step) {
                 player.headlessWait();
                 player.update();
                 if (player.state() == MoviePlayer::State::finished || player.state() == MoviePlayer::State::failed)
                     break;
                 const int n = std::max(1, player.audioRate() / 60);
                 left.resize(size_t(n));
                 right.resize(size_t(n));
                 player.pullAudio(left.data(), right.data(), n);
             }
         }},
        // movies.json, install.ok or gameplay.json of a movie library, by the seed's name: every
        // movie opened with its cues, and the race movies.
        {"movies",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             std::string why;
             auto library = MovieLibrary::load(s.place(seed, in), std::nullopt, {{"sorvanne"}, std::nullopt, "/"}, &why);
             if (!library) return;
             for (const auto& [name, info] : library->movies) {
                 library->subtitleCues(info);
                 try {
                     library->open(info)->decodeAudio();
                 } catch (const Error&) {
                 }
             }
             library->raceTable();
         }},
        // A particle image as the effects' texture array takes it: decoded, dilated, resampled.
        {"particleimage",
         [](const Bytes& in, const fs::path&, Scratch&) {
             if (auto image = TextureCache::decodePNG(in)) {
                 TextureCache::dilate(*image, EffectsGPU::kDilatePasses);
                 EffectsGPU::resample(*image);
             }
         }},
        // An entry of the shader cache, read for the key its seed was written for.
        {"shadercache",
         [](const Bytes& in, const fs::path&, Scratch& s) {
             const platform::gpu::DiskCache cache(s.roots[0] / "cache");
             const fs::path entry = cache.file("spirv", "clave");
             fs::create_directories(entry.parent_path());
             writeFile(entry, in);
             cache.read("spirv", "clave");
         }},
        // A mission-script chunk as a race's handler: its top level on the real host functions and
        // the full budget, then every function it defines called as a handler is, frame after
        // frame, the race entered, stepped through a trigger and sent a message. The host hoards:
        // it keeps every result, so what a chunk keeps across runs adds up until the interpreter's
        // memory limit stops it, well before the fuzzer's. The log only counts what it is given: a
        // flood the budget does not stop is a slow input.
        {"lua",
         [](const Bytes& in, const fs::path&, Scratch&) {
             auto lib = std::make_shared<ScriptLibrary>();
             lib->handlers.push_back({"fuzz", "act", "s", "m", Lua50::load(in)});
             lib->collections["act"] = {"act", std::nullopt, {}};
             GameplayValue pos{GameplayValue::Kind::list, false, 0, {}, 3, {0, 0, 0}};
             lib->collections["act/gate"] = {"act/gate", "planetrigger", {{"Position", pos}}};
             lib->childrenOf["act"] = {"act/gate"};
             RaceScriptActions actions;
             int64_t logged = 0;
             actions.log = [&](const std::string& line) { logged += int64_t(line.size()); };
             RaceScriptActivity race("act", lib, actions);
             ScriptActivity& activity = race.activity();
             std::vector<LuaValue> defined;
             for (const auto& [key, value] : activity.vm.globals->hash)
                 if (value.closure() && defined.size() < kHoardingFunctions) defined.push_back(value);
             std::vector<LuaValue> kept;
             for (int frame = 0; frame < kHoardingFrames; ++frame) {
                 for (const LuaValue& fn : defined) {
                     try {
                         activity.vm.budget = LuaVM::kBudget;
                         for (LuaValue& v : activity.vm.call(fn, {LuaValue(activity.selfTable), LuaValue(activity.vm.heap.table()),
                                                                   LuaValue(activity.stateTable)}))
                             kept.push_back(std::move(v));
                     } catch (const LuaError&) {
                     }
                     // Past the limit only by what one instruction makes before the check.
                     if (activity.vm.heap.bytes() > LuaHeap::kMaxBytes + LuaHeap::kMaxBytes / 4)
                         lost("un guion guarda " + std::to_string(activity.vm.heap.bytes()) + " bytes");
                 }
             }
             race.enter("s");
             race.update(0.5f, glm::vec3(0.0f));
             race.send("m");
         }},
        // scripts.json or gameplay.json, by the seed's name; then an activity of each handler owner
        // entered, stepped and sent a trigger.
        {"scripts",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const ReportCapture quiet([](const std::string&) {});
             const std::shared_ptr<const ScriptLibrary> lib = ScriptLibrary::read(s.place(seed, in));
             if (!lib) return;
             ScriptActions actions;
             actions.log = [](const std::string&) {};
             actions.setCopsEnabled = [](bool) {};
             actions.sms = [](int64_t) {};
             std::set<std::string> owners;
             for (const ScriptLibrary::Handler& h : lib->handlers)
                 if (owners.size() < 8) owners.insert(h.owner);
             for (const std::string& owner : owners) {
                 ScriptActivity activity(owner, lib, actions, true);
                 activity.enter("initial");
                 activity.update(0.5f, glm::vec3(0.0f));
                 activity.send("triggerenter");
             }
         }},
        // sound/sound.json beside the seed's own bank folders, then every sound and engine bank it names.
        {"soundindex",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const fs::path root = s.roots[0] / "sonido", folder = root / "sound";
             if (!fs::exists(folder)) {
                 fs::create_directories(folder);
                 for (const auto& entry : fs::directory_iterator(seed.parent_path()))
                     if (entry.is_directory()) fs::create_directory_symlink(entry.path(), folder / entry.path().filename());
             }
             writeFile(folder / "sound.json", in);
             const auto library = SFXLibrary::load(root);
             if (!library) return;
             for (const std::string& bank : library->bankNames())
                 for (int i = -1; i <= std::min(library->soundCount(bank), 64); ++i) library->sample(bank, i);
             for (const std::string& name : library->varnoNames()) library->varno(name);
             for (const auto& [key, list] : library->global()) library->globalBank(key, 0);
             library->miscBank("FX_HELICOPTER");
             library->carSounds("BMWM3");
         }},
        // The sound world on sound/sound.json: every engine, shift and turbo record, every stitch
        // group, AI cars of each kind around the listener and the helicopter, each rendered a block.
        {"soundworld",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const fs::path root = s.roots[0] / "mundo-sonido", folder = root / "sound";
             if (!fs::exists(folder)) {
                 fs::create_directories(folder);
                 for (const auto& entry : fs::directory_iterator(seed.parent_path()))
                     if (entry.is_directory()) fs::create_directory_symlink(entry.path(), folder / entry.path().filename());
             }
             writeFile(folder / "sound.json", in);
             SFXWorld world;
             if (!world.prepare(root, 48000)) return;
             for (const auto& [name, record] : world.lib->engines()) EngineAudioSpec(name, record.json());
             for (const auto& [name, record] : world.lib->shifts()) ShiftSpec(&record.json());
             for (const auto& [name, record] : world.lib->turbos()) {
                 TurboAudio turbo(&record.json());
                 for (int i = 0; i < 8; ++i) turbo.step(i < 6 ? 60.0f : 0.0f, 5000, 1.0f / 60);
             }
             SplitMix rng(7);
             for (const auto& [group, entries] : world.stitchByName) world.playStitch(group, {}, rng);
             std::vector<std::shared_ptr<AIVehicle>> cars;
             for (const auto& [key, record] : world.lib->cars())
                 for (const auto kind : {AIVehicle::Kind::cop, AIVehicle::Kind::traffic}) {
                     auto model = std::make_shared<AIModel>();
                     cars.push_back(std::make_shared<AIVehicle>(int64_t(cars.size()), kind, model, key));
                     cars.back()->pos = {float(cars.size()), 4, 0};
                     cars.back()->lights = true;
                     cars.back()->speed = 20;
                     if (cars.size() >= 16) break;
                 }
             Car player;
             player.speed = 25;
             float timer = 0;
             int64_t chops = 0;
             for (int frame = 0; frame < 4; ++frame) {
                 world.updateAI(cars, &player, 0.5f);
                 world.heliSound(0.5f, {0, 0, 60}, {0, 0, 0}, timer, chops);
             }
             std::vector<float> left(256), right(256);
             world.mixer->render(left.data(), right.data(), 256);
         }},
        // A bank's blocks from its start and from odd places, a little past what the bytes could hold,
        // and from offsets an index may hold that no bank reaches (near the top of the range).
        {"vag",
         [](const Bytes& in, const fs::path&, Scratch&) {
             for (const int64_t at : {int64_t(0), int64_t(1), int64_t(in.size()) - 5, int64_t(in.size()), kFarOffset, kFarOffset + 7})
                 SFXCodec::vag(in, at, int64_t(in.size()) * 2 + 7);
         }},
        {"xa2",
         [](const Bytes& in, const fs::path&, Scratch&) {
             for (const int64_t at : {int64_t(0), int64_t(1), int64_t(in.size()) - 5, int64_t(in.size()), kFarOffset, kFarOffset + 7})
                 SFXCodec::marothXaV2(in, at, int64_t(in.size()) * 2 + 7);
         }},
        // music/music.json beside the seed's own bank files, then every sample of every project and
        // the events its songs and zones name.
        {"musicindex",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const fs::path root = s.roots[0] / "musica", folder = root / "music";
             if (!fs::exists(folder)) {
                 fs::create_directories(folder);
                 for (const auto& entry : fs::directory_iterator(seed.parent_path()))
                     if (entry.path().extension() == ".mus") fs::create_symlink(entry.path(), folder / entry.path().filename());
             }
             writeFile(folder / "music.json", in);
             const auto library = MusicLibrary::load(root);
             if (!library) return;
             for (const auto& project : library->projects) {
                 for (int i = -1; i <= std::min(int(project->samples.size()), 64); ++i) project->decode(i);
                 for (const MusicSong& song : library->songs) project->event(song.pathEvent);
                 for (const auto& [zone, id] : library->ambienceEvents) project->event(id);
             }
         }},
        // Every pursuit project's graph and programs played: each event posted, then frames of
        // walking and rendering at changing control values.
        {"musictrack",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const fs::path root = s.roots[0] / "musica", folder = root / "music";
             if (!fs::exists(folder)) {
                 fs::create_directories(folder);
                 for (const auto& entry : fs::directory_iterator(seed.parent_path()))
                     if (entry.path().extension() == ".mus") fs::create_symlink(entry.path(), folder / entry.path().filename());
             }
             writeFile(folder / "music.json", in);
             const auto library = MusicLibrary::load(root);
             if (!library) return;
             MusicTrack::synchronousDecode = true;
             for (const auto& project : library->projects) {
                 auto channel = std::make_shared<MusicChannel>();
                 MusicTrack track(project, channel);
                 std::vector<float> left(1100), right(1100);
                 for (size_t e = 0; e < std::min<size_t>(project->events.size(), 32); ++e) {
                     track.event(project->events[e].id);
                     for (int frame = 0; frame < 8; ++frame) {
                         track.control = int(e * 37 + size_t(frame) * 17) % 160 - 16;
                         track.update(0.25);
                         channel->render(left.data(), right.data(), 1100);
                     }
                 }
                 track.stop(25);
             }
         }},
        // A bank's streams: one at every "SCHl" (at most 64) and at odd places.
        {"musicstream",
         [](const Bytes& in, const fs::path&, Scratch&) {
             int streams = 0;
             for (size_t at = 0; at + 4 <= in.size() && streams < 64; ++at)
                 if (in[at] == 'S' && in[at + 1] == 'C' && in[at + 2] == 'H' && in[at + 3] == 'l') {
                     MusicDecoder::decodeStream(in, int64_t(at));
                     ++streams;
                 }
             for (const int64_t at : {int64_t(-1), int64_t(1), int64_t(in.size()) - 16, int64_t(in.size())})
                 MusicDecoder::decodeStream(in, at);
         }},
        {"mixmaps", [](const Bytes& in, const fs::path& seed, Scratch& s) { MusicMix mix(s.place(seed, in)); }},
        // The user's settings.json, as the music director reads its record from it.
        {"musicsettings",
         [](const Bytes& in, const fs::path&, Scratch& s) {
             setenv("XDG_DATA_HOME", s.roots[0].c_str(), 1);
             fs::create_directories(s.roots[0] / "Sorvanne");
             writeFile(s.roots[0] / "Sorvanne" / "settings.json", in);
             MusicSystem::readSettings(SettingsFile::read("music"), {});
         }},
        // effects.json's ambience map, then zones inside, on and outside its bounds.
        {"ambience",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const auto map = AmbienceMap::load(s.place(seed, in));
             if (!map) return;
             for (const float v : {-1e30f, -1.0f, 0.0f, 800.0f, 1600.0f, 2410.0f, 3200.0f, 1e30f}) map->zone(v, 3200.0f - v);
         }},
        // An engine bank, then every lookup the synthesiser makes, inside and outside its ranges.
        {"varno",
         [](const Bytes& in, const fs::path&, Scratch&) {
             const auto bank = VarnoData::parse(in);
             if (!bank) return;
             const float lo = bank->minFrequency, hi = bank->maxFrequency;
             for (int i = -2; i <= 34; ++i) {
                 bank->frequencyToSample(lo + (hi - lo) * float(i) / 32);
                 bank->cycleToSample(float(bank->cycleCount) * float(i) / 32);
                 bank->cyclePeriod(float(bank->cycleCount) * float(i) / 32);
                 bank->sampleToCycle(int(int64_t(bank->sampleCount) * i / 32));
             }
             std::vector<int16_t> into(64);
             for (const int start : {-1, 0, bank->sampleCount - 64, bank->sampleCount - 1}) bank->getSamples(start, 64, into.data());
             bank->cycleRPM();
             // The synthesiser as an engine drives it: a start, a sweep over and past the range, packets.
             VarnoSynth synth(bank);
             synth.start(lo);
             std::vector<int16_t> packet(1024);
             for (int i = -1; i <= 9; ++i) {
                 synth.update(lo + (hi - lo) * float(i) / 8, 60);
                 for (int k = 0; k < 4; ++k) synth.nextPacket(packet);
             }
             VarnoVoice voice(bank);
             for (const double step : {0.5, 1.0, 3.7, 1e6}) voice.next(step);
         }},
        // One speech clip, decoded whole.
        {"sibilon", [](const Bytes& in, const fs::path&, Scratch&) { Sibilon::decodeMono(in); }},
        // radio/radio.json or radio/COPSPEECH.BIG, by the seed's name, beside the seed's other file;
        // then every event said in a few ways and the first clips decoded.
        {"radio",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const fs::path root = s.roots[0] / "radio", folder = root / "radio";
             if (!fs::exists(folder)) {
                 fs::create_directories(folder);
                 for (const char* name : {"radio.json", "COPSPEECH.BIG"})
                     fs::create_symlink(seed.parent_path() / name, folder / name);
             }
             fs::remove(folder / seed.filename());
             writeFile(folder / seed.filename(), in);
             const auto library = RadioLibrary::load(root);
             if (!library) return;
             SplitMix rng(1);
             int decoded = 0;
             for (const auto& [name, event] : library->eventsByName())
                 for (const RadioParams& params : {RadioParams{}, RadioParams{{2, 1}, {3, 0}}, RadioParams{{2, -1}}})
                     if (const auto clips = library->line(name, 5, params, rng))
                         // Each clip of a line, as the radio plays it; a few per input keep runs short.
                         for (const int clip : *clips) {
                             if (decoded++ >= 32) break;
                             library->samples(clip);
                             library->clipSamples(clip);
                         }
             const int clips = int(std::min<size_t>(library->index().clips.size(), 24));
             for (int clip = -1; clip <= clips; ++clip) library->samples(clip);
             library->voices();
         }},
        // The conversion's install.ok, judged for a stale format.
        {"installok",
         [](const Bytes& in, const fs::path& seed, Scratch& s) { DataLocator::staleInstall(s.place(seed, in)); }},
        // A disc image, as the installer probes it for its serial.
        {"disc",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const fs::path image = s.place(seed, in) / seed.filename();
             DiscProbe::unreadable(image);
             DiscProbe::probe(image);
         }},
        // fx/fx.json, then the materials a car asks of it.
        {"fx",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             const FXData fx(s.place(seed, in));
             for (const char* role : {"pintura", "cristal", "otro"}) fx.carMaterial(role, "HEADLIGHTGLASS", "PAINT");
         }},
        // The cop-light markers of a car model.
        {"coplights", [](const Bytes& in, const fs::path&, Scratch&) { AIModel::copLightMarkers(std::span(in)); }},
        // A picture as a preset's vinyl and as its mask, composed over the paint.
        {"vinyl",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             static const GameData data(s.roots[0]);
             const std::string name = seed.filename().string();
             writeFile(s.roots[0] / name, in);
             CarPreset preset;
             preset.paint = PresetColour{"pintura", "3366CC", 40, {}, {}};
             preset.vinyl = CarPreset::Vinyl{"vinilo", {}, name, name, 1, 3,
                                             {PresetColour{"a", "FF0000", 10, {}, {}}, std::nullopt,
                                              PresetColour{"c", "00FF00", 300, {}, {}}}};
             CarSkin::compose(preset, data, 1);
         }},
        // The named markers of a car model: its lights and exhaust pipes.
        {"carmarkers", [](const Bytes& in, const fs::path&, Scratch&) { CarMarkers::parse(std::span(in)); }},
        // The flare looks of fx/fx.json.
        {"flarelooks",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             LightFlares::readLooks(s.place(seed, in) / seed.filename());
         }},
        // The player's save.json, read and written back as a career continues it: every key of the
        // record the file had is written back, and none the record does not read.
        {"save",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             std::vector<std::string> ignored;
             const CareerSave save = CareerSave::read(s.place(seed, in) / seed.filename(), nullptr, &ignored);
             const std::string written = save.encode();
             if (!(CareerSave::decode(written, "save.json") == save)) lost("the save reads back otherwise");
             const std::optional<JsonRead::Json> before = JsonRead::treeIfValid(text(in));
             const std::optional<JsonRead::Json> after = JsonRead::treeIfValid(written);
             if (!before || !after) lost("a save read from text that is not JSON, or written as such");
             for (const auto& [key, value] : before->items()) {
                 const bool unknown = std::find(ignored.begin(), ignored.end(), key) != ignored.end();
                 if (unknown && after->contains(key)) lost("unknown key " + key + " written back");
                 if (value.is_null() || unknown) continue;  // read as absent
                 if (!after->contains(key)) lost("key " + key + " dropped");
             }
         }},
        // The career started from the player's save.json and saved again: it goes on only from a
        // state it could have reached itself, and what it writes reads back.
        {"careerstart",
         [](const Bytes& in, const fs::path&, Scratch& s) {
             const fs::path file = s.roots[0] / "career" / "save.json";
             fs::remove_all(file.parent_path());
             fs::create_directories(file.parent_path());
             writeFile(file, in);
             Career& career = Career::shared();
             career.saveURL = file;
             career.persist = true;
             career.log = [](const std::string&) {};
             career.start();
             const CareerSave& save = career.save;
             if (save.currentBin < 0 || save.currentBin > CareerSave::kPrologueBin || save.cash < 0 || save.bounty < 0)
                 lost("the career went on from a save out of its range");
             career.saveCareer();
             // A later version's save is played, never written: the file stays the player's.
             if (save.newer()) {
                 if (readFile(file) != in) lost("a later version's save was written over");
                 return;
             }
             try {
                 if (!(CareerSave::read(file) == career.save)) lost("the saved career reads back otherwise");
             } catch (const Error&) {
                 lost("the career saved a file it cannot read");
             }
         }},
        // The front-end camera poses of fe-cameras.json, each glided to and drawn from.
        {"fecameras",
         [](const Bytes& in, const fs::path&, Scratch&) {
             FECameraMover mover(FECameraAngle::fallback);
             for (const auto& [name, angle] : FECameraAngle::decode(text(in)).angles) {
                 mover.glide(angle);
                 mover.update(0.5f);
                 mover.matrices({0, 0, 0}, 1, 1);
             }
         }},
        // The user's garage.json, read and written back as the tuning store saves it: the same
        // tunes, each member as the file gave it, and nothing this build does not read.
        {"garage",
         [](const Bytes& in, const fs::path&, Scratch&) {
             std::vector<std::string> ignored;
             const auto tunes = CarTuning::decodeStore(text(in), nullptr, &ignored);
             const std::string written = CarTuning::encodeStore(tunes);
             std::vector<std::string> ignoredNow;
             if (CarTuning::decodeStore(written, nullptr, &ignoredNow) != tunes) lost("the tunes read back otherwise");
             if (!ignoredNow.empty()) lost("what it does not read was written back: " + ignoredNow.front());
             JsonRead::Json before = JsonRead::tree(text(in)), after = JsonRead::tree(written);
             for (const auto& [car, tune] : before["cars"].items())
                 for (const auto& [key, value] : tune.items())
                     if (!value.is_null() && std::find(ignored.begin(), ignored.end(), "cars." + car + "." + key) == ignored.end() &&
                         after["cars"][car][key] != value)
                         lost("cars." + car + "." + key + " changed");
         }},
        // The city's garages.json, each garage's key as its mod and scene are looked up by.
        {"garages",
         [](const Bytes& in, const fs::path&, Scratch&) {
             std::vector<std::string> lines;
             for (const GarageInfo& g : GarageInfo::decode(text(in), lines)) g.key();
         }},
        // fe-cameras.json's cars on sale in the car lot, each with its row's make, logo name and lock text.
        {"lotcars",
         [](const Bytes& in, const fs::path&, Scratch&) {
             for (const GarageMenus::LotCar& car :
                  GarageMenus::decodeLotCars(text(in), [](const std::string&) { return true; }))
                 GarageMenus::lockText(GarageMenus::brand(car.model) + " %s (#%d)", GarageMenus::feCollection(car.model),
                                       car.unlockedAt);
         }},
        // A garage scene's description (a .json seed) or collision file (any other), the floor
        // asked for its ground across the door's band.
        {"garagescene",
         [](const Bytes& in, const fs::path& seed, Scratch&) {
             if (seed.extension() == ".json") {
                 GarageScene::modelOf(GarageSceneInfo::decode(text(in), "fuzz").frame);
                 return;
             }
             GarageScene scene;
             scene.tris = GarageSceneCollision::decode(in).tris;
             for (const float z : {-5.0f, 0.0f, 3.9f})
                 for (size_t i = 0; i + 9 <= scene.tris.size() && i < 90; i += 9)
                     scene.apronGround(scene.tris[i], scene.tris[i + 1], z);
         }},
        // A garage mod's mod.json, its tints and paints parsed as placement parses them.
        {"mods",
         [](const Bytes& in, const fs::path&, Scratch& s) {
             // The file read from a mod folder, against a garage it may or may not name.
             const fs::path place = s.roots[0] / "mods";
             fs::create_directories(place / "m");
             writeFile(place / "m" / "mod.json", in);
             setenv("SORVANNE_MODS", place.c_str(), 1);
             std::vector<GarageInfo> garages(1);
             garages[0].collection = "a/SAFEHOUSE_01";
             GarageMods::load(s.roots[0] / "map-data" / "ID", &garages);
             std::vector<std::string> lines;
             std::unordered_map<std::string, GarageMod> merged;
             for (const auto& [key, mod] : GarageMods::decode(text(in), "fuzz", lines)) {
                 GarageMods::merge(merged, key, mod);
                 GarageMods::color(mod.tint);
                 if (mod.display)
                     for (const GarageMod::Display& d : *mod.display) GarageMods::color(d.paint);
             }
         }},
        // physics.json or fe-cameras.json, by the seed's name, made into the quick race's car list
        // beside the seed's car models and front end.
        {"quickracecars",
         [](const Bytes& in, const fs::path& seed, Scratch& s) {
             static const std::unique_ptr<FEAssets> assets = FEAssets::make(seed.parent_path(), nullptr, nullptr);
             const fs::path root = s.place(seed, in);
             std::error_code error;
             fs::create_directory_symlink(seed.parent_path() / "cars", root / "cars", error);
             QuickRaceData::buildCars(GameData(root), assets.get());
         }},
    };
    return all;
}

// The reader under test, set up once for the process.
struct Target {
    const Reader* reader = nullptr;
    fs::path seed;
    Bytes original;
    Scratch scratch;
    fs::path base;
};
Target* gTarget = nullptr;

[[noreturn]] void usage(const char* problem) {
    std::string names;
    for (const auto& [name, reader] : readers()) names += " " + name;
    std::fprintf(stderr,
                 "fuzz: %s\nuso: SORVANNE_FUZZ_READER=LECTOR SORVANNE_FUZZ_SEED=ARCHIVO sorvanne_fuzz "
                 "[opciones de libFuzzer] CARPETA...\nlectores:%s\n",
                 problem, names.c_str());
    std::exit(2);
}

// The folder above `file` that holds world.json, for readers that open the data folder whole.
fs::path dataFolderOf(const fs::path& file) {
    std::error_code error;
    for (fs::path folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (fs::exists(folder / "world.json", error)) return folder;
        if (folder == folder.root_path()) break;
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* name = std::getenv("SORVANNE_FUZZ_READER");
    const char* seedPath = std::getenv("SORVANNE_FUZZ_SEED");
    if (!name) usage("falta SORVANNE_FUZZ_READER");
    const auto reader = readers().find(name);
    if (reader == readers().end()) usage("lector desconocido");
    if (!seedPath) usage("falta SORVANNE_FUZZ_SEED");

    static Target target;
    target.reader = &reader->second;
    target.seed = seedPath;
    auto bytes = readFile(target.seed);
    if (!bytes) usage("no puedo leer la semilla");
    target.original = std::move(*bytes);

    // Readers that load from a data folder read the input in a scratch folder, under the seed's own
    // name, beside the other files at the top of the seed's data folder.
    target.base = fs::temp_directory_path() / ("sorvanne-fuzz-" + std::to_string(getpid()));
    const fs::path data = dataFolderOf(target.seed);
    for (int k = 0; k < 2; ++k) {
        target.scratch.roots[k] = target.base / std::to_string(k);
        fs::create_directories(target.scratch.roots[k]);
        std::error_code error;
        if (!data.empty())
            for (const auto& entry : fs::directory_iterator(data, error))
                if (entry.is_regular_file(error))
                    fs::copy_file(entry.path(), target.scratch.roots[k] / entry.path().filename(), error);
        writeFile(target.scratch.roots[k] / target.seed.filename(), target.original);
    }
    std::atexit([] { std::error_code error; fs::remove_all(gTarget->base, error); });
    gTarget = &target;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes input(data, data + size);
    try {
        (*gTarget->reader)(input, gTarget->seed, gTarget->scratch);
    } catch (const Error&) {
        // A refusal with its message is the reader doing its job.
    }
    gTarget->scratch.restore(gTarget->seed, gTarget->original);
    return 0;
}
