/*
 * Builds small ISO 9660 images in memory and writes them out as disc fixtures. writeDiscImages
 * chooses the boot text or other content, image() lays out descriptors, directory and file data in
 * one zeroed buffer, and putRecord appends directory records through a cursor it moves along. A
 * record's sector times kSector is the byte offset of its data.
 */
#include "SampleFiles.h"

#include <algorithm>
#include <cstring>

namespace sample {
namespace {

constexpr size_t kSector = 2048;

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Both-endian 32-bit field of ISO 9660.
void putBoth32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put32(b, at, v);
    for (int i = 0; i < 4; ++i) b[at + 4 + i] = uint8_t(v >> (8 * (3 - i)));
}

void putRecord(std::vector<uint8_t>& b, size_t& at, const std::string& name, uint32_t sector, uint32_t size,
               bool directory) {
    // Records have even lengths: a one-byte name gives 35 & ~1 = 34, the 12 bytes of README.TXT;1
    // give 46. The length and name size must each fit one byte.
    const size_t length = (33 + name.size() + 1) & ~size_t(1);
    b[at] = uint8_t(length);
    putBoth32(b, at + 2, sector);
    putBoth32(b, at + 10, size);
    b[at + 25] = directory ? 2 : 0;
    b[at + 32] = uint8_t(name.size());
    std::memcpy(&b[at + 33], name.data(), name.size());
    at += length;
}

// Sectors 16 (primary descriptor), 17 (terminator), 18 (root directory), 19 (the file), then the
// further files at their own sectors.
std::vector<uint8_t> image(const std::string& fileName, const std::string& fileText,
                           const std::vector<DiscFile>& files = {}) {
    size_t sectors = 20;
    // Sizes round up to whole sectors, so 2049 bytes take two; the image ends after the furthest
    // file.
    for (const DiscFile& f : files) sectors = std::max(sectors, f.sector + (f.bytes.size() + kSector - 1) / kSector);
    std::vector<uint8_t> b(sectors * kSector, 0);
    uint8_t* pvd = &b[16 * kSector];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memcpy(pvd + 40, "SAMPLE_DISC", 11);
    // The descriptor embeds its own copy of the root record at offset 156; putRecord advances this
    // cursor, which is not used again.
    size_t root = 16 * kSector + 156;
    putRecord(b, root, std::string(1, '\0'), 18, kSector, true);

    uint8_t* term = &b[17 * kSector];
    term[0] = 255;
    std::memcpy(term + 1, "CD001", 5);
    term[6] = 1;

    size_t at = 18 * kSector;
    putRecord(b, at, std::string(1, '\0'), 18, kSector, true);
    putRecord(b, at, std::string(1, '\1'), 18, kSector, true);
    putRecord(b, at, "README.TXT;1", 19, 0, false);
    putRecord(b, at, fileName, 19, uint32_t(fileText.size()), false);
    // The text must fit sector 19, since a further file may start at 20.
    std::memcpy(&b[19 * kSector], fileText.data(), fileText.size());
    for (const DiscFile& f : files) {
        putRecord(b, at, f.name, f.sector, uint32_t(f.bytes.size()), false);
        std::copy(f.bytes.begin(), f.bytes.end(), b.begin() + std::ptrdiff_t(f.sector * kSector));
    }
    return b;
}

std::string systemCnf(const std::string& bootFile, const std::string& mode) {
    return "BOOT2 = cdrom0:\\" + bootFile + ";1\r\nVER = 1.00\r\nVMODE = " + mode + "\r\n";
}

}  // namespace

void writeDiscImages(const fs::path& discs, const std::vector<DiscFile>& files) {
    writeBytes(discs / "ntsc-u.iso", image("SYSTEM.CNF;1", systemCnf("SLUS_246.80", "NTSC"), files));
    writeBytes(discs / "pal.iso", image("SYSTEM.CNF;1", systemCnf("SLES_579.12", "PAL")));
    writeBytes(discs / "untested.iso", image("SYSTEM.CNF;1", systemCnf("SLPM_123.45", "NTSC")));
    writeBytes(discs / "no-cnf.iso", image("NOTES.TXT;1", "nothing to boot\r\n"));
    // 30000 bytes end before sector 16, which starts at byte 32768.
    writeBytes(discs / "short.bin", std::vector<uint8_t>(30000, 0));
}

}  // namespace sample
