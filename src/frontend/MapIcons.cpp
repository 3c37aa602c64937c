/*
 * Collects map icons from the career's zones, races and milestones and from the pursuit. `gather`
 * gives none without a career or during a race. Otherwise zone icons come first; then the
 * prologue, a chase or a cooldown adds only what appendPursuit finds, while free driving adds
 * events, the next rival race and open speed cameras. Positions with fewer than two numbers are
 * filtered out before `xy`, which does not check, reads them.
 */
#include "frontend/MapIcons.h"

#include "ai/AITables.h"
#include "core/GameData.h"
#include "crash/PursuitBreakers.h"
#include "race/RaceData.h"

#include <algorithm>
#include <optional>

namespace sorvanne::MapIcons {
namespace {

constexpr int kPrologueBin = 16;

std::optional<HudIconKind> zoneIcon(const std::string& type) {
    if (type == "safehouse") return HudIconKind::safehouse;
    if (type == "carlot") return HudIconKind::carLot;
    if (type == "customshop") return HudIconKind::shop;
    return std::nullopt;
}

// Whether a zone of this kind and bin shows in the career's bin `c`.
bool zoneShows(HudIconKind kind, std::optional<int> bin, const Career& career) {
    const int c = career.bin;
    // Bins count down: a zone of bin 12 shows once the career is at 12 or below, and one without a
    // bin shows in all of them.
    if (c < kPrologueBin) return !bin || *bin >= c;
    if (kind == HudIconKind::carLot) return career.prologueWaitsForCar && (!bin || *bin == 15);
    // An absent bin does not equal 16, so a safehouse without one stays hidden here, unlike a car
    // lot above.
    if (kind == HudIconKind::safehouse) return career.prologueDrives && bin == kPrologueBin;
    return false;
}

std::optional<HudIconKind> eventIcon(RaceEvent::Kind kind) {
    switch (kind) {
        case RaceEvent::Kind::sprint: return HudIconKind::sprint;
        case RaceEvent::Kind::circuit: return HudIconKind::circuit;
        case RaceEvent::Kind::knockout: return HudIconKind::knockout;
        case RaceEvent::Kind::drag: return HudIconKind::drag;
        case RaceEvent::Kind::speedtrap: return HudIconKind::speedtrapRace;
        case RaceEvent::Kind::tollbooth: return HudIconKind::tollbooth;
        case RaceEvent::Kind::challenge: return std::nullopt;
    }
    return std::nullopt;
}

glm::vec2 xy(const std::vector<float>& p) { return {p[0], p[1]}; }

}  // namespace

void appendPursuit(std::vector<HudIcon>& icons, const Sources& s) {
    if (!s.chase && !s.cooldown) return;
    if (s.breakers)
        for (const PursuitBreakers::Breaker& b : s.breakers->list)
            if (!b.triggered) icons.push_back({HudIconKind::pursuitBreaker, {b.pos.x, b.pos.y}});
    // Breakers are shown in a chase and in cooldown, hiding spots in cooldown only.
    if (!s.cooldown || !s.aiZones) return;
    for (const AIZone& zone : *s.aiZones) {
        if (zone.type != "hidden" || zone.points.empty()) continue;
        // The icon sits at the mean of the zone's corners: (0, 0), (10, 0), (10, 10) and (0, 10)
        // give (5, 5). Zones without points were skipped above, which also avoids dividing by
        // zero.
        glm::vec2 sum(0);
        for (const glm::vec2 p : zone.points) sum += p;
        icons.push_back({HudIconKind::hidingSpot, sum / float(zone.points.size())});
    }
}

std::vector<HudIcon> gather(const Sources& s) {
    std::vector<HudIcon> icons;
    if (!s.career || s.raceRunning) return icons;
    const Career& career = *s.career;
    if (s.zones)
        for (const Zone& zone : *s.zones) {
            const auto kind = zoneIcon(zone.zoneType);
            // In the prologue the only places shown are where its story sends the player next.
            if (kind && zone.position.size() >= 2 && zoneShows(*kind, zone.binIndex, career))
                icons.push_back({*kind, xy(zone.position), career.bin >= kPrologueBin});
        }
    if (career.bin >= kPrologueBin || s.chase || s.cooldown) {
        appendPursuit(icons, s);
        return icons;
    }
    if (s.worldEvents)
        for (const RaceEvent& event : *s.worldEvents) {
            const auto kind = eventIcon(event.kind);
            if (kind && event.engage && event.engage->pos.size() >= 2) icons.push_back({*kind, xy(event.engage->pos)});
        }
    if (career.canChallengeRival && career.nextBossRace) {
        const RaceEvent& boss = *career.nextBossRace;
        // The engage point is preferred; the start point serves only when that is absent or too
        // short.
        if (boss.engage && boss.engage->pos.size() >= 2)
            icons.push_back({HudIconKind::rival, xy(boss.engage->pos)});
        else if (boss.start && boss.start->pos.size() >= 2)
            icons.push_back({HudIconKind::rival, xy(boss.start->pos)});
    }
    if (!s.races) return icons;
    const RaceBin* bin = s.races->bin(career.bin);
    if (!bin) return icons;
    for (const std::string& id : bin->milestones) {
        if (std::find(career.milestonesDone.begin(), career.milestonesDone.end(), id) != career.milestonesDone.end())
            continue;
        const RaceMilestone* m = s.races->milestone(id);
        // Other kinds of milestone, and speedtraps without a position, get no icon.
        if (m && m->type == "speedtrap" && m->pos && m->pos->size() >= 2)
            icons.push_back({HudIconKind::speedCam, xy(*m->pos)});
    }
    return icons;
}

}  // namespace sorvanne::MapIcons
