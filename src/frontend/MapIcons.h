#pragma once

// The world icons of the minimap: the safehouse, car lots, shops, race events, the rival's race
// and speed cameras, and during a pursuit the pursuit breakers and hiding spots. Which exist is
// decided every frame from the world data, the races, the police and the career. Frame thread only.

#include <glm/vec2.hpp>
#include <string>
#include <vector>

namespace sorvanne {

struct AIZone;
class PursuitBreakers;
class RaceDatabase;
struct RaceEvent;
struct Zone;

// In the order the minimap walks them.
enum class HudIconKind {
    safehouse, carLot, shop, sprint, circuit, drag, knockout, tollbooth, speedtrapRace, rival, speedCam,
    pursuitBreaker, hidingSpot
};
inline constexpr int kHudIconKinds = 13;

struct HudIcon {
    HudIconKind kind = HudIconKind::safehouse;
    glm::vec2 pos{0};  // world x, y in metres
    // A place the story sends the player to: the minimap keeps it on its rim however far it is.
    bool guide = false;

    bool operator==(const HudIcon&) const = default;
};

namespace MapIcons {

// What the minimap needs of the career, which sits above the front end: its hook-up fills it in.
struct Career {
    int bin = 1;  // the current rival bin; 16 and above is the prologue
    std::vector<std::string> milestonesDone;
    bool canChallengeRival = false;
    const RaceEvent* nextBossRace = nullptr;  // in the race database; none when no boss race is left
    bool prologueWaitsForCar = false;
    bool prologueDrives = false;  // the prologue's drive activity exists
};

struct Sources {
    const Career* career = nullptr;  // none: no career runs, and there are no world icons
    const std::vector<Zone>* zones = nullptr;
    // Of the race system already bound to the engine: gathering never creates one.
    const RaceDatabase* races = nullptr;
    const std::vector<RaceEvent>* worldEvents = nullptr;
    bool raceRunning = false;
    // The police's pursuit state.
    bool chase = false, cooldown = false;
    const PursuitBreakers* breakers = nullptr;
    const std::vector<AIZone>* aiZones = nullptr;
};

// This frame's world icons, in the minimap's input order.
std::vector<HudIcon> gather(const Sources& sources);
// The pursuit breakers still standing and, in cool-down, the hiding spots; nothing out of a pursuit.
void appendPursuit(std::vector<HudIcon>& icons, const Sources& sources);

}  // namespace MapIcons
}  // namespace sorvanne
