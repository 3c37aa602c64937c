/*
 * Turns a car's GLB file into a model for AI cars and poses its parts every frame. Building picks
 * the primitives to draw, sets tyres and brakes on their axles, prefixes node names with a slot
 * number, and derives the local matrix that centres the car and rests its lowest point at zero.
 * Posing then fills one matrix per slot, so both must agree on the layout: 0 for the body, 1 to 4
 * for tyres, 5 to 8 for brakes, then an intact and a damaged slot for each damage part.
 */
#include "ai/AIModel.h"

#include "core/FileRead.h"
#include "core/GLBLoad.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/MathUtil.h"
#include "core/Warn.h"
#include "render/GPUMesh.h"
#include "vehicle/Car.h"
#include "vehicle/Damage.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace sorvanne {
namespace {

const glm::vec3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};
constexpr std::string_view kDamaged = "DAMAGE1_";

void grow(AABB& box, const GLBPrimitive& prim, const glm::mat4& m = glm::mat4(1.0f)) {
    for (const Vertex& v : prim.vertices) {
        const glm::vec3 p(m * glm::vec4(v.px, v.py, v.pz, 1.0f));
        box.min = glm::min(box.min, p);
        box.max = glm::max(box.max, p);
    }
}

// Names come from data files: one may only name a file of cars/.
bool validName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Holds for a box that started as AABB::empty and that no vertex has grown; a single vertex gives
// equal corners and counts as not empty.
bool isEmpty(const AABB& box) { return box.min.x > box.max.x; }

bool namesHeadlight(const std::string& nodeName) {
    std::string upper = nodeName;
    // The lambda takes unsigned char because toupper is undefined for negative values, which plain
    // char may hold for non-ASCII bytes.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper.find("HEADLIGHT") != std::string::npos;
}

// Element i of an optional list, or `fallback`.
float at(const std::optional<std::vector<float>>& list, size_t i, float fallback) {
    return list && i < list->size() ? (*list)[i] : fallback;
}

std::optional<AIModel::FlareKind> flareKind(const std::string& name) {
    // The first three are hashes of the names the converter could not resolve.
    static const std::pair<const char*, AIModel::FlareKind> kMarkers[] = {
        {"1e4150b4", AIModel::FlareKind::red},     {"e662c161", AIModel::FlareKind::blue},
        {"b4348dba", AIModel::FlareKind::white},   {"COPLIGHTRED", AIModel::FlareKind::red},
        {"COPLIGHTBLUE", AIModel::FlareKind::blue}, {"COPLIGHTWHITE", AIModel::FlareKind::white}};
    for (const auto& [marker, kind] : kMarkers)
        if (name == marker) return kind;
    return std::nullopt;
}

// The damage-part index of a damaged piece ("DAMAGE1_" + part name, kit 0); none for anything else.
std::optional<int> damagedPart(const GLBPrimitive& prim) {
    const auto& piece = prim.piece;
    // A piece without a kit number counts as kit 0 here, unlike in visible, where a missing kit
    // has rules of its own.
    if (!piece || piece->kind != "dano" || piece->kit.value_or(0) != 0) return std::nullopt;
    if (!std::string_view(piece->slot).starts_with(kDamaged)) return std::nullopt;
    return DamageParts::index(std::string_view(piece->slot).substr(kDamaged.size()));
}

// Node names of the wheel meshes that are copied to the axles. The rear names may equal the front
// ones, and a name that is not set matches no node.
struct Wheels {
    std::optional<std::string> frontTire, rearTire, frontBrake, rearBrake;

    bool contains(const std::string& node) const {
        return node == frontTire || node == rearTire || node == frontBrake || node == rearBrake;
    }
};

// The output primitives, each renamed "<slot>|<node>", and the bounds the body and wheels span.
struct Output {
    std::vector<GLBPrimitive> prims;
    AABB bounds = AABB::empty();

    // Bounds grow only when a matrix is given, and before the primitive is moved into the list.
    // The matrix serves the bounds alone: the stored vertices stay as passed in, since a wheel's
    // rest pose is applied later by partMatrices.
    void add(GLBPrimitive prim, int slot, const glm::mat4* boundsMatrix) {
        if (boundsMatrix) grow(bounds, prim, *boundsMatrix);
        prim.nodeName = std::to_string(slot) + "|" + prim.nodeName;
        prims.push_back(std::move(prim));
    }
};

