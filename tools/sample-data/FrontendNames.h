#pragma once

// The names the sample front end is built from, in one place, so tests can pin them to the
// front end's own numbers. Header-only: the generator and the tests both include it.

#include <cstdint>
#include <string>
#include <string_view>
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
inline constexpr int kImage = 1, kText = 2, kGroup = 5;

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

    // How children name it as their parent.
    std::string key() const {
        if (!name.empty()) return name;
        static const char* const digits = "0123456789abcdef";
        std::string hex(8, '0');
        for (int i = 0; i < 8; ++i) hex[size_t(i)] = digits[(hash >> (28 - 4 * i)) & 0xF];
        return hex;
    }
};

struct Package {
    std::string name;
    std::vector<Object> objects;
};

// Textures the images use, and the fonts the texts use.
inline const char* const kTextures[] = {"ENDGAME", "TQ_LOGO", "MENU_BACKING", "MENU_ICON", "HUD_NEEDLE",
                                        "HUD_DIGITS", "HUD_PANEL", "MMICON_COP", "MMICON_RACER"};
// The menus' icons, known by number only, and the carousel's end marker.
inline constexpr uint32_t kMenuIcons[] = {0x03704F3D, 0x9A962438, 0x4E6FBB02, 0xB0C46023, 0x3058FE37, 0xC1C089CE,
                                          0xE7353BE7, 0x12BB5EA2, 0xB295A6B6, 0x520DE4E3, 0x4C9E34E6};
inline constexpr const char* kEndOfScroller = "END_OF_SCROLLER";
// The splash's prompt group.
inline constexpr uint32_t kSplashPrompt = 0xC4DF3FF2;
inline constexpr const char* kSdfFont = "FONT_MAIN";
inline constexpr const char* kBitmapFont = "FONT_SMALL";
inline constexpr const char* kBitmapFontAtlas = "FONT_SMALL_ATLAS";
inline constexpr const char* kMinimap = "MINI_MAP";
inline constexpr int kMinimapChops = 8, kMinimapChopSize = 16;

