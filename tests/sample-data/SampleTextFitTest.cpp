// Every text of the sample front end stays inside its box and on the screen: each text object laid
// out by the renderer with the longest texts it can show, in both languages, at 16:9, 16:10 and 4:3.
#include "career/StoryText.h"
#include "frontend/FEAssets.h"
#include "frontend/FEDrawList.h"
#include "frontend/FERuntime.h"
#include "frontend/FETextLayout.h"

#include "platform/gpu/Native.h"
#include "sample-data/FrontendNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace sorvanne::test {
namespace sampletextfit {

namespace fs = std::filesystem;
namespace gpu = platform::gpu;
namespace sfe = sample::fe;

// Checks text layout by measuring glyph vertices instead of comparing pictures. For each language,
// Texts loads the strings and fonts; showsOf then matches a text object to the kind of text code
// writes into it, shownBy turns that kind into concrete strings, and shownTexts adds the object's
// own label or record. The test reveals the object, and faults lays it out alone with each string
// on three screens, while narrowing works out how far a single line is squeezed. Objects are
// changed in place and not restored, so each language and package gets a fresh runtime. Problems
// are collected as text and reported together at the end.
const fs::path kSampleCity = fs::path(SORVANNE_SAMPLE_DIR) / "map-data" / "SLUS-24680";

// A glyph may reach this far (canvas units) past its box: the rounding of a squeezed line.
constexpr float kSlack = 0.5f;
// Narrower than this a line no longer reads well: a longer one needs a wider box or fewer words.
constexpr float kNarrowest = 0.75f;

// Only the width and height of the descriptor are filled in. The texture's address matters as much
// as its size, because faults recognises glyph draws by comparing texture pointers.
std::shared_ptr<gpu::Texture> standIn(int w, int h) {
    auto native = std::make_unique<gpu::Texture::Native>();
    native->descriptor.width = w;
    native->descriptor.height = h;
    return std::make_shared<gpu::Texture>(std::move(native));
}

// Binary mode keeps the bytes of a font file unchanged. A file that cannot be opened gives an
// empty string here, not an error.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces each occurrence from left to right; `from` must not be empty, since an empty one
// matches at every position and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that itself contains `from` is
    // not expanded again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One language's texts with the sample's fonts read from their files; their atlases stand in
// without GPU memory, so the renderer lays out glyphs as it would on screen.
struct Texts {
    // Stays null when the assets cannot be made, and the members below dereference it unchecked,
    // so the test asserts on it before using them.
    std::shared_ptr<FEAssets> store;
    // Addresses only, used to tell glyph draws from picture draws; the set does not keep the
    // textures alive.
    std::set<const gpu::Texture*> atlases;
    bool spanish = true;

    explicit Texts(const std::string& language) : spanish(language == "spanish") {
        store = FEAssets::make(kSampleCity, nullptr, nullptr, language);
        if (!store) return;
        for (const FEJIndex::Font& entry : store->index().fonts) {
            const FEJFont file = FEJFont::decode(readText(kSampleCity / "frontend" / entry.file), entry.file);
            const auto tex = store->index().textures.find(file.textureHex);
            // The atlas takes the size the index gives for the font's texture, or 256 by 256 when
            // the index has no such texture.
            const int w = tex == store->index().textures.end() ? 256 : int(tex->second.w);
            const int h = tex == store->index().textures.end() ? 256 : int(tex->second.h);
            const auto atlas = standIn(w, h);
            atlases.insert(atlas.get());
            // The index holds the font's hash as hexadecimal text, so it is parsed in base 16:
            // "1A" becomes key 26. Text that does not start with a hex number makes stoul throw.
            store->put(uint32_t(std::stoul(entry.hash, nullptr, 16)),
                       std::make_shared<const FEFont>(FEFont::build(file, atlas, w, h, false)));
        }
    }

