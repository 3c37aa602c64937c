/*
 * Turns the packages of a frame into vertex and draw lists on the CPU. The build step flattens
 * each visible package's object tree into items sorted back to front, then appends a quad of six
 * vertices for each image, glyph or icon. Each quad is recorded as a draw right after its
 * vertices, and joins the previous draw when nothing but the range differs. Vertex order is
 * therefore paint order, and blending depends on it. Positions stay in canvas units until the
 * layout turns them into device coordinates.
 */
#include "frontend/FEDrawList.h"

#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace sorvanne {

// A 1280 × 720 target gives a scale of min(2, 1.5) = 1.5 and ox = (1280 - 960) / 2 = 160.
// Stretched, scaleX becomes 2 and ox 0, while the vertical scale and oy stay as they were.
FELayout FELayout::fit(float width, float height, bool stretch) {
    FELayout l;
    l.width = width;
    l.height = height;
    l.scale = std::min(width / 640.0f, height / 480.0f);
    l.oy = (height - 480.0f * l.scale) / 2;
    if (stretch) {
        l.scaleX = width / 640.0f;
        l.ox = 0;
    } else {
        l.scaleX = l.scale;
        l.ox = (width - 640.0f * l.scale) / 2;
    }
    return l;
}

// The canvas origin is its centre with y downwards, so half the canvas is added first. In the 1280
// × 720 example, (0, 0) lands on pixel (640, 360).
glm::vec2 FELayout::pixel(glm::vec2 c) const { return {ox + scaleX * (c.x + 320.0f), oy + scale * (c.y + 240.0f)}; }

// Divides by the target's width and height, so neither may be 0. The top-left pixel (0, 0) becomes
// (-1, 1).
glm::vec2 FELayout::device(glm::vec2 c) const {
    const glm::vec2 p = pixel(c);
    return {2.0f * p.x / width - 1.0f, 1.0f - 2.0f * p.y / height};
}

namespace {

// Slots 4–16 hold the pivot, position, rotation and size read by local(), so an object with fewer
// than 17 values cannot be placed.
constexpr size_t kDrawnSlots = 17;

// Takes 0–255 and gives 0–1: (255, 128, 0, 128) becomes about (0.50, 0.25, 0, 0.50).
glm::vec4 premultipliedColor(glm::vec4 rgba255) {
    const float a = rgba255.a / 255.0f;
    return {rgba255.r / 255.0f * a, rgba255.g / 255.0f * a, rgba255.b / 255.0f * a, a};
}

// The size needed is given apart from the index so that values belonging together fall back
// together: u0 in slot 17 is used only when v0 in slot 18 is there too. It must be greater than
// the index.
float slotOrDefault(const std::vector<float>& d, size_t i, size_t needed, float fallback) {
    return d.size() >= needed ? d[i] : fallback;
}

bool isImageObject(int64_t type) {
    return type == FEObjType::image || type == FEObjType::cornerImage || type == 10 || type == 11 ||
           type == FEObjType::multiImage;
}

}  // namespace

// A point is scaled, then turned about the pivot P, then moved by T. The pivot itself is not
// scaled: with P = (10, 0, 0), T = 0 and half a turn about z, the origin lands on x = 20.
glm::mat4 FEDrawList::local(const FEObj& obj) {
    const std::vector<float>& d = obj.data;
    if (d.size() < kDrawnSlots) return glm::mat4(1);
    const glm::vec3 P(d[4], d[5], d[6]), T(d[7], d[8], d[9]);
    // A depth size of 0 counts as 1, otherwise a flat group would squash its children to a single
    // depth and lose their drawing order.
    const glm::vec3 S(d[14], d[15], d[16] == 0 ? 1.0f : d[16]);
    glm::mat4 m = glm::translate(glm::mat4(1), T + P);
    // The data keeps w last, in slot 13, but glm's constructor takes it first. The identity
    // rotation skips the multiplication.
    if (!(d[10] == 0 && d[11] == 0 && d[12] == 0 && d[13] == 1))
        m *= glm::mat4_cast(glm::quat(d[13], d[10], d[11], d[12]));
    m = glm::translate(m, -P);
    return glm::scale(m, S);
}

std::vector<FEDrawList::Item> FEDrawList::collect(const FEPackageRT& package) {
    std::vector<Item> out;
    collect(package, out);
    return out;
}

