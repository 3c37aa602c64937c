#pragma once

// The quick race's track select, track options and join packages, their texts and the route maps.
// Included by FrontendNames.h after its Object and Package types.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sample::fe {

// Event ids whose route map the front end has ("TRACK_MAP_" + the id with "_" for ".").
inline const char* const kTrackMapKeys[] = {"1_1_1", "1_2_1", "1_3_1", "1_4_1", "1_5_1",
                                            "1_6_1", "1_6_2", "15_1_1", "15_1_1_R"};
inline constexpr int kOptionRows = 9;

struct TrackScreenText {
    std::string name;  // hashed unless `key` is given
    uint32_t key = 0;
    std::string english, spanish;
};

inline std::vector<TrackScreenText> trackScreenTexts() {
    return {{"TRACKNAME_15_1_1", 0, "QUICK CIRCUIT", "CIRCUITO RÁPIDO"},
            {"TRACKNAME_1_2_1", 0, "PLAZA CIRCUIT", "CIRCUITO DE LA PLAZA"},
            {"TRACKNAME_1_1_1", 0, "AVENUE SPRINT", "SPRINT DE LA AVENIDA"},
            // the areas
            {"", 0xA6850651, "COLLEGE", "UNIVERSIDAD"},
            {"", 0xA5C20E7D, "COAST", "COSTA"},
            {"", 0x8663FAEF, "CITY", "CIUDAD"},
            {"", 0x632DD19B, "ALL AREAS", "TODAS LAS ZONAS"},
            // the kinds' titles (the track lists') and names
            {"", 0x3DE80A85, "CIRCUIT TRACKS", "PISTAS DE CIRCUITO"},
            {"", 0xC2D85652, "SPRINT TRACKS", "PISTAS DE SPRINT"},
            {"", 0xD6D65640, "KNOCKOUT TRACKS", "PISTAS DE ELIMINACIÓN"},
            {"", 0x136C5C90, "DRAG TRACKS", "PISTAS DE ACELERACIÓN"},
            {"", 0x3070453A, "SPEED TRAP TRACKS", "PISTAS DE RADARES"},
            {"", 0xE3AFADC9, "TOLLBOOTH TRACKS", "PISTAS DE PEAJES"},
            {"", 0x034FA2C1, "CIRCUIT", "CIRCUITO"},
            {"", 0xB94FD70E, "SPRINT", "SPRINT"},
            {"", 0x4930F5FC, "KNOCKOUT", "ELIMINACIÓN"},
            {"", 0x6F547E4C, "DRAG", "ACELERACIÓN"},
            {"", 0xEE1EDC76, "SPEED TRAP", "RADARES"},
            {"", 0xA15E4505, "TOLLBOOTH", "PEAJES"},
            // the quick race's menu: its title, its three entries and the race-mode menu's titles
            {"", 0xCDF0CC03, "QUICK RACE", "CARRERA RÁPIDA"},
            {"", 0xB5E8F82F, "RANDOM RACE", "CARRERA AL AZAR"},
            {"", 0x25BBD4C3, "ONE PLAYER", "UN JUGADOR"},
            {"", 0x841D518A, "TWO PLAYERS", "DOS JUGADORES"},
            {"", 0x1F203817, "RACE MODE", "MODO DE CARRERA"},
            {"", 0x43C825ED, "SPLIT SCREEN MODE", "MODO A PANTALLA PARTIDA"},
            // how the race is run: in laps or once from start to finish
            {"", 0xC5B5A177, "LAP RACE", "CARRERA POR VUELTAS"},
            {"", 0x5D40B809, "POINT TO POINT RACE", "CARRERA DE PUNTO A PUNTO"},
            {"TRACK_SELECT_LENGTH", 0, "LENGTH", "DISTANCIA"},
            {"TRACK_SELECT_BEST", 0, "BEST TIME", "MEJOR TIEMPO"},
            {"TRACK_SELECT_OF", 0, "/", "/"},
            // the options: the circuit's title and the rows' names
            {"", 0xA6ED015D, "CIRCUIT OPTIONS", "OPCIONES DE CIRCUITO"},
            {"", 0xB80BFC8A, "SPRINT OPTIONS", "OPCIONES DE SPRINT"},
            {"", 0x0CC959B8, "KNOCKOUT OPTIONS", "OPCIONES DE ELIMINACIÓN"},
            {"", 0xEC86E188, "DRAG OPTIONS", "OPCIONES DE ACELERACIÓN"},
            {"", 0xF2745852, "SPEED TRAP OPTIONS", "OPCIONES DE RADARES"},
            {"", 0x141EDFE1, "TOLLBOOTH OPTIONS", "OPCIONES DE PEAJES"},
            {"", 0xA88FFEB4, "DIRECTION", "SENTIDO"},
            {"", 0x48494E83, "LAPS", "VUELTAS"},
            {"", 0xEB9DFC09, "TRAFFIC", "TRÁFICO"},
            {"", 0x3384A679, "OPPONENTS", "RIVALES"},
            {"", 0x4D156786, "SKILL", "NIVEL"},
            {"", 0x8B8E913A, "CATCH-UP", "REMONTADA"},
            // the join screen's prompt and its hint before anyone joined: what joins
            {"", 0xCF538E1C, "PLAYER %d, PRESS START OR ENTER", "JUGADOR %d, PULSA START O INTRO"},
            {"", 0x61E75E95,
             "Each player presses START on a pad^(or ENTER on the keyboard) to join.^The first to join is Player 1.",
             "Cada jugador pulsa START en su mando^(o INTRO en el teclado) para unirse.^"
             "El primero será el Jugador 1."}};
}

