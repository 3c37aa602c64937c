#pragma once

// The names the sample front end is built from, in one place, so tests can pin them to the
// front end's own numbers. Header-only: the generator and the tests both include it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace sample::fe {

// The front-end name hash for ASCII names (every sample name is ASCII).
constexpr uint32_t asciiHash(std::string_view name) {
    uint32_t h = 0xFFFFFFFFu;
    for (const char c : name) h = h * 33u + uint32_t(c >= 'a' && c <= 'z' ? c - 32 : c);
    return h;
}

// Script ids: INIT, HIDE, SHOW and ACTIVATE are the hashes of their names; the game's "in" and
// "out" scripts are known by number only.
inline constexpr uint32_t kInit = 0x001744B3, kHide = 0x0016A259, kShow = 0x001CA7C0, kActivate = 0x77031C70,
                          kIn = 0x5079C8F8, kOut = 0x033113AC;
inline constexpr uint32_t kFocus = 0xABC08912, kUnfocus = 0x55D1E635;
// Posted to a package when its screen starts to leave.
inline constexpr uint32_t kLeaveA = 0x587C018B, kLeaveB = 0x97BDB465;

// Object types of the package format.
inline constexpr int kImage = 1, kText = 2, kGroup = 5, kMultiImage = 12;

// A script an object has besides its initial one: its id, its length in ms, the alpha it holds
// (0 hides, 255 shows) and its play mode (0 once, 1 loop).
struct Script {
    uint32_t id = 0;
    int length = 0;
    float alpha = 255;
    int flags = 0;
};

struct Object {
    Object(std::string name, uint32_t hash = 0, int type = kImage, std::string parent = {}, float x = 0, float y = 0,
           float w = 32, float h = 32, std::string label = {})
        : name(std::move(name)), hash(hash), type(type), parent(std::move(parent)), x(x), y(y), w(w), h(h),
          label(std::move(label)) {}

    std::string name;     // hashed unless `hash` is given
    uint32_t hash = 0;    // for objects the game knows by number only
    int type = kImage;
    std::string parent;   // name of the group it belongs to; empty at the top level
    float x = 0, y = 0, w = 32, h = 32;
    std::string label;    // string-table entry of a text object
    bool button = false;  // answers focus and unfocus
    std::vector<Script> scripts;  // after the initial one (and a group's own)
    float initAlpha = 255;        // the alpha its initial script holds
    bool hidden = false;          // starts hidden until the game shows it
    bool capitals = false;        // a text in the title font, whose small letters are capitals
    bool small = false;           // a text in the small font
    float shade = 255;            // its colour's grey level: 0 for a text's drop shadow
    std::string texture;          // the texture it shows, when not the one its name gives
    // A masked image: the mask texture and the mask's corners over the image (a.x, a.y, b.x, b.y).
    std::string mask;
    float maskUV[4] = {0, 0, 1, 1};
    bool turningMask = false;  // the mask turns about the image's centre (a meter's bar)
    // A text's box, centred on its place, in canvas units: the width its lines may take (a wider
    // line is narrowed to it, or broken at its spaces when `wrap` is set), and for a body of
    // several lines the height they may fill (0: one line).
    float boxW = 0, boxH = 0;
    bool wrap = false;

    Object& fit(float w) {
        boxW = w;
        return *this;
    }
    Object& wrapIn(float w, float h) {
        boxW = w, boxH = h, wrap = true;
        return *this;
    }

    // How children name it as their parent.
    std::string key() const {
        if (!name.empty()) return name;
        static const char* const digits = "0123456789abcdef";
        std::string hex(8, '0');
        for (int i = 0; i < 8; ++i) hex[size_t(i)] = digits[(hash >> (28 - 4 * i)) & 0xF];
        return hex;
    }
};

// A text's drop shadow: the same text a canvas unit and a half down and right, in black; it goes
// before the text so it lies behind it.
inline Object shadowOf(Object text, uint32_t hash) {
    text.name.clear();
    text.hash = hash;
    text.x += 1.5f;
    text.y += 1.5f;
    text.shade = 0;
    return text;
}

struct Package {
    std::string name;
    std::vector<Object> objects;
};

// The line under a screen that names the keys and what they do, on a plate of its own so it reads
// over any backdrop; in a group of its own, which fades with the screen and which no title
// labelling reaches.
inline void addKeyHint(Package& p, const std::string& label, float y = 212) {
    const std::string group = label + "_GROUP";
    p.objects.push_back({group, 0, kGroup});
    Object plate{label + "_PLATE", 0, kImage, group, 0, y, 580, 22};
    plate.texture = "MENU_BACKING";
    p.objects.push_back(plate);
    Object hint{label, 0, kText, group, 0, y, 0.75f, 0.75f, label};
    hint.small = true;
    hint.fit(570);
    p.objects.push_back(hint);
}

// Textures the images use, and the fonts the texts use.
inline const char* const kTextures[] = {"ENDGAME",        "TQ_LOGO",        "MENU_BACKING",   "MENU_ICON",
                                        "HUD_NEEDLE",     "HUD_DIGITS",     "HUD_PANEL",      "MMICON_COP",
                                        "MMICON_RACER",   "8000_LINES_00",  "TACH_FILL_00",   "TACH_NEEDLE_00",
                                        "TURBO_NEEDLE_00", "TURBO_LINES_00", "DRAG_RPM8000_LINES", "TIMER_ICON",
                                        "MILESTONE_PURSUIT_DURATION"};
// Textures that code or a mask names, outside the images' default ones.
inline std::vector<std::string> codeTextures() {
    std::vector<std::string> names{"MINIMAP_MASK"};
    // The rival list's two images of each rival.
    for (int rank = 1; rank <= 15; ++rank) {
        const std::string n = (rank < 10 ? "0" : "") + std::to_string(rank);
        names.push_back("RIVAL_" + n + "_IG");
        names.push_back("RIVAL_" + n + "_IG_GRAF");
    }
    // The car select screen's logos: one make's own, and the one every other car shows.
    names.push_back("SECONDARY_LOGO_GTI");
    names.push_back("GENERIC_LOGO_256");
    // The car lot's make logo of that one make.
    names.push_back("CARSELECT_MANUFACTURER_Volkswagen");
    return names;
}
// The menus' icons, known by number only: each a shape and the word of the entry it stands for,
// so a player tells the entries apart.
enum class IconShape { flag, star, arrow, gear, diamond, circle, square, triangle, lock, tick };
struct MenuIcon {
    uint32_t hash;
    const char* word;
    IconShape shape;
};
inline constexpr MenuIcon kMenuIcons[] = {
    // the main menu's, the career menu's and the pause menu's
    {0x03704F3D, "CARRERA", IconShape::flag}, {0x9A962438, "DESAFÍO", IconShape::star},
    {0x4E6FBB02, "RÁPIDA", IconShape::arrow}, {0xB0C46023, "OPCIONES", IconShape::gear},
    {0x3058FE37, "EXTRAS", IconShape::diamond}, {0xC1C089CE, "SEGUIR", IconShape::arrow},
    {0xE7353BE7, "NUEVA", IconShape::star}, {0x12BB5EA2, "SEGUIR", IconShape::arrow},
    {0xB295A6B6, "REINICIAR", IconShape::circle}, {0x520DE4E3, "AJUSTES", IconShape::gear},
    {0x4C9E34E6, "SALIR", IconShape::square},
    // the rival list's
    {0xEFC9662E, "RIVAL", IconShape::triangle}, {0xD807E9B3, "CARRERAS", IconShape::flag},
    {0x021A4B0C, "HITOS", IconShape::star}, {0xE97E4E83, "BOTÍN", IconShape::diamond},
    // the car select screen's stock, career and bonus lists
    {0x3A541F7F, "SERIE", IconShape::square}, {0xF0BDDECD, "CARRERA", IconShape::flag},
    {0xBE5AD8A2, "EXTRA", IconShape::diamond},
    // the safehouse's, the customisation menus' and the tune lists'
    {0x2C14AC23, "RIVALES", IconShape::triangle}, {0xC6A1A6E0, "COCHES", IconShape::square},
    {0x228B7E32, "GUARDAR", IconShape::diamond}, {0x6E0CA66C, "PIEZAS", IconShape::gear},
    {0x3987D054, "MOTOR", IconShape::arrow}, {0x3E31BA56, "ASPECTO", IconShape::star},
    {0xA3B76154, "PINTURA", IconShape::circle}, {0x55778E5A, "VINILOS", IconShape::diamond},
    {0x0294D2A3, "LLANTAS", IconShape::gear}, {0xBB034EA6, "ALERÓN", IconShape::triangle},
    {0x028C24F6, "KITS", IconShape::square}, {0x028F88BC, "LUCES", IconShape::star},
    // the quick race's menu and its race kinds (the track select shows the kind's too)
    {0xE6313967, "AL AZAR", IconShape::star}, {0x2A49B5E2, "1 JUGADOR", IconShape::triangle},
    {0xF365B5F5, "2 JUGADORES", IconShape::square}, {0x2521E5EB, "SPRINT", IconShape::arrow},
    {0xE9638D3E, "CIRCUITO", IconShape::circle}, {0x3A015595, "ELIMINAR", IconShape::triangle},
    {0xAAAB31E9, "ACELERAR", IconShape::arrow}, {0x66C9A7B6, "RADARES", IconShape::star},
    {0x1A091045, "PEAJES", IconShape::diamond}};