// Tyres and brakes of each usable tyre entry set on their axles; returns the last built wheel's radius.
float addWheels(AIModel& model, Output& out, const std::vector<const GLBPrimitive*>& kept, const Wheels& wheels,
                const CarAttribs& attribs) {
    const glm::mat4 identity(1.0f);
    const glm::mat4 mirror = glm::scale(identity, glm::vec3(1, -1, 1));
    const auto primsOf = [&](const std::optional<std::string>& node) {
        std::vector<const GLBPrimitive*> found;
        if (node)
            for (const GLBPrimitive* p : kept)
                if (p->nodeName == *node) found.push_back(p);
        return found;
    };
    float radius = 0.33f;
    const auto& tires = *attribs.tires;
    // Entries 0 and 1 are the front axle, 2 and 3 the rear; further ones are ignored. An entry
    // needs x, y, z and radius to be used.
    for (size_t j = 0; j < std::min<size_t>(tires.size(), 4); ++j) {
        const std::vector<float>& entry = tires[j];
        if (entry.size() < 4) continue;
        const float x = entry[0], y = entry[1], z = entry[2], r = entry[3];
        const bool front = j < 2;
        const size_t end = front ? 0 : 1;

        const auto tyres = primsOf(front ? wheels.frontTire : wheels.rearTire);
        AABB box = AABB::empty();
        for (const GLBPrimitive* t : tyres) grow(box, *t);
        // With no tyre mesh the size is zero, which leaves both scales below at 1 instead of
        // dividing by zero.
        const glm::vec3 size = isEmpty(box) ? glm::vec3(0.0f) : box.max - box.min;

        float w = 1;
        if (attribs.kitWidthScale && !attribs.kitWidthScale->empty()) {
            const std::vector<float>& row = attribs.kitWidthScale->front();
            // A width factor of zero is treated as not given, so the tyre keeps its width.
            if (end < row.size() && row[end] != 0) w = row[end];
        }
        const float target = attribs.skidWidth && j < attribs.skidWidth->size() ? w * (*attribs.skidWidth)[j] : 0;
        // Stretches the mesh to the wanted width: a 0.2 m tyre with a target of 0.25 is scaled by
        // 1.25, which makes halfW 0.125.
        const float scaleY = target > 0 && size.y > 0 ? target / size.y : 1;
        const float halfX = size.x / 2;
        // X and Z share this scale so the tyre stays round: a mesh radius of 0.3 with a wanted
        // 0.33 gives 1.1.
        const float radiusScale = halfX > 0 && r > 0 ? r / halfX : 1;
        const float halfW = size.y * scaleY / 2;

        // Half a tyre width inside the outer face, which the kit offset pushes outward.
        const float offset = at(front ? attribs.kitOffsetFront : attribs.kitOffsetRear, 0, 0) * 0.001f;
        // The offset moves away from the centre line on both sides. With y 0.8, an offset of 0.02
        // and halfW 0.125, the axle lands at 0.695; with y -0.8 it lands at -0.695.
        const float u = y >= 0 ? y + offset : y - offset;
        const float axleY = u > 0 ? u - halfW : u + halfW;
        const float c = at(attribs.camber, end, 0);
        // One unit of camber is 7 degrees, so 0.5 tilts by 3.5. Opposite signs on the two sides
        // make the wheels lean symmetrically.
        const float camber = (j == 0 || j == 3 ? 1.0f : -1.0f) * c * 7 * kPi / 180;
        const glm::vec3 axle(x, axleY, z + at(attribs.feCompression, end, 0) - 0.03f * c);
        const glm::mat4 rest = glm::rotate(glm::translate(identity, axle), camber, kX);

        // Wheels 0 and 3 sit on the other side: their outer faces turn outward.
        const bool otherSide = j == 0 || j == 3;
        glm::mat4 turn = identity;
        // Both choices face the tyre the other way. Seen from outside, the half turn leaves the
        // spoke pattern as it was, while the mirror reverses it.
        if (otherSide) turn = attribs.spokes && (*attribs.spokes & 0x80) ? mirror : glm::rotate(identity, kPi, kZ);
        // Read from right to left: scale, shift, then turn. The shift uses the already scaled half
        // width, so it must come after the scale.
        const glm::mat4 tyreMatrix = turn * glm::translate(identity, glm::vec3(0, -halfW, 0)) *
                                     glm::scale(identity, glm::vec3(radiusScale, scaleY, radiusScale));
        // Slots follow the built wheels, as partMatrices poses them: a skipped entry leaves no tyre behind.
        const int wheel = int(model.wheelAxles.size());
        for (const GLBPrimitive* t : tyres) out.add(Car::transformed(*t, tyreMatrix), 1 + wheel, &rest);

        float markerY = 0;
        // The marker is looked up on the first tyre primitive, and only the sideways part of its
        // translation is used. Without one the brake sits at zero.
        if (!tyres.empty())
            if (const auto it = tyres[0]->markers.find(front ? "FRONT_BRAKE" : "REAR_BRAKE"); it != tyres[0]->markers.end())
                markerY = it->second[3][1];
        // The brake mesh keeps its own size; only the marker's distance follows the tyre's width
        // scale. It is mirrored on the other side whatever the spokes flag says.
        const glm::mat4 brakeMatrix =
            (otherSide ? mirror : identity) * glm::translate(identity, glm::vec3(0, scaleY * markerY - halfW, 0));
        for (const GLBPrimitive* b : primsOf(front ? wheels.frontBrake : wheels.rearBrake))
            out.add(Car::transformed(*b, brakeMatrix), 5 + wheel, &rest);

        model.wheelAxles.push_back(axle);
        model.wheelCamber.push_back(camber);
        model.wheelFront.push_back(front);
        // Without a given radius the mesh's own is used, which is zero when there is no tyre mesh;
        // build raises that to its minimum.
        radius = r > 0 ? r : halfX * radiusScale;
    }
    return radius;
}

}  // namespace

