#include "platform/gpu/DiskCache.h"

#include "platform/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanne::platform::gpu {
namespace {

constexpr char kMagic[8] = {'S', 'V', 'C', 'A', 'C', 'H', 'E', '1'};
constexpr size_t kHeaderSize = sizeof kMagic + 3 * sizeof(uint64_t);
// Pipeline caches run to a few megabytes; anything far bigger is no entry of ours.
constexpr off_t kMaxEntryBytes = off_t(256) << 20;

void putU64(std::vector<uint8_t>& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t getU64(const uint8_t* p) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
}

uint64_t checksum(const std::string& key, const uint8_t* payload, size_t length) {
    return fnv1a(payload, length, fnv1a(key.data(), key.size()));
}

// The whole of a regular file no bigger than kMaxEntryBytes; none for anything else. The folder
// is the user's: a link, a FIFO or a device in an entry's place must neither block nor flood.
std::optional<std::vector<uint8_t>> readEntry(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxEntryBytes) {
        bytes.emplace(size_t(info.st_size));
        size_t done = 0;
        while (done < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        // A file that shrank while read is no intact entry; one that grew is caught by its header.
        if (done != bytes->size()) bytes.reset();
    }
    ::close(fd);
    return bytes;
}

}  // namespace

uint64_t fnv1a(const void* bytes, size_t length, uint64_t seed) {
    uint64_t hash = seed;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
    return hash;
}

DiskCache::DiskCache(std::filesystem::path folder) : folder_(std::move(folder)) {
    // Whatever is neither a file nor a folder (a link, a FIFO, a device) goes now, whether or not
    // this run asks for its key: the cache never holds one, and every later run finds it clean.
    std::error_code error;
    std::vector<std::filesystem::path> strange;
    for (auto it = std::filesystem::recursive_directory_iterator(folder_, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::filesystem::file_status status = it->symlink_status(error);
        if (error) break;
        if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status))
            strange.push_back(it->path());
    }
    for (const std::filesystem::path& path : strange) std::filesystem::remove(path, error);
}

std::filesystem::path DiskCache::file(const std::string& kind, const std::string& key) const {
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(fnv1a(key.data(), key.size())));
    return folder_ / kind / (std::string(name) + ".bin");
}

std::optional<std::vector<uint8_t>> DiskCache::read(const std::string& kind, const std::string& key) const {
    const auto entry = readEntry(file(kind, key));
    if (!entry) return std::nullopt;
    const std::vector<uint8_t>& bytes = *entry;
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    const uint64_t keyLength = getU64(&bytes[8]), payloadLength = getU64(&bytes[16]), sum = getU64(&bytes[24]);
    const uint64_t rest = bytes.size() - kHeaderSize;
    if (keyLength != key.size() || keyLength > rest || payloadLength != rest - keyLength) return std::nullopt;
    const uint8_t* storedKey = &bytes[kHeaderSize];
    if (std::memcmp(storedKey, key.data(), key.size()) != 0) return std::nullopt;
    const uint8_t* payload = storedKey + keyLength;
    if (checksum(key, payload, payloadLength) != sum) return std::nullopt;
    return std::vector<uint8_t>(payload, payload + payloadLength);
}

bool DiskCache::write(const std::string& kind, const std::string& key, const std::vector<uint8_t>& payload) const {
    std::vector<uint8_t> bytes(kMagic, kMagic + sizeof kMagic);
    putU64(bytes, key.size());
    putU64(bytes, payload.size());
    putU64(bytes, checksum(key, payload.data(), payload.size()));
    bytes.insert(bytes.end(), key.begin(), key.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());

    // Readers never see half an entry; a link in the cache is no entry (read never follows one).
    return !replaceFile(file(kind, key), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        Links::replace);
}

}  // namespace sorvanne::platform::gpu
