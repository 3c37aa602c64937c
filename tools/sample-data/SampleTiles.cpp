// The city's tile models: a detailed near level and a coarse far level per 200 m tile, with the
// shared textures beside them in tiles/textures/. The highway's tiles are a road between crash
// rails over fields, lit by lamps on the verges, with a wall across the road at its far end. The
// garages' fronts stand on their blocks in the near level only.

#include "SampleCity.h"
#include "SampleFiles.h"
#include "SampleGLB.h"
#include "SampleGarages.h"
#include "SamplePNG.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace sample {
namespace {

using Json = nlohmann::json;

// The wrap modes glTF takes from OpenGL: repeat and clamp to edge.
constexpr int kRepeat = 10497, kClamp = 33071;
using city::kSlabTop;
// In metres from a block's centre, which leaves 4 m of pavement around a building. The near level
// builds from these halves, while the far level insets the block's own bounds by their difference,
// so the two match only for blocks 60 m square.
constexpr float kSlabHalf = 30.0f, kBuildingHalf = 26.0f;

// Names the GLB files and the root node, and is compared with the ids in world.json, so a change
// here must reach all of them. Tile (1, 1) is "T1_1".
std::string tileID(int tx, int ty) { return "T" + std::to_string(tx) + "_" + std::to_string(ty); }

// The file name without its extension doubles as the image's name in the GLB. The picture function
// runs only when writeTiles writes the PNG; the tiles themselves just refer to the file.
struct External {
    const char* file;
    Picture (*picture)();
};
// Shared by every tile, so the texture cache loads each once.
const External kExternal[] = {{"asfalto", pictures::asphalt}, {"fachada", pictures::facade}, {"tejado", pictures::roof},
                              {"arbol", pictures::tree},      {"sombra", pictures::shadow}, {"agua", pictures::water}};

// Adds a texture to a material that may already have a base colour, which then multiplies the
// texture. The metallic factor must be set to 0 because glTF takes a missing one as 1, full metal.
Json textured(Json material, int texture) {
    material["pbrMetallicRoughness"]["baseColorTexture"] = {{"index", texture}};
    material["pbrMetallicRoughness"]["metallicFactor"] = 0.0;
    return material;
}

Json plain(const std::string& name, std::vector<double> colour) {
    return {{"name", name}, {"pbrMetallicRoughness", {{"baseColorFactor", colour}, {"metallicFactor", 0.0}}}};
}

// The root turns Z-up into glTF's Y-up for ordinary viewers; readers of our data ignore a root's
// own transform.
int rootNode(GLBWriter& glb, int tx, int ty) {
    // The tile's middle in city coordinates; the marker matrix below lists its columns one after
    // another, so the position sits in the last four values. Meshes under the root use city
    // coordinates too, not offsets from the tile.
    const float cx = (tx + 0.5f) * city::kTileSize, cy = (ty + 0.5f) * city::kTileSize;
    const std::vector<float> centre = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, cx, cy, 0, 1};
    // The rotation is a quaternion, x y z w, of -90° about X: the city's z becomes y, and its y
    // becomes -z.
    return glb.node({{"name", tileID(tx, ty)},
                     {"rotation", {-0.70710678, 0.0, 0.0, 0.70710678}},
                     {"extras", {{"marcadores", {{{"nombre", "CENTRO"}, {"matriz", centre}}}}}}});
}

// The four blocks of a tile; one of them is a park.
std::vector<city::Block> tileBlocks(int tx, int ty) {
    // Relies on city::blocks() listing the blocks row by row along x, two to a tile in each
    // direction. Tile (1, 0) takes entries 2, 3, perSide + 2 and perSide + 3. The tile must lie
    // within the city, as the index is not checked.
    const auto all = city::blocks();
    const int perSide = static_cast<int>(city::kExtent / city::kBlockPitch);
    std::vector<city::Block> out;
    for (int lj = 0; lj < 2; ++lj)
        for (int li = 0; li < 2; ++li) out.push_back(all[size_t((2 * ty + lj) * perSide + 2 * tx + li)]);
    return out;
}

// The tile under the bridge's midpoint gets the whole bridge, so a deck that crosses tile borders
// is still written once. Rounding down, not toward zero, keeps negative coordinates out of tile 0.
bool hasOverpass(int tx, int ty) {
    const city::Bridge bridge;
    const float cx = (bridge.x0 + bridge.x1) / 2;
    return int(std::floor(cx / city::kTileSize)) == tx && int(std::floor(bridge.y / city::kTileSize)) == ty;
}

