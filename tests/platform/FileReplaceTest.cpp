/*
 * Checks replaceFile and createFile on a real temporary folder: what ends up in the file, its
 * permission bits, what happens to symbolic links and which step a failure names. Both return an
 * empty optional on success, so ASSERT_FALSE means that the write worked. Counting folder entries
 * afterwards shows that no temporary file stayed behind.
 */
#include "platform/FileReplace.h"
#include "support/TempFolder.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace sorvanne::platform::replacetest {
namespace {

namespace fs = std::filesystem;
using Step = ReplaceFailure::Step;

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// stat follows links, so for a link this gives the bits of its target. The mask strips the file
// type and keeps the permission, set-id and sticky bits.
mode_t modeOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

// Counts direct children only, hidden names included, so a leftover temporary file shows up
// whatever it is called.
int entries(const fs::path& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(FileReplace, KeepsTheFilesPermissionBits) {
    const test::TempFolder t;
    for (const mode_t mode : {0600, 0640, 0644, 0755}) {
        const fs::path file = t.write("f.json", "old");
        ::chmod(file.c_str(), mode);
        ASSERT_FALSE(replaceFile(file, "new"));
        EXPECT_EQ(contentsOf(file), "new");
        EXPECT_EQ(modeOf(file), mode) << std::oct << mode;
    }
    // A new file gets what the umask leaves of the usual bits, not a temporary file's 0600.
    const mode_t mask = ::umask(022);
    ASSERT_FALSE(replaceFile(t / "new/deeper/g.json", "x"));
    ::umask(mask);
    EXPECT_EQ(modeOf(t / "new/deeper/g.json"), mode_t(0644));
    EXPECT_EQ(entries(t.path()), 2);  // f.json, new/: no temporary file left
}

TEST(FileReplace, WritesThroughSymbolicLinksAndKeepsThem) {
    const test::TempFolder t;
    struct Case {
        const char* name;
        // A relative target is resolved from the folder of the link, not from the working
        // directory, so ../b leads from a/ to b/.
        std::vector<std::pair<std::string, std::string>> links;  // link → what it names
        std::string target;
    };
    const Case cases[] = {
        {"absolute", {{"a/settings.json", (t / "b/real.json").string()}}, "b/real.json"},
        {"relative", {{"a/settings.json", "../b/real.json"}}, "b/real.json"},
        {"a chain", {{"a/settings.json", "hop.json"}, {"a/hop.json", "../b/real.json"}}, "b/real.json"},
        {"dangling: the target is made", {{"a/settings.json", "../c/made.json"}}, "c/made.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from empty folders; for the dangling link this means that c/ itself
        // has to be created too.
        fs::remove_all(t / "a"), fs::remove_all(t / "b"), fs::remove_all(t / "c");
        fs::create_directories(t / "a");
        if (c.target == "b/real.json") {
            t.write("b/real.json", "old");
            // 0640 differs from the 0644 a new file would usually get, so the check below shows
            // that the target's bits were carried over and not made afresh.
            fs::permissions(t / "b/real.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        for (const auto& [link, to] : c.links) fs::create_symlink(to, t / link);
        ASSERT_FALSE(replaceFile(t / "a/settings.json", "new"));
        EXPECT_TRUE(fs::is_symlink(t / "a/settings.json"));
        EXPECT_EQ(contentsOf(t / c.target), "new");
        if (c.target == "b/real.json") {
            EXPECT_EQ(modeOf(t / c.target), mode_t(0640));
        }
        // Only the links may be in a/, with no temporary file beside them.
        EXPECT_EQ(entries(t / "a"), int(c.links.size()));
    }
}

TEST(FileReplace, ALinkIsReplacedItselfWhenItNamesNoRegularFileOrWhenAsked) {
    const test::TempFolder t;
    // A pipe is no regular file whose contents could be swapped, so the link to it gives way to a
    // plain file and the pipe stays.
    ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0644), 0);
    t.write("real.json", "old");
    fs::create_symlink(t / "pipe", t / "to-pipe.json");
    fs::create_symlink(t / "real.json", t / "cache-entry");

    ASSERT_FALSE(replaceFile(t / "to-pipe.json", "new"));
    ASSERT_FALSE(replaceFile(t / "cache-entry", "new", Links::replace));
    for (const char* replaced : {"to-pipe.json", "cache-entry"}) {
        // symlink_status looks at the entry itself; is_regular_file on the bare path would follow
        // a link and pass even if it had survived.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t / replaced))) << replaced;
        EXPECT_EQ(contentsOf(t / replaced), "new") << replaced;
    }
    EXPECT_TRUE(fs::is_fifo(t / "pipe"));
    EXPECT_EQ(contentsOf(t / "real.json"), "old");
}

TEST(FileReplace, FailuresNameTheStepAndLeaveNothingBehind) {
    const test::TempFolder t;
    // A link that names itself can never be resolved, which the system reports as ELOOP.
    fs::create_symlink("loop.json", t / "loop.json");
    t.write("notafolder", "x");
    fs::create_directories(t / "folder.json/inside");

    std::optional<ReplaceFailure> failed = replaceFile(t / "loop.json", "x");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, Step::followLink);
    EXPECT_EQ(failed->code, ELOOP);
    EXPECT_EQ(failed->where, t / "loop.json");

    // The parent is a regular file, so the failure comes while making the folder, before anything
    // is written.
    failed = replaceFile(t / "notafolder/f.json", "x");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, Step::makeFolder);

    // Here the failure comes at the last step, since a file cannot be renamed over a folder. The
    // temporary file already exists by then and must be removed, which the count of 3 confirms.
    failed = replaceFile(t / "folder.json", "x");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, Step::rename);
    EXPECT_EQ(failed->code, EISDIR);
    EXPECT_TRUE(fs::is_directory(t / "folder.json/inside"));
    EXPECT_EQ(entries(t.path()), 3);
}

TEST(FileReplace, ANewFileIsMadeWholeWithItsBitsAndNeverOverAnother) {
    const test::TempFolder t;
    const fs::path taken = t.write("f.json.bad", "kept");
    ASSERT_FALSE(createFile(t / "f.json.bad.2", "copy", 0600));
    EXPECT_EQ(contentsOf(t / "f.json.bad.2"), "copy");
    EXPECT_EQ(modeOf(t / "f.json.bad.2"), mode_t(0600));
    // Unlike replaceFile, createFile must fail on a taken name. The check is part of the final
    // step, so the failure names rename with EEXIST and the old contents stay.
    const std::optional<ReplaceFailure> failed = createFile(taken, "copy", 0644);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->step, Step::rename);
    EXPECT_EQ(failed->code, EEXIST);
    EXPECT_EQ(contentsOf(taken), "kept");
    EXPECT_EQ(entries(t.path()), 2);  // no temporary file left
}

}  // namespace
}  // namespace sorvanne::platform::replacetest
