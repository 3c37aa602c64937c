/*
 * Runs an activity's handlers on small hand-assembled Lua programs and compares the lines its
 * callbacks leave behind. The helpers build bytecode text, library() turns it into the two JSON
 * files and reads them back, and a Recorder supplies callbacks that write into one list, so the
 * order across log lines and actions is checked too. A test typically enters a state, empties the
 * list with take(), and then drives the activity with send() or update(); without that first
 * take() the entry's own lines would show up in the comparison.
 */
#include "script/ScriptActivity.h"

#include "core/Warn.h"
#include "sample-data/SampleLua.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sorvanne;
namespace lua = sample::lua;

namespace activity_test {

// One handler as library() writes it. body and top are pasted directly in front of further
// instructions, so each must be empty or end with a semicolon. A top that returns early, such as
// "RETURN 0 1;", leaves the handler's global unset.
struct Script {
    std::string name, owner, state, message;
    std::string body;       // the handler function: self, message and state table in R0..R2
    std::string top = "";   // the chunk's top level before it defines the handler
};

// Debug.Print of constants, in registers 3 on.
std::string print(const std::vector<std::string>& constants) {
    // The function goes in R3 and its arguments from R4 up. CALL's second operand is the argument
    // count plus one: three constants fill R4 to R6 and give CALL 3 4 1, whose final 1 means that
    // no result is kept.
    std::string text = "GETGLOBAL 3 k\"Debug\"; GETTABLE 3 3 k\"Print\";";
    for (size_t i = 0; i < constants.size(); ++i) text += "LOADK " + std::to_string(4 + i) + " " + constants[i] + ";";
    return text + "CALL 3 " + std::to_string(constants.size() + 1) + " 1;";
}

// Game.<member> called with constants, in registers 3 on.
std::string game(const std::string& member, const std::vector<std::string>& constants = {}) {
    std::string text = "GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"" + member + "\";";
    for (size_t i = 0; i < constants.size(); ++i) text += "LOADK " + std::to_string(4 + i) + " " + constants[i] + ";";
    return text + "CALL 3 " + std::to_string(constants.size() + 1) + " 1;";
}

// A global function called with constants.
std::string global(const std::string& name, const std::vector<std::string>& constants = {}) {
    std::string text = "GETGLOBAL 3 k\"" + name + "\";";
    for (size_t i = 0; i < constants.size(); ++i) text += "LOADK " + std::to_string(4 + i) + " " + constants[i] + ";";
    return text + "CALL 3 " + std::to_string(constants.size() + 1) + " 1;";
}

// Each script becomes a separate chunk: its top level runs first, then CLOSURE and SETGLOBAL store
// the body under the script's name, which is also the name written in the JSON. Strings go into
// the JSON unescaped, so names and states must hold no quotes or backslashes. The folder is
// dropped on return, after the library has been read.
std::shared_ptr<const ScriptLibrary> library(const std::vector<Script>& scripts, const std::string& collections) {
    test::TempFolder folder;
    std::string handlers;
    for (const Script& s : scripts) {
        lua::Func top = lua::assemble(s.top + "CLOSURE 0 0; SETGLOBAL 0 k\"" + s.name + "\"; RETURN 0 1",
                                      {lua::assemble(s.body + "RETURN 0 1", {}, 3)});
        handlers += std::string(handlers.empty() ? "" : ",") + R"({"name": ")" + s.name + R"(", "owner": ")" + s.owner +
                    R"(", "state": ")" + s.state + R"(", "message": ")" + s.message + R"(", "lua": ")" +
                    lua::base64(lua::chunk(top)) + "\"}";
    }
    folder.write("scripts.json", R"({"handlers": [)" + handlers + "]}");
    folder.write("gameplay.json", R"({"collections": [)" + collections + "]}");
    const ReportCapture quiet([](const std::string&) {});
    return ScriptLibrary::read(folder.path());
}

// act inherits from P and P from Q, and all three set Laps so that an override shows. One
// planetrigger has a Width and the other has none, and act/sub/deep/ sits two levels down with a
// trailing slash. The cyc pair name each other as parent, which tests that following parents ends.
const char* const kCollections = R"(
    {"name": "Q", "values": {"Laps": 1, "Kept": "q"}},
    {"name": "P", "parent": "Q", "values": {"Laps": 2}},
    {"name": "act", "parent": "P", "values": {"Laps": 3, "Zero": 0, "One": 1, "Flag": false, "Rival": "act/marker",
        "Label": "hola", "Path": [1, 2, 3], "Children": ["gate"], "Nothing": null}},
    {"name": "act/gate", "parent": "planetrigger", "values": {"Position": [0, 0, 0], "Width": 10}},
    {"name": "act/zone", "parent": "boxtrigger", "values": {"Position": [200, 0, 0], "Dimensions": [40, 20, 5]}},
    {"name": "act/plain", "parent": "planetrigger", "values": {"Position": [400, 0, 0]}},
    {"name": "act/marker", "values": {"Position": [10, 20, 1], "Rotation": 90}},
    {"name": "act/sub/deep/", "parent": "boxtrigger"},
    {"name": "cyc_a", "parent": "cyc_b"}, {"name": "cyc_b", "parent": "cyc_a"})";

