/*
 * Reads the front-end camera poses from fe-cameras.json into two static tables, answers lookups
 * from them and blends one pose into another. load empties the tables and lets decode parse the
 * text into a separate pair, which is moved in only once the whole file has been read. named and
 * forScreen search the tables and end at the built-in fallback, so they return a pose even before
 * load has run. lerp and description depend on nothing but their arguments.
 */
#include "garage/FECameraAngle.h"

#include "core/DataFile.h"
#include "core/DecimalText.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/Warn.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <filesystem>
#include <optional>

namespace sorvanne {
namespace {

using JsonRead::Json;
using JsonRead::Reader;

constexpr const char* kCamerasFile = "fe-cameras.json";

FECameraAngle readCameraAngle(const Reader& r) {
    FECameraAngle a;
    a.orbitV = r.number("orbitV");
    a.orbitH = r.number("orbitH");
    a.radius = r.number("radius");
    a.roll = r.number("roll");
    a.fov = r.number("fov");
    const std::vector<float> lookAt = r.numbers("lookAt");
    // Any other count keeps the default (0, 0, 0) rather than indexing past the end of a short
    // list.
    if (lookAt.size() == 3) a.lookAt = {lookAt[0], lookAt[1], lookAt[2]};
    a.animSpeed = r.number("animSpeed");
    a.damping = r.number("damping");
    // FECameraMover::ease multiplies the angle of its cosine by periods, so 0 would hold the
    // cosine at 1 and take the swing out of the glide.
    a.periods = std::max<int64_t>(r.get("periods", JsonRead::as::whole), 1);
    return a;
}

// The folder the tables were filled from.
std::optional<std::filesystem::path>& camerasRoot() {
    static std::optional<std::filesystem::path> root;
    return root;
}

}  // namespace

std::unordered_map<std::string, FECameraAngle> FECameraAngle::table;
std::unordered_map<std::string, std::string> FECameraAngle::screens;
const FECameraAngle FECameraAngle::fallback{95, -20, 6, 0, 55, {0, 0, 0.6f}, 0.6f, 8, 1};

FECameraAngle::Tables FECameraAngle::decode(std::string_view text) {
    const Json json = DataFile::parse(text, kCamerasFile);
    const Reader file = Reader::file(json, kCamerasFile);
    Tables tables;
    file.members("angles", [&](const std::string& name, const Reader& r) { tables.angles[name] = readCameraAngle(r); });
    const Json& screens = JsonRead::object(file.at("screens"), file.path("screens"));
    for (const auto& item : screens.items())
        tables.screens[item.key()] = JsonRead::string(item.value(), file.place("screens").member(item.key()).text());
    return tables;
}

void FECameraAngle::load(const GameData& data) {
    // The same root is not enough to return early: while table is empty, each call looks for the
    // file again.
    if (!table.empty() && camerasRoot() == data.root) return;
    // Emptied before the file is looked for, so a folder without one does not keep the poses of
    // the folder before it.
    table.clear();
    screens.clear();
    camerasRoot() = data.root;
    const std::filesystem::path path = data.root / kCamerasFile;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return;
    // Without usable poses every lookup falls back; a file that is there but unusable is said once
    // per folder, however often the stages ask.
    static std::optional<std::filesystem::path> told;
    auto unusable = [&](const std::string& why) {
        if (told == data.root) return;
        told = data.root;
        warn("Cámaras: " + why + "; se usan las cámaras por defecto");
    };
    try {
        const std::vector<uint8_t> bytes = readFileOrThrow(path);
        // Decoded into a local, so an Error midway skips both moves and leaves the two tables
        // empty together.
        Tables tables = decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        table = std::move(tables.angles);
        screens = std::move(tables.screens);
    } catch (const Error& e) {
        const std::string what = e.what();
        // The decoder names the file by its bare name, or only the entry; the message names where it is.
        unusable(what.starts_with(kCamerasFile) ? data.root.string() + "/" + what : path.string() + ": " + what);
    }
}

FECameraAngle FECameraAngle::named(const std::string& name) {
    if (auto it = table.find(name); it != table.end()) return it->second;
    if (auto it = table.find("angle_qr_default"); it != table.end()) return it->second;
    return fallback;
}

// A screen whose pose name is not in the table still gets the pose stored under its own name.
// Unlike named, this does not try angle_qr_default before fallback.
FECameraAngle FECameraAngle::forScreen(const std::string& screen) {
    if (auto name = screens.find(screen); name != screens.end())
        if (auto it = table.find(name->second); it != table.end()) return it->second;
    if (auto it = table.find(screen); it != table.end()) return it->second;
    return fallback;
}

FECameraAngle FECameraAngle::lerp(const FECameraAngle& a, const FECameraAngle& b, float k) {
    auto mix = [k](float x, float y) { return x + (y - x) * k; };
    // The difference is brought within one turn, then within half a turn: from 350 to 10 it is
    // -340, then 20, so k = 0.5 gives 360 and k = 1 gives 370. The result matches b's heading only
    // up to whole turns, which makes no difference to the sines and cosines of the orbit.
    float d = std::fmod(b.orbitH - a.orbitH, 360.0f);
    if (d > 180) d -= 360;
    else if (d < -180) d += 360;
    // Copying b brings its animSpeed, damping and periods along; a field not mixed below takes b's
    // value from the first step of a glide.
    FECameraAngle out = b;
    out.orbitH = a.orbitH + d * k;
    out.orbitV = mix(a.orbitV, b.orbitV);
    out.radius = mix(a.radius, b.radius);
    out.roll = mix(a.roll, b.roll);
    out.fov = mix(a.fov, b.fov);
    out.lookAt = {mix(a.lookAt.x, b.lookAt.x), mix(a.lookAt.y, b.lookAt.y), mix(a.lookAt.z, b.lookAt.z)};
    return out;
}

std::string description(const FECameraAngle& a) {
    return "FECameraAngle(orbitV: " + decimalText(a.orbitV) + ", orbitH: " + decimalText(a.orbitH) +
           ", radius: " + decimalText(a.radius) + ", roll: " + decimalText(a.roll) + ", fov: " + decimalText(a.fov) +
           ", lookAt: (" + decimalText(a.lookAt.x) + ", " + decimalText(a.lookAt.y) + ", " +
           decimalText(a.lookAt.z) + "), animSpeed: " + decimalText(a.animSpeed) +
           ", damping: " + decimalText(a.damping) + ", periods: " + std::to_string(a.periods) + ")";
}

}  // namespace sorvanne
