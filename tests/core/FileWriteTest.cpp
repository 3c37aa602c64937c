/*
 * Exercises whole-file writes in real temporary folders and judges them by what they leave behind:
 * contents, number of entries, permission bits and error text. The failures are real ones, brought
 * about by a file-size limit, a folder sitting at the file's name, a missing folder or missing
 * write permission. One test lowers the limit for good in a child process, another through a
 * scoped helper. Replacing a file is checked together with the copy set aside, whose name depends
 * on the copies already there.
 */
#include "core/FileWrite.h"

#include "core/Error.h"
#include "platform/FileReplace.h"
#include "support/TempFolder.h"
#include "support/WriteFailure.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanne::filewrite_test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so a match with non-empty text
// also shows that the file exists.
std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Run in a child process, whose file-size limit is its own: ends 0 when the write failed as a
// failed write, the old file intact and no temporary file left; a signal ends it otherwise.
[[noreturn]] void writePastTheFileSizeLimit(const fs::path& folder) {
    // Must come before the limit is lowered: a write past it raises SIGXFSZ, whose default action
    // ends the process before any error can be reported.
    platform::keepRunningPastFileSizeLimits();
    const fs::path file = folder / "save.json";
    // The unnamed stream closes at the end of this statement, so "old" is on disk before the limit
    // and the write under test.
    std::ofstream(file) << "old";
    const rlimit limit{4096, 4096};
    // The exit codes tell the steps apart: 3 the limit could not be set, 4 the oversized write
    // went through, 5 the folder was left wrong.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
    try {
        writeFileAtomically(file, std::string(64 * 1024, 'x'));
        std::_Exit(4);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    int entries = 0;
    // save.json alone counts 1; a temporary file left behind would make it 2.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    const int status = contentsOf(file) == "old" && entries == 1 ? 0 : 5;
    fs::remove_all(folder);  // the child's own folder: it ends without running destructors
    std::_Exit(status);
}

TEST(FileWrite, AWritePastTheFileSizeLimitIsAFailedWriteAndTheOldFileStays) {
    // In this style the child starts the test program anew and runs this test up to EXPECT_EXIT,
    // so it makes a TempFolder of its own.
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
    // The second failure on the same path still returns false but adds no line, which is why the
    // expected text names dump once.
    EXPECT_FALSE(writeOutput(t / "dump", "b"));
    EXPECT_FALSE(writeOutput(t / "missing/shot.png", "c")) << "an output's folder is not made unasked";
    EXPECT_TRUE(writeOutput(t / "made/dump.txt", "d", true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no se pudo escribir " + (t / "dump").string() + ": no se pudo sustituir el archivo: es una carpeta\n"
              "no se pudo escribir " + (t / "missing/shot.png").string() + ": no existe la carpeta " +
                  (t / "missing").string() + "\n");
    EXPECT_EQ(contentsOf(t / "made/dump.txt"), "d");
    // The mark outlasts the successful write just before it.
    EXPECT_TRUE(outputFailed());
}

TEST(FileWrite, EachKeptCopyGetsAFreeNameAndNoneIsWrittenOverOrMadeTwice) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> kept;  // copies already there, and what they hold
        const char* keptAs;
        // False when a copy with the same bytes is already there; keptAs then names that older
        // copy.
        bool copied;
    };
    const Case cases[] = {
        {"none kept yet", {}, "f.json.bad", true},
        {"one kept", {{"f.json.bad", "a"}}, "f.json.bad.2", true},
        {"a gap is filled", {{"f.json.bad", "a"}, {"f.json.bad.3", "c"}}, "f.json.bad.2", true},
        {"several kept", {{"f.json.bad", "a"}, {"f.json.bad.2", "b"}, {"f.json.bad.3", "c"}}, "f.json.bad.4", true},
        {"the same bytes kept before", {{"f.json.bad", "a"}, {"f.json.bad.2", "now"}}, "f.json.bad.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempFolder t;
        for (const auto& [name, contents] : c.kept) t.write(name, contents);
        const fs::path file = t.write("f.json", "now");
        ::chmod(file.c_str(), 0600);
        // Asked before the replacement, while the file still holds "now": the name depends on
        // those bytes. In the last row f.json.bad.2 is taken but holds "now" too, so it is the
        // answer rather than f.json.bad.3.
        EXPECT_EQ(asidePath(file), t / c.keptAs);
        replaceKeepingAside(file, "new");
        EXPECT_EQ(contentsOf(file), "new");
        EXPECT_EQ(contentsOf(t / c.keptAs), "now");
        struct stat info {};
        ASSERT_EQ(::stat((t / c.keptAs).c_str(), &info), 0);
        if (c.copied) {
            EXPECT_EQ(info.st_mode & 07777, 0600u) << "a private file's copy stays private";
        }
        for (const auto& [name, contents] : c.kept) {
            if (name != c.keptAs) {
                EXPECT_EQ(contentsOf(t / name), contents) << "kept as it was";
            }
        }
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(t.path())) ++entries;
        // With one copy kept before, 1 + 2 = 3: the old copy, the new one and f.json. With the
        // same bytes kept before, 2 + 1 = 3, as no copy is added.
        EXPECT_EQ(entries, int(c.kept.size()) + (c.copied ? 2 : 1)) << "one copy, no temporary file";
    }
}

