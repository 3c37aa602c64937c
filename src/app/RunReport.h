#pragma once

// What the scripted windowless modes report beside their own lines: the timing line and the JSON
// report file.

#include <initializer_list>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace sorvanne {

// One series of frame times, ms, under the name the timing line gives it.
struct Timings {
    const char* name;
    const std::vector<double>& ms;
};

// "Rendimiento W×H: " then, for each series in the order given, its median and 95th percentile,
// then `tail`; flushed, as a run's last lines come before its report.
void printPerformance(int width, int height, std::initializer_list<Timings> series, const std::string& tail);

// The report pretty-printed with sorted keys and a final line end; bytes from the data that are
// not UTF-8 are replaced, not fatal. False after "no se pudo escribir <path>" on standard error.
bool writeReport(const nlohmann::json& report, const std::string& path);

}  // namespace sorvanne