// A unit cube scaled by its node: the reader has to carry the scale into positions and normals.
void addOverpass(GLBWriter& glb, int root, int material) {
    const city::Bridge bridge;
    MeshPrimitive cube;
    cube.material = material;
    cube.box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, 0.1f, true, true);
    const int mesh = glb.mesh("CUBO", {cube});
    // The cube's top is 0.5 above its centre and its height scale is 1, so centring it at deckZ -
    // 0.5 puts the top of the deck exactly at deckZ.
    glb.addChild(root, glb.node({{"name", "PASO_ELEVADO"},
                                 {"mesh", mesh},
                                 {"translation", {(bridge.x0 + bridge.x1) / 2, bridge.y, bridge.deckZ - 0.5f}},
                                 {"scale", {bridge.x1 - bridge.x0, 2 * bridge.halfWidth, 1.0f}}}));
}

// Lays a grid of cells × cells squares over the tile, in city coordinates, and leaves out those
// under a block. The near level asks for 10 cells a side, the far level for a single one.
MeshPrimitive ground(int tx, int ty, int material, int cells) {
    MeshPrimitive p;
    p.material = material;
    p.indexType = 5125;  // the one 32-bit index list of the city
    const float x0 = tx * city::kTileSize, y0 = ty * city::kTileSize, step = city::kTileSize / cells;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            const float x = x0 + i * step, y = y0 + j * step;
            // Every grid point is stored, even where no cell will use it, so that the index
            // arithmetic below holds for all cells. Texture coordinates come from the city
            // position, which makes the pattern run on across tiles.
            p.positions.push_back({x, y, city::kGroundZ});
            p.normals.push_back({0, 0, 1});
            p.uvs.push_back({x / 8.0f, y / 8.0f});
        }
    // No street under the blocks: each stands on its own slab, and a garage room set into one has
    // its floor at street level, where a second surface would show through it.
    const std::vector<city::Block> blocks = city::blocks();
    // The edges do not count as under the block.
    auto underBlock = [&](float x, float y) {
        return std::any_of(blocks.begin(), blocks.end(),
                           [&](const city::Block& b) { return x > b.x0 && x < b.x1 && y > b.y0 && y < b.y1; });
    };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            // A cell is kept or dropped whole by its centre, so a block edge that runs through a
            // cell would leave a gap or an overlap.
            if (underBlock(x0 + (i + 0.5f) * step, y0 + (j + 0.5f) * step)) continue;
            // Rows hold cells + 1 points. With 10 cells, the cell at i = 3, j = 2 has a = 25, b =
            // 26, c = 37 and d = 36; both triangles run counterclockwise seen from above, so they
            // face up.
            const uint32_t a = uint32_t(j * (cells + 1) + i), b = a + 1, c = a + uint32_t(cells) + 2, d = a + uint32_t(cells) + 1;
            p.indices.insert(p.indices.end(), {a, b, c, a, c, d});
        }
    return p;
}

// Material indices within one GLBWriter; they mean nothing in another tile's writer.
struct NearMaterials {
    int asphalt, facade, roof, pavement, grass, tree, shadow, lampLight, pond, glass, pole;
};