// An activity with every callback recorded as a line.
struct Recorder {
    std::vector<std::string> lines;
    // The callbacks hold this, so a Recorder must outlive the activities that use it and must not
    // move. The tests declare it before the activity, which is therefore destroyed first.
    ScriptActions actions() {
        ScriptActions a;
        a.log = [this](const std::string& line) { lines.push_back(line); };
        a.setCopsEnabled = [this](bool on) { lines.push_back(std::string("policía ") + (on ? "sí" : "no")); };
        a.sms = [this](int64_t n) { lines.push_back("sms " + std::to_string(n)); };
        a.cellCall = [this](int64_t n) { lines.push_back("llamada " + std::to_string(n)); };
        a.forceAIControl = [this](int64_t n, bool on) { lines.push_back("ia " + std::to_string(n) + (on ? " sí" : " no")); };
        a.showGPS = [this](bool on) { lines.push_back(std::string("gps ") + (on ? "sí" : "no")); };
        a.nukeSmack = [this](glm::vec3 p, float r) {
            lines.push_back("golpe " + LuaValue::format(p.x) + " " + LuaValue::format(p.y) + " " + LuaValue::format(p.z) +
                            " " + LuaValue::format(r));
        };
        a.spawnCop = [this](glm::vec3 p, float rot, const std::string& type) {
            lines.push_back("patrulla " + LuaValue::format(p.x) + " " + LuaValue::format(p.y) + " " +
                            LuaValue::format(rot) + " " + type);
        };
        a.stateChanged = [this](const std::string& s) { lines.push_back("estado " + s); };
        a.activityFinished = [this] { lines.push_back("terminada"); };
        return a;
    }
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};


// The handlers are listed as A, P1, Q1, P2 yet answer as Q1, P1, P2, A: owners go from the
// farthest template down to the activity itself, and library order decides only between handlers
// of one owner. Other belongs to state t and stays silent. Missing returns before its global is
// set, so its call fails on nil with one line.
TEST(ScriptActivityDispatch, TemplatesAnswerFirstAndEveryMatchingHandlerRunsInLibraryOrder) {
    const auto lib = library({{"A", "act", "s", "m", print({"k\"act\""})},
                              {"P1", "P", "s", "m", print({"k\"P1\""})},
                              {"Q1", "Q", "s", "m", print({"k\"Q\""})},
                              {"P2", "P", "s", "m", print({"k\"P2\""})},
                              {"Other", "P", "t", "m", print({"k\"otro estado\""})},
                              {"Missing", "act", "s", "m", "", "RETURN 0 1;"}},
                             kCollections);
    Recorder r;
    ScriptActivity activity("act", lib, r.actions(), true);
    EXPECT_EQ(activity.owners, (std::vector<std::string>{"Q", "P", "act"}));
    activity.enter("s");
    r.take();
    activity.send("m");
    EXPECT_EQ(r.take(), (std::vector<std::string>{"Guion: Q", "Guion: P1", "Guion: P2", "Guion: act",
                                                  "Guion Missing: llamada a un valor que no es función (nil)"}));

    ScriptActivity alone("act", lib, r.actions(), false);
    EXPECT_EQ(alone.owners, std::vector<std::string>{"act"});
    // The parents of cyc_a lead back to cyc_a; the owners still hold each name once, with the
    // activity last.
    ScriptActivity looped("cyc_a", lib, r.actions(), true);
    EXPECT_EQ(looped.owners, (std::vector<std::string>{"cyc_b", "cyc_a"}));
}

