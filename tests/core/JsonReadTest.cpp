/*
 * Checks how Reader takes values out of parsed JSON and how Skipping drops bad entries from a list
 * or an object. A Reader carries the name of its place, and child readers extend it, so an Error
 * can say F.groups.a.flag. Strict typing refuses a value of the wrong type, while loose typing
 * makes optional, list and member reads treat it as absent. Skipping runs a callback per entry,
 * turns its Error into a line and goes on with the next.
 */
#include "core/JsonRead.h"

#include <functional>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace jsonread {

using JsonRead::Json;
using JsonRead::Reader;
using JsonRead::Skipping;
using JsonRead::Typing;
namespace as = JsonRead::as;

// What a read throws, or "" when it reads.
std::string refusal(const std::function<void()>& read) {
    try {
        read();
        return "";
    } catch (const Error& e) {
        return e.what();
    }
}

// Shared by the strict and loose tests, so that both meet the same troublesome values. It is
// const, and operator[] on a const object does not add a missing key but requires it to exist.
const Json kDocument = Json::parse(R"({
    "text": 1, "far": 1e39, "half": 1.5, "negative": -1, "none": null,
    "numbers": [1, "x"], "rows": [[1, 2], [3, "x"]], "records": [{}, 3],
    "groups": {"a": {"flag": true}, "b": {"flag": "yes"}}})");

TEST(JsonReader, StrictReadsNameThePlaceOfWhatTheyCannotUse) {
    // A null is told as missing, just like an absent key. 1e39 fits a double but not a float,
    // hence "finito". In the row for each member, a is read without trouble before b fails. The
    // last row ignores its argument, because there the constructor itself must throw.
    const struct {
        const char* what;
        std::function<void(const Reader&)> read;
        const char* told;
    } cases[] = {
        {"missing", [](const Reader& r) { r.string("absent"); }, "falta «absent» en F"},
        {"null", [](const Reader& r) { r.number("none"); }, "falta «none» en F"},
        {"text", [](const Reader& r) { r.string("text"); }, "F.text debe ser un texto"},
        {"beyond float", [](const Reader& r) { r.number("far"); }, "F.far debe ser un número finito"},
        {"not whole", [](const Reader& r) { r.get("half", as::whole); }, "F.half debe ser un número entero"},
        {"not u32", [](const Reader& r) { r.get("negative", as::u32); },
         "F.negative debe ser un número entero entre 0 y 4294967295"},
        {"optional of another type", [](const Reader& r) { r.optional("text", as::boolean); },
         "F.text debe ser true o false"},
        {"element", [](const Reader& r) { r.numbers("numbers"); }, "F.numbers[1] debe ser un número"},
        {"element of an element", [](const Reader& r) { r.list("rows", JsonRead::each(as::number)); },
         "F.rows[1][1] debe ser un número"},
        {"record", [](const Reader& r) { r.list("records", [](const Reader&) { return 0; }); },
         "F.records[1] debe ser un objeto"},
        {"member of a record", [](const Reader& r) { r.child("groups").child("a").string("flag"); },
         "F.groups.a.flag debe ser un texto"},
        {"each member",
         [](const Reader& r) { r.members("groups", [](const std::string&, const Reader& g) { g.boolean("flag"); }); },
         "F.groups.b.flag debe ser true o false"},
        {"not an object", [](const Reader&) { Reader(kDocument["records"], "F.records"); }, "F.records debe ser un objeto"},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal([&] { c.read(Reader(kDocument, "F")); }), c.told) << c.what;

    // A whole file is named in its own messages only: its keys go alone.
    const Reader file = Reader::file(kDocument, "el archivo");
    EXPECT_EQ(refusal([&] { file.string("absent"); }), "falta «absent» en el archivo");
    EXPECT_EQ(refusal([&] { file.numbers("numbers"); }), "numbers[1] debe ser un número");
    EXPECT_EQ(refusal([&] { file.child("groups").child("a").string("flag"); }), "groups.a.flag debe ser un texto");
}

