#include "fx/CarMarkers.h"

#include "core/JsonRead.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

namespace sorvanne::CarMarkers {
namespace {

using JsonRead::Json;
using JsonRead::Reader;
using JsonRead::Typing;

constexpr size_t kHeader = 20;  // GLB header and the first chunk's length and type

uint64_t chunkLength(std::span<const uint8_t> bytes) {
    return uint64_t(bytes[12]) | uint64_t(bytes[13]) << 8 | uint64_t(bytes[14]) << 16 | uint64_t(bytes[15]) << 24;
}

// A JSON number as the float it is read as; beyond float range, the largest float of its sign.
std::optional<float> toFloat(const Json& v, const JsonRead::Place& place) {
    const std::optional<double> d = JsonRead::as::real(v, place);
    if (!d) return std::nullopt;
    return float(std::clamp(*d, double(-FLT_MAX), double(FLT_MAX)));
}

// A coordinate in whole centimetres, truncated toward zero: exact in a double for any finite float.
double centimetres(float v) { return std::trunc(double(v) * 100.0); }

bool safeModel(const std::string& model) {
    return !model.empty() && model.find('/') == std::string::npos && model.find('\\') == std::string::npos &&
           model.find("..") == std::string::npos && model.find('\0') == std::string::npos;
}

// The file's header and first chunk, or nothing when it is no regular file or the chunk does
// not lie inside it.
std::optional<std::vector<uint8_t>> readHead(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size <= kHeader) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(kHeader);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(kHeader))) return std::nullopt;
    const uint64_t length = chunkLength(bytes);
    if (kHeader + length > size) return std::nullopt;
    bytes.resize(kHeader + size_t(length));
    if (!in.read(reinterpret_cast<char*>(bytes.data() + kHeader), std::streamsize(length))) return std::nullopt;
    return bytes;
}

struct Cache {
    std::mutex lock;
    std::map<std::pair<std::filesystem::path, std::string>, std::shared_ptr<const List>> lists;
};

Cache& cache() {
    static Cache c;
    return c;
}

}  // namespace

List parse(std::span<const uint8_t> bytes) {
    List markers;
    if (bytes.size() <= kHeader) return markers;
    // 64 bits: a length near 2^32 must not wrap past the end of the file.
    const uint64_t length = chunkLength(bytes);
    if (kHeader + length > bytes.size()) return markers;
    const std::optional<Json> root =
        JsonRead::treeIfValid(std::string_view(reinterpret_cast<const char*>(bytes.data()) + kHeader, size_t(length)));
    if (!root || !root->is_object()) return markers;

    const Reader top(*root, "", Typing::loose);
    std::set<std::tuple<std::string, double, double, double>> seen;
    for (const Reader& node : top.list("nodes", JsonRead::as::record)) {
        const std::optional<Reader> extras = node.optional("extras", JsonRead::as::record);
        if (!extras) continue;
        for (const Reader& m : extras->list("marcadores", JsonRead::as::record)) {
            const std::optional<std::string> name = m.optionalString("nombre");
            const auto values = m.optional("matriz", JsonRead::each(toFloat));
            if (!name || !values || values->size() != 16) continue;
            Marker marker{*name, glm::mat4(1.0f)};
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) marker.matrix[c][r] = (*values)[size_t(c * 4 + r)];
            const glm::vec4& at = marker.matrix[3];
            if (!seen.emplace(marker.name, centimetres(at.x), centimetres(at.y), centimetres(at.z)).second) continue;
            markers.push_back(std::move(marker));
        }
    }
    return markers;
}

std::shared_ptr<const List> of(const std::string& model, const std::filesystem::path& root) {
    Cache& c = cache();
    const auto key = std::make_pair(root, model);
    {
        const std::lock_guard guard(c.lock);
        if (const auto found = c.lists.find(key); found != c.lists.end()) return found->second;
    }
    // Read without the lock: two first calls may both read, and store equal lists.
    List list;
    if (safeModel(model))
        if (const auto head = readHead(root / "cars" / (model + ".glb"))) list = parse(*head);
    auto shared = std::make_shared<const List>(std::move(list));
    const std::lock_guard guard(c.lock);
    c.lists[key] = shared;
    return shared;
}

}  // namespace sorvanne::CarMarkers
