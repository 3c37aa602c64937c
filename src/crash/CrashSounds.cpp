/*
 * Turns a crash event into names of stitched sound groups and starts them. The names come from the
 * kind of contact, the closing speed and, for props, a table from prop type to material. Starting
 * them places the sound relative to the listeners, seeds a generator from position and time, and
 * passes each name to the stitch player if one is set. Each start is also remembered for a short
 * while, so that callers can ask whether a crash was heard nearby just now.
 */
#include "crash/CrashSounds.h"

#include "crash/CrashBody.h"
#include "crash/CrashEvent.h"
#include "crash/Smackables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <glm/geometric.hpp>
#include <utility>

namespace sorvanne {
namespace {
namespace crashsounds {

constexpr float kRef = 12, kMaxDistance = 400;
// kKeep must not be shorter than kRecent, or starts would be dropped while playedRecently still
// has to find them.
constexpr double kKeep = 0.5, kRecent = 0.35;
constexpr float kRecentRadius = 8;

struct Material {
    std::string_view material;
    std::initializer_list<std::string_view> types;
};

// The array size is fixed, so a new row needs a higher count: too many rows do not compile, and
// too few leave empty ones that match nothing.
const std::array<Material, 37> kMaterials{{
    {"CONE", {"cone", "pylon"}},
    {"MTL_SIGN", {"mediummetalpost", "parkingarmpost", "speed_trap_camera", "largesign"}},
    {"LAMP_LRG", {"largemetalpost", "trafficlight", "lightfixture", "largemetalsupport"}},
    {"LAMP_MED", {"trafficcablelight", "traffic_cable"}},
    {"WTR_DRUM_FUL", {"crsh_barrel", "crsh_barrel_frag", "crsh_barrel_lid"}},
    {"OILDRUM", {"oil_drum"}},
    {"GRBG_CAN", {"garbg_can", "recyc_bin"}},
    {"GRBG_BAG", {"garbg_bag"}},
    {"DUMPSTER", {"dumpster"}},
    {"CHNLNK", {"chlink_fnc", "metal_gate", "rack"}},
    {"WD_FENCE", {"wood_slat_fence", "picket_fence", "woodgate"}},
    {"SEATS", {"bench", "bench_mtl_bar", "chair", "lounge_chr"}},
    {"LWN_CHR", {"lwn_chr"}},
    {"UMBRELLA", {"umb_table", "umbrella"}},
    {"WD_FURN", {"pic_table", "table", "table_frag"}},
    {"CRATE", {"crate", "cardboard_box"}},
    {"WD_ROAD_BLK", {"sawhorse", "roadblock"}},
    {"PRK_MTR", {"parking_mtr"}},
    {"PHONE", {"payphone", "ph_booth"}},
    {"POP_MACH", {"pop_mach"}},
    {"VEND_MACH", {"vend_mach", "ice_box"}},
    {"MTL_BOX", {"news_box", "mtl_box", "tix_mach"}},
    {"HYDRNT", {"firehydrant"}},
    {"TIRE", {"tire"}},
    {"LOG", {"stump", "log", "plank"}},
    {"TREE", {"shrub", "tree"}},
    {"PORTPOTTY", {"potty"}},
    {"GLS_LRG", {"glass", "largeglass", "glassshatter1", "storefront"}},
    {"GLS_MED", {"rm_glass", "gls_dr", "gls_toll", "glass_frag"}},
    {"GOLFCART", {"golfcart"}},
    {"BIKE", {"bicycle"}},
    {"BOAT", {"sailboat", "surfboard"}},
    {"MAST", {"mast", "golf_flag"}},
    {"WD_POST_LT", {"lightwoodenpost", "mediumwoodenpost", "smallwoodroofsupport", "woodsupport"}},
    {"WD_POST_HVY", {"largewoodenpost", "woodroofsupport", "scaffolding", "woodenscaffolding"}},
    {"PANEL", {"kiosk", "busstopsmack", "panel", "billboard", "fishmarketsign", "campuskiosk"}},
    {"WTR_DRUM_EMP", {"propanetank", "watertowercontainer"}},
}};

// Each limit belongs to the level above it: 4 is already LIT, 8 is MED and 14 is HRD.
const char* intensity(float v) { return v < 4 ? "VLIT" : v < 8 ? "LIT" : v < 14 ? "MED" : "HRD"; }

}  // namespace crashsounds
}  // namespace

std::string_view CrashSounds::smackable(std::string_view typeName) {
    // The first row listing the name wins. The returned view points into a string literal and so
    // stays valid for the whole run.
    for (const crashsounds::Material& m : crashsounds::kMaterials)
        if (std::find(m.types.begin(), m.types.end(), typeName) != m.types.end()) return m.material;
    return "MTL_FRAG";
}

std::vector<std::string> CrashSounds::names(const CrashEvent& e) {
    using namespace crashsounds;
    const float v = e.closing;
    if (e.kind == CrashEvent::Kind::carSmackable) {
        const CrashBody& propBody = e.a->smack() ? *e.a : *e.b;
        // A car against a prop is never heard as hard.
        std::vector<std::string> out{"CRSH_CAR_2_SMCKBLE_" + std::string(v < 14 ? intensity(v) : "MED")};
        // The prop's own sound has just two levels, split at 8. A crate hit at 10 gives
        // CRSH_CAR_2_SMCKBLE_MED and SMK_CRATEvsCAR_HRD.
        if (const Smackable* prop = propBody.smack())
            out.push_back("SMK_" + std::string(smackable(prop->type.name)) + "vsCAR_" + (v < 8 ? "LIT" : "HRD"));
        return out;
    }
    const CrashBody& ref = e.a->car() || e.a->role == CrashBody::Role::player ? *e.a : *e.b;
    // Compares the normal with the third axis of the reference body, whose limit of 0.7 is about
    // 45 degrees. The absolute value makes both ends of that axis count as FRNT.
    const bool front = std::abs(glm::dot(e.normal, ref.R[2])) > 0.7f;
    return {std::string("CRSH_CAR_2_CAR_") + (front ? "FRNT" : "SIDE") + "_" + intensity(v)};
}

uint64_t CrashSounds::seed(glm::vec3 p, double now) {
    // Height plays no part. At (10, 2) and time 5.5 the value is 310 + 34 + 5.5 = 349.5, which
    // gives the seed 349.
    const float value = 31 * p.x + 17 * p.y + float(now);
    // Only a non-finite position can leave the 64-bit range; such a sound takes the seed 0.
    if (!(std::abs(value) < 9.2e18f)) return 0;
    // Goes through the signed type because converting a negative float straight to an unsigned
    // integer is undefined.
    return uint64_t(int64_t(std::trunc(value)));
}

void CrashSounds::play(std::span<const std::string> names, glm::vec3 p, glm::vec3 v, double now) {
    std::erase_if(recent, [now](const Recent& r) { return now - r.time > crashsounds::kKeep; });
    // One entry per call, however many names there are and even when no player is set.
    recent.push_back({p, now});
    const SFXSpace space = soundSpace(listeners, p, v, crashsounds::kRef, crashsounds::kMaxDistance);
    // The groups of one call share this generator, so what the player draws for one name shifts
    // the numbers the next one gets.
    SplitMix rng(seed(p, now));
    for (const std::string& name : names) {
        ++requested[name];
        if (playStitch) playStitch(name, space, rng);
    }
}

bool CrashSounds::playedRecently(glm::vec3 p, double now) const {
    return std::any_of(recent.begin(), recent.end(), [&](const Recent& r) {
        return now - r.time < crashsounds::kRecent && glm::length(r.pos - p) < crashsounds::kRecentRadius;
    });
}

}  // namespace sorvanne
