#pragma once

// The in-race and free-roam head-up display: one HUD package whose objects are bound once to named
// elements, with the features shown chosen every frame and the player's car, the pursuit and the
// running race written into the bound objects. Frame thread only.

#include "frontend/FEAssets.h"
#include "frontend/HudInput.h"
#include "race/RaceHUD.h"

#include <cstdint>
#include <deque>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

class FEObj;
class FEPackageRT;

class FEHud {
public:
    enum class Kind { standard, drag, split1, split2, dragSplit1, dragSplit2 };

    // Objects whose visibility follows feature bits.
    struct Element {
        std::string name;
        uint64_t mask = 0;
        std::vector<FEObj*> objects;
    };

    // What the race tells the HUD, through the RaceHUD operations of its owner.
    struct RaceState {
        RaceState() = default;
        explicit RaceState(const RaceHUDSetup& setup);

        RaceHUDSetup setup;
        int countdown = -1;  // 3, 2, 1 counting, 0 go, −1 none
        int position = 1;
        int racerCount = 1;
        int lap = 1, laps = 1;
        double raceTime = 0;
        std::optional<double> lapTime, bestLap;
        std::vector<RaceHUDRacer> racers;
        std::optional<glm::vec3> nextCheckpoint;
        std::vector<glm::vec3> route, blips;
        float speedtrapTotal = 0;
        int speedtrapPassed = 0;
        int checkpointCount = 0;
        int shiftQuality = 0;  // 0 none, 1 fair, 2 good, 3 bad
        float engineTemp = 0;
        bool wrongWay = false;
        float percentComplete = 0;
    };

    // Script ids the HUD starts.
    static constexpr uint32_t kInit = 0x001744B3, kHide = 0x0016A259, kActivate = 0x77031C70, kPulse = 0x03826A28,
                              kRedLine = 0x61D30442, kGreen = 0x02DDC8F0, kHighlight = 0x249DB7B7, kOut = 0x033113AC,
                              kIn = 0x5079C8F8;
    // The message line's scripts: busted, race messages.
    static constexpr uint32_t kBustedScript = 0x9D73BC15, kMessageScript = 0x8AB83EDB;
    // The message line's priorities.
    static constexpr int kBustedPriority = 1, kRacePriority = 3, kBreakerPriority = 4;

    // None when the kind's package is missing.
    static std::unique_ptr<FEHud> make(FEAssets& assets, Kind kind);
    static const char* packageName(Kind kind);
    ~FEHud();
    FEHud(const FEHud&) = delete;
    FEHud& operator=(const FEHud&) = delete;

    // One frame of `ms` milliseconds.
    void update(int64_t ms, const HudInput& input, bool visible);
    // Half the visible width of the 640 × 480 canvas, in canvas units.
    void setWidescreen(float visibleHalfWidth);
    const std::optional<RaceState>& race() const { return race_; }
    // A race starting, ending or changing kind resets the countdown, leaderboard and wrong way.
    void setRace(std::optional<RaceState> state);
    // The feature bits shown this frame.
    uint64_t determineFeatures(bool visible) const;

    // A pursuit breaker's collapse on the message line, over anything below its priority.
    void pursuitBreaker(const std::string& text);

    // The script starts on the object unless it already runs it or has none with that id.
    void ensure(FEObj* obj, uint32_t script);
    void restart(FEObj* obj, uint32_t script);
    // Every text object at or below `obj` shows `text`.
    static void printDeep(FEObj* obj, const std::string& text);

    // Seconds as race time: " 5.07", " 1:05.50", " 1:02:05".
    static std::string timeString(double seconds);
    // Digits in groups of three: "1,234,567", "-950".
    static std::string money(int64_t amount);
    static std::string gearLetter(int gear);
    // Width changes that keep the object's left or right edge in place.
    static void setSizeXKeepLeft(FEObj* obj, float width);
    static void setSizeXKeepRight(FEObj* obj, float width);
    // The mask rectangle of a masked image (slots 21, 22 and 27, 28).
    static void setMaskUV(FEObj& obj, glm::vec2 a, glm::vec2 b);
    // The lower-right corner of the texture rectangle (slots 19, 20).
    static void setMultiBR(FEObj* obj, glm::vec2 v);

    bool raceChanged = false;
    std::deque<RaceHUDMessage> pendingMessages;
    std::unique_ptr<FEPackageRT> pkg;
    Kind kind;
    FEAssets& assets;
    std::vector<Element> elements;
    uint64_t features = 0;

    // The message line: the crash hook-up writes it too.
    FEObj* gmGroup = nullptr;
    FEObj* gmIcon = nullptr;
    FEObj* gmWrapper = nullptr;
    int gmPriority = 0;  // 0 none
    uint32_t gmScript = 0;
    int gmFrames = 0;
    bool gmOneFrame = false;

