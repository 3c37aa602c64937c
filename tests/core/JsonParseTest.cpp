/*
 * Exercises the ways JsonRead turns text into data: trees, ordered trees, event handlers and raw
 * member texts. nested() makes texts of a chosen depth, Accepting serves as the handler for the
 * event reader, and refusal() turns a thrown Error into text, so that success and failure can be
 * compared in one table. The tests cover the nesting limit, key order, repeated keys and the exact
 * text of members. Repeated keys are reported in two ways: through a Repeated object passed to
 * tree(), or on stderr by parse() and parseOrdered().
 */
#include "core/Error.h"
#include "core/JsonParse.h"

#include <functional>
#include <gtest/gtest.h>

namespace sorvanne::test {
namespace {

using JsonRead::Json;

// Lists, objects or both in turn, `depth` deep around one number.
std::string nested(int depth, const std::string& kind) {
    // With kind "[{" the even levels are lists and the odd ones objects, so depth 3 gives
    // [{"a":[1]}]. Closers go in at the front because the level opened last must close first.
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        const bool list = kind == "[" || (kind == "[{" && i % 2 == 0);
        open += list ? "[" : R"({"a":)";
        close.insert(0, list ? "]" : "}");
    }
    return open + "1" + close;
}

// Takes every event and keeps nothing.
struct Accepting {
    // Returning true tells the parser to go on; false would stop it. There is no parse_error
    // member, which nlohmann's own sax_parse requires, so this type cannot be passed to that
    // function directly.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(Json::string_t&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
};

// What a read of the text throws, or "" when it reads.
std::string refusal(const std::function<void()>& read) {
    // Only Error becomes text. Another exception type passes through to GoogleTest and fails the
    // test, so a reader that lets a raw nlohmann exception out is noticed.
    try {
        read();
        return "";
    } catch (const Error& e) {
        return e.what();
    }
}

TEST(JsonParse, EveryWayInRefusesNestingPastTheLimitAndNamesTheFile) {
    const struct {
        const char* way;
        std::function<void(std::string_view, const std::string&)> read;
    } ways[] = {
        {"tree, told as readers tell it",
         [](std::string_view text, const std::string& name) {
             // tree() is given no file name, so its nlohmann exception is handed to notJson()
             // together with the name. After that the same message can be expected from this way
             // as from the others.
             try {
                 (void)JsonRead::tree(text);
             } catch (const Json::exception& e) {
                 JsonRead::notJson(name, e);
             }
         }},
        {"parse", [](std::string_view text, const std::string& name) { (void)JsonRead::parse(text, name); }},
        {"parseOrdered", [](std::string_view text, const std::string& name) { (void)JsonRead::parseOrdered(text, name); }},
        {"sax",
         [](std::string_view text, const std::string& name) {
             Accepting handler;
             JsonRead::sax(text, name, handler);
         }},
    };
    const std::string tooDeep = "datos.json anida más de 64 niveles";
    // 50,000 deep, as nested() makes it, a file once overflowed the stack when its tree was
    // copied; the fuzz seeds under tools/fuzz/corpus/settings and appicon are 70 deep.
    const struct {
        // 64 and 65 stand on either side of the limit, and the mixed kind shows that lists and
        // objects count towards one depth, not 64 of each.
        int depth;
        const char* kind;
        bool reads;
    } cases[] = {{64, "[", true}, {64, "{", true}, {64, "[{", true},   {65, "[", false},
                 {65, "{", false}, {65, "[{", false}, {50000, "[", false}, {50000, "{", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.kind);
        const std::string text = nested(c.depth, c.kind);
        // treeIfValid() answers with an empty result instead of an Error, so it does not fit the
        // table of ways.
        EXPECT_EQ(JsonRead::treeIfValid(text).has_value(), c.reads);
        for (const auto& way : ways)
            EXPECT_EQ(refusal([&] { way.read(text, "datos.json"); }), c.reads ? "" : tooDeep) << way.way;
    }
}

TEST(JsonParse, TheOrderedTreeKeepsKeysInFileOrder) {
    // Neither b, c, a nor the inner z, y is alphabetical. The default nlohmann tree sorts its
    // keys, so it would fail this comparison.
    const JsonRead::OrderedJson json = JsonRead::parseOrdered(R"({"b": 1, "c": {"z": 2, "y": 3}, "a": 4})", "f.json");
    EXPECT_EQ(json.dump(), R"({"b":1,"c":{"z":2,"y":3},"a":4})");
    // The text has 6 bytes, and the parser finds the input ended where a 7th should be.
    EXPECT_EQ(refusal([] { (void)JsonRead::parseOrdered(R"({"b": )", "f.json"); }), "f.json no es JSON válido (byte 7)");
}

TEST(JsonParse, ARepeatedKeyIsToldWithItsPlaceAndTheLaterValueKept) {
    // A place is the path to the repeated key, such as x.c[0].k, and an empty key gives an empty
    // path. In the third row the later value has another type, and nothing of the earlier object
    // remains.
    const struct {
        const char* text;
        const char* tree;  // what every way in reads
        std::vector<std::string> places;
    } cases[] = {
        {R"({"a": 1, "b": 2})", R"({"a":1,"b":2})", {}},
        {R"({"a": 1, "a": 2})", R"({"a":2})", {"a"}},
        {R"({"a": {"x": [1]}, "a": 3})", R"({"a":3})", {"a"}},
        {R"({"x": {"b": 1, "c": [{"k": 1, "k": {"z": 0}}]}})", R"({"x":{"b":1,"c":[{"k":{"z":0}}]}})", {"x.c[0].k"}},
        {R"([{"a": 1}, {"a": 1, "a": 3, "b": 0, "b": 1}])", R"([{"a":1},{"a":3,"b":1}])", {"[1].a", "[1].b"}},
        {R"({"": 1, "": 2})", R"({"":2})", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonRead::Repeated repeated;
        EXPECT_EQ(JsonRead::tree(c.text, &repeated), Json::parse(c.tree));
        EXPECT_EQ(repeated.places, c.places);
        EXPECT_EQ(repeated.count, c.places.size());
        // Starts after tree(), which reports through repeated, and spans both parse() and
        // parseOrdered(). That is why a single repeat is expected as two equal lines.
        testing::internal::CaptureStderr();
        EXPECT_EQ(JsonRead::parse(c.text, "f.json"), Json::parse(c.tree));
        EXPECT_EQ(JsonRead::parseOrdered(c.text, "f.json"), JsonRead::OrderedJson::parse(c.tree));
        const std::string told = testing::internal::GetCapturedStderr();
        if (c.places.size() == 1)
            EXPECT_EQ(told, "f.json: la clave «" + c.places[0] + "» está repetida; se toma el último valor\n"
                            "f.json: la clave «" + c.places[0] + "» está repetida; se toma el último valor\n");
        else if (c.places.empty())
            EXPECT_EQ(told, "");
        else
            EXPECT_EQ(told.rfind("f.json: hay 2 claves repetidas («[1].a», «[1].b»); se toma el último valor de cada una\n",
                                 0),
                      0u);
    }
    // A file of repeats names the first few and counts them all.
    std::string many = "{";
    // The loop writes 100,000 keys and the next line one more. The first k is not a repeat, so
    // 100,001 keys make 100,000 repeats.
    for (int i = 0; i < 100000; ++i) many += R"("k": 1, )";
    many += R"("k": 2})";
    JsonRead::Repeated repeated;
    EXPECT_EQ(JsonRead::tree(many, &repeated), Json::parse(R"({"k":2})"));
    EXPECT_EQ(repeated.count, 100000u);
    EXPECT_EQ(repeated.places.size(), JsonRead::Repeated::kPlacesKept);
    EXPECT_EQ(repeated.line("f.json").rfind("f.json: hay 100000 claves repetidas («k», «k», «k»", 0), 0u);
    // The message must not grow with the count, since only the kept places can be named.
    EXPECT_LT(repeated.line("f.json").size(), 200u);
}

// Each member's text ends where its value does, whatever its value holds.
TEST(JsonParse, MemberTextsAreTheMembersAsTheyStandInTheText) {
    // Keys keep their quotes and escapes, and values keep their spelling. 18446744073709551617 is
    // one more than 2 to the 64th, too big for a 64-bit integer, yet every digit is expected back.
    // The strings holding brackets and commas would mislead a search that ignored quotes. A
    // repeated key is listed twice here, unlike in a tree.
    const struct {
        const char* text;
        std::vector<std::pair<std::string, std::string>> members;
    } cases[] = {
        {"{}", {}},
        {" \n{ } ", {}},
        {R"({"a":1,"b":-0.0})", {{R"("a")", "1"}, {R"("b")", "-0.0"}}},
        {"\xEF\xBB\xBF{ \"a\" :\t18446744073709551617 \n}", {{R"("a")", "18446744073709551617"}}},
        {R"({"a": "x}\"],{", "b": [1, {"c": "]"}], "c\"d": {"e": [[]]}})",
         {{R"("a")", R"("x}\"],{")"}, {R"("b")", R"([1, {"c": "]"}])"}, {R"("c\"d")", R"({"e": [[]]})"}}},
        {R"({"a": true, "a": null})", {{R"("a")", "true"}, {R"("a")", "null"}}},
    };
    for (const auto& c : cases) {
        // Parsing the whole text first shows a mistake in a row as such, before its members are
        // compared.
        ASSERT_NO_THROW(JsonRead::tree(c.text)) << c.text;
        std::vector<std::pair<std::string, std::string>> members;
        for (const JsonRead::MemberText& m : JsonRead::memberTexts(c.text)) members.emplace_back(m.key, m.value);
        EXPECT_EQ(members, c.members) << c.text;
    }
}

}  // namespace
}  // namespace sorvanne::test
