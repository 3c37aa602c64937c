// Every binary file of the sample folder, cut at a handful of places and with a length or count
// set past its end, read through the reader the game uses for it: the read ends, no exception
// escapes, and either the result is whole and equal to the intact file's or one line names the
// file and the byte offset.

#include "audio/music/MusicLibrary.h"
#include "audio/sfx/SFXLibrary.h"
#include "core/Collision.h"
#include "core/GLBLoad.h"
#include "garage/GarageScene.h"
#include "race/RaceWorld.h"
#include "render/TextureCache.h"
#include "script/Lua50.h"
#include "support/DamagedFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace sorvanne::test {
namespace binarysweep {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What a reader made of some bytes: a summary of what it read when it took them, and what it told.
struct Outcome {
    std::optional<std::string> read;
    std::string told;
};

struct Damage {
    std::string name;
    Bytes bytes;
};

Bytes bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

Bytes withLE32(Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    return b;
}

Bytes withBE32(Bytes b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    return b;
}

// Cuts at the start, a few bytes in, the header's end, the middle and one short of the end, then
// the given fields set past the end.
std::vector<Damage> damages(const Bytes& whole, size_t headerEnd, const std::vector<Damage>& fields) {
    std::vector<Damage> out;
    std::set<size_t> cuts = {0, 4, headerEnd, whole.size() / 2, whole.size() - 1};
    for (const size_t at : cuts)
        if (at < whole.size()) out.push_back({"cortado a " + std::to_string(at), Bytes(whole.begin(), whole.begin() + long(at))});
    out.insert(out.end(), fields.begin(), fields.end());
    return out;
}

std::string captured(const std::function<std::optional<std::string>()>& read, std::optional<std::string>& result) {
    testing::internal::CaptureStderr();
    try {
        result = read();
    } catch (...) {
        testing::internal::GetCapturedStderr();
        throw;
    }
    return testing::internal::GetCapturedStderr();
}

// The check every case makes: whole and equal, or one line naming the file and the offset, after
// which the reader's fallback (an empty square, no model) is the caller's. A cut that leaves less
// than the reader's signature is refused as another kind of file, at byte 0.
void expectToldOrWhole(const std::string& file, const Damage& damage, const Outcome& intact, const Outcome& got) {
    SCOPED_TRACE(file + ", " + damage.name);
    if (got.read && got.told.empty()) {
        EXPECT_EQ(got.read, intact.read) << "taken without a word";
        return;
    }
    ASSERT_FALSE(got.told.empty()) << "refused without a word";
    EXPECT_NE(got.told.find(file), std::string::npos) << got.told;
    EXPECT_TRUE(got.told.find("byte ") != std::string::npos || got.told.find("no es ") != std::string::npos) << got.told;
    EXPECT_EQ(std::count(got.told.begin(), got.told.end(), '\n'), 1) << got.told;
}

struct Counts {
    int files = 0;
    int cases = 0;
};

// One file kind: the sample's files, where a header ends, the fields that hold a length or count,
// and the game's reader over a damaged copy written at `path`.
struct Kind {
    std::string name;
    std::vector<fs::path> files;
    std::function<size_t(const Bytes&)> headerEnd;
    std::function<std::vector<Damage>(const Bytes&)> fields;
    std::function<Outcome(const fs::path& path, const Bytes& bytes)> read;
};

void sweep(const Kind& kind, Counts& counts) {
    ASSERT_FALSE(kind.files.empty()) << kind.name;
    for (const fs::path& sample : kind.files) {
        TempFolder t;
        const fs::path path = t / fs::relative(sample, kSample).string();
        fs::create_directories(path.parent_path());
        const Bytes whole = bytesOf(sample);
        const Outcome intact = kind.read(path, whole);
        ++counts.files;
        // The sample keeps a few broken files on purpose: those are told as they stand.
        if (!intact.read) {
            ++counts.cases;
            expectToldOrWhole(path.string(), {"como está", whole}, intact, intact);
            continue;
        }
        for (const Damage& damage : damages(whole, kind.headerEnd(whole), kind.fields(whole))) {
            ++counts.cases;
            expectToldOrWhole(path.string(), damage, intact, kind.read(path, damage.bytes));
        }
    }
}

std::vector<fs::path> filesUnder(const std::string& folder, const std::string& extension) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(kSample / folder))
        if (entry.is_regular_file() && entry.path().extension() == extension) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<fs::path> allFiles(const std::string& extension) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(kSample))
        if (entry.is_regular_file() && entry.path().extension() == extension) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