    // Gauge state kept between frames.
    float lastNos = -1, lastSpeedBreaker = -1;
    float maxRpmTexture = 8000;
    int cdShown = -1;
    int lbFrames = 90;
    bool lbShowTimes = false;
    float wrongWayTimer = -1;
    bool wrongWayShown = false;
    int lastBusted = -1, lastEvaded = -1;
    float wsOffset = 0;

    // Pursuit panels' state kept between frames.
    int lastCopsEngaged = 0, lastCopsDamaged = 0, lastCopsDestroyed = 0;
    bool ctsOn = false;
    int ctsFrames = 0;
    int ctsValueShown = 0;
    int lastCost = 0;
    float rdLed = 0.3f;
    float rdCycle = -1;

    // The message key of a destroyed cop's vehicle type; none for a type without one.
    static std::optional<uint32_t> copDestroyedString(const std::string& type);
    // Frames the cost-to-state panel stays up after each rise.
    static constexpr int kCostFrames = 120;

    // The drag kinds' shift message, its shadow and their group; bound, and left to the package's
    // own scripts.
    FEObj* shiftMsgGroup = nullptr;
    FEObj* shiftMsg = nullptr;
    FEObj* shiftMsgShadow = nullptr;

    // The minimap (FEHudMinimap.cpp), on the standard HUD and split-screen player 1.
    using MapCalib = FEAssets::MinimapIndex::Calib;
    // A second player's car, set by the split screen.
    struct OtherPlayer {
        glm::vec2 pos{0}, dir{1, 0};
    };
    std::optional<OtherPlayer> otherPlayer;
    // The next-checkpoint marker outside a race: where the story sends the player (world metres).
    // A running race's own checkpoint takes its place.
    std::optional<glm::vec3> roamCheckpoint;
    std::string minimapName = "MINI_MAP";
    std::string mmMap;           // the map whose pieces are shown; empty before one loads
    bool minimapRotates = true;  // heading-up; north-up on the split screen
    int mmFlash = -1;            // the pursuing cops' flash, 0 … 7
    glm::vec2 mmTarget{0};       // the player's map coordinate
    float mmRotation = 0;        // the player's heading, degrees
    glm::vec2 mmCentre{0};       // the minimap's centre on the canvas
    float mmPivotX = 0;          // the widescreen shift of the map's turning point
    bool mmDebug = false;        // SORVANNE_MM_DEBUG: a "radar:" line every frame
    bool mmForceNorth = false;   // SORVANNE_MM_NORTH: north-up from the next frame on
    // Pieces a map side has for the HUD, whatever its index says.
    static constexpr int kMapPieces = 8;
    // A world point on the map: (0, 0) its upper left corner, (1, 1) its lower right. `calib` has
    // two upper-left values and a positive width.
    static glm::vec2 mapCoord(glm::vec2 world, const MapCalib& calib);
    // A marker at a world position and heading, the map turned by `rotation` degrees: beyond the
    // round frame it sits on the rim and fades out with the distance, unless `pinned`: a place the
    // player is sent to stays on the rim at full strength, showing the way however far it is.
    void placeIcon(glm::vec2 pos, glm::vec2 dir, FEObj* obj, const MapCalib& calib, float rotation,
                   bool pinned = false);
    // The minimap's frame, run by `update` while its feature bit is set.
    void minimap(const HudInput& in);

private:
    FEHud(std::unique_ptr<FEPackageRT> pkg, Kind kind, FEAssets& assets);

    bool dragKind() const;
    bool minimapKind() const;
    FEObj* find(uint32_t hash) const;
    FEObj* find(const std::string& name) const;
    void element(std::string name, uint64_t mask, const std::vector<uint32_t>& groups,
                 const std::vector<uint32_t>& objects);
    void registerAll();
    void apply(uint64_t f);
    std::string text(uint32_t key, const std::string& fallback = {}) const;
    std::string speedLabel() const;
    void label(FEObj* obj, uint32_t key);
    void setText(FEObj* obj, const std::string& text);

    void setTachTextures(float maxRpm, float redline);
    void speedometer(const HudInput& in);
    void dragTachometer(const HudInput& in);
    void shiftUpdater();
    void engineTemp();
    void tachometer(const HudInput& in);
    void raceInformation();
    void leaderboard();
    void milestoneBoard();
    void nitrous(const HudInput& in);
    void speedBreaker(const HudInput& in);
    void genericMessage();
    void countdown();
    void wrongWay(float dt);
    void events(const HudInput& in);
    void raceMessage(const RaceHUDMessage& m);
    void pursuitBoard(const HudInput& in);
    void copMessage(const HudInput& in);
    void costToState(const HudInput& in);
    void heatMeter(const HudInput& in);
    void radarDetector(const HudInput& in, float dt);
    void infractionIcon();
    void bindPursuit();
    void registerMinimap();
    void minimapIcons(const HudInput& in, const MapCalib& calib, float rotation);
    // The object's current script has this id.
    static bool runs(const FEObj* obj, uint32_t script);

