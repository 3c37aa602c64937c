/*
 * Checks how FEJPackage::decode turns package text into a definition, and what it throws when the
 * text is bad. One helper reduces a decode to its error message, or nothing, so that tests can
 * compare whole messages. Broken JSON must give the very message JsonRead::parse gives;
 * well-formed text with wrong members is judged in the decoder's own reading order. The later
 * tests look at decoded values: blanks inside texts, numbers out of range and packages longer than
 * the object limit.
 */
#include "frontend/FEJPackage.h"

#include "core/Error.h"
#include "core/JsonRead.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sorvanne::test {
namespace fejpackage {

// What decoding `text` throws, or "" when it reads.
std::string failure(const std::string& text) {
    // Only Error is caught; any other exception leaves the helper and fails the test that called
    // it.
    try {
        FEJPackage::decode(text, "P.json");
        return "";
    } catch (const Error& e) {
        return e.what();
    }
}

TEST(FEJPackageReader, TellsBrokenJsonAtTheSameByteAsTheTreeParser) {
    const std::string broken[] = {
        "",
        "  \n\t  ",
        "{\n    \"name\": \"P\",\n    \"buttons\": 1    2\n}",
        "{\"name\":   tr   ue}",
        "{\"name\": \"a    b\"   ,   }",
        "{\"name\": \"say \\\"hi\\\"    then\"  \n  \n  x}",
        "{\"name\": \"\\\\\"   ,  \"x\": [1,  2 ,   , 3]}",
        "{\"name\": \"tab\there\"}",
        "{\"name\": \"P\"}    \n   x",
        "{\"name\":    \"P\"     ",
        "{\"name\": 1e999}",
        // A wrong member first: the text must still parse before the member is told.
        "{\"buttons\": \"x\",    \"name\": ]",
    };
    for (const std::string& text : broken) {
        std::string tree;
        try {
            JsonRead::parse(text, "P.json");
        } catch (const Error& e) {
            tree = e.what();
        }
        // Were the tree parser to accept a text, both strings could be empty and compare equal, so
        // each text must first prove to be broken.
        ASSERT_NE(tree, "") << text;
        EXPECT_EQ(failure(text), tree) << text;
    }
}

TEST(FEJPackageReader, TellsTheFirstFailingMemberInReadingOrderWhateverTheTextOrder) {
    // Endings shared by the cases. As `rest` comes last in the text, it also overrides an earlier
    // "objects": that is why the case with "objects": [{}] reads, although {} alone lacks its
    // guid.
    const std::string rest = R"("resources": [], "objects": [], "responses": [], "targets": [])";
    const std::string object = R"("nameHash": 1, "type": 1, "flags": 0, "resIndex": -1, "scripts": [], "responses": [])";
    // The cases pin the reading order: name before buttons, objects before targets, and guid
    // before data within an object. In the text with guid 4294967296, one above the 32-bit limit,
    // a bad data[0] is written earlier, yet the guid is told.
    const struct {
        std::string text;
        std::string told;  // "" when it reads
    } cases[] = {
        {R"({"buttons": 0, "targets": [], "responses": [], "objects": [], "resources": [], "name": "P"})", ""},
        {R"({"buttons": "x", )" + rest + "}", "falta «name» en P.json"},
        {R"({"name": "P", "buttons": 0, "targets": [{"msg": -1, "guids": []}], "objects": [{}], "resources": [],
             "responses": []})",
         "falta «guid» en P.json.objects[0]"},
        {R"({"name": "P", "buttons": 0, "resources": [], "responses": [], "targets": [],
             "objects": [{"data": ["x"], "guid": 4294967296, )" + object + "}]}",
         "P.json.objects[0].guid debe ser un número entero entre 0 y 4294967295"},
        {R"({"name": "P", "buttons": 0, "resources": [], "responses": [], "objects": [],
             "targets": [{"msg": 1, "guids": []}, {"guids": [1, "a"], "msg": 1}]})",
         "P.json.targets[1].guids[1] debe ser un número entero entre 0 y 4294967295"},
        {R"({"name": "P", "buttons": 0, "resources": [], "responses": [], "targets": [],
             "objects": [{"guid": 1, "data": [], "string": {"text": "t", "format": 0, "leading": 0}, )" + object + "}]}",
         "falta «maxWidth» en P.json.objects[0].string"},
        // The last of repeated keys counts, and null is the same as absent.
        {R"({"name": "P", "buttons": "x", "buttons": 2, )" + rest + "}", ""},
        {R"({"name": "P", "buttons": 2, "buttons": "x", )" + rest + "}", "P.json.buttons debe ser un número entero"},
        {R"({"name": "P", "buttons": 0, "objects": [{}], )" + rest + "}", ""},
        {R"({"name": "P", "buttons": null, )" + rest + "}", "falta «buttons» en P.json"},
        {R"({"name": "P", "buttons": 0, "resources": [], "responses": [], "targets": [],
             "objects": [{"guid": 1, "data": [], "parent": 4, "parent": null, )" + object + "}]}",
         ""},
        // Members the format does not know are passed over, whatever they hold.
        {R"({"name": "P", "buttons": 0, "extra": {"objects": [1, {"guid": "x"}], "name": [[]]}, )" + rest + "}", ""},
        {R"({"name": "P", "buttons": 0, "extra": )" + std::string(100, '[') + std::string(100, ']') + ", " + rest + "}",
         "P.json anida más de 64 niveles"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.told) << c.text;

    // That a text reads does not show which of the repeated values was kept, so the result is
    // looked at: buttons goes from "x" to 2, and parent from 4 to null, which leaves it empty.
    const FEJPackage p = FEJPackage::decode(R"({"name": "P", "buttons": "x", "buttons": 2, "resources": [], "responses": [],
        "targets": [], "objects": [{"guid": 1, "data": [], "parent": 4, "parent": null, )" +
                                                object + "}]}",
                                            "P.json");
    EXPECT_EQ(p.buttons, 2);
    EXPECT_FALSE(p.objects.at(0).parent);
}

