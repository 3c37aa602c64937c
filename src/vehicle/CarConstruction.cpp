// Building a car: model, visible parts, borrowed parts, wheel assembly, mesh, paint and glass.
#include "vehicle/Car.h"

#include "render/GPUMesh.h"
#include "core/GameData.h"
#include "core/MathUtil.h"
#include "core/Warn.h"
#include "physics/PhysicsFile.h"
#include "platform/gpu/Texture.h"
#include "render/TextureCache.h"

#include <algorithm>
#include <new>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <glm/gtc/matrix_transform.hpp>
#include <map>

namespace sorvanne {
namespace {

// Turns a car model file and a choice of parts into a drawable car. The model's primitives are
// filtered by visibility, geometry borrowed from other models is merged in when a preset asks for
// it, and the result is gathered in a PartsList that tags each primitive with its mesh part and
// grows the car's bounds. Wheels are assembled from the attribute records, and the finished bounds
// and axles then give the facing, model matrix and measures. Only after that is the mesh built,
// painted, dressed and searched for glass. The order matters, because each stage reads what the
// one before it left behind.
const glm::vec3 kX{1, 0, 0}, kZ{0, 0, 1};

const char* kindName(MaterialKind kind) {
    switch (kind) {
        case MaterialKind::opaque: return "opaque";
        case MaterialKind::mask: return "mask";
        case MaterialKind::shadow: return "shadow";
        case MaterialKind::additive: return "additive";
        case MaterialKind::water: return "water";
        case MaterialKind::blend: return "blend";
    }
    // Reached only by a value outside the enumerators, which the switch lets fall through.
    return "opaque";
}

void grow(AABB& box, const glm::vec3& p) {
    box.min = glm::min(box.min, p);
    box.max = glm::max(box.max, p);
}

// Transforms every vertex instead of the corners of a box, so the bounds stay tight under a
// rotation.
void grow(AABB& box, const GLBPrimitive& prim, const glm::mat4& m = glm::mat4(1.0f)) {
    for (const Vertex& v : prim.vertices) grow(box, glm::vec3(m * glm::vec4(v.px, v.py, v.pz, 1.0f)));
}

// Testing x is enough: growing by a point widens all three axes at once, so they stop being empty
// together.
bool isEmpty(const AABB& box) { return box.min.x > box.max.x; }

// Tagged parts reaching outside this box are converter debris and never drawn.
bool sane(const GLBPrimitive& prim) {
    // Untagged primitives are exempt from the limits below, whatever their extent.
    if (!prim.piece) return true;
    return std::all_of(prim.vertices.begin(), prim.vertices.end(), [](const Vertex& v) {
        // One vertex outside drops the whole primitive. There is no upper limit on z.
        return std::abs(v.px) <= 8 && std::abs(v.py) <= 3 && v.pz >= -2;
    });
}

// Characters pass through unsigned char because toupper is undefined for negative values, which
// bytes of accented text can be.
std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// Looks up an optional table without trusting the index: a missing list, a negative index or one
// past the end gives null, and callers then use their default. The pointer refers into the list
// itself.
template <typename T>
const T* entry(const std::optional<std::vector<T>>& list, int index) {
    return list && index >= 0 && index < int(list->size()) ? &(*list)[size_t(index)] : nullptr;
}

// The primitives of one model that become the car's mesh, each renamed "<part>|<node>".
class PartsList {
public:
    AABB bounds = AABB::empty();
    std::vector<GLBPrimitive> prims;

    // The matrix only poses the vertices for the bounds; the stored primitive stays as given.
    // Wheels use this to count at their place on the car while their geometry remains centred on
    // the axle. A null matrix leaves the bounds alone. The prefix is what Car::partOf reads back,
    // so a node X added as part 3 becomes "3|X".
    void add(GLBPrimitive prim, int part, const glm::mat4* boundsMatrix) {
        if (boundsMatrix) grow(bounds, prim, *boundsMatrix);
        prim.nodeName = std::to_string(part) + "|" + prim.nodeName;
        prims.push_back(std::move(prim));
    }
};

struct WheelNodes {
    std::optional<std::string> frontTire, rearTire, frontBrake, rearBrake;

