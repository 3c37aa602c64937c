#pragma once

// The CPU half of the front-end renderer: each frame's vertex and draw lists, built from running
// packages without touching the GPU.

#include "frontend/FETextLayout.h"

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class Texture;
}

class FEObj;
class FEPackageRT;

// Where the 640 × 480 canvas lies in a target, in pixels.
struct FELayout {
    float width = 0, height = 0;
    float scale = 1;  // pixels per canvas unit vertically
    float ox = 0, oy = 0;  // the canvas's top-left corner
    float scaleX = 1;  // pixels per canvas unit horizontally
    // Kept by owners for their own use; drawing does not read it.
    std::optional<float> visibleWidthOverride;

    // Centred at the largest uniform scale that fits; a stretched package spans the full width.
    static FELayout fit(float width, float height, bool stretch);
    // A canvas point as a target pixel and as a device position (clip space y up).
    glm::vec2 pixel(glm::vec2 canvas) const;
    glm::vec2 device(glm::vec2 canvas) const;
};

struct FEScissor {
    int x = 0, y = 0, width = 0, height = 0;
};

// Packages drawn together, in order, with an optional layout (none: each package's own fit) and
// an optional scissor (none: the whole target).
struct FEBatch {
    std::vector<FEPackageRT*> packages;
    std::optional<FELayout> layout;
    std::optional<FEScissor> scissor;
};

class FEDrawList {
public:
    static constexpr int kMaxVertices = 120000;
    // Items stop once a frame holds more vertices than this, so the last item still fits.
    static constexpr int kStopAfter = 114000;

    // As the vertex shader reads it: 48 bytes.
    struct Vtx {
        glm::vec2 pos{0};  // device position
        glm::vec2 uv{0};
        glm::vec2 muv{0};  // mask coordinate
        glm::vec2 pad{0};
        glm::vec4 color{0};  // premultiplied red, green, blue, alpha, 0–1
    };
    static_assert(sizeof(Vtx) == 48);

    enum class Mode { image, masked, sdf };

    struct Draw {
        int start = 0, count = 0;
        std::shared_ptr<platform::gpu::Texture> tex, mask;
        Mode mode = Mode::image;
        bool additive = false;
        int wrap = 0;  // bit 0 repeats along u, bit 1 along v
    };

    // One drawn object: depth (larger is farther), 1-based place among its package's drawn
    // objects, canvas transform and colour (red, green, blue, alpha, 0–255).
    struct Item {
        float z = 0;
        int order = 0;
        FEObj* obj = nullptr;
        glm::mat4 m{1};
        glm::vec4 color{0};
    };

    // Where a batch's draws begin, and its scissor.
    struct BatchMark {
        int firstDraw = 0;
        std::optional<FEScissor> scissor;
    };

    std::vector<Vtx> verts;
    std::vector<Draw> draws;
    std::vector<BatchMark> marks;

    // Rebuilds the lists for a target of `width` × `height` pixels; storage is kept.
    void build(const std::vector<FEBatch>& batches, int width, int height);

    // The package's drawn objects, back to front.
    static std::vector<Item> collect(const FEPackageRT& package);
    static void collect(const FEPackageRT& package, std::vector<Item>& out);
    // The text a text object shows: its own, its string-table entry, else its record's; empty
    // without a record.
    static std::string shownText(const FEPackageRT& package, const FEObj& obj);
    // An object's transform relative to its parent.
    static glm::mat4 local(const FEObj& obj);

private:
    void emitImage(const FEPackageRT& package, const Item& item, const FELayout& layout);
    void emitString(const FEPackageRT& package, const Item& item, const FELayout& layout);
    void addDraw(int start, const std::shared_ptr<platform::gpu::Texture>& tex,
                 const std::shared_ptr<platform::gpu::Texture>& mask, Mode mode, bool additive, int wrap);

    // Reused from frame to frame.
    std::vector<Item> items_;
    FETextLayout text_;
    std::vector<FETextLayout::G> boxes_;
};

}  // namespace sorvanne
