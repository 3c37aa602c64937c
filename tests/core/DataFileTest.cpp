/*
 * Runs JSON from strings and from files through DataFile with a reader callback, then checks the
 * Outcome: its state (read, absent or damaged) and the Spanish lines it gathered for the user. An
 * exception that leaves the callback makes the outcome damaged with one line, while a value
 * replaced by a bound or a fallback adds a line and leaves the outcome read. Calls that return an
 * Outcome are passed Tell::keep, so the lines can be compared there.
 */
#include "core/DataFile.h"
#include "core/JsonRead.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace sorvanne::test {
namespace datafile {

using DataFile::Found;
using DataFile::Tell;
using JsonRead::Json;
using JsonRead::Reader;
namespace as = JsonRead::as;

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

TEST(DataFile, EveryReaderErrorEndsInOneLineNamingTheFile) {
    // The first two texts fail before their callback matters, so it is empty. The others parse and
    // then fail inside the callback, down to a thrown int, which is no std::exception and so has
    // no text to quote.
    const struct {
        const char* what;
        const char* text;
        std::function<void(const Json&)> read;
        const char* told;
    } cases[] = {
        {"not JSON", "{\"a\":", [](const Json&) {}, "x.json no es JSON válido"},
        {"too deep", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
         [](const Json&) {}, "x.json anida más de 64 niveles"},
        {"reader error", "{\"a\":\"t\"}", [](const Json& j) { Reader::file(j, "x.json").number("a"); },
         "x.json: a debe ser un número"},
        {"parser type error", "{\"a\":\"t\"}", [](const Json& j) { (void)j.at("a").get<int>(); }, "x.json: no se pudo leer ("},
        {"out of memory", "{}", [](const Json&) { throw std::bad_alloc(); }, "x.json: no cabe en memoria"},
        {"other exception", "{}", [](const Json&) { throw std::out_of_range("vector"); }, "x.json: no se pudo leer (vector)"},
        {"anything thrown", "{}", [](const Json&) { throw 7; }, "x.json: no se pudo leer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DataFile::Outcome out = DataFile::text(c.text, "x.json", c.read, Tell::keep);
        EXPECT_EQ(out.found, Found::damaged);
        // ASSERT rather than EXPECT, because the next check indexes lines[0].
        ASSERT_EQ(out.lines.size(), 1u) << joined(out.lines);
        // Compared as a prefix: what follows it, such as the detail after an opening bracket, is
        // left open.
        EXPECT_TRUE(out.lines[0].starts_with(c.told)) << out.lines[0];
    }
}

TEST(DataFile, OnlyAFileThatIsNotThereIsAbsent) {
    const TempFolder t;
    const auto read = [](const Json&) {};
    EXPECT_EQ(DataFile::json(t / "none.json", "none.json", read, Tell::keep).found, Found::absent);
    // The path exists but is a folder, which makes it damaged rather than absent.
    const DataFile::Outcome folder = DataFile::json(t.path(), "carpeta.json", read, Tell::keep);
    EXPECT_EQ(folder.found, Found::damaged);
    EXPECT_NE(joined(folder.lines).find("no es un archivo normal"), std::string::npos) << joined(folder.lines);
    // The link itself is there although its target is not, so this too is damaged and not absent.
    std::filesystem::create_symlink(t / "nowhere.json", t / "dangling.json");
    EXPECT_EQ(DataFile::json(t / "dangling.json", "dangling.json", read, Tell::keep).found, Found::damaged);
    t.write("good.json", "{\"a\":1}");
    int a = 0;
    const DataFile::Outcome good =
        DataFile::json(t / "good.json", "good.json", [&](const Json& j) { a = Reader::file(j, "").integer("a"); }, Tell::keep);
    EXPECT_TRUE(good.read());
    EXPECT_TRUE(good.lines.empty());
    EXPECT_EQ(a, 1);
}

TEST(DataFile, AKeyGivenTwiceIsToldWithItsPlaceAndTheLaterCounts) {
    // cars.A.m and k.m share a name in different objects, and the comma and escaped quotes inside
    // y must not upset the scan. x comes twice in the first element of cars.B and m twice in k,
    // which gives the two places told.
    int value = 0;
    const DataFile::Outcome out = DataFile::text(
        R"({"cars":{"A":{"m":1},"B":[{"x":1,"y":"a,\"b\"","x":2}]},"cars2":{},"k":{"m":3,"m":4}})", "c.json",
        [&](const Json& j) { value = j["k"]["m"].get<int>(); }, Tell::keep);
    EXPECT_TRUE(out.read());
    EXPECT_EQ(value, 4);
    EXPECT_EQ(joined(out.lines),
              "c.json: hay 2 claves repetidas («cars.B[0].x», «k.m»); se toma el último valor de cada una\n");
    // A decoder that streams the text finds the same keys.
    ::testing::internal::CaptureStderr();
    // The line goes to stderr instead of into an Outcome, hence the capture started before the
    // call.
    DataFile::tellKeysTwice(R"({"cars":{"B":[{"x":1,"y":"a,\"b\"","x":2}]},"k":{"m":3,"m":4}})", "c.json");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "c.json: hay 2 claves repetidas («cars.B[0].x», «k.m»); se toma el último valor de cada una\n");
}

TEST(DataFile, ValuesOutsideTheirRangeAreToldWithWhatIsUsed) {
    const Json j = Json::parse(R"({"count": 200000, "gain": -3, "size": 1e39, "name": 5, "ok": 0.5, "rate": 0})");
    float gain = 0, ok = 0;
    int count = 0, rate = 0;
    std::string name;
    std::string refused;
    const DataFile::Outcome out = DataFile::text(
        j.dump(), "s.json",
        [&](const Json& tree) {
            const Reader r = Reader::file(tree, "el archivo");
            // clamped moves 200000 to the nearer bound, 1000. within, used for gain, refuses -3
            // instead, and the fallback 1 is taken.
            count = r.get("count", as::clamped(as::integer, 0, 1000));
            gain = r.value("gain", as::within(as::number, 0.0f, 1.0f), 1.0f);
            ok = r.value("ok", as::within(as::number, 0.0f, 1.0f), 1.0f);
            name = r.value("name", as::text, std::string("base"));
            // 1e39 fits a double but is above the largest float, about 3.4e38, so it is told as
            // not finite.
            EXPECT_FLOAT_EQ(r.value("size", as::number, 2.0f), 2.0f);
            try {
                // get takes no fallback, so 0 against 8000 to 96000 throws. Catching it inside the
                // callback keeps the outcome read and this message out of its lines.
                rate = r.get("rate", as::within(as::integer, 8000, 96000));
            } catch (const Error& e) {
                refused = e.what();
            }
        },
        Tell::keep);
    EXPECT_TRUE(out.read());
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(gain, 1.0f);
    EXPECT_EQ(ok, 0.5f);
    EXPECT_EQ(name, "base");
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(refused, "rate debe estar entre 8000 y 96000");
    EXPECT_EQ(joined(out.lines), "s.json: count debe estar entre 0 y 1000; se usa 1000\n"
                                 "s.json: gain debe estar entre 0 y 1; se usa 1\n"
                                 "s.json: name debe ser un texto; se usa «base»\n"
                                 "s.json: size debe ser un número finito; se usa 2\n");
}

}  // namespace datafile
}  // namespace sorvanne::test
