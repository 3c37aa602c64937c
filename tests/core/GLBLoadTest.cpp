/*
 * Loads models from disk and checks what loading adds to parsing: how a failure is told, mapping
 * instead of reading, resolving image paths against the model's folder, and reporting omitted
 * geometry. The failure policy passed to the load decides whether a file that cannot be loaded
 * throws, prints a line after a given prefix, or just gives an empty result. Standard error is
 * captured around the loads, so silence is checked as strictly as text.
 */
#include "core/Error.h"
#include "core/FileRead.h"
#include "core/GLBLoad.h"
#include "core/GLBTesting.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <limits>

namespace sorvanne::test {
namespace glbload {

// A GLB file of a JSON chunk only.
std::string glbOfJSON(const std::string& json) {
    // The total length in bytes 8 to 11 stays zero, and the huge model built on this header is
    // still expected to load.
    std::string out = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0};
    // The chunk length goes low byte first: the 4 characters of "{}  " give 04 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(char(json.size() >> (8 * i)));
    return out + "JSON" + json;
}

TEST(GLBLoad, EachFailurePolicyTellsAFileItCannotLoadItsOwnWay) {
    TempFolder folder;
    TestGLB glb;
    glb.json["materials"] = TestGLB::Json::array({{{"name", "M"}}});
    const std::vector<uint8_t> bytes = glb.bytes();
    const std::filesystem::path good = folder.write("good.glb", std::string(bytes.begin(), bytes.end()));
    for (const GLBFailure& policy : {GLBFailure::raise(), GLBFailure::warn("Prueba"), GLBFailure::quiet()}) {
        const std::optional<GLBFile> file = GLB::load(good, policy);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->materials.size(), 1u);
    }

    // The files are written while this table is being built, and missing.glb is just a path. In
    // longjson.glb the length bytes FF FF 00 00 claim 65535, but a 24-byte file has 4 left after
    // its 20 bytes of headers. Its text is given an explicit size because it contains zero bytes.
    const struct {
        std::filesystem::path path;
        std::string raised;
    } cases[] = {
        {folder / "missing.glb", "no se pudo abrir " + (folder / "missing.glb").string()},
        {folder.write("broken.glb", "no es un modelo"),
         (folder / "broken.glb").string() + ": no es GLB: " + folder.path().string()},
        {folder.write("deep.glb", glbOfJSON(std::string(70, '[') + std::string(70, ']'))),
         (folder / "deep.glb").string() + ": bloque JSON: anida más de 64 niveles"},
        {folder.write("cut.glb", glbOfJSON("{\"nodes\": [")),
         (folder / "cut.glb").string() + ": bloque JSON: no es JSON válido (byte 12)"},
        {folder.write("longjson.glb", std::string("glTF\x02\0\0\0\0\0\0\0\xFF\xFF\0\0" "JSON{}  ", 24)),
         (folder / "longjson.glb").string() + ": GLB no soportado: byte 12: el bloque JSON dice 65535 bytes y quedan 4"},
    };
    for (const auto& c : cases) {
        try {
            GLB::load(c.path, GLBFailure::raise());
            ADD_FAILURE() << c.path << " loaded";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.raised);
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(GLB::load(c.path, GLBFailure::warn("Prueba")));
        // A file that was read says why after its path, as the raised error does.
        const std::string warned = c.raised.rfind(c.path.string() + ": ", 0) == 0 ? c.raised : c.path.string();
        // The error for missing.glb does not begin with its path, so its warning ends at the path;
        // the other warnings carry the reason too.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Prueba: no se pudo leer " + warned + "\n");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(GLB::load(c.path, GLBFailure::quiet()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// A model is mapped, not copied into memory: one larger than any file the game reads whole still
// loads (its binary chunk a hole in a sparse file, never touched).
TEST(GLBLoad, AModelIsMappedSoItsSizeCostsNoMemory) {
    TempFolder folder;
    // Four bytes more than a whole-file read accepts, so a loader that went through readFile would
    // fail here.
    const uint32_t binBytes = uint32_t(kMaxFileBytes) + 4;
    std::string head = glbOfJSON("{}  ");
    for (int i = 0; i < 4; ++i) head.push_back(char(binBytes >> (8 * i)));
    // The explicit size keeps the zero byte that ends the chunk type.
    head += std::string("BIN\0", 4);
    const std::filesystem::path path = folder.write("huge.glb", head);
    std::filesystem::resize_file(path, head.size() + binBytes);
    for (const GLBFailure& policy : {GLBFailure::raise(), GLBFailure::quiet()}) {
        const std::optional<GLBFile> file = GLB::load(path, policy);
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->primitives.empty());
    }
}

// An image's uri is a path from the model's own folder, wherever it leads.
TEST(GLBLoad, ImagesResolveFromTheModelsFolder) {
    TempFolder folder;
    // datos holds a world.json and suelto does not, yet uris resolve alike in both: the file sets
    // no boundary.
    folder.write("datos/world.json", "{}");
    TestGLB glb;
    for (const char* uri : {"../../textures/a.png", "../../../fuera.png"}) glb.json["images"].push_back({{"uri", uri}});
    const std::vector<uint8_t> bytes = glb.bytes();
    const std::string text(bytes.begin(), bytes.end());
    const std::optional<GLBFile> inside = GLB::load(folder.write("datos/tiles/near/T0.glb", text), GLBFailure::raise());
    ASSERT_TRUE(inside);
    // From datos/tiles/near, two steps up reach datos, giving datos/textures/a.png; the other
    // uri's three steps reach the temporary folder itself.
    EXPECT_EQ(inside->images[0].uri, folder / "datos/textures/a.png");
    EXPECT_EQ(inside->images[1].uri, folder / "fuera.png");
    const std::optional<GLBFile> alone = GLB::load(folder.write("suelto/a/b/T0.glb", text), GLBFailure::raise());
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->images[0].uri, folder / "suelto/textures/a.png");
}