TEST(ScriptActivityState, EnteringSendsExitAndEnterAroundTheStateLineAndChangesWaitForTheDelivery) {
    const auto lib = library(
        {{"ExitA", "act", "a", "stateexit", print({"k\"sale de a\""})},
         {"EnterA", "act", "a", "stateenter", print({"k\"entra en a\""})},
         {"EnterB", "act", "b", "stateenter", print({"k\"entra en b\""})},
         // Two changes in one delivery: only the second counts, and only after every handler ran.
         {"Twice", "act", "b", "go", global("ChangeState", {"k\"x\""}) + global("ChangeState", {"k3"})},
         {"After", "act", "b", "go", print({"k\"aún en b\""})},
         {"Enter3", "act", "3", "stateenter", print({"k\"entra en 3\""})}},
        kCollections);
    Recorder r;
    ScriptActivity activity("act", lib, r.actions(), false);
    activity.enter("a");
    EXPECT_EQ(r.take(), (std::vector<std::string>{"  guion act: estado «a»", "estado a", "Guion: entra en a"}));
    activity.enter("b");
    EXPECT_EQ(r.take(), (std::vector<std::string>{"Guion: sale de a", "  guion act: estado «b»", "estado b",
                                                  "Guion: entra en b"}));
    // Twice first asks for x and then for the number 3. The second request replaces the first, so
    // x is not entered, and the number becomes the state name "3", which matches Enter3. The line
    // from After comes first because the change waits until the delivery of go is over.
    activity.send("go");
    EXPECT_EQ(r.take(), (std::vector<std::string>{"Guion: aún en b", "  guion act: estado «3»", "estado 3",
                                                  "Guion: entra en 3"}));
    EXPECT_EQ(activity.state, "3");
    EXPECT_FALSE(activity.pendingState);
}

TEST(ScriptActivityState, AChangeAskedByATopLevelWaitsForTheFirstDeliveryAndEndlessChainsStop) {
    const auto lib = library({{"Top", "act", "first", "stateenter", print({"k\"primero\""}),
                               global("ChangeState", {"k\"second\""})},
                              {"Loop", "act", "loop", "stateenter", global("ChangeState", {"k\"loop\""})}},
                             kCollections);
    Recorder r;
    ScriptActivity activity("act", lib, r.actions(), false);
    // The request made by Top's chunk is only noted: nothing is logged until enter() makes the
    // first delivery. first is then entered in full, its handler included, before second follows.
    EXPECT_EQ(activity.pendingState, "second");
    EXPECT_TRUE(r.take().empty());
    activity.enter("first");
    EXPECT_EQ(r.take(), (std::vector<std::string>{"  guion act: estado «first»", "estado first", "Guion: primero",
                                                  "  guion act: estado «second»", "estado second"}));

    // A state whose entry always asks for itself again.
    activity.enter("loop");
    const std::vector<std::string> lines = r.take();
    // Each entry into loop asks for loop again, so the chain would not end by itself. After 64
    // changes in a row the request still waiting is dropped and told, which leaves the state at
    // loop and nothing pending.
    EXPECT_EQ(lines.back(), "Guion act: más de 64 cambios de estado seguidos; se descarta «loop»");
    EXPECT_EQ(activity.state, "loop");
    EXPECT_FALSE(activity.pendingState);
}

// cero is set without a delay and gets 0. The second call names its timer with the number 42 and
// gives the delay as text; both are converted, to the name "42" and a delay of 2.5. muerto is set
// and killed in the same handler. Fired prints Name from the message table in R1, where it finds
// the timer's name.
TEST(ScriptActivityTimers, ATimerRunsOutInALaterUpdateAndItsNameReplacesTheMessageName) {
    const auto lib = library({{"Set", "act", "s", "stateenter",
                               game("SetTimer", {"k\"cero\""}) + game("SetTimer", {"k42", "k\"2.5\""}) +
                                   game("SetTimer", {"k\"muerto\"", "k1"}) + game("KillTimer", {"k\"muerto\""})},
                              {"Fired", "act", "s", "notifytimer",
                               "GETGLOBAL 3 k\"Debug\"; GETTABLE 3 3 k\"Print\"; GETTABLE 4 1 k\"Name\"; CALL 3 2 1;"}},
                             kCollections);
    Recorder r;
    ScriptActivity activity("act", lib, r.actions(), false);
    activity.enter("s");
    r.take();
    EXPECT_EQ(activity.timers, (std::map<std::string, double>{{"42", 2.5}, {"cero", 0}}));
    activity.update(0.0f, std::nullopt);
    EXPECT_EQ(r.take(), std::vector<std::string>{"Guion: cero"});
    // 2.5 - 2.0 leaves 0.5, so 42 stays quiet; the next step of 0.5 brings it to zero, which
    // counts as run out. These values are exact in binary, so no rounding blurs the limit.
    activity.update(2.0f, std::nullopt);
    EXPECT_TRUE(r.take().empty());
    activity.update(0.5f, std::nullopt);
    EXPECT_EQ(r.take(), std::vector<std::string>{"Guion: 42"});
    EXPECT_TRUE(activity.timers.empty());
}