// Decides which primitives make up the stock, undamaged car. The result has one flag per input, in
// the same order, which build relies on when it pairs them by index.
std::vector<bool> AIModel::visible(const std::vector<GLBPrimitive>& prims) {
    // Slots and kits that have a whole, undamaged piece: their "DAMAGE0" stand-ins are not drawn.
    std::set<std::pair<std::string, int>> whole;
    for (const GLBPrimitive& p : prims)
        if (p.piece && p.piece->kit && p.piece->variant != "DAMAGE0" && p.piece->kind != "dano")
            whole.emplace(p.piece->slot, *p.piece->kit);
    std::vector<bool> out;
    out.reserve(prims.size());
    for (const GLBPrimitive& p : prims) {
        if (!p.piece) {
            out.push_back(true);
            continue;
        }
        const CarPiece& piece = *p.piece;
        // Without a kit number a piece must be stock and not a "capo"; with one, the kit must be
        // 0. A "DAMAGE0" piece goes only if its slot and kit also have a whole piece, so a slot
        // with nothing else is not left empty.
        const bool dropped = piece.kind == "dano" || piece.kind == "calcomania" || (piece.kit && *piece.kit != 0) ||
                             (!piece.kit && (piece.kind == "capo" || !piece.stock)) ||
                             (piece.variant == "DAMAGE0" && piece.kit && whole.count({piece.slot, *piece.kit})) ||
                             piece.slot == "UNIVERSAL_SPOILER_BASE";
        out.push_back(!dropped);
    }
    return out;
}

namespace {

// The markers of a GLB's bytes; a JSON chunk that does not parse is told, naming `file`, when
// there is one.
std::vector<AIModel::Flare> markersOf(std::span<const uint8_t> bytes, const std::filesystem::path* file) {
    using Flare = AIModel::Flare;
    std::vector<Flare> flares;
    // A GLB starts with a 12-byte header and the 8-byte header of its first chunk, so JSON text
    // begins at byte 20 and shorter input holds none.
    if (bytes.size() <= 20) return flares;
    // The chunk length is little-endian. Kept in 64 bits, the sum with 20 in the next check cannot
    // wrap around for a huge length.
    const uint64_t length = uint64_t(bytes[12]) | uint64_t(bytes[13]) << 8 | uint64_t(bytes[14]) << 16 |
                            uint64_t(bytes[15]) << 24;
    if (bytes.size() < 20 + length) return flares;
    using JsonRead::Json;
    std::optional<Json> root;
    try {
        root = JsonRead::tree(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 20, size_t(length)));
    } catch (const Json::exception& e) {
        if (file) warn("IA: " + file->string() + ": bloque JSON: " + JsonRead::whyNotJson(e) + "; sin luces de policía");
        return flares;
    }
    if (!root->is_object()) return flares;
    const auto nodes = root->find("nodes");
    if (nodes == root->end() || !nodes->is_array()) return flares;
    // Types are checked at each level, so a malformed node or marker is skipped on its own and the
    // rest are still read.
    for (const Json& node : *nodes) {
        if (!node.is_object()) continue;
        const auto extras = node.find("extras");
        if (extras == node.end() || !extras->is_object()) continue;
        const auto markers = extras->find("marcadores");
        if (markers == extras->end() || !markers->is_array()) continue;
        for (const Json& marker : *markers) {
            if (!marker.is_object()) continue;
            const auto name = marker.find("nombre");
            const auto matrix = marker.find("matriz");
            if (name == marker.end() || !name->is_string() || matrix == marker.end() || !matrix->is_array() ||
                matrix->size() != 16)
                continue;
            const auto kind = flareKind(name->get<std::string>());
            if (!kind || !std::all_of(matrix->begin(), matrix->end(), [](const Json& v) { return v.is_number(); }))
                continue;
            // The matrix is stored by columns, so elements 12 to 14 are its translation: values
            // ending in 1, 2, 3, 1 place the light at (1, 2, 3).
            flares.push_back({{(*matrix)[12].get<float>(), (*matrix)[13].get<float>(), (*matrix)[14].get<float>()}, *kind});
        }
    }
    return flares;
}

}  // namespace

