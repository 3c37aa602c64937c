// The files of a garage scene: its description and its collision blob.
#include "garage/GarageScene.h"

#include "core/ByteCursor.h"
#include "core/DataFile.h"
#include "core/DataPath.h"
#include "core/JsonRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvanne {
namespace {

using JsonRead::Reader;

// A triangle is three points of x, y, z; a wall is two points of x, y followed by two heights.
constexpr uint64_t kTriFloats = 9, kWallFloats = 6;

// Takes a door of whatever length; GarageSceneInfo::decode then insists on at least two numbers.
GarageSceneInfo::Frame readFrame(const Reader& r) {
    GarageSceneInfo::Frame f;
    f.door = r.numbers("door");
    f.out = r.numbers("out");
    f.yaw = r.number("yaw");
    return f;
}

GarageSceneInfo::Volume readVolume(const Reader& r) {
    GarageSceneInfo::Volume v;
    v.depth = r.number("depth");
    v.width = r.number("width");
    v.height = r.number("height");
    v.left = r.number("left");
    v.right = r.number("right");
    v.source = r.optionalString("source");
    return v;
}

GarageSceneInfo::Shell readShell(const Reader& r) {
    GarageSceneInfo::Shell s;
    s.back = r.number("back");
    s.front = r.number("front");
    s.left = r.number("left");
    s.right = r.number("right");
    s.ceiling = r.number("ceiling");
    s.gapHalfWidth = r.number("gapHalfWidth");
    s.gapHeight = r.number("gapHeight");
    return s;
}

GarageSceneInfo::Apron readApron(const Reader& r) {
    GarageSceneInfo::Apron a;
    a.area = r.numbers("area");
    a.street = r.optional("street", JsonRead::as::number);
    return a;
}

// A scene may leave out its apron, but one that is given must have its area; only its street is
// optional. The first member that cannot be read throws and ends the reading.
GarageSceneInfo readInfo(const Reader& r) {
    GarageSceneInfo i;
    i.zone = r.string("zone");
    i.kind = r.string("kind");
    i.platform = r.string("platform");
    i.frame = r.get("frame", readFrame);
    i.volume = r.get("volume", readVolume);
    i.shell = r.get("shell", readShell);
    i.apron = r.optional("apron", readApron);
    i.glb = r.string("glb");
    i.collision = r.string("collision");
    return i;
}

bool allFinite(const float* f, size_t n) { return std::all_of(f, f + n, [](float v) { return std::isfinite(v); }); }

}  // namespace

GarageSceneInfo GarageSceneInfo::decode(std::string_view text, const std::string& file) {
    const JsonRead::Json json = DataFile::parse(text, file);
    GarageSceneInfo info;
    try {
        info = readInfo(Reader::file(json, "el archivo"));
    } catch (const Error& e) {
        // The reader knows the document only as "el archivo", so the real file name is put in
        // front here.
        throw Error(file + ": " + e.what());
    }
    // The door is where the scene stands: without x and y it cannot be placed.
    if (info.frame.door.size() < 2) throw Error(file + ": «frame.door» tiene menos de 2 números");
    // Both names come from the description itself, so they are checked before a caller can get
    // them. The pairs hold pointers, which avoids copying the strings.
    for (const auto& [key, name] : {std::pair{"glb", &info.glb}, std::pair{"collision", &info.collision}})
        if (!isSafeRelativePath(*name))
            throw Error(file + ": " + key + " «" + *name + "» sale de la carpeta de datos");
    return info;
}

GarageSceneCollision GarageSceneCollision::decode(std::span<const uint8_t> bytes) {
    GarageSceneCollision c;
    if (collisionFileProblem(bytes)) return c;
    ByteCursor cursor(bytes, {});
    cursor.seek(8, "la cabecera");
    // The counts are read in file order, triangles first, and widened to 64 bits so that the size
    // below cannot overflow even with the largest 32-bit counts.
    const uint64_t triCount = cursor.le32("la cuenta de triángulos"), wallCount = cursor.le32("la cuenta de muros");
    // Asks for the whole payload at once, because the loops below walk a raw pointer with no check
    // of their own. Two triangles and one wall need 4 × (18 + 6) = 96 bytes.
    cursor.need(int64_t(4 * (kTriFloats * triCount + kWallFloats * wallCount)), "los triángulos y los muros");
    const uint8_t* p = cursor.bytes().data() + cursor.offset();
    // Sized for a triangle and used again for walls, which fill only its first six floats.
    float record[kTriFloats];
    c.tris.reserve(size_t(kTriFloats * triCount));
    for (uint64_t i = 0; i < triCount; ++i, p += 4 * kTriFloats) {
        // Copied out because the bytes need not be aligned for floats.
        std::memcpy(record, p, sizeof record);
        if (allFinite(record, kTriFloats)) c.tris.insert(c.tris.end(), record, record + kTriFloats);
    }
    c.walls.reserve(size_t(wallCount));
    // The pointer advances in the loop header, so a record skipped by continue is still stepped
    // over.
    for (uint64_t i = 0; i < wallCount; ++i, p += 4 * kWallFloats) {
        std::memcpy(record, p, 4 * kWallFloats);
        if (!allFinite(record, kWallFloats)) continue;
        // The file may give the two heights either way round: 5 and 2 are stored as 2 and 5,
        // keeping the lower one first as Wall users expect from this struct.
        c.walls.push_back({{record[0], record[1]}, {record[2], record[3]}, std::min(record[4], record[5]),
                           std::max(record[4], record[5])});
    }
    return c;
}

}  // namespace sorvanne