Outcome glbRead(const fs::path& path, const Bytes& bytes) {
    writeBytes(path, bytes);
    Outcome out;
    out.told = captured(
        [&]() -> std::optional<std::string> {
            const std::optional<GLBFile> file = GLB::load(path, GLBFailure::warn("barrido"));
            if (!file) return std::nullopt;
            size_t vertices = 0, indices = 0, imageBytes = 0;
            for (const GLBPrimitive& p : file->primitives) vertices += p.vertices.size(), indices += p.indices.size();
            for (const GLBImage& i : file->images) imageBytes += i.data ? i.data->size() : 0;
            return std::to_string(file->materials.size()) + "/" + std::to_string(file->primitives.size()) + "/" +
                   std::to_string(vertices) + "/" + std::to_string(indices) + "/" + std::to_string(imageBytes);
        },
        out.read);
    return out;
}

std::vector<Damage> glbFields(const Bytes& b) {
    const size_t binAt = 20 + le32(b, 12);
    std::vector<Damage> out = {{"longitud JSON fuera", withLE32(b, 12, uint32_t(b.size()))}};
    if (binAt + 8 <= b.size()) out.push_back({"longitud binaria fuera", withLE32(b, binAt, uint32_t(b.size()))});
    return out;
}

Outcome pngRead(const fs::path& path, const Bytes& bytes) {
    Outcome out;
    std::string why;
    if (const auto image = TextureCache::decodePNG(bytes, &why))
        out.read = std::to_string(image->width) + "x" + std::to_string(image->height) + ":" +
                   std::to_string(std::hash<std::string_view>()(
                       std::string_view(reinterpret_cast<const char*>(image->rgba.data()), image->rgba.size())));
    else
        out.told = path.string() + ": " + why + "\n";  // as the texture cache and the front end tell it
    return out;
}

// The first chunk length (IHDR's) and the first IDAT's, each set past the end.
std::vector<Damage> pngFields(const Bytes& b) {
    std::vector<Damage> out = {{"longitud IHDR fuera", withBE32(b, 8, 0x7FFFFFF0u)}};
    for (size_t at = 8; at + 8 <= b.size();) {
        const uint32_t length = uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
        if (std::equal(b.begin() + long(at) + 4, b.begin() + long(at) + 8, "IDAT")) {
            out.push_back({"longitud IDAT fuera", withBE32(b, at, uint32_t(b.size()))});
            break;
        }
        at += 12 + size_t(length);
    }
    return out;
}

Outcome collisionRead(const fs::path& path, const Bytes& bytes) {
    writeBytes(path, bytes);
    const std::string square = path.stem().string();
    const int tx = std::stoi(square.substr(0, square.find('_'))), ty = std::stoi(square.substr(square.find('_') + 1));
    Outcome out;
    out.told = captured(
        [&]() -> std::optional<std::string> {
            CollisionWorld world(path.parent_path().parent_path());
            const CollisionWorld::Tile* tile = world.tile(tx, ty);
            if (!tile) return std::nullopt;
            return std::to_string(tile->tris.size()) + "/" + std::to_string(tile->walls.size());
        },
        out.read);
    return out;
}

std::vector<Damage> collisionFields(const Bytes& b) {
    return {{"cuenta de triángulos fuera", withLE32(b, 8, 0xFFFFFFFFu)}, {"cuenta de muros fuera", withLE32(b, 12, le32(b, 12) + 1)}};
}

Outcome garageCollisionRead(const fs::path& path, const Bytes& bytes) {
    Outcome out;
    // As the garage scenes tell it: the file, then the reason.
    if (const auto problem = collisionFileProblem(bytes)) out.told = path.string() + ": " + *problem + "\n";
    const GarageSceneCollision c = GarageSceneCollision::decode(bytes);
    if (!c.tris.empty() || !c.walls.empty()) out.read = std::to_string(c.tris.size()) + "/" + std::to_string(c.walls.size());
    return out;
}