// In Lua 5.0 FORLOOP adds the step before it tests, hence the SUB that takes 1 to 0 and the JMP 5
// over the five instructions of the body. FORLOOP's -6 counts from the instruction after it back
// to the body's start. Timer 257 is the first one refused.
TEST(ScriptActivityTimers, AScriptCannotKeepMoreThanTheCapOfTimers) {
    // for i = 1, 1000 do Game.SetTimer(i, 5) end
    const auto lib = library({{"Many", "act", "s", "stateenter",
                               "LOADK 3 k1; LOADK 4 k1000; LOADK 5 k1; SUB 3 3 5; JMP 5;"
                               "GETGLOBAL 6 k\"Game\"; GETTABLE 6 6 k\"SetTimer\"; MOVE 7 3; LOADK 8 k5; CALL 6 3 1;"
                               "FORLOOP 3 -6;"}},
                             kCollections);
    Recorder r;
    ScriptActivity activity("act", lib, r.actions(), false);
    activity.enter("s");
    EXPECT_EQ(activity.timers.size(), ScriptActivity::kMaxTimers);
    EXPECT_EQ(r.take().back(), "Guion act: más de 256 temporizadores; se ignora «257» y los que sigan");
    activity.enter("s");  // restarting a kept timer still works, and the line is not repeated
    EXPECT_EQ(activity.timers.size(), ScriptActivity::kMaxTimers);
    EXPECT_EQ(r.take(), (std::vector<std::string>{"  guion act: estado «s»", "estado s"}));
}

// Fired prints the timer's name, sets the timer again without a delay, and then jumps onto itself
// until its instructions run out. A re-armed timer is due again at the next update, so the eight
// compete for each one and the order of service shows.
TEST(ScriptActivityTimers, TimersWhoseHandlersRunLongAreSpreadOverUpdatesAndNoneWaitsForEver) {
    // Eight timers, each handler re-arming its own and running its whole budget.
    std::string setAll;
    for (const char* timer : {"a", "b", "c", "d", "e", "f", "g", "h"}) setAll += game("SetTimer", {"k\"" + std::string(timer) + "\""});
    const auto lib = library({{"Set", "act", "s", "stateenter", setAll},
                              {"Fired", "act", "s", "notifytimer",
                               "GETGLOBAL 3 k\"Debug\"; GETTABLE 3 3 k\"Print\"; GETTABLE 4 1 k\"Name\"; CALL 3 2 1;"
                               "GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"SetTimer\"; GETTABLE 4 1 k\"Name\"; CALL 3 2 1;"
                               "JMP -1;"}},
                             kCollections);
    Recorder r;
    ScriptActivity activity("act", lib, r.actions(), false);
    activity.enter("s");
    r.take();
    // Splits the lines into the timers that fired, joined as one word, and what the activity told
    // in its own name. The failure line of each endless run starts with "Guion Fired" and falls in
    // neither group.
    const auto fired = [&] {
        std::string names, told;
        for (const std::string& line : r.take()) {
            if (line.rfind("Guion: ", 0) == 0) names += line.substr(7);
            else if (line.rfind("Guion act: ", 0) == 0) told += line + "\n";
        }
        return std::pair(names, told);
    };
    activity.update(0.0f, std::nullopt);
    EXPECT_EQ(fired(), std::pair(std::string("abcde"),
                                 std::string("Guion act: los temporizadores piden más de 1000000 instrucciones en un "
                                             "fotograma; los que no caben (3) se entregan en el siguiente\n")));
    EXPECT_EQ(activity.timers.size(), 8u) << "the late ones wait, the delivered ones are re-armed";
    // The late ones first, then in name order; told once.
    activity.update(0.0f, std::nullopt);
    // f, g and h had to wait, so they go first; a and b take the two places left, which makes c, d
    // and e the late ones.
    EXPECT_EQ(fired(), std::pair(std::string("fghab"), std::string()));
    activity.update(0.0f, std::nullopt);
    // c, d and e lead as the late ones. The five others are all re-armed and due, so name order
    // gives the last two places to a and b.
    EXPECT_EQ(fired(), std::pair(std::string("cdeab"), std::string()));
}