// Registers the whole set in the given writer, whether or not the tile uses it all: a highway tile
// has no facade or pond but gets their materials too. With brokenGlass only the window image is
// spoilt.
NearMaterials nearMaterials(GLBWriter& glb, bool brokenGlass) {
    const int repeat = glb.sampler(kRepeat, kRepeat), clamp = glb.sampler(kClamp, kClamp);
    // For the roof alone. Its two directions wrap differently, so a reader that applied one mode
    // to both would draw it wrong.
    const int clampSRepeatT = glb.sampler(kClamp, kRepeat);
    // Filled in the order of kExternal and read below by position, 0 for asphalt to 5 for water.
    // Reordering that table would swap the textures of the materials.
    std::vector<int> external;
    for (const External& e : kExternal)
        external.push_back(glb.externalImage(std::string("textures/") + e.file + ".png", e.file));
    // Embedded images are stored inside the GLB, so each near tile carries its own copy, unlike
    // the shared files above.
    const int grassImage = glb.embeddedImage(encodePNG(pictures::grass()), "cesped");
    const int glowImage = glb.embeddedImage(encodePNG(pictures::glow()), "farola");
    // Plain text with no PNG signature, put where the image bytes belong; the GLB around it keeps
    // its structure.
    const std::vector<uint8_t> junk = {'n', 'o', ' ', 'e', 's', ' ', 'P', 'N', 'G'};
    const int glassImage = glb.embeddedImage(brokenGlass ? junk : encodePNG(pictures::glass()), "cristal");

    NearMaterials m;
    m.asphalt = glb.material(textured({{"name", "ASFALTO"}, {"extras", {{"role", "carretera"}}}}, glb.texture(external[0], repeat)));
    m.facade = glb.material(textured({{"name", "FACHADA"}}, glb.texture(external[1], repeat)));
    m.roof = glb.material(textured(plain("TEJADO", {0.9, 0.88, 0.85}), glb.texture(external[2], clampSRepeatT)));
    m.pavement = glb.material(plain("ACERA", {0.75, 0.74, 0.7, 1.0}));
    m.grass = glb.material(textured({{"name", "CESPED"}}, glb.texture(grassImage, repeat)));
    // Texels with alpha under 0.4 are cut away. Clamping keeps the picture's opposite edge from
    // bleeding in along the card's border.
    m.tree = glb.material(textured({{"name", "TREE_PLATANO"}, {"alphaMode", "MASK"}, {"alphaCutoff", 0.4}},
                                   glb.texture(external[3], clamp)));
    m.shadow = glb.material(textured({{"name", "SHD_EDIFICIO"}, {"alphaMode", "BLEND"}, {"extras", {{"blend", "sombra"}}}},
                                     glb.texture(external[4], clamp)));
    // No alpha mode is given, and glTF's default is opaque, so only the extras tell a reader to
    // blend this one additively.
    m.lampLight = glb.material(textured({{"name", "FAROLA_LUZ"}, {"extras", {{"blend", "aditiva"}, {"luz", "FAROLA"}}}},
                                        glb.texture(glowImage, clamp)));
    // "agua" wins over the alpha mode.
    m.pond = glb.material(textured({{"name", "AGUA_ESTANQUE"}, {"alphaMode", "MASK"}, {"extras", {{"blend", "agua"}, {"role", "agua"}}}},
                                   glb.texture(external[5], repeat)));
    // An unknown blend name falls through to the alpha mode.
    Json glass = textured(plain("CRISTAL_VENTANA", {1.0, 1.0, 1.0, 0.8}), glb.texture(glassImage, repeat));
    glass["alphaMode"] = "BLEND";
    glass["extras"] = {{"blend", "ninguna"}};
    m.glass = glb.material(glass);
    m.pole = glb.material(plain("FAROLA_POSTE", {0.2, 0.2, 0.22}));
    return m;
}

// Window strips 5 cm in front of each wall, one per 4 m storey.
MeshPrimitive windows(float height, int material) {
    MeshPrimitive p;
    p.material = material;
    // The strips are 44 m wide and repeat the picture 11 times, one pane every 4 m.
    const float h = kBuildingHalf + 0.05f, w = kBuildingHalf - 4;
    // Only whole storeys get a strip: a height of 30 gives 7, the last ending 27 m above the slab.
    // Each is 2 m high with 1 m of wall below and above it.
    for (int floor = 0; floor < int(height / 4); ++floor) {
        const float z0 = kSlabTop + floor * 4.0f + 1.0f, z1 = z0 + 2.0f;
        // One quad for each wall, its corners running counterclockwise as seen from outside;
        // reversing them would turn the face inward.
        p.quad({-w, -h, z0}, {w, -h, z0}, {w, -h, z1}, {-w, -h, z1}, {11, 1});
        p.quad({h, -w, z0}, {h, w, z0}, {h, w, z1}, {h, -w, z1}, {11, 1});
        p.quad({w, h, z0}, {-w, h, z0}, {-w, h, z1}, {w, h, z1}, {11, 1});
        p.quad({-h, w, z0}, {-h, -w, z0}, {-h, -w, z1}, {-h, w, z1}, {11, 1});
    }
    return p;
}