// A file that cannot be read gives an empty list, the same as a file without markers.
std::vector<AIModel::Flare> AIModel::copLightMarkers(const std::filesystem::path& file) {
    const auto bytes = readFile(file);
    return bytes ? markersOf(*bytes, &file) : std::vector<Flare>{};
}

std::vector<AIModel::Flare> AIModel::copLightMarkers(std::span<const uint8_t> bytes) { return markersOf(bytes, nullptr); }

// Returns null for a bad name, a file that does not load, a car with no visible geometry or a
// failed mesh upload. Without a device or textures it still returns a model with sizes, wheels and
// lights, but no mesh.
std::shared_ptr<const AIModel> AIModel::build(platform::gpu::Device* device, const GameData& data,
                                              TextureCache* textures, const std::string& name) {
    if (!validName(name)) {
        warn("IA: nombre de modelo no válido: \"" + name + "\"");
        return nullptr;
    }
    const std::filesystem::path path = data.root / "cars" / (name + ".glb");
    const std::optional<GLBFile> parsed = GLB::load(path, GLBFailure::warn("IA"));
    if (!parsed) return nullptr;
    const GLBFile& file = *parsed;
    const CarAttribs* attribs = data.carAttribs(name);

    auto model = std::make_shared<AIModel>();
    model->name = name;
    const std::vector<bool> shown = visible(file.primitives);
    // These pointers refer into the loaded file's primitives, which must outlive them and not be
    // reallocated while building.
    std::vector<const GLBPrimitive*> kept;
    for (size_t i = 0; i < file.primitives.size(); ++i)
        if (shown[i]) kept.push_back(&file.primitives[i]);

    const auto node = [&](const std::string& wheel) -> std::optional<std::string> {
        for (const GLBPrimitive* p : kept)
            if (p->piece && Car::namesWheel(p->nodeName, wheel)) return p->nodeName;
        return std::nullopt;
    };
    Wheels wheels;
    wheels.frontTire = node("FRONT_TIRE");
    // A car with one wheel mesh for both axles uses the front one at the rear as well; brakes do
    // the same.
    wheels.rearTire = node("REAR_TIRE") ? node("REAR_TIRE") : wheels.frontTire;
    wheels.frontBrake = node("FRONT_BRAKE");
    wheels.rearBrake = node("REAR_BRAKE") ? node("REAR_BRAKE") : wheels.frontBrake;
    // Lacking attributes, tyre entries or a front tyre mesh, wheel nodes stay in the body slot
    // where the file put them.
    const bool withWheels = attribs && attribs->tires && wheels.frontTire;

    // Parts that have a damaged version: their "DAMAGE0" pieces get a slot of their own.
    std::set<std::string, std::less<>> damaged;
    // Searches the whole file because visible has already dropped the damaged pieces from the kept
    // list.
    for (const GLBPrimitive& p : file.primitives)
        if (p.piece && p.piece->kind == "dano" && std::string_view(p.piece->slot).starts_with(kDamaged))
            damaged.insert(p.piece->slot.substr(kDamaged.size()));

    Output out;
    const glm::mat4 identity(1.0f);
    for (const GLBPrimitive* p : kept) {
        // These nodes are added again by addWheels, once per axle, so keeping them here would draw
        // a stray copy.
        if (withWheels && wheels.contains(p->nodeName)) continue;
        int slot = 0;
        // Part 3, for example, has its intact piece in slot 15 and its damaged one in slot 16,
        // which partMatrices shows in turn. Intact pieces without a damaged version stay in slot
        // 0.
        if (p->piece && p->piece->variant == "DAMAGE0" && damaged.count(p->piece->slot))
            if (const auto k = DamageParts::index(p->piece->slot)) slot = 9 + 2 * *k;
        out.add(*p, slot, &identity);
    }
    // Null bounds keep bent or loose pieces from changing the car's size and centre.
    for (const GLBPrimitive& p : file.primitives)
        if (const auto k = damagedPart(p)) out.add(p, 10 + 2 * *k, nullptr);
    const float radius = withWheels ? addWheels(*model, out, kept, wheels, *attribs) : 0.33f;
    // The floor matters to stepLane, which divides by this radius to turn the wheels.
    model->wheelRadius = std::max(radius, 0.2f);
    if (isEmpty(out.bounds)) return nullptr;
    const AABB& bounds = out.bounds;

    AABB headlights = AABB::empty();
    for (const GLBPrimitive* p : kept)
        if (namesHeadlight(p->nodeName)) grow(headlights, *p);
    // The car faces +X unless its headlights lie behind the middle of the bounds. With no
    // headlight node, +X is assumed.
    model->frontSign = isEmpty(headlights) || headlights.center().x >= bounds.center().x ? 1.0f : -1.0f;
    // A car modelled facing -X has its front axle at negative x, so the order of the tyre entries
    // cannot be trusted to tell front from rear.
    if (model->frontSign < 0)
        for (size_t i = 0; i < model->wheelAxles.size(); ++i) model->wheelFront[i] = model->wheelAxles[i].x < 0;
    const glm::vec3 centre = bounds.center();
    // The shift applies first and the half turn after it, so the car turns about its own centre
    // and ends up facing +X.
    model->local = glm::translate(glm::rotate(identity, model->frontSign > 0 ? 0.0f : kPi, kZ),
                                  glm::vec3(-centre.x, -centre.y, -bounds.min.z));

    if (device && textures) {
        model->mesh = GPUMesh::build(*device, file, *textures, path.string(), &out.prims, Car::partOf);
        if (!model->mesh) return nullptr;
    }

    // Lights go through the same local matrix as the mesh, so they stay in place on a car that was
    // turned or centred.
    for (const Flare& flare : copLightMarkers(path))
        model->flares.push_back({glm::vec3(model->local * glm::vec4(flare.pos, 1.0f)), flare.kind});
    const glm::vec3 size = bounds.max - bounds.min;
    model->halfLength = size.x / 2;
    model->halfWidth = size.y / 2;
    model->height = size.z;
    model->hasDamageParts = !damaged.empty();
    return model;
}

