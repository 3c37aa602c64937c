#include "app/AppIcon.h"

#include "core/DataPath.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/JsonParse.h"
#include "core/Warn.h"
#include "platform/image/PNG.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <iterator>

namespace sorvanne::AppIcon {
namespace {

using platform::Image;
using Colour = glm::vec4;  // premultiplied, 0…1

constexpr int kSize = 1024;

// In canvas points: origin at the bottom left, y upwards.
struct Rect {
    float x, y, w, h;
};

constexpr Rect kSquare{100, 100, 824, 824};

// Negative inside.
float roundedRectDistance(glm::vec2 p, const Rect& r, float radius) {
    const glm::vec2 half(r.w / 2, r.h / 2);
    const glm::vec2 q = glm::abs(p - glm::vec2(r.x, r.y) - half) - half + radius;
    return glm::length(glm::max(q, 0.0f)) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

// A pixel's share of a shape from the signed distance at its centre: a one-pixel soft edge.
float coverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

glm::vec2 centre(int x, int y) { return {float(x) + 0.5f, float(y) + 0.5f}; }

// One value per canvas pixel, row 0 at the bottom.
using Mask = std::vector<float>;

Mask maskOf(const std::function<float(glm::vec2)>& value) {
    Mask mask(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) mask[size_t(y) * kSize + size_t(x)] = value(centre(x, y));
    return mask;
}

// Gaussian blur with σ = radius / 2, the usual reading of a shadow's blur radius; nothing comes
// in from beyond the canvas.
Mask blur(const Mask& in, float radius) {
    const float sigma = radius / 2;
    const int reach = int(std::ceil(3 * sigma));
    std::vector<float> weights(size_t(2 * reach + 1));
    float total = 0;
    for (int k = -reach; k <= reach; ++k) total += weights[size_t(k + reach)] = std::exp(-float(k * k) / (2 * sigma * sigma));
    for (float& w : weights) w /= total;

    Mask across(in.size(), 0), out(in.size(), 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float sum = 0;
            for (int sx = std::max(0, x - reach); sx <= std::min(kSize - 1, x + reach); ++sx)
                sum += weights[size_t(sx - x + reach)] * in[size_t(y) * kSize + size_t(sx)];
            across[size_t(y) * kSize + size_t(x)] = sum;
        }
    // Whole rows at a time, so the inner loop runs along memory.
    for (int y = 0; y < kSize; ++y)
        for (int sy = std::max(0, y - reach); sy <= std::min(kSize - 1, y + reach); ++sy) {
            const float w = weights[size_t(sy - y + reach)];
            float* to = &out[size_t(y) * kSize];
            const float* from = &across[size_t(sy) * kSize];
            for (int x = 0; x < kSize; ++x) to[x] += w * from[x];
        }
    return out;
}

// Premultiplied bilinear sample at texel coordinates (u to the right, v down from the top row),
// clamped at the image's edges.
Colour sample(const Image& image, float u, float v) {
    const float fx = std::clamp(u - 0.5f, 0.0f, float(image.width - 1));
    const float fy = std::clamp(v - 0.5f, 0.0f, float(image.height - 1));
    const int x0 = int(fx), y0 = int(fy);
    const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    auto texel = [&](int x, int y) {
        const uint8_t* t = &image.rgba[(size_t(y) * size_t(image.width) + size_t(x)) * 4];
        const float a = float(t[3]) / 255;
        return Colour(float(t[0]) / 255 * a, float(t[1]) / 255 * a, float(t[2]) / 255 * a, a);
    };
    const float tx = fx - float(x0), ty = fy - float(y0);
    return glm::mix(glm::mix(texel(x0, y0), texel(x1, y0), tx), glm::mix(texel(x0, y1), texel(x1, y1), tx), ty);
}

// Pixel (x, y) of the source rectangle `from` (texels, y upwards from the image's bottom)
// stretched into `to`: area-weighted at the edges of `to`, several samples per pixel when shrinking.
Colour imageAt(const Image& image, const Rect& from, const Rect& to, int x, int y) {
    const float across = std::clamp(std::min(float(x + 1), to.x + to.w) - std::max(float(x), to.x), 0.0f, 1.0f);
    const float up = std::clamp(std::min(float(y + 1), to.y + to.h) - std::max(float(y), to.y), 0.0f, 1.0f);
    if (across * up == 0) return Colour(0);
    const int nx = std::clamp(int(std::ceil(from.w / to.w)), 1, 8), ny = std::clamp(int(std::ceil(from.h / to.h)), 1, 8);
    Colour sum(0);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const float px = std::clamp(float(x) + (float(i) + 0.5f) / float(nx), to.x, to.x + to.w);
            const float py = std::clamp(float(y) + (float(j) + 0.5f) / float(ny), to.y, to.y + to.h);
            const float u = from.x + (px - to.x) / to.w * from.w;
            const float v = from.y + (py - to.y) / to.h * from.h;
            sum += sample(image, u, float(image.height) - v);
        }
    return sum * (across * up / float(nx * ny));
}

// Opacity of the bottom shade at t (0 at the square's bottom, 1 at its top).
float shade(float t) {
    if (t <= 0) return 0.92f;
    if (t < 0.22f) return glm::mix(0.92f, 0.55f, t / 0.22f);
    if (t < 0.5f) return glm::mix(0.55f, 0.0f, (t - 0.22f) / 0.28f);
    return 0;
}

class Canvas {
public:
    enum class Blend { sourceOver, copy, sourceAtop };