// Builds one block around its own centre, at street level; the caller's node moves it into place.
// A park gives three primitives, a building five, each with its own material.
std::vector<MeshPrimitive> blockPrimitives(const city::Block& block, const NearMaterials& m) {
    MeshPrimitive slab;
    slab.material = m.pavement;
    slab.box({-kSlabHalf, -kSlabHalf, 0}, {kSlabHalf, kSlabHalf, kSlabTop}, 2.0f, true, false);
    // The pavement material has no texture, so texture coordinates would serve nothing. The vertex
    // colours alternate the red between 0.9 and 1.0, and glTF multiplies them into the base
    // colour.
    slab.uvs.clear();
    slab.colourAlpha = false;
    for (size_t i = 0; i < slab.positions.size(); ++i) slab.colours.push_back({0.9f + 0.1f * float(i % 2), 0.9f, 0.9f, 1});
    std::vector<MeshPrimitive> out = {slab};

    if (block.park) {
        MeshPrimitive lawn, pond;
        lawn.material = m.grass;
        // The lawn lies 1 cm over the slab and the pond 5 cm, since surfaces at the same height
        // would flicker against each other. The lawn stops 2 m short of the edge, leaving a rim of
        // pavement.
        lawn.quad({-28, -28, kSlabTop + 0.01f}, {28, -28, kSlabTop + 0.01f}, {28, 28, kSlabTop + 0.01f}, {-28, 28, kSlabTop + 0.01f}, {7, 7});
        pond.material = m.pond;
        pond.quad({-10, -10, kSlabTop + 0.05f}, {10, -10, kSlabTop + 0.05f}, {10, 10, kSlabTop + 0.05f}, {-10, 10, kSlabTop + 0.05f}, {3, 3});
        out.push_back(lawn);
        out.push_back(pond);
        return out;
    }
    const float top = kSlabTop + block.height;
    MeshPrimitive walls, roof, shade;
    walls.material = m.facade;
    walls.box({-kBuildingHalf, -kBuildingHalf, kSlabTop}, {kBuildingHalf, kBuildingHalf, top}, 8.0f, false, false);
    roof.material = m.roof;
    // The roof is a quad apart from the walls because it has its own material.
    roof.quad({-kBuildingHalf, -kBuildingHalf, top}, {kBuildingHalf, -kBuildingHalf, top}, {kBuildingHalf, kBuildingHalf, top},
              {-kBuildingHalf, kBuildingHalf, top}, {4, 4});
    shade.material = m.shadow;
    const float z = kSlabTop + 0.01f;
    // Covers the 4 m of pavement on the +X side only, 1 cm above the slab.
    shade.quad({kBuildingHalf, -kBuildingHalf, z}, {kSlabHalf, -kBuildingHalf, z}, {kSlabHalf, kBuildingHalf, z}, {kBuildingHalf, kBuildingHalf, z});
    out.insert(out.end(), {walls, roof, windows(block.height, m.glass), shade});
    return out;
}

// Two crossed cut-out cards.
MeshPrimitive treeCards(int material) {
    MeshPrimitive p;
    p.material = material;
    p.quad({-3, 0, kSlabTop}, {3, 0, kSlabTop}, {3, 0, kSlabTop + 8}, {-3, 0, kSlabTop + 8});
    p.quad({0, -3, kSlabTop}, {0, 3, kSlabTop}, {0, 3, kSlabTop + 8}, {0, -3, kSlabTop + 8});
    return p;
}

// A pole 6 m high without texture, and two crossed glow cards, each 2 m square and centred 6.5 m
// up. They are separate primitives because their materials blend differently.
std::vector<MeshPrimitive> lamp(const NearMaterials& m) {
    MeshPrimitive pole, light;
    pole.material = m.pole;
    pole.box({-0.15f, -0.15f, 0}, {0.15f, 0.15f, 6}, 1.0f, true, false);
    pole.uvs.clear();
    light.material = m.lampLight;
    light.quad({-1, 0, 5.5f}, {1, 0, 5.5f}, {1, 0, 7.5f}, {-1, 0, 7.5f});
    light.quad({0, -1, 5.5f}, {0, 1, 5.5f}, {0, 1, 7.5f}, {0, -1, 7.5f});
    return {pole, light};
}