// Every matrix product inlined: called for every AI car every frame, where glm's out-of-line
// products cost more than the arithmetic.
[[gnu::flatten]] void AIModel::partMatrices(glm::vec3 position, float yaw, float pitch, float roll, float steer, float spin,
                           uint32_t broken, std::span<glm::mat4, kPartSlots> out) const {
    const glm::mat4 identity(1.0f);
    // From right to left: local placement, pitch, roll, yaw, position. Pitch is negated because a
    // positive turn about Y lowers the nose, which points to +X.
    const glm::mat4 body =
        glm::rotate(glm::rotate(glm::rotate(glm::translate(identity, position), yaw, kZ), roll, kX), -pitch, kY) * local;
    // A zero matrix collapses a part to nothing, so switching between intact and damaged needs no
    // change to the mesh.
    const glm::mat4 hidden(0.0f);
    // Wheel slots get the body matrix too, which leaves a defined value where fewer than four
    // wheels were built.
    for (size_t slot = 0; slot < 9; ++slot) out[slot] = body;
    for (size_t k = 0; k < DamageParts::slots.size(); ++k) {
        // Bit k stands for damage part k: a value of 5 breaks parts 0 and 2, hiding slots 9 and 13
        // and showing 10 and 14.
        const bool isBroken = (broken >> k) & 1;
        out[9 + 2 * k] = isBroken ? hidden : body;
        out[10 + 2 * k] = isBroken ? body : hidden;
    }
    // Steering and rolling are the same for every wheel they turn: one rotation each per car.
    const glm::mat4 steered = glm::rotate(identity, steer * 0.45f * frontSign, kZ);
    // The half turn in local reverses the Y axis, so the sign keeps wheels rolling forward on cars
    // modelled facing -X.
    const glm::mat4 rolling = glm::rotate(identity, spin * frontSign, kY);
    for (size_t j = 0; j < std::min<size_t>(wheelAxles.size(), 4); ++j) {
        glm::mat4 hub = body;
        // Only the translation is replaced: the hub keeps the body's orientation and moves to the
        // axle, which is given in model space.
        hub[3] = body * glm::vec4(wheelAxles[j], 1.0f);
        if (wheelFront[j]) hub = hub * steered;
        // The brake takes steering and camber but not rolling. The tyre is built from it by adding
        // the spin last, so it turns about its own tilted axle.
        out[5 + j] = glm::rotate(hub, wheelCamber[j], kX);
        out[1 + j] = out[5 + j] * rolling;
    }
}

}  // namespace sorvanne