// The track select: the title group, the route map (its texture rectangle in slots 17–20), the
// event's name, length, best time and laps label, its place in the list, the area, the kind's name
// and icon, and the locked and free groups with the lock text in the first.
inline Package trackSelectPackage() {
    // The backing as deep as the title, and before it, so it lies behind it.
    Package p{"Track_Select", {{"TRACK_SELECT_GROUP", 0, kGroup},
                               {"TRACK_SELECT_BACKING", 0, kGroup, "TRACK_SELECT_GROUP"},
                               {"MENU_BACKING", 0, kImage, "TRACK_SELECT_BACKING", 0, 0, 560, 400},
                               {"TITLE_GROUP", 0, kGroup, "TRACK_SELECT_GROUP"}}};
    const std::string g = "TRACK_SELECT_GROUP";
    // Titles and names until code writes them; the figures blank.
    auto text = [&](uint32_t hash, const std::string& parent, float x, float y, float box,
                    const char* label = "MENU_TITLE") -> Object& {
        p.objects.push_back(Object{"", hash, kText, parent, x, y, 1, 1, label}.fit(box));
        return p.objects.back();
    };
    // The title: the group gets the kind's label.
    p.objects.push_back(Object{"TRACK_SELECT_TITLE", 0, kText, "TITLE_GROUP", 0, -180, 1, 1, "MENU_TITLE"}.fit(440));
    p.objects.push_back({"", 0x7C430E80, kImage, g, 240, -180, 24, 24});
    p.objects.push_back({"TRACK_MAP", 0, kImage, g, -130, 10, 220, 220});
    // Right of the route map, each text in a box that ends at the backing's edge.
    text(0x5E7B09C9, g, 120, -120, 290);
    text(0x0DFB7A2E, g, 121, -119, 290);
    p.objects.push_back({"", 0xBBF970CD, kImage, g, 120, -140, 24, 24});
    text(0x78008599, g, -130, -140, 220);
    text(0x4510987F, g, -129, -139, 220);
    text(0x6F25A248, g, 100, -90, 30, "BLANK_TEXT");
    p.objects.push_back(Object{"TRACK_SELECT_OF", 0, kText, g, 120, -90, 1, 1, "TRACK_SELECT_OF"}.fit(14));
    text(0xB2037BDC, g, 140, -90, 30, "BLANK_TEXT");
    text(0xB5154998, g, 100, -60, 150);
    p.objects.push_back({"", 0x08007B4C, kImage, g, 200, -60, 32, 32});
    // The length and the best time each after its label; under them, whether the race is run in
    // laps, on a line of its own so it labels no figure.
    p.objects.push_back(Object{"TRACK_SELECT_LENGTH", 0, kText, g, 60, -20, 1, 1, "TRACK_SELECT_LENGTH"}.fit(150));
    text(0xB5154999, g, 195, -20, 110, "BLANK_TEXT");
    p.objects.push_back(Object{"TRACK_SELECT_BEST", 0, kText, g, 60, 10, 1, 1, "TRACK_SELECT_BEST"}.fit(150));
    text(0xB515499C, g, 195, 10, 110, "BLANK_TEXT");
    text(0x28462C64, g, 125, 35, 290);
    p.objects.push_back({"", 0x6B67D70B, kGroup, g});
    p.objects.push_back({"LOCK_ICON", 0, kImage, Object("", 0x6B67D70B).key(), 120, 60, 24, 24});
    text(0x68215623, Object("", 0x6B67D70B).key(), 125, 118, 290).wrapIn(290, 90);
    p.objects.push_back({"", 0xE08434FC, kGroup, g});
    p.objects.push_back({"ACCEPT_ICON", 0, kImage, Object("", 0xE08434FC).key(), 120, 60, 24, 24});
    // The map's texture and the kinds' icons are set by code.
    for (Object& o : p.objects)
        if (o.name == "TRACK_MAP" || o.hash == 0x08007B4C) o.texture = "MENU_ICON";
    addKeyHint(p, "TRACK_SELECT_HINT");
    return p;
}

