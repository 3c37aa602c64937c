#pragma once

// The records of one converted front-end package (frontend/packages/<name>.json).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

struct FEJResource {
    int64_t index = 0;
    uint32_t id = 0;
    std::string name;
    int64_t type = 0;
    std::string hash;
};

struct FEJString {
    std::string text;
    std::optional<uint32_t> label;
    uint32_t format = 0;
    int32_t leading = 0;
    uint32_t maxWidth = 0;
};

struct FEJMulti {
    std::vector<uint32_t> tex;
    std::vector<uint32_t> texFlags;
};

struct FEJKey {
    int64_t t = 0;
    std::vector<float> v;
};

struct FEJTrack {
    int64_t param = 0;
    int64_t size = 0;
    int64_t interp = 0;
    int64_t action = 0;
    int64_t length = 0;
    int64_t offset = 0;
    std::vector<FEJKey> keys;
};

struct FEJEvent {
    uint32_t id = 0;
    uint32_t target = 0;
    int64_t t = 0;
};

struct FEJScript {
    uint32_t id = 0;
    int64_t length = 0;
    uint32_t flags = 0;
    std::optional<uint32_t> chainTo;
    std::vector<FEJTrack> tracks;
    std::vector<FEJEvent> events;
};

// One step of a response. Commands: 0 start script, 1 post, 2 call the game, 256 focus,
// 768 if, 769 if not, 1280 else, 1281 end if.
struct FEJResp {
    uint32_t id = 0;
    uint32_t param = 0;
    std::optional<std::string> paramString;
    uint32_t target = 0;
};

struct FEJResponse {
    uint32_t msg = 0;
    std::vector<FEJResp> responses;
};

struct FEJTarget {
    uint32_t msg = 0;
    std::vector<uint32_t> guids;
};

struct FEJObject {
    uint32_t guid = 0;
    uint32_t nameHash = 0;
    int64_t type = 0;
    uint32_t flags = 0;
    int64_t resIndex = 0;
    std::optional<uint32_t> parent;
    std::vector<float> data;
    std::optional<uint32_t> imageFlags;
    std::optional<FEJString> string;
    std::optional<FEJMulti> multi;
    std::vector<FEJScript> scripts;
    std::vector<FEJResponse> responses;
};

struct FEJPackage {
    // Objects a package runs: each is stepped, evaluated and sorted for drawing every frame, so a
    // file of millions must not stall every frame. The bound stays above what one frame's vertex
    // buffer can draw (20,000 images). Those past it are read, so a bad one still makes the
    // package unreadable, but not kept.
    static constexpr size_t kMaxObjects = 32768;

    std::string name;
    std::vector<FEJResource> resources;
    std::vector<FEJObject> objects;  // the first kMaxObjects of the file's
    size_t objectCount = 0;          // how many the file lists
    std::vector<FEJResponse> responses;
    std::vector<FEJTarget> targets;
    int64_t buttons = 0;

    // The whole package, strictly: a missing required key or a value of the wrong type or range
    // throws Error naming `fileName` and the place.
    static FEJPackage decode(std::string_view text, const std::string& fileName);
};

// Object types, flag bits and value slots that the runtime and its clients act on.
namespace FEObjType {
inline constexpr int64_t image = 1, text = 2, group = 5, cornerImage = 9, multiImage = 12;
}
namespace FEFlag {
inline constexpr uint32_t hidden = 0x1, packageText = 0x2, hiddenForGood = 0x8, rawText = 0x20, rawDollar = 0x800;
}
namespace FESlot {
inline constexpr int color = 0, pivot = 4, position = 7, rotation = 10, size = 14, texRect = 17, pivotRot = 33;
}

// Unsigned 32-bit hexadecimal text (digits in either case, an optional leading "+", "-" only for
// zero); none when it does not parse or does not fit.
std::optional<uint32_t> parseHex32(std::string_view text);

}  // namespace sorvanne