    // An unset optional equals no string, so a missing wheel node never matches.
    bool contains(const std::string& node) const {
        return node == frontTire || node == rearTire || node == frontBrake || node == rearBrake;
    }
};

// The model's drawn primitives and the geometry borrowed from other models, by node name.
struct Geometry {
    // Points into the model's primitive list, so it may be filled only once that list has stopped
    // changing.
    std::vector<const GLBPrimitive*> drawn;
    std::map<std::string, std::vector<GLBPrimitive>> borrowed;

    // The first drawn tagged node named "…_<wheel>", optionally followed by "_A" … "_E".
    std::optional<std::string> node(const std::string& wheel) const {
        for (const GLBPrimitive* p : drawn)
            if (p->piece && Car::namesWheel(p->nodeName, wheel)) return p->nodeName;
        return std::nullopt;
    }

    // Borrowed geometry wins over a drawn node of the same name. An unset or unknown name gives an
    // empty list, which wheel assembly accepts.
    std::vector<GLBPrimitive> primsOf(const std::optional<std::string>& nodeName) const {
        std::vector<GLBPrimitive> out;
        if (!nodeName) return out;
        if (const auto it = borrowed.find(*nodeName); it != borrowed.end()) return it->second;
        for (const GLBPrimitive* p : drawn)
            if (p->nodeName == *nodeName) out.push_back(*p);
        return out;
    }

