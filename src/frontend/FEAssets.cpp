/*
 * Reads the front end's data from the `frontend` folder, turns it into GPU textures, fonts, texts
 * and layout packages, and caches the results. make() loads the index and the strings at once; the
 * rest is read on first request. Textures and fonts are cached by the 32-bit hash of their name,
 * packages by the name itself. A font prefers its SDF atlas and otherwise borrows a bitmap through
 * texture(). loadMinimap cuts a map into pieces and stores them in the same texture cache, so it
 * must run before texture() can find them. File names taken from the data pass isContainedPath
 * before they are joined to the folder.
 */
#include "frontend/FEAssets.h"

#include "core/DataFile.h"
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/JsonRead.h"
#include "core/Warn.h"
#include "platform/gpu/BlitEncoder.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/text/TextCase.h"
#include "render/TextureCache.h"

#include <algorithm>
#include <cstdio>

namespace sorvanne {

namespace gpu = platform::gpu;

namespace {

using JsonRead::Json;
using JsonRead::Reader;
namespace as = JsonRead::as;

// A kerning pair: whole numbers, told as one list.
std::optional<std::vector<int64_t>> kernPair(const Json& value, const JsonRead::Place& place) {
    // The length of the list is not checked here; FEFont::build leaves out lists that do not hold
    // exactly two numbers. `place.fail` has to leave the function, since `v` is dereferenced right
    // after it.
    if (!value.is_array()) return place.mismatch(JsonRead::Says::list);
    std::vector<int64_t> pair;
    for (const Json& n : value) {
        const auto v = JsonRead::asWhole(n, JsonRead::kI64Lo, JsonRead::kI64Hi);
        if (!v) place.fail(" debe ser una lista de números enteros");
        pair.push_back(*v);
    }
    return pair;
}

// Glyph boxes and atlas sizes in pixels: no atlas a GPU takes is wider.
constexpr int64_t kMaxAtlasSide = 16384;

// A glyph box may be 0 pixels wide or high, as for a blank, but an atlas side starts at 1. Offsets
// and advances may be negative, so they get the same limit on both sides.
const auto atlasPixels = as::within(as::whole, int64_t(0), kMaxAtlasSide);
const auto atlasSide = as::within(as::whole, int64_t(1), kMaxAtlasSide);
const auto glyphOffset = as::within(as::whole, -kMaxAtlasSide, kMaxAtlasSide);

}  // namespace

// Each upper-cased character does h * 33 + its low byte, wrapping at 32 bits. "A" gives 0xFFFFFFFF
// * 33 + 0x41 = 0x20, and "AB" gives 0x20 * 33 + 0x42 = 0x462; "ab" gives the same, so names match
// whatever their case. Changing this breaks the link to the hashes stored in the data.
uint32_t feHash(std::string_view name) {
    uint32_t h = 0xFFFFFFFFu;
    for (const char32_t c : platform::upperCaseScalars(name)) h = h * 33u + (uint32_t(c) & 0xFFu);
    return h;
}

// Eight lower-case digits padded with zeros, so 0x462 becomes "00000462"; the ninth byte is the
// terminator. The index keys and the texture file names are compared as text, so this exact form
// matters.
std::string feHexKey(uint32_t hash) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

namespace {

// Problems come in two kinds: one in the font's own fields throws and loses the font, while one in
// a single glyph or in the atlas size is noted in `font.skipped`, which loadFont prints as
// warnings.
FEJFont decodeFont(std::string_view text, const std::string& fileName) {
    const Json json = DataFile::parse(text, fileName);
    const Reader k = Reader::file(json, fileName);
    FEJFont font;
    font.name = k.string("name");
    font.hash = k.get("hash", as::u32);
    font.height = k.get("height", as::whole);
    font.baselineOffset = k.number("baselineOffset");
    font.leadingScale = k.number("leadingScale");
    JsonRead::array(k.at("glyphs"), k.path("glyphs"));
    const JsonRead::Skipping skip(fileName, font.skipped);
    skip.elements(k, "glyphs", [&](size_t, const Reader& g, std::string&) {
        font.glyphs.push_back(FEJFont::Glyph{g.get("c", as::whole),
                                    g.get("w", atlasPixels),
                                    g.get("h", atlasPixels),
                                    g.get("u", atlasPixels),
                                    g.get("v", atlasPixels),
                                    g.get("ox", glyphOffset),
                                    g.get("oy", glyphOffset),
                                    g.get("ax", glyphOffset),
                                    g.optional("kern", JsonRead::each(kernPair)).value_or(std::vector<std::vector<int64_t>>{})});
    });
    // Allowed, but every text of the font then draws nothing: that is said with the file.
    if (font.glyphs.empty()) font.skipped.push_back(fileName + ": glyphs no tiene ningún glifo que se pueda usar; sus textos no se dibujan");
    font.textureHex = k.string("textureHex");
    // The atlas size has its own catch because the font can do without it: `font.atlas` stays
    // empty and FEFont::build takes the size of the texture.
    try {
        font.atlas = k.optional("atlas", [](const Reader& a) {
            return std::pair(a.get("w", atlasSide), a.get("h", atlasSide));
        });
    } catch (const Error& e) {
        font.skipped.push_back(fileName + ": se omite atlas: " + e.what() + "; vale el tamaño de la textura");
    }
    return font;
}

}  // namespace

// Strict, unlike the font decoder: nothing is skipped here, so an error in one entry reaches
// make() and no assets are created.
FEJIndex FEJIndex::decode(std::string_view text, const std::string& fileName) {
    const Json json = DataFile::parse(text, fileName);
    const Reader k(json, fileName);
    FEJIndex index;
    index.format = k.get("format", as::whole);
    index.languages = k.get("languages", JsonRead::each(as::text));
    index.packages = k.list("packages", [](const Reader& p) { return Pkg{p.string("name"), p.string("file")}; });
    index.fonts = k.list("fonts", [](const Reader& f) { return Font{f.string("name"), f.string("hash"), f.string("file")}; });
    // Keys are stored as written, with no parsing. Lookups go through feHexKey, so an entry is
    // found only if its key is eight lower-case hex digits.
    k.members("textures", [&](const std::string& key, const Reader& t) {
        index.textures[key] = Tex{t.string("name"), t.get("w", as::whole), t.get("h", as::whole),
                                  t.optional("blend", as::whole), t.optional("wrap", as::whole)};
    });
    return index;
}

FEJFont FEJFont::decode(std::string_view text, const std::string& fileName) {
    try {
        return decodeFont(text, fileName);
    } catch (const Error& e) {
        // Its keys go by their names alone: the file is named here when the message does not.
        const std::string what = e.what();
        // Some messages already carry the file name; it is put in front only when it is absent, so
        // that it does not appear twice.
        throw Error(what.find(fileName) == std::string::npos ? fileName + ": " + what : what);
    }
}

// Turns the decoded file into the form used for drawing, with glyphs and kerning in maps keyed by
// 16-bit character code. When two glyphs share a code, the later one replaces the earlier.
FEFont FEFont::build(const FEJFont& file, std::shared_ptr<gpu::Texture> texture, int atlasWidth, int atlasHeight,
                     bool isSDF) {
    FEFont font;
    font.name = file.name;
    font.hash = file.hash;
    font.height = float(file.height);
    font.baselineOffset = file.baselineOffset;
    font.leadingScale = file.leadingScale;
    for (const FEJFont::Glyph& g : file.glyphs) {
        Glyph glyph{float(g.w), float(g.h), float(g.u), float(g.v), float(g.ox), float(g.oy), float(g.ax), {}};
        for (const auto& pair : g.kern)
            if (pair.size() == 2) glyph.kern[uint16_t(pair[0])] = float(pair[1]);
        font.glyphs[uint16_t(g.c)] = std::move(glyph);
    }
    // The size the file declares wins over that of the texture, because the glyph boxes are
    // measured in it. If the file says 256 and the image is 512 wide, `atlasW` stays 256.
    font.atlasW = file.atlas ? float(file.atlas->first) : float(atlasWidth);
    font.atlasH = file.atlas ? float(file.atlas->second) : float(atlasHeight);
    font.texture = std::move(texture);
    font.isSDF = isSDF;
    return font;
}

// Only `calibration` may be left out. The piece layout is common to all maps: loadMinimap cuts by
// `chopsPerSide` and `chopSize` and does not use a map's own `chops`.
FEAssets::MinimapIndex FEAssets::MinimapIndex::decode(std::string_view text, const std::string& fileName) {
    const Json json = DataFile::parse(text, fileName);
    const Reader k(json, fileName);
    MinimapIndex index;
    index.calibration = k.optional("calibration", [](const Reader& c) {
        return Calib{c.numbers("upperLeft"), c.number("widthMetres"), c.get("rotation", as::whole)};
    });
    index.chopsPerSide = k.get("chopsPerSide", as::whole);
    index.chopSize = k.get("chopSize", as::whole);
    k.members("maps", [&](const std::string& name, const Reader& m) { index.maps[name] = Map{m.string("file"), m.get("chops", as::whole)}; });
    return index;
}

// Null has two meanings for the caller: with `why` untouched there is no index.json, and with
// `why` filled the index exists but could not be read or decoded. Missing strings do not fail it.
std::unique_ptr<FEAssets> FEAssets::make(const std::filesystem::path& dataRoot, std::shared_ptr<gpu::Device> device,
                                         std::shared_ptr<gpu::CommandQueue> queue,
                                         const std::optional<std::string>& language, std::string* why) {
    std::unique_ptr<FEAssets> store(new FEAssets);
    store->root_ = dataRoot / "frontend";
    store->device_ = std::move(device);
    store->queue_ = std::move(queue);
    const std::filesystem::path indexPath = store->root_ / "index.json";
    std::error_code error;
    if (!std::filesystem::exists(indexPath, error)) return nullptr;
    try {
        const std::vector<uint8_t> bytes = readFileOrThrow(indexPath);
        store->index_ = FEJIndex::decode({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, indexPath.string());
    } catch (const Error& e) {
        if (why) *why = e.what();
        return nullptr;
    }
    // The caller's choice comes first, then the first language in the index, then English.
    store->language_ = language                         ? *language
                       : !store->index_.languages.empty() ? store->index_.languages.front()
                                                          : "english";
    store->strings_ = store->loadStrings(store->language_);
    // English is loaded a second time only as a fallback for another language; for English itself
    // the table would be the same.
    if (store->language_ != "english") store->fallbackStrings_ = store->loadStrings("english");
    return store;
}

FEAssets::~FEAssets() = default;

// Judges the text of the path alone, without touching the disk. It refuses empty and rooted paths
// and any component that is exactly "..": "fonts/a.json" and "a..b" pass, "fonts/../a.json" does
// not, even though it would stay inside.
bool FEAssets::isContainedPath(const std::string& path) {
    if (path.empty()) return false;
    const std::filesystem::path p(path);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    return std::none_of(p.begin(), p.end(), [](const std::filesystem::path& part) { return part == ".."; });
}

// Turns an object of hex keys and texts into a table by hash. On a failure it fills `why`, if
// given, and returns an empty table; an empty table without `why` is a valid file with no usable
// entries.
std::unordered_map<uint32_t, std::string> FEAssets::decodeStrings(std::string_view text, const std::string& fileName,
                                                                  std::string* why) {
    std::unordered_map<uint32_t, std::string> table;
    Json json;
    try {
        json = DataFile::parse(text, fileName);
    } catch (const Error& e) {
        if (why) *why = e.what();
        return table;
    }
    if (!json.is_object()) {
        if (why) *why = fileName + " no es un objeto JSON";
        return table;
    }
    // The values are checked in a pass of their own before anything is stored, so one value that
    // is not text rejects the whole file instead of leaving half a table. A key that is not a hex
    // number is only passed over, below.
    for (const auto& item : json.items())
        if (!item.value().is_string()) {
            if (why) *why = fileName + ": «" + item.key() + "» no es un texto";
            return {};
        }
    // Keys that name the same number: the one sorted last wins.
    for (const auto& item : json.items())
        if (const auto key = parseHex32(item.key())) table[*key] = item.value().get<std::string>();
    return table;
}

// Gives an empty table on any failure, so callers need no error path. A language without a file is
// silent; a file that cannot be used is warned about.
std::unordered_map<uint32_t, std::string> FEAssets::loadStrings(const std::string& language) const {
    if (!isContainedPath(language)) return {};
    const std::filesystem::path path = root_ / "strings" / (language + ".json");
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return {};
    // A strings file that is there but unusable leaves every text to its fallback: said once.
    std::string why;
    try {
        const std::vector<uint8_t> bytes = readFileOrThrow(path);
        auto table = decodeStrings({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, path.string(), &why);
        // `why` decides here, not the table's size: a valid file may well hold no texts.
        if (why.empty()) return table;
    } catch (const Error& e) {
        why = e.what();
    }
    warn("Interfaz: " + why + "; sin textos de ese idioma");
    return {};
}

// Looks in the chosen language first and then in the English table, which is empty when English is
// the chosen one.
std::optional<std::string> FEAssets::string(uint32_t hash) const {
    if (const auto it = strings_.find(hash); it != strings_.end()) return it->second;
    if (const auto it = fallbackStrings_.find(hash); it != fallbackStrings_.end()) return it->second;
    return std::nullopt;
}

namespace {

// Removes each ".plm" wherever it stands, in any mix of case: "HUD.Plm" becomes "HUD" and
// "A.plm.json" becomes "A.json". Setting bit 0x20 lowers an ASCII letter, which is enough for
// these three.
std::string withoutPlm(std::string_view name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        if (i + 4 <= name.size() && name[i] == '.' && (name[i + 1] | 0x20) == 'p' && (name[i + 2] | 0x20) == 'l' &&
            (name[i + 3] | 0x20) == 'm') {
            i += 4;
            continue;
        }
        out += name[i++];
    }
    return out;
}

}  // namespace

// The name is stripped of its extension before the lookup, so "HUD" and "HUD.plm" share one entry.
// Only successes are cached: unlike texture() and font(), a failed package is read again, and
// warned about again, on the next request.
std::shared_ptr<const FEJPackage> FEAssets::package(std::string_view requested) {
    const std::string name = withoutPlm(requested);
    if (const auto it = packages_.find(name); it != packages_.end()) return it->second;
    if (!isContainedPath(name)) {
        warn("Pelm: nombre de paquete no permitido: " + name);
        return nullptr;
    }
    const std::filesystem::path path = root_ / "packages" / (name + ".json");
    const auto bytes = readFile(path);
    if (!bytes) {
        std::error_code error;
        if (std::filesystem::exists(path, error)) warn("Pelm: no se pudo leer el paquete " + path.string());
        else warn("Pelm: no existe el paquete " + name);
        return nullptr;
    }
    try {
        auto package = std::make_shared<const FEJPackage>(
            FEJPackage::decode({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, name + ".json"));
        packages_[name] = package;
        return package;
    } catch (const Error& e) {
        warn("Pelm: " + name + ".json ilegible: " + e.what());
        return nullptr;
    }
}

// Asks the index alone: minimap pieces and textures given through put() are not counted, and a
// true answer does not mean that the image can be loaded.
bool FEAssets::hasTexture(uint32_t hash) const { return index_.textures.count(feHexKey(hash)) > 0; }

// Names from the index come first, then those of the minimap pieces loaded so far.
std::optional<std::string> FEAssets::textureName(uint32_t hash) const {
    const auto it = index_.textures.find(feHexKey(hash));
    if (it != index_.textures.end()) return it->second.name;
    const auto piece = pieceNames_.find(hash);
    return piece == pieceNames_.end() ? std::nullopt : std::optional(piece->second);
}

// Scales the colour by alpha; adding 127 before dividing by 255 rounds to the nearest value. 200
// at alpha 128 gives (25600 + 127) / 255 = 100. Alpha 255 leaves the colour unchanged and alpha 0
// makes it black. Running it twice on one image would darken it.
void FEAssets::premultiply(platform::Image& image) {
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        const uint32_t a = image.rgba[i + 3];
        for (size_t c = 0; c < 3; ++c) image.rgba[i + c] = uint8_t((image.rgba[i + c] * a + 127) / 255);
    }
}

// Cuts a square image into n by n pieces of s pixels, row by row from the first row of the image.
// The side must be exactly n * s; otherwise there is no result.
std::optional<std::vector<platform::Image>> FEAssets::chop(const platform::Image& image, int64_t n, int64_t s) {
    // Sizes are checked before multiplying, so hostile counts cannot overflow.
    if (n < 1 || s < 1 || n > image.width || s > image.width || image.width != image.height ||
        n * s != int64_t(image.width))
        return std::nullopt;
    // The count is capped, so a very fine grid gives only its first pieces; loadMinimap compares
    // the sizes to report that.
    const int64_t count = std::min(n * n, kMaxMinimapPieces);
    std::vector<platform::Image> pieces;
    pieces.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        // With n = 4 and s = 256 on a 1024-pixel image, piece 6 is row 1, column 2, and its first
        // pixel is at x 512, y 256. The position in the name that loadMinimap gives a piece
        // follows this order.
        const int64_t row = i / n, column = i % n;
        platform::Image piece{int(s), int(s), std::vector<uint8_t>(size_t(s * s * 4))};
        for (int64_t y = 0; y < s; ++y) {
            const uint8_t* from = &image.rgba[size_t(((row * s + y) * image.width + column * s) * 4)];
            std::copy(from, from + s * 4, &piece.rgba[size_t(y * s * 4)]);
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::shared_ptr<gpu::Texture> FEAssets::upload(const platform::Image& source, bool premultiplied,
                                               const std::string& label) {
    if (!device_ || source.width < 1 || source.height < 1) return nullptr;
    // Works on a copy because premultiply changes the pixels in place and the caller's image must
    // stay as it was.
    platform::Image image = source;
    if (premultiplied) premultiply(image);
    const int levels = gpu::fullMipLevelCount(image.width, image.height);
    auto texture = device_->makeTexture({gpu::PixelFormat::rgba8Unorm, image.width, image.height, levels});
    if (!texture) return nullptr;
    texture->setLabel(label);
    if (!texture->replace(0, image.rgba.data(), int64_t(image.width) * 4)) return nullptr;
    // Only level 0 was written above; the blit fills the smaller levels from it. Waiting for the
    // commands means the texture is complete on return, at the price of blocking the calling
    // thread.
    if (levels > 1 && queue_)
        if (const auto commandBuffer = queue_->commandBuffer()) {
            gpu::BlitEncoder& blit = commandBuffer->makeBlitCommandEncoder();
            blit.generateMipmaps(texture);
            blit.endEncoding();
            commandBuffer->commit();
            commandBuffer->waitUntilCompleted();
        }
    return texture;
}

// The pointer leads into `textures_` and belongs to this object. A later put() or loadMinimap()
// for the same hash overwrites what it points to.
const FETexture* FEAssets::texture(uint32_t hash) {
    if (const auto it = textures_.find(hash); it != textures_.end()) return it->second ? &*it->second : nullptr;
    // The empty slot is made before any work, so each early return below leaves a remembered miss:
    // the file is not read again, and its warning appears once.
    std::optional<FETexture>& slot = textures_[hash];
    const std::string key = feHexKey(hash);
    const auto entry = index_.textures.find(key);
    if (entry == index_.textures.end()) return nullptr;
    const auto bytes = readFile(root_ / "textures" / (key + ".png"));
    if (!bytes) return nullptr;
    std::string why;
    const auto image = TextureCache::decodePNG(*bytes, &why);
    if (!image) {
        warn("Pelm: " + (root_ / "textures" / (key + ".png")).string() + ": " + why + "; no se dibuja");
        return nullptr;
    }
    auto tex = upload(*image, true, entry->second.name);
    if (!tex) return nullptr;
    // A missing `blend` compares unequal to 2, so that flag is then false. The width and height
    // are those of the decoded image, not the ones in the index.
    slot = FETexture{std::move(tex), image->width, image->height, entry->second.blend == 2, entry->second.wrap};
    return &*slot;
}

// A null result is cached too, so a font that failed is not loaded or warned about again until
// put() replaces it.
std::shared_ptr<const FEFont> FEAssets::font(uint32_t hash) {
    if (const auto it = fonts_.find(hash); it != fonts_.end()) return it->second;
    auto font = loadFont(hash);
    fonts_[hash] = font;
    return font;
}

// Finds the font in the index by its hex key, decodes its JSON, then looks for pixels: first an
// SDF atlas beside the JSON file, then the bitmap texture the font names. Without either there is
// no font.
std::shared_ptr<const FEFont> FEAssets::loadFont(uint32_t hash) {
    const std::string key = feHexKey(hash);
    const auto entry = std::find_if(index_.fonts.begin(), index_.fonts.end(),
                                    [&](const FEJIndex::Font& f) { return f.hash == key; });
    if (entry == index_.fonts.end()) return nullptr;
    if (!isContainedPath(entry->file)) {
        warn("Pelm: la fuente " + entry->name + " nombra una ruta no permitida: " + entry->file);
        return nullptr;
    }
    const auto bytes = readFile(root_ / entry->file);
    if (!bytes) {
        warn("Pelm: no se pudo leer la fuente " + (root_ / entry->file).string() + "; sus textos no se dibujan");
        return nullptr;
    }
    FEJFont file;
    try {
        file = FEJFont::decode({reinterpret_cast<const char*>(bytes->data()), bytes->size()},
                               (root_ / entry->file).string());
    } catch (const Error& e) {
        warn("Pelm: " + std::string(e.what()) + "; los textos de la fuente " + entry->name + " no se dibujan");
        return nullptr;
    }
    for (const std::string& line : file.skipped) warn("Pelm: " + line);
    std::string sdfPath = entry->file;
    // "fonts/a.json" becomes "fonts/a.sdf.png". The search resumes 8 characters on, the length of
    // the text just put in.
    for (size_t at = sdfPath.find(".json"); at != std::string::npos; at = sdfPath.find(".json", at + 8))
        sdfPath.replace(at, 5, ".sdf.png");
    // An absent SDF file is normal and silent, while a damaged one is warned about. Both, like a
    // failed upload, go on to the bitmap below.
    if (const auto atlasBytes = readFile(root_ / sdfPath)) {
        std::string why;
        if (const auto atlas = TextureCache::decodePNG(*atlasBytes, &why)) {
            // Uploaded without premultiplying, so the atlas values reach the GPU as they are in
            // the file.
            if (auto tex = upload(*atlas, false, "sdf " + file.name))
                return std::make_shared<const FEFont>(FEFont::build(file, std::move(tex), atlas->width, atlas->height, true));
        } else {
            warn("Pelm: " + (root_ / sdfPath).string() + ": " + why + "; la fuente " + entry->name +
                 " queda sin su atlas SDF");
        }
    }
    const auto bitmapKey = file.textureHex.empty() ? std::nullopt : parseHex32(file.textureHex);
    if (!bitmapKey) return nullptr;
    // Taken through texture(), so the bitmap is cached under its own hash and the font shares the
    // same GPU texture, with premultiplied colour.
    const FETexture* bitmap = texture(*bitmapKey);
    if (!bitmap) return nullptr;
    return std::make_shared<const FEFont>(FEFont::build(file, bitmap->tex, bitmap->width, bitmap->height, false));
}

// Replaces whatever is stored for the hash, including a remembered miss, so an entry put here is
// served without looking at the index or the disk.
void FEAssets::put(uint32_t hash, FETexture texture) { textures_[hash] = std::move(texture); }

void FEAssets::put(uint32_t hash, std::shared_ptr<const FEFont> font) { fonts_[hash] = std::move(font); }

// Two layers of optional: the outer one says that loading was tried, the inner one that it worked.
// The outer is filled first, so a missing or broken index is read and warned about only once.
const FEAssets::MinimapIndex* FEAssets::minimaps() {
    if (!minimaps_) {
        minimaps_.emplace();
        const std::filesystem::path path = root_ / "minimaps" / "index.json";
        std::error_code error;
        const auto bytes = readFile(path);
        if (!bytes && std::filesystem::exists(path, error))
            warn("Pelm: no se pudo leer " + path.string() + "; sin minimapas");
        if (bytes) try {
                *minimaps_ = MinimapIndex::decode({reinterpret_cast<const char*>(bytes->data()), bytes->size()},
                                                  path.string());
            } catch (const Error& e) {
                warn("Pelm: " + std::string(e.what()) + "; sin minimapas");
            }
    }
    return *minimaps_ ? &**minimaps_ : nullptr;
}

// Makes the pieces of a map available as ordinary textures named after it: "X" gives "X_CHOP0",
// "X_CHOP1" and so on, found through texture() with the feHash of that name. Returns true at once
// for a map already loaded.
bool FEAssets::loadMinimap(const std::string& name) {
    if (loadedMinimaps_.count(name)) return true;
    // A failure is not remembered: the next call reads the map again. What is told is told once per
    // name, since the HUD asks every frame.
    auto tellOnce = [&](const std::string& line) {
        // Bounded: a HUD asks for one map per race event.
        if (toldMinimaps_.size() < 256 && toldMinimaps_.insert(name).second) warn(line);
    };
    // Unlike a map's own failure, one of the index is remembered by minimaps(), so these calls
    // then end here without touching the disk.
    const MinimapIndex* index = minimaps();
    if (!index) return false;
    const auto map = index->maps.find(name);
    if (map == index->maps.end()) return false;
    if (!isContainedPath(map->second.file)) {
        tellOnce("Pelm: el minimapa " + name + " nombra una ruta no permitida: " + map->second.file);
        return false;
    }
    const std::filesystem::path file = root_ / map->second.file;
    const auto bytes = readFile(file);
    if (!bytes) return false;
    std::string why;
    const auto image = TextureCache::decodePNG(*bytes, &why);
    if (!image) {
        tellOnce("Pelm: el minimapa " + name + ": " + file.string() + ": " + why + "; no se dibuja");
        return false;
    }
    const auto pieces = chop(*image, index->chopsPerSide, index->chopSize);
    if (!pieces) {
        tellOnce("Pelm: el minimapa " + name + ": " + file.string() + " mide " + std::to_string(image->width) + " × " +
                 std::to_string(image->height) + " píxeles y minimaps/index.json pide " +
                 std::to_string(index->chopsPerSide) + " × " + std::to_string(index->chopSize) +
                 " píxeles por lado; no se dibuja");
        return false;
    }
    // Fewer pieces than the grid asks for means that chop reached its cap. The product is in range
    // because chop has already refused a side count larger than the image's width.
    if (int64_t(pieces->size()) < index->chopsPerSide * index->chopsPerSide)
        tellOnce("Pelm: el minimapa " + name + ": " + file.string() + ": minimaps/index.json pide " +
                 std::to_string(index->chopsPerSide) + " × " + std::to_string(index->chopsPerSide) +
                 " piezas; se cortan las primeras " + std::to_string(pieces->size()));
    for (size_t i = 0; i < pieces->size(); ++i) {
        const std::string pieceName = name + "_CHOP" + std::to_string(i);
        auto tex = upload((*pieces)[i], true, pieceName);
        // A piece that cannot be uploaded is passed over, and its number is not reused: the others
        // keep the names that match their place in the grid.
        if (!tex) continue;
        const int s = int(index->chopSize);
        // Assigning overwrites a miss that texture() may have stored if the piece was asked for
        // before its map was loaded.
        textures_[feHash(pieceName)] = FETexture{std::move(tex), s, s, false, 0};
        pieceNames_[feHash(pieceName)] = pieceName;
    }
    // Marked only after the pieces are stored; the early returns above leave the name out, which
    // is what lets a later call try again.
    loadedMinimaps_.insert(name);
    return true;
}

}  // namespace sorvanne