// The characters the fonts hold: printable ASCII, the Latin-1 letters and signs, and the two
// codes the front end maps 153 and 156 to.
inline std::vector<char32_t> fontCharacters() {
    std::vector<char32_t> all;
    for (char32_t c = 32; c < 127; ++c) all.push_back(c);
    for (char32_t c = 0xA1; c <= 0xFF; ++c)
        if (c != 0xAD) all.push_back(c);
    all.push_back(0x153);
    all.push_back(0x2122);
    return all;
}
inline constexpr const char* kEndOfScroller = "END_OF_SCROLLER";
// The splash's prompt group.
inline constexpr uint32_t kSplashPrompt = 0xC4DF3FF2;
inline constexpr const char* kSdfFont = "FONT_MAIN";
inline constexpr const char* kBitmapFont = "FONT_SMALL";
inline constexpr const char* kBitmapFontAtlas = "FONT_SMALL_ATLAS";
inline constexpr const char* kSdfFontAtlas = "FONT_MAIN_ATLAS";
// The main font with capitals for its small letters: the garage titles the game writes in small
// letters read as the other menus' titles.
inline constexpr const char* kTitleFont = "FONT_TITLE";
// Line heights in canvas units.
inline constexpr int kSdfFontHeight = 20, kBitmapFontHeight = 16;
inline constexpr const char* kMinimap = "MINI_MAP";
inline constexpr int kMinimapChops = 8, kMinimapChopSize = 32;
// The map's upper left corner and width in world metres: the city and its highway.
inline constexpr float kMinimapLeft = 0, kMinimapTop = 0, kMinimapWidth = 1400;
// The round frame that masks the map pieces.
inline constexpr const char* kMinimapMask = "MINIMAP_MASK";
// The minimap's centre on the canvas: on a wide screen the HUD moves it 120 units left, where its
// rim still fits.
inline constexpr float kMinimapX = -234, kMinimapY = 165;

// The HUD's scripts, known by number or by name.
inline constexpr uint32_t kHighlight = 0x249DB7B7, kPulse = 0x03826A28, kGreenLight = 0x02DDC8F0,
                          kBustedMessage = 0x9D73BC15, kRaceMessage = 0x8AB83EDB, kTollIcon = 0x609F6B15,
                          kWrongWayOn = 0x908E787E, kCount3 = 0x03C3C2F7, kCount2 = 0x0000E479, kCount1 = 0x0000CE01,
                          kCountGo = 0x00000535;
// The pursuit panels' scripts.
inline constexpr uint32_t kCountUp = 0x4F90CF9B, kCountDown = 0xFB12D252, kCopsLost = 0x579DBC92,
                          kMeterCooldown = 0x92975065, kCoolingDown = 0x13F51124, kBarFull = 0x026DED57,
                          kHeatLow = 0x41E1FEDC, kHeatHot = 0xDA600155;
// How long a message stays on the HUD's message line: long enough to read a story's instruction.
inline constexpr int kMessageMs = 5000;
// The box of the message line's text.
inline constexpr float kMessageW = 580, kMessageH = 64;

// The speed's digits: their scale and the distance between them, a digit's width at that scale.
inline constexpr float kSpeedDigitScale = 1.5f, kSpeedDigitStep = 18;
// The countdown's digits, several lines tall.
inline constexpr float kCountdownScale = 3.5f;
// The HUD's own pictures (SampleHudArt.cpp); the textures its code gives the rev counter are
// drawn there too.
inline constexpr const char *kHudPlate = "HUD_PLATE", *kHudGlass = "HUD_GAUGE_GLASS", *kHudMeterFrame = "HUD_METER_FRAME",
                            *kHudNitrousBar = "HUD_NOS_BAR", *kHudBreakerBar = "HUD_SPEEDBREAKER_BAR",
                            *kHudMeterMask = "HUD_METER_MASK", *kHudNitrousIcon = "HUD_NOS_ICON",
                            *kHudBreakerIcon = "HUD_SPEEDBREAKER_ICON", *kHudShiftLight = "HUD_SHIFT_LIGHT",
                            *kHudRedline = "HUD_REDLINE", *kHudPlayerArrow = "HUD_PLAYER_ARROW", *kHudNorth = "HUD_NORTH",
                            *kHudMapRim = "HUD_MAP_RIM", *kHudMapShade = "HUD_MAP_SHADE", *kHudWrongWay = "HUD_WRONG_WAY",
                            *kHudCopMarker = "HUD_COP_MARKER", *kHudRacerMarker = "HUD_RACER_MARKER",
                            *kHudDragBar = "HUD_DRAG_BAR", *kHudHeatBar = "HUD_HEAT_BAR", *kHudBustBar = "HUD_BUST_BAR",
                            *kHudCoolBar = "HUD_COOL_BAR", *kHudTargetPin = "HUD_PIN_TARGET";
// The minimap's world icons: a round pin per kind with its letter.
struct MapPin {
    const char* prefix;  // the objects' name before their number
    int count;
    const char* texture;
    const char* letter;
    float rgb[3];
};
inline constexpr MapPin kMapPins[] = {
    {"SAFEHOUSEINDICATOR_", 4, "HUD_PIN_SAFEHOUSE", "G", {0.1f, 0.6f, 0.2f}},
    {"CAR_LOT_", 4, "HUD_PIN_CAR_LOT", "$", {0.1f, 0.35f, 0.8f}},
    {"SHOP_", 8, "HUD_PIN_SHOP", "T", {0.5f, 0.2f, 0.7f}},
    {"MMICON_SPRINT_", 8, "HUD_PIN_SPRINT", "S", {0.9f, 0.45f, 0.05f}},
    {"MMICON_CIRCUIT_", 8, "HUD_PIN_CIRCUIT", "C", {0.9f, 0.45f, 0.05f}},
    {"MMICON_DRAG_", 8, "HUD_PIN_DRAG", "D", {0.9f, 0.45f, 0.05f}},
    {"MMICON_KNOCKOUT_", 8, "HUD_PIN_KNOCKOUT", "E", {0.9f, 0.45f, 0.05f}},
    {"MMICON_TOLLBOOTH_", 8, "HUD_PIN_TOLLBOOTH", "P", {0.9f, 0.45f, 0.05f}},
    {"MMICON_SPEEDTRAP_", 8, "HUD_PIN_SPEEDTRAP", "V", {0.9f, 0.45f, 0.05f}},
    {"SPEED_TRAP_CAM_", 8, "HUD_PIN_SPEED_CAM", "R", {0.8f, 0.1f, 0.1f}},
    {"PURSUIT_BREAKER_", 8, "HUD_PIN_BREAKER", "X", {0.85f, 0.7f, 0.05f}},
    {"HIDING_SPOT_", 8, "HUD_PIN_HIDING", "O", {0.3f, 0.4f, 0.55f}},
    {"MINIMAP_ICON_EVENT_RIVAL", 0, "HUD_PIN_RIVAL", "!", {0.8f, 0.1f, 0.1f}}};
// The HUD packages' own textures, after kTextures among their resources.
inline std::vector<std::string> hudTextures() {
    std::vector<std::string> names{kHudPlate,     kHudGlass,       kHudMeterFrame,  kHudNitrousBar, kHudBreakerBar,
                                   kHudMeterMask, kHudNitrousIcon, kHudBreakerIcon, kHudShiftLight, kHudRedline,
                                   kHudPlayerArrow, kHudNorth,     kHudMapRim,      kHudMapShade,   kHudWrongWay,
                                   kHudCopMarker, kHudRacerMarker, kHudDragBar,     kHudHeatBar,    kHudBustBar,
                                   kHudCoolBar,   kHudTargetPin};
    for (const MapPin& pin : kMapPins) names.push_back(pin.texture);
    return names;
}
// Textures of kTextures that the HUD's code gives its objects by name, drawn with the HUD's.
inline constexpr const char* kHudCodeTextures[] = {
    "7000_LINES_00",      "8000_LINES_00",      "9000_LINES_00",      "10000_LINES_00",      "TACH_FILL_00",
    "TACH_NEEDLE_00",     "DRAG_RPM7000_LINES", "DRAG_RPM8000_LINES", "DRAG_RPM9000_LINES", "DRAG_RPM10000_LINES",
    "TIMER_ICON"};

