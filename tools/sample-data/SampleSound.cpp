#include "SampleSound.h"

#include "SampleFiles.h"
#include "SampleSoundCodec.h"

#include <numbers>
#include <optional>
#include <utility>

namespace sample {
namespace {

using sound::Bytes;
using sound::PCM;
constexpr double kTau = 2 * std::numbers::pi;

// A deterministic noise source for the sample sounds.
struct SoundNoise {
    uint64_t state;
    double next() {  // −1…1
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(int32_t(state >> 32)) / 2147483648.0;
    }
};

int16_t clip(double v) { return int16_t(std::clamp(std::lround(v), -32768l, 32767l)); }

// A tone gliding from f0 to f1 Hz, with an optional decay (per second) and a little noise.
PCM tone(int rate, int frames, double f0, double f1, double amplitude, double decay = 0, double noise = 0,
         uint64_t seed = 1) {
    PCM out(static_cast<size_t>(frames));
    SoundNoise n{seed};
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate, f = f0 + (f1 - f0) * i / std::max(frames - 1, 1);
        phase += kTau * f / rate;
        const double env = std::exp(-decay * t);
        out[size_t(i)] = clip(amplitude * env * (std::sin(phase) + noise * n.next()));
    }
    return out;
}

// A siren: a tone that swings between two pitches `swings` times a second.
PCM siren(int rate, int frames, double lo, double hi, double swings) {
    PCM out(static_cast<size_t>(frames));
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double f = lo + (hi - lo) * (0.5 + 0.5 * std::sin(kTau * swings * t));
        phase += kTau * f / rate;
        out[size_t(i)] = clip(9000 * (std::sin(phase) + 0.3 * std::sin(2 * phase)));
    }
    return out;
}

// One bank file and its sound entries, written in the order they are added.
struct Bank {
    Bank(std::string bankName, std::string bankCodec) : name(std::move(bankName)), codec(std::move(bankCodec)) {}

    std::string name;
    std::string codec;  // "xa2" or the SPU's blocks
    Bytes bytes;
    Json sounds = Json::array();

    int64_t append(const Bytes& data) {
        const int64_t at = int64_t(bytes.size());
        bytes.insert(bytes.end(), data.begin(), data.end());
        return at;
    }
    Bytes encode(const PCM& pcm) const { return codec == "xa2" ? sound::encodeXa2(pcm) : sound::encodeVag(pcm); }
    // A sound of one or more channels; loop as (start, end), or none for a one-shot.
    void add(int rate, const std::vector<PCM>& channels, std::optional<std::pair<int, int>> loop = std::nullopt) {
        Json offsets = Json::array();
        for (const PCM& c : channels) offsets.push_back(append(encode(c)));
        const int frames = int(channels.front().size());
        sounds.push_back(entry(rate, frames, offsets, loop ? loop->first : 0, loop ? loop->second : -1));
    }
    Json entry(int rate, int frames, const Json& offsets, int loopStart, int loopEnd) const {
        return Json::array({int(sounds.size()), codec, rate, frames, 0, offsets, loopStart, loopEnd});
    }
};

Bank sirenBank() {
    Bank b{"IG_GLOBAL/SIREN_MB.ABK", "vag"};
    // Two seconds at 32000 Hz: the dump's looping sound.
    b.add(32000, {siren(32000, 64000, 650, 1450, 0.5)}, std::pair(0, 63999));
    b.add(22050, {siren(22050, 11025, 900, 1700, 4)});
    b.add(22050, {siren(22050, 22050, 700, 1600, 1)}, std::pair(0, 22049));
    return b;
}

Bank engineBank() {
    Bank b{"ENGINE/CAR_00_ENG_MB_EE.ABK", "xa2"};
    b.add(22050, {tone(22050, 8820, 55, 55, 8000, 0, 0.2, 3)}, std::pair(0, 8819));
    // Raw frames: these values come back exactly.
    PCM ramp(280);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(int(i) * 97 - 13000);
    Json offsets = Json::array({b.append(sound::rawXa2(ramp))});
    b.sounds.push_back(b.entry(22050, int(ramp.size()), offsets, 0, -1));
    return b;
}