// A sound bank read through the sound library over a copy of the index and that bank: every sound
// of it in turn.
Outcome bankRead(const fs::path& path, const Bytes& bytes) {
    const fs::path root = path.parent_path().parent_path().parent_path();
    fs::create_directories(root / "sound");
    fs::copy_file(kSample / "sound/sound.json", root / "sound/sound.json", fs::copy_options::overwrite_existing);
    writeBytes(path, bytes);
    const std::string bank = fs::relative(path, root / "sound").string();
    Outcome out;
    out.told = captured(
        [&]() -> std::optional<std::string> {
            const auto library = SFXLibrary::load(root);
            std::string summary;
            for (int i = 0; i < library->soundCount(bank); ++i) {
                const auto sound = library->sample(bank, i);
                summary += sound ? std::to_string(std::hash<std::string_view>()(std::string_view(
                                       reinterpret_cast<const char*>(sound->data.data()), sound->data.size() * 4)))
                                 : "-";
                summary += " ";
            }
            return summary;
        },
        out.read);
    return out;
}

// The sounds a cut bank still has whole read as the intact ones; each of the others, lost or
// played up to the cut, is told.
void expectBankToldOrWhole(const std::string& file, const Damage& damage, const Outcome& intact, const Outcome& got) {
    SCOPED_TRACE(file + ", " + damage.name);
    if (!got.read) {
        EXPECT_NE(got.told.find(file), std::string::npos) << got.told;
        return;
    }
    std::istringstream before(*intact.read), after(*got.read);
    std::string a, b;
    // The sound library names a sound, the music library a sample.
    const auto toldOf = [&](int sound) {
        return got.told.find(": el sonido " + std::to_string(sound) + " ") != std::string::npos ||
               got.told.find("; la muestra " + std::to_string(sound) + " ") != std::string::npos;
    };
    for (int sound = 0; before >> a && after >> b; ++sound)
        if (a != b) {
            EXPECT_TRUE(toldOf(sound)) << "sound " << sound << " read differently without a word\n" << got.told;
        }
    for (size_t at = got.told.find(file); at != std::string::npos; at = got.told.find(file, at + 1))
        EXPECT_EQ(got.told.compare(at + file.size(), 7, ": byte "), 0) << got.told;
}

// A music bank read through the music library over a copy of the index and the banks: every wave
// of the projects that play from it.
Outcome musicRead(const fs::path& path, const Bytes& bytes) {
    const fs::path root = path.parent_path().parent_path();
    for (const auto& entry : fs::directory_iterator(kSample / "music"))
        if (entry.path().filename() != path.filename())
            fs::copy_file(entry.path(), root / "music" / entry.path().filename(), fs::copy_options::overwrite_existing);
    writeBytes(path, bytes);
    Outcome out;
    out.told = captured(
        [&]() -> std::optional<std::string> {
            std::string why;
            const auto library = MusicLibrary::load(root, &why);
            if (!library) {
                std::cerr << why << "\n";  // as the music system tells it
                return std::nullopt;
            }
            std::string summary;
            for (const auto& project : library->projects) {
                if (project->musURL.filename() != path.filename()) continue;
                for (int i = 0; i < int(project->samples.size()); ++i) {
                    const auto pcm = project->decode(i);
                    summary += pcm ? std::to_string(std::hash<std::string_view>()(std::string_view(
                                         reinterpret_cast<const char*>(pcm->left->data()), pcm->left->size() * 2)))
                                   : "-";
                    summary += " ";
                }
            }
            return summary;
        },
        out.read);
    return out;
}

// A cut music bank keeps the waves before the cut whole; the one stream the cut runs through
// decodes what is left of it (its own waves, read under every project, alike); a wave whose
// stream starts past what is left is told and plays nothing.
void expectMusicToldOrCut(const std::string& file, const Damage& damage, const Outcome& intact, const Outcome& got) {
    SCOPED_TRACE(file + ", " + damage.name);
    if (!got.read) {
        EXPECT_NE(got.told.find(file), std::string::npos) << got.told;
        return;
    }
    std::istringstream before(*intact.read), after(*got.read);
    std::string a, b;
    int lost = 0;
    std::set<std::string> cut;
    while (before >> a && after >> b) {
        if (a == b) continue;
        if (b == "-") ++lost;
        else cut.insert(b);
    }
    EXPECT_LE(cut.size(), 1u) << "more than one stream read differently";
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    EXPECT_EQ(lines(got.told), lost + lines(intact.told)) << got.told;
}