// The single-race HUD or the drag HUD: every object its gauges, race panels and message line
// bind, laid out on the canvas (bottom right the gauges, top left the leaderboard, top right the
// race information, the message line and the countdown in the middle).
inline Package hudPackage(bool drag) {
    Package p{drag ? "HUD_Drag" : "HUD_SingleRace", {}};
    // An object the game knows by number keeps its readable name as its label only.
    auto add = [&](Object o) -> Object& {
        if (o.hash != 0) {
            if (o.type == kText) o.label = o.name;
            o.name.clear();
        }
        p.objects.push_back(std::move(o));
        return p.objects.back();
    };
    auto group = [&](std::string name, std::string parent = "", uint32_t hash = 0) -> Object& {
        return add({std::move(name), hash, kGroup, std::move(parent)});
    };
    // An image stands on the plain plate unless it is given a picture of its own.
    auto image = [&](std::string name, std::string parent, float x, float y, float w, float h, uint32_t hash = 0) -> Object& {
        Object& o = add({std::move(name), hash, kImage, std::move(parent), x, y, w, h});
        o.texture = kHudPlate;
        return o;
    };
    // A meter: its frame, and over it the bar whose mask the HUD turns to show how full it is.
    auto meter = [&](std::string name, std::string parent, float x, float y, const char* bar, uint32_t hash = 0) -> Object& {
        image(name + "_FRAME", parent, x, y, 64, 64).texture = kHudMeterFrame;
        Object& o = image(std::move(name), std::move(parent), x, y, 64, 64, hash);
        o.texture = bar;
        o.mask = kHudMeterMask;
        o.turningMask = true;
        return o;
    };
    auto text = [&](std::string name, std::string parent, float x, float y, uint32_t hash = 0) -> Object& {
        Object o{name, hash, kText, std::move(parent), x, y, 1, 1, name};
        return add(std::move(o));
    };
    auto key = [](uint32_t hash) { return Object("", hash).key(); };
    const Script hide{kHide, 0, 0};

    group("SpeedometerGroup");
    image("SPEED_BACKING", "SpeedometerGroup", 260, 196, 100, 52);
    // Three large digits a digit's width apart, so they read as one number; the units digit is
    // the rightmost.
    for (int i = 1; i <= 3; ++i) {
        Object& digit = text("SPEED_DIGIT_" + std::to_string(i), "SpeedometerGroup", 260.0f + kSpeedDigitStep * float(2 - i), 186);
        digit.w = digit.h = kSpeedDigitScale;
        digit.fit(kSpeedDigitStep * 1.5f);  // its step and its glyph's margins either side
    }
    if (!drag) text("3rdPersonSpeedUnits", "SpeedometerGroup", 260, 212).fit(90);

    if (drag) {
        group("RPM");
        image("RPM_fill", "RPM", 220, 120, 160, 20).texture = kHudDragBar;
        for (const char* n : {"Drag_Turbo_Backing", "Drag_Turbo_Lines"}) image(n, "RPM", 220, 90, 60, 12);
        text("3rdPersonSpeedUnits", "", 260, 212).fit(90);
        image("TAC_Lines_7500", "", 220, 140, 160, 6);
        image("RPM_Redline", "", 290, 120, 4, 20).texture = kHudRedline;
        image("3rdPersonNeedle", "", 140, 120, 4, 24).texture = kHudRedline;
        text("3rdPersonGear", "", 300, 150).fit(30);
        group("Engine_Heat_Meter_Group");
        image("ENGINE_HEAT_BACKING", "Engine_Heat_Meter_Group", 130, 170, 40, 40);
        image("ENGINE_METER", "", 130, 170, 4, 20).texture = kHudRedline;
        p.objects.back().scripts = {{asciiHash("OVERHEAT_PULSE"), 400, 255, 1}};
        image("ENGINE_HEAT_ICON_GROUP", "Engine_Heat_Meter_Group", 130, 200, 16, 16).scripts = {{kActivate, 400, 255, 1},
                                                                       {asciiHash("OVERHEAT_PULSE"), 400, 255, 1}};
        group("ENGINE_HEAT_SHIFTLIGHT_GROUP");
        image("OVERHEAT_LIGHT", "ENGINE_HEAT_SHIFTLIGHT_GROUP", 200, 150, 16, 16);
        group("SHIFT_GROUP");
        text("ShiftMessage", "SHIFT_GROUP", 0, 120).fit(200);
        text("ShiftMessage_Shadow", "SHIFT_GROUP", 1, 121).fit(200);
        image("Shift_light", "", 200, 150, 16, 16).texture = kHudShiftLight;
        p.objects.back().scripts = {{asciiHash("PulseRed"), 400, 255, 1},
                                    {asciiHash("PulseGreen"), 400, 255, 1},
                                    {asciiHash("PulseBlue"), 400, 255, 1}};
    } else {
        group("GaugeCluster");
        // The fill, lines, needle and red line are the objects the tachometer's textures and
        // red-line angle go to by number: the dial's face, its scale over it, the needle on top.
        // The needle's picture points down from its centre, which sits on the dial's.
        image("TACH_FILL", "GaugeCluster", 260, 112, 100, 100).texture = "TACH_FILL_00";
        image("TAC_Lines_7500", "GaugeCluster", 260, 112, 100, 100).texture = "8000_LINES_00";
        // The red line's mark on the rim at 7000 rpm.
        image("RPM_REDLINE", "GaugeCluster", 307, 108, 5, 5).texture = kHudRedline;
        text("3rdPersonGear", "GaugeCluster", 260, 142).fit(30);
        image("3rdPersonNeedle", "GaugeCluster", 260, 112, 8, 88).texture = "TACH_NEEDLE_00";
        Object& shift = image("Shift_light", "GaugeCluster", 222, 72, 12, 12);
        shift.texture = kHudShiftLight;
        shift.initAlpha = 60;  // dim until the HUD lights it
        shift.scripts = {{kGreenLight, 400, 255, 1}};
        group("TACH_GLASS_GROUP", "", 0x045E9562);
        image("TACH_GLASS", key(0x045E9562), 260, 112, 100, 100).texture = kHudGlass;
        group("TURBO_GROUP");
        image("TURBO_NEEDLE", "TURBO_GROUP", 180, 150, 48, 48, 0x6D5ECE44);
        image("TURBO_LINES", "TURBO_GROUP", 180, 150, 48, 48);
        // The pursuit's panels start hidden: the HUD fades them in once a pursuit needs them.
        group("MILESTONE_INFO_GROUP").initAlpha = 0;
        text("MILESTONE_INFO", "MILESTONE_INFO_GROUP", 0, 200).fit(300);
        group("MILESTONE_ICON_GROUP").initAlpha = 0;
        image("MILESTONE_ICON", "MILESTONE_ICON_GROUP", -40, 200, 16, 16);
        // The pursuit's groups the HUD keeps hidden at start.
        group("REP_GROUP", "", 0xEA903012).initAlpha = 0;
        // The infractions and the cost to the state stand under the race information, which a
        // pursuit race shows in the upper right corner.
        group("CTS_GROUP").initAlpha = 0;
        text("TOTAL_INFRACTIONS_TEXT", "CTS_GROUP", 210, -130).fit(200);
        // Each infraction's mark left of its line.
        for (int n = 1; n <= 4; ++n) {
            const std::string g = "INFRACTION_GROUP_" + std::to_string(n);
            group(g, "CTS_GROUP").initAlpha = 0;
            image(g + "_ICON", g, 100, -110.0f + 16.0f * float(n), 12, 12).texture = kHudRedline;
            text(g + "_TEXT", g, 212, -110.0f + 16.0f * float(n)).fit(200);
        }
        // The pursuit board: timer, cop counters, the bust meter's five bars, the cool-down bar,
        // the back-up and hiding hints; then the heat meter, the cost panel and the radar.
        group("PURSUIT_BOARD", "", 0xDE89E070).initAlpha = 0;
        const std::string board = key(0xDE89E070);
        text("PURSUIT_TIME", board, -250, -130, 0xFC39CB0A).fit(120);
        // The cop counters one a row, each after its label.
        const float row = 20;
        for (const auto& [name, hash, y] : {std::tuple("COPS_ENGAGED", 0x814918CAu, -112.0f),
                                            {"COPS_TAKEN_OUT", 0xA16F9F1Eu, -112.0f + row},
                                            {"COPS_DAMAGED", 0x5FA70D4Cu, -112.0f + 2 * row}}) {
            text(std::string(name) + "_LABEL", board, -258, y).fit(110);
            text(name, board, -190, y, hash).fit(30);
        }
        for (Object& o : p.objects)
            if (o.hash == 0x5FA70D4C) o.scripts = {{kCountUp, 400}};
        image("COPS_CHANGED", board, -316, -112, 10, 10, 0x3787231C).texture = kHudCopMarker;
        p.objects.back().scripts = {{kCountUp, 400}, {kCountDown, 400}};
        image("COPS_LOST", board, -316, -112 + row, 10, 10, 0x3B9919A8).texture = kHudCopMarker;
        p.objects.back().scripts = {{kCopsLost, 400}};
        group("PURSUIT_SUMMARY", board, 0x8674E6D4).initAlpha = 0;
        text("PURSUIT_TOTAL", key(0x8674E6D4), -250, -50, 0x875E92EB).fit(130);
        group("PURSUIT_INFO", board, 0xE0B1430B).initAlpha = 0;
        // The meter and the cool-down bar show with the board, which starts hidden.
        Object& meter = group("BUST_METER", board, 0x7B422BA3);
        meter.scripts = {{kMeterCooldown, 400}};
        const std::string meterKey = key(0x7B422BA3);
        auto bustBar = [&](std::string name, float x, float y, float w, float h, uint32_t hash) -> Object& {
            Object& o = image(std::move(name), meterKey, x, y, w, h, hash);
            o.texture = kHudBustBar;
            return o;
        };
        bustBar("BUST_BAR_0", -290, -34, 30, 6, 0xE0E0169B).scripts = {{kBarFull, 400, 255, 1}};
        bustBar("BUST_BAR_1", -260, -34, 30, 6, 0x8EEEBD33);
        image("BUST_BAR_2", meterKey, -237, -34, 10, 6, 0x47A4E2A9).scripts = {{kPulse, 400, 255, 1}, {kShow, 0}};
        bustBar("BUST_BAR_3", -214, -34, 30, 6, 0x8E3653A6);
        bustBar("BUST_BAR_4", -184, -34, 30, 6, 0x30F39A6F).scripts = {{kBarFull, 400, 255, 1}};
        Object& cool = group("COOLDOWN", board, 0x84A226EC);
        cool.scripts = {{kCoolingDown, 400, 255, 1}, {kMeterCooldown, 400}};
        image("COOLDOWN_BAR", key(0x84A226EC), -237, -24, 120, 6, 0xCF817638).texture = kHudCoolBar;
        image("HIDING_BACKING", key(0x84A226EC), -237, -14, 120, 8, 0x5C2A4F20).scripts = {{kIn, 250}, {kOut, 250, 0}};
        image("BACKUP_BACKING", board, -237, 2, 120, 8, 0x8C20A763).scripts = {{kIn, 250}, {kOut, 250, 0}, {kBarFull, 400, 255, 1}};
        text("BACKUP_TIME", board, -237, 2, 0xBEE44775).fit(120);
        // The minimap: four masked pieces 128 units square around the corner they share, under
        // the layout group that moves and turns them; the markers over them on the canvas. A
        // child's depth adds to its group's: the pieces' group comes before the frame's, so the
        // frame's tint, rim and north letter lie over the map.
        group("TRACK_MAP").x = kMinimapX;
        p.objects.back().y = kMinimapY;
        for (int n = 0; n < 4; ++n) {
            const float right = float(n % 2), lower = float(n / 2);
            // The map chop the HUD gives it replaces the plate.
            Object& piece = image("TRACK_MAP" + std::to_string(n + 1), "TRACK_MAP", -64 + 128 * right, -64 + 128 * lower, 128, 128);
            piece.mask = kMinimapMask;
            const float uv[4] = {-0.5f + right, -0.5f + lower, 0.5f + right, 0.5f + lower};
            std::copy(std::begin(uv), std::end(uv), piece.maskUV);
        }
        // What sits on and over the minimap moves with it on a wide screen: the HUD moves the
        // group of this name. The heat meter stands above the minimap's frame.
        group("MINIMAP_FRAME", "", 0x1603009E);
        const std::string frame = key(0x1603009E);
        group("HEAT_GROUP", frame, 0xC46A80A9);
        image("HEAT_BAR", key(0xC46A80A9), kMinimapX - 16, 90, 40, 6, 0x862824C9).texture = kHudHeatBar;
        image("HEAT_BAR_2", key(0xC46A80A9), kMinimapX + 24, 90, 40, 6, 0x4B2CBE1B).texture = kHudHeatBar;
        group("HEAT_MULTIPLIER", key(0xC46A80A9), 0x7F91DA62).scripts = {{kHeatLow, 400, 255, 1}};
        text("HEAT_MULTIPLIER_TEXT", key(0x7F91DA62), kMinimapX + 64, 90).fit(40);
        image("HEAT_ICON", key(0xC46A80A9), kMinimapX - 46, 90, 12, 12, 0x6F85ED55).texture = kHudRedline;
        p.objects.back().scripts = {{kActivate, 400, 255, 1}, {kHeatHot, 400, 255, 1}};
        // A full line under its title.
        text("CTS_VALUE", "CTS_GROUP", 235, -6, 0x3FF5F33C).fit(160);
        text("CTS_TITLE", "CTS_GROUP", 235, -27, 0x64247241).fit(160);
        group("RADAR_GROUP", "", 0x062743F5).initAlpha = 0;
        const std::string radar = key(0x062743F5);
        // Above the rev counter.
        image("RADAR_BACKING", "", 260, 42, 64, 20, 0x839E7D77);
        image("RADAR_BACKING_MIRROR", "", 260, 42, 64, 20, 0x9EE06631);
        image("RADAR_LIGHTS_L", radar, 240, 42, 16, 8, 0x69AA01E7).texture = kHudBustBar;
        image("RADAR_LIGHTS_R", radar, 280, 42, 16, 8, 0x9F59065A).texture = kHudBustBar;
        image("Radar_DirectionArrow", radar, 260, 42, 12, 12).texture = kHudPlayerArrow;
        image("Radar_Icon", radar, 260, 42, 12, 12).texture = "HUD_PIN_SPEED_CAM";
        image("GENERIC_ICONS", "CTS_GROUP", 122, -130, 12, 12).texture = kHudRedline;
        p.objects.back().scripts = {{kIn, 250}, {kPulse, 400, 255, 1}, {kOut, 250, 0}};

        auto marker = [&](std::string name, const char* texture, float size = 8, std::string parent = "") -> Object& {
            Object& o = image(std::move(name), std::move(parent), kMinimapX, kMinimapY, size, size);
            o.texture = texture;
            return o;
        };
        // The tint and the rim over the map, the north's letter on a disc of the map's size that
        // turns with it, the player's arrow at the centre. The first three move with the map.
        marker("MAP_COLOR_TINT", kHudMapShade, 128, frame);
        marker("TRACKMAPTARGETRING", kHudMapRim, 132, frame);
        marker("MINIMAP_NORTH_INDICATOR", kHudNorth, 128, frame);
        marker("PLAYERCARINDICATOR", kHudPlayerArrow, 14);
        marker("PLAYERCARINDICATOR2", kHudPlayerArrow, 12);
        marker("HELICOPTER_LINE_OF_SIGHT", kHudMapShade, 24);
        // Where the player is sent: larger than the places' pins, in a colour of its own.
        marker("MMICON_CHECKPOINT", kHudTargetPin, 16);
        image("MINIMAP_GPS", "", kMinimapX, kMinimapY, 8, 8, 0xE8741681).texture = kHudPlayerArrow;
        group("HELICOPTER_ICON_GROUP").x = kMinimapX;
        p.objects.back().y = kMinimapY;
        image("HELICOPTER_ICON", "HELICOPTER_ICON_GROUP", 0, 0, 10, 10).texture = kHudCopMarker;
        for (int j = 0; j < 8; ++j) {
            marker("MMICON_COPCAR_" + std::to_string(j), kHudCopMarker);
            marker("MMICON_AIRACER_" + std::to_string(j), kHudRacerMarker);
        }
        for (const MapPin& pin : kMapPins) {
            if (pin.count == 0) marker(pin.prefix, pin.texture, 9);
            for (int k = 0; k < pin.count; ++k) marker(pin.prefix + std::to_string(k), pin.texture, 9);
        }
    }

    group("", "", 0x87C38E97);
    // The nitrous meter left of the rev counter (on the drag HUD left of its bars), its bar
    // emptying as it drains; the speed-breaker meter under it.
    const float meterX = drag ? 80.0f : 178.0f, nitrousY = drag ? 125.0f : 150.0f;
    meter("NOS_BAR", key(0x87C38E97), meterX, nitrousY, kHudNitrousBar, 0xEDFB6D37);
    image("NOS_ICON", key(0x87C38E97), meterX, nitrousY, 18, 18, 0x27DDF583).texture = kHudNitrousIcon;
    p.objects.back().scripts = {{kActivate, 400, 255, 1}, {kPulse, 400, 255, 1}};

    group("RaceInformationGroup");
    text("CurrentLapTime", "RaceInformationGroup", 250, -215).fit(130);
    // The label ends before the value begins: "COMPLETADO" is about 130 units wide, "100 %" 58.
    text("Complete_Text", "RaceInformationGroup", 180, -195).fit(140);
    text("PERCENT", "RaceInformationGroup", 288, -195, 0x9CB5C95D).fit(60);
    group("POSITION_GROUP", "RaceInformationGroup");
    text("POSITION", "POSITION_GROUP", 235, -175, 0x9C183BF8).fit(30);
    text("POSITION_OF", "POSITION_GROUP", 252.5f, -175).fit(14);
    text("COUNT", "POSITION_GROUP", 270, -175, 0x3BBD6268).fit(30);
    group("Milestone_TollBooth", "RaceInformationGroup");
    text("TOLL_TOP", "Milestone_TollBooth", 235, -155, 0x1CDDD8D0).fit(34);
    text("TOLL_BOTTOM", "Milestone_TollBooth", 270, -155, 0x18A7ACD2).fit(34);

    group("LeaderBoardGroup");
    for (int t = 1; t <= 4; ++t) {
        const std::string n = std::to_string(t);
        // Rows apart by a little more than a line and off the race information's lines, so a reader
        // takes each name on its own.
        const float y = -205.0f + 24.0f * float(t - 1);
        image("LBBacking_" + n, "LeaderBoardGroup", -240, y, 150, 20).scripts = {{kHighlight, 400, 255, 1}};
        text("LeaderText_" + n, "LeaderBoardGroup", -305, y).fit(20);
        text("LBData_" + n, "LeaderBoardGroup", -235, y).fit(120).scripts = {{kOut, 250}, {kIn, 250}};
        image("OL_ICON_" + std::to_string(t + 1), "LeaderBoardGroup", -175, y, 12, 12).initAlpha = 0;  // never shown
    }

    // The message line: only shown while a message's script runs.
    Object& line = group("", "", 0x32A7A521);
    line.initAlpha = 0;
    line.scripts = {{kBustedMessage, kMessageMs}, {kRaceMessage, kMessageMs}};
    // Nearly the canvas wide and three lines high: a story's message wraps on it.
    image("MESSAGE_WRAPPER", key(0x32A7A521), 0, -60, kMessageW + 20, kMessageH + 12, 0xE0BA07EC);
    text("MESSAGE_TEXT", key(0x32A7A521), 0, -60).wrapIn(kMessageW, kMessageH);
    Object& icon = image("MESSAGE_ICON", "", -110, -60, 24, 24, 0x6DD754EC);
    icon.initAlpha = 0;
    icon.scripts = {hide, {kTollIcon, kMessageMs}};
    image("MESSAGE_ICON_GLOW", "", -110, -60, 28, 28, 0xCAEC9D04).initAlpha = 0;

    // Above the car, in the picture's own proportions so its words fit their plate.
    Object& wrongWay = image("WRONGWAYIMAGE", "", 0, -110, 180, 56);
    wrongWay.texture = kHudWrongWay;
    wrongWay.initAlpha = 0;
    wrongWay.scripts = {{kWrongWayOn, 500, 255, 1}, hide};

    // Large over the road ahead, clear of the car: the start is the one thing to watch then.
    Object& countdown = group("321_GO_GROUP");
    countdown.y = -110;
    countdown.initAlpha = 0;
    countdown.scripts = {{kCount3, 1000}, {kCount2, 1000}, {kCount1, 1000}, {kCountGo, 1000}};
    for (const char* name : {"321_GO_SHADOW", "321_GO"}) {
        const bool shadow = std::string_view(name) == "321_GO_SHADOW";
        Object& digit = text(name, "321_GO_GROUP", shadow ? 2 : 0, shadow ? 2 : 0);
        digit.w = digit.h = kCountdownScale;
        digit.fit(200);
        if (shadow) digit.shade = 0;
    }

    // The speed-breaker meter's small bar shows only while its group runs a script the sample
    // does not give it.
    group("Speedbreaker_Meter_Group");
    meter("Speedbreaker_Meter_Multi_Image", "Speedbreaker_Meter_Group", meterX, 205, kHudBreakerBar);
    group("", "", 0x82D60021).initAlpha = 0;
    image("SPEEDBREAKER_SMALL", key(0x82D60021), meterX, 218, 40, 5, 0x1FDAF669).texture = kHudBreakerBar;
    image("SPEEDBREAKER_METER_ICON_GROUP", "Speedbreaker_Meter_Group", meterX, 205, 18, 18).texture = kHudBreakerIcon;
    p.objects.back().scripts = {{kActivate, 400, 255, 1}};
    return p;
}