// A garage's front in its door's frame: the walls around the doorway, the door recessed in it, a
// band over the door and a flat roof. The door and the band stand where the garage cuts the city
// away once it opens, so the open doorway shows the garage behind.
std::vector<MeshPrimitive> garageFront(const GarageFront& f, int wall, int door, int band) {
    constexpr float kFace = 0.02f, kRecess = 0.3f;  // the face just off the slab's edge, the door behind it
    // In this frame +X points out of the door, Y runs along the wall and Z starts at street level.
    // The left end is on the positive side, so f.right < -w and w < f.left must hold for the wall
    // pieces to face outward.
    const float w = f.door.halfWidth, h = f.doorHeight, top = f.height, back = -f.depth;
    MeshPrimitive walls, panel, sign;
    walls.material = wall;
    // The face in three pieces that leave the doorway open: right of it, left of it and above it.
    walls.quad({kFace, f.right, 0}, {kFace, -w, 0}, {kFace, -w, top}, {kFace, f.right, top}, {2, 2});
    walls.quad({kFace, w, 0}, {kFace, f.left, 0}, {kFace, f.left, top}, {kFace, w, top}, {2, 2});
    walls.quad({kFace, -w, h}, {kFace, w, h}, {kFace, w, top}, {kFace, -w, top}, {2, 1});
    // The two jambs and the lintel's underside, joining the face to the recessed door; without
    // them one could look through the 30 cm gap.
    walls.quad({kFace, -w, 0}, {-kRecess, -w, 0}, {-kRecess, -w, h}, {kFace, -w, h});
    walls.quad({-kRecess, w, 0}, {kFace, w, 0}, {kFace, w, h}, {-kRecess, w, h});
    walls.quad({-kRecess, w, h}, {kFace, w, h}, {kFace, -w, h}, {-kRecess, -w, h});
    // The two sides and the roof. No back is made.
    walls.quad({kFace, f.left, 0}, {back, f.left, 0}, {back, f.left, top}, {kFace, f.left, top}, {2, 2});
    walls.quad({back, f.right, 0}, {kFace, f.right, 0}, {kFace, f.right, top}, {back, f.right, top}, {2, 2});
    walls.quad({back, f.right, top}, {kFace, f.right, top}, {kFace, f.left, top}, {back, f.left, top}, {2, 4});
    panel.material = door;
    // One picture spans the door's width and one repeat covers 2.4 m of height, so a 4.8 m door
    // shows two.
    panel.quad({-kRecess, -w, kSlabTop}, {-kRecess, w, kSlabTop}, {-kRecess, w, h}, {-kRecess, -w, h}, {1, h / 2.4f});
    sign.material = band;
    // The band is 1 m high unless the roof is too near: a door of 4 m under a top of 5 m gives 4.5
    // to 4.7. The front must rise more than 0.8 m over the door, or the band turns upside down.
    const float z0 = h + 0.5f, z1 = std::min(h + 1.5f, top - 0.3f);
    sign.quad({kFace + 0.03f, -w - 1, z0}, {kFace + 0.03f, w + 1, z0}, {kFace + 0.03f, w + 1, z1}, {kFace + 0.03f, -w - 1, z1});
    return {walls, panel, sign};
}

// Whether a point of the ground lies under a garage's front, where no tree may stand.
bool underGarageFront(float x, float y) {
    for (const GarageFront& f : garageFronts()) {
        // Turns the point into the door's frame by projecting it on the outward direction and on
        // the one to its left, which takes outX and outY to be of unit length. For a door at the
        // origin facing +Y, the point (5, -2) gives along = -2 and side = -5.
        const float dx = x - f.door.x, dy = y - f.door.y;
        const float along = dx * f.outX + dy * f.outY, side = dy * f.outX - dx * f.outY;
        // The 3 m margin at the sides matches the reach of a tree's cards from its trunk.
        if (along < 1 && along > -f.depth - 1 && side < f.left + 3 && side > f.right - 3) return true;
    }
    return false;
}

// The fronts of the garages whose doors lie in tile (tx, ty).
void addGarageFronts(GLBWriter& glb, int root, int tx, int ty) {
    // Made at the first front found, so a tile without garages carries no door picture and one
    // with several embeds it once.
    int doorMaterial = -1;
    for (const GarageFront& f : garageFronts()) {
        // The door alone decides the tile, so a front that reaches over a border is still written
        // once and whole.
        if (int(std::floor(f.door.x / city::kTileSize)) != tx || int(std::floor(f.door.y / city::kTileSize)) != ty) continue;
        if (doorMaterial < 0)
            doorMaterial = glb.material(textured({{"name", "GARAJE_PUERTA"}},
                                                 glb.texture(glb.embeddedImage(encodePNG(rollerDoorPicture()), "persiana"),
                                                             glb.sampler(kRepeat, kRepeat))));
        const std::string name = std::string("GARAJE_") + f.name;
        const int wall = glb.material(plain(name + "_PARED", {f.wall[0], f.wall[1], f.wall[2], f.wall[3]}));
        const int band = glb.material(plain(name + "_ROTULO", {f.band[0], f.band[1], f.band[2], f.band[3]}));
        // Half the turn that brings +X to the outward direction, as a quaternion about Z needs. A
        // door facing +Y turns 90°, so both sine and cosine are of 45°, 0.7071.
        const float half = 0.5f * std::atan2(f.outY, f.outX);
        glb.addChild(root, glb.node({{"name", name},
                                     {"mesh", glb.mesh(name, garageFront(f, wall, doorMaterial, band))},
                                     {"translation", {f.door.x, f.door.y, city::kGroundZ}},
                                     {"rotation", {0.0f, 0.0f, std::sin(half), std::cos(half)}}}));
    }
}