    Canvas() : pixels_(size_t(kSize) * kSize, Colour(0)) {}

    void clip(Mask mask) { clip_ = std::move(mask); }

    // Composites source(x, y) over the pixels that `area` touches, through the clip.
    void paint(const Rect& area, const std::function<Colour(int, int)>& source, Blend blend) {
        const int x0 = std::max(0, int(std::floor(area.x))), x1 = std::min(kSize, int(std::ceil(area.x + area.w)));
        const int y0 = std::max(0, int(std::floor(area.y))), y1 = std::min(kSize, int(std::ceil(area.y + area.h)));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const size_t i = size_t(y) * kSize + size_t(x);
                Colour& d = pixels_[i];
                const Colour s = source(x, y);
                Colour result;
                switch (blend) {
                    case Blend::sourceOver: result = s + d * (1 - s.a); break;
                    case Blend::copy: result = s; break;
                    case Blend::sourceAtop: result = s * d.a + d * (1 - s.a); break;
                }
                d = clip_.empty() ? result : glm::mix(d, result, clip_[i]);
            }
    }

    // Straight RGBA8, rows top to bottom.
    Image image() const {
        Image image{kSize, kSize, std::vector<uint8_t>(size_t(kSize) * kSize * 4)};
        for (int row = 0; row < kSize; ++row)
            for (int x = 0; x < kSize; ++x) {
                const Colour& c = pixels_[size_t(kSize - 1 - row) * kSize + size_t(x)];
                const Colour straight = c.a > 0 ? Colour(glm::vec3(c) / c.a, c.a) : Colour(0);
                uint8_t* out = &image.rgba[(size_t(row) * kSize + size_t(x)) * 4];
                for (int k = 0; k < 4; ++k) out[k] = uint8_t(std::lround(std::clamp(straight[k], 0.0f, 1.0f) * 255));
            }
        return image;
    }

private:
    std::vector<Colour> pixels_;
    Mask clip_;
};

// The folder's index with its keys in file order; none when it has none.
std::optional<JsonRead::OrderedJson> readIndex(const std::filesystem::path& root) {
    const std::filesystem::path file = root / "frontend" / "index.json";
    std::error_code error;
    if (std::filesystem::symlink_status(file, error).type() == std::filesystem::file_type::not_found) return std::nullopt;
    const std::vector<uint8_t> bytes = readFileOrThrow(file);
    return JsonRead::parseOrdered(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                  file.string());
}

std::string notAPicture(const std::filesystem::path& file, const std::string& why) {
    return "no se pudo leer " + file.string() + ": " + why;
}

}  // namespace

std::optional<Image> texture(const std::string& name, const std::filesystem::path& root) {
    const auto index = readIndex(root);
    if (!index) return std::nullopt;
    const JsonRead::OrderedJson& json = *index;
    if (!json.is_object()) return std::nullopt;
    const auto textures = json.find("textures");
    if (textures == json.end() || !textures->is_object()) return std::nullopt;
    for (const auto& entry : textures->items())
        if (!entry.value().is_object()) return std::nullopt;
    for (const auto& entry : textures->items()) {
        const auto found = entry.value().find("name");
        if (found == entry.value().end() || !found->is_string() || found->get<std::string>() != name) continue;
        // Keys come from the data file: they may only name a file inside the texture folder.
        const std::string file = "frontend/textures/" + entry.key() + ".png";
        if (!isSafeRelativePath(file)) return std::nullopt;
        const auto bytes = readFile(root / file);
        if (!bytes) return std::nullopt;
        std::string why;
        if (auto image = platform::PNG::decode(*bytes, &why)) return image;
        throw Error(notAPicture(root / file, why));
    }
    return std::nullopt;
}