// The results screen's title and column heads, and the strings the screen gives them.
inline constexpr uint32_t kResultsTitle = 0x2D691760, kResultsHeadPosition = 0x586AB4A6, kResultsHeadName = 0x44AC8987,
                          kResultsHeadTime = 0x30EE5E68;

// A split-screen player's HUD: the single-race or drag HUD pressed into the upper (player 1) or
// lower (player 2) half of the canvas, which is also what a quadrant shows of it. Images shrink,
// texts a little less; the minimap and what lies over it keep their size, which the HUD's code
// assumes, and sit higher so the round frame stays in the half.
inline Package splitHudPackage(bool drag, int player) {
    Package p = hudPackage(drag);
    p.name = std::string(drag ? "HUD_Drag_Player" : "HUD_Player") + std::to_string(player);
    const float centre = player == 1 ? -120.0f : 120.0f;
    std::vector<std::string> moved;  // groups whose children move with them
    for (Object& o : p.objects) {
        const bool insideMoved = std::find(moved.begin(), moved.end(), o.parent) != moved.end();
        if (insideMoved) continue;
        // Children sit relative to their group: a group at the origin stays there and its children
        // move on their own, else each of them would move twice.
        if (o.type == kGroup && o.x == 0 && o.y == 0) continue;
        const bool minimap = o.x == kMinimapX && o.y == kMinimapY;
        if (o.type == kGroup) moved.push_back(o.key());
        o.y = minimap ? centre + 50 : centre + o.y * 0.5f;
        // A text's box shrinks with the text, a wrapped body's with the plate it stands on.
        const float box = o.wrap ? 0.6f : 0.75f;
        if (o.type == kText) o.w = o.h = 0.75f, o.boxW *= box, o.boxH *= box;
        if (o.type == kImage && !minimap) o.w *= 0.6f, o.h *= 0.6f;
    }
    return p;
}

