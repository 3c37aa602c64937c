/*
 * Checks the text a run leaves behind byte by byte: the performance line on standard output and
 * the JSON report on disk. The printing calls and the failing write run between the start of a
 * capture and its reading, so the whole message is compared, separators and final newline
 * included. The report goes into a temporary folder made for the test.
 */
#include "app/RunReport.h"
#include "support/TempFolder.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>

namespace sorvanne {
namespace run_report_test {

TEST(RunReport, PerformanceLineKeepsTheSeriesInTheOrderGiven) {
    // Four frames give med 3.00, the upper of the two middle values and not their mean of 2.5,
    // while p95 is the largest, 4.00. A series without frames prints zeros.
    const std::vector<double> gpu = {1, 2, 3, 4}, cpu = {0.5}, none;
    struct Case {
        const char* name;
        // Held as a function so that nothing is printed until the loop has started the capture.
        std::function<void()> print;
        std::string line;
    };
    const Case cases[] = {
        {"gpu first", [&] { printPerformance(320, 180, {{"GPU", gpu}, {"CPU", cpu}}, "7 llamadas (IA 2)"); },
         "Rendimiento 320×180: GPU med 3.00 ms p95 4.00 · CPU med 0.50 ms p95 0.50 · 7 llamadas (IA 2)\n"},
        {"cpu first", [&] { printPerformance(64, 36, {{"CPU", cpu}, {"GPU", gpu}}, "1 corredores"); },
         "Rendimiento 64×36: CPU med 0.50 ms p95 0.50 · GPU med 3.00 ms p95 4.00 · 1 corredores\n"},
        {"no frames", [&] { printPerformance(1, 1, {{"GPU", none}}, "0 corredores"); },
         "Rendimiento 1×1: GPU med 0.00 ms p95 0.00 · 0 corredores\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        c.print();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

TEST(RunReport, WritesPrettySortedJsonAndSaysWhenItCannot) {
    test::TempFolder t;
    const auto path = (t / "r.json").string();
    // A name from the data that is not UTF-8 is replaced rather than ending the run.
    const nlohmann::json report = {{"zeta", 1.5}, {"alpha", {1, 2}}, {"name", "M3\xff"}};
    ASSERT_TRUE(writeReport(report, path));
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Keys come out sorted although zeta was given first, and the lone byte FF becomes the three
    // bytes of U+FFFD.
    EXPECT_EQ(text, "{\n  \"alpha\": [\n    1,\n    2\n  ],\n  \"name\": \"M3\xef\xbf\xbd\",\n  \"zeta\": 1.5\n}\n");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeReport(report, t.path().string()));  // a folder stands where the file would go
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no se pudo escribir " + t.path().string() + ": no se pudo sustituir el archivo: es una carpeta\n");
}

}  // namespace run_report_test
}  // namespace sorvanne