TEST(ScriptActivityTriggers, AZoneFiresOnEntryOnlyAndReArmsWhenLeft) {
    // EQ 1 3 4 goes on to the JMP when the two registers are equal and skips it otherwise. The JMP
    // lands on the LOADBOOL that stores true; without it the LOADBOOL before stores false and
    // skips the next. R5 thus tells whether the message's Sender is the very table found at
    // self.gate, and R6 whether Element is what GetPlayerElement returns.
    const auto lib = library({{"Hit", "act", "s", "triggerenter",
                               // Prints whether Sender is the self table's gate and Element the player.
                               "GETTABLE 3 1 k\"Sender\"; GETTABLE 4 0 k\"gate\"; EQ 1 3 4; JMP 1;"
                               "LOADBOOL 5 0 1; LOADBOOL 5 1 0;"
                               "GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"GetPlayerElement\"; CALL 3 1 2;"
                               "GETTABLE 4 1 k\"Element\"; EQ 1 3 4; JMP 1; LOADBOOL 6 0 1; LOADBOOL 6 1 0;"
                               "GETGLOBAL 7 k\"Debug\"; GETTABLE 7 7 k\"Print\"; MOVE 8 5; MOVE 9 6; CALL 7 3 1;"}},
                             kCollections);
    Recorder r;
    ScriptActivity activity("act", lib, r.actions(), false);
    ASSERT_EQ(activity.triggers.size(), 3u);
    // A Width of 10 yields 12, the same radius that a hugely negative Width gets in the odd-values
    // test.
    EXPECT_EQ(activity.triggers[0].radius, 12.0f);
    // Half of 40, which is both the first and the largest of the Dimensions.
    EXPECT_EQ(activity.triggers[1].radius, 20.0f);
    EXPECT_EQ(activity.triggers[2].radius, 15.0f);
    activity.enter("s");
    r.take();
    activity.update(0.1f, std::nullopt);
    EXPECT_TRUE(r.take().empty());
    const std::vector<std::string> entered = {"  guion act: disparador «gate»", "Guion: true true"};
    activity.update(0.1f, glm::vec3(5, 5, 0));
    EXPECT_EQ(r.take(), entered);
    activity.update(0.1f, glm::vec3(6, 5, 0));
    EXPECT_TRUE(r.take().empty());
    activity.update(0.1f, glm::vec3(50, 0, 0));
    activity.update(0.1f, glm::vec3(0, 0, 24.9f));
    EXPECT_EQ(r.take(), entered);
    // A height difference of exactly 25 is outside, so this step re-arms the gate. The next is
    // inside on both counts: 11.9 is under the radius of 12, and 24.9 below counts like 24.9
    // above.
    activity.update(0.1f, glm::vec3(0, 0, 25.0f));
    activity.update(0.1f, glm::vec3(0, 11.9f, -24.9f));
    EXPECT_EQ(r.take(), entered);
    // A radius-15 zone: 10 m across and 24.9 m up is in, 25 m up is out.
    activity.update(0.1f, glm::vec3(410, 0, 25));
    EXPECT_TRUE(r.take().empty());
    activity.update(0.1f, glm::vec3(410, 0, 24.9f));
    EXPECT_EQ(r.take(), (std::vector<std::string>{"  guion act: disparador «plain»", "Guion: false true"}));
}

// Templates are on here, so Kept comes from Q across two levels, while act's own Laps of 3 wins
// over P's 2 and Q's 1. Lists and nulls read as nil in the script.
TEST(ScriptActivitySelf, ValuesBecomeScriptValuesAndObjectTablesAreShared) {
    const auto lib = library({}, kCollections);
    Recorder r;
    ScriptActivity activity("act", lib, r.actions(), true);
    const LuaTable& self = *activity.selfTable;
    EXPECT_EQ(*self["Name"].str(), "act");
    EXPECT_EQ(*self["Laps"].num(), 3);
    EXPECT_EQ(*self["Zero"].num(), 0);  // JSON 0 and 1 stay numbers
    EXPECT_EQ(*self["One"].num(), 1);
    EXPECT_EQ(self["Flag"].type(), LuaValue::Type::boolean);
    EXPECT_EQ(*self["Label"].str(), "hola");
    EXPECT_EQ(*self["Kept"].str(), "q");
    EXPECT_TRUE(self["Path"].isNil());
    EXPECT_TRUE(self["Children"].isNil());
    EXPECT_TRUE(self["Nothing"].isNil());
    // The text act/marker names a collection, so Rival holds that collection's table and not the
    // text. object(), Rival and the child entry marker all lead to one table, so a field changed
    // through one path is changed for the others.
    EXPECT_EQ(self["Rival"].table(), activity.object("act/marker").get());
    EXPECT_EQ(self["marker"].table(), self["Rival"].table());
    EXPECT_EQ(*(*self["gate"].table())["CollectionName"].str(), "act/gate");
    EXPECT_TRUE(self["deep"].isNil());  // a child of act/sub, not of act
    EXPECT_EQ(*(*activity.object("act/sub/deep/"))["Name"].str(), "deep");
    EXPECT_EQ(activity.position(self["Rival"]), glm::vec3(10, 20, 1));
    EXPECT_FALSE(activity.position(LuaValue(newLuaTable())));
    EXPECT_EQ(activity.player->get("IsPlayer").debug(), "<IsPlayer>");
}