// What is at the file stays under its name through writes that fail, is kept aside once, and
// gives way to the first write that works.
TEST(FileWrite, AWriteThatFailsLeavesWhatWasThereUnderItsNameAndKeptOnce) {
    for (const bool regular : {true, false}) {
        SCOPED_TRACE(regular ? "a file, copied" : "a folder, moved and put back");
        const test::TempFolder t;
        const fs::path file = t / "f.json";
        if (regular)
            t.write("f.json", "mine");
        else
            fs::create_directories(file / "inside");
        std::vector<std::string> told;
        {
            // Lasts to the end of this block, so the write after it can succeed. The 4 bytes of
            // "mine" fit under 1024 and can be copied aside, while the 64 KiB replacement cannot
            // be written.
            const test::FileSizeLimit fullDisk(1024);
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    // An attempt that wrongly succeeded would leave told with fewer than two
                    // messages, and the comparison below would catch it.
                    replaceKeepingAside(file, std::string(64 * 1024, 'x'));
                } catch (const Error& e) {
                    told.push_back(e.what());
                }
            }
        }
        EXPECT_EQ(told, std::vector<std::string>(
                            2, "no se pudo escribir el archivo temporal: supera el tamaño de archivo permitido"));
        if (regular) {
            EXPECT_EQ(contentsOf(file), "mine");
            EXPECT_EQ(contentsOf(t / "f.json.bad"), "mine") << "copied once, before the first attempt";
        } else {
            EXPECT_TRUE(fs::is_directory(file / "inside")) << "put back";
            EXPECT_FALSE(fs::exists(t / "f.json.bad"));
        }
        // The second attempt finds "mine" already kept in f.json.bad and makes no further copy.
        EXPECT_FALSE(fs::exists(t / "f.json.bad.2"));

        replaceKeepingAside(file, "new");
        EXPECT_EQ(contentsOf(file), "new");
        EXPECT_TRUE(regular ? contentsOf(t / "f.json.bad") == "mine" : fs::is_directory(t / "f.json.bad/inside"));
        EXPECT_FALSE(fs::exists(t / "f.json.bad.2"));
    }
}

TEST(FileWrite, NothingThereIsNothingKeptAndAFailureToKeepIsTold) {
    const test::TempFolder t;
    replaceKeepingAside(t / "missing.json", "new");
    EXPECT_EQ(contentsOf(t / "missing.json"), "new");
    EXPECT_FALSE(fs::exists(t / "missing.json.bad"));

    // A folder that cannot be written (root ignores permissions: there is nothing to see then).
    const fs::path file = t.write("locked/f.json", "mine");
    // Without write permission the folder's entries can still be found and read, but no copy can
    // be created in it.
    fs::permissions(t / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (::access((t / "locked").c_str(), W_OK) != 0) {
        try {
            replaceKeepingAside(file, "new");
            ADD_FAILURE() << "kept in a folder that cannot be written";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "no se pudo apartar " + file.string() + " como " + file.string() + ".bad: permiso denegado");
        }
        EXPECT_EQ(contentsOf(file), "mine");
    }
    // Gives write permission back, without which the file inside could not be deleted with its
    // folder.
    fs::permissions(t / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace sorvanne::filewrite_test
