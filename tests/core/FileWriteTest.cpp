#include "core/FileWrite.h"

#include "core/Error.h"
#include "platform/FileReplace.h"
#include "support/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace sorvanne::filewrite_test {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Run in a child process, whose file-size limit is its own: ends 0 when the write failed as a
// failed write, the old file intact and no temporary file left; a signal ends it otherwise.
[[noreturn]] void writePastTheFileSizeLimit(const fs::path& folder) {
    platform::keepRunningPastFileSizeLimits();
    const fs::path file = folder / "save.json";
    std::ofstream(file) << "old";
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
    try {
        writeFileAtomically(file, std::string(64 * 1024, 'x'));
        std::_Exit(4);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    const int status = contentsOf(file) == "old" && entries == 1 ? 0 : 5;
    fs::remove_all(folder);  // the child's own folder: it ends without running destructors
    std::_Exit(status);
}

TEST(FileWrite, AWritePastTheFileSizeLimitIsAFailedWriteAndTheOldFileStays) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const test::TempFolder t;
    EXPECT_EXIT(writePastTheFileSizeLimit(t.path()), ::testing::ExitedWithCode(0),
                "no se pudo escribir el archivo temporal: supera el tamaño de archivo permitido");
}

TEST(FileWrite, AnOutputThatCannotBeWrittenIsToldOnceAFileAndMarksTheRun) {
    const test::TempFolder t;
    fs::create_directories(t / "dump");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeOutput(t / "dump", "a"));
    EXPECT_FALSE(writeOutput(t / "dump", "b"));
    EXPECT_FALSE(writeOutput(t / "missing/shot.png", "c")) << "an output's folder is not made unasked";
    EXPECT_TRUE(writeOutput(t / "made/dump.txt", "d", true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no se pudo escribir " + (t / "dump").string() + ": no se pudo sustituir el archivo: es una carpeta\n"
              "no se pudo escribir " + (t / "missing/shot.png").string() + ": no existe la carpeta " +
                  (t / "missing").string() + "\n");
    EXPECT_EQ(contentsOf(t / "made/dump.txt"), "d");
    EXPECT_TRUE(outputFailed());
}

TEST(FileWrite, EachKeptCopyGetsAFreeNameAndNoneIsWrittenOver) {
    struct Case {
        const char* name;
        std::vector<std::string> kept;  // copies already there
        const char* movedTo;
    };
    const Case cases[] = {
        {"none kept yet", {}, "f.json.bad"},
        {"one kept", {"f.json.bad"}, "f.json.bad.2"},
        {"a gap is filled", {"f.json.bad", "f.json.bad.3"}, "f.json.bad.2"},
        {"several kept", {"f.json.bad", "f.json.bad.2", "f.json.bad.3"}, "f.json.bad.4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempFolder t;
        for (const std::string& name : c.kept) t.write(name, name);
        const fs::path file = t.write("f.json", "now");
        EXPECT_EQ(freeAsidePath(file), t / c.movedTo);
        EXPECT_EQ(moveAside(file), t / c.movedTo);
        EXPECT_EQ(contentsOf(t / c.movedTo), "now");
        EXPECT_FALSE(fs::exists(file));
        for (const std::string& name : c.kept) EXPECT_EQ(contentsOf(t / name), name) << "kept as it was";
    }
}

TEST(FileWrite, MovingAsideNothingIsNothingAndAFailureIsTold) {
    const test::TempFolder t;
    EXPECT_EQ(moveAside(t / "missing.json"), std::nullopt);
    EXPECT_FALSE(fs::exists(t / "missing.json.bad"));

    // A folder that cannot be written (root ignores permissions: there is nothing to see then).
    const fs::path file = t.write("locked/f.json", "mine");
    fs::permissions(t / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (::access((t / "locked").c_str(), W_OK) != 0) {
        try {
            moveAside(file);
            ADD_FAILURE() << "moved in a folder that cannot be written";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "no se pudo apartar " + file.string() + " como " + file.string() + ".bad: permiso denegado");
        }
        EXPECT_EQ(contentsOf(file), "mine");
    }
    fs::permissions(t / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace sorvanne::filewrite_test