// The unplugged-pad notice: its text object and the string table's text for it.
inline constexpr uint32_t kUnpluggedTextObject = 0xB244CF71, kUnpluggedText = 0x54EEFEC2;

// The rival pictures of the car-won showcase and the one maker logo of the sample.
inline constexpr int kRivalPictures = 15;
inline constexpr const char* kMakerLogo = "CARSELECT_MANUFACTURER_Mitsubishi";
inline std::string rivalPicture(int n) { return std::string("RIVAL_") + (n < 10 ? "0" : "") + std::to_string(n) + "_GRAF"; }

// The menu screens' own pictures: the track select's lock and go-ahead marks, the options' row
// markers, the car select's stat bar track and handle, the join screen's start button.
inline constexpr const char* kMenuArt[] = {"LOCK_ICON", "ACCEPT_ICON", "MENU_ARROW", "MENU_TRACK", "MENU_HANDLE",
                                           "START_ICON"};
// The car select's own: the arrows either side of the car and the list's icon until a list names one.
inline constexpr const char* kCarSelectArt[] = {"CAR_ARROW_LEFT", "CAR_ARROW_RIGHT", "CAR_LIST_ICON"};

// Textures of one package alone, after kTextures among its resources.
inline std::vector<std::string> packageTextures(const std::string& package) {
    if (package == "Showcase") return {rivalPicture(1), kMakerLogo};
    if (package.rfind("HUD_", 0) == 0) return hudTextures();
    if (package == "Car_Select") {
        std::vector<std::string> all(std::begin(kMenuArt), std::end(kMenuArt));
        all.insert(all.end(), std::begin(kCarSelectArt), std::end(kCarSelectArt));
        return all;
    }
    if (package == "Track_Select" || package == "Track_Options" || package == "PressStart" ||
        package == "InGameReputationOverview" || package.starts_with("Customize"))
        return {std::begin(kMenuArt), std::end(kMenuArt)};
    return {};
}

// The car-won showcase: the car's name over its shadow, two objects the game hides, the rival's
// picture and the maker's logo.
inline Package showcasePackage() {
    Package p{"Showcase", {{"SHOWCASE_GROUP", 0, kGroup}}};
    p.objects.push_back({rivalPicture(1), 0, kImage, "SHOWCASE_GROUP", -120, -20, 160, 160});
    p.objects.push_back({kMakerLogo, 0, kImage, "SHOWCASE_GROUP", 120, -60, 96, 48});
    // The name over its shadow: the game writes the car's name into both.
    const Object name = Object{"", 0xC4324EA7, kText, "SHOWCASE_GROUP", 0, 100, 1, 1, "CAR_NAME"}.fit(600);
    p.objects.push_back(shadowOf(name, 0x7C4F7112));
    p.objects.push_back(name);
    for (const auto& [hash, y] : {std::pair(0x9AEFDACBu, 160.0f), std::pair(0x9F53FD1Du, 180.0f)})
        p.objects.push_back(Object{"", hash, kText, "SHOWCASE_GROUP", 0, y, 1, 1, "CAR_NAME"}.fit(600));
    return p;
}

// The quick race's car select screen, which the garages' car lists also use: the list's icon, name
// and count, the car's name, logo, lock panel and three stat bars (a track, two fills and an end
// marker each), the player tag, the arrows either side of the car, and some of the career screen's
// objects the game hides there.
inline Package carSelectPackage() {
    const std::string group = "CAR_SELECT_GROUP";
    Package p{"Car_Select", {{group, 0, kGroup}}};
    auto text = [&](uint32_t hash, float x, float y, float box, std::string label, std::string parent = {}) {
        p.objects.push_back(Object{"", hash, kText, parent.empty() ? group : parent, x, y, 1, 1, std::move(label)}.fit(box));
    };
    auto image = [&](uint32_t hash, float x, float y, float w, float h, std::string texture, std::string parent = {}) {
        p.objects.push_back({"", hash, kImage, parent.empty() ? group : parent, x, y, w, h});
        p.objects.back().texture = std::move(texture);
    };
    // Career-only objects: hidden when the screen opens, or reset to their first frame.
    text(asciiHash("CASH_DATA"), 275, -215, 80, "BLANK_TEXT");
    text(asciiHash("BOUNTY_DATA"), 275, -200, 80, "BLANK_TEXT");
    p.objects.push_back({"", 0x7C430E80, kGroup, group});
    // The arrows that say the cars are browsed left and right.
    p.objects.push_back({"", 0x97F09EEE, kGroup, group});
    for (const auto& [arrow, x] : {std::pair("CAR_ARROW_LEFT", -270.0f), std::pair("CAR_ARROW_RIGHT", 270.0f)})
        p.objects.push_back({arrow, 0, kImage, Object("", 0x97F09EEE).key(), x, 0, 32, 32});
    // Player tag: players 1 and 2 by label, 3 and 4 by text.
    text(0xE3FE27FE, 0, -215, 200, "BLANK_TEXT");
    p.objects.back().scripts = {{kShow, 0, 255}, {kHide, 0, 0}};
    text(0x42EF4C2E, 0, -215, 200, "BLANK_TEXT");
    // The list: icon, name, the car's number of the count, clear of the cash column at the right.
    image(0xE3B271B8, -270, -185, 40, 40, "CAR_LIST_ICON");
    text(0xAA9834BC, -120, -185, 260, "BLANK_TEXT");
    text(0x6F25A248, 100, -185, 30, "BLANK_TEXT");
    p.objects.push_back(Object{"CAR_SELECT_OF", 0, kText, group, 117.5f, -185, 1, 1, "CAR_SELECT_OF"}.fit(14));
    text(0xB2037BDC, 135, -185, 30, "BLANK_TEXT");
    // Shown only when a list is empty.
    text(0x4ED1E692, 0, 0, 400, "CAR_SELECT_NO_CARS");
    p.objects.back().hidden = true;
    // The car: its name (the second copy stays hidden), its make's logo, and how it is won: the
    // lock panel shows only for a locked car, and its text fits the panel's width.
    p.objects.push_back({"", 0x97D17518, kGroup, group});
    p.objects.push_back({"", 0xB05DD708, kImage, Object("", 0x97D17518).key(), -230, 100, 64, 32});
    text(0xD6D32016, 0, 95, 380, "CAR_SELECT_NAME");
    text(0xD6D32016, 0, 95, 380, "CAR_SELECT_NAME");
    image(0x3E01AD1D, 230, 100, 24, 24, "MENU_ICON");
    p.objects.push_back({"", 0xD0F7C7CC, kGroup, group});
    p.objects.back().initAlpha = 0;
    text(0x2D25B2C4, 0, 200, 580, "BLANK_TEXT", Object("", 0xD0F7C7CC).key());
    p.objects.back().w = p.objects.back().h = 0.8f;
    // Stat bars on their panel: a track 200 wide, fills grown from its left end by code, the handle
    // at their tip. The garages' car lists, which fill none, hide their group. The panel one group
    // deeper than the bars, so it lies behind them.
    p.objects.push_back({"", 0x0BC7B91F, kGroup, group});
    const std::string stats = Object("", 0x0BC7B91F).key();
    p.objects.push_back({"CAR_SELECT_BACKING", 0, kGroup, stats});
    p.objects.push_back({"MENU_BACKING", 0, kImage, "CAR_SELECT_BACKING", 0, 155, 600, 170});
    float y = 130;
    for (const char* stat : {"ACCELERATION", "TOPSPEED", "HANDLING"}) {
        const std::string name = stat;
        p.objects.push_back(Object{"STAT_" + name, 0, kText, stats, -170, y, 1, 1, "STAT_" + name}.fit(200));
        p.objects.push_back({"BASE_" + name, 0, kImage, stats, 40, y, 200, 10});
        p.objects.back().texture = "MENU_TRACK";
        for (const auto& [prefix, h] : {std::pair("FILLBAR_", 8.0f), std::pair("PREVIEWBAR_", 4.0f)}) {
            p.objects.push_back({prefix + name, 0, kImage, stats, 40, y, 10, h});
            p.objects.back().texture = "MENU_ICON";
        }
        p.objects.push_back({"HANDLE_" + name, 0, kImage, stats, 40, y, 6, 14});
        p.objects.back().texture = "MENU_HANDLE";
        y += 20;
    }
    // Under the stat panel and the lock text.
    addKeyHint(p, "CAR_SELECT_HINT", 228);
    return p;
}

}  // namespace sample::fe