Outcome varnoRead(const fs::path& path, const Bytes& bytes) {
    const fs::path root = path.parent_path().parent_path().parent_path();
    fs::create_directories(root / "sound");
    fs::copy_file(kSample / "sound/sound.json", root / "sound/sound.json", fs::copy_options::overwrite_existing);
    writeBytes(path, bytes);
    Outcome out;
    out.told = captured(
        [&]() -> std::optional<std::string> {
            const auto bank = SFXLibrary::load(root)->varno(fs::relative(path, root / "sound").string());
            if (!bank) return std::nullopt;
            return std::to_string(bank->sampleCount) + "/" + std::to_string(bank->cycleCount);
        },
        out.read);
    return out;
}

std::vector<Damage> varnoFields(const Bytes& b) {
    return {{"cuenta de tramos fuera", withLE32(b, 16, 0x7FFFFFF0u)}, {"cuenta de muestras fuera", withLE32(b, 24, le32(b, 24) * 4)}};
}

Bytes fromBase64(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        bits = bits << 6 | uint32_t(kAlphabet.find(c));
        if ((count += 6) >= 8) out.push_back(uint8_t(bits >> (count -= 8)));
    }
    return out;
}

TEST(BinarySweep, EveryBinaryFileOfTheSampleIsToldOrReadWhole) {
    const Kind kinds[] = {
        {"glb", allFiles(".glb"), [](const Bytes&) { return size_t(20); }, glbFields, glbRead},
        {"png", allFiles(".png"), [](const Bytes&) { return size_t(33); }, pngFields, pngRead},
        {"colisión", filesUnder("collision", ".bin"), [](const Bytes&) { return size_t(16); }, collisionFields, collisionRead},
        {"escena de garaje", filesUnder("garage-scenes", ".bin"), [](const Bytes&) { return size_t(16); }, collisionFields,
         garageCollisionRead},
        {"motor", allFiles(".VRN"), [](const Bytes&) { return size_t(32); }, varnoFields, varnoRead},
    };
    Counts counts;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Kind k = kind;
        // Group walls are another reader's; the sweep walks the squares.
        if (kind.name == "colisión")
            std::erase_if(k.files, [](const fs::path& p) { return p.parent_path().filename() == "groups"; });
        sweep(k, counts);
    }

    // Sound banks: index-led, so a cut keeps the sounds before it and tells each one it cuts.
    for (const fs::path& sample : allFiles(".ABK")) {
        TempFolder t;
        const fs::path path = t / fs::relative(sample, kSample).string();
        fs::create_directories(path.parent_path());
        const Bytes whole = bytesOf(sample);
        const Outcome intact = bankRead(path, whole);
        ++counts.files;
        for (const Damage& damage : damages(whole, 16, {})) {
            ++counts.cases;
            expectBankToldOrWhole(path.string(), damage, intact, bankRead(path, damage.bytes));
        }
    }

    // Music banks, index-led as the sound banks; a cut stream keeps what is left of it.
    for (const fs::path& sample : filesUnder("music", ".mus")) {
        TempFolder t;
        const fs::path path = t / fs::relative(sample, kSample).string();
        fs::create_directories(path.parent_path());
        const Bytes whole = bytesOf(sample);
        const Outcome intact = musicRead(path, whole);
        ASSERT_TRUE(intact.read) << sample << intact.told;
        ++counts.files;
        for (const Damage& damage : damages(whole, 16, {})) {
            ++counts.cases;
            expectMusicToldOrCut(path.string(), damage, intact, musicRead(path, damage.bytes));
        }
    }

    // Lua chunks, carried inside scripts.json: the reader's text names the offset, the script
    // library's line the handler.
    std::ifstream in(kSample / "scripts.json");
    const nlohmann::json scripts = nlohmann::json::parse(in);
    for (const auto& handler : scripts.at("handlers")) {
        const Bytes whole = fromBase64(handler.at("lua").get<std::string>());
        ASSERT_NO_THROW(Lua50::load(whole));
        ++counts.files;
        for (const Damage& damage : damages(whole, 22, {{"texto de origen fuera", withLE32(whole, 22, 0x7FFFFFF0u)}})) {
            ++counts.cases;
            SCOPED_TRACE(handler.at("name").get<std::string>() + ", " + damage.name);
            try {
                Lua50::load(damage.bytes);
                ADD_FAILURE() << "taken";
            } catch (const LuaError& e) {
                const std::string why = e.what();
                EXPECT_TRUE(why.find("byte ") != std::string::npos || why == "no es bytecode de Lua 5.0") << why;
            }
        }
    }
    std::cout << "barrido binario: " << counts.files << " archivos, " << counts.cases << " casos\n";
    EXPECT_GT(counts.files, 250);
}

