/*
 * Builds the script test data: handlers assembled from Lua opcode text, plus the collections their
 * owner names refer to. Each handler is compiled to one byte chunk, which goes out twice, as a
 * loose .luac file and as base64 inside scripts.json. The collections go to gameplay.json and are
 * tied to the handlers only by matching path strings, so renaming an owner means changing both.
 * Deliberately malformed handlers are built apart and returned to the caller, and never enter
 * scripts.json here.
 */
#include "SampleScripts.h"

#include "SampleFiles.h"
#include "SampleLua.h"

namespace sample {
namespace {

// A handler function: self, message and state table as its three parameters.
lua::Func handlerBody(std::string_view text) { return lua::assemble(text, {}, 3); }

// Registers 0 to 2 hold self, message and state table, so the bodies work from register 3 up. CALL
// 3 3 1 calls register 3 with two arguments, registers 4 and 5, and keeps no result; CALL 3 1 1
// passes none. The two activity handlers form a sequence: the timer one changes the state to
// "waiting", the state under which the trigger one is listed.
std::vector<ScriptHandler> testHandlers() {
    return {
        {"Base_initial_enter", "script_test/base", "initial", "stateenter",
         handlerBody("GETGLOBAL 3 k\"Debug\"; GETTABLE 3 3 k\"Print\"; LOADK 4 k\"base\"; GETTABLE 5 0 k\"Name\";"
                     "CALL 3 3 1; RETURN 0 1")},
        {"Template_initial_enter", "script_test/template", "initial", "stateenter",
         handlerBody("GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"SetTimer\"; LOADK 4 k\"espera\"; LOADK 5 k0;"
                     "CALL 3 3 1; RETURN 0 1")},
        {"Activity_initial_timer", "script_test/activity", "initial", "notifytimer",
         handlerBody("GETGLOBAL 3 k\"Debug\"; GETTABLE 3 3 k\"Print\"; LOADK 4 k\"timer\"; GETTABLE 5 1 k\"Name\";"
                     "CALL 3 3 1; GETGLOBAL 3 k\"ChangeState\"; LOADK 4 k\"waiting\"; CALL 3 2 1; RETURN 0 1")},
        {"Activity_waiting_trigger", "script_test/activity", "waiting", "triggerenter",
         handlerBody("GETGLOBAL 3 k\"Debug\"; GETTABLE 3 3 k\"Print\"; LOADK 4 k\"trigger\"; GETTABLE 5 1 k\"Sender\";"
                     "GETTABLE 5 5 k\"Name\"; CALL 3 3 1; GETGLOBAL 3 k\"Game\";"
                     "GETTABLE 3 3 k\"NotifyActivityFinsihed\"; CALL 3 1 1; RETURN 0 1")},
    };
}

Json handlerEntry(const std::string& name, const std::string& owner, const std::string& state,
                  const std::string& message, const std::string& lua) {
    return {{"name", name}, {"owner", owner}, {"state", state}, {"message", message}, {"lua", lua}};
}

// A null parent or values leaves its key out altogether instead of writing a JSON null.
Json collection(const std::string& name, const Json& parent, const Json& values) {
    Json c = {{"name", name}};
    if (!parent.is_null()) c["parent"] = parent;
    if (!values.is_null()) c["values"] = values;
    return c;
}

}  // namespace

Json brokenHandlers() {
    Json out = Json::array();
    // The asterisks lie outside the base64 alphabet, so this entry fails at decoding, before any
    // chunk is read.
    out.push_back(handlerEntry("Broken_base64", "script_test/activity", "initial", "stateenter", "no*es*base64"));
    // A constant of type 2 (light userdata), which no chunk of the game has.
    lua::Func bad = lua::assemble("RETURN 0 1");
    bad.consts.emplace_back();
    std::vector<uint8_t> badBytes = lua::chunk(bad);
    // The sum puts the type byte 32 bytes past the header. The line info takes 8 only because the
    // body is a single instruction; each further one would add 4 and shift the target.
    const std::vector<uint8_t> head = lua::header();
    // The one constant's type byte: after the header, the absent source, line, four bytes, the
    // line info (count and one line), locals and upvalue names, the constant count.
    badBytes[head.size() + 4 + 4 + 4 + 8 + 4 + 4 + 4] = 2;
    out.push_back(handlerEntry("Broken_chunk", "script_test/activity", "initial", "stateenter", lua::base64(badBytes)));
    return out;
}

void writeScripts(const fs::path& dataFolder, const fs::path& out) {
    Json handlers = Json::array();
    fs::create_directories(out / "lua");
    std::vector<ScriptHandler> all = testHandlers();
    for (ScriptHandler& h : prologueHandlers()) all.push_back(std::move(h));
    for (const ScriptHandler& h : all) {
        // The handler's name is also its file name, so two handlers with the same name would share
        // one path.
        const std::vector<uint8_t> bytes = lua::chunk(lua::handlerChunk(h.name, h.body));
        writeBytes(out / "lua" / (h.name + ".luac"), bytes);
        handlers.push_back(handlerEntry(h.name, h.owner, h.state, h.message, lua::base64(bytes)));
    }
    // A richer seed for fuzzing the interpreter: closures made in a loop, a list, text and comparisons.
    const lua::Func inner = lua::assemble("GETUPVAL 0 0; ADD 1 0 k100; SETUPVAL 1 0; RETURN 0 2", {}, 0, 1);
    // SUB takes one step off the counter and JMP 5 lands on FORLOOP, which adds it back and jumps
    // -6 to CLOSURE. The MOVE 0 1 after CLOSURE copies nothing: it names register 1 as the
    // captured variable, so calling the closure adds 100 to the loop counter itself. Adding or
    // removing an instruction inside the loop means recounting both jumps.
    const lua::Func mixed = lua::assemble(
        "NEWTABLE 0 0 0; LOADK 1 k1; LOADK 2 k3; LOADK 3 k1; SUB 1 1 3; JMP 5; CLOSURE 4 0; MOVE 0 1;"
        "SETTABLE 0 1 4; MOVE 5 4; CALL 5 1 1; FORLOOP 1 -6; LOADK 1 k\"a\"; LOADK 2 k2.5; CONCAT 3 1 2;"
        "LT 1 2 k3; JMP 1; NOT 4 4; SETLIST 0 1; SETGLOBAL 0 k\"lista\"; RETURN 0 2",
        {inner});
    writeBytes(out / "lua" / "mixed.luac", lua::chunk(mixed));
    writeJson(dataFolder / "scripts.json", {{"handlers", handlers}});

    Json collections = Json::array();
    collections.push_back(collection("planetrigger", nullptr, {{"Width", 30}}));
    collections.push_back(collection("boxtrigger", nullptr, nullptr));
    // Three levels of parents: Laps is set anew at each one (1, 2, 3), while Title stands only in
    // the base, two steps up from the activity.
    collections.push_back(collection("script_test/base", nullptr, {{"Laps", 1}, {"Title", "base"}}));
    collections.push_back(collection("script_test/template", "script_test/base", {{"Laps", 2}, {"Cops", true}}));
    collections.push_back(collection("script_test/activity", "script_test/template",
                                     {{"Laps", 3}, {"Rival", "script_test/activity/marker"}, {"Zero", 0},
                                      {"Path", {1, 2, 3}}, {"Children", {"gate", "zone"}}}));
    // Gate sets its own Width of 10 over the parent's 30; plain, below, sets none and has only the
    // parent's.
    collections.push_back(collection("script_test/activity/gate", "planetrigger",
                                     {{"Position", {100, 50, 0}}, {"Width", 10}}));
    collections.push_back(collection("script_test/activity/zone", "boxtrigger",
                                     {{"Position", {-100, 50, 0}}, {"Dimensions", {40, 20, 5}}}));
    collections.push_back(collection("script_test/activity/plain", "planetrigger", {{"Position", {0, -200, 0}}}));
    collections.push_back(collection("script_test/activity/marker", nullptr,
                                     {{"Position", {10, 20, 1}}, {"Rotation", 90}}));
    // Thirteen collections joined by twelve parent links, from chain_0 up to chain_12, which has
    // no parent. Each parent is listed after its child, so a reader can't count on having met it
    // already.
    for (int i = 0; i <= 12; ++i) {
        const Json parent = i < 12 ? Json("chain_" + std::to_string(i + 1)) : Json(nullptr);
        collections.push_back(collection("chain_" + std::to_string(i), parent, {{"Depth", i}}));
    }
    // Each names the other as parent, so a walk up the parents without a limit would not end.
    collections.push_back(collection("cycle_a", "cycle_b", nullptr));
    collections.push_back(collection("cycle_b", "cycle_a", nullptr));
    for (const Json& c : movieCollections()) collections.push_back(c);
    for (const Json& c : prologueCollections()) collections.push_back(c);
    writeJson(dataFolder / "gameplay.json", {{"collections", collections}});
}

}  // namespace sample