// Values of any kind reach the scripts as they stand; a trigger takes what it can use of them.
TEST(AllowanceScripts, OddGameplayValuesReachScriptsAndTriggersAsTheyStand) {
    // 1e39 is beyond the largest float, about 3.4e38. As a trigger's radius or coordinate it
    // becomes infinity, and the test pins down what the zones do with that.
    const auto lib = library({}, R"(
        {"name": "odd", "values": {"Cops": 1, "GPS": "yes", "Laps": -3, "Title": 7, "Rotation": "NaN"}},
        {"name": "odd/huge", "parent": "planetrigger", "values": {"Position": [0, 0, 0], "Width": 1e39}},
        {"name": "odd/negative", "parent": "planetrigger", "values": {"Position": [0, 0, 0], "Width": -1e39}},
        {"name": "odd/worded", "parent": "boxtrigger",
         "values": {"Position": [0, 0, 0], "Width": "wide", "Dimensions": [40, 20, 5]}},
        {"name": "odd/far", "parent": "planetrigger", "values": {"Position": [1e39, 0, 0]}})");
    Recorder r;
    ScriptActivity activity("odd", lib, r.actions(), false);
    const LuaTable& self = *activity.selfTable;
    EXPECT_EQ(*self["Cops"].num(), 1);
    EXPECT_EQ(*self["GPS"].str(), "yes");
    EXPECT_EQ(*self["Laps"].num(), -3);
    EXPECT_EQ(*self["Title"].num(), 7);
    EXPECT_EQ(*self["Rotation"].str(), "NaN");
    ASSERT_EQ(activity.triggers.size(), 4u);
    EXPECT_EQ(activity.triggers[0].radius, std::numeric_limits<float>::infinity());
    EXPECT_EQ(activity.triggers[1].radius, 12.0f);
    EXPECT_EQ(activity.triggers[2].radius, 20.0f);  // a Width that is no number leaves the Dimensions
    EXPECT_EQ(activity.triggers[3].pos.x, std::numeric_limits<float>::infinity());
    activity.enter("s");
    r.take();
    // The endless zone holds the player anywhere; the one at infinity holds nobody.
    activity.update(0.1f, glm::vec3(1e6f, 0, 0));
    EXPECT_EQ(r.take(), std::vector<std::string>{"  guion odd: disparador «huge»"});
}

TEST(ScriptHostFunctions, ArgumentsConvertAsTheScriptsExpect) {
    // ShowGPS gets 0, which is true in Lua; SetCopsEnabled gets nothing and reads that as false;
    // ENISNukeSmack turns the text 2 into a number and takes 0 for the absent radius. 10.7 and
    // -3.5 lose their fraction towards zero, giving 10 and -3. inf, 1e300 and nan fit no int64_t,
    // so those calls leave no line. SpawnCop takes position and rotation from the Rival table and
    // does nothing for an empty table.
    const auto lib = library(
        {{"Calls", "act", "s", "go",
          print({"k\"a\"", "k1", "k2.5", "knil", "ktrue"}) + print({}) + game("ShowGPS", {"k0"}) + game("SetCopsEnabled") +
              global("ENISNukeSmack", {"k1", "k\"2\"", "k3"}) + global("ECellCall", {"k10.7"}) +
              global("EAddSMS", {"k-3.5"}) + global("ECellCall", {"k\"inf\""}) + global("EAddSMS", {"k1e300"}) +
              game("ForceAIControl", {"k\"nan\""}) + game("ClearAIControl", {"k2"}) +
              "GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"SpawnCop\"; GETTABLE 4 0 k\"Rival\"; LOADK 5 k\"copcar\"; CALL 3 3 1;" +
              "GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"SpawnCop\"; NEWTABLE 4 0 0; CALL 3 2 1;" + game("Foo") +
              game("Foo") + global("Unknown") + game("NotifyActivityFinsihed")},
         {"Lower", "act", "s", "lower", global("nada")}},
        kCollections);
    Recorder r;
    ScriptActivity activity("act", lib, r.actions(), false);
    activity.enter("s");
    r.take();
    activity.send("go");
    EXPECT_EQ(r.take(), (std::vector<std::string>{
                            "Guion: a 1 2.5 nil true", "Guion: ", "gps sí", "policía no", "golpe 1 2 3 0", "llamada 10", "sms -3",
                            "ia 2 no", "patrulla 10 20 90 copcar",
                            "Guion act: Game.Foo aún sin equivalente (se ignora)",
                            "Guion act: Unknown aún sin equivalente (se ignora)", "terminada"}));
    activity.send("go");
    const std::vector<std::string> again = r.take();
    EXPECT_EQ(std::count(again.begin(), again.end(), "Guion act: Game.Foo aún sin equivalente (se ignora)"), 0);
    // Unlike Unknown, the lower-case nada gets no do-nothing function and stays nil, so calling it
    // is an error.
    activity.send("lower");
    EXPECT_EQ(r.take(), std::vector<std::string>{"Guion Lower: llamada a un valor que no es función (nil)"});

    // What was told is remembered per activity, not in the library they share: a new one names
    // Game.Foo again.
    ScriptActivity other("act", lib, r.actions(), false);
    other.enter("s");
    other.send("go");
    const std::vector<std::string> lines = r.take();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Guion act: Game.Foo aún sin equivalente (se ignora)"), 1);
}

