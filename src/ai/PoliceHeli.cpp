// The police helicopter: flight sheet, flight model, line of sight and search, and its manager.
#include "ai/PoliceHeli.h"

#include "ai/AIModel.h"
#include "ai/AIWorld.h"
#include "ai/PoliceManager.h"
#include "core/Collision.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/JsonRead.h"
#include "core/Warn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>
#include <limits>

namespace sorvanne {
namespace {

constexpr float kPiSheet = 3.1415925f;  // the flight model's own π
constexpr float kLead = 9.1f;           // seconds of the goal's motion the steering point leads by
// Cell entries of the grid at most: this many, or this many per triangle if more. A triangle may
// cover 64 × 64 cells, so a short file could ask for gigabytes; a city's triangles cover a few
// cells each and never reach it.
constexpr size_t kMinCellEntries = size_t(1) << 21;
constexpr size_t kCellEntriesPerTriangle = 64;

float horizontalLength(glm::vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

// ---- Flight sheet ----

int32_t HeliSheet::cell(float v) {
    // Cells are 32 m wide, and floor keeps negative coordinates apart from positive ones: 70 falls
    // in cell 2 and -1 in cell -1. The limits are applied before the cast, which is undefined for
    // values out of range; the negated test also sends NaN to the lowest cell.
    const double c = std::floor(double(v) * (1.0 / 32));
    if (!(c > double(std::numeric_limits<int32_t>::min()))) return std::numeric_limits<int32_t>::min();
    if (!(c < double(std::numeric_limits<int32_t>::max()))) return std::numeric_limits<int32_t>::max();
    return int32_t(c);
}

HeliSheet HeliSheet::decode(std::string_view json, const std::string& fileName) {
    const JsonRead::Json root = JsonRead::parse(json, fileName);
    const JsonRead::Json& sections = JsonRead::required(JsonRead::object(root, fileName), "sections", fileName);
    HeliSheet sheet;
    size_t triangles = 0;
    // The triangles are counted before any is placed, since the budget depends on their number: up
    // to 32768 triangles the fixed minimum of 2097152 entries applies, beyond that 64 per
    // triangle.
    for (const auto& section : JsonRead::object(sections, fileName + ".sections").items())
        triangles += section.value().is_array() ? section.value().size() / 9 : 0;
    const size_t budget = std::max(kMinCellEntries, kCellEntriesPerTriangle * triangles);
    size_t entries = 0, left = 0;
    std::string firstLeft;
    for (const auto& [name, value] : sections.items()) {
        const std::vector<float> numbers = JsonRead::numbers(value, fileName + ".sections." + name);
        // Numbers left over after the last full group of nine are ignored.
        for (size_t base = 0; base + 9 <= numbers.size(); base += 9) {
            const float* n = &numbers[base];
            const int32_t index = int32_t(sheet.count);
            for (int v = 0; v < 3; ++v) {
                // The input groups nine numbers as three x, three y and three z; the list stores
                // x, y, z corner by corner. Horizontal values are scaled by a quarter and heights
                // by a sixteenth, so x 400 becomes 100 and z 400 becomes 25.
                sheet.tris.push_back(n[v] * 0.25f);
                sheet.tris.push_back(n[3 + v] * 0.25f);
                sheet.tris.push_back(n[6 + v] * 0.0625f);
            }
            // The count rises before the tests below can skip the triangle, so that an index
            // always matches its group of nine in tris, whether or not the grid refers to it.
            ++sheet.count;
            const float* t = &sheet.tris[sheet.tris.size() - 9];
            const float xs[] = {t[0], t[3], t[6]}, ys[] = {t[1], t[4], t[7]};
            if (!std::all_of(std::begin(xs), std::end(xs), [](float f) { return std::isfinite(f); }) ||
                !std::all_of(std::begin(ys), std::end(ys), [](float f) { return std::isfinite(f); }))
                continue;
            // 64-bit values keep the differences below from overflowing when the cells lie at
            // opposite ends of the 32-bit range.
            const int64_t cx0 = cell(*std::min_element(xs, xs + 3)), cx1 = cell(*std::max_element(xs, xs + 3));
            const int64_t cy0 = cell(*std::min_element(ys, ys + 3)), cy1 = cell(*std::max_element(ys, ys + 3));
            // A larger triangle stays in the list but in no cell.
            if (cx1 - cx0 > 63 || cy1 - cy0 > 63) continue;
            // The bounding box decides the cells: x from 10 to 70 and y from 5 to 20 cover three
            // columns and one row, so 3 entries.
            const size_t covers = size_t((cx1 - cx0 + 1) * (cy1 - cy0 + 1));
            if (entries + covers > budget) {
                if (left++ == 0) firstLeft = "sections." + name + "[" + std::to_string(base) + "]";
                // Going on instead of stopping lets a later, smaller triangle still use the
                // remaining budget.
                continue;
            }
            entries += covers;
            for (int64_t cx = cx0; cx <= cx1; ++cx)
                for (int64_t cy = cy0; cy <= cy1; ++cy) sheet.grid[{int32_t(cx), int32_t(cy)}].push_back(index);
        }
    }
    if (left > 0)
        warn(fileName + ": " + firstLeft + ": la rejilla de la hoja de vuelo llega a " + std::to_string(budget) +
             " entradas; el triángulo queda fuera de ella" + (left > 1 ? " (y " + std::to_string(left - 1) + " más)" : ""));
    return sheet;
}

std::optional<HeliSheet> HeliSheet::load(const std::filesystem::path& root) {
    const std::filesystem::path file = root / "effects" / "heli-sheet.json";
    std::error_code ignored;
    // An absent sheet is normal and gives no warning, while an unreadable one does. Either way the
    // helicopter flies without ground heights.
    if (!std::filesystem::exists(file, ignored)) return std::nullopt;
    try {
        const std::vector<uint8_t> bytes = readFileOrThrow(file);
        return decode({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, file.string());
    } catch (const Error& e) {
        warn(std::string("Helicóptero: ") + e.what());
        return std::nullopt;
    }
}

std::optional<float> HeliSheet::elevation(float x, float y) const {
    // One cell is enough, because decode lists a triangle in every cell its bounding box touches.
    const auto it = grid.find({cell(x), cell(y)});
    if (it == grid.end()) return std::nullopt;
    std::optional<float> best;
    for (const int32_t index : it->second) {
        const float* t = &tris[size_t(index) * 9];
        const float x0 = t[0], y0 = t[1], z0 = t[2], x1 = t[3], y1 = t[4], z1 = t[5], x2 = t[6], y2 = t[7], z2 = t[8];
        const float d = (x0 - x2) * (y1 - y2) + (x2 - x1) * (y0 - y2);
        // d is twice the signed area seen from above; a triangle near zero stands on edge and has
        // no single height at a point.
        if (!(std::abs(d) >= 1e-6f)) continue;
        const float a = ((x - x2) * (y1 - y2) + (x2 - x1) * (y - y2)) / d;
        const float b = ((x - x2) * (y2 - y0) + (x0 - x2) * (y - y2)) / d;
        const float c = 1 - a - b;
        // The small negative allowance keeps a point on a shared edge from being missed by both
        // triangles through rounding.
        if (!(a >= -0.001f && b >= -0.001f && c >= -0.001f)) continue;
        // The weights blend the corner heights: 0.5, 0.25 and 0.25 on heights 10, 20 and 30 give
        // 17.5. Where surfaces overlap, the highest one is kept.
        const float h = a * z0 + b * z1 + c * z2;
        if (!best || h > *best) best = h;
    }
    return best;
}

// ---- Helicopter ----

PoliceHeli::PoliceHeli(std::shared_ptr<AIVehicle> body, glm::vec3 at, float heading, float fuelSeconds)
    : vehicle(std::move(body)), pos(at), yaw(heading), fuel(fuelSeconds) {}

bool PoliceHeli::canSee(glm::vec3 target, float losDistance, CollisionWorld& collision, const HeliSheet* sheet,
                        bool hidden) {
    // Once lost inside a hidden zone, the player stays lost until a call with hidden false clears
    // the flag, even if the line of sight opens again.
    if (hidden && perpHidden) return false;
    perpHidden = false;
    const glm::vec3 d = target - pos;
    const float dist = glm::length(d);
    bool clear = true;
    // Within 75 m direction and losDistance do not matter. Farther away the target must be nearer
    // than losDistance and in the half space ahead of the nose.
    if (dist > 75)
        clear = dist < losDistance &&
                glm::dot(d / std::max(dist, 0.001f), glm::vec3(std::cos(yaw), std::sin(yaw), 0.0f)) > 0;
    if (clear && sheet)
        if (const auto roof = sheet->elevation(target.x, target.y); roof && target.z + 12 < *roof) clear = false;
    if (clear) {
        // Pieces of 15 m; a sight range from the tables far beyond any city is still tested in a
        // bounded number of them.
        const int pieces = int(std::clamp(std::floor(dist / 15), 1.0f, 1000.0f));
        const glm::vec3 down(0, 0, 1);
        for (int i = 0; i < pieces && clear; ++i)
            clear = !collision.hitsWall(pos + d * (float(i) / float(pieces)) - down,
                                        pos + d * (float(i + 1) / float(pieces)) - down);
    }
    if (clear) {
        lastSaw = target;
        return true;
    }
    if (hidden) {
        perpHidden = true;
        return false;
    }
    const glm::vec3 fromLast = target - lastSaw;
    // Outside hidden zones, a blocked view still counts as sight while the target is within 150 m
    // and has moved less than 20 m from where it was last clearly seen. lastSaw is not refreshed
    // here, so driving on ends this allowance.
    return dist < 150 && glm::dot(fromLast, fromLast) < 400;
}

void PoliceHeli::nextSearchDest(glm::vec3 center, float radius, const HeliSheet* sheet) {
    const float u = rng.nextFloat();
    searchAngle += 0.125f;
    if (searchAngle >= 1) searchAngle -= 1;
    // Search points step round the centre by an eighth of a turn at a varying distance: with
    // radius 400, u from 0 to 1 spans 80 to 360 m. The 400 m cap matters only for larger radii.
    const float r = std::min(0.2f * radius + 0.7f * radius * u, 400.0f);
    const float angle = 2 * kPiSheet * searchAngle;
    searchDest = {center.x + r * std::cos(angle), center.y + r * std::sin(angle), center.z};
    if (sheet)
        if (const auto ground = sheet->elevation(searchDest.x, searchDest.y)) searchDest.z = std::max(center.z, *ground);
    searchDest.z += 5;
}

void PoliceHeli::fly(float dt, glm::vec3 desired, glm::vec3 facing, bool maxDecel) {
    const float wanted = glm::length(desired);
    if (wanted > maxSpeed) desired *= maxSpeed / wanted;
    // This bound grows with speed, from 30 at rest to 60 at 50 m/s, and stops at 80 from about 83
    // m/s; maxDecel takes 80 at any speed.
    const float a = maxDecel ? 80.0f : std::min(0.6f * glm::length(vel) + 30, 80.0f);
    const glm::vec3 dv = desired - vel;
    const float m = 2 * glm::length(dv);
    const float k = m > 1 && (maxDecel || a < m) ? a / m : 2.0f;
    vel += dv * (k * dt);
    pos += vel * dt;

    // Acceleration comes from dividing a velocity change by dt, so very short steps, which would
    // magnify small changes, leave pitch and roll as they are.
    if (dt > 0.005f) {
        const glm::vec3 accel = (vel - prevVel) / dt;
        const float c = std::cos(yaw), s = std::sin(yaw);
        // Turns the acceleration into the body's axes, forward and left, and adds a fading sum of
        // earlier steps; a constant input settles at five times its value.
        lastAccel = glm::vec3(accel.x * c + accel.y * s, -accel.x * s + accel.y * c, accel.z) + 0.8f * lastAccel;
        // Both tilt targets stay within a tenth of a turn, 36 degrees, and the angles approach
        // them at no more than 1 rad/s.
        const float targetPitch = 2 * kPiSheet * std::clamp(-0.1125f * pitchAng * lastAccel.x, -0.1f, 0.1f);
        const float targetRoll = 2 * kPiSheet * std::clamp(0.15f * rollAng * lastAccel.y, -0.1f, 0.1f);
        pitch += dt * std::clamp(pitchAlign * (targetPitch - pitch), -1.0f, 1.0f);
        roll += dt * std::clamp(rollAlign * (targetRoll - roll), -1.0f, 1.0f);
    }
    if (horizontalLength(facing) > 0.5f) {
        float delta = std::atan2(facing.y, facing.x) - yaw;
        // The heading grows without wrapping, so the gap may be many turns; bring it in at once.
        delta = std::remainder(delta, 2 * kPiSheet);
        // Seven eighths of the old rate are kept on each step, so a sudden change of facing builds
        // up gradually toward at most 1.3 rad/s.
        yawRate = (7 * yawRate + std::clamp(2 * delta, -1.3f, 1.3f)) / 8;
        yaw += dt * yawRate;
    }
    prevVel = vel;
}

void PoliceHeli::update(float dt, const AIPlayer& player, bool inSight, glm::vec3 lastKnown, float searchRadius,
                        const HeliSheet* sheet) {
    fuel -= dt;
    // Nothing in this method leaves exit mode, so running out of fuel is final for this
    // helicopter.
    if (fuel <= 0) mode = Mode::exit;
    if (mode != Mode::exit) {
        if (inSight) {
            if (mode == Mode::search) mode = Mode::straightLine;
        } else if (mode != Mode::search) {
            mode = Mode::search;
            // The first search point is chosen on entering the mode, because searchDest may still
            // belong to an earlier search.
            nextSearchDest(lastKnown, searchRadius, sheet);
        }
    }

    glm::vec3 goal, face, lead(0.0f);
    float speed;
    const glm::vec3 forward(std::cos(yaw), std::sin(yaw), 0.0f);
    if (mode == Mode::exit) {
        // The goal is set anew ahead of the nose and above on each step, so it is never reached
        // and the helicopter keeps flying off and climbing.
        goal = face = pos + 200.0f * forward + glm::vec3(0, 0, 60);
        speed = 45;
    } else if (mode == Mode::search) {
        if (horizontalLength(searchDest - pos) < 30) nextSearchDest(lastKnown, searchRadius, sheet);
        goal = face = searchDest;
        speed = 70;
        lead = vel;
    } else {
        const glm::vec3 playerVel = player.vel();
        const float playerSpeed = glm::length(playerVel);
        const glm::vec3 heading =
            playerSpeed > 1 ? playerVel / playerSpeed : glm::vec3(std::cos(player.yaw), std::sin(player.yaw), 0.0f);
        // The aim point lies 30 m ahead of a standing player and moves out to 45 m at 37.5 m/s.
        const float ahead = std::min(0.4f * playerSpeed + 30, 45.0f);
        glm::vec3 aim = player.pos + heading * ahead;
        aim.z += glm::length(pos - player.pos) > 55 ? 12.0f : 6.0f;
        const float h = horizontalLength(aim - pos);
        const glm::vec3 u = h > 0.001f ? glm::vec3(aim.x - pos.x, aim.y - pos.y, 0.0f) / h : glm::vec3(1, 0, 0);
        float closing = glm::dot(playerVel, u);
        // Chase speed is the player's speed away from the helicopter plus a margin that depends on
        // distance: fleeing at 30 m/s with h at 100 m gives 60 m/s. A player coming closer lowers
        // it by only half of that speed.
        if (closing < 0) closing *= 0.5f;
        const float extra = h <= 3 ? h : h <= 15 ? 20.0f : h <= 300 ? 30.0f : 50.0f;
        face = h < 5 && playerSpeed < 15 ? player.pos : aim;
        speed = closing + extra;
        goal = aim;
        lead = playerVel;
    }
    if (sheet)
        if (const auto ground = sheet->elevation(goal.x, goal.y); ground && goal.z < *ground) goal.z = *ground;

    // 4.095 is kLead times 0.45, the same 0.45 s by which the helicopter's own position is
    // predicted below.
    glm::vec3 steer = goal + 4.095f * glm::vec3(lead.x, lead.y, 0.0f);
    const glm::vec3 predicted = pos + 0.45f * vel;
    // Ground above the predicted position raises the steering point to at least 2 m over it, so
    // the climb starts before the slope is reached.
    if (sheet)
        if (const auto ground = sheet->elevation(predicted.x, predicted.y); ground && *ground > predicted.z)
            steer.z = std::max(goal.z, *ground + 2);

    const glm::vec3 e = steer - predicted;
    const float distance = glm::length(e);
    const float eh = horizontalLength(e);
    const glm::vec3 k = eh > 0.001f ? glm::vec3(e.x, e.y, 0.0f) / eh : glm::vec3(0.0f);
    const float closing = glm::dot(glm::vec3(vel.x, vel.y, 0.0f) - kLead * glm::vec3(lead.x, lead.y, 0.0f), k);
    bool maxDecel = false;
    if (closing > 3) {
        // Estimated braking distance: closing at 40 m/s with a total speed of 40, the inner limit
        // is 38 and the result about 27 m. Inside it the wanted speed drops to 40% and fly brakes
        // hard.
        const float stopping =
            closing * closing / (1.55f * std::min(2 * closing, std::min(0.2f * glm::length(vel) + 30, 80.0f)));
        if (distance <= stopping) {
            speed *= 0.4f;
            maxDecel = true;
        }
    } else {
        maxDecel = distance < 15 && glm::dot(vel, k) < -1;
    }

    // Within 2 m the offset itself serves as the velocity, so the approach slows to nothing
    // instead of swinging across the point.
    glm::vec3 desired = distance > 2 ? glm::vec3(e.x, e.y, 0.0f) * (speed / distance) : glm::vec3(e.x, e.y, 0.0f);
    const float ez = e.z, wz = kLead * lead.z;
    // Small height errors are corrected more strongly than large ones: 2 m too low asks for 10 m/s
    // up, 2 m too high for 6 m/s down. Only search mode can give wz a value, as the player's
    // velocity has no vertical part.
    if (ez >= 0 && ez < 7)
        desired.z = 5 * ez + (wz > 0 ? 2 * wz : 0.0f);
    else if (ez > -5 && ez < 0)
        desired.z = 3 * ez + (wz < 0 ? wz : 0.0f);
    else
        desired.z = ez;
    fly(dt, desired, face - pos, maxDecel);

    // The flight model works with the middle of the body, while an AIVehicle's pos is at its base.
    vehicle->pos = pos - glm::vec3(0, 0, vehicle->model->height / 2);
    vehicle->yaw = yaw;
    vehicle->pitch = pitch;
    vehicle->roll = roll;
    vehicle->speed = glm::length(vel);
    vehicle->lights = true;
}

// ---- Manager ----

HeliManager::HeliManager(AIWorld& world, const std::filesystem::path& root) : ai(world), sheet(HeliSheet::load(root)) {
    if (sheet) report("Helicóptero: hoja de vuelo con " + std::to_string(sheet->count) + " triángulos");
    ai.models.preload({"COPHELI"});
}

void HeliManager::update(float dt) {
    PoliceManager& police = *ai.police;
    const PursuitLevel* lv = ai.tables.level(police.heat);
    if (!lv) return;
    cooldown -= dt;
    const AIPlayer& player = ai.player;
    if (!heli) {
        const std::vector<float>& delays = ai.tables.supportDelay;
        const float whole = std::trunc(police.heat);
        // The range is checked before the cast, and level 1 uses the first delay: heat 3.7 reads
        // entry 2. Without an entry the delay is 30 s, which the test below cuts to 20.
        const int64_t index = whole >= 1 && whole <= 1e6f ? int64_t(whole) - 1 : -1;
        const float delay = index >= 0 && index < int64_t(delays.size()) ? delays[size_t(index)] : 30.0f;
        const bool listed = std::any_of(lv->cops.begin(), lv->cops.end(), [](const auto& c) { return c.model == "COPHELI"; });
        // forceSpawn overrides the level's list and the waiting time, but a chase, an existing
        // player and an expired cooldown are still required.
        if (police.state == PoliceManager::State::chase && player.exists && cooldown <= 0 && (listed || forceSpawn) &&
            (police.pursuitTime > std::min(delay, 20.0f) || forceSpawn))
            spawn(lv->num("HeliFuelTime", 60));
        if (!heli) {
            police.heliSpotting = false;
            return;
        }
    }

    const HeliSheet* flight = sheet ? &*sheet : nullptr;
    const bool hidden = ai.tables.inZone("hidden", glm::vec2(player.pos));
    if (player.exists && heli->mode != PoliceHeli::Mode::exit)
        heli->seesPlayer = heli->canSee(player.pos, lv->num("heliLOSdistance", 250), ai.collision, flight, hidden);
    else
        heli->seesPlayer = false;
    bool inSight = true;
    if (heli->seesPlayer) {
        police.heliSpotting = police.pursuing();
    } else {
        police.heliSpotting = false;
        // Without its own view the helicopter still follows the player while the police have seen
        // them within the last second.
        inSight = police.state == PoliceManager::State::chase && police.timeSinceSeen < 1;
    }
    heli->update(dt, player, inSight, police.lastKnown, lv->num("SearchModeRoadblockRadius", 400), flight);
    // Exit mode is permanent, so a helicopter sent away by the end of a pursuit does not return to
    // a new one.
    if (!police.pursuing()) heli->mode = PoliceHeli::Mode::exit;
    // The rotor is heard on the frame it leaves too, from where it left.
    std::optional<PoliceHeli> leaving;
    if (heli->mode == PoliceHeli::Mode::exit &&
        (glm::length(heli->pos - ai.center) > 500 || heli->pos.z - ai.center.z > 250)) {
        // Moving out of an optional leaves it holding a value, so the reset in despawn is what
        // makes the sound call below choose leaving.
        leaving = std::move(heli);
        despawn();
        cooldown = lv->num("TimeBetweenHeliActive", 120);
    }
    if (ai.heliSound) ai.heliSound(dt, heli ? *heli : *leaving, chopTimer, chopIndex);
}

void HeliManager::spawn(float fuel) {
    const std::shared_ptr<const AIModel> model = ai.models.model("COPHELI");
    if (!model) return;
    const AIPlayer& player = ai.player;
    // Starts 250 m behind the player and 60 m up, or at least 20 m over the sheet's surface where
    // that is higher.
    glm::vec3 at = player.pos - 250.0f * glm::vec3(std::cos(player.yaw), std::sin(player.yaw), 0.0f) + glm::vec3(0, 0, 60);
    if (sheet)
        if (const auto ground = sheet->elevation(at.x, at.y)) at.z = std::max(at.z, *ground + 20);
    auto body = std::make_shared<AIVehicle>(++ai.nextID, AIVehicle::Kind::cop, model, "copheli");
    body->mode = AIVehicle::Mode::parked;
    body->lights = true;
    body->pos = at;
    body->yaw = player.yaw;
    heli.emplace(body, at, player.yaw, fuel);
    // The same body is shared with heli, so each flight update shows in the drawn car. It stays
    // out of vehicles, whose entries the world counts and steps.
    ai.airVehicles = {body};
    ++spawnedCount;
    ++ai.stats.heliSpawned;
    PoliceManager& police = *ai.police;
    if (police.pursuing()) police.costToState += 2000;
    char line[160];
    std::snprintf(line, sizeof line, "%.1f s: helicóptero (combustible %.0f s) en (%.0f, %.0f, %.0f)", double(ai.time),
                  double(fuel), double(at.x), double(at.y), double(at.z));
    log.emplace_back(line);
    std::snprintf(line, sizeof line, "Helicóptero: aparece (calor %.1f, combustible %.0f s)", double(police.heat),
                  double(std::trunc(fuel)));
    report(line);
}

void HeliManager::despawn() {
    heli.reset();
    ai.airVehicles.clear();
    ai.police->heliSpotting = false;
    char line[80];
    std::snprintf(line, sizeof line, "%.1f s: helicóptero se retira", double(ai.time));
    log.emplace_back(line);
}

}  // namespace sorvanne
