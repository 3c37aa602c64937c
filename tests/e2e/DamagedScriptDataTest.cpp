// A race whose mission script hoards memory: the interpreter stops the script with its message
// and the race runs on.
#include "support/DamagedFiles.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

// The chunk assembler the sample data is written with.
#include "../../tools/sample-data/SampleLua.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

namespace sorvanne::test {
namespace damaged_script_data {

namespace fs = std::filesystem;
using Json = nlohmann::json;
namespace lua = sample::lua;

// Every later allocation of this process and the programs it starts fails past `bytes` of data
// while it lives, so a run that grows past it ends in an abort, not in the machine swapping.
class DataLimit {
public:
    explicit DataLimit(rlim_t bytes) {
        getrlimit(RLIMIT_DATA, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = std::min(bytes, saved_.rlim_max);
        setrlimit(RLIMIT_DATA, &limited);
    }
    ~DataLimit() { setrlimit(RLIMIT_DATA, &saved_); }
    DataLimit(const DataLimit&) = delete;
    DataLimit& operator=(const DataLimit&) = delete;

private:
    rlimit saved_{};
};

// The top level makes S, a text of half a megabyte, an empty table T and a count N, and defines
// Hoard: each call keeps twelve new texts S .. N in T and asks for another call at the next
// frame through a timer of 0 s. Nothing is ever dropped.
std::vector<uint8_t> hoardingChunk() {
    std::string body = "GETGLOBAL 3 k\"T\"; GETGLOBAL 4 k\"S\"; GETGLOBAL 5 k\"N\";";
    for (int i = 0; i < 12; ++i) body += "ADD 5 5 k1; MOVE 9 4; MOVE 10 5; CONCAT 9 9 10; SETTABLE 3 5 9;";
    body += "SETGLOBAL 5 k\"N\"; GETGLOBAL 3 k\"Game\"; GETTABLE 3 3 k\"SetTimer\"; LOADK 4 k\"otra\"; LOADK 5 k0;"
            "CALL 3 3 1; RETURN 0 1";
    std::string top = "CLOSURE 0 0; SETGLOBAL 0 k\"Hoard\"; LOADK 0 k\"" + std::string(1024, 'x') + "\";";
    for (int i = 0; i < 9; ++i) top += "MOVE 1 0; CONCAT 0 0 1;";
    top += "SETGLOBAL 0 k\"S\"; NEWTABLE 0 0 0; SETGLOBAL 0 k\"T\"; LOADK 0 k0; SETGLOBAL 0 k\"N\"; RETURN 0 1";
    return lua::chunk(lua::assemble(top, {lua::assemble(body, {}, 3)}));
}

TEST(DamagedData, ARaceScriptThatHoardsMemoryIsStoppedAndTheRaceGoesOn) {
    TempFolder t;
    const fs::path data = damagedCopy(t, [](const fs::path& root) {
        Json scripts = Json::parse(std::ifstream(root / "scripts.json"));
        const std::string lua = lua::base64(hoardingChunk());
        // Called at the race's opening and then by its own timer, whatever the race's state.
        for (const auto& [state, message] :
             {std::pair{"prerace", "stateenter"}, {"prerace", "notifytimer"}, {"racing", "notifytimer"}})
            scripts["handlers"].push_back(
                {{"name", "Hoard"}, {"owner", "PROLOGO_16.2.1"}, {"state", state}, {"message", message}, {"lua", lua}});
        writeText(root / "scripts.json", scripts.dump());
    });
    ProgramResult r;
    {
        const DataLimit limit(rlim_t(1) << 30);
        r = runSorvanne({"--data", data.string(), "--race-test", "16.2.1", "--autodrive", "--seconds", "2", "--size", "64x48"});
    }
    EXPECT_GE(r.status, 0) << "ended by a signal\n" << r.err;
    EXPECT_LT(r.status, 128) << r.err;
    const size_t stopped = r.out.find("\nGuion Hoard: guion con más de 128 MiB de datos vivos\n");
    ASSERT_NE(stopped, std::string::npos) << r.out << r.err;
    // The countdown goes on past it.
    EXPECT_NE(r.out.find("\n  cuenta atrás 1\n", stopped), std::string::npos) << r.out;
}

}  // namespace damaged_script_data
}  // namespace sorvanne::test