// Runaway jumps onto itself; Next adds 1 for ever, its JMP -2 leading back to the ADD. Each is cut
// off with a line of its own, so the first failure does not end the delivery.
TEST(ScriptHostFunctions, AHandlerThatRunsAwayFailsAloneAndHostFunctionsOutliveTheirActivitySafely) {
    const auto lib = library({{"Runaway", "act", "s", "go", "JMP -1;"},
                              {"Next", "act", "s", "go", "LOADK 3 k0; ADD 3 3 k1; JMP -2;"}},
                             kCollections);
    Recorder r;
    auto activity = std::make_unique<ScriptActivity>("act", lib, r.actions(), false);
    activity->enter("s");
    activity->send("go");
    EXPECT_EQ(r.take(), (std::vector<std::string>{"  guion act: estado «s»", "estado s",
                                                  "Guion Runaway: guion demasiado largo (¿bucle infinito?)",
                                                  "Guion Next: guion demasiado largo (¿bucle infinito?)"}));

    const LuaValue setTimer = (*(*activity->vm.globals)["Game"].table())["SetTimer"];
    const LuaValue skip = (*(*activity->vm.globals)["Game"].table())["SkipCareerIntro"];
    activity.reset();
    // With no activity behind them, SetTimer returns no values, while SkipCareerIntro still
    // answers with one value, and it is false.
    EXPECT_TRUE((*setTimer.native())->fn({"t", 1}).empty());
    const std::vector<LuaValue> answer = (*skip.native())->fn({});
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_FALSE(answer[0].truth());

    ScriptActions incomplete;
    incomplete.log = [](const std::string&) {};
    EXPECT_THROW(ScriptActivity("act", lib, incomplete, false), std::invalid_argument);
}

// Runaway loops at its top level and uses up the shared budget, so Innocent's short top level is
// cut off as well. Neither reaches its SETGLOBAL, which is why both calls later find nil.
TEST(ScriptHostFunctions, TheTopLevelsRunAtCreationShareOneBudget) {
    const auto lib = library({{"Runaway", "act", "s", "go", "", "JMP -1;"},
                              {"Innocent", "act", "s", "go", print({"k\"sí\""})}},
                             kCollections);
    Recorder r;
    ScriptActivity activity("act", lib, r.actions(), false);
    activity.enter("s");
    activity.send("go");
    EXPECT_EQ(r.take(), (std::vector<std::string>{"Guion Runaway: guion demasiado largo (¿bucle infinito?)",
                                                  "Guion Innocent: guion demasiado largo (¿bucle infinito?)",
                                                  "  guion act: estado «s»", "estado s",
                                                  "Guion Runaway: llamada a un valor que no es función (nil)",
                                                  "Guion Innocent: llamada a un valor que no es función (nil)"}));
}

TEST(ScriptHostFunctions, AHostFunctionGivenALongTextNearTheBudgetsEndStillWorks) {
    // s = "x" doubled twenty times (1 MiB), a loop that leaves about 5000 instructions, then
    // Debug.Print(s) and Debug.Print("fin").
    std::string code = "LOADK 4 k\"x\";";
    for (int i = 0; i < 20; ++i) code += "MOVE 5 4; CONCAT 4 4 5;";
    // FORLOOP 8 -1 jumps onto itself, so each turn costs one instruction and 162000 turns use up
    // most of the run. The number is tuned to the run's budget: with a smaller budget the handler
    // would stop before it prints, with a larger one the end would not be near.
    code += "LOADK 8 k0; LOADK 9 k162000; LOADK 10 k1; FORLOOP 8 -1;";
    code += "GETGLOBAL 6 k\"Debug\"; GETTABLE 6 6 k\"Print\"; MOVE 7 4; CALL 6 2 1;" + print({"k\"fin\""});
    const auto lib = library({{"Late", "act", "s", "go", code}}, kCollections);
    Recorder r;
    ScriptActivity activity("act", lib, r.actions(), false);
    activity.enter("s");
    r.take();
    activity.send("go");
    const std::vector<std::string> lines = r.take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), std::string("Guion: ").size() + (size_t(1) << 20));
    EXPECT_EQ(lines[1], "Guion: fin");
}