// The front-end packages. The splash logo is the dump's example object: an image at the canvas
// centre, 100 × 50.
inline std::vector<Package> packages() {
    std::vector<Package> all;
    auto text = [](std::string name, std::string parent, float x, float y) {
        Object o{name, 0, kText, std::move(parent), x, y, 1, 1, name};
        return o;
    };

    Package splash{"TQ_LS_Splash",
                   {{"SPLASH_GROUP", 0, kGroup},
                    {"ENDGAME", 0, kImage, "SPLASH_GROUP", 0, 0, 640, 480},
                    {"TQ_LOGO", 0, kImage, "SPLASH_GROUP", 0, 0, 100, 50},
                    {"", kSplashPrompt, kGroup, "SPLASH_GROUP"}}};
    splash.objects.push_back(text("PRESS_START", Object("", kSplashPrompt).key(), 0, 160));
    all.push_back(splash);

    // A carousel menu: one option object per entry and four for the end markers.
    auto menu = [&](std::string name, int entries) {
        Package p{std::move(name), {{"TITLE_GROUP", 0, kGroup}, {"MENU_BACKING", 0, kImage, "TITLE_GROUP", 0, 0, 400, 300}}};
        p.objects.push_back(text("MENU_TITLE", "TITLE_GROUP", 0, -120));
        p.objects.push_back({"OPTION_MASTER", 0, kImage, "TITLE_GROUP", 0, 40, 48, 48});
        // The two texts that name the selected entry.
        for (const auto& [hash, y] : {std::pair(0x5E7B09C9u, 90.0f), std::pair(0x0DFB7A2Eu, 110.0f)})
            p.objects.push_back({"", hash, kText, "TITLE_GROUP", 0, y, 1, 1, "MENU_TITLE"});
        for (int i = 1; i <= entries + 4; ++i) {
            Object o{"option_" + std::to_string(i), 0, kImage, "TITLE_GROUP", -150.0f + 60.0f * float(i - 1), 40, 48, 48};
            o.button = true;
            p.objects.push_back(o);
        }
        return p;
    };
    all.push_back(menu("MainMenu", 5));
    all.push_back(menu("MainMenu_Sub", 2));
    // Its title text (MENU_TITLE, 0x863404B5) is the one the pause menu labels.
    all.push_back(menu("Pause_Main", 4));

    Package dialog{"Dialog", {{"DIALOG_GROUP", 0, kGroup}, {"MENU_BACKING", 0, kImage, "DIALOG_GROUP", 0, 0, 360, 160}}};
    for (const auto& [hash, y] : {std::pair(0x42ADB44Cu, -60.0f), std::pair(0xA2FAD351u, -45.0f)})
        dialog.objects.push_back({"", hash, kText, "DIALOG_GROUP", 0, y, 1, 1, "MENU_TITLE"});
    dialog.objects.push_back({"", 0x1E2640FA, kText, "DIALOG_GROUP", 0, -10, 1, 1, "DIALOG_TEXT"});
    for (int i = 1; i <= 3; ++i) {
        Object b{"Button" + std::to_string(i), 0, kText, "DIALOG_GROUP", -120.0f + 120.0f * float(i - 1), 50, 1, 1,
                 "Button" + std::to_string(i)};
        b.button = true;
        dialog.objects.push_back(b);
    }
    for (const uint32_t hash : {0xFB8B67D1u, 0xFDE09072u})
        dialog.objects.push_back({"", hash, kImage, "DIALOG_GROUP", 150, 60, 16, 16});
    dialog.objects.push_back({"", 0xF9363F30, kText, "DIALOG_GROUP", 0, 70, 1, 1, "Button1"});
    all.push_back(dialog);

    // The in-race HUD: gauges, leaderboard, minimap with its 8 × 8 pieces and icons, pursuit panels.
    Package hud{"HUD_SingleRace", {}};
    auto group = [&](std::string name, std::string parent = "") { hud.objects.push_back({std::move(name), 0, kGroup, std::move(parent)}); };
    auto image = [&](std::string name, std::string parent, float x, float y, float w, float h) {
        hud.objects.push_back({std::move(name), 0, kImage, std::move(parent), x, y, w, h});
    };
    group("SpeedometerGroup");
    image("SPEED_BACKING", "SpeedometerGroup", 250, 180, 120, 80);
    for (int i = 1; i <= 3; ++i) image("SPEED_DIGIT_" + std::to_string(i), "SpeedometerGroup", 210.0f + 20.0f * float(i), 180, 16, 24);
    group("ENGINE_METER");
    for (const char* n : {"TACH_FILL_00", "TACH_NEEDLE_00", "TAC_Lines_7500", "RPM_Redline"}) image(n, "ENGINE_METER", 250, 150, 96, 96);
    group("SHIFT_GROUP", "ENGINE_METER");
    image("Shift_light", "SHIFT_GROUP", 200, 120, 16, 16);
    group("TURBO_GROUP");
    image("TURBO_NEEDLE_00", "TURBO_GROUP", 180, 150, 48, 48);
    image("TURBO_LINES_00", "TURBO_GROUP", 180, 150, 48, 48);
    image("WRONGWAYIMAGE", "", 0, -100, 128, 64);
    group("LeaderBoardGroup");
    for (int i = 0; i < 8; ++i) {
        const std::string row = "POS" + std::to_string(i);
        hud.objects.push_back(text(row, "LeaderBoardGroup", -280, -200.0f + 16.0f * float(i)));
    }
    group("MINIMAP_GROUP");
    for (int i = 0; i < kMinimapChops * kMinimapChops; ++i)
        image("MINI_MAP_" + std::to_string(i), "MINIMAP_GROUP", -280.0f + 8.0f * float(i % 8), 140.0f + 8.0f * float(i / 8), 8, 8);
    for (int j = 0; j < 8; ++j) {
        image("MMICON_COPCAR_" + std::to_string(j), "MINIMAP_GROUP", -250, 170, 6, 6);
        image("MMICON_AIRACER_" + std::to_string(j), "MINIMAP_GROUP", -250, 170, 6, 6);
    }
    for (const char* n : {"MMICON_CHECKPOINT", "PLAYERCARINDICATOR", "MINIMAP_NORTH_INDICATOR", "HELICOPTER_LINE_OF_SIGHT"})
        image(n, "MINIMAP_GROUP", -250, 170, 8, 8);
    group("CTS_GROUP");
    hud.objects.push_back(text("TOTAL_INFRACTIONS_TEXT", "CTS_GROUP", 200, -200));
    for (int n = 1; n <= 4; ++n) {
        const std::string g = "INFRACTION_GROUP_" + std::to_string(n);
        group(g, "CTS_GROUP");
        image(g + "_ICON", g, 180, -180.0f + 16.0f * float(n), 12, 12);
        hud.objects.push_back(text(g + "_TEXT", g, 200, -180.0f + 16.0f * float(n)));
    }
    group("Speedbreaker_Meter_Group");
    image("Speedbreaker_Meter_Multi_Image", "Speedbreaker_Meter_Group", -200, 200, 120, 12);
    all.push_back(hud);

    // Results: eleven lines of position and three columns.
    Package results{"PostRace_Results", {{"RESULTS_GROUP", 0, kGroup}}};
    results.objects.push_back(text("DNF", "RESULTS_GROUP", 0, 200));
    for (int n = 1; n <= 11; ++n) {
        const std::string line = "LINE" + std::to_string(n) + "_GROUP";
        const float y = -160.0f + 26.0f * float(n);
        results.objects.push_back({line, 0, kGroup, "RESULTS_GROUP"});
        for (const char* column : {"COLUMN1_DATA", "COLUMN2_DATA", "COLUMN3_DATA"})
            results.objects.push_back(text(column, line, -200.0f + 150.0f * float(column[6] - '1'), y));
    }
    all.push_back(results);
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
            {0x2B65A216, "ACCEPT", "ACEPTAR"},
            {0x5815A2B5, "CAREER", "CARRERA"},
            {0xCC8CB746, "CHALLENGE", "DESAFÍO"},
            {0x54020A7A, "QUICK RACE", "CARRERA RÁPIDA"},
            {0x1AFD5BE6, "OPTIONS", "OPCIONES"},
            {0x19A8C0AF, "EXTRAS", ""},
            {0xE072DB21, "CONTINUE", "CONTINUAR"},
            {0x17E18F87, "NEW GAME", "PARTIDA NUEVA"},
            {0x01BD185C, "RESUME", "SEGUIR"},
            {0xF893AFA1, "RESTART", "REINICIAR"},
            {0x2B5A03A8, "SETTINGS", ""},
            {0x690E9B7C, "QUIT", "SALIR"}};
}

inline std::vector<Text> texts() {
    return {{"PRESS_START", "PRESS START", "PULSA START"},
            {"MENU_TITLE", "MAIN MENU", "MENÚ PRINCIPAL"},
            {"DIALOG_TEXT", "ARE YOU SURE?", "¿SEGURO?"},
            {"Button1", "YES", "SÍ"},
            {"Button2", "NO", ""},
            {"Button3", "CANCEL", ""},
            {"DNF", "DNF", ""},
            {"TOTAL_INFRACTIONS_TEXT", "INFRACTIONS", "INFRACCIONES"},
            {"busted", "BUSTED", "DETENIDO"}};
}

}  // namespace sample::fe