void FEDrawList::collect(const FEPackageRT& package, std::vector<Item>& out) {
    out.clear();
    struct Visit {
        FEObj* obj;
        glm::mat4 parent;
        glm::vec4 color;
        bool inherit;
    };
    // Depth-first in package order without recursion: a deep tree must not exhaust the stack.
    std::vector<Visit> stack;
    // Pushed in reverse so that the first root is popped first. Children are pushed the same way,
    // which keeps the counter in package order.
    for (auto it = package.roots.rbegin(); it != package.roots.rend(); ++it)
        stack.push_back({*it, glm::mat4(1), glm::vec4(255), false});
    int counter = 0;
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        const FEObj& obj = *v.obj;
        if (obj.data.size() < kDrawnSlots) continue;
        glm::vec4 c = obj.color();
        // Zero alpha drops an object together with its whole subtree. The negated test also
        // catches NaN.
        if (!(c.a > 0)) continue;
        const bool group = obj.def->type == FEObjType::group;
        // Hidden flags count for leaves alone: a hidden group is still walked, and its children
        // are drawn unless they carry a flag themselves.
        if (!group && (obj.flags & (FEFlag::hidden | FEFlag::hiddenForGood))) continue;
        // Fixed-point product with rounding: 255 × 255 gives floor(65153 / 256) = 254, so even a
        // white group darkens a white child by one step. Roots do not inherit and keep their
        // colour as it is.
        if (v.inherit) c = glm::floor((v.color * c + 128.0f) / 256.0f);
        const glm::mat4 world = v.parent * local(obj);
        if (group) {
            const glm::vec4 passed = glm::clamp(c, 0.0f, 255.0f);
            for (auto it = obj.children.rbegin(); it != obj.children.rend(); ++it)
                stack.push_back({*it, world, passed, true});
            continue;
        }
        const std::vector<float>& d = obj.data;
        // Depth is measured where the pivot lands in the parent's space, so the object's own size
        // and rotation have no part in it. Rejecting NaN here also keeps the sort's comparison
        // valid.
        const float z = (v.parent * glm::vec4(d[4] + d[7], d[5] + d[8], d[6] + d[9], 1)).z;
        if (!(z > 0)) continue;
        out.push_back({z, ++counter, v.obj, world, c});
    }
    // At equal depth the later object comes first, so the earlier one is painted over it. The
    // order is unique within a package, so the result does not depend on the sort being stable.
    std::sort(out.begin(), out.end(), [](const Item& a, const Item& b) {
        return a.z != b.z ? a.z > b.z : a.order > b.order;
    });
}

// Call it after the vertices from start onwards are appended, since the count is taken from the
// list's end. Two quads at 0 and 6 with equal state become one draw of 12 vertices.
void FEDrawList::addDraw(int start, const std::shared_ptr<platform::gpu::Texture>& tex,
                         const std::shared_ptr<platform::gpu::Texture>& mask, Mode mode, bool additive, int wrap) {
    const int count = int(verts.size()) - start;
    if (count <= 0) return;
    if (!draws.empty()) {
        Draw& last = draws.back();
        if (last.tex == tex && last.mask == mask && last.mode == mode && last.additive == additive &&
            last.wrap == wrap && last.start + last.count == start) {
            last.count += count;
            return;
        }
    }
    draws.push_back({start, count, tex, mask, mode, additive, wrap});
}

