#include "core/Error.h"
#include "core/FileRead.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace sorvanne {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

TEST(FileRead, ReadsTheWholeFile) {
    TempFolder t;
    std::string contents(200000, 'x');  // past any one read's step
    contents[0] = '\0';
    contents.back() = 'z';
    const fs::path path = t.write("a.bin", contents);
    const auto bytes = readFile(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), contents);
    EXPECT_EQ(readFileOrThrow(t.write("empty", "")).size(), 0u);
}

// A folder or a FIFO handed over as a file must be refused at once, never waited on or sized.
TEST(FileRead, RefusesWhatItCannotReadWhole) {
    TempFolder t;
    fs::create_directory(t / "folder");
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
    const fs::path huge = t.write("huge", "");
    fs::resize_file(huge, uint64_t(kMaxFileBytes) + 1);  // sparse: takes no room on the disc

    struct Case {
        fs::path path;
        std::string message;
    };
    const Case cases[] = {
        {t / "missing", "no se pudo abrir " + (t / "missing").string()},
        {t / "folder", "no se pudo leer " + (t / "folder").string() + ": no es un archivo normal"},
        {t / "fifo", "no se pudo leer " + (t / "fifo").string() + ": no es un archivo normal"},
        {huge, "no se pudo leer " + huge.string() + ": ocupa más de 1 GiB"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(readFile(c.path)) << c.path;
        try {
            readFileOrThrow(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

}  // namespace
}  // namespace sorvanne