// Every float after a 16-byte header set to NaN: collision squares and group walls.
Bytes floatsAllNaN(const Bytes& b, size_t from) {
    Bytes out = b;
    for (size_t at = from; at + 4 <= b.size(); at += 4) out = withLE32(std::move(out), at, 0x7FC00000u);
    return out;
}

// The file read whole from what is sound in it, and one line naming it for what could not be used.
void expectGoesOnAndToldOnce(const std::string& file, const Outcome& intact, const Outcome& got) {
    SCOPED_TRACE(file);
    if (got.told.empty()) {
        EXPECT_EQ(got.read, intact.read) << "taken without a word";
        return;
    }
    EXPECT_TRUE(got.read) << "the file is lost: " << got.told;
    EXPECT_NE(got.told.find(file), std::string::npos) << got.told;
    EXPECT_NE(got.told.find("finit"), std::string::npos) << got.told;
    EXPECT_EQ(std::count(got.told.begin(), got.told.end(), '\n'), 1) << got.told;
}

// What a GLB of NaN numbers leaves to draw: only finite positions.
Outcome glbFiniteRead(const fs::path& path, const Bytes& bytes) {
    Outcome out = glbRead(path, bytes);
    if (const auto file = GLB::load(path, GLBFailure::quiet()))
        for (const GLBPrimitive& p : file->primitives)
            for (const Vertex& v : p.vertices)
                if (!std::isfinite(v.px) || !std::isfinite(v.py) || !std::isfinite(v.pz)) out.read = "posición no finita";
    return out;
}

Outcome groupWallsRead(const fs::path& path, const Bytes& bytes) {
    Outcome out;
    std::string why;
    const std::vector<Wall> walls = RaceWorld::decodeWalls(bytes, &why);
    out.read = std::to_string(walls.size());
    if (!why.empty()) out.told = path.string() + ": " + why + "\n";  // as the race world tells it
    return out;
}

// The numbers of every well-formed binary that holds floats, all NaN: each file still reads, what is
// sound in it is kept, and one line names the file and what could not be used.
TEST(BinarySweep, EveryFloatOfAWellFormedBinaryAsNaNIsToldOnceAndTheRestReads) {
    const struct {
        std::string name;
        std::vector<fs::path> files;
        std::function<Bytes(const Bytes&)> fill;
        std::function<Outcome(const fs::path&, const Bytes&)> read;
    } kinds[] = {
        {"glb", allFiles(".glb"), glbFloatsNaN, glbFiniteRead},
        {"colisión", filesUnder("collision", ".bin"), [](const Bytes& b) { return floatsAllNaN(b, 16); }, collisionRead},
        {"muros de grupo", filesUnder("collision/groups", ".bin"), [](const Bytes& b) { return floatsAllNaN(b, 16); },
         groupWallsRead},
    };
    Counts counts;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::vector<fs::path> files = kind.files;
        // The squares' sweep walks the squares; group walls have their own reader.
        if (kind.name == "colisión")
            std::erase_if(files, [](const fs::path& p) { return p.parent_path().filename() == "groups"; });
        ASSERT_FALSE(files.empty());
        for (const fs::path& sample : files) {
            TempFolder t;
            const fs::path path = t / fs::relative(sample, kSample).string();
            fs::create_directories(path.parent_path());
            const Bytes whole = bytesOf(sample);
            const Outcome intact = kind.read(path, whole);
            if (!intact.read) continue;  // the sample's broken files are the other sweep's
            ++counts.files;
            // A folder of its own: what a model could not use is told once per path.
            TempFolder other;
            const fs::path nanPath = other / fs::relative(sample, kSample).string();
            fs::create_directories(nanPath.parent_path());
            const Outcome got = kind.read(nanPath, kind.fill(whole));
            expectGoesOnAndToldOnce(nanPath.string(), intact, got);
            counts.cases += !got.told.empty();
        }
    }
    std::cout << "barrido NaN: " << counts.files << " archivos, " << counts.cases << " contados\n";
    EXPECT_GT(counts.cases, 50);
}

}  // namespace binarysweep
}  // namespace sorvanne::test
