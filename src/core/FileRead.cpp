#include "core/FileRead.h"

#include "core/Error.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanne {
namespace {

enum class Failure { none, open, notRegular, tooBig, read };

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Failure readWhole(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    // Non-blocking, so opening a FIFO does not wait for a writer; it is refused below.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return Failure::open;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return Failure::read;
    if (!S_ISREG(info.st_mode)) return Failure::notRegular;
    if (info.st_size > kMaxFileBytes) return Failure::tooBig;

    // Read to the end rather than trusting the size, which may change under us. The spare byte
    // sees the end without growing the buffer; a file that grew has it grow in steps, to one byte
    // over the bound at most.
    bytes.resize(size_t(info.st_size) + 1);
    size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (int64_t(done) > kMaxFileBytes) return Failure::tooBig;
            bytes.resize(size_t(std::min<int64_t>(kMaxFileBytes + 1, int64_t(done) + (int64_t(1) << 16))));
        }
        const ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure::read;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    if (int64_t(done) > kMaxFileBytes) return Failure::tooBig;
    bytes.resize(done);
    return Failure::none;
}

}  // namespace

std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    if (readWhole(path, bytes) != Failure::none) return std::nullopt;
    return bytes;
}

std::vector<uint8_t> readFileOrThrow(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    switch (readWhole(path, bytes)) {
    case Failure::none: return bytes;
    case Failure::open: throw Error("no se pudo abrir " + path.string());
    case Failure::notRegular: throw Error("no se pudo leer " + path.string() + ": no es un archivo normal");
    case Failure::tooBig: throw Error("no se pudo leer " + path.string() + ": ocupa más de " + std::to_string(kMaxFileBytes >> 30) + " GiB");
    case Failure::read: break;
    }
    throw Error("no se pudo leer " + path.string());
}

}  // namespace sorvanne