TEST(ScriptHostFunctions, TextsGivenToTheHostAreBoundedPerRunWithoutThrowing) {
    // s = "x" doubled twenty times (1 MiB); then Debug.Print(s) without end.
    std::string flood = "LOADK 4 k\"x\";";
    for (int i = 0; i < 20; ++i) flood += "MOVE 5 4; CONCAT 4 4 5;";
    flood += "GETGLOBAL 6 k\"Debug\"; GETTABLE 6 6 k\"Print\"; MOVE 7 4; CALL 6 2 1; JMP -5;";
    const auto lib = library({{"Flood", "act", "s", "go", flood}}, kCollections);
    int64_t prints = 0, bytes = 0;
    std::string last;
    Recorder r;
    ScriptActions actions = r.actions();
    actions.log = [&](const std::string& line) {
        ++prints;
        bytes += int64_t(line.size());
        last = line.substr(0, 60);
    };
    ScriptActivity activity("act", lib, actions, false);
    activity.enter("s");
    prints = bytes = 0;
    activity.send("go");
    EXPECT_EQ(last, "Guion Flood: guion demasiado largo (¿bucle infinito?)");
    // What was printed is at most the run's allowance of text; the calls past it did nothing.
    EXPECT_LE(bytes, ScriptActivity::kHostTextPerRun + 100);
    // The failure line counts as one print, so at least four of the long texts came through before
    // the limit.
    EXPECT_GE(prints, 5);
}

TEST(ScriptActivityMemory, ActivitiesWhoseScriptsMakeCyclesLeaveNothingBehind) {
    // Top level: local t = {}; t.me = t. Handler: msg.me = msg; self.last = msg.
    const auto lib = library({{"Cycles", "act", "s", "go", "SETTABLE 1 k\"me\" 1; SETTABLE 0 k\"last\" 1;",
                               "NEWTABLE 1 0 0; SETTABLE 1 k\"me\" 1;"}},
                             kCollections);
    Recorder r;
    const int64_t before = luaLiveObjects();
    for (int i = 0; i < 10000; ++i) {
        ScriptActivity activity("act", lib, r.actions(), false);
        activity.enter("s");
        activity.send("go");
        r.take();
    }
    EXPECT_EQ(luaLiveObjects(), before);

    ScriptActivity lasting("act", lib, r.actions(), false);
    lasting.enter("s");
    for (int i = 0; i < 10000; ++i) lasting.send("go");
    // Here the activity lives on and each message orphans the one before it, so the cycles must be
    // collected while it runs. The limit of 12288 objects leaves room for garbage that gathers
    // between collections.
    EXPECT_LT(luaLiveObjects() - before, 3 * 4096);
}

// for i = 1, 300 do local f = Game["F" .. i]; keep[i] = f; f() end: stubs a script makes and keeps
// count against its memory, and only the first 256 unknown names are reported.
TEST(ScriptActivityMemory, StubsAScriptKeepsAreCountedAndFewAreReported) {
    // The SUB and the JMP 6 set up the loop as in the timer test, with six instructions in the
    // body. CONCAT makes the names F1 to F300, and each function looked up in Game is stored in
    // keep.
    const auto lib = library({{"Stubs", "act", "s", "go",
                               "NEWTABLE 3 0 0; SETGLOBAL 3 k\"keep\"; GETGLOBAL 4 k\"Game\";"
                               "LOADK 5 k1; LOADK 6 k300; LOADK 7 k1; SUB 5 5 7; JMP 6;"
                               "LOADK 8 k\"F\"; MOVE 9 5; CONCAT 8 8 9; GETTABLE 10 4 8; SETTABLE 3 5 10; CALL 10 1 1;"
                               "FORLOOP 5 -7;"}},
                             kCollections);
    Recorder r;
    ScriptActivity activity("act", lib, r.actions(), false);
    activity.enter("s");
    r.take();
    const int64_t before = activity.vm.heap.bytes();
    activity.send("go");
    const std::vector<std::string> lines = r.take();
    // All 300 names are called, but the lines stop at kMaxWarned; the last 44 go untold.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.ends_with(" aún sin equivalente (se ignora)"); }),
              int64_t(ScriptActivity::kMaxWarned));
    EXPECT_EQ(lines.front(), "Guion act: Game.F1 aún sin equivalente (se ignora)");
    EXPECT_GE(activity.vm.heap.bytes() - before, int64_t(300 * (LuaTable::kEntryBytes + sizeof(LuaNativeBox))));
}

}  // namespace activity_test