Bank plainBank(const std::string& name, const std::string& codec, int sounds, int rate, int frames, double f0,
               double noise, bool loops) {
    Bank b{name, codec};
    for (int i = 0; i < sounds; ++i) {
        const PCM pcm = tone(rate, frames, f0 * (1 + 0.25 * i), f0 * (1 + 0.25 * i) * 0.8, 7000, loops ? 0 : 6, noise,
                             uint64_t(17 + i));
        b.add(rate, {pcm}, loops ? std::optional(std::pair(0, frames - 1)) : std::nullopt);
    }
    return b;
}

// Entries that do not decode as they stand, or decode with a twist: a stereo sound whose loop end
// lies past its end, a seven-value entry, a loop without an end, a negative count, a rate of 0, a
// count no bank could hold, and last a sound cut off by the end of the file.
Bank faultBank() {
    Bank b{"TEST/PRUEBAS_MB.ABK", "vag"};
    const PCM left = tone(22050, 4000, 300, 300, 6000), right = tone(22050, 4000, 450, 450, 6000);
    b.add(22050, {left, right}, std::pair(100, 9999));
    b.add(22050, {tone(22050, 2000, 500, 500, 5000, 4)});
    b.sounds.push_back(Json::array({2, "vag", 22050, 2000, 0, Json::array({0}), 0}));
    b.add(22050, {tone(22050, 2000, 600, 600, 5000, 4)}, std::pair(50, -1));
    b.sounds.push_back(b.entry(22050, -5, Json::array({0}), 0, -1));
    b.sounds.push_back(b.entry(0, 2000, Json::array({0}), 0, -1));
    b.sounds.push_back(b.entry(22050, 2000000000, Json::array({0}), 0, -1));
    // Encoded whole, then cut to half its blocks: the rest decodes as zeros.
    Bytes cut = b.encode(tone(22050, 2800, 700, 700, 5000));
    cut.resize(cut.size() / 2);
    b.sounds.push_back(b.entry(22050, 2800, Json::array({b.append(cut)}), 0, -1));
    return b;
}

// A granular engine bank: an engine sweeping linearly in RPM cycle by cycle, so every cycle
// boundary and every RPM position is known exactly.
struct Varno {
    std::string name;
    int rate;
    float minRPM, maxRPM;
    int cycles, segments;
};

Bytes varnoFile(const Varno& v) {
    std::vector<int32_t> cyclePos{0};
    for (int k = 0; k < v.cycles; ++k) {
        // The first cycle at the lowest RPM and the last at the highest, as the header says.
        const double rpm = v.minRPM + double(v.maxRPM - v.minRPM) * k / std::max(v.cycles - 1, 1);
        cyclePos.push_back(cyclePos.back() + int32_t(std::lround(120.0 * v.rate / rpm)));
    }
    std::vector<int32_t> freqPos;
    for (int j = 0; j <= v.segments; ++j) freqPos.push_back(cyclePos[size_t(j * v.cycles / v.segments)]);
    const int count = cyclePos.back();
    PCM pcm(static_cast<size_t>(count));
    SoundNoise noise{99};
    for (int k = 0; k < v.cycles; ++k) {
        const int32_t length = cyclePos[size_t(k) + 1] - cyclePos[size_t(k)];
        for (int32_t i = 0; i < length; ++i) {
            const double phase = double(i) / length;  // one firing cycle: two turns
            pcm[size_t(cyclePos[size_t(k)] + i)] =
                clip(7000 * std::sin(kTau * 2 * phase) + 3500 * std::sin(kTau * 4 * phase + 0.6) +
                     1800 * std::sin(kTau * phase) + 300 * noise.next());
        }
    }
    Bytes out{'V', 'r', 'n', 'o', '2', 0, 0, 0};
    auto put32 = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
    };
    auto putFloat = [&](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        put32(w);
    };
    putFloat(v.minRPM);
    putFloat(v.maxRPM);
    put32(uint32_t(v.segments));
    put32(uint32_t(v.cycles));
    put32(uint32_t(count));
    put32(uint32_t(v.rate));
    for (const int32_t p : freqPos) put32(uint32_t(p));
    for (const int32_t p : cyclePos) put32(uint32_t(p));
    const Bytes blocks = sound::encodeVarno(pcm);
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