    WheelNodes wheels(const std::optional<CarPreset>& preset) const {
        WheelNodes w;
        const auto presetFront = preset ? preset->solid("FRONT_WHEEL") : std::nullopt;
        const auto presetRear = preset ? preset->solid("REAR_WHEEL") : std::nullopt;
        w.frontTire = presetFront ? std::optional(presetFront->node) : node("FRONT_TIRE");
        // A preset front wheel without a rear one is used on both axles, even when the model has a
        // rear tyre of its own. Without a preset, the front tyre also stands in for a missing rear
        // one.
        if (presetRear)
            w.rearTire = presetRear->node;
        else if (presetFront || !node("REAR_TIRE"))
            w.rearTire = w.frontTire;
        else
            w.rearTire = node("REAR_TIRE");
        // Brakes come from the car's own drawn nodes even when the preset changes the wheels.
        w.frontBrake = node("FRONT_BRAKE");
        w.rearBrake = node("REAR_BRAKE") ? node("REAR_BRAKE") : w.frontBrake;
        return w;
    }
};

// Other cars' models merged into `file`, their primitives recorded by node and never drawn as body.
void borrowParts(GLBFile& file, std::vector<bool>& visible, Geometry& geometry, std::string& keyPrefix,
                 const CarPreset& preset, const GameData& data, const std::string& name) {
    // Grouping by model merges each one once, and the sorted order makes the key suffix
    // independent of the order of the preset's solids.
    std::map<std::string, std::set<std::string>> nodesByModel;  // ascending model keys
    for (const CarPreset::Solid& solid : preset.solids)
        if (solid.glb != name) nodesByModel[solid.glb].insert(solid.node);
    for (const auto& [glb, nodes] : nodesByModel) {
        const auto other = Car::pack(data, glb);
        if (!other) {
            warn("coche: falta el pack " + glb);
            continue;
        }
        // Merging appends, so everything from this index on is borrowed.
        const size_t before = file.primitives.size();
        file = Car::merged(file, *other, nodes);
        // Keeps one flag per primitive, as the caller indexes both lists together; false keeps
        // borrowed parts out of the body.
        visible.resize(file.primitives.size(), false);
        // Copied after the merge, so that the copies carry the renumbered materials.
        for (size_t i = before; i < file.primitives.size(); ++i)
            geometry.borrowed[file.primitives[i].nodeName].push_back(file.primitives[i]);
        keyPrefix += "+" + glb;
    }
}

// A borrowed spoiler and roof scoop, placed by the markers of the model's "BASE" part.
void fitBorrowed(PartsList& parts, const Geometry& geometry, const GLBFile& file, const CarPreset& preset,
                 const std::string& name) {
    const GLBPrimitive* base = nullptr;
    for (const GLBPrimitive& prim : file.primitives)
        if (!base && prim.piece && prim.piece->slot == "BASE") base = &prim;
    // A named empty map gives the reference below something to bind to when there is no base part.
    const std::map<std::string, glm::mat4> noMarkers;
    const std::map<std::string, glm::mat4>& markers = base ? base->markers : noMarkers;
    const glm::mat4 identity(1.0f);
    for (const auto& [slot, marker] : {std::pair<std::string, std::string>{"SPOILER", "SPOILER"}, {"ROOF", "ROOF_SCOOP"}}) {
        const auto solid = preset.solid(slot);
        // A part from the car's own model is left to the visibility flags, and one whose model
        // could not be read has nothing to place.
        if (!solid || solid->glb == name || !geometry.borrowed.count(solid->node)) continue;
        const auto at = markers.find(marker);
        if (at == markers.end()) {
            warn("coche: " + name + " sin marcador " + marker);
            continue;
        }
        // The marker matrix is baked into the vertices, so they already lie in model space and the
        // bounds need only the identity.
        for (const GLBPrimitive& prim : geometry.borrowed.at(solid->node))
            parts.add(Car::transformed(prim, at->second), 0, &identity);
    }
}

// Tyres and brakes of each usable tyre record, scaled, turned and set on their axle; returns the
// running tyre radius (0.33 when no wheel is assembled).
float assembleWheels(Car& car, PartsList& parts, const Geometry& geometry, const WheelNodes& wheels,
                     const CarAttribs& attribs, int kit) {
    const glm::mat4 identity(1.0f);
    const glm::mat4 mirror = glm::scale(identity, glm::vec3(1, -1, 1));
    float runningRadius = 0.33f;
    const auto& records = *attribs.tires;
    // Four is the limit of the part numbering: a fifth tyre would take part 5, which is the first
    // brake. Records 0 and 1 are the front axle, 2 and 3 the rear.
    for (int i = 0; i < std::min(int(records.size()), 4); ++i) {
        const std::vector<float>& record = records[size_t(i)];
        if (record.size() < 4) continue;  // the index is used up all the same
        const bool front = i < 2;
        const int axle = front ? 0 : 1;
        const std::vector<GLBPrimitive> tyres = geometry.primsOf(front ? wheels.frontTire : wheels.rearTire);
        // A wheel without geometry sits at its record's own position and radius.
        AABB tyreBox = AABB::empty();
        for (const GLBPrimitive& t : tyres) grow(tyreBox, t);
        const glm::vec3 size = isEmpty(tyreBox) ? glm::vec3(0.0f) : tyreBox.max - tyreBox.min;

        // A zero in the table means no scaling for that axle, not a tyre of no width.
        float kw = 1;
        if (const auto* scales = entry(attribs.kitWidthScale, kit);
            scales && axle < int(scales->size()) && (*scales)[size_t(axle)] != 0)
            kw = (*scales)[size_t(axle)];
        const float* skid = entry(attribs.skidWidth, i);
        const float width = skid ? kw * *skid : 0;
        // A tyre modelled 0.20 wide with a target width of 0.24 is scaled by 1.2. Without a target
        // or geometry the modelled width stays.
        const float scaleW = width > 0 && size.y > 0 ? width / size.y : 1;
        const float hw = size.y * scaleW / 2;

        const float r = record[3];
        // Matches the modelled radius to the record's: 0.33 over a modelled 0.30 gives 1.1,
        // applied to x and z alike.
        const float scaleR = size.x / 2 > 0 && r > 0 ? r / (size.x / 2) : 1;

        // Half a tyre width inboard of the record's position pushed outward by the kit offset.
        const float y0 = record[1];
        const float* offset = entry(front ? attribs.kitOffsetFront : attribs.kitOffsetRear, kit);
        const float off = offset ? *offset * 0.001f : 0;
        // Here m has the opposite sign to the side the wheel is on. With y0 = 0.8, an offset of 20
        // (0.02) and hw = 0.12, m is -0.82 and lateral 0.70; with y0 = -0.8 they are 0.82 and
        // -0.70.
        const float m = y0 >= 0 ? -y0 - off : off - y0;
        const float lateral = m < 0 ? -(hw + m) : hw - m;

        const float* camber = entry(attribs.camber, axle);
        const float cb = camber ? *camber : 0;
        // One unit of camber is 7 degrees, and the two wheels of an axle tilt in opposite
        // directions: 0.5 gives 3.5 degrees for record 0 and -3.5 for record 1.
        const float angle = (i == 1 || i == 2 ? -1 : 1) * cb * 7 * kPi / 180;

        const float* compression = entry(attribs.feCompression, axle);
        const glm::vec3 p(record[0], lateral, record[2] + (compression ? *compression : 0) - 0.03f * cb);
        // Tilts about the axle centre first, then moves the wheel into place. It is used only for
        // the bounds; the car keeps p and the angle to pose the wheel later.
        const glm::mat4 W = glm::rotate(glm::translate(identity, p), angle, kX);

        // Records 0 and 3 lie on the other side: their rim faces are turned outward.
        const bool otherSide = i == 0 || i == 3;
        glm::mat4 F = identity;
        // The mirror makes the rims of both sides reflections of each other; the half turn reuses
        // the same shape facing the other way.
        if (otherSide) F = attribs.spokes && (*attribs.spokes & 0x80) ? mirror : glm::rotate(identity, kPi, kZ);
        // Scales before shifting, so a tyre modelled from y = 0 to its full width ends up centred
        // on the axle. F then turns it about that centre.
        const glm::mat4 S = glm::scale(glm::translate(identity, glm::vec3(0, -hw, 0)), glm::vec3(scaleR, scaleW, scaleR));
        for (const GLBPrimitive& t : tyres) parts.add(Car::transformed(t, F * S), 1 + i, &W);

        const std::vector<GLBPrimitive> brakes = geometry.primsOf(front ? wheels.frontBrake : wheels.rearBrake);
        if (!brakes.empty()) {
            float my = 0;
            if (!tyres.empty())
                if (const auto it = tyres[0].markers.find(front ? "FRONT_BRAKE" : "REAR_BRAKE"); it != tyres[0].markers.end())
                    my = it->second[3][1];
            // The brake itself is not scaled, but its marker's y gets the tyre's scale and shift,
            // so it keeps its place inside a widened wheel.
            const glm::mat4 B = (otherSide ? mirror : identity) * glm::translate(identity, glm::vec3(0, scaleW * my - hw, 0));
            for (const GLBPrimitive& b : brakes) parts.add(Car::transformed(b, B), 5 + i, &W);
        }

        // These four lists grow together and skip unusable records, so a position in them is not a
        // record number: if record 1 is too short, wheelRecords holds 0, 2, 3.
        car.wheelAxles.push_back(p);
        car.wheelCamber.push_back(angle);
        car.wheelFront.push_back(front);
        car.wheelRecords.push_back(i);
        // The last assembled wheel decides the radius returned.
        runningRadius = r > 0 ? r : size.x / 2 * scaleR;
    }
    return runningRadius;
}

// Which way the model faces, its model matrix and its measures, from the body bounds.
void measure(Car& car, const AABB& b, const Geometry& geometry) {
    AABB headlights = AABB::empty();
    for (const GLBPrimitive* p : geometry.drawn)
        if (upperCased(p->nodeName).find("HEADLIGHT") != std::string::npos) grow(headlights, *p);
    // Headlights behind the middle of the bounds mean the nose points along -X. A model without
    // any is taken to face +X.
    car.frontSign = !isEmpty(headlights) && headlights.center().x < b.center().x ? -1.0f : 1.0f;
    // On a reversed model the steered wheels are those at negative x, whatever their record order.
    if (car.frontSign < 0)
        for (size_t w = 0; w < car.wheelAxles.size(); ++w) car.wheelFront[w] = car.wheelAxles[w].x < 0;

    const glm::vec3 c = b.center(), size = b.max - b.min;
    // The translation acts first, so the half turn is about the car's own centre and the lowest
    // point stays at 0.
    car.local = glm::translate(glm::rotate(glm::mat4(1.0f), car.frontSign > 0 ? 0.0f : kPi, kZ),
                               glm::vec3(-c.x, -c.y, -b.min.z));
    car.halfLength = std::max(size.x, size.y) / 2;
    car.halfWidth = std::min(size.x, size.y) / 2;
    car.bodyHalf = size / 2.0f;
    if (!car.wheelAxles.empty()) {
        float sum = 0;
        // Distances are measured forward from the centre: axles at x 1.4, 1.4, -1.2 and -1.2
        // around a centre of 0 average 0.1, or -0.1 when the nose points along -X.
        for (const glm::vec3& a : car.wheelAxles) sum += car.frontSign * (a.x - c.x);
        car.modelAxleMid = sum / float(car.wheelAxles.size());
    }
}

void printDrawRanges(const GPUMesh& mesh) {
    for (const DrawRange& range : mesh.draws) {
        const std::string texture =
            range.texture ? std::to_string(range.texture->width()) + "x" + std::to_string(range.texture->height()) : "—";
        std::printf("tramo pieza %d %s %s tex %s tri %d\n", range.part, range.name.c_str(), kindName(range.kind),
                    texture.c_str(), range.indexCount / 3);
    }
}

}  // namespace

std::shared_ptr<Car> Car::create(platform::gpu::Device& device, const GameData& data, TextureCache& textures,
                                 const std::string& name, glm::vec3 paint, const CarConfig& config,
                                 const std::optional<CarPreset>& preset) {
    // Models, skins and textures come from data files: a hostile one may ask for more memory than
    // exists, which costs the car, not the program.
    try {
        return build(device, data, textures, name, paint, config, preset);
    } catch (const std::bad_alloc&) {
        // The half-built car has been released by the time this runs. Other exceptions pass on to
        // the caller.
        warn("coche: no hay memoria para montar " + name + "; no se monta");
        return nullptr;
    }
}

std::shared_ptr<Car> Car::build(platform::gpu::Device& device, const GameData& data, TextureCache& textures,
                                const std::string& name, glm::vec3 paint, const CarConfig& config,
                                const std::optional<CarPreset>& preset) {
    auto car = std::make_shared<Car>();
    car->modelName = name;

    // The car's own model is read afresh every time; only borrowed models are cached.
    const std::filesystem::path path = modelPath(data, name);
    std::optional<GLBFile> own = readModel(data, name, GLBFailure::warn("coche"));
    if (!own) return nullptr;
    GLBFile file = std::move(*own);
    std::string keyPrefix = path.string();
    const CarAttribs* attribs = data.carAttribs(name);

    // Worked out even with a preset, as the fallback when the preset does not fit.
    std::vector<bool> visible = visibleParts(file.primitives, config);
    int kit = config.kit;
    Geometry geometry;
    if (preset) {
        kit = preset->kit;
        std::vector<bool> shown = presetParts(file.primitives, *preset, name);
        // A preset fits when it shows at least one body piece of this model; otherwise the car
        // would be left without a shell.
        bool fits = false;
        for (size_t i = 0; i < shown.size(); ++i)
            fits = fits || (shown[i] && file.primitives[i].piece && file.primitives[i].piece->slot == "BODY");
        if (fits)
            visible = std::move(shown);
        else
            warn("coche: el preset " + preset->name + " no encaja con " + name + "; se monta de serie");
        borrowParts(file, visible, geometry, keyPrefix, *preset, data, name);
    }
    for (size_t i = 0; i < file.primitives.size(); ++i)
        if (visible[i] && sane(file.primitives[i])) geometry.drawn.push_back(&file.primitives[i]);

    const WheelNodes wheels = geometry.wheels(preset);
    // Without attributes, tyre records or a front tyre, the wheels stay in the body at their
    // modelled place and no axles are recorded.
    const bool separate = attribs && attribs->tires && wheels.frontTire;
    PartsList parts;
    const glm::mat4 identity(1.0f);
    // Wheel nodes are left out here because assembly adds them again as parts of their own;
    // otherwise they would be drawn twice.
    for (const GLBPrimitive* p : geometry.drawn)
        if (!separate || !wheels.contains(p->nodeName)) parts.add(*p, 0, &identity);
    // Damage overlays are taken from the whole file, not the drawn list, and passed without a
    // matrix so that they cannot change the car's measures.
    for (const GLBPrimitive& prim : file.primitives) {
        if (!prim.piece || prim.piece->kind != "dano") continue;
        if (prim.piece->kit.value_or(0) != kit) continue;  // a piece without a kit belongs to kit 0
        if (const auto k = DamageParts::overlayIndex(prim.piece->slot)) parts.add(prim, 9 + *k, nullptr);
    }
    if (preset) fitBorrowed(parts, geometry, file, *preset, name);
    const float radius = separate ? assembleWheels(*car, parts, geometry, wheels, *attribs, kit) : 0.33f;
    // The floor affects only this value; the tyre geometry keeps the scale from its record.
    car->wheelRadius = std::max(radius, 0.2f);
    // Must follow the spoiler, scoop and wheels, which all widen the bounds, and needs the
    // recorded axles.
    measure(*car, parts.bounds, geometry);

    if (const auto physics = PhysicsFile::load(data.root)) car->specs = physics->specs(name);
    // A file that is there has had its fault told by the loader.
    if (!car->specs) warn("coche: sin physics.json para " + name + ": conducción arcade");

    // The primitives come from the parts list, while the merged file is still passed for the
    // materials they refer to.
    car->mesh = GPUMesh::build(device, file, textures, keyPrefix, &parts.prims, Car::partOf);
    if (!car->mesh) return nullptr;

    const glm::vec3 linear = srgbToLinear(paint);
    for (DrawRange& range : car->mesh->draws)
        if (range.role == "pintura") range.color = {linear.r, linear.g, linear.b, 1};
    // Runs after the plain paint so that the preset's own finishes replace it.
    if (preset) dress(*car->mesh, *preset, file, data, textures);

    // Recorded after dressing, so the saved texture and colour are the dressed ones. The index
    // ties each entry to its range, so the draws must keep their order.
    for (size_t i = 0; i < car->mesh->draws.size(); ++i) {
        const DrawRange& range = car->mesh->draws[i];
        if (isGlass(range)) car->glassDraws.push_back({i, range.texture, range.color});
    }
    // Looked up on each call, so glass added to the folder later still breaks.
    car->brokenGlass = [path = data.root / "crash" / "WINDOW_DAMAGE0.png", &textures] {
        // With an error code, a failed lookup counts as no file instead of throwing. The path is
        // held by value, the cache by reference.
        std::error_code error;
        return std::filesystem::exists(path, error) ? textures.texture(path, true) : nullptr;
    };

    // Being set is enough; the variable's value is not read.
    if (std::getenv("SORVANNE_DEBUG_CAR")) printDrawRanges(*car->mesh);
    return car;
}

}  // namespace sorvanne