    std::optional<RaceState> race_;

    FEObj* needle = nullptr;
    FEObj* redline = nullptr;
    FEObj* shiftLight = nullptr;
    FEObj* gearString = nullptr;
    FEObj* tachLines = nullptr;
    FEObj* digits[3] = {};
    FEObj* speedUnits = nullptr;
    FEObj* nosIcon = nullptr;
    FEObj* nosBar = nullptr;
    FEObj* sbIcon = nullptr;
    FEObj* sbBar = nullptr;
    FEObj* sbGroup = nullptr;
    FEObj* sbBarSmall = nullptr;
    float sbBarWidth = 0;
    FEObj* milestoneInfo = nullptr;
    FEObj* milestoneIcons = nullptr;
    FEObj* cdGroup = nullptr;
    FEObj* cdText = nullptr;
    FEObj* cdShadow = nullptr;
    FEObj* riLapTime = nullptr;
    FEObj* riComplete = nullptr;
    FEObj* riPosGroup = nullptr;
    FEObj* riToll = nullptr;
    FEObj* riTollTop = nullptr;
    FEObj* riTollBot = nullptr;
    FEObj* riPos = nullptr;
    FEObj* riCount = nullptr;
    FEObj* riPercent = nullptr;
    FEObj* lbGroup = nullptr;
    FEObj* lbText[4] = {};
    FEObj* lbNum[4] = {};
    FEObj* lbIcon[4] = {};
    FEObj* lbBack[4] = {};
    FEObj* wrongWayImage = nullptr;
    float dragNeedleWidth = 0, dragNeedleLeft = 0, splitNeedleWidth = 0, splitNeedleLeft = 0;
    FEObj* dragNeedle = nullptr;
    FEObj* dragGear = nullptr;
    FEObj* engineBar = nullptr;
    FEObj* engineIcon = nullptr;
    FEObj* overheatGroup = nullptr;
    FEObj* heatMult = nullptr;
    FEObj* heatIcon = nullptr;
    FEObj* heatBar = nullptr;
    FEObj* heatBar2 = nullptr;
    FEObj* pbGroup = nullptr;
    FEObj* pmGroup = nullptr;
    FEObj* piGroup = nullptr;
    FEObj* psGroup = nullptr;
    FEObj* pcGroup = nullptr;
    FEObj* pursuitTimer = nullptr;
    FEObj* backupTimer = nullptr;
    FEObj* copsNumbers = nullptr;
    FEObj* copsTakenOut = nullptr;
    FEObj* copsDamagedText = nullptr;
    FEObj* summaryTotal = nullptr;
    FEObj* bustedBars[5] = {};
    std::vector<float> barWidths;
    FEObj* coolBar = nullptr;
    FEObj* backupBacking = nullptr;
    FEObj* hidingBacking = nullptr;
    float coolWidth = 216;
    FEObj* ctsGroup = nullptr;
    FEObj* ctsValue = nullptr;
    FEObj* ctsTitle = nullptr;
    FEObj* rdGroup = nullptr;
    FEObj* rdLightsL = nullptr;
    FEObj* rdLightsR = nullptr;
    FEObj* rdArrow = nullptr;
    FEObj* rdIcon = nullptr;
    FEObj* rdBacking = nullptr;
    FEObj* rdBackingMirror = nullptr;
    FEObj* infGenericIcon = nullptr;
    FEObj* infTotal = nullptr;
    FEObj* infGroups[4] = {};
    FEObj* mmPieces[4] = {};
    glm::vec2 mmPieceUVs[4][2] = {};  // each piece's mask corners as bound
    FEObj* mmLayout = nullptr;
    FEObj* mmNorth = nullptr;
    FEObj* mmPlayer = nullptr;
    FEObj* mmPlayer2 = nullptr;
    FEObj* mmHeli = nullptr;
    FEObj* mmHeliLOS = nullptr;
    FEObj* mmCheckpoint = nullptr;
    FEObj* mmGPS = nullptr;
    FEObj* mmCops[8] = {};
    FEObj* mmRacers[8] = {};
    std::vector<FEObj*> mmIcons[kHudIconKinds];  // by HudIconKind
    glm::vec3 mmDefaultPos{0};
    std::vector<std::pair<float, int>> mmNearest;  // the frame's icons of one kind, by distance
};

}  // namespace sorvanne