// The stitched crash sounds: each group the crash sounds and the car sound ask for, some in
// several entries whose names differ only in trailing digits.
Json stitches() {
    Json all = Json::array();
    int piece = 0;
    auto add = [&](const std::string& name, int pieces) {
        Json refs = Json::array();
        for (int i = 0; i < pieces; ++i, ++piece)
            refs.push_back(Json::array({piece % 8, 20000 + 2000 * i, 4096 - 200 * i, 40 * i, 3000, 300, 0}));
        all.push_back({{"name", name}, {"refs", refs}, {"volume", 30000}});
    };
    for (const char* kind : {"CRSH_CAR_2_WALL_FRNT_", "CRSH_CAR_2_WALL_SIDE_", "CRSH_CAR_2_CAR_FRNT_",
                             "CRSH_CAR_2_CAR_SIDE_", "CRSH_CAR_BOTM_"})
        for (const char* level : {"VLIT", "LIT", "MED", "HRD"}) add(std::string(kind) + level, 2);
    for (const char* level : {"VLIT", "LIT", "MED"}) add(std::string("CRSH_CAR_2_SMCKBLE_") + level, 1);
    for (const char* material : {"MTL_FRAG", "LWN_CHR"})
        for (const char* level : {"LIT", "HRD"}) add(std::string("SMK_") + material + "vsCAR_" + level, 1);
    // One group in three entries: the same text followed by "1", by "2" and by nothing.
    add("CRSH_CAR_2_WALL_FRNT_HRD1", 3);
    add("CRSH_CAR_2_WALL_FRNT_HRD2", 1);
    return all;
}

Json curve(std::initializer_list<float> points) {
    Json out = Json::array();
    for (size_t i = 0; i < points.size(); i += 2) out.insert(out.end(), {points.begin()[i], points.begin()[i + 1], 0, 0});
    return out;
}

}  // namespace

