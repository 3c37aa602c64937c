/*
 * Checks how DiscProbe recognises a disc from its image: it reads the volume descriptor, walks the
 * root directory to SYSTEM.CNF and takes the serial from the boot path in that file. Most tests
 * build a small image in memory with Image, damage or stretch one part of it, and probe it through
 * a temporary file. Others use sample images, count the bytes read, or check which kinds of file
 * are accepted. Images that do not fit give an empty result.
 */
#include "core/DiscProbe.h"
#include "support/TempFolder.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace sorvanne {
namespace {

constexpr size_t kSector = 2048;

// A minimal image: descriptor at sector 16, root directory from sector 18, files after it.
struct Image {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(40 * kSector, 0);
    // Where the next record goes. Tests also set it by hand, to leave a gap or to overlap the
    // record before.
    size_t dirAt = 18 * kSector;

    // Writes the descriptor's type and CD001, then the first sector and byte size of the root
    // directory inside the root record at offset 156. rootSize is just the size declared: a
    // directory that outgrows the 40 sectors needs bytes resized by the test.
    Image(uint32_t rootSize = kSector, uint8_t type = 1) {
        bytes[16 * kSector] = type;
        std::memcpy(&bytes[16 * kSector + 1], "CD001", 5);
        put32(16 * kSector + 156 + 2, 18);
        put32(16 * kSector + 156 + 10, rootSize);
    }
    void put32(size_t at, uint32_t v) {
        if (bytes.size() < at + 4) bytes.resize(at + 4);
        // Lowest byte first: 18 is stored as 18, 0, 0, 0.
        for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
    }
    // Appends a record naming a file at `sector` holding `text`.
    void record(const std::string& name, uint32_t sector, const std::string& text) {
        // The fixed part of 33 bytes plus the name, rounded up to an even length: SYSTEM.CNF;1 has
        // 12 characters, so 45 becomes 46.
        const size_t length = (33 + name.size() + 1) & ~size_t(1);
        // Written without growing bytes, so dirAt must already lie inside the image.
        bytes[dirAt] = uint8_t(length);
        put32(dirAt + 2, sector);
        put32(dirAt + 10, uint32_t(text.size()));
        bytes[dirAt + 32] = uint8_t(name.size());
        std::memcpy(&bytes[dirAt + 33], name.data(), name.size());
        dirAt += length;
        // Grows before copying, so a file may be put at a sector beyond the present end.
        if (bytes.size() < (sector + 1) * kSector + text.size()) bytes.resize((sector + 1) * kSector + text.size());
        std::memcpy(&bytes[sector * kSector], text.data(), text.size());
    }
    std::optional<DiscProbe::Result> probe() const {
        test::TempFolder t;
        return DiscProbe::probe(t.write("disc.iso", std::string(bytes.begin(), bytes.end())));
    }
};

// Read back as SLUS-24680: the underscore becomes a hyphen and the dot goes.
const std::string kBoot = "BOOT2 = cdrom0:\\SLUS_246.80;1\r\n";

TEST(DiscProbe, SampleImages) {
    const std::string discs = std::string(SORVANNE_SAMPLE_DIR) + "/discs/";
    auto ntsc = DiscProbe::probe(discs + "ntsc-u.iso");
    ASSERT_TRUE(ntsc);
    EXPECT_EQ(ntsc->serial, "SLUS-24680");
    EXPECT_EQ(ntsc->kind, DiscProbe::Kind::ntscU);
    EXPECT_EQ(DiscProbe::probe(discs + "pal.iso")->kind, DiscProbe::Kind::pal);
    // A serial outside the two known discs is still a result, of kind untested; an empty result
    // means that no serial was found.
    EXPECT_EQ(DiscProbe::probe(discs + "untested.iso")->serial, "SLPM-12345");
    EXPECT_EQ(DiscProbe::probe(discs + "untested.iso")->kind, DiscProbe::Kind::untested);
    EXPECT_FALSE(DiscProbe::probe(discs + "short.bin"));
    EXPECT_FALSE(DiscProbe::probe(discs + "no-cnf.iso"));
    EXPECT_FALSE(DiscProbe::probe(discs + "missing.iso"));
}

TEST(DiscProbe, BootPathReading) {
    struct Case {
        const char* name;
        std::string fileName, text;
        std::optional<std::string> serial;
    };
    // The search goes by the cdrom0 path and not by the key before it, so the VER line wins by
    // coming first. The 4096 spaces push the path just past the part of the file that is read.
    const Case cases[] = {
        {"lower case", "system.cnf;1", "BOOT2 = cdrom0:\\slus_246.80;1", "SLUS-24680"},
        {"name only starts with SYSTEM.CNF", "SYSTEM.CNFX;1", kBoot, "SLUS-24680"},
        {"first boot path wins", "SYSTEM.CNF;1", "VER = cdrom0:\\SLES_579.12;1\n" + kBoot, "SLES-57912"},
        {"no boot path", "SYSTEM.CNF;1", "BOOT2 = host:\\x.elf", std::nullopt},
        {"invalid UTF-8 around the path", "SYSTEM.CNF;1", "\xff\xfe" + kBoot + "\xc3", "SLUS-24680"},
        {"boot path past 4096 bytes", "SYSTEM.CNF;1", std::string(4096, ' ') + kBoot, std::nullopt},
        {"other file only", "README.TXT;1", kBoot, std::nullopt},
    };
    for (const Case& c : cases) {
        Image image;
        image.record(c.fileName, 24, c.text);
        const auto result = image.probe();
        EXPECT_EQ(result ? std::optional(result->serial) : std::nullopt, c.serial) << c.name;
    }
}

TEST(DiscProbe, DirectoryWalk) {
    {
        SCOPED_TRACE("a zero length moves to the next sector");
        Image image(2 * kSector);
        image.record("README.TXT;1", 24, "x");
        // The README record takes 46 bytes and zeros follow it. The walk must jump from there to
        // sector 19, which the declared size of two sectors still covers.
        image.dirAt = 19 * kSector;
        image.record("SYSTEM.CNF;1", 25, kBoot);
        EXPECT_TRUE(image.probe());
    }
    {
        SCOPED_TRACE("the set terminator still passes the descriptor check");
        Image image(kSector, 255);
        image.record("SYSTEM.CNF;1", 24, kBoot);
        EXPECT_TRUE(image.probe());
    }
    {
        SCOPED_TRACE("only the first 131072 directory bytes are searched");
        Image image(200000);
        // The record goes at directory offset 131072, beyond the initial 40 sectors, so the image
        // has to grow before record writes there. Sector 200 lies past the end of the directory,
        // so the file's text overwrites none of it.
        image.bytes.resize(18 * kSector + 200000 + kSector);
        image.dirAt = 18 * kSector + 131072;
        image.record("SYSTEM.CNF;1", 200, kBoot);
        EXPECT_FALSE(image.probe());
    }
}

// Bytes this thread has read so far, and the bytes the asking itself read.
std::pair<uint64_t, uint64_t> bytesRead() {
    char text[1024];
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {0, 0};
    // One byte is kept back for the terminator that strstr and stoull need.
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return {0, 0};
    text[n] = 0;
    const char* rchar = std::strstr(text, "rchar: ");
    // The count was taken before this read was added to it, so a later count includes these n
    // bytes and the caller must subtract them.
    return {rchar ? std::stoull(rchar + 7) : 0, uint64_t(n)};
}

// Images are gigabytes: the probe reads the descriptor, at most 131,072 directory bytes and at
// most 4096 of SYSTEM.CNF, nothing around them.
TEST(DiscProbe, ReadsAtMostTheThreePieces) {
    Image image(200000);
    image.bytes.resize(18 * kSector + 200000 + kSector);
    // Both limits are passed on purpose, with a directory of 200000 bytes and a file of more than
    // 10000, so the total must come to exactly 2048 + 131072 + 4096 = 137216.
    image.record("SYSTEM.CNF;1", 200, kBoot + std::string(10000, ' '));
    test::TempFolder t;
    const auto path = t.write("disc.iso", std::string(image.bytes.begin(), image.bytes.end()));
    const auto [before, asking] = bytesRead();
    if (before == 0) GTEST_SKIP() << "no /proc/thread-self/io";
    EXPECT_TRUE(DiscProbe::probe(path));
    EXPECT_EQ(bytesRead().first - before - asking, 2048u + 131072u + 4096u);
}

// A record's length only moves the walk on: its name is read wherever it lies within the bytes read.
TEST(DiscProbe, RecordLengthsOnlyMoveTheWalk) {
    {
        SCOPED_TRACE("record longer than the directory read");
        Image image(100);
        image.record("SYSTEM.CNF;1", 24, kBoot);
        // The length of 200 leads past the directory's 100 bytes and ends the walk, but this
        // record's own name lies within them and has been read by then.
        image.bytes[18 * kSector + 0] = 200;
        EXPECT_TRUE(image.probe());
    }
    {
        SCOPED_TRACE("name longer than its record");
        Image image;
        image.record("SYSTEM.CNF;1", 24, kBoot);
        // 33 + 250 = 283 bytes go past the 46 of the record but stay within the 2048 of the
        // directory, and the name needs only to start with SYSTEM.CNF.
        image.bytes[18 * kSector + 32] = 250;
        EXPECT_TRUE(image.probe());
    }
    {
        SCOPED_TRACE("a record shorter than its fixed part");
        Image image;
        image.record("README.TXT;1", 24, "x");
        image.bytes[18 * kSector + 0] = 20;
        // The second record starts inside the first and overwrites its name length with a zero
        // byte of its own size field, so the walk finds SYSTEM.CNF at the next step.
        image.dirAt = 18 * kSector + 20;
        image.record("SYSTEM.CNF;1", 25, kBoot);
        EXPECT_TRUE(image.probe());
    }
}

// Damaged images end in "not recognised", never in a read past the data.
TEST(DiscProbe, DamagedImagesAreNotRecognised) {
    {
        SCOPED_TRACE("name running past the directory read");
        Image image(100);
        image.record("SYSTEM.CNF;1", 24, kBoot);
        // 33 + 80 = 113, which is past the 100 directory bytes.
        image.bytes[18 * kSector + 32] = 80;
        EXPECT_FALSE(image.probe());
    }
    {
        SCOPED_TRACE("fixed part of a record running past the directory read");
        Image image(100);
        image.record("README.TXT;1", 24, "x");
        // The next record would start at 80, and its 33 fixed bytes would end at 113, past the 100
        // that were read.
        image.bytes[18 * kSector + 0] = 80;
        EXPECT_FALSE(image.probe());
    }
    {
        SCOPED_TRACE("directory cut short by the end of the file");
        Image image;
        image.record("SYSTEM.CNF;1", 24, kBoot);
        // 40 bytes cut through the record's name, which ends at 45.
        image.bytes.resize(18 * kSector + 40);
        EXPECT_FALSE(image.probe());
    }
    {
        SCOPED_TRACE("root extent far beyond the file");
        Image image;
        // Times 2048 this is an offset of about 8.8 million million bytes, which does not fit in
        // 32 bits.
        image.put32(16 * kSector + 156 + 2, 0xFFFFFFFF);
        EXPECT_FALSE(image.probe());
    }
    {
        SCOPED_TRACE("no CD in the descriptor");
        Image image;
        image.record("SYSTEM.CNF;1", 24, kBoot);
        image.bytes[16 * kSector + 1] = 'X';
        EXPECT_FALSE(image.probe());
    }
}

// A disc drive is read like its image; what gives bytes regardless of the offset asked is no image.
TEST(AllowanceDiscProbe, ADiscDriveReadsLikeAnImage) {
    using Type = std::filesystem::file_type;
    const struct {
        Type type;
        bool image;
    } cases[] = {{Type::regular, true},    {Type::block, true},  {Type::character, false},
                 {Type::fifo, false},      {Type::socket, false}, {Type::directory, false},
                 {Type::not_found, false}};
    for (const auto& c : cases) EXPECT_EQ(DiscProbe::readsLikeAnImage(c.type), c.image) << int(c.type);

    test::TempFolder t;
    const std::filesystem::path pipe = t / "tubo";
    // Opening a pipe for reading normally waits for a writer, so the probe has to judge the type
    // of the file first or this test would hang.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_EQ(DiscProbe::unreadable(pipe), "no es un archivo normal");
    EXPECT_FALSE(DiscProbe::probe(pipe)) << "refused before it is opened: nothing writes to it";
}

TEST(DiscProbe, KnownTexts) {
    EXPECT_EQ(DiscProbe::knownText(DiscProbe::Kind::pal), "PAL · SLES-57912");
    EXPECT_EQ(DiscProbe::knownText(DiscProbe::Kind::ntscU), "NTSC-U · SLUS-24680 (Orvel Edition)");
    // An untested disc has no text of its own, so callers must handle the empty result.
    EXPECT_FALSE(DiscProbe::knownText(DiscProbe::Kind::untested));
}

}  // namespace
}  // namespace sorvanne
