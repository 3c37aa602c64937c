// The HUD's minimap: a 2×2 block of map pieces moved and turned under the round frame around the
// player, with the cops, the helicopter, the racers, the next checkpoint, a second player and the
// world icons placed over it.
#include "core/Warn.h"
#include "frontend/FEHud.h"
#include "frontend/FERuntime.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace sorvanne {
namespace {

// Multiplying by this turns radians into degrees; placeIcon divides by it to go the other way.
constexpr float kDegrees = 180.0f / 3.1415925f;
// Map units: the whole map is 1024 canvas units, a piece 128.
constexpr float kMapCanvas = 1024, kPieceCanvas = 128;
// The round frame's radius, and where markers beyond it have faded out, in map units.
constexpr float kRim = 0.06f, kFadeFrom = 0.125f, kFadeTo = 0.23f, kFadeRate = 9.523809f;
// Cop colours (0xRRGGBB) through the eight flash frames of a pursuit.
constexpr uint32_t kCopFlash[8] = {0x0000FF, 0x0000FF, 0x0000FF, 0xCCCCCC, 0xA00000, 0xA00000, 0xA00000, 0xCCCCCC};
constexpr uint32_t kCopIdle = 0xCCCCCC;
// Player positions are bounded to this many pieces off the map before they become piece numbers.
constexpr float kFarPieces = 1e6f;

// The icon objects of each kind, in HudIconKind order: a name, and how many are numbered from 0
// (none: one object with the name as it is).
struct IconObjects {
    // With a count above 0 this is only a prefix: registerMinimap appends 0 to count - 1 to it, so
    // "CAR_LOT_" stands for CAR_LOT_0 to CAR_LOT_3.
    const char* name;
    int count;
};
// The position in this table is the kind's number: registerMinimap files the objects under it and
// minimapIcons compares int(icon.kind) with it. Reordering the table or the enum alone would show
// icons with the wrong art.
constexpr IconObjects kIconObjects[kHudIconKinds] = {
    {"SAFEHOUSEINDICATOR_", 4}, {"CAR_LOT_", 4},          {"SHOP_", 8},           {"MMICON_SPRINT_", 8},
    {"MMICON_CIRCUIT_", 8},     {"MMICON_DRAG_", 8},      {"MMICON_KNOCKOUT_", 8}, {"MMICON_TOLLBOOTH_", 8},
    {"MMICON_SPEEDTRAP_", 8},   {"MINIMAP_ICON_EVENT_RIVAL", 0}, {"SPEED_TRAP_CAM_", 8}, {"PURSUIT_BREAKER_", 8},
    {"HIDING_SPOT_", 8}};

// An ID such as "a1.b2" becomes "MINI_MAP_A1_B2". The cast to unsigned char matters because
// std::toupper is undefined for negative char values.
std::string mapForEvent(const std::string& eventID) {
    std::string name = "MINI_MAP_" + eventID;
    for (char& c : name) c = c == '.' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

// Gathers the hashes of the map's objects for element(), then keeps pointers and starting geometry
// so the per-frame code need not search by name. It has to run before minimap(), which does
// nothing while mmLayout is null.
void FEHud::registerMinimap() {
    std::vector<uint32_t> objects;
    auto named = [&](const std::string& name) { objects.push_back(feHash(name)); };
    // The pieces are numbered from 1 in their names but from 0 in mmPieces.
    for (int n = 1; n <= 4; ++n) named("TRACK_MAP" + std::to_string(n));
    for (const char* name : {"TRACK_MAP", "MINIMAP_NORTH_INDICATOR", "PLAYERCARINDICATOR", "PLAYERCARINDICATOR2",
                             "TRACKMAPTARGETRING", "MAP_COLOR_TINT", "HELICOPTER_LINE_OF_SIGHT"})
        named(name);
    for (int j = 0; j < 8; ++j) {
        named("MMICON_COPCAR_" + std::to_string(j));
        named("MMICON_AIRACER_" + std::to_string(j));
    }
    named("MMICON_CHECKPOINT");
    objects.push_back(0xE8741681);
    for (int k = 0; k < kHudIconKinds; ++k) {
        const IconObjects& kind = kIconObjects[k];
        if (kind.count == 0) {
            named(kind.name);
            mmIcons[k].push_back(find(kind.name));
        }
        for (int i = 0; i < kind.count; ++i) {
            named(kind.name + std::to_string(i));
            mmIcons[k].push_back(find(kind.name + std::to_string(i)));
        }
        // minimapIcons turns these objects without a null check, so the ones not found must go.
        // The rest close up, and a kind left with none is skipped there.
        std::erase(mmIcons[k], nullptr);
    }
    element("minimap", uint64_t(1) << 16 | uint64_t(1) << 30, {feHash("HELICOPTER_ICON_GROUP")}, objects);

    for (int n = 0; n < 4; ++n) {
        FEObj* piece = mmPieces[n] = find("TRACK_MAP" + std::to_string(n + 1));
        if (!piece) continue;
        const std::vector<float>& d = piece->data;
        // Two opposite corners of the piece's mask coordinates as laid out. They are kept because
        // minimap() shifts from these starting values each time; data too short to hold them falls
        // back to the full 0 to 1 square.
        mmPieceUVs[n][0] = d.size() >= 23 ? glm::vec2(d[21], d[22]) : glm::vec2(0);
        mmPieceUVs[n][1] = d.size() >= 29 ? glm::vec2(d[27], d[28]) : glm::vec2(1);
    }
    mmLayout = find("TRACK_MAP");
    mmNorth = find("MINIMAP_NORTH_INDICATOR");
    mmPlayer = find("PLAYERCARINDICATOR");
    mmPlayer2 = find("PLAYERCARINDICATOR2");
    mmHeli = find("HELICOPTER_ICON_GROUP");
    mmHeliLOS = find("HELICOPTER_LINE_OF_SIGHT");
    mmCheckpoint = find("MMICON_CHECKPOINT");
    mmGPS = find(0xE8741681);
    for (int j = 0; j < 8; ++j) {
        mmCops[j] = find("MMICON_COPCAR_" + std::to_string(j));
        mmRacers[j] = find("MMICON_AIRACER_" + std::to_string(j));
    }
    // The resting place is read once, before minimap() begins to move the layout. The same point
    // is the centre that placeIcon measures markers from.
    if (mmLayout && mmLayout->data.size() > 9) {
        mmDefaultPos = {mmLayout->data[7], mmLayout->data[8], mmLayout->data[9]};
        mmCentre = {mmDefaultPos.x, mmDefaultPos.y};
    }
    if (kind == Kind::split1) minimapRotates = false;
    mmDebug = platform::environment("SORVANNE_MM_DEBUG").has_value();
    mmForceNorth = platform::environment("SORVANNE_MM_NORTH").has_value();
}

// Turns world metres into fractions of the map's width, with y flipped to grow downwards: world y
// at upperLeft[1] gives 1, and one width further up gives 0. Nothing is clamped, so points off the
// map fall outside 0 to 1. The width must be above zero, which minimap() checks first.
glm::vec2 FEHud::mapCoord(glm::vec2 world, const MapCalib& calib) {
    const float w = calib.widthMetres;
    return {(world.x - calib.upperLeft[0]) / w, (calib.upperLeft[1] - world.y) / w + 1};
}

// Turns a marker's offset from the player by the map's rotation, holds it inside the round frame
// and sets its fade. It measures from mmTarget, so minimap() must have stored this frame's target
// first. A pinned marker stays fully opaque at the rim however far away it is.
void FEHud::placeIcon(glm::vec2 pos, glm::vec2 dir, FEObj* obj, const MapCalib& calib, float rotation, bool pinned) {
    if (!obj) return;
    const glm::vec2 o = mapCoord(pos, calib) - mmTarget;
    const float rho = rotation / kDegrees;
    glm::vec2 p(o.x * std::cos(rho) - o.y * std::sin(rho), o.y * std::cos(rho) + o.x * std::sin(rho));
    const float d = std::hypot(p.x, p.y);
    if (!std::isfinite(d)) {
        // A position the map cannot place: hidden rather than drawn somewhere.
        pkg->setVisible(obj, false);
        return;
    }
    float a = 1;
    // The marker is pulled in to the rim, 0.06 * 1024 = 61.44 canvas units from the centre, while
    // d keeps the true distance for the fade. At d = 0.15 the opacity is 1 - 0.025 * 9.523809,
    // about 0.76, which is stored below as alpha 194. The ramp reaches zero at kFadeTo, so there
    // is no jump there.
    if (d > kRim) {
        p *= kRim / d;
        if (!pinned) a = d <= kFadeFrom ? 1 : d <= kFadeTo ? 1 - (d - kFadeFrom) * kFadeRate : 0;
    }
    const float z = obj->data.size() > 9 ? obj->data[9] : 0;
    obj->pos({p.x * kMapCanvas + mmCentre.x, p.y * kMapCanvas + mmCentre.y, z});
    pkg->setVisible(obj, true);
    // A marker heading along +y ends up at the map's own rotation, and one heading along +x a
    // quarter turn further.
    obj->setRotationZ(rotation + 90 - std::atan2(dir.y, dir.x) * kDegrees);
    if (obj->data.size() > 3) {
        // Alpha goes in on a 0 to 255 scale. minimapIcons reads it back from here when it
        // recolours a cop, so the fade has to be written first.
        obj->data[3] = float(int((a > 0 ? a : 0) * 255));
        obj->locked.insert({0, 1, 2, 3});
    }
}

// Moves the map under the player, then places the markers. The early returns leave the objects as
// the last call set them. The order matters: the map name decides the piece hashes, and mmTarget
// and the rotation must be settled before minimapIcons runs.
void FEHud::minimap(const HudInput& in) {
    const FEAssets::MinimapIndex* index = assets.minimaps();
    if (!in.playerPos || !index || !index->calibration || !mmLayout) return;
    const MapCalib& calib = *index->calibration;
    // Outside the data's contract: nothing to place the map by.
    if (calib.upperLeft.size() < 2 || !(calib.widthMetres > 0)) return;

    // A race with an event ID asks for that event's own map, and everything else uses minimapName.
    // mmMap changes only after a load succeeds, since the piece names below are built from it.
    const std::string wanted = race_ && !race_->setup.eventID.empty() ? mapForEvent(race_->setup.eventID) : minimapName;
    if (wanted != mmMap) {
        if (assets.loadMinimap(wanted))
            mmMap = wanted;
        else if (assets.loadMinimap("MINI_MAP"))
            mmMap = "MINI_MAP";
    }

    const glm::vec2 target = mapCoord(*in.playerPos, calib);
    if (!std::isfinite(target.x) || !std::isfinite(target.y)) return;
    // Bounded before the conversion to int, because converting a float that does not fit an int is
    // undefined.
    const float fx = std::clamp(target.x * kMapPieces, -kFarPieces, kFarPieces);
    const float fy = std::clamp(target.y * kMapPieces, -kFarPieces, kFarPieces);
    const int cx = int(fx), cy = int(fy);
    float dx = fx - float(cx), dy = fy - float(cy);
    int left = cx - 1, top = cy - 1;
    // Picks the block whose inner seam is nearest the player, so the map reaches at least half a
    // piece to each side. At fx = 3.2 the columns are 2 and 3 with dx = 0.2; at fx = 3.7 they are
    // 3 and 4 with dx = -0.3. In both cases dx is the offset from the seam between the two
    // columns, and dy works the same way for the rows.
    if (dx >= 0.5f) {
        left = cx;
        dx -= 1;
    }
    if (dy >= 0.5f) {
        top = cy;
        dy -= 1;
    }
    const int columns[4] = {left, left + 1, left, left + 1}, rows[4] = {top, top, top + 1, top + 1};
    int pieces[4];
    // Pieces are numbered row by row from the top left.
    for (int i = 0; i < 4; ++i) pieces[i] = rows[i] * kMapPieces + columns[i];
    if (mmDebug) {
        char line[256];
        std::snprintf(line, sizeof line, "radar: pos (%.1f, %.1f) dir (%.2f, %.2f) mapa (%.4f, %.4f) trozos %d %d %d %d",
                      in.playerPos->x, in.playerPos->y, in.playerDir.x, in.playerDir.y, fx / kMapPieces,
                      fy / kMapPieces, pieces[0], pieces[1], pieces[2], pieces[3]);
        report(line);
    }
    // Applied on every update, so it overrides a minimapRotates switched on since the last one.
    if (mmForceNorth) minimapRotates = false;

    auto onMap = [](int i) { return i >= 0 && i < kMapPieces; };
    const bool inside = onMap(cx) && onMap(cy);
    const glm::vec2 shift(dx, dy);
    for (int i = 0; i < 4; ++i) {
        FEObj* piece = mmPieces[i];
        if (!piece) continue;
        // A column off the map would otherwise wrap into the neighbouring row's piece.
        const bool shown = inside && !mmMap.empty() && onMap(columns[i]) && onMap(rows[i]);
        // The texture is found by hash, for example "MINI_MAP_CHOP27" for piece 27 of MINI_MAP.
        // Handle 0 marks a piece that is not to be shown.
        piece->handle = shown ? feHash(mmMap + "_CHOP" + std::to_string(pieces[i])) : 0;
        // The mask coordinates move by the same fraction of a piece as the layout does below, so
        // the round cut-out stays in place while the map slides beneath it.
        setMaskUV(*piece, mmPieceUVs[i][0] - shift, mmPieceUVs[i][1] - shift);
    }
    mmLayout->pos({mmDefaultPos.x - kPieceCanvas * dx, mmDefaultPos.y - kPieceCanvas * dy, mmDefaultPos.z});
    if (mmLayout->data.size() > 6) {
        // The pivot moves opposite to the position, so the map still turns about the player and
        // not about the block's shifted middle. With dx = -0.3 the layout moves by +38.4 and the
        // pivot by -38.4.
        mmLayout->data[4] = kPieceCanvas * dx + mmPivotX;
        mmLayout->data[5] = kPieceCanvas * dy;
        mmLayout->data[6] = 0;
        mmLayout->locked.insert({4, 5, 6});
    }

    mmTarget = target;
    mmRotation = std::atan2(in.playerDir.y, in.playerDir.x) * kDegrees;
    // Facing +y gives r = 0 and facing +x gives r = 90. Either the player's arrow turns by r on a
    // fixed map, or the map turns by -r under a fixed arrow, never both.
    const float r = 90 - mmRotation;
    if (mmPlayer) mmPlayer->setRotationZ(minimapRotates ? 0 : r);
    for (FEObj* o : {mmLayout, mmNorth})
        if (o) o->setRotationZ(minimapRotates ? -r : 0);
    const float rotation = minimapRotates ? -r : 0;
    // Advances one step per call, so the speed of the cops' flashing follows the update rate.
    mmFlash = mmFlash + 1 >= 8 ? 0 : mmFlash + 1;
    minimapIcons(in, calib, rotation);
}

// Shares out a fixed set of marker objects among this frame's blips and hides the ones left over.
// It reads *in.playerPos unchecked, relying on minimap() having returned early without it.
void FEHud::minimapIcons(const HudInput& in, const MapCalib& calib, float rotation) {
    auto hide = [this](FEObj* o) { pkg->setVisible(o, false); };
    const glm::vec2 east(1, 0);

    int cops = 0;
    const HudBlip* heli = nullptr;
    for (const HudBlip& blip : in.cops) {
        if (blip.heli) {
            // There is one helicopter marker, so the first helicopter in the list gets it and
            // later ones are ignored. Helicopters do not use up the eight car slots.
            if (!heli) heli = &blip;
            continue;
        }
        if (cops == 8) continue;
        FEObj* o = mmCops[cops++];
        if (!o) continue;
        placeIcon(blip.pos, blip.dir, o, calib, rotation);
        const uint32_t rgb = blip.inPursuit ? kCopFlash[mmFlash] : kCopIdle;
        // setColor takes alpha and colour in one value, so the fade placeIcon has just stored is
        // carried over: alpha 194 with the idle grey gives 0xC2CCCCCC. Recolouring first would
        // lose it.
        const uint32_t alpha = o->data.size() > 3 ? uint32_t(o->data[3]) : 255;
        o->setColor(rgb | alpha << 24);
    }
    for (int j = cops; j < 8; ++j) hide(mmCops[j]);
    if (heli)
        placeIcon(heli->pos, heli->dir, mmHeli, calib, rotation);
    else
        hide(mmHeli);
    hide(mmHeliLOS);

    const size_t racers = race_ ? std::min<size_t>(race_->blips.size(), 8) : 0;
    for (size_t j = 0; j < 8; ++j) {
        if (j < racers)
            placeIcon({race_->blips[j].x, race_->blips[j].y}, east, mmRacers[j], calib, rotation);
        else
            hide(mmRacers[j]);
    }
    if (otherPlayer && mmPlayer2)
        placeIcon(otherPlayer->pos, otherPlayer->dir, mmPlayer2, calib, rotation);
    else
        hide(mmPlayer2);
    // Out of a race the marker leads where the story sends the player; a far one must not fade
    // away, or the player is never shown the way.
    const std::optional<glm::vec3>& checkpoint = race_ ? race_->nextCheckpoint : roamCheckpoint;
    if (checkpoint && mmCheckpoint) {
        placeIcon({checkpoint->x, checkpoint->y}, east, mmCheckpoint, calib, rotation, true);
        // placeIcon has turned the marker with the map, and this sets it upright again.
        mmCheckpoint->setRotationZ(0);
    } else {
        hide(mmCheckpoint);
    }
    hide(mmGPS);

    const glm::vec2 player = *in.playerPos;
    for (int k = 0; k < kHudIconKinds; ++k) {
        const std::vector<FEObj*>& objects = mmIcons[k];
        if (objects.empty()) continue;
        mmNearest.clear();
        for (size_t i = 0; i < in.icons.size(); ++i) {
            const HudIcon& icon = in.icons[i];
            if (int(icon.kind) != k) continue;
            const glm::vec2 d = icon.pos - player;
            // The squared distance is enough for ordering and saves a square root per icon.
            mmNearest.emplace_back(d.x * d.x + d.y * d.y, int(i));
        }
        // When there are more icons than objects, the nearest ones win: ten icons for eight
        // objects leave the two farthest out. The stable sort keeps equally distant icons in input
        // order, so ties do not swap objects between frames.
        std::stable_sort(mmNearest.begin(), mmNearest.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t j = 0; j < objects.size(); ++j) {
            if (j >= mmNearest.size()) {
                hide(objects[j]);
                continue;
            }
            const HudIcon& icon = in.icons[size_t(mmNearest[j].second)];
            // A guide icon is pinned, so it stays opaque at the rim instead of fading with
            // distance.
            placeIcon(icon.pos, east, objects[j], calib, rotation, icon.guide);
            objects[j]->setRotationZ(0);
        }
    }
}

}  // namespace sorvanne