// Puts ground, blocks, lamps, garage fronts and any overpass under one root. Trees hang from their
// block's node and use positions relative to its centre, while the other parts are placed in city
// coordinates.
GLBWriter nearTile(int tx, int ty, bool brokenGlass) {
    GLBWriter glb;
    const NearMaterials m = nearMaterials(glb, brokenGlass);
    const int root = rootNode(glb, tx, ty);
    glb.setRoots({root});
    glb.addChild(root, glb.node({{"name", "SUELO"}, {"mesh", glb.mesh("SUELO", {ground(tx, ty, m.asphalt, 10)})}}));

    // One mesh each for all trees and all lamps of the tile; the nodes below only refer to them,
    // which keeps the file small.
    const int treeMesh = glb.mesh("TREE", {treeCards(m.tree)});
    const int lampMesh = glb.mesh("FAROLA", lamp(m));
    int blockNumber = 0, treeNumber = 0;
    for (const city::Block& b : tileBlocks(tx, ty)) {
        const float cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
        const std::string name = "MANZANA_" + std::to_string(blockNumber++);
        const int block = glb.node({{"name", name},
                                    {"mesh", glb.mesh(name, blockPrimitives(b, m))},
                                    {"translation", {cx, cy, 0.0f}}});
        glb.addChild(root, block);
        // Trees along the pavement, each turned about Z by its own angle.
        for (const float t : {-22.5f, -7.5f, 7.5f, 22.5f})
            for (const glm::vec2 at : {glm::vec2(t, -28), glm::vec2(28, t), glm::vec2(-t, 28), glm::vec2(-28, -t)}) {
                // The test needs city coordinates, hence the block's centre is added. Skipping
                // comes before the tree is numbered, so names stay consecutive and the angles of
                // later trees shift.
                if (underGarageFront(cx + at.x, cy + at.y)) continue;
                // Angles go up in steps of 0.37 radians and start again after eight trees: tree 3
                // turns 1.11, so its half angle is 0.555.
                const float half = 0.5f * 0.37f * float(treeNumber % 8);
                glb.addChild(block, glb.node({{"name", "TREE_" + std::to_string(treeNumber++)},
                                              {"mesh", treeMesh},
                                              {"translation", {at.x, at.y, 0.0f}},
                                              {"rotation", {0.0f, 0.0f, std::sin(half), std::cos(half)}}}));
            }
        // A lamp at the block's corner on the road, placed by a full matrix.
        const std::vector<float> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, b.x0 - 3, b.y0 - 3, 0, 1};
        // blockNumber has already moved on, so the lamp beside MANZANA_0 is FAROLA_1.
        glb.addChild(root, glb.node({{"name", "FAROLA_" + std::to_string(blockNumber)}, {"mesh", lampMesh}, {"matrix", matrix}}));
    }
    addGarageFronts(glb, root, tx, ty);
    if (hasOverpass(tx, ty)) addOverpass(glb, root, m.asphalt);
    return glb;
}

// Merges the tile's blocks into one mesh in city coordinates and leaves out slabs, windows, trees,
// lamps and garage fronts. The texture paths are those of the near level, so both levels share the
// files.
GLBWriter farTile(int tx, int ty) {
    GLBWriter glb;
    const int repeat = glb.sampler(kRepeat, kRepeat);
    const int asphalt = glb.material(textured({{"name", "ASFALTO"}}, glb.texture(glb.externalImage("textures/asfalto.png", "asfalto"), repeat)));
    const int facade = glb.material(textured({{"name", "FACHADA"}}, glb.texture(glb.externalImage("textures/fachada.png", "fachada"), repeat)));
    const int roof = glb.material(textured({{"name", "TEJADO"}}, glb.texture(glb.externalImage("textures/tejado.png", "tejado"), repeat)));
    const int lawn = glb.material(plain("CESPED_LEJOS", {0.25, 0.5, 0.2, 1.0}));

    const int root = rootNode(glb, tx, ty);
    glb.setRoots({root});
    glb.addChild(root, glb.node({{"name", "SUELO"}, {"mesh", glb.mesh("SUELO", {ground(tx, ty, asphalt, 1)})}}));
    MeshPrimitive walls, roofs, parks;
    walls.material = facade;
    roofs.material = roof;
    parks.material = lawn;
    for (const city::Block& b : tileBlocks(tx, ty)) {
        if (b.park) {
            parks.quad({b.x0, b.y0, kSlabTop}, {b.x1, b.y0, kSlabTop}, {b.x1, b.y1, kSlabTop}, {b.x0, b.y1, kSlabTop});
            continue;
        }
        // The same 4 m of pavement as in the near level. The walls start at 0 and not at the
        // slab's top, because no slab is drawn here to hide the gap.
        const float inset = kSlabHalf - kBuildingHalf, top = kSlabTop + b.height;
        walls.box({b.x0 + inset, b.y0 + inset, 0}, {b.x1 - inset, b.y1 - inset, top}, 8.0f, false, false);
        roofs.quad({b.x0 + inset, b.y0 + inset, top}, {b.x1 - inset, b.y0 + inset, top}, {b.x1 - inset, b.y1 - inset, top},
                   {b.x0 + inset, b.y1 - inset, top});
    }
    std::vector<MeshPrimitive> primitives = {walls, roofs};
    // A tile without a park adds no primitive, as glTF does not allow empty vertex data.
    if (!parks.indices.empty()) primitives.push_back(parks);
    glb.addChild(root, glb.node({{"name", "MANZANAS"}, {"mesh", glb.mesh("MANZANAS", primitives)}}));
    if (hasOverpass(tx, ty)) addOverpass(glb, root, asphalt);
    return glb;
}

