/*
 * Checks a bounds-checked reader over a byte buffer: values come out in order, and a read that
 * does not fit throws an Error telling the file, the offset and the shortage. The failing reads
 * run as lambdas through a helper that turns the exception into its text, so whole messages are
 * compared.
 */
#include "core/ByteCursor.h"

#include <functional>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace bytecursor {

std::string failure(const std::function<void()>& read) {
    try {
        read();
    } catch (const Error& e) {
        return e.what();
    }
    // A read that unexpectedly succeeds yields this text, which matches no expected message.
    return "(leído)";
}

TEST(ByteCursor, ReadsInOrderAndTellsAReadPastTheEndAtItsOffset) {
    // Bytes 0 to 3 serve as integers in both byte orders, 4 to 7 are 1.0f little-endian, 8 to 11
    // hold the length 3 and 12 to 14 the text it counts.
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 0, 0, 0x80, 0x3F, 3, 0, 0, 0, 'a', 'b', 'c'};
    ByteCursor c(bytes, "datos/x.bin");
    EXPECT_EQ(c.le16("a"), 0x0201);
    EXPECT_EQ(c.u8("b"), 3);
    EXPECT_EQ(c.u8("b"), 4);
    EXPECT_EQ(c.f32("número"), 1.0f);
    EXPECT_EQ(c.offset(), 8);
    const auto text = c.block(0, "el texto");
    EXPECT_EQ(std::string(text.begin(), text.end()), "abc");
    EXPECT_EQ(c.left(), 0);
    c.seek(0, "inicio");
    EXPECT_EQ(c.be32("x"), 0x01020304u);

    // Each failure names the file and where the read was asked, and moves nothing.
    const struct {
        const char* name;
        std::function<void(ByteCursor&)> read;
        std::string says;
    } cases[] = {
        {"a word past the end", [](ByteCursor& r) { r.seek(13, ""); r.le32("la cuenta"); },
         "datos/x.bin: byte 13: la cuenta pide 4 bytes y quedan 2"},
        {"a negative length", [](ByteCursor& r) { r.take(-1, "el bloque"); },
         "datos/x.bin: byte 0: el bloque pide -1 bytes y quedan 15"},
        {"a seek past the end", [](ByteCursor& r) { r.seek(16, "la tabla"); },
         "datos/x.bin: byte 0: la tabla apunta al byte 16 y el archivo tiene 15"},
        {"a length past the end, told where the length is", [](ByteCursor& r) { r.seek(4, ""); r.block(0, "el bloque"); },
         "datos/x.bin: byte 4: el bloque dice 1065353216 bytes y quedan 7"},
        {"a count past the end, told where the count is", [](ByteCursor& r) { r.seek(8, ""); r.count(4, "los muros"); },
         "datos/x.bin: byte 8: los muros dice 3 (12 bytes) y quedan 3"},
    };
    // Read as a length, the float's bytes 0x3F800000 give 1065353216, and 15 - 8 = 7 bytes follow
    // them. The count 3 at four bytes apiece needs 12 where 3 are left.
    for (const auto& k : cases) {
        ByteCursor r(bytes, "datos/x.bin");
        EXPECT_EQ(failure([&] { k.read(r); }), k.says) << k.name;
    }
    ByteCursor r(bytes, "datos/x.bin");
    r.seek(14, "");
    EXPECT_EQ(failure([&] { r.le16("x"); }), "datos/x.bin: byte 14: x pide 2 bytes y quedan 1");
    EXPECT_EQ(r.offset(), 14);
    EXPECT_EQ(r.u8("x"), 'c');
    // Without a file, the caller names it.
    EXPECT_EQ(ByteCursor::place("", 7, "cortado"), "byte 7: cortado");
}

}  // namespace bytecursor
}  // namespace sorvanne::test