#include "TrackScreenNames.h"  // after the types it builds on
#include "GarageScreenNames.h"  // after the types it builds on

namespace sample::fe {

// The front-end packages. The splash logo is the dump's example object: an image at the canvas
// centre, 100 × 50.
inline std::vector<Package> packages() {
    std::vector<Package> all;
    auto text = [](std::string name, std::string parent, float x, float y, float box) {
        return Object{name, 0, kText, std::move(parent), x, y, 1, 1, name}.fit(box);
    };

    Package splash{"TQ_LS_Splash",
                   {{"SPLASH_GROUP", 0, kGroup},
                    {"ENDGAME", 0, kImage, "SPLASH_GROUP", 0, 0, 640, 480},
                    {"TQ_LOGO", 0, kImage, "SPLASH_GROUP", 0, 0, 100, 50},
                    // At the top level: a group adds its depth to its children's, and one group
                    // deeper the prompt would lie behind the picture.
                    {"", kSplashPrompt, kGroup}}};
    splash.objects.push_back(text("PRESS_START", Object("", kSplashPrompt).key(), 0, 160, 400));
    all.push_back(splash);

    // A carousel menu: one option object per entry and four for the end markers.
    auto menu = [&](std::string name, int entries, const std::string& hint = "MENU_HINT") {
        Package p{std::move(name), {{"TITLE_GROUP", 0, kGroup}, {"MENU_BACKING", 0, kImage, "TITLE_GROUP", 0, 0, 400, 300}}};
        p.objects.push_back(text("MENU_TITLE", "TITLE_GROUP", 0, -120, 380));
        p.objects.push_back({"OPTION_MASTER", 0, kImage, "TITLE_GROUP", 0, 40, 48, 48});
        // The two texts that name the selected entry: the name over its shadow.
        const Object entry = Object{"", 0x5E7B09C9, kText, "TITLE_GROUP", 0, 100, 1, 1, "MENU_TITLE"}.fit(380);
        p.objects.push_back(shadowOf(entry, 0x0DFB7A2E));
        p.objects.push_back(entry);
        for (int i = 1; i <= entries + 4; ++i) {
            Object o{"option_" + std::to_string(i), 0, kImage, "TITLE_GROUP", -150.0f + 60.0f * float(i - 1), 40, 48, 48};
            o.button = true;
            p.objects.push_back(o);
        }
        addKeyHint(p, hint);
        return p;
    };
    all.push_back(menu("MainMenu", 5));
    // Room for the quick race's race-mode menu, which offers up to six kinds; the career menu has
    // two entries, the safehouse menu four.
    Package career = menu("MainMenu_Sub", 6);
    hideOptionsAfter(career, 6);
    addSafehouseObjects(career);
    all.push_back(career);
    // Its title text (MENU_TITLE, 0x863404B5) is the one the pause menu labels.
    all.push_back(menu("Pause_Main", 4));

    // Room for a body of five lines between the title and the answer.
    Package dialog{"Dialog", {{"DIALOG_GROUP", 0, kGroup}, {"MENU_BACKING", 0, kImage, "DIALOG_GROUP", 0, 0, 480, 220}}};
    // The title over its shadow, the text, and the one answer: the focused button carries no word
    // of its own, the hint under it names what the key does.
    const Object dialogTitle = Object{"", 0x42ADB44C, kText, "DIALOG_GROUP", 0, -85, 1, 1, "MENU_TITLE"}.fit(440);
    dialog.objects.push_back(shadowOf(dialogTitle, 0xA2FAD351));
    dialog.objects.push_back(dialogTitle);
    dialog.objects.push_back(Object{"", 0x1E2640FA, kText, "DIALOG_GROUP", 0, -8, 1, 1, "DIALOG_TEXT"}.wrapIn(440, 110));
    for (int i = 1; i <= 3; ++i) {
        Object b{"Button" + std::to_string(i), 0, kText, "DIALOG_GROUP", -120.0f + 120.0f * float(i - 1), 80, 1, 1,
                 i == 1 ? "BLANK_TEXT" : "Button" + std::to_string(i)};
        b.button = true;
        dialog.objects.push_back(b.fit(110));
    }
    for (const uint32_t hash : {0xFB8B67D1u, 0xFDE09072u})
        dialog.objects.push_back({"", hash, kImage, "DIALOG_GROUP", 200, 80, 16, 16});
    dialog.objects.push_back(Object{"", 0xF9363F30, kText, "DIALOG_GROUP", 0, 80, 1, 1, "Button1"}.fit(360));
    all.push_back(dialog);

    all.push_back(hudPackage(false));
    all.push_back(hudPackage(true));

    // Results: eleven lines of position and three columns.
    // The backing one group deeper than the lines' texts, so it lies behind them.
    Package results{"PostRace_Results", {{"RESULTS_GROUP", 0, kGroup},
                                         {"RESULTS_BACKING", 0, kGroup, "RESULTS_GROUP"},
                                         {"MENU_BACKING", 0, kImage, "RESULTS_BACKING", 0, -20, 560, 400}}};
    results.objects.push_back(text("RESULTS_CONTINUE", "RESULTS_GROUP", 0, 195, 400));
    // The title and the column heads, which the screen labels by number; each column's box: the
    // position, the name and the time or speed.
    const float columnX[3] = {-220, -75, 150}, columnW[3] = {60, 220, 200};
    results.objects.push_back(Object{"", kResultsTitle, kText, "RESULTS_GROUP", 0, -195, 1, 1, "RESULTS_TITLE"}.fit(400));
    for (const auto& [hash, c, label] : {std::tuple(kResultsHeadPosition, 0, "RESULTS_POSITION"),
                                         std::tuple(kResultsHeadName, 1, "RESULTS_NAME"),
                                         std::tuple(kResultsHeadTime, 2, "RESULTS_TIME")})
        results.objects.push_back(Object{"", hash, kText, "RESULTS_GROUP", columnX[c], -160, 1, 1, label}.fit(columnW[c]));
    for (int n = 1; n <= 11; ++n) {
        const std::string line = "LINE" + std::to_string(n) + "_GROUP";
        const float y = -160.0f + 26.0f * float(n);
        results.objects.push_back({line, 0, kGroup, "RESULTS_GROUP"});
        for (int c = 0; c < 3; ++c)
            results.objects.push_back(
                text("COLUMN" + std::to_string(c + 1) + "_DATA" + std::to_string(n), line, columnX[c], y, columnW[c]));
    }
    all.push_back(results);

    // The escape screen: the milestone image plays its intro, then rests in "POS0".
    Package evaded{"PostRace_MilestoneRewards", {{"MILESTONE_GROUP", 0, kGroup}}};
    Object milestone{"", 0x14564FB9, kImage, "MILESTONE_GROUP", 0, -60, 96, 96};
    milestone.scripts = {{kIn, 250, 255}, {asciiHash("POS0"), 0, 255}};
    evaded.objects.push_back(milestone);
    for (const auto& [hash, y] : {std::pair{0xE526D0D2u, 40.0f}, {0xE1045A4Fu, 70.0f}, {0x324F7792u, 100.0f}})
        evaded.objects.push_back(Object{"", hash, kText, "MILESTONE_GROUP", 0, y, 1, 1, "MILESTONE_LINE"}.fit(600));
    all.push_back(evaded);

    Package busted{"BUSTED_OVERLAY", {{"BUSTED_GROUP", 0, kGroup}}};
    busted.objects.push_back(Object{"", 0xF1ED545A, kText, "BUSTED_GROUP", 0, 0, 1, 1, "BUSTED_LINE"}.fit(600));
    all.push_back(busted);

    // The rival list: the carousel of its four icons over one rival's page, whose title stands in
    // the menu's. Each requirement has its count, its goal and a tick shown once it is met; the
    // selected icon's name sits under the carousel, the rival's challenge, bounty and cash below it.
    Package rivals = menu("InGameReputationOverview", 4, "RIVALS_HINT");
    std::erase_if(rivals.objects, [](const Object& o) { return o.name == "MENU_TITLE"; });
    // Taller than a menu's, so the last of the rival's lines stands clear of its rim.
    for (Object& o : rivals.objects)
        if (o.name == "MENU_BACKING") o.h = 330;
    for (Object& o : rivals.objects)
        if (o.hash == 0x5E7B09C9 || o.hash == 0x0DFB7A2E) o.y -= 28;
    auto rivalText = [&](uint32_t hash, float x, float y, float box) {
        rivals.objects.push_back(Object{"", hash, kText, "TITLE_GROUP", x, y, 1, 1, "BLANK_TEXT"}.fit(box));
    };
    auto rivalImage = [&](uint32_t hash, float x, float y, float size, std::string texture,
                          std::vector<Script> scripts = {}) {
        rivals.objects.push_back({"", hash, kImage, "TITLE_GROUP", x, y, size, size});
        rivals.objects.back().texture = std::move(texture);
        rivals.objects.back().scripts = std::move(scripts);
    };
    rivalText(0x242657CE, 0, -130, 200);
    rivalText(0x7AC3D0C9, 0, -108, 200);
    const uint32_t rows[3][3] = {{0x15D80973, 0xDE7AD199, 0x4C3B1536},
                                 {0xD802FBA8, 0x7242962E, 0x4C3B1537},
                                 {0x322B18F9, 0x055C6E5F, 0x4C3B1538}};
    for (int r = 0; r < 3; ++r) {
        const float y = -86.0f + 20.0f * float(r);
        rivalText(rows[r][0], -40, y, 64);
        rivalText(rows[r][1], 30, y, 64);
        rivalImage(rows[r][2], 70, y, 10, "ACCEPT_ICON", {{0xE6361F46, 0, 255}, {kHide, 0, 0}});
    }
    // The rival's two pictures (code names them); over the first, the marks of a beaten rival and
    // of one that may be challenged.
    rivalImage(0xC1F62308, -150, -70, 56, "", {{0x9E5E6B5F, 250}, {0xAF9D73F2, 250}});
    rivalImage(0xF5A2A087, 150, -70, 56, "");
    for (const uint32_t hash : {0x7FE4020Fu, 0x34D4433Bu}) rivalImage(hash, -150, -70, 24, "LOCK_ICON");
    rivalImage(0x55F6AA1A, -150, -70, 24, "MENU_ARROW");
    rivalImage(0x1E617835, 150, -110, 12, "MENU_ARROW", {{kShow, 0}});
    rivalText(0x79CF0442, 0, 96, 380);
    rivalText(0xB514E2D8, 0, 116, 380);
    rivalText(0xF91A59F6, 0, 136, 380);
    all.push_back(rivals);
    all.push_back(showcasePackage());

    // The split screen: the upper and the lower player's HUD, and the notice over a player's
    // unplugged pad.
    for (const bool drag : {false, true})
        for (const int player : {1, 2}) all.push_back(splitHudPackage(drag, player));
    Package unplugged{"ControllerUnplugged",
                      {{"UNPLUGGED_GROUP", 0, kGroup}, {"MENU_BACKING", 0, kImage, "UNPLUGGED_GROUP", 0, 0, 360, 120}}};
    unplugged.objects.push_back(
        Object{"", kUnpluggedTextObject, kText, "UNPLUGGED_GROUP", 0, 0, 1, 1, "DIALOG_TEXT"}.wrapIn(340, 100));
    all.push_back(unplugged);
    all.push_back(trackSelectPackage());
    all.push_back(trackOptionsPackage());
    Package carSelect = carSelectPackage();
    addCarLotObjects(carSelect);
    all.push_back(carSelect);
    all.push_back(pressStartPackage());
    for (const char* name : {"CustomizeMain", "CustomizeCategory", "CustomizeParts"})
        all.push_back(customizePackage(menu(name, kCustomizeOptions)));
    return all;
}

// Strings every table has; Spanish lacks the ones marked English-only, so they fall back.
struct Text {
    std::string label, english, spanish;  // empty Spanish: only in English
};

// Strings the menus name by number only.
struct NumberedText {
    uint32_t key;
    std::string english, spanish;  // empty Spanish: only in English
};

inline std::vector<NumberedText> numberedTexts() {
    return {{0xB24AAE58, "MAIN MENU", "MENÚ PRINCIPAL"},
            {0x9B580A55, "PRESS ENTER", "PULSA INTRO"},
            {0x6C839FBE, "PAUSED", "PAUSA"},
            {0x2B65A216, "ENTER: ACCEPT", "INTRO: ACEPTAR"},
            {0x5815A2B5, "CAREER", "CARRERA"},
            {0xCC8CB746, "CHALLENGE", "DESAFÍO"},
            {0x54020A7A, "QUICK RACE", "CARRERA RÁPIDA"},
            {0x1AFD5BE6, "OPTIONS", "OPCIONES"},
            {0x19A8C0AF, "EXTRAS", "EXTRAS"},
            {0xE072DB21, "CONTINUE", "CONTINUAR"},
            {0x17E18F87, "NEW GAME", "PARTIDA NUEVA"},
            {0x01BD185C, "RESUME", "SEGUIR"},
            {0xF893AFA1, "RESTART", "REINICIAR"},
            {0x2B5A03A8, "SETTINGS", "AJUSTES"},
            {0x690E9B7C, "QUIT", "SALIR"},
            // The HUD's labels and messages.
            {0x8569A25F, "KM/H", "KM/H"},
            {0x8569AB44, "MPH", ""},
            {0x5D82DBA2, "KNOCKED OUT", "ELIMINADO"},
            {0x1C074E14, "TOLL BOOTH", "PEAJE"},
            {0x2B7BDDE4, "CHECKPOINT", "PUNTO DE CONTROL"},
            {0x55EFD60C, "FINAL LAP", "ÚLTIMA VUELTA"},
            {0x61223AB5, "GO!", "¡YA!"},
            {0xBF9C, "LAP", "VUELTA"},
            {0x59BB1918, "COMPLETE", "COMPLETADO"},
            {0x2E8496B1, "ft", ""},
            {0xE2078322, "m", "m"},
            {0xDF4AC87C, "PURSUIT BREAKER", "TRAMPA ANTIPERSECUCIÓN"},
            // The pursuit outcome screens.
            {0x626AC043, "BUSTED AFTER %s - %d INFRACTIONS", "DETENIDO TRAS %s - %d INFRACCIONES"},
            {0x4D64888D, "PURSUIT LENGTH", "DURACIÓN DE LA PERSECUCIÓN"},
            {0x29B1B96A, "BOUNTY", "RECOMPENSA"},
            {0x5CCF949A, "TOTAL BOUNTY", "RECOMPENSA TOTAL"},
            {0x1BAAC57F, "SUV TAKEN OUT +%d", "TODOTERRENO FUERA +%d"},
            {0x3DD874C5, "COST TO STATE", "COSTE AL ESTADO"},
            // The rival list.
            {0x2E3919E9, "RIVALS", "RIVALES"},
            {0x96CA2471, "RIVAL %d", "RIVAL N.º %d"},
            {0xCE6B99B1, "BOUNTY", "RECOMPENSA"},
            {0x073B79E0, "CASH", "DINERO"},
            {0x84E4A54C, "RIVAL", "RIVAL"},
            {0x216F1B81, "RACES", "CARRERAS"},
            {0xE451941E, "MILESTONES", "HITOS"},
            {0x2D159737, "BOUNTY", "RECOMPENSA"},
            // The split screen's unplugged pad: "%d" is the player's number.
            {kUnpluggedText, "CONTROLLER REMOVED^Plug in the controller of player %d^and press START.",
             "MANDO DESCONECTADO^Conecta el mando del jugador %d^y pulsa START."},
            // The car select screen: its lists, player tags and lock text.
            {0xD9D6B954, "STOCK CARS", "COCHES DE SERIE"},
            {0xEE053562, "CAREER CARS", "COCHES DE LA CARRERA"},
            {0xD8A058F7, "BONUS CARS", "COCHES EXTRA"},
            {0x7B070984, "PLAYER 1", "JUGADOR 1"},
            {0x7B070985, "PLAYER 2", "JUGADOR 2"},
            {0x4EF2A115, "Beat %s, rival %d, to unlock this car.", "Vence a %s, rival n.º %d, para desbloquear este coche."},
            // The safehouse menu.
            {0x80B9FF9B, "RIVAL LIST", "LISTA DE RIVALES"},
            {0x00D5F627, "MY CARS", "MIS COCHES"},
            {0x001C8ACE, "SAVE", "GUARDAR"},
            {0xE596C4A3, "SAFEHOUSE", "REFUGIO"},
            // The car lot.
            {0xA9950B93, "CAR LOT", "CONCESIONARIO"},
            {0x7010BBF2, "BUY CAR", "COMPRAR COCHE"},
            {0x40FA955D, "Not enough cash.", "No tienes bastante dinero."},
            // The customisation menus and their tune lists.
            {0x1F242E03, "CUSTOMIZE", "TALLER"},
            {0x92FCDBF0, "BACK ROOM", "TRASTIENDA"},
            {0x055DCE1A, "PARTS", "PIEZAS"},
            {0xBAEF8282, "PERFORMANCE", "RENDIMIENTO"},
            {0xBFA7D7C4, "VISUAL", "ASPECTO"},
            {0x055DA70C, "PAINT", "PINTURA"},
            {0xBFA52C55, "VINYLS", "VINILOS"},
            {0xF868EB0B, "RIMS", "LLANTAS"},
            {0x94E73021, "SPOILERS", "ALERONES"},
            {0x6134C218, "BODY KITS", "KITS DE CARROCERÍA"},
            {0x78980A6B, "LIGHT BAR", "BARRA DE LUZ"},
            // The results screen.
            {0xFF115FFF, "RESULTS", "RESULTADOS"},
            {0xD0B8AA33, "RESULTS", "RESULTADOS"},
            {0x96B05F47, "POS.", "POS."},
            {0xCE678AD3, "NAME", "NOMBRE"},
            {0xB67DA102, "TIME", "TIEMPO"},
            {0x7540FB04, "SPEED", "VELOCIDAD"}};
}

// The career's texts: the rivals' nicknames (all but one as the race data names the rival, rank 14
// without one; Spanish has only the odd ranks) and the prologue's call, phone message and arrest.
inline std::vector<Text> careerTexts() {
    std::vector<Text> all;
    for (int n = 1; n <= kRivalPictures; ++n) {
        if (n == 14) continue;
        const std::string name = n == 7 ? "LA SOMBRA" : "CORREDOR " + std::to_string(n);
        all.push_back({std::string("BLACKLIST_RIVAL_") + (n < 10 ? "0" : "") + std::to_string(n) + "_AKA", name,
                       n % 2 == 1 ? name : ""});
    }
    // The call at the start of the first race tells a new player the keys; the arrest, the drive
    // to the safehouse and the arrival there tell how a garage takes the car.
    all.push_back({"SMS_MESSAGE_10", "Where are you?^^Arrows: drive · Space: handbrake · V: camera · Esc or P: pause",
                   "¿Dónde estás?^^Flechas: conducir · Espacio: freno de mano · V: cámara · Esc o P: pausa"});
    all.push_back({"SMS_MESSAGE_15", "Come to the safehouse.^^Drive into its garage slowly^and stop on the marked bay",
                   "Ven al refugio.^^Entra despacio en su garaje^y para en la plaza marcada"});
    all.push_back({"SMS_MESSAGE_15_FROM", "Mia", "Mía"});
    all.push_back({"SMS_MESSAGE_17", "At the safehouse: drive in slowly^and stop on the marked bay to save",
                   "En el refugio: entra despacio^y para en la plaza marcada para guardar"});
    all.push_back({"SMS_MESSAGE_17_FROM", "Mia", "Mía"});
    all.push_back({"SMS_MESSAGE_16", "You're busted. To the car lot:^drive in slowly and stop on the marked bay",
                   "Quedas detenido. Al concesionario:^entra despacio y para en la plaza marcada"});
    all.push_back({"SMS_MESSAGE_16_FROM", "Police", "Policía"});
    return all;
}

// What the HUD's texts show until the game writes into them, so none shows its own name.
inline std::vector<Text> hudTexts() {
    std::vector<Text> all{{"3rdPersonSpeedUnits", "KM/H", "KM/H"},
                          {"3rdPersonGear", "N", "N"},
                          {"ShiftMessage", "SHIFT", "CAMBIA"},
                          {"ShiftMessage_Shadow", "SHIFT", "CAMBIA"},
                          {"MILESTONE_INFO", "MILESTONE", "HITO"},
                          {"PURSUIT_TIME", "0:00", "0:00"},
                          {"COPS_ENGAGED", "0", "0"},
                          {"COPS_TAKEN_OUT", "0", "0"},
                          {"COPS_DAMAGED", "0", "0"},
                          {"PURSUIT_TOTAL", "$0", "$0"},
                          {"BACKUP_TIME", "BACKUP", "REFUERZOS"},
                          {"HEAT_MULTIPLIER_TEXT", "x1", "x1"},
                          {"CTS_VALUE", "$0", "$0"},
                          {"CTS_TITLE", "COST TO STATE", "COSTE AL ESTADO"},
                          {"CurrentLapTime", "0:00.00", "0:00.00"},
                          {"Complete_Text", "COMPLETE", "COMPLETADO"},
                          {"PERCENT", "0%", "0%"},
                          {"POSITION", "1", "1"},
                          {"COUNT", "1", "1"},
                          {"POSITION_OF", "/", "/"},
                          {"COPS_ENGAGED_LABEL", "COPS", "POLICÍAS"},
                          {"COPS_TAKEN_OUT_LABEL", "TAKEN OUT", "FUERA"},
                          {"COPS_DAMAGED_LABEL", "DAMAGED", "DAÑADOS"},
                          {"TOLL_TOP", "0", "0"},
                          {"TOLL_BOTTOM", "0", "0"},
                          {"MESSAGE_TEXT", " ", " "},
                          {"BLANK_TEXT", " ", " "},
                          {"321_GO", "3", "3"},
                          {"321_GO_SHADOW", "3", "3"}};
    const char* const infractions[][2] = {{"SPEEDING", "EXCESO DE VELOCIDAD"},
                                          {"RECKLESS DRIVING", "CONDUCCIÓN TEMERARIA"},
                                          {"HIT AND RUN", "DAÑOS A LA PROPIEDAD"},
                                          {"RESISTING ARREST", "RESISTENCIA AL ARRESTO"}};
    for (int n = 1; n <= 4; ++n) {
        all.push_back({"INFRACTION_GROUP_" + std::to_string(n) + "_TEXT", infractions[n - 1][0], infractions[n - 1][1]});
        all.push_back({"LeaderText_" + std::to_string(n), std::to_string(n), std::to_string(n)});
        all.push_back({"LBData_" + std::to_string(n), "RACER", "CORREDOR"});
    }
    for (int i = 1; i <= 3; ++i) all.push_back({"SPEED_DIGIT_" + std::to_string(i), "0", "0"});
    for (int n = 1; n <= 11; ++n)
        for (int c = 1; c <= 3; ++c) all.push_back({"COLUMN" + std::to_string(c) + "_DATA" + std::to_string(n), " ", " "});
    return all;
}

inline std::vector<Text> texts() {
    std::vector<Text> all{{"PRESS_START", "PRESS START", "PULSA START"},
            {"MENU_TITLE", "MAIN MENU", "MENÚ PRINCIPAL"},
            {"DIALOG_TEXT", "ARE YOU SURE?", "¿SEGURO?"},
            {"Button1", "YES", "SÍ"},
            {"Button2", "NO", ""},
            {"Button3", "CANCEL", "CANCELAR"},
            {"RESULTS_CONTINUE", "ENTER: CONTINUE", "INTRO: SEGUIR"},
            // The keys each menu answers to.
            {"MENU_HINT", "ARROWS: CHOOSE   ENTER: ACCEPT   ESC: BACK",
             "FLECHAS: ELEGIR   INTRO: ACEPTAR   ESC: VOLVER"},
            {"RIVALS_HINT", "UP/DOWN: RIVAL   ENTER: CHALLENGE   ESC: BACK",
             "ARRIBA/ABAJO: RIVAL   INTRO: DESAFIAR   ESC: VOLVER"},
            {"TRACK_SELECT_HINT", "LEFT/RIGHT: TRACK   UP/DOWN: AREA   ENTER: ACCEPT   ESC: BACK",
             "IZQ./DCHA.: PISTA   ARRIBA/ABAJO: ZONA   INTRO: ACEPTAR   ESC: VOLVER"},
            {"TRACK_OPTIONS_HINT", "UP/DOWN: OPTION   LEFT/RIGHT: CHANGE   ENTER: ACCEPT   ESC: BACK",
             "ARRIBA/ABAJO: OPCIÓN   IZQ./DCHA.: CAMBIAR   INTRO: ACEPTAR   ESC: VOLVER"},
            {"CAR_SELECT_HINT", "LEFT/RIGHT: CAR   ENTER: ACCEPT   ESC: BACK",
             "IZQ./DCHA.: COCHE   INTRO: ACEPTAR   ESC: VOLVER"},
            {"TOTAL_INFRACTIONS_TEXT", "INFRACTIONS", "INFRACCIONES"},
            {"busted", "BUSTED", "DETENIDO"},
            {"BLACKLIST_RIVAL_15_CHALLENGE", "BEAT ME ON THE AVENUE", "GÁNAME EN LA AVENIDA"},
            // The car select screen's stat names and the one car the table names.
            {"STAT_ACCELERATION", "ACCELERATION", "ACELERACIÓN"},
            {"STAT_TOPSPEED", "TOP SPEED", "VELOCIDAD PUNTA"},
            {"STAT_HANDLING", "HANDLING", "MANEJO"},
            {"CAR_SELECT_NO_CARS", "NO CARS", "SIN COCHES"},
            {"CAR_SELECT_OF", "/", "/"},
            {"CAR_SELECT_HOME", "SAFEHOUSE", "REFUGIO"},
            {"CAR_SELECT_MINE", "MY CARS", "MIS COCHES"},
            {"CAR_LOT_CASH", "CASH", "DINERO"},
            {"CAR_LOT_PRICE", "PRICE", "PRECIO"},
            {"CARNAME_VOLKSWAGEN_GTI", "Volkswagen Golf GTI", "Volkswagen Golf GTI"},
            {"RESULTS_TITLE", "RESULTS", "RESULTADOS"},
            {"RESULTS_POSITION", "POS.", "POS."},
            {"RESULTS_NAME", "NAME", "NOMBRE"},
            {"RESULTS_TIME", "TIME", "TIEMPO"}};
    for (Text& t : hudTexts()) all.push_back(std::move(t));
    return all;
}

}  // namespace sample::fe