// The highway's ground across one tile: the road strip and the fields on either side.
std::vector<MeshPrimitive> highwayGround(int tx, int road, int field) {
    // Takes no ty: the strip always spans y from 0 to one tile, so the highway's tiles have to be
    // in row 0. The road comes first and the fields second, an order farHighwayTile relies on.
    const city::Highway h;
    const float x0 = tx * city::kTileSize, x1 = x0 + city::kTileSize, y0 = 0, y1 = city::kTileSize;
    const float south = h.south(), north = h.north(), z = city::kGroundZ;
    MeshPrimitive asphalt, fields;
    asphalt.material = road;
    fields.material = field;
    // World-aligned repeats every 8 m, as on the city's ground.
    asphalt.quad({x0, south, z}, {x1, south, z}, {x1, north, z}, {x0, north, z}, {(x1 - x0) / 8, (north - south) / 8});
    fields.quad({x0, y0, z}, {x1, y0, z}, {x1, south, z}, {x0, south, z}, {(x1 - x0) / 8, (south - y0) / 8});
    fields.quad({x0, north, z}, {x1, north, z}, {x1, y1, z}, {x0, y1, z}, {(x1 - x0) / 8, (y1 - north) / 8});
    return {asphalt, fields};
}

// True for the tile whose far edge reaches the highway's end, which is the one that gets the wall.
bool highwayEnds(int tx) { return (tx + 1) * city::kTileSize >= city::Highway().x1; }

// The geometry follows tx only; ty goes into the root's name and centre marker.
GLBWriter nearHighwayTile(int tx, int ty) {
    const city::Highway h;
    GLBWriter glb;
    const NearMaterials m = nearMaterials(glb, false);
    const int rail = glb.material(plain("BARRERA", {0.62, 0.62, 0.64, 1.0}));
    const int root = rootNode(glb, tx, ty);
    glb.setRoots({root});
    glb.addChild(root, glb.node({{"name", "SUELO"}, {"mesh", glb.mesh("SUELO", highwayGround(tx, m.asphalt, m.grass))}}));

    const float x0 = tx * city::kTileSize, x1 = x0 + city::kTileSize;
    const float south = h.south(), north = h.north();
    MeshPrimitive rails;
    rails.material = rail;
    // The rails stand just outside the road's edges, 20 cm thick, and take nothing from its width.
    rails.box({x0, south - 0.2f, city::kGroundZ}, {x1, south, h.railTop}, 2.0f, true, false);
    rails.box({x0, north, city::kGroundZ}, {x1, north + 0.2f, h.railTop}, 2.0f, true, false);
    std::vector<MeshPrimitive> barriers = {rails};
    if (highwayEnds(tx)) {
        MeshPrimitive end;
        end.material = m.pavement;
        // The wall fills the last 2 m before the highway's end and spans the road and both rails,
        // so it leaves no gap at the sides.
        end.box({h.x1 - 2, south - 0.2f, city::kGroundZ}, {h.x1, north + 0.2f, 2.0f}, 2.0f, true, false);
        end.uvs.clear();
        barriers.push_back(end);
    }
    glb.addChild(root, glb.node({{"name", "BARRERAS"}, {"mesh", glb.mesh("BARRERAS", barriers)}}));

    const int treeMesh = glb.mesh("TREE", {treeCards(m.tree)});
    const int lampMesh = glb.mesh("FAROLA", lamp(m));
    int lampNumber = 0, treeNumber = 0;
    // On a 200 m tile this puts lamps at 25, 75, 125 and 175 m, so the 50 m spacing carries on
    // across the border to the next tile.
    for (float x = x0 + 25; x < x1; x += 50)
        for (const float y : {south - 3, north + 3})
            glb.addChild(root, glb.node({{"name", "FAROLA_" + std::to_string(lampNumber++)}, {"mesh", lampMesh}, {"translation", {x, y, 0.0f}}}));
    // A row of trees along each field, set back from the rails.
    for (float x = x0 + 10; x < x1; x += 20)
        for (const float y : {south - 30, north + 30}) {
            const float half = 0.5f * 0.37f * float(treeNumber % 8);
            // The tree cards start at the slab's top because they were shaped for the pavement;
            // lowering them by that height sets them on the field.
            glb.addChild(root, glb.node({{"name", "TREE_" + std::to_string(treeNumber++)},
                                         {"mesh", treeMesh},
                                         {"translation", {x, y, -city::kSlabTop}},
                                         {"rotation", {0.0f, 0.0f, std::sin(half), std::cos(half)}}}));
        }
    return glb;
}