    // A key without a string gives an empty text, which shownTexts drops later if nothing was
    // added to it.
    std::string at(uint32_t key) const { return store->string(key).value_or(""); }
    std::string at(const std::string& label) const { return at(feHash(label)); }
    // For wording that is written in code and has no key in the string store.
    std::string pick(const char* es, const char* en) const { return spanish ? es : en; }
};

// What code writes into the sample's text objects, beyond their own labels.
enum class Shows {
    // The value own is what showsOf falls back to: code adds nothing, and only the object's label
    // or record is laid out.
    own, title, trackName, area, raceKind, lapsOrTime, trackLock, carName, carLock, racerName, storyMessage,
    raceMessage, dialogBody, unplugged, joinPrompt, joinList, rivalTitle, nickname, challenge, rivalMoney, busted,
    escape
};

struct Writer {
    const char* package;  // a package's name, or the start of several packages' names ending in "_" (or empty)
    // Compared as a prefix of the object's key, so "LBData_" covers each key that begins that way
    // and an empty string covers every object of the package.
    const char* object;   // the object's name, or its hash in hex
    Shows shows;
};

// Most specific first: the first entry whose package and object match is the one used.
constexpr Writer kWriters[] = {
    {"Track_Select", "5e7b09c9", Shows::trackName},  {"Track_Select", "0dfb7a2e", Shows::trackName},
    {"Track_Select", "78008599", Shows::area},       {"Track_Select", "4510987f", Shows::area},
    {"Track_Select", "b5154998", Shows::raceKind},   {"Track_Select", "28462c64", Shows::lapsOrTime},
    {"Track_Select", "68215623", Shows::trackLock},  {"Car_Select", "d6d32016", Shows::carName},
    {"Car_Select", "2d25b2c4", Shows::carLock},      {"Showcase", "", Shows::carName},
    // The story's messages come in a career; a split screen only runs quick races.
    {"HUD_SingleRace", "MESSAGE_TEXT", Shows::storyMessage}, {"HUD_Drag", "MESSAGE_TEXT", Shows::storyMessage},
    {"HUD_", "MESSAGE_TEXT", Shows::raceMessage},    {"HUD_", "LBData_", Shows::racerName},
    {"PostRace_Results", "COLUMN2_DATA", Shows::racerName}, {"Dialog", "1e2640fa", Shows::dialogBody},
    {"ControllerUnplugged", "b244cf71", Shows::unplugged}, {"PressStart", "b244cf71", Shows::joinPrompt},
    {"PressStart", "545570c6", Shows::joinList},     {"InGameReputationOverview", "242657ce", Shows::rivalTitle},
    {"InGameReputationOverview", "7ac3d0c9", Shows::nickname},
    {"InGameReputationOverview", "79cf0442", Shows::challenge},
    {"InGameReputationOverview", "b514e2d8", Shows::rivalMoney},
    {"InGameReputationOverview", "f91a59f6", Shows::rivalMoney},
    {"BUSTED_OVERLAY", "", Shows::busted},           {"PostRace_MilestoneRewards", "", Shows::escape},
    {"", "MENU_TITLE", Shows::title},                {"", "TITLE", Shows::title},
    {"", "b5c74226", Shows::title},                  {"", "5e7b09c9", Shows::title},
    {"", "0dfb7a2e", Shows::title},                  {"", "42adb44c", Shows::title},
    {"", "a2fad351", Shows::title},                  {"", "TRACK_SELECT_TITLE", Shows::title},
    {"", "51fc2235", Shows::title},                  {"", "783eea2b", Shows::title},
    {"", "aa9834bc", Shows::title},
};

// The order of kWriters decides the result: key 5e7b09c9 is a trackName in Track_Select but a
// title in other packages, because the entry with the empty package comes later. Moving that entry
// up would hide the specific one.
Shows showsOf(const std::string& package, const sfe::Object& o) {
    for (const Writer& w : kWriters) {
        const std::string_view start = w.package;
        // A package name has to match in full unless the entry ends in "_" or is empty. "HUD_"
        // therefore covers any package starting with it, while "Dialog" does not cover a longer
        // name.
        const bool inPackage =
            package == start || (package.starts_with(start) && (start.empty() || start.ends_with('_')));
        if (inPackage && o.key().starts_with(w.object)) return w.shows;
    }
    return Shows::own;
}

// The rivals' nicknames and the racers' names: the longest is what counts.
std::vector<std::string> names(const Texts& t) {
    // The list begins with two fixed names, so it is never empty even when the store has no rival
    // names.
    std::vector<std::string> all{t.pick("Jugador", "Player"), "Dravik"};
    for (int n = 1; n <= sfe::kRivalPictures; ++n) {
        char label[40];
        // Numbers are padded to two digits: rival 3 gives BLACKLIST_RIVAL_03_AKA, 22 characters,
        // which fits the buffer with its terminator. A rival without a string is skipped.
        std::snprintf(label, sizeof label, "BLACKLIST_RIVAL_%02d_AKA", n);
        if (const auto name = t.store->string(feHash(label))) all.push_back(*name);
    }
    return all;
}

std::vector<std::string> withKeys(const Texts& t, std::initializer_list<uint32_t> keys) {
    std::vector<std::string> all;
    for (const uint32_t key : keys) all.push_back(t.at(key));
    return all;
}

// A lock text with each rival's name, of the last rank.
std::vector<std::string> locks(const Texts& t, const std::string& pattern) {
    std::vector<std::string> all;
    // The name goes in before the number, so one pattern gives as many texts as names() returns,
    // each with 15 as the rank.
    for (const std::string& name : names(t)) all.push_back(replaced(replaced(pattern, "%s", name), "%d", "15"));
    return all;
}

std::vector<std::string> storyMessages(const Texts& t) {
    std::vector<std::string> all;
    // StoryText reads its strings through this static member, so it must be set before the first
    // sms call. It is reset after the loop so that it does not carry this language's store into
    // the next use.
    StoryText::assets = t.store;
    // Each as a message and as a race's phone call.
    for (const sfe::Text& text : sfe::careerTexts())
        if (text.label.starts_with("SMS_MESSAGE_") && !text.label.ends_with("_FROM")) {
            // The prefix SMS_MESSAGE_ is 12 characters long, so substr(12) leaves the number:
            // SMS_MESSAGE_7 asks for message 7. The _FROM labels are filtered out first, as they
            // are not message bodies.
            const std::string message = StoryText::sms(std::stoll(text.label.substr(12)));
            all.push_back(message);
            all.push_back(t.pick("Llamada · ", "Call · ") + message);
        }
    StoryText::assets.reset();
    return all;
}

std::vector<std::string> raceMessages(const Texts& t) {
    std::vector<std::string> all = withKeys(t, {0x2B7BDDE4, 0x55EFD60C, 0xDF4AC87C, 0x61223AB5});
    // The line break makes these messages two lines high, which tests the height of the box as
    // well as its width.
    for (const std::string& name : names(t)) all.push_back(name + "\n" + t.at(0x5D82DBA2));
    all.push_back(t.at(0x1C074E14) + "\n+10:00.00");
    all.push_back("999 KM/H");
    all.push_back(t.at("busted"));
    return all;
}

std::vector<std::string> dialogBodies(const Texts& t) {
    // Texts worded in code come in pairs through pick, those with a key come from the store, and
    // the lock texts are appended below. A "^" separates the lines of one body.
    std::vector<std::string> all{
        t.pick("Ya hay una carrera guardada.^La partida nueva la sustituye y se pierde."
               "^Intro: empezar de nuevo · Esc: volver",
               "A career is saved.^A new game replaces it and it is lost.^Return: start anew · Esc: go back"),
        t.pick("No se guardó: la partida del disco es de una versión posterior y se conserva.",
               "Not saved: the save on disk is from a later version and is kept."),
        t.pick("No se pudo guardar la partida: no queda espacio en el disco",
               "Career not saved: there is no space left on the disk"),
        t.pick("Partida guardada.", "Career saved."), t.pick("Próximamente.", "Coming soon."),
        t.pick("Ya tienes este coche.", "You already own this car."), t.at(0x40FA955D),
        t.pick("Comprado: ", "Bought: ") + std::string("Mitsubishi Lancer Evolution VIII"),
        t.pick("Instalado: ", "Installed: ") + std::string("KIT DE CARROCERÍA DE COMPETICIÓN 3")};
    for (std::string& lock : locks(t, t.at(0x4EF2A115))) all.push_back(std::move(lock));
    return all;
}

std::vector<std::string> titles(const Texts& t) {
    std::vector<std::string> all;
    // A numbered text is found by its key. A track screen text is found by the hash of its name
    // when it has one, and by its key otherwise.
    for (const sfe::NumberedText& n : sfe::numberedTexts()) all.push_back(t.at(n.key));
    for (const sfe::TrackScreenText& n : sfe::trackScreenTexts())
        all.push_back(t.at(n.name.empty() ? n.key : feHash(n.name)));
    // Single lines only: the bodies of several lines go to the objects that wrap.
    std::erase_if(all, [](const std::string& s) { return s.find_first_of("^%\n") != std::string::npos; });
    return all;
}

// Returns candidate strings with their placeholders already filled in, using long values such as
// 10:00.00 or 9,999,999. An empty result means that code writes nothing into the object.
std::vector<std::string> shownBy(Shows shows, const Texts& t) {
    switch (shows) {
        case Shows::own: return {};
        case Shows::title: return titles(t);
        case Shows::trackName: {
            std::vector<std::string> all;
            for (const sfe::TrackScreenText& n : sfe::trackScreenTexts())
                if (n.name.starts_with("TRACKNAME_")) all.push_back(t.at(n.name));
            return all;
        }
        case Shows::area: return withKeys(t, {0xA6850651, 0xA5C20E7D, 0x8663FAEF, 0x632DD19B});
        case Shows::raceKind:
            return withKeys(t, {0x034FA2C1, 0xB94FD70E, 0x4930F5FC, 0x6F547E4C, 0xEE1EDC76, 0xA15E4505});
        case Shows::lapsOrTime: return withKeys(t, {0xC5B5A177, 0x5D40B809});
        case Shows::trackLock:
            // If the store has no such string, the literal pattern is used in both languages, so
            // the lock text is still laid out.
            return locks(t, t.store->string(0xBD563BE5)
                                .value_or("Desbloquea esta pista^al derrotar a %s,^miembro %d de la Zuredurov."));
        case Shows::carName:
            return {"Mitsubishi Lancer Evolution VIII", "Mercedes-Benz SLR McLaren", t.at("CARNAME_VOLKSWAGEN_GTI")};
        case Shows::carLock: return locks(t, t.at(0x4EF2A115));
        case Shows::racerName: return names(t);
        // Contains the race messages as well, because a HUD that shows story messages uses the
        // same MESSAGE_TEXT object for both.
        case Shows::storyMessage: {
            std::vector<std::string> all = storyMessages(t);
            for (std::string& m : raceMessages(t)) all.push_back(std::move(m));
            all.push_back(t.pick("Sin coche: compra uno en el concesionario", "No car: buy one at the car lot"));
            return all;
        }
        case Shows::raceMessage: return raceMessages(t);
        case Shows::dialogBody: return dialogBodies(t);
        case Shows::unplugged: return {replaced(t.at(sfe::kUnpluggedText), "%d", "4")};
        case Shows::joinPrompt:
            return {replaced(t.at(0xCF538E1C), "%d", "4"), t.pick("4 jugadores listos", "4 players ready")};
        case Shows::joinList: {
            // Builds one line per player, each ended by "^", with the longer master suffix on the
            // first only. With the START line added below, the object has to hold five lines.
            std::string list;
            for (int i = 1; i <= 4; ++i)
                list += t.pick("Jugador ", "Player ") + std::to_string(i) + ": " +
                        t.pick("Adaptador PS2", "PS2 adapter") + (i == 1 ? t.pick(" (mando principal)", " (master)") : "") +
                        "^";
            return {t.at(0x61E75E95), list + t.pick("Jugador 1: START para empezar con 4 jugadores.",
                                                    "Player 1: START to race with 4 players.")};
        }
        case Shows::rivalTitle: return {replaced(t.at(0x96CA2471), "%d", "15")};
        case Shows::nickname: return names(t);
        case Shows::challenge: return {t.at("BLACKLIST_RIVAL_15_CHALLENGE")};
        case Shows::rivalMoney: return {t.at(0xCE6B99B1) + " 9,999,999", t.at(0x073B79E0) + " 9,999,999"};
        case Shows::busted:
            return {replaced(replaced(t.at(0x626AC043), "%s", "10:00.00"), "%d", "99")};
        case Shows::escape:
            return {t.at(0x4D64888D) + " 10:00.00", t.at(0x29B1B96A) + ": 9,999,999", t.at(0x5CCF949A) + ": 9,999,999"};
    }
    // Each enumerator returns from the switch above, so this is reached only by a value outside
    // the enumeration.
    return {};
}

// The texts one object may show: its label's and its record's, and what code writes into it.
std::vector<std::string> shownTexts(const std::string& package, const sfe::Object& o, const FEObj& obj,
                                    const Texts& t) {
    // The written texts come first, then the object's own, so an object that code fills is also
    // checked with its label or record.
    std::vector<std::string> all = shownBy(showsOf(package, o), t);
    const std::optional<std::string> labelled = obj.label ? t.store->string(*obj.label) : std::nullopt;
    // The label's string wins over the record's text. With neither, an empty string is added and
    // removed on the next line, so an object may end up with nothing to lay out.
    all.push_back(labelled ? *labelled : obj.def->string ? obj.def->string->text : "");
    std::erase_if(all, [](const std::string& s) { return s.empty(); });
    return all;
}

struct Screen {
    int width, height;
    const char* name;
};
constexpr Screen kScreens[] = {{1280, 720, "16:9"}, {1280, 800, "16:10"}, {1024, 768, "4:3"}};

// The object drawn alone with `text`: the extent of its glyphs against its box and the screen,
// one line per fault.
std::vector<std::string> faults(FEPackageRT& pkg, FEObj& obj, const sfe::Object& o, const std::string& text,
                                const Texts& t) {
    // Glyphs of other text objects share the same atlases and would be counted in the extent, so
    // their texts are blanked. The loop also blanks obj itself, which is why its text is set
    // afterwards.
    for (const auto& other : pkg.all)
        if (other->def->type == FEObjType::text) other->text = "";
    obj.text = text;
    std::vector<std::string> out;
    for (const Screen& s : kScreens) {
        FEDrawList list;
        list.build({FEBatch{{&pkg}, std::nullopt, std::nullopt}}, s.width, s.height);
        // Must use the same screen size and stretch as the draw list, or the box and the glyphs
        // would be measured in different pixels.
        const FELayout layout = FELayout::fit(float(s.width), float(s.height), pkg.stretch);
        glm::vec2 centre(0);
        // The object's origin, taken through its matrix and the layout, gives the centre of its
        // box in pixels.
        for (const FEDrawList::Item& item : FEDrawList::collect(pkg))
            if (item.obj == &obj) centre = layout.pixel(glm::vec2(item.m * glm::vec4(0, 0, 0, 1)));
        // The extremes start inverted so that the first vertex replaces them. If no glyph is
        // drawn, left stays greater than right.
        float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
        for (const FEDrawList::Draw& d : list.draws) {
            // Draws with any other texture are pictures, which would widen the extent without
            // being text.
            if (!t.atlases.count(d.tex.get())) continue;
            for (int v = d.start; v < d.start + d.count; ++v) {
                // Vertices are in clip space, from -1 to 1 with y upwards, and become pixels with
                // y downwards. On 1280 by 720, the point (0.5, 0.5) becomes x = 0.75 * 1280 = 960
                // and y = 0.25 * 720 = 180.
                const glm::vec2 p((list.verts[size_t(v)].pos.x + 1) / 2 * float(s.width),
                                  (1 - list.verts[size_t(v)].pos.y) / 2 * float(s.height));
                left = std::min(left, p.x), right = std::max(right, p.x);
                top = std::min(top, p.y), bottom = std::max(bottom, p.y);
            }
        }
        // Without glyphs there is no extent to judge, so this screen adds no fault.
        if (left > right) continue;
        // The horizontal scale may differ from the vertical one, so width and height are scaled
        // separately. A box 200 wide at scaleX 1.5 reaches 150 pixels to each side of the centre.
        const float halfW = o.boxW / 2 * layout.scaleX, halfH = o.boxH / 2 * layout.scale;
        const float slackX = kSlack * layout.scaleX, slackY = kSlack * layout.scale;
        char line[256];
        auto fault = [&](const char* what, float over) {
            std::snprintf(line, sizeof line, "%s at %s: %.1f px past", what, s.name, double(over));
            out.push_back(line);
        };
        // The slack decides whether there is a fault, but the distance reported is from the box
        // edge itself. With the edge at 490 and a scale of 1, glyphs starting at 489.7 pass, while
        // 489 is reported as 1.0 px.
        if (left < centre.x - halfW - slackX) fault("left of its box", centre.x - halfW - left);
        if (right > centre.x + halfW + slackX) fault("right of its box", right - centre.x - halfW);
        // A box height of 0 sets no vertical limit, so only its width and the screen edges are
        // checked.
        if (o.boxH > 0 && top < centre.y - halfH - slackY) fault("above its box", centre.y - halfH - top);
        if (o.boxH > 0 && bottom > centre.y + halfH + slackY) fault("below its box", bottom - centre.y - halfH);
        // Takes the worst of the four sides, and unlike the box checks it allows no slack: a right
        // edge at 1283 on a 1280 screen is 3 px off.
        const float off = std::max({-left, right - float(s.width), -top, bottom - float(s.height)});
        if (off > 0) fault("off the screen", off);
    }
    return out;
}

// How much the renderer narrows a text that does not wrap to fit its width: 1 when it fits.
float narrowing(const FEObj& obj, const std::string& text, const Texts& t) {
    const FEJString& record = *obj.def->string;
    const auto font = t.store->font(obj.handle);
    // A missing font, a maximum width of 0 or a wrapping text leaves nothing to squeeze, so the
    // text counts as fitting.
    if (!font || record.maxWidth == 0 || (record.format & FETextLayout::kWrap)) return 1;
    FETextLayout layout;
    layout.font = font.get();
    FETextLayout::utf16(text, layout.chars);
    const float first = layout.lineWidth(0);
    // With a maximum of 300, a line of 400 gives 0.75, which still passes because the test
    // compares with less than. A line of 401 gives about 0.748 and is reported as 74 %.
    return first > float(record.maxWidth) ? float(record.maxWidth) / first : 1;
}

// Shown whatever the package's scripts would do: the object and every group above it.
void reveal(FEObj& obj) {
    // Parents are included because a hidden group would keep its children from being drawn. Groups
    // stay revealed for the package's later objects, which does no harm as faults blanks the other
    // texts and ignores pictures.
    for (FEObj* o = &obj; o; o = o->parent) {
        o->flags &= ~FEFlag::hidden;
        // Only set when the object has at least four data values, so shorter ones are left as they
        // are.
        if (o->data.size() > 3) o->data[3] = 255;
    }
}

TEST(SampleTextFit, EveryTextStaysInItsBoxAndOnTheScreenInBothLanguages) {
    std::vector<std::string> failures;
    // Counts the texts tried, once per language and not per screen, so that a run that found
    // almost nothing to lay out cannot pass.
    size_t laidOut = 0;
    for (const char* language : {"spanish", "english"}) {
        const Texts t(language);
        ASSERT_NE(t.store, nullptr) << kSampleCity;
        ASSERT_FALSE(t.atlases.empty()) << "the sample's fonts";
        for (const sfe::Package& p : sfe::packages()) {
            // A new runtime for each package and language keeps the flags and texts changed by
            // reveal and faults from reaching the next one.
            const auto rt = FEPackageRT::make(p.name, *t.store);
            ASSERT_NE(rt, nullptr) << p.name;
            // The loop below pairs rt->all[i] with p.objects[i] by position, so a different count
            // would check objects against the wrong boxes.
            ASSERT_EQ(rt->all.size(), p.objects.size()) << p.name;
            // The busted overlay is the one package the front end spreads across the screen.
            rt->stretch = p.name == "BUSTED_OVERLAY";
            for (size_t i = 0; i < p.objects.size(); ++i) {
                const sfe::Object& o = p.objects[i];
                if (o.type != sfe::kText) continue;
                FEObj& obj = *rt->all[i];
                // Has to come before faults, which finds an object's glyphs only if it is drawn.
                reveal(obj);
                for (const std::string& text : shownTexts(p.name, o, obj, t)) {
                    ++laidOut;
                    std::string told;
                    // The faults of the three screens are joined into one entry per text, so the
                    // failure count is a number of texts and not of faults.
                    for (const std::string& f : faults(*rt, obj, o, text, t)) told += (told.empty() ? "" : "; ") + f;
                    if (const float n = narrowing(obj, text, t); n < kNarrowest)
                        told += (told.empty() ? "" : "; ") + std::to_string(int(n * 100)) + " % of its width";
                    if (!told.empty())
                        failures.push_back(std::string(language) + " " + p.name + "/" + o.key() + " «" + text +
                                           "»: " + told);
                }
            }
        }
    }
    EXPECT_GT(laidOut, 1000u);
    std::string told;
    // Prints at most 40 entries to keep the output readable; the message still gives the full
    // count.
    for (size_t i = 0; i < failures.size() && i < 40; ++i) told += failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " texts past their box or the screen:\n" << told;
}

}  // namespace sampletextfit
}  // namespace sorvanne::test