TEST(JsonReader, LooseReadsTakeWhatIsOfAnotherTypeAsAbsent) {
    const Reader r(kDocument, "F", Typing::loose);
    EXPECT_FALSE(r.optional("text", as::boolean));
    EXPECT_FALSE(r.optional("absent", as::text));
    EXPECT_FALSE(r.optional("none", as::real));
    EXPECT_EQ(r.optional("half", as::real), 1.5);
    EXPECT_FALSE(r.optional("text", as::record));
    EXPECT_TRUE(r.list("numbers", as::real).empty()) << "one element of another type empties the list";
    EXPECT_TRUE(r.list("records", as::record).empty());
    // The first row, [1, 2], is good, but the "x" in the second empties the outer list too.
    EXPECT_EQ(r.list("rows", JsonRead::each(as::real)).size(), 0u);

    std::vector<std::string> names;
    // b holds the text "yes", which is no boolean, so its flag counts as absent and gives "no".
    // The default nlohmann object sorts its keys, so a comes before b.
    r.members("groups", [&](const std::string& name, const Reader& g) {
        names.push_back(name + "=" + (g.optional("flag", as::boolean) ? "sí" : "no"));
    });
    // text is the number 1, so there are no members to visit and names must stay as it was.
    r.members("text", [&](const std::string& name, const Reader&) { names.push_back(name); });
    EXPECT_EQ(names, (std::vector<std::string>{"a=sí", "b=no"}));

    // Under strict typing this constructor would throw, as the "not an object" row above shows.
    const Reader number(kDocument["text"], "F.text", Typing::loose);
    EXPECT_FALSE(number.find("text")) << "a value that is not an object reads as an empty record";
    EXPECT_EQ(refusal([&] { r.optional("far", as::number); }), "F.far debe ser un número finito")
        << "a value of the right type that will not do is still told";
}

TEST(JsonSkipping, EachBadEntryIsLeftOutWithOneLineAndTheRestLoad) {
    const Json document = Json::parse(R"({"list": [{"v": 1}, {"v": "x"}, 7, {"v": 3}],
                                          "map": {"a": {"v": 2}, "b": {}, "c": 5}})");
    // The typings differ over entries that are not objects, the 7 in the list and the 5 under c:
    // loose drops them silently, strict adds a line for each. A wrong or missing v inside an
    // object is told in both, since integer() demands its value even from a loose reader.
    const struct {
        Typing typing;
        std::vector<std::string> lines;
    } cases[] = {
        {Typing::loose,
         {"f.json: se omite list[1]: list[1].v debe ser un número entero",
          "f.json: se omite la entrada b: falta «v» en map.b"}},
        {Typing::strict,
         {"f.json: se omite list[1]: list[1].v debe ser un número entero",
          "f.json: se omite list[2]: list[2] debe ser un objeto", "f.json: se omite la entrada b: falta «v» en map.b",
          "f.json: se omite map.c: map.c debe ser un objeto"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        std::vector<int> read;
        // skip writes its messages into lines, which is read after both calls and so holds those
        // of the list first and of the map second.
        const Skipping skip("f.json", lines);
        const Reader file = Reader::file(document, "f.json", c.typing);
        // integer() throws before push_back runs, so a refused entry leaves nothing in read.
        skip.elements(file, "list", [&](size_t, const Reader& e, std::string&) { read.push_back(e.integer("v")); });
        skip.members(file, "map", [&](const std::string& key, const Reader& e, std::string& name) {
            // name must be set before the read that may throw, as the line uses it: b is told as
            // "la entrada b". For c the callback is not reached, so its line falls back to the
            // place, map.c.
            name = "la entrada " + key;
            read.push_back(e.integer("v"));
        });
        EXPECT_EQ(lines, c.lines);
        // The good values are the same under both typings: 1 and 3 from the list, then 2 from the
        // map.
        EXPECT_EQ(read, (std::vector<int>{1, 3, 2}));
    }
}

}  // namespace jsonread
}  // namespace sorvanne::test
