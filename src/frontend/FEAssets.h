#pragma once

#include "frontend/FEJPackage.h"
#include "platform/image/Image.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class CommandQueue;
class Device;
class Texture;
}  // namespace platform::gpu

// The front end's 32-bit name hash: every object, script, message, string, texture and font is
// named by it.
uint32_t feHash(std::string_view name);
// The hash as a file and index key: 8 lower-case hex digits.
std::string feHexKey(uint32_t hash);

// frontend/index.json.
struct FEJIndex {
    struct Pkg {
        std::string name, file;
    };
    struct Font {
        std::string name, hash, file;
    };
    struct Tex {
        std::string name;
        int64_t w = 0, h = 0;
        std::optional<int64_t> blend;
        std::optional<int64_t> wrap;
    };
    int64_t format = 0;
    std::vector<std::string> languages;
    std::vector<Pkg> packages;
    std::vector<Font> fonts;
    std::unordered_map<std::string, Tex> textures;

    // Throws Error naming the file and the place.
    static FEJIndex decode(std::string_view text, const std::string& fileName);
};

// A font file named by the index.
struct FEJFont {
    struct Glyph {
        int64_t c = 0, w = 0, h = 0, u = 0, v = 0, ox = 0, oy = 0, ax = 0;
        std::vector<std::vector<int64_t>> kern;
    };
    std::string name;
    uint32_t hash = 0;
    int64_t height = 0;
    float baselineOffset = 0, leadingScale = 0;
    std::vector<Glyph> glyphs;
    std::string textureHex;
    std::optional<std::pair<int64_t, int64_t>> atlas;
    std::vector<std::string> skipped;  // one line per glyph, or the atlas, left out for absurd values

    // Throws Error naming the file when a required value is missing or mistyped.
    static FEJFont decode(std::string_view text, const std::string& fileName);
};

struct FETexture {
    std::shared_ptr<platform::gpu::Texture> tex;
    int width = 0, height = 0;
    bool additive = false;
    // Bit 0 repeats along u, bit 1 along v; none leaves it to the drawing object.
    std::optional<int64_t> wrap;
};

struct FEFont {
    struct Glyph {
        float w = 0, h = 0, u = 0, v = 0, ox = 0, oy = 0, ax = 0;
        std::unordered_map<uint16_t, float> kern;
    };
    std::string name;
    uint32_t hash = 0;
    float height = 0, baselineOffset = 0, leadingScale = 0;
    std::unordered_map<uint16_t, Glyph> glyphs;
    float atlasW = 0, atlasH = 0;
    std::shared_ptr<platform::gpu::Texture> texture;
    bool isSDF = false;

    // `atlasWidth` and `atlasHeight` are the atlas image's, used when the file gives no atlas size.
    static FEFont build(const FEJFont& file, std::shared_ptr<platform::gpu::Texture> texture, int atlasWidth,
                        int atlasHeight, bool isSDF);
};

class FEAssets {
public:
    struct MinimapIndex {
        struct Calib {
            std::vector<float> upperLeft;
            float widthMetres = 0;
            int64_t rotation = 0;
        };
        struct Map {
            std::string file;
            int64_t chops = 0;
        };
        std::optional<Calib> calibration;
        int64_t chopsPerSide = 0, chopSize = 0;
        std::map<std::string, Map> maps;

        static MinimapIndex decode(std::string_view text, const std::string& fileName);
    };

    // None when frontend/index.json is missing or unreadable; `why`, when given, then names the
    // file and its fault for a file that is there (and is left empty for a missing one). Without a
    // device nothing is uploaded, so every texture and font is missing (benchmarks and tools that
    // only need packages and texts).
    static std::unique_ptr<FEAssets> make(const std::filesystem::path& dataRoot,
                                          std::shared_ptr<platform::gpu::Device> device,
                                          std::shared_ptr<platform::gpu::CommandQueue> queue,
                                          const std::optional<std::string>& language = std::nullopt,
                                          std::string* why = nullptr);
    ~FEAssets();

    const std::filesystem::path& root() const { return root_; }
    const FEJIndex& index() const { return index_; }
    const std::string& language() const { return language_; }

    std::optional<std::string> string(uint32_t hash) const;
    // Shared with every later request for the same name; null when missing or unreadable.
    std::shared_ptr<const FEJPackage> package(std::string_view name);
    const FETexture* texture(uint32_t hash);
    bool hasTexture(uint32_t hash) const;
    std::optional<std::string> textureName(uint32_t hash) const;
    std::shared_ptr<const FEFont> font(uint32_t hash);
    // A texture or font made by code (a render target, a stand-in without GPU memory), found by
    // its key like a loaded one; it replaces whatever the key named.
    void put(uint32_t hash, FETexture texture);
    void put(uint32_t hash, std::shared_ptr<const FEFont> font);
    const MinimapIndex* minimaps();
    // A map that failed once stays failed: the HUD asks every frame, and the reason is said once.
    bool loadMinimap(const std::string& name);

    // A string table: keys are hex hashes; bad keys are skipped, a bad file gives an empty table
    // (`why`, when given, then says what is wrong with it, naming `fileName`).
    static std::unordered_map<uint32_t, std::string> decodeStrings(std::string_view text,
                                                                   const std::string& fileName = "strings",
                                                                   std::string* why = nullptr);
    // Colour channels × alpha, rounded: what the front end's blending expects.
    static void premultiply(platform::Image& image);
    // Each minimap piece is a texture of its own, which costs at least a memory page however small
    // it is: a map is cut into no more than this many (the HUD uses the first 64).
    static constexpr int64_t kMaxMinimapPieces = 65536;
    // The n × n pieces of a minimap image, row by row from the top left, up to kMaxMinimapPieces of
    // them; none unless the image is n × s pixels square.
    static std::optional<std::vector<platform::Image>> chop(const platform::Image& image, int64_t n, int64_t s);
    // A data-given path inside the frontend folder: relative and without "..".
    static bool isContainedPath(const std::string& path);

private:
    FEAssets() = default;
    std::unordered_map<uint32_t, std::string> loadStrings(const std::string& language) const;
    std::shared_ptr<platform::gpu::Texture> upload(const platform::Image& image, bool premultiply,
                                                   const std::string& label);
    std::shared_ptr<const FEFont> loadFont(uint32_t hash);

    std::filesystem::path root_;
    std::shared_ptr<platform::gpu::Device> device_;
    std::shared_ptr<platform::gpu::CommandQueue> queue_;
    FEJIndex index_;
    std::string language_;
    std::unordered_map<uint32_t, std::string> strings_;
    std::unordered_map<uint32_t, std::string> fallbackStrings_;
    std::unordered_map<std::string, std::shared_ptr<const FEJPackage>> packages_;
    std::unordered_map<uint32_t, std::optional<FETexture>> textures_;
    std::unordered_map<uint32_t, std::shared_ptr<const FEFont>> fonts_;
    std::optional<std::optional<MinimapIndex>> minimaps_;
    std::set<std::string> loadedMinimaps_, toldMinimaps_;
    // The minimap pieces' names ("MINI_MAP_CHOP12"): they have no entry in the index.
    std::map<uint32_t, std::string> pieceNames_;
};

}  // namespace sorvanne