// Geometry left out for having no place in space is told in one line naming the file, under each
// policy, and only the first time the file is loaded.
TEST(GLBLoad, GeometryWithoutAPlaceIsToldOnceNamingTheFile) {
    TempFolder folder;
    TestGLB glb;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Vertex 0 has the NaN and the one triangle uses it, so two vertices and no indices remain;
    // the primitive is kept even so.
    glb.node({{"name", "RAIZ"}, {"mesh", glb.mesh({nan, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2})}});
    const std::vector<uint8_t> bytes = glb.bytes();
    const std::string says = ": se omiten 1 vértices cuya posición no es un número finito y los 1 triángulos que los usan "
                             "(el primero en malla 0, primitiva 0)\n";
    const struct {
        const char* name;
        GLBFailure policy;
        std::string who;
    } cases[] = {
        {"raise.glb", GLBFailure::raise(), ""},
        {"warn.glb", GLBFailure::warn("coche"), "coche: "},
        {"quiet.glb", GLBFailure::quiet(), ""},
    };
    for (const auto& c : cases) {
        const std::filesystem::path path = folder.write(c.name, std::string(bytes.begin(), bytes.end()));
        testing::internal::CaptureStderr();
        // Both loads share one capture, so finding the line once shows that the second was silent.
        // The three cases hold the same bytes under different names and each is told, so the
        // record goes by file, not by contents.
        const std::optional<GLBFile> first = GLB::load(path, c.policy), again = GLB::load(path, c.policy);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.who + path.string() + says) << c.name;
        ASSERT_TRUE(first && again) << c.name;
        ASSERT_EQ(first->primitives.size(), 1u) << c.name;
        EXPECT_EQ(first->primitives[0].vertices.size(), 2u) << c.name;
        EXPECT_TRUE(first->primitives[0].indices.empty()) << c.name;
    }
}

}  // namespace glbload
}  // namespace sorvanne::test