// The track options: the title, three objects the screen hides, nine rows of name, value and two
// arrows that highlight, the row area (one row high at the first row) with its second backing,
// and the cursor that moves to a row by its "POS" script.
inline Package trackOptionsPackage() {
    constexpr float kTop = -110, kRowH = 26;
    Package p{"Track_Options", {{"OPTIONS_GROUP", 0, kGroup}, {"MENU_BACKING", 0, kImage, "OPTIONS_GROUP", 0, 0, 480, 360}}};
    p.objects.push_back(Object{"", 0x51FC2235, kText, "OPTIONS_GROUP", 0, -150, 1, 1, "MENU_TITLE"}.fit(440));
    for (const uint32_t hidden : {0xD9A22505u, 0x28B8FD2Fu, 0x7C430E80u})
        p.objects.push_back({"", hidden, kImage, "OPTIONS_GROUP", 200, -150, 16, 16});
    p.objects.push_back({"", 0xA753C46C, kImage, "OPTIONS_GROUP", 0, kTop + kRowH / 2, 400, kRowH});
    p.objects.push_back({"", 0xC128B184, kImage, "OPTIONS_GROUP", 0, kTop + kRowH / 2, 400, kRowH});
    for (Object& o : p.objects)
        if (o.hash == 0xA753C46C || o.hash == 0xC128B184) o.texture = "MENU_BACKING";
    Object cursor{"", 0x06745352, kImage, "OPTIONS_GROUP", -210, kTop + kRowH / 2, 12, 12};
    cursor.texture = "MENU_ARROW";
    for (int i = 1; i <= kOptionRows; ++i) cursor.scripts.push_back({asciiHash("POS" + std::to_string(i)), 200});
    p.objects.push_back(cursor);
    const std::vector<Script> highlight = {{asciiHash("HIGHLIGHT"), 0, 255}, {asciiHash("UNHIGHLIGHT"), 0, 150}};
    for (int i = 1; i <= kOptionRows; ++i) {
        const std::string n = std::to_string(i);
        // Where the package puts them; the screen moves them onto its rows.
        const float y = kTop + kRowH * float(i - 1) + kRowH / 2;
        // The names in capitals, as the string table writes them, also the one the screen writes itself.
        Object name{"OPTION_NAME_" + n, 0, kText, "OPTIONS_GROUP", -115, y, 1, 1, "OPTION_NAME"};
        name.capitals = true;
        name.fit(180);
        Object data{"OPTION_DATA_" + n, 0, kText, "OPTIONS_GROUP", 110, y, 1, 1, "OPTION_DATA"};
        data.fit(120);
        Object left{"LEFT_ARROW_" + n, 0, kImage, "OPTIONS_GROUP", 40, y, 12, 12};
        Object right{"RIGHT_ARROW_" + n, 0, kImage, "OPTIONS_GROUP", 180, y, 12, 12};
        for (Object* o : {&name, &data, &left, &right}) o->scripts = highlight;
        left.texture = right.texture = "MENU_ARROW";
        for (Object* o : {&name, &data, &left, &right}) p.objects.push_back(std::move(*o));
    }
    addKeyHint(p, "TRACK_OPTIONS_HINT");
    return p;
}

// The join screen: the prompt, the list of joined players, and two start icons that show once two
// have joined. The backing is nearly the canvas wide and the list a little smaller than the
// prompt, so its longest line ("... START para empezar con 4 jugadores.") stays on it.
inline Package pressStartPackage() {
    const std::string g = "PRESS_START_GROUP";
    Package p{"PressStart", {{g, 0, kGroup}, {"MENU_BACKING", 0, kImage, g, 0, 0, 600, 300}}};
    p.objects.push_back(Object{"", 0xB244CF71, kText, g, 0, -110, 1, 1, "MENU_TITLE"}.fit(560));
    p.objects.push_back(Object{"", 0x545570C6, kText, g, 0, -20, 0.85f, 0.85f, "DIALOG_TEXT"}.wrapIn(560, 150));
    for (const auto& [hash, x] : {std::pair(0xE795717Du, -40.0f), std::pair(0xB94139F4u, 40.0f)}) {
        p.objects.push_back({"", hash, kImage, g, x, 110, 24, 24});
        p.objects.back().texture = "START_ICON";
    }
    return p;
}

}  // namespace sample::fe
