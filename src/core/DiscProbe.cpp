/*
 * Identifies a disc image by its boot file. probe() reads the ISO 9660 volume descriptor, follows
 * it to the root directory, finds SYSTEM.CNF there and takes the serial from the boot path in its
 * text. Each step needs the one before, and a failure at any of them gives none. unreadable()
 * separately words why an image cannot be opened.
 */
#include "core/DiscProbe.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <unistd.h>
#include <vector>

namespace sorvanne::DiscProbe {
namespace {

constexpr int64_t kSector = 2048;
// Sizes are taken from the image itself; these two limits bound what is allocated and read for
// them.
constexpr size_t kMaxDirectory = 131072;
constexpr size_t kMaxSystemCnf = 4096;

// Up to `count` bytes at `offset`, read exactly: a buffered stream would read ahead, and an image
// is gigabytes of which the probe takes three small pieces.
std::vector<uint8_t> readAt(int fd, int64_t offset, size_t count) {
    std::vector<uint8_t> bytes(count);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, count - got, off_t(offset + int64_t(got)));
        // An interrupted call is repeated. End of file or another error ends the loop, and the
        // result is then shorter than asked, so callers check its size.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

// Closes the descriptor on every return from probe(). A copy would close it a second time, so do
// not copy one.
struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Little-endian, without a bounds check: the caller makes sure that at + 3 lies inside. Widening
// before the shift keeps the top byte out of the sign bit of an int.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// The SYSTEM.CNF record's (sector, size), walking at most the bytes that were read.
std::optional<std::pair<uint32_t, uint32_t>> findSystemCnf(const std::vector<uint8_t>& dir) {
    size_t p = 0;
    while (p < dir.size()) {
        const size_t length = dir[p];
        if (length == 0) {
            // Directory records do not cross sectors, so a zero length is padding up to the next
            // one: from p = 2100 the walk goes on at 2100 / 2048 * 2048 + 2048 = 4096.
            p = p / kSector * kSector + kSector;
            continue;
        }
        // A name that runs past the bytes read ends the walk; one past its own record is still read.
        if (dir.size() - p < 33) return std::nullopt;
        // The fixed part of a record is 33 bytes, with the name's length in the last of them and
        // the name right after.
        const size_t nameLength = dir[p + 32];
        if (dir.size() - p - 33 < nameLength) return std::nullopt;
        const std::string name = platform::decodeUTF8(std::string_view(reinterpret_cast<const char*>(dir.data() + p + 33), nameLength));
        // A prefix match, because ISO names usually carry a version such as ";1".
        if (upper(name).rfind("SYSTEM.CNF", 0) == 0) return std::pair(u32(dir, p + 2), u32(dir, p + 10));
        p += length;
    }
    return std::nullopt;
}

}  // namespace

bool readsLikeAnImage(std::filesystem::file_type type) {
    return type == std::filesystem::file_type::regular || type == std::filesystem::file_type::block;
}

std::optional<std::string> unreadable(const std::filesystem::path& image) {
    std::error_code error;
    const auto status = std::filesystem::status(image, error);
    if (!std::filesystem::exists(status)) return "no existe";
    // Tested before opening, since opening a pipe could block.
    if (!readsLikeAnImage(status.type())) return "no es un archivo normal";
    if (!std::ifstream(image, std::ios::binary)) return "no se puede leer";
    return std::nullopt;
}

std::optional<Result> probe(const std::filesystem::path& image) {
    std::error_code error;
    if (!readsLikeAnImage(std::filesystem::status(image, error).type())) return std::nullopt;
    // O_NONBLOCK keeps open() from waiting should the path have become a pipe since the status
    // check.
    const OpenFile opened{::open(image.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (opened.fd < 0) return std::nullopt;
    const int file = opened.fd;

    const std::vector<uint8_t> pvd = readAt(file, 16 * kSector, kSector);
    // The descriptor is in sector 16 and its identifier "CD001" starts at byte 1. An image under
    // 17 * 2048 = 34816 bytes gives a short read and ends here.
    if (pvd.size() != kSector || pvd[1] != 'C' || pvd[2] != 'D') return std::nullopt;

    // The root directory's record starts at byte 156, so these are the offsets 2 and 10 that
    // findSystemCnf() uses too.
    const uint32_t rootSector = u32(pvd, 158);
    const uint32_t rootSize = u32(pvd, 166);
    // The offset is computed in 64 bits: sector 2097152 already lies at 4 GiB.
    const std::vector<uint8_t> dir = readAt(file, int64_t(rootSector) * kSector, std::min<size_t>(rootSize, kMaxDirectory));
    if (dir.empty()) return std::nullopt;

    const auto cnf = findSystemCnf(dir);
    if (!cnf) return std::nullopt;
    const std::vector<uint8_t> cnfBytes =
        readAt(file, int64_t(cnf->first) * kSector, std::min<size_t>(cnf->second, kMaxSystemCnf));
    if (cnfBytes.empty()) return std::nullopt;
    const std::string text = platform::decodeUTF8(std::string_view(reinterpret_cast<const char*>(cnfBytes.data()), cnfBytes.size()));

    static const std::regex bootPath(R"(cdrom0:\\([A-Z]{4})_(\d{3})\.(\d{2}))", std::regex::icase);
    std::smatch match;
    if (!std::regex_search(text, match, bootPath)) return std::nullopt;

    // Cuts the eight characters of "cdrom0:\"; upper-casing makes up for the case-insensitive
    // match before the serials are compared.
    const std::string path = upper(match.str().substr(8));  // "SLUS_246.80"
    std::string rest = path.substr(5);
    // "246.80" becomes "24680", which gives the serial "SLUS-24680".
    rest.erase(std::remove(rest.begin(), rest.end(), '.'), rest.end());
    Result result;
    result.serial = path.substr(0, 4) + "-" + rest;
    // Any other serial still yields a result, marked untested, for which knownText() has no text.
    result.kind = result.serial == "SLES-57912"   ? Kind::pal
                  : result.serial == "SLUS-24680" ? Kind::ntscU
                                                  : Kind::untested;
    return result;
}

std::optional<std::string> knownText(Kind kind) {
    switch (kind) {
        case Kind::pal: return "PAL · SLES-57912";
        case Kind::ntscU: return "NTSC-U · SLUS-24680 (Orvel Edition)";
        case Kind::untested: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace sorvanne::DiscProbe