void FEDrawList::emitImage(const FEPackageRT& package, const Item& item, const FELayout& layout) {
    const FEObj& o = *item.obj;
    const FETexture* t = package.assets->texture(o.handle);
    if (!t || !t->tex) return;
    const std::vector<float>& d = o.data;
    const float u0 = slotOrDefault(d, 17, 19, 0), v0 = slotOrDefault(d, 18, 19, 0);
    const float u1 = slotOrDefault(d, 19, 21, 1), v1 = slotOrDefault(d, 20, 21, 1);
    int wrap = 0;
    // The texture's own wrap wins, then the object's flags, where either low bit repeats both
    // axes. Failing both, coordinates within 0–1, with a little slack for rounding, do not repeat,
    // and anything beyond, such as u1 = 2, does.
    if (t->wrap) {
        wrap = int(*t->wrap & 3);
    } else if (o.def->imageFlags && (*o.def->imageFlags & 3)) {
        wrap = 3;
    } else {
        const auto inside = [](float x) { return x >= -0.001f && x <= 1.001f; };
        wrap = inside(u0) && inside(v0) && inside(u1) && inside(v1) ? 0 : 3;
    }

    // A unit square around the origin, so the size in the item's matrix is the drawn size. The
    // texture, colour and mask corners follow the same order: top left, top right, bottom right,
    // bottom left.
    static constexpr glm::vec2 kCorners[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    Vtx q[4];
    const glm::vec2 uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    // Four colours of four values from slot 21 need 21 + 16 = 37 slots. Each is stored blue,
    // green, red, alpha, hence the swapped indices below.
    const bool corners = o.def->type == FEObjType::cornerImage && d.size() >= 37;
    const glm::vec4 color = premultipliedColor(item.color);
    for (int k = 0; k < 4; ++k) {
        const glm::vec4 p = item.m * glm::vec4(kCorners[k], 0, 1);
        q[k].pos = layout.device({p.x, p.y});
        q[k].uv = uv[k];
        if (corners) {
            const size_t s = 21 + size_t(k) * 4;
            q[k].color = premultipliedColor({d[s + 2], d[s + 1], d[s], d[s + 3]});
        } else {
            q[k].color = color;
        }
    }

    std::shared_ptr<platform::gpu::Texture> mask;
    if (o.def->type == FEObjType::multiImage && !o.multiTex.empty() && o.multiTex[0] != 0)
        if (const FETexture* m = package.assets->texture(o.multiTex[0]); m && m->tex) mask = m->tex;
    // Mask corners are turned in the texture's pixels, not in 0–1, so a texture that is not square
    // does not skew them. With corners 0–1, slots 33 and 34 at 0.5 and an angle of 90 degrees, K
    // is the middle and the top-left corner reads the mask at (0, 1). Without an angle K cancels
    // out.
    if (mask) {
        const float W = float(t->width), H = float(t->height);
        const glm::vec2 P0(slotOrDefault(d, 21, 23, 0) * W, slotOrDefault(d, 22, 23, 0) * H);
        const glm::vec2 P1(slotOrDefault(d, 27, 29, 1) * W, slotOrDefault(d, 28, 29, 1) * H);
        const glm::vec2 half = (P1 - P0) / 2.0f;
        const glm::vec2 C(slotOrDefault(d, 33, 36, 0) * W - W / 2, slotOrDefault(d, 34, 36, 0) * H - H / 2);
        const float theta = slotOrDefault(d, 35, 36, 0) * 3.1415925f / 180.0f;
        const glm::vec2 K = half + C;
        const float c = std::cos(theta), s = std::sin(theta);
        const glm::vec2 a = P0 - K, b = P1 - K;
        const glm::vec2 XY[4] = {{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}};
        for (int k = 0; k < 4; ++k)
            q[k].muv = {(K.x + c * XY[k].x + s * XY[k].y) / W, (K.y - s * XY[k].x + c * XY[k].y) / H};
    }
    const int start = int(verts.size());
    for (const int k : {0, 1, 2, 0, 2, 3}) verts.push_back(q[k]);
    addDraw(start, t->tex, mask, mask ? Mode::masked : Mode::image, t->additive, wrap);
}

// An own text that is set but empty still wins and blanks the object. The packageText flag
// bypasses the string table, and a label without an entry falls through to the record.
std::string FEDrawList::shownText(const FEPackageRT& package, const FEObj& o) {
    if (!o.def->string) return {};
    if (o.text) return *o.text;
    if (!(o.flags & FEFlag::packageText) && o.label && package.assets)
        if (auto table = package.assets->string(*o.label)) return *table;
    return o.def->string->text;
}

void FEDrawList::emitString(const FEPackageRT& package, const Item& item, const FELayout& layout) {
    const FEObj& o = *item.obj;
    if (!o.def->string) return;
    const FEJString& record = *o.def->string;
    const std::string text = shownText(package, o);
    if (text.empty()) return;
    const auto font = package.assets->font(o.handle);
    if (!font) return;

    const double leading = double(font->leadingScale) * double(record.leading);
    // A bare pointer: the local shared pointer keeps the font alive while text_ uses it, and each
    // call sets it anew.
    text_.font = font.get();
    FETextLayout::utf16(text, text_.chars);
    text_.format = record.format;
    // Cut towards zero, so 2.5 becomes 2 and -2.5 becomes -2. Non-finite or huge values count as
    // 0.
    text_.leading = std::isfinite(leading) && std::fabs(leading) < 9.2e18 ? float(std::trunc(leading)) : 0.0f;
    text_.maxWidth = float(record.maxWidth);
    text_.flags = o.flags;

    glm::mat4 m = item.m;
    // Text that does not wrap is squeezed to its maximum width, judged by the first line: 250 wide
    // with a limit of 200 scales x by 0.8 and leaves the height alone.
    if (text_.maxWidth != 0 && !(text_.format & FETextLayout::kWrap)) {
        const float first = text_.lineWidth(0);
        if (first > text_.maxWidth) m = glm::scale(m, glm::vec3(text_.maxWidth / first, 1, 1));
    }
    boxes_.clear();
    text_.glyphs(boxes_);

    const glm::vec4 color = premultipliedColor(item.color);
    const bool atlas = font->texture && font->atlasW > 0 && font->atlasH > 0;
    const Mode glyphMode = font->isSDF ? Mode::sdf : Mode::image;
    // Appends vertices without recording them, so each use needs an addDraw with the start taken
    // beforehand.
    auto quad = [&](const glm::vec2 (&corners)[4], const glm::vec2 (&uv)[4]) {
        Vtx q[4];
        for (int k = 0; k < 4; ++k) {
            const glm::vec4 p = m * glm::vec4(corners[k], 0, 1);
            q[k].pos = layout.device({p.x, p.y});
            q[k].uv = uv[k];
            q[k].color = color;
        }
        for (const int k : {0, 1, 2, 0, 2, 3}) verts.push_back(q[k]);
    };
    for (const FETextLayout::G& g : boxes_) {
        // Nothing past the buffer is ever drawn: a huge text must not grow the list without end.
        if (verts.size() + 6 > size_t(kMaxVertices)) break;
        const int start = int(verts.size());
        if (g.icon) {
            const FETexture* t = package.assets->texture(*g.icon);
            if (!t || !t->tex) continue;
            const float W = float(t->width), H = float(t->height);
            // An icon is drawn at its texture's own size, centred on y = 0: one 32 high runs from
            // -16 to 16.
            quad({{g.x, -H / 2}, {g.x + W, -H / 2}, {g.x + W, H / 2}, {g.x, H / 2}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
            addDraw(start, t->tex, nullptr, Mode::image, false, 0);
            continue;
        }
        // Tested after the icons, which have textures of their own and need no atlas.
        if (!atlas) continue;
        const float aw = font->atlasW, ah = font->atlasH;
        // The right edge lies one texel past u + uw: u = 10 and uw = 20 in an atlas 256 wide
        // sample from 10/256 to 31/256.
        const float uL = g.u / aw, uR = (g.u + g.uw + 1) / aw, vT = g.v / ah, vB = (g.v + g.h) / ah;
        quad({{g.x, g.y}, {g.x + g.w, g.y}, {g.x + g.w, g.y + g.h}, {g.x, g.y + g.h}},
             {{uL, vT}, {uR, vT}, {uR, vB}, {uL, vB}});
        addDraw(start, font->texture, nullptr, glyphMode, false, 0);
    }
}

void FEDrawList::build(const std::vector<FEBatch>& batches, int width, int height) {
    verts.clear();
    draws.clear();
    marks.clear();
    for (const FEBatch& batch : batches) {
        marks.push_back({int(draws.size()), batch.scissor});
        for (FEPackageRT* package : batch.packages) {
            if (!package || !package->visible || !package->assets) continue;
            const FELayout layout = batch.layout ? *batch.layout : FELayout::fit(float(width), float(height), package->stretch);
            // items_ is shared by the packages and overwritten here, so a package's items must be
            // emitted before the next is collected.
            collect(*package, items_);
            for (const Item& item : items_) {
                const int64_t type = item.obj->def->type;
                if (type == FEObjType::text) emitString(*package, item, layout);
                else if (isImageObject(type)) emitImage(*package, item, layout);
                // The 6000 vertices left up to kMaxVertices hold 1000 quads, the room for an item
                // begun just below the mark.
                if (verts.size() > size_t(kStopAfter)) break;
            }
        }
    }
}

}  // namespace sorvanne
