/*
 * Checks that a race's handler script drives the callbacks handed to it. A handler is assembled
 * from bytecode text, wrapped in a chunk, base64-encoded into scripts.json and read back as a
 * library. An activity made from that library then enters a state, and the callbacks append to one
 * list whose order is compared.
 */
#include "script/RaceScriptActivity.h"

#include "core/Warn.h"
#include "sample-data/SampleLua.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace sorvanne {
namespace {

namespace lua = sample::lua;

// The race "R1" calls ECellCall(10), Game.Fade() and Game.JumpToCarLot() when it starts racing.
std::shared_ptr<const ScriptLibrary> raceScripts(const test::TempFolder& folder) {
    // R0 to R2 hold the handler's three parameters, so the calls are built from R3 on. CALL 3 2 1
    // passes one argument (2 - 1) and keeps no result; CALL 3 1 1 passes none.
    const std::string body = "GETGLOBAL 3 k\"ECellCall\"; LOADK 4 k10; CALL 3 2 1;"
                             "GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"Fade\"; CALL 3 1 1;"
                             "GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"JumpToCarLot\"; CALL 3 1 1; RETURN 0 1";
    const lua::Func chunk = lua::handlerChunk("R1_racing", lua::assemble(body, {}, 3));
    folder.write("scripts.json", R"({"handlers": [{"name": "R1_racing", "owner": "R1", "state": "racing",
        "message": "stateenter", "lua": ")" + lua::base64(lua::chunk(chunk)) + "\"}]}");
    folder.write("gameplay.json", R"({"collections": [{"name": "R1"}]})");
    const ReportCapture quiet([](const std::string&) {});
    return ScriptLibrary::read(folder.path());
}

TEST(RaceScriptActivity, OnlyARaceWithHandlersGetsAScriptAndItCallsTheRacesActions) {
    test::TempFolder folder;
    const auto lib = raceScripts(folder);
    ASSERT_TRUE(lib);
    // R2 owns no handler in the library, so there is nothing to run and make gives back an empty
    // result.
    EXPECT_FALSE(RaceScriptActivity::make("R2", lib, {}));
    EXPECT_FALSE(RaceScriptActivity::make("R1", nullptr, {}));

    std::vector<std::string> calls;
    RaceScriptActions actions;
    actions.cellCall = [&](int64_t n) { calls.push_back("llamada " + std::to_string(n)); };
    actions.jumpToCarLot = [&] { calls.push_back("concesionario"); };
    actions.stateChanged = [&](const std::string& state) { calls.push_back("estado " + state); };
    // Fade, log and the rest are left unset: the script still runs to its end.
    const auto script = RaceScriptActivity::make("R1", lib, actions);
    ASSERT_TRUE(script);
    script->enter("racing");
    EXPECT_EQ(script->state(), "racing");
    EXPECT_EQ(calls, (std::vector<std::string>{"estado racing", "llamada 10", "concesionario"}));
}

}  // namespace
}  // namespace sorvanne