void writeSound(const fs::path& dataFolder) {
    const fs::path folder = dataFolder / "sound";
    std::vector<Bank> banks = {
        sirenBank(),
        engineBank(),
        plainBank("SKIDS/SKID_BIG_MB.ABK", "vag", 2, 22050, 11025, 180, 0.8, true),
        plainBank("TURBO/TURBO_MED_0_MB.ABK", "xa2", 4, 22050, 6615, 2400, 0.3, false),
        plainBank("NOS/NITROUS_01_MB.ABK", "vag", 3, 22050, 6615, 3000, 0.9, false),
        plainBank("IG_GLOBAL/STICH_COLLISION_MB.ABK", "vag", 8, 22050, 5513, 120, 0.9, false),
        plainBank("IG_GLOBAL/TRAFFIC_MB.ABK", "vag", 4, 22050, 8820, 90, 0.2, true),
        plainBank("IG_GLOBAL/CAR_TRANNY_MB.ABK", "xa2", 3, 22050, 4410, 200, 0.6, false),
        plainBank("IG_GLOBAL/FX_HELICOPTER_MB.ABK", "vag", 12, 22050, 2205, 25, 0.5, true),
        plainBank("IG_GLOBAL/WIND_MB.ABK", "vag", 2, 22050, 8820, 400, 1.0, true),
        plainBank("IG_GLOBAL/ROADNOISE_MB.ABK", "vag", 6, 22050, 4410, 70, 0.7, true),
        faultBank(),
    };
    Json index;
    for (const Bank& b : banks) {
        writeBytes(folder / b.name, b.bytes);
        index["banks"][b.name] = {{"sounds", b.sounds}};
    }

    // The player engine is fine enough that one cycle changes the RPM by under a tenth.
    const Varno varnos[] = {{"VARNO/V8_ACCEL.VRN", 32000, 800, 7200, 120, 12},
                            {"VARNO/V8_DECEL.VRN", 32000, 800, 6400, 40, 10},
                            {"VARNO/I6_ACCEL.VRN", 22050, 1000, 6000, 32, 8}};
    for (const Varno& v : varnos) {
        writeBytes(folder / v.name, varnoFile(v));
        index["varnos"][v.name] = Json::object({{"rate", v.rate}});
    }

    index["engines"] = {
        {"V8_SAMPLE",
         {{"Filename_VarnoAccel", "VARNO/V8_ACCEL.VRN"}, {"Filename_VarnoDecel", "VARNO/V8_DECEL.VRN"},
          // Numbers as integers and, for one whole value, as a decimal: converters write either.
          {"MinRPM", 800}, {"MaxRPM", 7200.0}, {"VARNO_Decel_MinRPM", 800}, {"VARNO_Decel_MaxRPM", 6400},
          {"PhysicsRPM_Map", curve({0, 0, 0.2f, 0.2f, 0.6f, 0.6f, 1, 1})}, {"SweetBank", {"IG_GLOBAL/CAR_TRANNY_MB.ABK"}}}},
        // No overrun bank: the engine plays its load bank throughout.
        {"I6_SAMPLE", {{"Filename_VarnoAccel", "VARNO/I6_ACCEL.VRN"}, {"MinRPM", 1000}, {"MaxRPM", 6000}}},
    };
    index["shifts"] = {
        {"SHIFT_SPORT",
         {{"BankName", "IG_GLOBAL/CAR_TRANNY_MB.ABK"},
          {"Up_DisengageFall", {{{"rpm", 900}, {"time", 120}}, {{"rpm", 400}, {"time", 80}}}},
          {"Up_DisengageFall_Curve", {curve({0, 0, 0.3f, -0.4f, 0.7f, -0.8f, 1, -1}), curve({0, 0, 0.5f, -0.5f, 0.8f, -0.9f, 1, -1})}},
          {"Up_Engage", {{"rpm", 700}, {"time", 150}}},
          {"Up_Vol_Shift", 26000}}},
        {"SHIFT_SOFT", {{"BankName", "IG_GLOBAL/CAR_TRANNY_MB.ABK"}, {"Down_Vol_Shift", 18000}}},
    };
    index["turbos"] = {
        {"TURBO_MED", {{"BankName", "TURBO/TURBO_MED_0_MB.ABK"}, {"ChargeTime", 20}, {"Leak_Rate", 0.5},
                       {"Vol_Spool", 10000}, {"Vol_Blowoff1", 26000}, {"Vol_Blowoff2", 24000}}},
    };
    index["cars"] = {
        {"bmwm3gtre46", {{"engine", "V8_SAMPLE"}, {"shift", "SHIFT_SPORT"}, {"turbo", "TURBO_MED"}, {"class", "CAR"}}},
        {"bmwm3gtr", {{"engine", "V8_SAMPLE"}, {"shift", "SHIFT_SPORT"}, {"class", "CAR"}}},
        {"copmidsize", {{"engine", "I6_SAMPLE"}, {"shift", "SHIFT_SOFT"}, {"class", "CAR"}}},
        {"trafpickup", {{"engine", "I6_SAMPLE"}, {"class", "TRAFFIC"}, {"horn", 11}}},
    };
    index["acceltrans"] = {{"DEFAULT", {{"Time", 0.3}}}};
    index["surfaces"] = {{"ASPHALT", {{"RoadNoise", 0}}}, {"DIRT", {{"RoadNoise", 3}}}};
    index["global"] = {
        {"misc", {"IG_GLOBAL/SIREN_MB.ABK", "IG_GLOBAL/TRAFFIC_MB.ABK", "IG_GLOBAL/CAR_TRANNY_MB.ABK",
                  "IG_GLOBAL/FX_HELICOPTER_MB.ABK"}},
        {"stitch", {"IG_GLOBAL/STICH_COLLISION_MB.ABK"}},
        {"nos", {"NOS/NITROUS_01_MB.ABK"}},
        {"skid", {"SKIDS/SKID_BIG_MB.ABK"}},
        {"wind", {"IG_GLOBAL/WIND_MB.ABK"}},
        {"roadnoise", {"IG_GLOBAL/ROADNOISE_MB.ABK"}},
        // A bank name, then a number where a name belongs.
        {"ambience", Json::array({"IG_GLOBAL/WIND_MB.ABK", 7})},
    };
    index["stitches"] = stitches();
    writeJson(folder / "sound.json", index);
}

void writeSoundVariant(const fs::path& out) {
    const fs::path data = out / "map-data" / "SLUS-24680";
    const fs::path copy = out / "variants" / "no-sound" / "SLUS-24680";
    fs::remove_all(copy);
    fs::create_directories(copy);
    fs::copy(data, copy, fs::copy_options::recursive);
    fs::remove_all(copy / "sound");
}

}  // namespace sample