std::optional<Image> compose(const std::filesystem::path& root) {
    const auto background = texture("ENDGAME", root);
    const auto logo = texture("TQ_LOGO", root);
    if (!background || !logo) return std::nullopt;
    using Blend = Canvas::Blend;
    const Rect canvasArea{0, 0, kSize, kSize};
    Canvas canvas;

    // The rounded square with its drop shadow: 45 % black, blurred 24, 10 points lower.
    const Mask square = maskOf([](glm::vec2 p) { return coverage(roundedRectDistance(p, kSquare, 185)); });
    const Mask dropShadow = blur(maskOf([](glm::vec2 p) {
                                     return coverage(roundedRectDistance(p + glm::vec2(0, 10), kSquare, 185));
                                 }),
                                 24);
    canvas.paint(canvasArea, [&](int x, int y) { return Colour(0, 0, 0, 0.45f * dropShadow[size_t(y) * kSize + size_t(x)]); },
                 Blend::sourceOver);
    canvas.paint(canvasArea, [&](int x, int y) { return Colour(0, 0, 0, square[size_t(y) * kSize + size_t(x)]); },
                 Blend::sourceOver);
    canvas.clip(square);

    // Background: a tall strip from the right of the picture, stretched to the square.
    const float w = float(background->width), h = float(background->height);
    const float m = 0.94f * h, o = m / 1.7578125f;
    const Rect from{std::min(0.725f * w - 0.5f * o, w - o), 0.02f * h, o, m};
    canvas.paint(kSquare, [&](int x, int y) { return imageAt(*background, from, kSquare, x, y); }, Blend::copy);

    const Colour tint = Colour(1.0f, 0.82f, 0.35f, 1.0f) * 0.16f;
    canvas.paint(kSquare, [&](int, int) { return tint; }, Blend::sourceAtop);
    canvas.paint(kSquare, [&](int, int y) { return Colour(0, 0, 0, shade((float(y) + 0.5f - kSquare.y) / kSquare.h)); },
                 Blend::sourceOver);

    // Logo: 80 % of the square's width, centred, 44 points above its bottom, over a black shadow.
    const float width = 0.8f * kSquare.w;
    const Rect logoArea{kSquare.x + kSquare.w / 2 - width / 2, kSquare.y + 44, width,
                        width * float(logo->height) / float(logo->width)};
    const Rect logoTexels{0, 0, float(logo->width), float(logo->height)};
    std::vector<Colour> logoLayer(size_t(kSize) * kSize, Colour(0));
    Mask logoAlpha(logoLayer.size(), 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const size_t i = size_t(y) * kSize + size_t(x);
            logoLayer[i] = imageAt(*logo, logoTexels, logoArea, x, y);
            logoAlpha[i] = logoLayer[i].a;
        }
    const Mask logoShadow = blur(logoAlpha, 14);
    canvas.paint(canvasArea, [&](int x, int y) { return Colour(0, 0, 0, logoShadow[size_t(y) * kSize + size_t(x)]); },
                 Blend::sourceOver);
    canvas.paint(logoArea, [&](int x, int y) { return logoLayer[size_t(y) * kSize + size_t(x)]; }, Blend::sourceOver);

    // Rim: a 3-point line just inside the square's edge, 12 % white.
    const Rect rim{101.5f, 101.5f, 821, 821};
    canvas.paint(kSquare,
                 [&](int x, int y) {
                     const float d = std::abs(roundedRectDistance(centre(x, y), rim, 184));
                     return Colour(0.12f) * std::clamp(2.0f - d, 0.0f, 1.0f);
                 },
                 Blend::sourceOver);
    return canvas.image();
}

std::optional<platform::Image> apply(const std::filesystem::path& root) {
    const std::filesystem::path file = root / "icon.png";
    if (const auto bytes = readFile(file)) {
        std::string why;
        if (auto image = platform::PNG::decode(*bytes, &why)) return image;
        warn(notAPicture(file, why) + "; se dibuja de nuevo");
    }
    std::optional<platform::Image> icon;
    try {
        icon = compose(root);
    } catch (const Error& e) {
        warn(std::string(e.what()) + "; se usa el icono por defecto");
        return std::nullopt;
    }
    if (icon) platform::PNG::write(file, platform::PNG::rowsOf(*icon));
    return icon;
}

int runCLI(const std::vector<std::string>& arguments) {
    const auto option = std::find(arguments.begin(), arguments.end(), "--make-icon");
    if (option == arguments.end() || arguments.end() - option < 3) {
        // Nothing is made and nothing failed: the line says how it is used.
        warn("--make-icon: faltan argumentos; se usa así: --make-icon <carpeta de datos> <icono.png>");
        return 0;
    }
    const std::string& data = option[1];
    const std::string& out = option[2];
    std::optional<platform::Image> icon;
    try {
        icon = compose(data);
    } catch (const Error& e) {
        warn(e.what());  // why the texture is unusable, before the line every missing picture gets
    }
    if (!icon) {
        warn("No encuentro ENDGAME / TQ_LOGO en " + data + "/frontend");
        return 1;
    }
    if (!platform::PNG::write(out, platform::PNG::rowsOf(*icon))) {
        warn("No puedo escribir el icono en " + out);
        return 1;
    }
    std::printf("Icono: %s\n", out.c_str());
    return 0;
}

}  // namespace sorvanne::AppIcon