GLBWriter farHighwayTile(int tx, int ty) {
    GLBWriter glb;
    const int repeat = glb.sampler(kRepeat, kRepeat);
    const int asphalt = glb.material(textured({{"name", "ASFALTO"}}, glb.texture(glb.externalImage("textures/asfalto.png", "asfalto"), repeat)));
    const int lawn = glb.material(plain("CESPED_LEJOS", {0.25, 0.5, 0.2, 1.0}));
    const int root = rootNode(glb, tx, ty);
    glb.setRoots({root});
    std::vector<MeshPrimitive> ground = highwayGround(tx, asphalt, lawn);
    // Entry 1 is the fields, whose far material is a plain colour without a texture.
    ground[1].uvs.clear();
    glb.addChild(root, glb.node({{"name", "SUELO"}, {"mesh", glb.mesh("SUELO", ground)}}));
    return glb;
}

// A highway tile ignores brokenGlass, so only a city tile can carry the spoilt image.
GLBWriter nearModel(const city::Tile& tile, bool brokenGlass) {
    return tile.highway ? nearHighwayTile(tile.tx, tile.ty) : nearTile(tile.tx, tile.ty, brokenGlass);
}

GLBWriter farModel(const city::Tile& tile) { return tile.highway ? farHighwayTile(tile.tx, tile.ty) : farTile(tile.tx, tile.ty); }

// Writes both levels, replacing whatever the tile had in the folder.
void writeTile(const fs::path& folder, const city::Tile& tile, bool brokenGlass) {
    const std::string id = tileID(tile.tx, tile.ty);
    writeBytes(folder / "tiles" / (id + ".glb"), nearModel(tile, brokenGlass).bytes());
    writeBytes(folder / "tiles" / (id + "_far.glb"), farModel(tile).bytes());
}

}  // namespace

// Builds the whole model again just to count it, pictures included, so it is not cheap. Using the
// same builders as writeTile keeps the count in step with the files; the glass flag changes no
// triangle.
int tileTriangles(const city::Tile& tile, bool near) { return near ? nearModel(tile, false).triangles() : farModel(tile).triangles(); }

void writeTiles(const fs::path& folder) {
    // Written once beside the tiles, under the relative path textures/ that the GLBs refer to.
    for (const External& e : kExternal) writeBytes(folder / "tiles" / "textures" / (std::string(e.file) + ".png"), encodePNG(e.picture()));
    for (const city::Tile& tile : city::tiles()) writeTile(folder, tile, false);
}

void writeBrokenVariant(const fs::path& folder, const fs::path& iso) {
    // The complete folder comes first and the faults after it; the other way round, writeTiles
    // would put good tiles back over the broken ones.
    writeDataFolder(folder, "SLUS-24680", iso);
    writeTiles(folder);
    // A near level whose triangle count world.json overstates.
    Json world = Json::parse(std::ifstream(folder / "world.json"));
    // Only T1_1 is changed, to 300 triangles more than were recorded.
    for (Json& tile : world["tiles"])
        if (tile["id"] == tileID(1, 1)) tile["tris"] = tile["tris"].get<int>() + 300;
    writeJson(folder / "world.json", world);
    // A far level that is not a GLB at all.
    writeText(folder / "tiles" / (tileID(2, 0) + "_far.glb"), "esto no es un GLB\n");
    // A near level whose window image does not decode.
    writeTile(folder, {3, 2, false}, true);
}

}  // namespace sample