TEST(FEJPackageReader, KeepsBlanksInsideTexts) {
    // In the JSON the name ends in an escaped backslash, so the quote after it closes the text. A
    // reader that took that quote for an escaped one would run on into the next member.
    const FEJPackage p = FEJPackage::decode(
        "{\"name\":   \"a   \\\"b\\\"  \\\\\"  ,\n  \"buttons\": 0, \"resources\": [], \"objects\": [],\n"
        "  \"responses\": [{\"msg\": 1, \"responses\": [{\"id\": 1, \"param\": \"  x  y \"}]}], \"targets\": []}",
        "P.json");
    EXPECT_EQ(p.name, "a   \"b\"  \\");
    EXPECT_EQ(p.responses.at(0).responses.at(0).paramString, "  x  y ");
}

// Out of range is not an error here, unlike for a guid: 1e308 and -1 each become 0 and are told on
// stderr with their path, and the package still reads.
TEST(FEJPackageReader, AParamBeyond32BitsIsToldAndCountsAsZero) {
    const std::string text = R"({"name": "P", "buttons": 0, "resources": [], "objects": [], "targets": [],
        "responses": [{"msg": 1, "responses": [{"id": 1, "param": 7}, {"id": 2, "param": 1e308},
                                               {"id": 3, "param": -1}]}]})";
    // Capture starts before the decode, as the messages are written while it runs.
    testing::internal::CaptureStderr();
    const FEJPackage p = FEJPackage::decode(text, "P.json");
    const std::string told = testing::internal::GetCapturedStderr();
    const auto& r = p.responses.at(0).responses;
    EXPECT_EQ(r.at(0).param, 7u);
    EXPECT_EQ(r.at(1).param, 0u);
    EXPECT_EQ(r.at(2).param, 0u);
    EXPECT_NE(told.find("P.json"), std::string::npos) << told;
    EXPECT_NE(told.find("responses[0].responses[1].param"), std::string::npos) << told;
    EXPECT_NE(told.find("responses[0].responses[2].param"), std::string::npos) << told;
    EXPECT_NE(told.find("; se usa 0"), std::string::npos) << told;
}

// Objects past those a package runs are read, so a bad one still refuses the package, but the
// definition keeps only the first ones and how many the file lists.
TEST(FEJPackageReader, KeepsOnlyTheObjectsAPackageRunsAndCountsTheRest) {
    // Builds a package of `count` objects with guids 1 to `count`. `bad` is the index of the one
    // whose data holds a text instead of numbers; an empty optional equals no index, so nullopt
    // makes them all good.
    const auto text = [](size_t count, std::optional<size_t> bad) {
        std::string objects;
        for (size_t i = 0; i < count; ++i)
            objects += std::string(i ? "," : "") + R"({"guid": )" + std::to_string(i + 1) +
                       R"(, "nameHash": 7, "type": 1, "flags": 0, "resIndex": -1, "data": [)" +
                       (bad == i ? "\"x\"" : "1, 2") + R"(], "scripts": [], "responses": []})";
        return R"({"name": "P", "buttons": 0, "resources": [], "responses": [], "targets": [], "objects": [)" +
               objects + "]}";
    };
    const size_t cap = FEJPackage::kMaxObjects;
    // Below the limit, at it, one above and well above: cap + 1 drops exactly one object.
    const struct {
        size_t count;
        size_t kept;
    } cases[] = {{3, 3}, {cap, cap}, {cap + 1, cap}, {cap * 3, cap}};
    for (const auto& c : cases) {
        const FEJPackage p = FEJPackage::decode(text(c.count, std::nullopt), "P.json");
        EXPECT_EQ(p.objects.size(), c.kept) << c.count;
        EXPECT_EQ(p.objectCount, c.count);
        // Guids count from 1, so the last kept guid equals the number kept only if the first
        // objects were the ones kept.
        EXPECT_EQ(p.objects.back().guid, c.kept);
        EXPECT_EQ(p.objects.back().data, (std::vector<float>{1, 2}));
    }
    // The bad object lies past the limit and is told with its index in the file.
    EXPECT_EQ(failure(text(cap * 2, cap + 5)),
              "P.json.objects[" + std::to_string(cap + 5) + "].data[0] debe ser un número");
}

}  // namespace fejpackage
}  // namespace sorvanne::test
